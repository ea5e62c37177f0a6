#pragma once

// The built module's component played as a host plays it, through its own IAudioProcessor and
// without JUCE's hosting (tests/support/ModuleFactory.h opens the module).

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

namespace Vandrell::Testing
{
// A host playing through the component on its own: 48 kHz, blocks of 512, the transport running
// at 120 BPM (so tempo-synced settings have a tempo), a sine of 0.5 on the main input and every
// sidechain silent.
class ModulePlayer
{
public:
    static constexpr Steinberg::int32 blockSize = 512;

    explicit ModulePlayer (Steinberg::Vst::IComponent& componentIn) : component (componentIn), processor (&componentIn)
    {
        if (processor == nullptr)
            return;
        // Every audio bus switched on, as a host that feeds them does.
        for (const auto direction : { Steinberg::Vst::kInput, Steinberg::Vst::kOutput })
            for (Steinberg::int32 bus = 0; bus < component.getBusCount (Steinberg::Vst::kAudio, direction); ++bus)
                component.activateBus (Steinberg::Vst::kAudio, direction, bus, true);
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, 48000.0 };
        ready = processor->setupProcessing (setup) == Steinberg::kResultTrue && component.setActive (true) == Steinberg::kResultTrue;
        processor->setProcessing (true);

        for (size_t bus = 0; bus < std::size (inputs); ++bus)
            for (size_t channel = 0; channel < 2; ++channel)
            {
                inputChannels[bus][channel].assign ((size_t) blockSize, 0.0f);
                inputPointers[bus][channel] = inputChannels[bus][channel].data();
            }
        for (size_t channel = 0; channel < 2; ++channel)
        {
            outputChannels[channel].assign ((size_t) blockSize, 0.0f);
            outputPointers[channel] = outputChannels[channel].data();
        }
        for (size_t bus = 0; bus < std::size (inputs); ++bus)
        {
            inputs[bus].numChannels = 2;
            inputs[bus].channelBuffers32 = inputPointers[bus];
        }
        output.numChannels = 2;
        output.channelBuffers32 = outputPointers;

        context.state = Steinberg::Vst::ProcessContext::kPlaying | Steinberg::Vst::ProcessContext::kTempoValid;
        context.sampleRate = 48000.0;
        context.tempo = 120.0;
    }

    ~ModulePlayer()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component.setActive (false);
        }
    }

    bool isReady() const { return ready; }

    // Plays blocks, and answers the RMS level of the main output's left channel over them.
    float play (int blocks)
    {
        double sum = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            for (Steinberg::int32 i = 0; i < blockSize; ++i, ++position)
            {
                const auto phase = 2.0 * juce::MathConstants<double>::pi * 440.0 * (double) position / 48000.0;
                inputChannels[0][0][(size_t) i] = inputChannels[0][1][(size_t) i] = 0.5f * (float) std::sin (phase);
            }
            Steinberg::Vst::ProcessData data;
            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = (Steinberg::int32) std::size (inputs);
            data.inputs = inputs;
            data.numOutputs = 1;
            data.outputs = &output;
            context.projectTimeSamples = context.continousTimeSamples = position - blockSize;
            data.processContext = &context;
            EXPECT_EQ (processor->process (data), Steinberg::kResultTrue);
            for (const auto x : outputChannels[0])
                sum += (double) x * x;
        }
        return (float) std::sqrt (sum / (blocks * blockSize));
    }

private:
    Steinberg::Vst::IComponent& component;
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor;
    bool ready = false;
    std::vector<float> inputChannels[5][2], outputChannels[2];
    float* inputPointers[5][2] {};
    float* outputPointers[2] {};
    Steinberg::Vst::AudioBusBuffers inputs[5] {}, output {};
    Steinberg::Vst::ProcessContext context {};
    Steinberg::int64 position = 0;
};
} // namespace Vandrell::Testing
