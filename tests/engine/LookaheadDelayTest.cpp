/*
 * Tests LookaheadDelay, a per-channel delay line counted in whole samples and sized at prepare for
 * a block plus the largest lookahead. Also tests LookaheadAlignment, which delays the main signal
 * by the largest enabled lookahead and each sidechain by the main delay minus its own lookahead.
 * Delays must stay inside the buffer for any request, and block and per-sample processing must
 * give the same stream. The last test checks that the engine moves its delays only when
 * updateLookahead commits the settings, and that prepare drops them back to zero.
 */
#include "engine/BroadbandDuckingEngine.h"
#include "engine/LookaheadDelay.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Vandrell;

TEST (LookaheadDelay, ZeroDelayPassesTheSameSample)
{
    LookaheadDelay delay;
    delay.prepare (48000.0, 512, 1);
    delay.reset();
    delay.setDelayMs (0.0f);

    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (delay.processSample ((float) i), (float) i);
}

// With no channels prepared, processSample returns its input unchanged.
TEST (LookaheadDelay, WithoutChannelsSamplesPassUnchanged)
{
    LookaheadDelay delay;
    EXPECT_EQ (delay.processSample (0.25f), 0.25f);
}

TEST (LookaheadDelay, DelayInSamplesRoundsHalvesAwayFromZero)
{
    struct Case { float ms; double rate; int expected; };
    // The delay is ms × rate / 1000, rounded half away from zero: 220.5 becomes 221 and 0.4992
    // becomes 0, while negative times give 0.
    const Case cases[] = {
        { 5.0f, 44100.0, 221 },      // 220.5
        { 10.0f, 48000.0, 480 },
        { 25.0f, 192000.0, 4800 },
        { 0.0104f, 48000.0, 0 },     // 0.4992
        { 0.0105f, 48000.0, 1 },     // 0.504
        { -3.0f, 48000.0, 0 },
    };

    for (const auto& c : cases)
    {
        LookaheadDelay delay;
        delay.prepare (c.rate, 512, 1);
        delay.setDelayMs (c.ms);
        EXPECT_EQ (delay.getDelaySamples(), c.expected) << c.ms << " ms at " << c.rate;
        EXPECT_LT (delay.getDelaySamples(), delay.getBufferSize());
    }
}

// 25 ms at 192 kHz is 4800 samples, so the buffer holds the 512-sample block plus 4800. The delay
// already reads 4800 right after prepare.
TEST (LookaheadDelay, PrepareSizesForBlockPlusMaximumLookahead)
{
    LookaheadDelay delay;
    delay.prepare (192000.0, 512, 2);
    EXPECT_EQ (delay.getBufferSize(), 512 + 4800);
    EXPECT_EQ (delay.getDelaySamples(), 4800);
    EXPECT_EQ (delay.getNumChannels(), 2);
}

TEST (LookaheadDelay, DelayStaysInsideTheBufferWhateverItIsGiven)
{
    const float requests[] = { 1000.0f, 1.0e30f, std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    // A block size of 0 leaves only the lookahead part of the buffer. The 3000 samples after each
    // request run reads and writes across the wrap of the line.
    for (const auto maxBlock : { 0, 64 })
    {
        LookaheadDelay delay;
        delay.prepare (48000.0, maxBlock, 1);
        delay.reset();
        EXPECT_LT (delay.getDelaySamples(), delay.getBufferSize()) << "block " << maxBlock;

        for (const auto ms : requests)
        {
            delay.setDelayMs (ms);
            EXPECT_GE (delay.getDelaySamples(), 0) << ms;
            EXPECT_LT (delay.getDelaySamples(), delay.getBufferSize()) << ms;

            for (int i = 0; i < 3000; ++i)
                delay.processSample (1.0f);
        }
    }
}

TEST (LookaheadDelay, BlockAndSampleProcessingAgreeAcrossBlocks)
{
    LookaheadDelay blockDelay, sampleDelay;
    blockDelay.prepare (48000.0, 256, 2);
    // The block delay gets 2 channels while the buffer has 3, so channel 2 must pass untouched.
    // Channel 1 carries the negated stream, which catches any mixing between channels.
    sampleDelay.prepare (48000.0, 256, 1);
    blockDelay.reset();
    sampleDelay.reset();
    // 300 samples is more than the 256-sample block, so every output comes from an earlier block.
    blockDelay.setDelaySamples (300);
    sampleDelay.setDelaySamples (300);

    juce::AudioBuffer<float> buffer (3, 256);
    int n = 0;

    for (int block = 0; block < 12; ++block)
    {
        for (int i = 0; i < 256; ++i, ++n)
        {
            buffer.setSample (0, i, (float) n);
            buffer.setSample (1, i, (float) -n);
            buffer.setSample (2, i, 7.0f);
        }

        blockDelay.processBlock (buffer);

        for (int i = 0; i < 256; ++i)
        {
            // n has already moved past this block, so n - 256 + i is the sample written at
            // position i.
            const auto expected = sampleDelay.processSample ((float) (n - 256 + i));
            ASSERT_EQ (buffer.getSample (0, i), expected);
            ASSERT_EQ (buffer.getSample (1, i), -expected);
            ASSERT_EQ (buffer.getSample (2, i), 7.0f); // beyond the delay's channels
        }
    }
}

TEST (LookaheadDelay, ResetClearsTheLine)
{
    LookaheadDelay delay;
    delay.prepare (48000.0, 64, 1);
    delay.reset();
    delay.setDelaySamples (10);

    for (int i = 0; i < 100; ++i)
        delay.processSample (1.0f);

    // After a reset the first 10 outputs are the cleared zeros, and the 11th is the first 0.5 fed
    // in.
    delay.reset();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (delay.processSample (0.5f), 0.0f);
    EXPECT_EQ (delay.processSample (0.5f), 0.5f);
}

//==============================================================================
namespace
{
struct AlignmentCase
{
    const char* name;
    double rate;
    std::array<bool, 4> enabled;
    std::array<float, 4> lookaheadMs;
    int mainDelay;
    std::array<int, 4> sidechainDelays;
};

// Every alignment is prepared with 512-sample blocks and reset before lookahead is committed.
LookaheadAlignment preparedAlignment (double rate)
{
    LookaheadAlignment alignment;
    alignment.prepare (rate, 512);
    alignment.reset();
    return alignment;
}
} // namespace

// Only enabled inputs set the main delay, but every input's sidechain gets main minus its own
// lookahead, floored at 0. In "mixed" the main delay is 7.5 ms = 360, input 0 gets 360 - 120 =
// 240, and the disabled 25 ms input gets 0. In "negative ignored" the main delay is 1 ms = 48 and
// input 0 gets 48 + 240 = 288.
TEST (LookaheadAlignment, CommitTable)
{
    const AlignmentCase cases[] = {
        { "all disabled", 48000.0, { false, false, false, false }, { 10.0f, 5.0f, 0.0f, 25.0f }, 0, { 0, 0, 0, 0 } },
        { "all zero", 48000.0, { true, true, true, true }, { 0.0f, 0.0f, 0.0f, 0.0f }, 0, { 0, 0, 0, 0 } },
        { "10 and 0", 48000.0, { true, true, false, false }, { 10.0f, 0.0f, 0.0f, 0.0f }, 480, { 0, 480, 480, 480 } },
        { "disabled above maximum", 48000.0, { true, false, false, false }, { 10.0f, 20.0f, 0.0f, 0.0f }, 480, { 0, 0, 480, 480 } },
        { "all equal", 44100.0, { true, true, true, true }, { 5.0f, 5.0f, 5.0f, 5.0f }, 221, { 0, 0, 0, 0 } },
        { "mixed", 48000.0, { true, true, true, false }, { 2.5f, 7.5f, 0.0f, 25.0f }, 360, { 240, 0, 360, 0 } },
        { "25 ms at 192 kHz", 192000.0, { false, false, false, true }, { 0.0f, 0.0f, 0.0f, 25.0f }, 4800, { 4800, 4800, 4800, 0 } },
        { "negative ignored", 48000.0, { true, true, false, false }, { -5.0f, 1.0f, 0.0f, 0.0f }, 48, { 288, 0, 48, 48 } },
    };

    for (const auto& c : cases)
    {
        auto alignment = preparedAlignment (c.rate);
        alignment.updateLookahead (c.enabled, c.lookaheadMs);

        EXPECT_EQ (alignment.getMainDelay().getDelaySamples(), c.mainDelay) << c.name;
        EXPECT_EQ (alignment.getLatencySamples(), c.mainDelay) << c.name;

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (alignment.getSidechainDelay (i).getDelaySamples(), c.sidechainDelays[(size_t) i]) << c.name << ", input " << i;
    }
}

TEST (LookaheadAlignment, MainDelayMovesOnlyBeyondAThousandthOfAMillisecond)
{
    auto alignment = preparedAlignment (48000.0);
    alignment.updateLookahead ({ true, true, false, false }, { 10.0f, 0.0f, 0.0f, 0.0f });
    ASSERT_EQ (alignment.getLatencySamples(), 480);

    // A rise of 0.0005 ms stays within the 0.001 ms tolerance, so the maximum stays at 10 ms and
    // the latency at 480.
    alignment.updateLookahead ({ true, true, false, false }, { 10.0005f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (alignment.getMaxLookaheadMs(), 10.0f);
    EXPECT_EQ (alignment.getLatencySamples(), 480);

    // Another input's lookahead moves only its own sidechain delay.
    alignment.updateLookahead ({ true, true, false, false }, { 10.0f, 5.0f, 0.0f, 0.0f });
    EXPECT_EQ (alignment.getLatencySamples(), 480);
    EXPECT_EQ (alignment.getSidechainDelay (1).getDelaySamples(), 240);

    alignment.updateLookahead ({ true, true, false, false }, { 12.5f, 5.0f, 0.0f, 0.0f });
    // At 12.5 ms the main delay is 600 samples, so input 1 with 5 ms gets 600 - 240 = 360.
    EXPECT_EQ (alignment.getLatencySamples(), 600);
    EXPECT_EQ (alignment.getSidechainDelay (1).getDelaySamples(), 360);
}

TEST (LookaheadAlignment, EnginesReadEnabledAndLookaheadFromTheirSettings)
{
    BroadbandDuckingEngine engine;
    engine.prepare (48000.0, 512);
    EXPECT_EQ (engine.getLatencySamples(), 0);

    DuckingInputSettings s;
    s.enabled = true;
    s.lookahead = 10.0f;
    engine.setInputSettings (2, s);

    // Settings alone do not move the delays; the commit does.
    EXPECT_EQ (engine.getLatencySamples(), 0);
    engine.updateLookahead();
    EXPECT_EQ (engine.getLatencySamples(), 480);
    // Input 2 carries the full 10 ms and needs no sidechain delay; input 0 at 0 ms waits the whole
    // 480 samples.
    EXPECT_EQ (engine.getLookahead().getSidechainDelay (2).getDelaySamples(), 0);
    EXPECT_EQ (engine.getLookahead().getSidechainDelay (0).getDelaySamples(), 480);

    // Preparing again starts from 0 ms until the next commit.
    engine.prepare (48000.0, 512);
    EXPECT_EQ (engine.getLatencySamples(), 0);
    engine.updateLookahead();
    EXPECT_EQ (engine.getLatencySamples(), 480);
}
