// The broadband engine's cost at 48 kHz in 512-sample blocks: four stereo sidechains
// carrying a kick pattern, every input with 48 dB/oct high- and low-pass, mute and
// lookahead on. The second case feeds silence after a second of kicks, for as long as the
// benchmark runs, so that any slowdown from decaying (subnormal) filter and follower
// states shows. Counters: "ns_per_sample" per main sample (an inverted rate, so the
// benchmark prints it with a trailing "s": the number is nanoseconds), "realtime" audio
// seconds per CPU second. A third case runs the kicks with the sidechain filters off, to show what
// the 32 filter stages per sample cost.

#include "engine/BroadbandDuckingEngine.h"
#include "engine/ReleaseShape.h"

#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace Vandrell;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2 + 2 * numSidechainInputs; // main, then four stereo sidechains
constexpr int sourceLength = 10 * 48000;

struct Scene
{
    explicit Scene (bool filtersOn = true)
    {
        engine.prepare (sampleRate, blockSize);

        for (int i = 0; i < numSidechainInputs; ++i)
        {
            DuckingInputSettings s;
            s.enabled = true;
            s.duckAmount = 0.8f;
            s.attackTime = 1.0f;
            s.releaseTime = 120.0f;
            s.holdTime = 10.0f;
            s.releaseShape = Exponential;
            s.muteEnabled = true;
            s.muteLength = 5.0f;
            s.lookahead = 2.0f * (float) i;
            engine.setInputSettings (i, s);

            engine.setHighPassEnabled (i, filtersOn);
            engine.setHighPassFrequency (i, 40.0f);
            engine.setHighPassSlope (i, 2);
            engine.setLowPassEnabled (i, filtersOn);
            engine.setLowPassFrequency (i, 2000.0f);
            engine.setLowPassSlope (i, 2);
        }

        engine.updateLookahead();
        engine.setOutputGainDb (-3.0f); // so the gain runs over all ten channels

        main = TestSignals::noise (sourceLength, 0.3f, 11);
        for (int i = 0; i < numSidechainInputs; ++i)
            kicks.push_back (TestSignals::kickPattern (sampleRate, sourceLength, 24000, 3000 * i));
    }

    // Copies the next block of the sources into the process buffer, as the host would
    // hand it over, and runs the engine on it.
    void processBlock (bool silentSidechains)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, main.data() + position, blockSize);

        for (int i = 0; i < numSidechainInputs; ++i)
            for (int c = 0; c < 2; ++c)
                if (silentSidechains)
                    buffer.clear (2 + 2 * i + c, 0, blockSize);
                else
                    buffer.copyFrom (2 + 2 * i + c, 0, kicks[(size_t) i].data() + position, blockSize);

        BroadbandDuckingEngine::SidechainPointers sidechains {};
        for (int i = 0; i < numSidechainInputs; ++i)
            sidechains[(size_t) i] = buffer.getReadPointer (2 + 2 * i);

        engine.process (buffer, sidechains, blockSize);

        position += blockSize;
        if (position + blockSize > sourceLength)
            position = 0;
    }

    BroadbandDuckingEngine engine;
    juce::AudioBuffer<float> buffer { numChannels, blockSize };
    std::vector<float> main;
    std::vector<std::vector<float>> kicks;
    int position = 0;
};

void reportCounters (benchmark::State& state)
{
    const auto samples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["ns_per_sample"] = benchmark::Counter (samples * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

void BM_BroadbandKicks (benchmark::State& state)
{
    Scene scene;

    for (auto _ : state)
    {
        scene.processBlock (false);
        benchmark::DoNotOptimize (scene.buffer.getReadPointer (0));
    }

    reportCounters (state);
}

void BM_BroadbandKicksUnfiltered (benchmark::State& state)
{
    Scene scene (false);

    for (auto _ : state)
    {
        scene.processBlock (false);
        benchmark::DoNotOptimize (scene.buffer.getReadPointer (0));
    }

    reportCounters (state);
}

void BM_BroadbandSilenceAfterKicks (benchmark::State& state)
{
    Scene scene;

    for (int block = 0; block < 48000 / blockSize; ++block)
        scene.processBlock (false);

    for (auto _ : state)
    {
        scene.processBlock (true);
        benchmark::DoNotOptimize (scene.buffer.getReadPointer (0));
    }

    reportCounters (state);
}
} // namespace

// At least a few seconds of audio per case, so the silent case outlasts every decay.
BENCHMARK (BM_BroadbandKicks)->MinTime (2.0);
BENCHMARK (BM_BroadbandSilenceAfterKicks)->MinTime (2.0);
BENCHMARK (BM_BroadbandKicksUnfiltered)->MinTime (2.0);
