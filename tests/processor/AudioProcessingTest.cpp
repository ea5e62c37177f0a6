/*
 * Drives the processor block by block and checks what it leaves behind: the main output, the
 * latency, meters, analyser frames, presence and peak values, and heap use. Each test fills
 * `buffer` with main and sidechain audio, sends it through `process()` or
 * `processBlockBypassed()`, and then reads the processor's atomics and published state. Tests that
 * compare engines or settings build a new `VandrellAudioProcessor`, set its parameters and then
 * call `prepare()`. The allocation tests count only inside `process()`, so parameter moves and
 * state loads made between blocks are not counted.
 */
#include "tests/processor/ProcessorTesting.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <algorithm>
#include <limits>

using namespace Vandrell;
using namespace Vandrell::ProcessorTesting;

namespace
{
// Adds helpers to `ProcessorFixture` for tests that read the main pair, channels 0 and 1, as the
// output.
class BlockFixture : public ProcessorFixture
{
protected:
    // Only the main pair is checked, so non-finite values left on sidechain channels do not fail
    // the test; it returns false at the first NaN or infinity found.
    bool mainIsFinite()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;
        return true;
    }

    // Writes the same value to both main channels for the whole buffer and leaves every sidechain
    // channel as it was.
    void fillMain (float value)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, buffer.getNumSamples());
    }

    // Renders the main signal ducked by a kick on sidechain `input`, in blocks, returning
    // main channel 0 with the reported latency taken off its start.
    std::vector<float> renderDucked (const std::vector<float>& main, const std::vector<float>& kick, int input)
    {
        // The latency is read once, so the processor must already be prepared; the loop then runs
        // `main.size() + latency` samples so the delayed tail comes out. For example, 48000
        // samples with a latency of 2048 and 512-sample blocks take 98 blocks.
        const int latency = processor->getLatencySamples();
        std::vector<float> out;
        const int block = buffer.getNumSamples();
        for (int offset = 0; offset < (int) main.size() + latency; offset += block)
        {
            fill (&main, &kick, input, offset);
            process();
            // A stream position `offset + i` holds the input from `latency` samples earlier, so a
            // sample is kept only if that input index lies inside `main`; `out` then lines up
            // sample for sample with `main`.
            for (int i = 0; i < block; ++i)
                if (offset + i >= latency && offset + i - latency < (int) main.size())
                    out.push_back (buffer.getSample (0, i));
        }
        return out;
    }
};
} // namespace

// No `prepare()` has been called, so even with a sidechain sample present the block must come out
// silent, input 0 must read as not connected and no analyser frame may be published.
TEST_F (BlockFixture, UnpreparedProcessorOutputsSilence)
{
    fillMain (0.5f);
    buffer.setSample (sidechainChannel (0), 0, 1.0f);
    process();

    EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);
    EXPECT_FALSE (processor->inputConnected[0].load());
    EXPECT_EQ (processor->analyser.getFrameCounter(), 0);
}

TEST_F (BlockFixture, ZeroLengthBlockChangesNothing)
{
    prepare();
    processor->requestedAnalyserInput = 1;
    buffer.clear();
    // A block of zero samples must publish no meters, keep the gain at 1 and leave the requested
    // analyser input with no peak.
    process (0);

    EXPECT_FALSE (processor->inputConnected[0].load());
    EXPECT_EQ (processor->meters.getPublicationCount(), 0);
    EXPECT_EQ (processor->selectedInputPeak.load(), 0.0f);
    EXPECT_EQ (processor->currentGain.load(), 1.0f);
}

TEST_F (BlockFixture, SignalPresenceStartsAboveTheThreshold)
{
    prepare();
    // These values bracket the presence threshold: 0.0001 must not count and a magnitude of
    // 0.00011 must count. The 0.5 on the second channel of input 2 is expected to leave that input
    // not present.
    buffer.setSample (sidechainChannel (0), 100, 0.0001f);
    buffer.setSample (sidechainChannel (1), 100, -0.00011f);
    buffer.setSample (sidechainChannel (2) + 1, 100, 0.5f); // second channel only
    process();

    const bool present[] { false, true, false, false };
    for (int k = 0; k < numSidechainInputs; ++k)
    {
        EXPECT_TRUE (processor->inputConnected[k].load()) << k;
        EXPECT_EQ (processor->inputSignalPresent[k].load(), present[k]) << k;
    }
}

TEST_F (BlockFixture, DisabledSidechainBusReadsAsNotConnected)
{
    // Bus 2, which is sidechain input 1, is disabled, and bus 4, sidechain input 3, is made mono.
    // The buffer is then resized to the new channel total, and every channel from 2 on is filled
    // so that each enabled sidechain carries 0.5.
    auto layout = processor->getBusesLayout();
    layout.getChannelSet (true, 2) = juce::AudioChannelSet::disabled();
    layout.getChannelSet (true, 4) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor->setBusesLayout (layout));
    prepare();

    processor->requestedAnalyserInput = 1;
    buffer.setSize (processor->getTotalNumInputChannels(), 512);
    for (int c = 2; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 512);
    process();

    const bool connected[] { true, false, true, true };
    for (int k = 0; k < numSidechainInputs; ++k)
    {
        EXPECT_EQ (processor->inputConnected[k].load(), connected[k]) << k;
        EXPECT_EQ (processor->inputSignalPresent[k].load(), connected[k]) << k;
    }
    // The analyser asks for input 1, which is disabled, so its peak must stay at 0 even though the
    // other inputs carry signal.
    EXPECT_EQ (processor->selectedInputPeak.load(), 0.0f);
}

TEST_F (BlockFixture, KickOnEachInputDucksTheMainSignalInEveryMode)
{
    struct Case { const char* what; bool envelopeMode; int bandMode; };
    const Case cases[] {
        { "spectral engine, Fullscale band", false, 1 },
        { "spectral engine, Spectral band", false, 0 },
        { "broadband engine", true, 1 },
    };

    const int length = 48000;
    const auto main = TestSignals::noise (length, 0.25f);
    const auto kick = TestSignals::kickPattern (48000.0, length, 24000, 4800);

    for (auto& c : cases)
    {
        for (int input : { 0, 3 })
        {
            // A new processor is built for each case and each input, so envelope state and release
            // from the previous run cannot carry over.
            processor = std::make_unique<VandrellAudioProcessor>();
            set (ParamIDs::envelopeMode, c.envelopeMode ? 1.0f : 0.0f);
            for (int i = 0; i < numSidechainInputs; ++i)
                set (ParamIDs::inputBandMode (i), (float) c.bandMode);
            set (ParamIDs::inputReleaseTime (input), 100.0f);
            prepare();

            const auto out = renderDucked (main, kick, input);
            // At 48 kHz, 480 samples are 10 ms and 1200 samples are 25 ms. Both ratios divide
            // output RMS by input RMS over the same 480-sample window, so the noise level cancels
            // out.
            const int hit = 4800 + 480;      // 10 ms into the kick
            const int before = 4800 - 1200;  // 25 ms before it
            const float duckedRatio = TestSignals::rms (out, hit, 480) / TestSignals::rms (main, hit, 480);
            const float openRatio = TestSignals::rms (out, before, 480) / TestSignals::rms (main, before, 480);

            EXPECT_LT (duckedRatio, 0.5f) << c.what << ", input " << input;
            EXPECT_GT (openRatio, 0.8f) << c.what << ", input " << input;
        }
    }
}

TEST_F (BlockFixture, MetersAndDisplayValuesFollowEveryBlock)
{
    set (ParamIDs::envelopeMode, 1.0f);
    // The broadband engine runs at 256-sample blocks. One block with a kick on input 2 must
    // publish exactly one meter reading, with `currentGain` equal to 1 minus the total reduction
    // and the analyser mirroring input 2's meter.
    prepare (48000.0, 256);
    const auto kick = TestSignals::kickPattern (48000.0, 256, 48000, 0);
    const auto main = TestSignals::noise (256, 0.25f);

    const int publications = processor->meters.getPublicationCount();
    fill (&main, &kick, 2, 0);
    process();

    EXPECT_EQ (processor->meters.getPublicationCount(), publications + 1);
    const auto meters = processor->meters.read();
    EXPECT_GT (meters.inputReduction[2], 0.5f);
    EXPECT_EQ (meters.inputReduction[0], 0.0f);
    EXPECT_FLOAT_EQ (meters.totalReduction, processor->broadbandEngine.getGainReduction());
    EXPECT_FLOAT_EQ (processor->currentGain.load(), 1.0f - meters.totalReduction);
    EXPECT_FLOAT_EQ (processor->analyser.inputReduction[2].load(), meters.inputReduction[2]);
    // Band mode 1 is expected for input 2 even though no band-mode parameter was set in this test.
    EXPECT_EQ (processor->analyser.inputBandMode[2].load(), 1);
}

TEST_F (BlockFixture, OutputGainScalesTheAnalysedSidechainPeak)
{
    prepare();
    processor->requestedAnalyserInput = 0;
    buffer.setSample (sidechainChannel (0), 10, 0.25f);
    process();
    EXPECT_FLOAT_EQ (processor->selectedInputPeak.load(), 0.25f);

    set (ParamIDs::outputGain, 6.0f);
    buffer.clear();
    buffer.setSample (sidechainChannel (0), 10, 0.25f);
    process();
    // Plus 6 dB is a gain of about 1.995, so the expected peak is about 0.499; the peak is read
    // after output gain is applied.
    EXPECT_NEAR (processor->selectedInputPeak.load(), 0.25f * juce::Decibels::decibelsToGain (6.0f), 1.0e-5f);
}

TEST_F (BlockFixture, OutputStaysFiniteForAnyInput)
{
    const auto noise = TestSignals::noise (512, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const bool envelopeMode : { false, true })
    {
        processor = std::make_unique<VandrellAudioProcessor>();
        set (ParamIDs::envelopeMode, envelopeMode ? 1.0f : 0.0f);
        // A high-pass on input 0 and spectral band mode on input 1 bring the filter and spectral
        // paths into the run.
        set (ParamIDs::inputHpEnabled (0), 1.0f);
        set (ParamIDs::inputBandMode (1), 0.0f);
        prepare();

        // Rounds 0 to 9 are silence and 10 to 19 are noise. Rounds 20 to 24 put NaN at every 64th
        // sample, offset by channel, and rounds 25 to 29 put ±inf at every 96th. Rounds 30 to 34
        // set every sample to 1e30, and rounds 35 to 39 return to noise to check that the output
        // recovers.
        for (int round = 0; round < 40; ++round)
        {
            buffer.clear();
            for (int c = 0; c < totalChannels; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    float v = round < 10 ? 0.0f : noise[(size_t) ((i + 37 * c) % 512)];
                    if (round >= 20 && round < 25 && i % 64 == c)
                        v = nan;
                    if (round >= 25 && round < 30 && i % 96 == c)
                        v = (i & 1) ? inf : -inf;
                    if (round >= 30 && round < 35)
                        v = 1.0e30f;
                    buffer.setSample (c, i, v);
                }

            process();
            ASSERT_TRUE (mainIsFinite()) << (envelopeMode ? "broadband" : "spectral") << " round " << round;
        }
    }
}

TEST_F (BlockFixture, SteadyStateBlocksAllocateNothingInEitherEngine)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const auto main = TestSignals::noise (48000, 0.25f);
    const auto kick = TestSignals::kickPattern (48000.0, 48000, 6000);

    for (const bool envelopeMode : { false, true })
    {
        processor = std::make_unique<VandrellAudioProcessor>();
        set (ParamIDs::envelopeMode, envelopeMode ? 1.0f : 0.0f);
        set (ParamIDs::inputBandMode (0), 0.0f);
        set (ParamIDs::inputBandMode (2), 0.0f);
        set (ParamIDs::inputHpEnabled (1), 1.0f);
        set (ParamIDs::inputLpEnabled (3), 1.0f);
        set (ParamIDs::inputMuteEnabled (2), 1.0f);
        prepare();
        processor->requestedAnalyserInput = 0;

        std::size_t allocations = 0, frees = 0;
        std::string firstSite;
        // Over 90 blocks, attack, high-pass frequency, lookahead and output gain move on every
        // block, and at block 60 the analyser input switches to 2. Any heap call made inside
        // `process()` on any of these blocks fails the test.
        for (int block = 0; block < 90; ++block)
        {
            // Parameter moves between blocks, as host automation makes them.
            set (ParamIDs::inputAttackTime (block % 4), (float) (block % 10));
            set (ParamIDs::inputHpFreq (1), 100.0f + (float) (10 * block));
            set (ParamIDs::inputLookahead (3), (float) (block % 5));
            set (ParamIDs::outputGain, (float) (block % 7) - 3.0f);
            if (block == 60)
                processor->requestedAnalyserInput = 2;

            buffer.clear();
            for (int k = 0; k < numSidechainInputs; ++k)
                for (int i = 0; i < 512; ++i)
                {
                    // Each input reads the kick 1500 samples further on than the input before it,
                    // so hits arrive at different times; the index wraps at 48000.
                    const auto index = (size_t) ((block * 512 + i + 1500 * k) % 48000);
                    buffer.setSample (sidechainChannel (k), i, kick[index]);
                    buffer.setSample (sidechainChannel (k) + 1, i, kick[index]);
                    if (k == 0)
                    {
                        buffer.setSample (0, i, main[index]);
                        buffer.setSample (1, i, main[index]);
                    }
                }

            TestSupport::ScopedAllocationCounter counter;
            process();
            allocations += counter.allocations();
            frees += counter.frees();
            // Only the first allocation site found is kept for the failure message.
            if (firstSite.empty())
                firstSite = counter.firstAllocationSite();
        }

        EXPECT_EQ (allocations, 0u) << (envelopeMode ? "broadband" : "spectral") << ", first from\n" << firstSite;
        EXPECT_EQ (frees, 0u) << (envelopeMode ? "broadband" : "spectral");
    }
}

TEST_F (BlockFixture, TheBlockAfterAStateLoadAllocatesNothing)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();
    // A load leaves the engines' update and the envelope hand-over to the next block, which runs
    // on the audio thread: it must take them in without touching the heap.
    const auto kick = TestSignals::kickPattern (48000.0, 512, 256);
    for (const bool envelopeMode : { false, true })
    {
        processor = std::make_unique<VandrellAudioProcessor>();
        set (ParamIDs::envelopeMode, envelopeMode ? 1.0f : 0.0f);
        prepare();

        juce::MemoryBlock saved;
        set (ParamIDs::inputLookahead (1), 7.0f);
        set (ParamIDs::envelopeLengthMs, 350.0f);
        processor->getStateInformation (saved);
        set (ParamIDs::inputLookahead (1), 0.0f);

        std::size_t allocations = 0, frees = 0;
        std::string firstSite;
        for (int block = 0; block < 12; ++block)
        {
            // State is loaded before blocks 1, 5 and 9, outside the counter's scope, so each block
            // that follows must take in the loaded state without touching the heap.
            if (block % 4 == 1)
                processor->setStateInformation (saved.getData(), (int) saved.getSize());

            fill (nullptr, &kick, 0, 0);
            TestSupport::ScopedAllocationCounter counter;
            process();
            allocations += counter.allocations();
            frees += counter.frees();
            if (firstSite.empty())
                firstSite = counter.firstAllocationSite();
        }

        EXPECT_EQ (allocations, 0u) << (envelopeMode ? "broadband" : "spectral") << ", first from\n" << firstSite;
        EXPECT_EQ (frees, 0u) << (envelopeMode ? "broadband" : "spectral");
    }
}

TEST_F (BlockFixture, BypassedAudioKeepsTheReportedLatency)
{
    prepare();
    const int latency = processor->getLatencySamples();
    // The bypassed path must report 2048 samples of latency with default settings.
    ASSERT_EQ (latency, 2048);

    std::vector<float> out;
    const auto main = TestSignals::noise (8192, 0.5f);
    for (int offset = 0; offset < 8192; offset += 512)
    {
        fill (&main, nullptr, -1, offset);
        processor->processBlockBypassed (buffer, midi);
        for (int i = 0; i < 512; ++i)
            out.push_back (buffer.getSample (1, i));
    }

    // The first 2048 bypassed samples must be exact zeros, and after that the output must match
    // the input exactly, 2048 samples later.
    for (int i = 0; i < latency; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    for (int i = latency; i < 8192; ++i)
        ASSERT_EQ (out[(size_t) i], main[(size_t) (i - latency)]) << i;
}

TEST_F (BlockFixture, BypassFollowsALookaheadAutomatedWhileBypassed)
{
    prepare();
    const auto main = TestSignals::noise (48 * 512, 0.5f, 9);
    const float lookaheads[] { 0.0f, 25.0f, 3.3f, 25.0f, 0.0f, 12.0f };

    std::vector<float> out;
    std::vector<int> latencies;
    for (int offset = 0; offset < (int) main.size(); offset += 512)
    {
        // Lookahead changes every 8 blocks, across six steps. The largest, 25 ms, adds 1200
        // samples at 48 kHz, which gives the expected maximum of 3248.
        set (ParamIDs::inputLookahead (0), lookaheads[(size_t) (offset / 512 / 8)]);
        fill (&main, nullptr, -1, offset);
        processor->processBlockBypassed (buffer, midi);
        latencies.push_back (processor->getEngineLatencySamples());
        for (int i = 0; i < 512; ++i)
            out.push_back (buffer.getSample (0, i));
    }

    EXPECT_EQ (*std::max_element (latencies.begin(), latencies.end()), 2048 + 1200);

    // Every block is the input delayed by the latency reported for it: no silence, no stale
    // audio, only the samples the change itself skips or repeats.
    for (size_t b = 8; b < latencies.size(); ++b)
        for (int i = 0; i < 512; ++i)
        {
            const auto n = (int) b * 512 + i;
            ASSERT_EQ (out[(size_t) n], main[(size_t) (n - latencies[b])]) << "sample " << n;
        }
}

TEST_F (BlockFixture, ABlockLongerThanPromisedIsProcessedWhole)
{
    prepare (48000.0, 256);
    const auto main = TestSignals::noise (12000, 0.5f, 3);
    // After preparing for 256-sample blocks, the test sends blocks of up to 4096 samples and a
    // single sample. Blocks alternate: even k goes through the bypassed path and odd k through the
    // active path. The last block is cut to the samples that remain.
    const int sizes[] { 256, 1000, 77, 3000, 256, 4096, 1 };

    std::vector<float> out;
    int offset = 0;
    for (int k = 0; offset < (int) main.size(); ++k)
    {
        const int n = juce::jmin (sizes[(size_t) k % std::size (sizes)], (int) main.size() - offset);
        buffer.setSize (totalChannels, n);
        fill (&main, nullptr, -1, offset);
        if (k % 2 == 0)
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
            out.push_back (buffer.getSample (1, i));
        offset += n;
    }

    // With nothing on the sidechains both paths are the input delayed by the latency.
    for (int i = 2048; i < (int) out.size(); ++i)
        ASSERT_NEAR (out[(size_t) i], main[(size_t) (i - 2048)], 1.0e-3f) << i;
}

TEST_F (BlockFixture, WhileBypassedTheMetersShowNoReductionAndTheDisplaysKeepMoving)
{
    prepare();
    processor->requestedAnalyserInput = 0;
    const auto main = TestSignals::sine (300.0, 48000.0, 48000, 0.5f);
    const auto kick = TestSignals::kickPattern (48000.0, 48000, 4800);

    // Returns the largest total or input-0 reduction seen in the meters and the smallest
    // `currentGain` over the range, in steps of 512 samples.
    auto run = [&] (int from, int to, bool bypassed)
    {
        float largestMeter = 0.0f;
        float smallestGain = 1.0f;
        for (int offset = from; offset < to; offset += 512)
        {
            fill (&main, &kick, 0, offset);
            if (bypassed)
                processor->processBlockBypassed (buffer, midi);
            else
                processor->processBlock (buffer, midi);
            largestMeter = juce::jmax (largestMeter, processor->meters.read().totalReduction,
                                       processor->meters.read().inputReduction[0]);
            smallestGain = juce::jmin (smallestGain, processor->currentGain.load());
        }
        return std::pair { largestMeter, smallestGain };
    };

    const auto [activeMeter, activeGain] = run (0, 24000, false);
    EXPECT_GT (activeMeter, 0.5f);
    EXPECT_LT (activeGain, 0.5f);

    const int framesBefore = processor->analyser.getFrameCounter();
    // These 576 samples run bypassed but are not measured; only the following range must show zero
    // reduction and unit gain.
    run (24000, 24576, true); // the fade
    const auto [bypassedMeter, bypassedGain] = run (24576, 48000, true);
    EXPECT_EQ (bypassedMeter, 0.0f);
    EXPECT_EQ (bypassedGain, 1.0f);
    // More than 5 frames over the remaining 23424 bypassed samples shows that the analyser keeps
    // publishing. Presence and peak also keep updating while bypassed.
    EXPECT_GT (processor->analyser.getFrameCounter(), framesBefore + 5);
    EXPECT_TRUE (processor->inputSignalPresent[0].load());
    EXPECT_GT (processor->selectedInputPeak.load(), 0.0f);
}

TEST_F (BlockFixture, PresenceAndPeakReadTheFiniteSamplesTheEnginesSee)
{
    prepare();
    processor->requestedAnalyserInput = 0;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { const char* what; std::vector<float> samples; bool present; float peak; };
    // Non-finite samples must count neither for presence nor for peak, while finite samples next
    // to them still do; the largest finite float counts in full.
    const Case cases[] {
        { "+inf alone", { inf }, false, 0.0f },
        { "-inf alone", { -inf }, false, 0.0f },
        { "NaN alone", { nan }, false, 0.0f },
        { "NaN before a sample", { nan, 0.25f }, true, 0.25f },
        { "+inf beside a sample", { 0.5f, inf, -0.3f }, true, 0.5f },
        { "largest finite float", { std::numeric_limits<float>::max() }, true, std::numeric_limits<float>::max() },
    };

    for (const auto& c : cases)
    {
        // Each case starts from a cleared buffer and a single block, with its samples on input 0's
        // first channel starting at index 100.
        buffer.clear();
        for (size_t i = 0; i < c.samples.size(); ++i)
            buffer.setSample (sidechainChannel (0), 100 + (int) i, c.samples[i]);
        process();

        EXPECT_EQ (processor->inputSignalPresent[0].load(), c.present) << c.what;
        EXPECT_EQ (processor->selectedInputPeak.load(), c.peak) << c.what;
    }
}
