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
}

VandrellAudioProcessor::~VandrellAudioProcessor() = default;

//==============================================================================
void VandrellAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The engines' buffers are resized here: no block may be inside them meanwhile.
    const juce::ScopedLock lock (getCallbackLock());
    preparing.store (true);

    currentSampleRate = sampleRate;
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

    for (auto& snapshot : analyser.snapshots)
        snapshot.sampleRate = (float) sampleRate;

    // Room for the longest latency the engines can report: the frame and the lookahead range.
    bypassFader.prepare (sampleRate, maximumExpectedSamplesPerBlock, SpectralDuckingEngine::frameLatency);
    bypassFader.reset();

    prepared.store (true);
    preparing.store (false);
}

void VandrellAudioProcessor::releaseResources()
{
    for (auto& snapshot : analyser.snapshots)
    {
        snapshot.outputSpectrum.fill (0.0f);
        snapshot.inputSpectrum.fill (0.0f);
        snapshot.analysedInput = -1;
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
    sidechainLabels[(size_t) input] = label;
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
