#include "processor/VandrellAudioProcessor.h"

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
    outputGainValue = parameters.getRawParameterValue (ParamIDs::outputGain);
}

VandrellAudioProcessor::~VandrellAudioProcessor() = default;

//==============================================================================
void VandrellAudioProcessor::prepareToPlay (double, int) {}

void VandrellAudioProcessor::releaseResources() {}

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

void VandrellAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const float gain = juce::Decibels::decibelsToGain (outputGainValue->load());

    for (int channel = 0; channel < 2 && channel < buffer.getNumChannels(); ++channel)
        buffer.applyGain (channel, 0, numSamples, gain);
}

//==============================================================================
juce::AudioProcessorEditor* VandrellAudioProcessor::createEditor() { return nullptr; }
bool VandrellAudioProcessor::hasEditor() const { return false; }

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

//==============================================================================
void VandrellAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void VandrellAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}
} // namespace Vandrell
