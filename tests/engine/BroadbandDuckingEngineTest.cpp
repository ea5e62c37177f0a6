/*
 * Tests the broadband engine through a fixture that prepares it at 48 kHz with 512-sample blocks
 * and default settings on all four inputs. The run helper feeds one or two main channels and up to
 * four sidechains block by block, writes the processed audio back into the main vectors, and
 * records the total gain reduction after each block. The cases cover latency and output gain
 * without sidechains, how several inputs' reductions combine, the pump, mute windows and empty
 * blocks. They also cover out-of-range indices, non-finite and huge samples, decay to true zero,
 * reset, and the absence of allocation in processing and setters.
 */
#include "engine/BroadbandDuckingEngine.h"
#include "engine/ReleaseShape.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Vandrell;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Attack 0, a 50 ms linear release and no hold. The ducking cases below expect the gain to reach 1
// - amount from the first loud sample on.
DuckingInputSettings ducking (float amount, float lookaheadMs = 0.0f)
{
    DuckingInputSettings s;
    s.enabled = true;
    s.duckAmount = amount;
    s.attackTime = 0.0f;
    s.releaseTime = 50.0f;
    s.holdTime = 0.0f;
    s.releaseShape = Linear;
    s.lookahead = lookaheadMs;
    return s;
}

struct BroadbandEngine : public ::testing::Test
{
    // Loops over cases call this again, so each case starts from a newly prepared engine with
    // every input at default settings.
    void SetUp() override
    {
        engine.prepare (rate, blockSize);
        for (int i = 0; i < numSidechainInputs; ++i)
            engine.setInputSettings (i, {});
        engine.updateLookahead();
    }

    // Runs the main signal (one or two channels) and up to four sidechains through the
    // engine in blocks; returns the processed channels. Empty sidechains are absent.
    std::vector<std::vector<float>> run (std::vector<std::vector<float>> main,
                                         const std::array<std::vector<float>, 4>& sidechains,
                                         int block = blockSize)
    {
        // The first main channel sets the length. Sidechain pointers are offset by start without a
        // length check, so each supplied sidechain must be at least as long.
        const auto length = (int) main[0].size();
        // The buffer holds one block. A shorter final block processes and copies back only its
        // first n samples.
        juce::AudioBuffer<float> buffer ((int) main.size(), block);

        for (int start = 0; start < length; start += block)
        {
            const auto n = std::min (block, length - start);

            for (size_t c = 0; c < main.size(); ++c)
                buffer.copyFrom ((int) c, 0, main[c].data() + start, n);

            BroadbandDuckingEngine::SidechainPointers pointers {};
            for (size_t k = 0; k < 4; ++k)
                pointers[k] = sidechains[k].empty() ? nullptr : sidechains[k].data() + start;

            engine.process (buffer, pointers, n);
            // One reading per block, so reductions records the state at block ends only.
            reductions.push_back (engine.getGainReduction());

            for (size_t c = 0; c < main.size(); ++c)
                std::copy (buffer.getReadPointer ((int) c), buffer.getReadPointer ((int) c) + n, main[c].data() + start);
        }

        return main;
    }

    BroadbandDuckingEngine engine;
    std::vector<float> reductions;
};

std::vector<float> constant (int length, float value) { return std::vector<float> ((size_t) length, value); }
// An empty vector, which the run helper turns into a null sidechain just as {} does.
const std::vector<float> absent;
} // namespace

TEST_F (BroadbandEngine, WithoutSidechainsTheOutputIsTheDelayedMainTimesOutputGain)
{
    // delay is lookahead ms times 48, so 10 ms gives 480 samples. factor is the linear output
    // gain, doubled by the pump: +6 dB is 1.9952623, and 2.5 ms at -12 dB with the pump gives 120
    // samples and 2 x 0.25118864.
    struct Case { float lookaheadMs; float gainDb; bool pump; int delay; float factor; };
    const Case cases[] = {
        { 0.0f, 0.0f, false, 0, 1.0f },
        { 10.0f, 0.0f, false, 480, 1.0f },
        { 5.0f, 6.0f, false, 240, 1.9952623f },
        { 0.0f, 0.0f, true, 0, 2.0f },
        { 2.5f, -12.0f, true, 120, 2.0f * 0.25118864f },
    };

    const auto main = TestSignals::noise (4096, 0.5f);

    for (const auto& c : cases)
    {
        SetUp();
        // Only input 1 has lookahead and it gets no sidechain, yet its lookahead still sets the
        // main delay.
        engine.setInputSettings (1, ducking (0.5f, c.lookaheadMs));
        engine.updateLookahead();
        engine.setOutputGainDb (c.gainDb);
        engine.setPumpEnabled (c.pump);
        ASSERT_EQ (engine.getLatencySamples(), c.delay);

        const auto out = run ({ main, main }, {});

        for (int n = 0; n < 4096; ++n)
        {
            // The first delay samples come out of the empty delay line as 0.
            const auto expected = n < c.delay ? 0.0f : main[(size_t) (n - c.delay)] * c.factor;
            ASSERT_NEAR (out[0][(size_t) n], expected, 1.0e-6f) << "lookahead " << c.lookaheadMs << ", sample " << n;
            ASSERT_EQ (out[1][(size_t) n], out[0][(size_t) n]);
        }
    }
}

TEST_F (BroadbandEngine, UnityOutputGainLeavesTheBufferBitExact)
{
    const auto main = TestSignals::noise (2048, 1.0f, 7);
    const auto out = run ({ main, main }, {});
    EXPECT_EQ (out[0], main);
}

TEST_F (BroadbandEngine, OutputGainIsLimitedToTwelveDecibels)
{
    struct Case { float db; float linear; };
    // 10^(12/20) = 3.9810717 and 10^(-12/20) = 0.25118864. Requests past ±12 dB stop at those
    // values, and NaN or -infinity gives unity gain.
    const Case cases[] = {
        { 12.0f, 3.9810717f }, { 40.0f, 3.9810717f }, { -12.0f, 0.25118864f }, { -100.0f, 0.25118864f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f }, { -std::numeric_limits<float>::infinity(), 1.0f },
    };

    for (const auto& c : cases)
    {
        engine.setOutputGainDb (c.db);
        EXPECT_FLOAT_EQ (engine.getOutputGain(), c.linear) << c.db;
    }
}

TEST_F (BroadbandEngine, OutputGainReachesEveryChannelOfTheBuffer)
{
    engine.setOutputGainDb (12.0f);
    // Four channels, more than the two the other tests use, to show the gain reaches every
    // channel.
    juce::AudioBuffer<float> buffer (4, 64);
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 64);

    engine.process (buffer, {}, 64);
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ (buffer.getSample (c, 10), 0.5f * 3.9810717f) << c;
}

TEST_F (BroadbandEngine, TwoInputsAtHalfMultiplyToAQuarter)
{
    engine.setInputSettings (0, ducking (0.5f));
    engine.setInputSettings (3, ducking (0.5f));

    const auto length = 2048;
    // Input 0 hears a constant 0.5 and input 3 a 200 Hz sine. Each ducks by 0.5 and the gains
    // multiply, 1 x 0.5 x 0.5 = 0.25, so the total reduction is 0.75.
    const auto out = run ({ constant (length, 1.0f), constant (length, 1.0f) },
                          { constant (length, 0.5f), {}, {}, TestSignals::sine (200.0, rate, length, 0.8f) });

    // The sine's first sample is 0: both inputs are active from the second sample on.
    for (int n = 1; n < length; ++n)
        ASSERT_FLOAT_EQ (out[0][(size_t) n], 0.25f) << n;

    EXPECT_FLOAT_EQ (engine.getGainReduction(), 0.75f);
    EXPECT_FLOAT_EQ (engine.getInputGainReduction (0), 0.5f);
    EXPECT_FLOAT_EQ (engine.getInputGainReduction (3), 0.5f);
    // An input with no sidechain, and indices 4 and -1, all report 0.
    EXPECT_EQ (engine.getInputGainReduction (1), 0.0f);
    EXPECT_EQ (engine.getInputGainReduction (4), 0.0f);
    EXPECT_EQ (engine.getInputGainReduction (-1), 0.0f);
}

TEST_F (BroadbandEngine, PumpDoublesTheDuckedSignal)
{
    engine.setInputSettings (0, ducking (0.5f));
    engine.setPumpEnabled (true);

    const auto out = run ({ constant (1024, 0.8f) }, { constant (1024, 0.5f), {}, {}, {} });
    EXPECT_FLOAT_EQ (out[0][100], 0.8f); // 2 x 0.5 x 0.8
}

TEST_F (BroadbandEngine, FullAmountSilencesTheMainSignalPumpOrNot)
{
    for (const auto pump : { false, true })
    {
        SetUp();
        // Input 2 ducks fully. Input 0 receives a null sidechain, and the pump's doubling of a
        // zero gain still gives silence.
        engine.setInputSettings (2, ducking (1.0f));
        engine.setPumpEnabled (pump);

        const auto out = run ({ constant (1024, 0.8f), constant (1024, -0.8f) }, { absent, {}, constant (1024, 0.3f), {} });
        for (int n = 0; n < 1024; ++n)
        {
            ASSERT_EQ (out[0][(size_t) n], 0.0f) << n;
            ASSERT_EQ (out[1][(size_t) n], 0.0f) << n;
        }
        EXPECT_EQ (engine.getGainReduction(), 1.0f);
    }
}

TEST_F (BroadbandEngine, FullscaleDuckLinesUpWithTrigger)
{
    // A kick on the main signal and the same kick on the sidechain: with 5 ms of lookahead
    // the duck starts 240 samples before the main kick leaves the delay, so none of it
    // gets through.
    engine.setInputSettings (0, ducking (1.0f, 5.0f));
    engine.updateLookahead();
    // 5 ms at 48 kHz is 240 samples.
    ASSERT_EQ (engine.getLatencySamples(), 240);

    const auto length = 8192;
    const auto kick = TestSignals::kickPattern (rate, length, 100000, 1000);
    const auto out = run ({ kick, kick }, { kick, {}, {}, {} });

    EXPECT_GT (TestSignals::peak (kick, 1000, 2000), 0.5f);
    // The delayed kick starts at 1000 + 240 = 1240. The reduction must already be complete there,
    // so not one sample of it passes.
    EXPECT_EQ (TestSignals::peak (out[0], 1240, 2000), 0.0f);
    EXPECT_EQ (TestSignals::peak (out[1], 1240, 2000), 0.0f);
}

TEST_F (BroadbandEngine, MonoBufferProcessesChannelZero)
{
    engine.setInputSettings (0, ducking (0.5f));
    const auto out = run ({ constant (1024, 1.0f) }, { constant (1024, 0.5f), {}, {}, {} });
    // The input is 1.0 and half of it is ducked away.
    EXPECT_FLOAT_EQ (out[0][500], 0.5f);
}

TEST_F (BroadbandEngine, DisabledInputStillRunsItsDelayAndFilters)
{
    // Input 1 is disabled despite full amount and mute. Input 0's 10 ms lookahead sets the delay
    // of every sidechain to 480 samples, input 1's included.
    auto s = ducking (1.0f, 0.0f);
    s.enabled = false;
    s.muteEnabled = true;
    engine.setInputSettings (1, s);
    engine.setInputSettings (0, ducking (0.5f, 10.0f));
    engine.updateLookahead();
    engine.setHighPassEnabled (1, true);

    const auto main = constant (4096, 0.0f);
    const auto out = run ({ main, main }, { absent, constant (4096, 0.5f), {}, {} });

    EXPECT_EQ (engine.getInputGainReduction (1), 0.0f);
    EXPECT_EQ (engine.getGainReduction(), 0.0f);
    EXPECT_FALSE (engine.getGate (1).muting);
    EXPECT_EQ (engine.getGate (1).level, 0.0f);                  // its gate never ran
    EXPECT_GT (engine.getSidechainFilters().getPrePeak (1), 0.4f); // its filters did
    EXPECT_EQ (engine.getLookahead().getSidechainDelay (1).getDelaySamples(), 480);
}

TEST_F (BroadbandEngine, SilenceWindowCutsTheMainButNotTheReadings)
{
    // An amount too small to duck leaves only the silence window.
    auto s = ducking (0.0005f);
    // A 5 ms mute window. With an amount this small, the checks below require the main to be cut
    // while each block's reading stays 0.
    s.muteEnabled = true;
    s.muteLength = 5.0f;
    engine.setInputSettings (0, s);

    const auto length = 4096;
    const auto out = run ({ constant (length, 0.5f) }, { TestSignals::kickPattern (rate, length, 100000, 1000), {}, {}, {} });

    // No zero crossing in a constant main signal: the window opens 64 samples after the onset.
    EXPECT_EQ (TestSignals::peak (out[0], 1063 + 24, 190), 0.0f);
    // Before the kick and well after the window, the main passes at 0.5.
    EXPECT_FLOAT_EQ (out[0][500], 0.5f);
    EXPECT_FLOAT_EQ (out[0][3000], 0.5f);
    for (auto r : reductions)
        EXPECT_EQ (r, 0.0f);
}

TEST_F (BroadbandEngine, EmptyBlockReportsNoReductionAndTouchesNothing)
{
    engine.setInputSettings (0, ducking (0.5f));
    run ({ constant (1024, 1.0f) }, { constant (1024, 0.5f), {}, {}, {} });
    ASSERT_GT (engine.getGainReduction(), 0.0f);

    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    buffer.setSample (0, 0, 0.25f);
    const BroadbandDuckingEngine::SidechainPointers none {};

    // A zero-length call resets both readings to 0 but leaves the buffer and the envelope alone.
    // The envelope gain stays at the 0.5 it reached in the previous run.
    engine.process (buffer, none, 0);
    EXPECT_EQ (engine.getGainReduction(), 0.0f);
    EXPECT_EQ (engine.getInputGainReduction (0), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 0), 0.25f);
    EXPECT_EQ (engine.getEnvelope (0).getGain(), 0.5f);
}

TEST_F (BroadbandEngine, OutOfRangeInputSettingsAreIgnored)
{
    // Indices 4 and -1 change nothing, so latency stays 0. With every input still at defaults,
    // four loud sidechains leave the main at 1.0.
    engine.setInputSettings (4, ducking (1.0f, 20.0f));
    engine.setInputSettings (-1, ducking (1.0f, 20.0f));
    engine.updateLookahead();
    EXPECT_EQ (engine.getLatencySamples(), 0);

    const auto out = run ({ constant (512, 1.0f) }, { constant (512, 1.0f), constant (512, 1.0f), constant (512, 1.0f), constant (512, 1.0f) });
    EXPECT_EQ (out[0][100], 1.0f);
}

TEST_F (BroadbandEngine, NonFiniteSidechainSamplesAreTakenAsSilence)
{
    for (int i = 0; i < numSidechainInputs; ++i)
    {
        auto s = ducking (0.5f);
        s.muteEnabled = true;
        engine.setInputSettings (i, s);
        engine.setHighPassEnabled (i, true);
        engine.setLowPassEnabled (i, true);
        engine.setLowPassSlope (i, 2);
    }

    const auto length = 48000;
    std::array<std::vector<float>, 4> sidechains;
    // One value per input on samples 100..109. FLT_MAX is finite, but it lies beyond the input
    // limit that the huge-sample test below checks on the main.
    const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max() };

    for (size_t k = 0; k < 4; ++k)
    {
        sidechains[k] = constant (length, 0.0f);
        for (int n = 100; n < 110; ++n)
            sidechains[k][(size_t) n] = poison[k];
    }

    const auto out = run ({ TestSignals::sine (440.0, rate, length), TestSignals::sine (440.0, rate, length) }, sidechains);

    for (const auto& channel : out)
        for (auto x : channel)
            ASSERT_TRUE (std::isfinite (x));

    // Nothing latched: after the sidechains fall silent the main signal comes back in full.
    EXPECT_NEAR (TestSignals::peak (out[0], 40000, 8000), 1.0f, 1.0e-3f);
    // The sidechains are silent from sample 110 on. A reading of 0 at the end shows that no
    // non-finite value stayed in any follower.
    EXPECT_EQ (engine.getGainReduction(), 0.0f);
    for (int i = 0; i < numSidechainInputs; ++i)
        EXPECT_TRUE (std::isfinite (engine.getSidechainFilters().getPostPeak (i))) << i;
}

// The pump doubles the main and the output gain adds up to 12 dB: a main near the largest
// float would leave as infinity. Samples beyond the input limit are taken at it.
TEST_F (BroadbandEngine, HugeFiniteMainSamplesKeepTheOutputFinite)
{
    const auto huge = std::numeric_limits<float>::max();
    struct Case { const char* what; bool pump; float gainDb; float level; };
    const Case cases[] = {
        { "FLT_MAX, pump, +12 dB", true, 12.0f, huge },
        { "-FLT_MAX, +12 dB", false, 12.0f, -huge },
        { "1e38, pump", true, 0.0f, 1.0e38f },
        { "the limit itself, pump, +12 dB", true, 12.0f, maxInputLevel },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        engine.setPumpEnabled (c.pump);
        engine.setOutputGainDb (c.gainDb);

        const auto out = run ({ constant (2048, c.level), constant (2048, c.level) }, {});
        // The level is taken at ±maxInputLevel, then doubled by the pump, then scaled by the
        // output gain. FLT_MAX with the pump at +12 dB gives maxInputLevel x 2 x 3.9810717, which
        // the test expects to stay finite.
        const auto expected = std::copysign (maxInputLevel, c.level) * (c.pump ? 2.0f : 1.0f) * engine.getOutputGain();
        for (const auto& channel : out)
            for (auto x : channel)
                ASSERT_FLOAT_EQ (x, expected);
    }
}

TEST_F (BroadbandEngine, SilentSidechainsLeaveNoSubnormalState)
{
    for (int i = 0; i < numSidechainInputs; ++i)
    {
        auto s = ducking (0.8f);
        s.muteEnabled = true;
        engine.setInputSettings (i, s);
        engine.setHighPassEnabled (i, true);
        engine.setLowPassEnabled (i, true);
    }

    const auto length = 6 * 48000;
    // The kick spacing exceeds the six-second length, so the one kick near the start is followed
    // by nearly six seconds of silence.
    auto kick = TestSignals::kickPattern (rate, length, 1000000, 0);
    run ({ constant (length, 0.1f) }, { kick, kick, kick, kick });

    const auto& filters = engine.getSidechainFilters();
    for (int i = 0; i < numSidechainInputs; ++i)
    {
        EXPECT_EQ (filters.getPrePeak (i), 0.0f) << i;
        EXPECT_EQ (filters.getPostPeak (i), 0.0f) << i;
        EXPECT_EQ (engine.getGate (i).level, 0.0f) << i;
        EXPECT_EQ (engine.getEnvelope (i).getDetector(), 0.0f) << i;
        // The DC blocker's last output must have decayed to 0 or stayed a normal float, never a
        // subnormal.
        EXPECT_FALSE (std::fpclassify (filters.getDcBlocker (i).y1) == FP_SUBNORMAL) << i;
    }
}

TEST_F (BroadbandEngine, ResetClearsSignalStateButKeepsSettings)
{
    engine.setInputSettings (0, ducking (0.5f, 10.0f));
    engine.updateLookahead();
    engine.setOutputGainDb (6.0f);
    engine.setPumpEnabled (true);
    run ({ constant (2048, 1.0f) }, { constant (2048, 0.5f), {}, {}, {} });

    engine.reset();
    EXPECT_EQ (engine.getGainReduction(), 0.0f);
    EXPECT_EQ (engine.getEnvelope (0).getGain(), 1.0f);
    // Reset keeps the settings: the 10 ms lookahead still gives 480 samples, and the pump and the
    // +6 dB gain (1.9952623) remain.
    EXPECT_EQ (engine.getLatencySamples(), 480);
    EXPECT_TRUE (engine.isPumpEnabled());
    EXPECT_FLOAT_EQ (engine.getOutputGain(), 1.9952623f);

    // The delay line is empty again.
    const auto out = run ({ constant (480, 1.0f) }, {});
    // An empty delay line gives 480 zero samples. Any sample left over from before the reset would
    // appear here.
    EXPECT_EQ (TestSignals::peak (out[0], 0, 480), 0.0f);
}

TEST_F (BroadbandEngine, ProcessAndSettersAllocateNothing)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();
    for (int i = 0; i < numSidechainInputs; ++i)
    {
        auto s = ducking (0.7f, 2.0f * (float) i);
        s.muteEnabled = true;
        engine.setInputSettings (i, s);
        engine.setHighPassEnabled (i, true);
        engine.setLowPassEnabled (i, true);
        engine.setHighPassSlope (i, 2);
        engine.setLowPassSlope (i, 2);
    }
    engine.updateLookahead();

    const auto kick = TestSignals::kickPattern (rate, blockSize, 256);
    juce::AudioBuffer<float> buffer (6, blockSize);
    buffer.clear();
    // Six main channels with sidechain 2 null, so both a null slot and more than two channels are
    // covered.
    const BroadbandDuckingEngine::SidechainPointers sidechains { kick.data(), kick.data(), nullptr, kick.data() };

    // Only calls made after this line count: setters, updateLookahead, process, setLength and
    // reset.
    TestSupport::ScopedAllocationCounter counter;

    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < numSidechainInputs; ++i)
        {
            auto s = ducking (0.7f, 2.0f * (float) i + (float) block);
            s.muteEnabled = block % 2 == 0;
            engine.setInputSettings (i, s);
            engine.setHighPassFrequency (i, 100.0f + (float) block);
            engine.setLowPassSlope (i, block % 3);
        }

        engine.updateLookahead();
        engine.setOutputGainDb ((float) block - 10.0f);
        engine.process (buffer, sidechains, blockSize);
        engine.getGainEnvelope().setLength (100.0f + (float) block);
    }

    engine.reset();
    EXPECT_EQ (counter.allocations(), 0u) << counter.firstAllocationSite();
    EXPECT_EQ (counter.frees(), 0u);
}
