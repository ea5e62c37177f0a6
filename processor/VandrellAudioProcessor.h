#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/ParamIDs.h"

namespace Vandrell
{
constexpr int numSidechainInputs = 4;

// Texts of the choice parameters, shared by the layout and the editor.
extern const juce::StringArray releaseShapeNames;
extern const juce::StringArray releaseDivisionNames;
extern const juce::StringArray bandModeNames;

class VandrellAudioProcessor : public juce::AudioProcessor
{
public:
    VandrellAudioProcessor();
    ~VandrellAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

private:
    static BusesProperties makeBuses();

    std::atomic<float>* outputGainValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrellAudioProcessor)
};
} // namespace Vandrell
