// The sidechain path runs over whole blocks (delays as ring copies, filter stages over a
// block at a time). These tests hold it to the sample-by-sample definition, bit for bit,
// whatever the block sizes.

#include "engine/BroadbandDuckingEngine.h"
#include "engine/LookaheadDelay.h"
#include "engine/PeakFollower.h"
#include "engine/SidechainFilters.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Vandrell;

namespace
{
// The sample rate shared by the reference, the filters and the delays; the peak release and the DC
// blocker coefficient are both derived from it.
constexpr double rate = 48000.0;

// One input's conditioning written out sample by sample from its definition: limit,
// pre-filter peak, high-pass stages, low-pass stages, DC blocker, post peak, restore.
struct ReferenceConditioning
{
    // processSample takes a stage count on every call, so one cascade serves every slope. The
    // count decides how many stages run for that sample, and stages beyond it keep whatever state
    // they had.
    FilterCascade highPass, lowPass;
    SidechainDcBlocker blocker;
    // Peaks before and after filtering. The test compares them with getPrePeak and getPostPeak
    // after each block, so here they advance exactly once per conditioned sample.
    float prePeak = 0.0f, postPeak = 0.0f;
    // A one-pole release of 50 ms. At 48 kHz that is 2400 samples, giving exp(-1/2400), about
    // 0.99958 per sample.
    float release = std::exp (-1.0f / (0.05f * (float) rate));

    ReferenceConditioning() { blocker.coefficient = SidechainDcBlocker::coefficientFor (rate); }

    // Conditions one sample. The cascades, blocker and peaks carry over between calls, so the
    // samples of one input must arrive in order with none skipped.
    float process (float x, int highPassStages, int lowPassStages)
    {
        // With no stages on either side, the sample passes through and nothing moves, neither
        // peaks nor filter state. The third setup, which is unfiltered, exercises this path.
        if (highPassStages == 0 && lowPassStages == 0)
            return x;

        // The clamp comes before the pre-peak, so the 5e7 spike at sample 20000 reaches both the
        // peak and the filters at the limit, not at its raw size.
        x = juce::jlimit (-SidechainFilters::maxInputLevel, SidechainFilters::maxInputLevel, x);
        prePeak = followPeak (prePeak, std::abs (x), release);
        x = lowPass.processSample (highPass.processSample (x, highPassStages), lowPassStages);
        x = blocker.process (x);
        postPeak = followPeak (postPeak, std::abs (x), release);

        // Makes up the level lost to filtering. The peak ratio is held to 1..10, so for example
        // pre 0.8 and post 0.2 gives x4, while pre 0.8 and post 0.05 is capped at x10. A post peak
        // at or below 1e-6 leaves the sample unscaled rather than dividing by almost nothing.
        if (postPeak > 0.000001f)
            x *= juce::jlimit (1.0f, 10.0f, prePeak / postPeak);

        return x;
    }
};

// Per-input settings handed to the filters. The stage counts actually used are read back with
// getFilterStageCount, not derived from these slopes.
struct InputSetup
{
    bool highPass, lowPass;
    int highPassSlope, lowPassSlope;
    float highPassHz, lowPassHz;
};
} // namespace

// Each block copies the four inputs into fixed 700-sample slots and runs processBlock on them. It
// then replays the same samples through the reference, using the stage counts the filters now
// report. The outputs and both peaks must match exactly, so any block boundary the filters handle
// differently from per-sample processing shows up.
TEST (BlockConditioning, FiltersMatchTheSampleBySampleChainOverRandomBlocks)
{
    // Every combination the interleaving meets: chains of different lengths side by side,
    // an unfiltered input among filtered ones, and a slope that changes on the way.
    const InputSetup setups[numSidechainInputs] = {
        { true, true, 2, 2, 40.0f, 2000.0f },
        { true, false, 1, 0, 300.0f, 10000.0f },
        { false, false, 0, 0, 100.0f, 10000.0f },
        { false, true, 0, 3, 100.0f, 800.0f },
    };

    SidechainFilters filters;
    filters.prepare (rate);
    std::array<ReferenceConditioning, numSidechainInputs> reference;

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        const auto& s = setups[i];
        filters.setHighPassEnabled (i, s.highPass);
        filters.setLowPassEnabled (i, s.lowPass);
        filters.setHighPassSlope (i, s.highPassSlope);
        filters.setLowPassSlope (i, s.lowPassSlope);
        filters.setHighPassFrequency (i, s.highPassHz);
        filters.setLowPassFrequency (i, s.lowPassHz);
        // The reference uses the same design functions at the same frequencies. Only input 1's
        // high-pass slope changes later, and the coefficients never do.
        reference[(size_t) i].highPass.setCoefficients (makeButterworthHighPass (rate, s.highPassHz));
        reference[(size_t) i].lowPass.setCoefficients (makeButterworthLowPass (rate, s.lowPassHz));
    }

    constexpr int length = 48000;
    std::vector<std::vector<float>> signals;

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        // Kicks shifted by 1000 samples per input, plus a noise seed per input, keep the four
        // channels distinct, so output written to the wrong channel would fail.
        auto signal = TestSignals::kickPattern (rate, length, 7000, 1000 * i);
        const auto noise = TestSignals::noise (length, 0.1f, 40 + i);

        for (int n = 0; n < length; ++n)
            signal[(size_t) n] += noise[(size_t) n];

        signal[20000] = 5.0e7f; // beyond the limit before the filters
        // Silence from sample 30000 onward lets the peaks and filter states decay over the final
        // 18000 samples.
        std::fill (signal.begin() + 30000, signal.end(), 0.0f);
        signals.push_back (std::move (signal));
    }

    juce::Random random (3);
    // Scratch space for four channels. nextInt(700) returns 0..699, so a block always fits its
    // 700-sample slot.
    std::vector<float> block ((size_t) (numSidechainInputs * 700));

    for (int position = 0; position < length;)
    {
        // A block can be 0 samples long. Position then stays put and the next draw is used, so
        // empty blocks also pass through processBlock.
        const auto count = juce::jmin (length - position, random.nextInt (700));

        // Repeating the call every block after 10000 changes nothing after the first time. Until
        // then the reference cascade for input 1 has run only its first stages, so its later ones
        // are still at rest, and the filters must start added stages the same way for the outputs
        // to match.
        if (position > 10000)
            filters.setHighPassSlope (1, 2); // stages 3 and 4 start from their cleared state

        SidechainFilters::Channels channels {};

        for (size_t i = 0; i < (size_t) numSidechainInputs; ++i)
        {
            channels[i] = block.data() + i * 700;
            std::copy (signals[i].begin() + position, signals[i].begin() + position + count, channels[i]);
        }

        filters.processBlock (channels, count);

        for (size_t i = 0; i < (size_t) numSidechainInputs; ++i)
        {
            // Stage counts are read after processBlock, which holds because the slope changes only
            // between blocks. A disabled side counts as 0 stages.
            const auto highPassStages = filters.isHighPassEnabled ((int) i) ? filters.getFilterStageCount ((int) i, true) : 0;
            const auto lowPassStages = filters.isLowPassEnabled ((int) i) ? filters.getFilterStageCount ((int) i, false) : 0;

            for (int n = 0; n < count; ++n)
            {
                const auto expected = reference[i].process (signals[i][(size_t) (position + n)], highPassStages, lowPassStages);
                ASSERT_EQ (channels[i][n], expected) << "input " << i << ", sample " << position + n;
            }

            // The peaks are checked only at block ends, after the reference has consumed the same
            // samples.
            ASSERT_EQ (filters.getPrePeak ((int) i), reference[i].prePeak);
            ASSERT_EQ (filters.getPostPeak ((int) i), reference[i].postPeak);
        }

        position += count;
    }
}

// Each round gives both delays a new length, processes a run in place in one, then feeds the other
// the same values one at a time and compares.
TEST (BlockConditioning, DelayRunsMatchSingleSamplesForEveryDelayAndBlockSize)
{
    // Delays from 0 to the buffer's last sample, and runs long enough that the ring wraps
    // inside one run or would overwrite a sample it has yet to read.
    constexpr int maxBlock = 300;
    LookaheadDelay blockDelay, sampleDelay;

    for (auto* d : { &blockDelay, &sampleDelay })
    {
        d->prepare (rate, maxBlock, 1);
        d->reset();
    }

    const auto bufferSize = blockDelay.getBufferSize();
    juce::Random random (9);
    std::vector<float> run ((size_t) bufferSize + 50);
    // The inputs are consecutive whole numbers, so every sample differs from its neighbours. A
    // sample read from the wrong slot, or read twice, shows up as a wrong value.
    float next = 1.0f;

    for (int round = 0; round < 400; ++round)
    {
        // Every seventh round picks one of the four largest delays, bufferSize-1 down to
        // bufferSize-4. Other rounds pick any delay from 0 to bufferSize-1.
        const auto delay = round % 7 == 0 ? bufferSize - 1 - random.nextInt (4) : random.nextInt (bufferSize);
        blockDelay.setDelaySamples (delay);
        sampleDelay.setDelaySamples (delay);

        // Every eleventh round runs bufferSize to bufferSize+49 samples, longer than the ring, so
        // the run wraps within one call. The run vector's size of bufferSize+50 holds the largest
        // such run.
        const auto count = round % 11 == 0 ? bufferSize + random.nextInt (50) : random.nextInt (maxBlock + 1);

        for (int n = 0; n < count; ++n)
            run[(size_t) n] = next++;

        blockDelay.processSamples (run.data(), count);

        // next has already moved past the run, so next - count + n recovers the value written to
        // run[n]. For example, with next at 10 and a count of 3, the values 10, 11 and 12 are
        // written, next becomes 13, and n = 1 gives 13 - 3 + 1 = 11.
        for (int n = 0; n < count; ++n)
            ASSERT_EQ (run[(size_t) n], sampleDelay.processSample (next - (float) count + (float) n))
                << "round " << round << ", delay " << delay << ", sample " << n << " of " << count;
    }
}

TEST (BlockConditioning, BroadbandOutputDoesNotDependOnTheBlockSize)
{
    // Filters, lookahead, mute and non-finite samples all on; one engine runs single
    // samples, the other random blocks up to well past its internal run length.
    constexpr int maxBlock = 1100;
    constexpr int length = 24000;

    // Gives both engines identical settings. Input 2 is disabled, input 1 mutes, and lookahead is
    // 0, 4, 8 and 12 ms by index. High-pass slopes are 0, 1, 2, 0 with input 3's high-pass off,
    // and input 0's low-pass is off.
    auto setUp = [] (BroadbandDuckingEngine& engine)
    {
        engine.prepare (rate, maxBlock);

        for (int i = 0; i < numSidechainInputs; ++i)
        {
            DuckingInputSettings s;
            s.enabled = i != 2;
            s.duckAmount = 0.7f;
            s.attackTime = 1.0f;
            s.releaseTime = 60.0f;
            s.muteEnabled = i == 1;
            s.lookahead = 4.0f * (float) i;
            engine.setInputSettings (i, s);
            engine.setHighPassEnabled (i, i != 3);
            engine.setHighPassSlope (i, i % 3);
            engine.setHighPassFrequency (i, 60.0f);
            engine.setLowPassEnabled (i, i != 0);
            engine.setLowPassSlope (i, 2);
            engine.setLowPassFrequency (i, 3000.0f);
        }

        engine.updateLookahead();
    };

    BroadbandDuckingEngine byBlock, bySample;
    setUp (byBlock);
    setUp (bySample);

    const auto main = TestSignals::noise (length, 0.3f, 2);
    std::vector<std::vector<float>> sidechains;

    for (int i = 0; i < numSidechainInputs; ++i)
        sidechains.push_back (TestSignals::kickPattern (rate, length, 5000, 1200 * i));

    // NaN and infinity reach both engines at the same sample, so their handling must agree between
    // block and single-sample runs.
    sidechains[0][3000] = std::numeric_limits<float>::quiet_NaN();
    sidechains[1][4000] = std::numeric_limits<float>::infinity();

    juce::AudioBuffer<float> blockBuffer (2, maxBlock), sampleBuffer (2, 1);
    juce::Random random (5);

    for (int position = 0; position < length;)
    {
        // Block sizes are 0..1100, up to the maximum both engines were prepared for.
        const auto count = juce::jmin (length - position, random.nextInt (maxBlock + 1));

        for (int c = 0; c < 2; ++c)
            blockBuffer.copyFrom (c, 0, main.data() + position, count);

        BroadbandDuckingEngine::SidechainPointers pointers {};
        for (size_t i = 0; i < (size_t) numSidechainInputs; ++i)
            pointers[i] = sidechains[i].data() + position;
        // Input 3 gets no sidechain in either engine. The per-sample pointers fill only the first
        // three slots, and the fourth is left null by the {} initialisation.
        pointers[3] = nullptr;

        byBlock.process (blockBuffer, pointers, count);

        for (int n = 0; n < count; ++n)
        {
            for (int c = 0; c < 2; ++c)
                sampleBuffer.setSample (c, 0, main[(size_t) (position + n)]);

            BroadbandDuckingEngine::SidechainPointers one {};
            for (size_t i = 0; i < 3; ++i)
                one[i] = pointers[i] + n;

            bySample.process (sampleBuffer, one, 1);

            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (blockBuffer.getSample (c, n), sampleBuffer.getSample (c, 0)) << "sample " << position + n;
        }

        position += count;
    }
}
