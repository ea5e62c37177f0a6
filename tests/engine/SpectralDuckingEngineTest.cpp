/*
 * Tests the spectral ducking engine end to end. A stereo main and up to four sidechains go through
 * prepare, per-input settings and process in blocks of varying size. The output is compared with
 * the main delayed by one 2048-sample frame plus the largest enabled lookahead. Frames fall every
 * 512 samples counted from a reset. Spectral inputs duck only the bins their sidechain occupies,
 * "Fullscale" inputs duck the whole signal, and a mute window can silence the output briefly.
 * Other tests cover output gain, latency, out-of-range inputs, NaN, infinite and huge samples, and
 * that process allocates nothing.
 */
#include "engine/ReleaseShape.h"
#include "engine/SpectralDuckingEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace Vandrell;

namespace
{
constexpr double sampleRate = 48000.0;
// With no lookahead, every unducked test expects the main exactly this many samples late.
constexpr int frameDelay = 2048;
// The run buffer holds this many samples, so no block size passed to run may exceed it.
constexpr int maxBlock = 1024;

// The tests fill these fields by position in braced lists, so their order is part of every test.
// The defaults are: enabled, spectral, full amount, instant attack, 100 ms release, no hold or
// lookahead, and mute off with a 5 ms window.
struct InputSetup
{
    bool enabled = true;
    int bandMode = 0; // 0 "Spectral", 1 "Fullscale"
    float amount = 1.0f;
    float attackMs = 0.0f;
    float releaseMs = 100.0f;
    float holdMs = 0.0f;
    float lookaheadMs = 0.0f;
    bool mute = false;
    float muteLengthMs = 5.0f;
};

struct Output
{
    std::vector<float> left, right;
};

// A prepared engine at 48 kHz and a runner that feeds whole signals through it in blocks.
struct SpectralEngineTest : ::testing::Test
{
    SpectralEngineTest() { engine.prepare (sampleRate, maxBlock); }

    // After each block: every reduction the engine reports is finite.
    void expectFiniteReductions() const
    {
        ASSERT_TRUE (std::isfinite (engine.getGainReduction()));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE (std::isfinite (engine.getInputGainReduction (i))) << "input " << i;
    }

    void setInput (int input, const InputSetup& s)
    {
        // updateLookahead follows each change, so latency and sidechain delays reflect the new
        // lookahead before the next process call.
        engine.setInputSettings (input, s.amount, s.attackMs, s.releaseMs, s.holdMs, Linear, s.enabled, s.mute,
                                 s.muteLengthMs, s.bandMode, 200.0f, 500.0f, s.lookaheadMs);
        engine.updateLookahead();
    }

    // Block sizes are taken in turn, over and over; a size of 0 is a call with no samples.
    // afterBlock, when given, sees the engine and the index just past each block.
    Output run (const std::vector<float>& left, const std::vector<float>& right,
                const std::array<const std::vector<float>*, 4>& sidechains, const std::vector<int>& blockSizes,
                int numChannels = 2, const std::function<void (int)>& afterBlock = {})
    {
        const int length = (int) left.size();
        Output out { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
        juce::AudioBuffer<float> buffer (numChannels, maxBlock);
        size_t nextBlock = 0;

        for (int start = 0; start < length;)
        {
            // Sizes are taken in turn and the last block is cut to what is left, so a 12000-sample
            // run with blocks of 1000 makes exactly twelve calls. A size of 0 still calls process
            // with no samples.
            const int n = juce::jmin (blockSizes[nextBlock++ % blockSizes.size()], length - start);
            buffer.copyFrom (0, 0, left.data() + start, n);
            if (numChannels > 1)
                buffer.copyFrom (1, 0, right.data() + start, n);

            // Sidechain pointers advance with the block, and a null entry leaves that input
            // without a sidechain.
            SpectralDuckingEngine::SidechainPointers pointers {};
            for (size_t i = 0; i < 4; ++i)
                pointers[i] = sidechains[i] != nullptr ? sidechains[i]->data() + start : nullptr;

            engine.process (buffer, pointers, n);

            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.begin() + start);
            // Right is read from the last channel, so a one-channel buffer fills both outputs from
            // its only channel.
            std::copy (buffer.getReadPointer (numChannels - 1), buffer.getReadPointer (numChannels - 1) + n, out.right.begin() + start);
            start += n;

            // The callback runs after process, with the index just past the block, so it sees the
            // reductions from the frames that block completed.
            if (afterBlock)
                afterBlock (start);
        }

        return out;
    }

    static float delayed (const std::vector<float>& signal, int index, int delay)
    {
        // Zero before the delayed signal arrives, matching the silence a delay line starts with.
        return index - delay >= 0 ? signal[(size_t) (index - delay)] : 0.0f;
    }

    SpectralDuckingEngine engine;
};

std::vector<float> silence (int length) { return std::vector<float> ((size_t) length, 0.0f); }

std::vector<float> burst (int length, int start, int burstLength, float amplitude = 0.5f)
{
    auto signal = silence (length);
    const auto noise = TestSignals::noise (burstLength, amplitude, 99);
    std::copy (noise.begin(), noise.end(), signal.begin() + start);
    // The noise's first value could be small, and forcing the amplitude fixes the onset on the
    // same sample in every test.
    signal[(size_t) start] = amplitude; // a definite onset on the first sample
    return signal;
}
} // namespace

//==============================================================================
TEST_F (SpectralEngineTest, UnityGainsDelayByExactlyOneFramePlusLookahead)
{
    struct Case { const char* name; std::vector<int> blocks; };
    const Case cases[] {
        { "1", { 1 } }, { "64", { 64 } }, { "100", { 100 } }, { "512", { 512 } }, { "1000", { 1000 } },
        { "mixed", { 7, 0, 512, 1, 300, 1000, 64, 0, 513 } },
    };

    const int length = 12000;
    const auto left = TestSignals::noise (length, 0.5f, 3);
    const auto right = TestSignals::sine (440.0, sampleRate, length, 0.7f);

    for (float lookaheadMs : { 0.0f, 10.0f })
    {
        for (const auto& c : cases)
        {
            engine.prepare (sampleRate, maxBlock);
            // No sidechain is connected, so the input never ducks and the output is only the
            // delayed input.
            setInput (0, { true, 0, 1.0f, 0.0f, 100.0f, 0.0f, lookaheadMs }); // no sidechain: never ducks
            // At 48 kHz a 10 ms lookahead is 480 samples, so the delay is 2048 or 2528.
            const int delay = frameDelay + (int) std::lround (lookaheadMs * sampleRate / 1000.0);
            ASSERT_EQ (engine.getLatencySamples(), delay);

            const auto out = run (left, right, { nullptr, nullptr, nullptr, nullptr }, c.blocks);

            // The first 512 samples must be exactly zero, before any signal has come through the
            // delay.
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (out.left[(size_t) i], 0.0f) << c.name << ": sample " << i;

            for (int i = 0; i < length; ++i)
            {
                ASSERT_NEAR (out.left[(size_t) i], delayed (left, i, delay), 1e-5f) << c.name << ", lookahead " << lookaheadMs << ": sample " << i;
                ASSERT_NEAR (out.right[(size_t) i], delayed (right, i, delay), 1e-5f) << c.name << ", lookahead " << lookaheadMs << ": sample " << i;
            }

            EXPECT_EQ (engine.getGainReduction(), 0.0f) << c.name;
        }
    }
}

TEST_F (SpectralEngineTest, OneChannelBufferIsProcessedAsBothSides)
{
    const auto main = TestSignals::noise (6000, 0.5f, 5);
    // A one-channel buffer: run copies only the left signal in, and reads that same channel back
    // as the right output.
    const auto out = run (main, main, { nullptr, nullptr, nullptr, nullptr }, { 256 }, 1);

    for (int i = 0; i < 6000; ++i)
        ASSERT_NEAR (out.left[(size_t) i], delayed (main, i, frameDelay), 1e-5f) << "sample " << i;
}

TEST_F (SpectralEngineTest, ProcessBeforePrepareLeavesTheBufferAlone)
{
    SpectralDuckingEngine unprepared;
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, (float) i);

    // An unprepared engine leaves the buffer untouched, and still reports the 2048-sample frame
    // delay as its latency.
    unprepared.process (buffer, {}, 64);
    EXPECT_EQ (buffer.getSample (0, 63), 63.0f);
    EXPECT_EQ (unprepared.getLatencySamples(), frameDelay);
}

TEST_F (SpectralEngineTest, FramesFallEvery512SamplesFromTheReset)
{
    // A slow attack makes every frame visible as one step of the envelope.
    const auto sidechain = TestSignals::noise (4000, 0.8f, 11);
    // A 100 ms attack means each frame raises bin 100 of input 0's envelope by only one step, so
    // any rise across a call shows that a frame fell inside it.
    setInput (0, { true, 0, 1.0f, 100.0f });
    auto envelope = [&] { return engine.getEnvelopeBank().getEnvelope (0, 100); };

    struct Step { int samples; bool frameExpected; };
    // Frames fall at 512, 1024 and so on from the reset. 511 samples make none, and the 512th
    // makes one. A block of 1000 crosses 512, 23 more reach 1023 with no frame, and sample 1024
    // makes the next.
    const std::vector<std::vector<Step>> sequences {
        { { 511, false }, { 1, true } },
        { { 1000, true }, { 23, false }, { 1, true } }, // one frame in the first block, the next after 24 samples
    };

    for (const auto& sequence : sequences)
    {
        // reset restarts the 512-sample count, so each sequence is measured from zero.
        engine.reset();
        juce::AudioBuffer<float> buffer (2, maxBlock);
        buffer.clear();
        int start = 0;

        for (const auto& step : sequence)
        {
            const float before = envelope();
            engine.process (buffer, { sidechain.data() + start, nullptr, nullptr, nullptr }, step.samples);
            start += step.samples;
            EXPECT_EQ (envelope() > before, step.frameExpected) << "after sample " << start;
        }
    }
}

//==============================================================================
TEST_F (SpectralEngineTest, SpectralInputDucksOnlyTheBinsItsSidechainOccupies)
{
    const int length = 24000;
    auto main = TestSignals::sine (1000.0, sampleRate, length, 0.5f);
    const auto high = TestSignals::sine (6000.0, sampleRate, length, 0.5f);
    for (size_t i = 0; i < main.size(); ++i)
        main[i] += high[i];

    // The sidechain fades in: an abrupt start would be broadband for a frame, and a bin the
    // input has once detected keeps its envelope for as long as the input keeps triggering.
    auto sidechain = TestSignals::sine (1000.0, sampleRate, length, 0.5f);
    // Half a raised cosine over 4096 samples, about 85 ms, rising from 0 to 1.
    for (int i = 0; i < 4096; ++i)
        sidechain[(size_t) i] *= 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) i / 4096.0f);

    setInput (0, { true, 0, 1.0f });

    float largestReduction = 0.0f;
    const auto out = run (main, main, { &sidechain, nullptr, nullptr, nullptr }, { 512 }, 2,
                          [&] (int) { largestReduction = juce::jmax (largestReduction, engine.getInputGainReduction (0)); });

    // Measured from 8000 to 20000, well after the fade-in and the 2048-sample delay. The 1 kHz
    // part must fall below 0.005 while the 6 kHz part stays at 0.5 on both sides.
    const int start = 8000, window = 12000;
    EXPECT_LT (TestSignals::toneAmplitude (out.left, start, window, 1000.0, sampleRate), 0.005f);
    EXPECT_NEAR (TestSignals::toneAmplitude (out.left, start, window, 6000.0, sampleRate), 0.5f, 0.005f);
    EXPECT_NEAR (TestSignals::toneAmplitude (out.right, start, window, 6000.0, sampleRate), 0.5f, 0.005f);
    EXPECT_GT (largestReduction, 0.99f);
    EXPECT_GT (engine.getGainReduction(), 0.99f);
}

TEST_F (SpectralEngineTest, ShapeAtItsFloorDeepensTheDucking)
{
    // Amount 0.5 on a fully detected tone leaves half; a shape at its floor (about 0.063)
    // multiplies that by 1 - (1 - 0.063) * 0.5.
    const float floorValue = std::pow (10.0f, -24.0f / 20.0f);
    // Amount 0.5 on a fully detected tone of amplitude 0.5 leaves 0.5 * 0.5 = 0.25.
    const float bankAlone = 0.5f * 0.5f;
    // 0.25 * (1 - 0.9369 * 0.5) = 0.25 * 0.5316, about 0.133.
    const float deepened = bankAlone * (1.0f - (1.0f - floorValue) * 0.5f);

    // The cases expect this two-point tree to act as a shape sitting at its floor across the band.
    juce::ValueTree floorShape ("SpectralShape");
    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree point ("Point");
        point.setProperty ("frequency", 20000.0, nullptr);
        point.setProperty ("gainDb", 12.0, nullptr);
        point.setProperty ("q", 10.0, nullptr);
        point.setProperty ("filterType", (int) LowShelf, nullptr);
        floorShape.appendChild (point, nullptr);
    }

    // numBins values, all at the floor. They are published through the exchange as input 0's
    // curve, with null for the other three inputs.
    std::vector<float> floorCurve ((size_t) SpectralShape::numBins, floorValue);

    enum class Exchange { none, flat, atFloor };
    struct Case { const char* name; bool engineShapeAtFloor; Exchange exchange; float expected; };
    const Case cases[] {
        { "flat shape: the bank alone", false, Exchange::none, bankAlone },
        { "engine shape at its floor", true, Exchange::none, deepened },
        { "exchange at its floor", false, Exchange::atFloor, deepened },
        { "the exchange wins over the engine's shapes", true, Exchange::flat, bankAlone },
    };

    const int length = 20000;
    const auto main = TestSignals::sine (1000.0, sampleRate, length, 0.5f);
    const auto sidechain = TestSignals::sine (1000.0, sampleRate, length, 0.5f);

    for (const auto& c : cases)
    {
        ShapeCurveExchange exchange;
        // The exchange is attached after prepare. The last case shows it takes precedence: a flat
        // exchange undoes the engine's floor shape.
        if (c.exchange == Exchange::atFloor)
            exchange.publish ({ floorCurve.data(), nullptr, nullptr, nullptr });

        // The engine's own shape is set before prepare in every case, floor or flat.
        engine.setSpectralShape (0, c.engineShapeAtFloor ? floorShape : juce::ValueTree ("SpectralShape"));
        engine.prepare (sampleRate, maxBlock);
        engine.setShapeCurveSource (c.exchange == Exchange::none ? nullptr : &exchange);
        setInput (0, { true, 0, 0.5f });

        const auto out = run (main, main, { &sidechain, nullptr, nullptr, nullptr }, { 512 });
        // Read between samples 8000 and 20000, within 0.004 of either 0.25 or 0.133.
        EXPECT_NEAR (TestSignals::toneAmplitude (out.left, 8000, 12000, 1000.0, sampleRate), c.expected, 0.004f) << c.name;
    }
}

//==============================================================================
TEST_F (SpectralEngineTest, FullscaleDuckLinesUpWithTrigger)
{
    // The trigger enters at sample `onset`; the main audio that entered with it leaves the
    // frame scheme 2048 samples later, and that is where the duck must begin, whatever the
    // input's own lookahead (which delays the main signal, not the trigger).
    const int length = 30000, onset = 16000, burstLength = 480;
    const auto main = TestSignals::sine (300.0, sampleRate, length, 0.5f);
    const auto sidechain = burst (length, onset, burstLength);

    for (float lookaheadMs : { 0.0f, 5.0f })
    {
        engine.prepare (sampleRate, maxBlock);
        // Input 2 in "Fullscale" mode with a 20 ms release. 5 ms of lookahead is 240 samples, so
        // the main is delayed 2048 or 2288.
        setInput (2, { true, 1, 1.0f, 0.0f, 20.0f, 0.0f, lookaheadMs });
        const int mainDelay = frameDelay + (int) std::lround (lookaheadMs * sampleRate / 1000.0);

        float largestReduction = 0.0f;
        const auto out = run (main, main, { nullptr, nullptr, &sidechain, nullptr }, { 64 }, 2,
                              [&] (int) { largestReduction = juce::jmax (largestReduction, engine.getInputGainReduction (2)); });

        // 16000 + 2048 = 18048 for both lookaheads, because lookahead delays the main and not the
        // trigger.
        const int duckStart = onset + frameDelay;

        // The 1000 samples before the duck are the plain delayed main.
        for (int i = duckStart - 1000; i < duckStart; ++i)
            ASSERT_NEAR (out.left[(size_t) i], delayed (main, i, mainDelay), 1e-5f) << "lookahead " << lookaheadMs << ": sample " << i;

        // All 480 burst samples must come out exactly silent.
        for (int i = duckStart; i < duckStart + burstLength; ++i)
            ASSERT_EQ (out.left[(size_t) i], 0.0f) << "lookahead " << lookaheadMs << ": sample " << i;

        // Back to the plain delayed signal once the detector has cleared (220 quiet samples)
        // and the 20 ms release and the 0.5 ms smoothing have run.
        const int recovered = duckStart + burstLength + 220 + 960 + 300;
        // 18048 + 480 + 220 + 960 + 300 = 20008. 960 samples is the 20 ms release at 48 kHz, and
        // 300 covers the 24-sample smoothing with room to spare.
        for (int i = recovered; i < recovered + 2000; ++i)
            ASSERT_NEAR (out.left[(size_t) i], delayed (main, i, mainDelay), 1e-4f) << "lookahead " << lookaheadMs << ": sample " << i;

        // Full amount on a "Fullscale" input must report a reduction of exactly 1 after some
        // block.
        EXPECT_EQ (largestReduction, 1.0f);
    }
}

TEST_F (SpectralEngineTest, SpectralReductionFallsWhenTheSidechainGoesQuiet)
{
    // 220 quiet samples silence the input; its next frame reports no reduction even though
    // its release (500 ms) is still ducking.
    const int length = 16384;
    // 8192 loud samples from 0, then silence to 16384.
    const auto sidechain = burst (length, 0, 8192);
    const auto main = TestSignals::sine (1000.0, sampleRate, length, 0.5f);
    setInput (1, { true, 0, 0.8f, 0.0f, 500.0f });

    std::vector<float> reductions;
    run (main, main, { nullptr, &sidechain, nullptr, nullptr }, { 512 }, 2,
         [&] (int) { reductions.push_back (engine.getInputGainReduction (1)); });

    // The callback runs every 512 samples, so entry 15 follows sample 8191 and entry 16 follows
    // sample 8703. The frame at 8703 is the first after 8192 + 220 = 8412, and it reports 0 while
    // the 500 ms release still runs.
    EXPECT_NEAR (reductions[15], 0.8f, 0.01f); // frame after sample 8191: detection about 1 times the amount
    EXPECT_EQ (reductions[16], 0.0f);          // frame after sample 8703, the first after 8192 + 220
    EXPECT_TRUE (engine.getEnvelopeBank().isReleasing (1));
}

TEST_F (SpectralEngineTest, DisabledInputNeitherDucksNorReports)
{
    const int length = 8000;
    const auto main = TestSignals::noise (length, 0.5f, 21);
    const auto sidechain = TestSignals::noise (length, 0.9f, 22);
    // Input 0 is spectral and input 1 is "Fullscale". Both are disabled, yet both are fed a loud
    // sidechain.
    setInput (0, { false, 0, 1.0f });
    setInput (1, { false, 1, 1.0f });

    const auto out = run (main, main, { &sidechain, &sidechain, nullptr, nullptr }, { 500 });

    for (int i = 0; i < length; ++i)
        ASSERT_NEAR (out.left[(size_t) i], delayed (main, i, frameDelay), 1e-5f) << "sample " << i;

    EXPECT_EQ (engine.getInputGainReduction (0), 0.0f);
    EXPECT_EQ (engine.getInputGainReduction (1), 0.0f);
    EXPECT_EQ (engine.getGainReduction(), 0.0f);
}

TEST_F (SpectralEngineTest, MuteWindowWaitsForTheFrameBeforeOpening)
{
    // Amount 0: only the silence window acts. It arms 2047 samples after the onset and opens
    // within 64 samples; at 48 kHz its 5 ms are 240 samples with 24-sample fades.
    const int length = 24000, onset = 12000;
    const auto main = TestSignals::sine (200.0, sampleRate, length, 0.5f);
    const auto sidechain = burst (length, onset, 4000);
    setInput (0, { true, 0, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f, true, 5.0f });

    const auto out = run (main, main, { &sidechain, nullptr, nullptr, nullptr }, { 128 });
    // armed = 14047. The window opens by 14111 and has 24-sample fades over 240 samples, so its
    // silence spans from its start + 24 to its start + 216. 14147 to 14256 is therefore silent
    // whichever sample opens it.
    const int armed = onset + frameDelay - 1;

    // From the onset up to the arm, the main passes only delayed, because amount 0 never ducks.
    for (int i = onset; i < armed; ++i)
        ASSERT_NEAR (out.left[(size_t) i], delayed (main, i, frameDelay), 1e-5f) << "sample " << i;

    for (int i = armed + 100; i < armed + 210; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << "sample " << i;

    // The window ends by 14111 + 239 = 14350, before 14367, so from there the main is plain again.
    for (int i = armed + 320; i < armed + 2000; ++i)
        ASSERT_NEAR (out.left[(size_t) i], delayed (main, i, frameDelay), 1e-5f) << "sample " << i;
}

//==============================================================================
TEST_F (SpectralEngineTest, OutputGainScalesEveryChannel)
{
    struct Case { float db; float expected; };
    // -12 dB is 0.25119. A +40 dB request is expected to give 3.98107, the gain of +12 dB. NaN
    // leaves unity gain.
    const Case cases[] { { 0.0f, 1.0f }, { -12.0f, 0.25119f }, { 40.0f, 3.98107f }, { std::numeric_limits<float>::quiet_NaN(), 1.0f } };

    for (const auto& c : cases)
    {
        engine.reset();
        engine.setOutputGainDb (c.db);
        juce::AudioBuffer<float> buffer (3, 256);
        buffer.clear();
        for (int i = 0; i < 256; ++i)
            buffer.setSample (2, i, 0.3f); // a sidechain channel in the process buffer

        // The sidechain pointers are empty, so nothing ducks and only the output gain acts on
        // channel 2.
        engine.process (buffer, {}, 256);
        EXPECT_NEAR (buffer.getSample (2, 100), 0.3f * c.expected, 1e-5f) << c.db << " dB";
        if (c.db == 0.0f)
        {
            // At 0 dB the sample must be bit-identical, not just close.
            EXPECT_EQ (buffer.getSample (2, 100), 0.3f); // untouched
        }
    }
}

TEST_F (SpectralEngineTest, LatencyFollowsTheLargestEnabledLookahead)
{
    setInput (0, { true, 0, 1.0f, 0.0f, 100.0f, 0.0f, 10.0f });
    setInput (1, { true, 0, 1.0f, 0.0f, 100.0f, 0.0f, 0.0f });
    setInput (2, { false, 0, 1.0f, 0.0f, 100.0f, 0.0f, 25.0f });

    // Each sidechain delay is the largest enabled lookahead minus the input's own. Input 0 has 10
    // ms (480 samples) and gets 0, and input 1 has none and gets 480. Disabled input 2's 25 ms
    // counts toward neither the latency nor its own delay.
    EXPECT_EQ (engine.getLatencySamples(), 480 + frameDelay);
    EXPECT_EQ (engine.getLookahead().getSidechainDelay (0).getDelaySamples(), 0);
    EXPECT_EQ (engine.getLookahead().getSidechainDelay (1).getDelaySamples(), 480);
    EXPECT_EQ (engine.getLookahead().getSidechainDelay (2).getDelaySamples(), 0);
}

TEST_F (SpectralEngineTest, SettingsOutsideTheInputsAreIgnored)
{
    // Indices 4 and -1 carry a 25 ms lookahead. If either were taken, the latency would grow past
    // 2048.
    engine.setInputSettings (4, 1.0f, 0.0f, 100.0f, 0.0f, 0, true, false, 5.0f, 0, 200.0f, 500.0f, 25.0f);
    engine.setInputSettings (-1, 1.0f, 0.0f, 100.0f, 0.0f, 0, true, false, 5.0f, 0, 200.0f, 500.0f, 25.0f);
    engine.updateLookahead();

    EXPECT_EQ (engine.getLatencySamples(), frameDelay);
    EXPECT_EQ (engine.getInputGainReduction (4), 0.0f);
    EXPECT_EQ (engine.getInputGainReduction (-1), 0.0f);
}

TEST_F (SpectralEngineTest, NonFiniteInputsKeepTheOutputFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int length = 20000;

    auto main = TestSignals::sine (500.0, sampleRate, length, 0.5f);
    // NaN and infinity on the main. Below, a run of NaN and -infinity on the sidechain, then
    // finite values whose squares and sums overflow.
    main[3000] = nan;
    main[3001] = inf;

    auto sidechain = TestSignals::noise (length, 0.5f, 31);
    for (int i = 2000; i < 2100; ++i)
        sidechain[(size_t) i] = (i % 2 == 0) ? nan : -inf;

    for (int i = 2500; i < 2520; ++i)
        sidechain[(size_t) i] = (i % 2 == 0) ? 3.0e38f : -3.0e38f; // finite, but overflows any sum

    // Spectral and "Fullscale" inputs, with and without the conditioning filters.
    for (int input = 0; input < 4; ++input)
        setInput (input, { true, input % 2, 0.7f, 5.0f, 50.0f, 10.0f, 2.0f, true, 5.0f });

    // Input 2 runs through its high-pass and input 3 through a four-stage low-pass, while input 1
    // is then given NaN and infinite settings.
    engine.setHighPassEnabled (2, true);
    engine.setLowPassEnabled (3, true);
    engine.setLowPassSlope (3, 2);
    engine.setInputSettings (1, nan, nan, inf, nan, 1, true, true, nan, 1, nan, nan, nan);

    // 333-sample blocks place the bad samples at varied offsets within blocks and frames, and
    // every reduction is checked finite after each block.
    const auto out = run (main, main, { &sidechain, &sidechain, &sidechain, &sidechain }, { 333 }, 2,
                          [&] (int) { expectFiniteReductions(); });

    for (int i = 0; i < length; ++i)
        ASSERT_TRUE (std::isfinite (out.left[(size_t) i]) && std::isfinite (out.right[(size_t) i])) << "sample " << i;

    // Still ducking after the garbage.
    EXPECT_GT (engine.getGainReduction(), 0.5f);
}

// Finite input of any size, on the main or a sidechain (with its filters off, so nothing else
// limits it), gives finite output: the frames take it at the input limit. Below the limit the
// main passes as it came.
TEST_F (SpectralEngineTest, HugeFiniteInputsKeepTheOutputFinite)
{
    const int length = 24000, hugeStart = 4000, hugeLength = 2048;
    // The last case puts samples exactly at this limit, where the main must pass at its own level.
    const float limit = SpectralDuckingEngine::maxInputLevel;

    struct Case
    {
        const char* what;
        float level;
        bool alternating, onMain, onSidechain;
    };
    const Case cases[] = {
        { "1e37 on the main", 1e37f, false, true, false },
        { "FLT_MAX on the main", std::numeric_limits<float>::max(), false, true, false },
        { "-FLT_MAX on the main", -std::numeric_limits<float>::max(), false, true, false },
        { "FLT_MAX of alternating sign on the main", std::numeric_limits<float>::max(), true, true, false },
        { "FLT_MAX of alternating sign on the sidechain", std::numeric_limits<float>::max(), true, false, true },
        { "FLT_MAX on both", std::numeric_limits<float>::max(), false, true, true },
        { "the limit on the main", limit, true, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.prepare (sampleRate, maxBlock);
        for (int input = 0; input < 4; ++input)
            setInput (input, { true, input % 2, 0.7f });

        auto main = TestSignals::sine (500.0, sampleRate, length, 0.5f);
        auto sidechain = silence (length);
        for (int i = hugeStart; i < hugeStart + hugeLength; ++i)
        {
            // Alternating cases flip the sign on odd samples, which gives a signal at the Nyquist
            // rate rather than a constant.
            const float x = c.alternating && i % 2 != 0 ? -c.level : c.level;
            if (c.onMain)
                main[(size_t) i] = x;
            if (c.onSidechain)
                sidechain[(size_t) i] = x;
        }

        const auto out = run (main, main, { &sidechain, &sidechain, &sidechain, &sidechain }, { 512 }, 2,
                              [&] (int) { expectFiniteReductions(); });

        for (int i = 0; i < length; ++i)
            ASSERT_TRUE (std::isfinite (out.left[(size_t) i]) && std::isfinite (out.right[(size_t) i])) << "sample " << i;

        // At most the limit comes out (a sine's overlap-add may add a little), and once the huge
        // input has passed and the duck has released the main is heard again.
        EXPECT_LE (TestSignals::peak (out.left, 0, length), 1.01f * limit);
        // The last 2048 samples must show the 0.5 sine again, so the duck set off by the huge run
        // has released.
        EXPECT_NEAR (TestSignals::peak (out.left, length - 2048, 2048), 0.5f, 0.01f);

        // The main at the limit comes out at its level, exactly one frame late.
        if (c.level == limit)
        {
            // Sample 1000 into the huge run must come out 2048 samples later, within 0.1% of the
            // limit.
            EXPECT_NEAR (out.left[(size_t) (hugeStart + 1000 + frameDelay)], main[(size_t) (hugeStart + 1000)], 1e-3f * limit);
        }
    }
}

TEST_F (SpectralEngineTest, ProcessDoesNotAllocate)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const int length = 8192;
    const auto main = TestSignals::noise (length, 0.5f, 41);
    // Kicks drive inputs 0 and 2, and noise drives inputs 1 and 3.
    const auto kick = TestSignals::kickPattern (sampleRate, length, 2000);
    const auto noise = TestSignals::noise (length, 0.3f, 42);

    for (int fullscaleInputs : { 0, 2 })
    {
        engine.prepare (sampleRate, maxBlock);
        ShapeCurveExchange exchange;
        engine.setShapeCurveSource (&exchange);

        for (int input = 0; input < 4; ++input)
        {
            // Inputs below fullscaleInputs use "Fullscale" mode. Lookaheads of 0, 3, 6 and 9 ms
            // give inputs 0 to 2 non-zero sidechain delays, so the delay lines run too.
            setInput (input, { true, input < fullscaleInputs ? 1 : 0, 0.8f, 5.0f, 80.0f, 10.0f, 3.0f * (float) input, true, 5.0f });
            engine.setHighPassEnabled (input, true);
            engine.setLowPassEnabled (input, input % 2 == 0);
        }

        juce::AudioBuffer<float> buffer (2, maxBlock);
        const std::vector<float>* sources[] { &kick, &noise, &kick, &noise };

        // The counter starts after prepare, the settings and the buffer are made, so only the 16
        // process calls of 512 samples are counted.
        TestSupport::ScopedAllocationCounter counter;

        for (int start = 0; start + 512 <= length; start += 512)
        {
            buffer.copyFrom (0, 0, main.data() + start, 512);
            buffer.copyFrom (1, 0, main.data() + start, 512);
            engine.process (buffer, { sources[0]->data() + start, sources[1]->data() + start,
                                      sources[2]->data() + start, sources[3]->data() + start }, 512);
        }

        EXPECT_EQ (counter.allocations(), 0u) << fullscaleInputs << " fullscale inputs, first from\n" << counter.firstAllocationSite();
        EXPECT_EQ (counter.frees(), 0u) << fullscaleInputs << " fullscale inputs";
        // Confirms the run actually ducked, so the zero counts cover the working path and not an
        // idle one.
        EXPECT_GT (engine.getGainReduction(), 0.0f);
    }
}
