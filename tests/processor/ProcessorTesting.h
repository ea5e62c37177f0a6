#pragma once

#include "processor/VandrellAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A processor driven the way the framework drives it: prepared, fed blocks of the main input
// followed by the four stereo sidechains, with parameters set through the host-facing API.
namespace Vandrell::ProcessorTesting
{
constexpr int mainChannels = 2;
constexpr int totalChannels = mainChannels + 2 * numSidechainInputs;

inline int sidechainChannel (int input) { return mainChannels + 2 * input; }

class ManualPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

class ProcessorFixture : public ::testing::Test
{
protected:
    ProcessorFixture() : processor (std::make_unique<VandrellAudioProcessor>()) {}

    void prepare (double sampleRate = 48000.0, int blockSize = 512)
    {
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        buffer.setSize (totalChannels, blockSize);
        buffer.clear();
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor->parameters.getParameter (id);
        if (p == nullptr)
            ADD_FAILURE() << "no parameter " << id;
        return *p;
    }

    // Sets a parameter from a value in its own units (ms, %, Hz, choice index, 0/1).
    void set (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    float value (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }

    // The latency the host has been told, once the processor's message-thread timer has passed
    // on what the audio thread changed (called here directly rather than waited for).
    int announcedLatency()
    {
        processor->announceEngineLatency();
        return processor->getLatencySamples();
    }

    // Processes `buffer` as it stands, `numSamples` long (its whole length by default).
    void process (int numSamples = -1)
    {
        if (numSamples >= 0)
            buffer.setSize (buffer.getNumChannels(), numSamples, true, true, true);
        processor->processBlock (buffer, midi);
    }

    // Fills the main channels with `main` and sidechain `input` (both channels) with `sidechain`,
    // from `offset` in the signals; absent signals give silence.
    void fill (const std::vector<float>* main, const std::vector<float>* sidechain, int input, int offset)
    {
        buffer.clear();
        const int n = buffer.getNumSamples();
        auto copy = [&] (const std::vector<float>* signal, int channel)
        {
            if (signal != nullptr)
                for (int i = 0; i < n && offset + i < (int) signal->size(); ++i)
                    buffer.setSample (channel, i, (*signal)[(size_t) (offset + i)]);
        };
        copy (main, 0);
        copy (main, 1);
        if (input >= 0)
        {
            copy (sidechain, sidechainChannel (input));
            copy (sidechain, sidechainChannel (input) + 1);
        }
    }

    std::unique_ptr<VandrellAudioProcessor> processor;
    juce::AudioBuffer<float> buffer { totalChannels, 512 };
    juce::MidiBuffer midi;
};
} // namespace Vandrell::ProcessorTesting
