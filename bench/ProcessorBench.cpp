// The whole plug-in's processBlock at 48 kHz with four sidechains carrying kicks, the main
// signal noise and the analyser on sidechain 1, for each engine, in 64- and 512-sample blocks.
// "Engine" runs the same processor's engine alone on the same buffers, so the difference
// between the two is what processBlock adds (parameter update, presence scans, meters,
// analyser). Both include copying the block's input into the buffer. "Bypassed" runs
// processBlockBypassed, which keeps the engine running and adds the dry path. The counter
// "realtime" is audio seconds per CPU second.
//
// "ModuleProcess" (where the built bundle is at hand) makes the same calls through the built
// module's own IAudioProcessor::process, set up for blocks of 512, as a host makes them: what
// the VST3 wrapper adds (mapping the host's buffers in and out) on top of processBlock, and a
// call longer than the set-up maximum, which goes to the plug-in in pieces.

#include "processor/VandrellAudioProcessor.h"
#include "tests/support/Signals.h"

#ifdef VANDRELL_BENCH_BUNDLE
 #include "tools/host/PluginHost.h"
 #include <pluginterfaces/vst/ivstaudioprocessor.h>
 #include <pluginterfaces/vst/ivstcomponent.h>
 #include "tests/support/ModuleProcessor.h"
#endif

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace Vandrell;

constexpr double sampleRate = 48000.0;
constexpr int signalLength = 48000;

struct Rig
{
    Rig (bool spectral, int blockSize) : processor (std::make_unique<VandrellAudioProcessor>()), block (blockSize)
    {
        auto set = [this] (const juce::String& id, float value)
        {
            auto* p = processor->parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        };

        set (ParamIDs::envelopeMode, spectral ? 0.0f : 1.0f);
        set (ParamIDs::inputBandMode (0), 0.0f); // two "Spectral" inputs, two "Fullscale"
        set (ParamIDs::inputBandMode (1), 0.0f);
        set (ParamIDs::inputHpEnabled (2), 1.0f);
        set (ParamIDs::inputLookahead (3), 5.0f);

        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        processor->requestedAnalyserInput = 0;

        main = TestSignals::noise (signalLength, 0.25f);
        for (int k = 0; k < numSidechainInputs; ++k)
            kicks[(size_t) k] = TestSignals::kickPattern (sampleRate, signalLength, 12000, 3000 * k);

        buffer.setSize (2 + 2 * numSidechainInputs, blockSize);
    }

    void fill()
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto& source = c < 2 ? main : kicks[(size_t) ((c - 2) / 2)];
            buffer.copyFrom (c, 0, source.data() + position, block);
        }

        position = (position + block) % (signalLength - block);
    }

    std::array<const float*, numSidechainInputs> sidechains() const
    {
        return { buffer.getReadPointer (2), buffer.getReadPointer (4), buffer.getReadPointer (6), buffer.getReadPointer (8) };
    }

    std::unique_ptr<VandrellAudioProcessor> processor;
    int block;
    int position = 0;
    std::vector<float> main;
    std::array<std::vector<float>, numSidechainInputs> kicks;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

void report (benchmark::State& state, int blockSize)
{
    const auto samples = (double) state.iterations() * blockSize;
    state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

void processBlock (benchmark::State& state, bool spectral, bool bypassed = false)
{
    const int blockSize = (int) state.range (0);
    Rig rig (spectral, blockSize);

    for (auto _ : state)
    {
        rig.fill();
        if (bypassed)
            rig.processor->processBlockBypassed (rig.buffer, rig.midi);
        else
            rig.processor->processBlock (rig.buffer, rig.midi);
        benchmark::DoNotOptimize (rig.buffer.getReadPointer (0)[0]);
    }

    report (state, blockSize);
}

void engineAlone (benchmark::State& state, bool spectral)
{
    const int blockSize = (int) state.range (0);
    Rig rig (spectral, blockSize);
    rig.processor->processBlock (rig.buffer, rig.midi); // takes the pending reset
    juce::ScopedNoDenormals noDenormals;                // as processBlock runs it

    for (auto _ : state)
    {
        rig.fill();
        if (spectral)
            rig.processor->spectralEngine.process (rig.buffer, rig.sidechains(), blockSize);
        else
            rig.processor->broadbandEngine.process (rig.buffer, rig.sidechains(), blockSize);
        benchmark::DoNotOptimize (rig.buffer.getReadPointer (0)[0]);
    }

    report (state, blockSize);
}

#ifdef VANDRELL_BENCH_BUNDLE
void ModuleProcess (benchmark::State& state)
{
    using namespace Steinberg;
    const int callSize = (int) state.range (0);
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::String error;
    auto plugin = Vandrell::Host::LoadedPlugin::load (juce::File (VANDRELL_BENCH_BUNDLE), sampleRate, 512, error);
    auto* processor = plugin != nullptr ? Vandrell::Testing::preparedModuleProcessor (*plugin, sampleRate, 512, error) : nullptr;
    if (processor == nullptr)
    {
        state.SkipWithError (("cannot load the bundle: " + error).toRawUTF8());
        return;
    }

    const auto main = TestSignals::noise (signalLength, 0.25f);
    std::array<std::vector<float>, numSidechainInputs> kicks;
    for (int k = 0; k < numSidechainInputs; ++k)
        kicks[(size_t) k] = TestSignals::kickPattern (sampleRate, signalLength, 12000, 3000 * k);

    juce::AudioBuffer<float> inputs (2 + 2 * numSidechainInputs, callSize), outputs (2, callSize);
    std::vector<float*> inputPointers, outputPointers;
    for (int c = 0; c < inputs.getNumChannels(); ++c)
        inputPointers.push_back (inputs.getWritePointer (c));
    for (int c = 0; c < outputs.getNumChannels(); ++c)
        outputPointers.push_back (outputs.getWritePointer (c));

    std::array<Vst::AudioBusBuffers, 1 + numSidechainInputs> inputBuses {};
    for (size_t bus = 0; bus < inputBuses.size(); ++bus)
    {
        inputBuses[bus].numChannels = 2;
        inputBuses[bus].channelBuffers32 = inputPointers.data() + 2 * bus;
    }
    Vst::AudioBusBuffers outputBus {};
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outputPointers.data();

    Vst::ProcessData data;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = callSize;
    data.numInputs = (int32) inputBuses.size();
    data.inputs = inputBuses.data();
    data.numOutputs = 1;
    data.outputs = &outputBus;

    int position = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < inputs.getNumChannels(); ++c)
        {
            const auto& source = c < 2 ? main : kicks[(size_t) ((c - 2) / 2)];
            inputs.copyFrom (c, 0, source.data() + position, callSize);
        }
        position = (position + callSize) % (signalLength - callSize);

        processor->process (data);
        benchmark::DoNotOptimize (outputs.getReadPointer (0)[0]);
    }

    processor->release();
    report (state, callSize);
}
#endif

void ProcessBlockSpectral (benchmark::State& state) { processBlock (state, true); }
void EngineSpectral (benchmark::State& state) { engineAlone (state, true); }
void ProcessBlockBroadband (benchmark::State& state) { processBlock (state, false); }
void EngineBroadband (benchmark::State& state) { engineAlone (state, false); }
void ProcessBlockSpectralBypassed (benchmark::State& state) { processBlock (state, true, true); }
void ProcessBlockBroadbandBypassed (benchmark::State& state) { processBlock (state, false, true); }
} // namespace

#ifdef VANDRELL_BENCH_BUNDLE
BENCHMARK (ModuleProcess)->Arg (512)->Arg (4096);
#endif
BENCHMARK (ProcessBlockSpectral)->Arg (64)->Arg (512);
BENCHMARK (EngineSpectral)->Arg (64)->Arg (512);
BENCHMARK (ProcessBlockBroadband)->Arg (64)->Arg (512);
BENCHMARK (EngineBroadband)->Arg (64)->Arg (512);
BENCHMARK (ProcessBlockSpectralBypassed)->Arg (64)->Arg (512);
BENCHMARK (ProcessBlockBroadbandBypassed)->Arg (64)->Arg (512);
