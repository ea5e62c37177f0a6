#include "processor/VandrellAudioProcessor.h"

#include "editor/VandrellAudioProcessorEditor.h"

namespace Vandrell
{
juce::AudioProcessor::BusesProperties VandrellAudioProcessor::makeBuses()
{
    auto buses = juce::AudioProcessor::BusesProperties()
                     .withInput ("Main", juce::AudioChannelSet::stereo(), true);

    for (int i = 0; i < numSidechainInputs; ++i)
        buses = buses.withInput ("Sidechain " + juce::String (i + 1), juce::AudioChannelSet::stereo(), true);

    return buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

VandrellAudioProcessor::VandrellAudioProcessor()
    : juce::AudioProcessor (makeBuses()),
      parameters (*this, nullptr, "Parameters", createParameterLayout())
{
    cacheParameterValues();

    for (const auto& child : parameters.state)
        if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            stateParameterOrder.push_back (parameter);
    jassert (stateParameterOrder.size() == (size_t) getParameters().size());

    // Latency changes made by automation reach the host from JUCE's message thread (on Linux,
    // until a window opens, a thread of JUCE's own inside the module; see announceEngineLatency).
    latencyAnnouncer.startTimer (30);
}

VandrellAudioProcessor::~VandrellAudioProcessor()
{
    latencyAnnouncer.stopTimer();
}

//==============================================================================
void VandrellAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    {
        // The engines' buffers are resized here: no block may be inside them meanwhile. The host
        // has stopped audio, so the lock costs the audio thread nothing; a block that comes
        // anyway finds it taken and outputs silence.
        const juce::ScopedLock lock (getCallbackLock());
        preparing.store (true);

        currentSampleRate = sampleRate;
        preparedSampleRate.store (sampleRate, std::memory_order_relaxed);
        broadbandEngine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
        spectralEngine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
        spectralEngine.setShapeCurveSource (&shapeCurves);

        // The shapes' curves were just rebuilt for this rate.
        spectralEngine.publishShapeCurves (shapeCurves);

        for (int i = 0; i < numSidechainInputs; ++i)
            bandModeValues[(size_t) i] = inputValues[(size_t) i][bandModeSetting];

        updateParameters();

        for (int i = 0; i < numSidechainInputs; ++i)
            reloadInputSettings (i);

        broadbandEngine.updateLookahead();
        spectralEngine.updateLookahead();
        updateLatency();

        // The analyser starts afresh at the new rate, shown at once.
        outputSpectrumReady = false;
        inputSpectrumReady = false;
        auto& snapshot = analyser.inactiveSnapshot();
        snapshot.outputSpectrum.fill (0.0f);
        snapshot.inputSpectrum.fill (0.0f);
        snapshot.analysedInput = -1;
        snapshot.sampleRate = (float) sampleRate;
        analyser.publishWithoutFrame();

        // Room for the longest latency the engines can report: the frame and the lookahead range.
        bypassFader.prepare (sampleRate, maximumExpectedSamplesPerBlock, SpectralDuckingEngine::frameLatency);
        bypassFader.reset();

        prepared.store (true);
        preparing.store (false);
    }

    // The host hears of the latency only now, with the lock released: a host that waits for
    // its audio thread while it takes the news must not find that thread waiting for us.
    const int latency = getEngineLatencySamples();
    announcedEngineLatency.store (latency);
    announceLatency (latency);
}

void VandrellAudioProcessor::releaseResources()
{
    {
        // The analyser's snapshots have one writer: while the host has audio stopped, this is
        // it. The cleared frame reaches the editor like any other.
        const juce::ScopedLock lock (getCallbackLock());
        auto& snapshot = analyser.inactiveSnapshot();
        snapshot.outputSpectrum.fill (0.0f);
        snapshot.inputSpectrum.fill (0.0f);
        snapshot.analysedInput = -1;
        analyser.publishWithoutFrame();
        outputSpectrumReady = false;
        inputSpectrumReady = false;
    }

    analyser.totalReduction.store (0.0f, std::memory_order_relaxed);

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        analyser.inputReduction[(size_t) i].store (0.0f, std::memory_order_relaxed);
        analyser.inputBandMode[(size_t) i].store (0, std::memory_order_relaxed);
    }
}

bool VandrellAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.getMainInputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    for (int bus = 1; bus <= numSidechainInputs; ++bus)
    {
        const int channels = bus < layouts.inputBuses.size() ? layouts.inputBuses.getReference (bus).size() : 0;
        if (channels > 2)
            return false;
    }

    return true;
}

//==============================================================================
juce::String VandrellAudioProcessor::getSidechainLabel (int input) const
{
    if (! juce::isPositiveAndBelow (input, numSidechainInputs))
        return {};

    const juce::ScopedLock lock (labelLock);
    return sidechainLabels[(size_t) input];
}

void VandrellAudioProcessor::setSidechainLabel (int input, const juce::String& label)
{
    if (! juce::isPositiveAndBelow (input, numSidechainInputs))
        return;

    const juce::ScopedLock lock (labelLock);
    sidechainLabels[(size_t) input] = label.substring (0, maxSidechainLabelLength);
}

void VandrellAudioProcessor::loadSpectralShape (int input, const juce::ValueTree& shapeTree)
{
    if (juce::isPositiveAndBelow (input, numSidechainInputs))
        spectralEngine.setSpectralShape (input, shapeTree);
}

//==============================================================================
juce::AudioProcessorEditor* VandrellAudioProcessor::createEditor() { return new VandrellAudioProcessorEditor (*this); }
bool VandrellAudioProcessor::hasEditor() const { return true; }

const juce::String VandrellAudioProcessor::getName() const { return "Vandrell"; }
bool VandrellAudioProcessor::acceptsMidi() const { return false; }
bool VandrellAudioProcessor::producesMidi() const { return false; }
bool VandrellAudioProcessor::isMidiEffect() const { return false; }
double VandrellAudioProcessor::getTailLengthSeconds() const { return 0.0; }

int VandrellAudioProcessor::getNumPrograms() { return 1; }
int VandrellAudioProcessor::getCurrentProgram() { return 0; }
void VandrellAudioProcessor::setCurrentProgram (int) {}

// A host shows the one program by its name, and VST3 validators flag an unnamed program.
const juce::String VandrellAudioProcessor::getProgramName (int) { return "Default"; }
void VandrellAudioProcessor::changeProgramName (int, const juce::String&) {}
} // namespace Vandrell
