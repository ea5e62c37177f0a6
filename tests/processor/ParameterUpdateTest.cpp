/*
 * Sets parameter values on a fixture-owned processor, prepares it and runs blocks, then reads back
 * what reached the spectral and broadband engines, the announced latency and the tempo state. A
 * value set before prepare() checks what preparing passes on; a value set after it checks that the
 * next processed block picks it up. Latency announcements are counted by a listener attached with
 * listen(), and one test pumps the message queue by hand to see the announcement arrive on the
 * message thread instead of from within the block.
 */
#include "tests/processor/ProcessorTesting.h"
#include "tests/support/Signals.h"

namespace juce
{
// JUCE's own message pump; the build keeps modal loops off, so the test pumps by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace Vandrell;
using namespace Vandrell::ProcessorTesting;

namespace
{
// Counts only notifications flagged latencyChanged and records whether the most recent one came on
// the message thread; parameter callbacks are ignored.
struct LatencyChangeCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
        {
            ++changes;
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        }
    }

    int changes = 0;
    bool onMessageThread = false;
};

class UpdateFixture : public ProcessorFixture
{
protected:
    // The counter is a member, so it is detached here before it is destroyed; tests that never
    // call listen() reach this too.
    ~UpdateFixture() override { processor->removeListener (&latencyChanges); }

    // Tests call this after prepare(), so only latency changes from later blocks are counted.
    void listen() { processor->addListener (&latencyChanges); }

    LatencyChangeCounter latencyChanges;
    // Host tempo source for tests that attach it with setPlayHead; an empty bpm means the host
    // reports no tempo.
    ManualPlayHead playHead;
};

// Compares the fields the spectral settings share with DuckingInputSettings; band mode is passed
// apart, 1 being the "Fullscale" default.
void expectSpectralHolds (const SpectralInputSettings& s, const DuckingInputSettings& expected, int bandMode)
{
    EXPECT_EQ (s.enabled, expected.enabled);
    EXPECT_FLOAT_EQ (s.duckAmount, expected.duckAmount);
    EXPECT_FLOAT_EQ (s.releaseTime, expected.releaseTime);
    EXPECT_EQ (s.releaseShape, expected.releaseShape);
    EXPECT_FLOAT_EQ (s.lookahead, expected.lookahead);
    EXPECT_EQ (s.bandMode, bandMode);
}
} // namespace

TEST_F (UpdateFixture, DefaultsMakeTheSpectralEngineActiveWithItsFrameLatency)
{
    set (ParamIDs::inputDuckAmount (2), 40.0f);
    set (ParamIDs::inputReleaseTime (3), 500.0f);
    prepare();

    EXPECT_TRUE (processor->isSpectralEngineActive());
    // With no lookahead the spectral engine's latency is its 2048-sample frame alone.
    EXPECT_EQ (announcedLatency(), 2048);

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        DuckingInputSettings expected;
        expected.enabled = true;
        // Duck amount reaches the engine as a fraction: 40 % gives 0.4 and the default 100 % gives
        // 1.0; release shape 5 is the default "Punch".
        expected.duckAmount = i == 2 ? 0.4f : 1.0f;
        expected.releaseTime = i == 3 ? 500.0f : 35.0f;
        expected.releaseShape = 5;
        expectSpectralHolds (processor->spectralEngine.getInputSettings (i), expected, 1);
    }
}

TEST_F (UpdateFixture, EnvelopeModeKeepsTheBroadbandEngineWithItsMainDelay)
{
    set (ParamIDs::envelopeMode, 1.0f);
    set (ParamIDs::inputDuckAmount (1), 25.0f);
    prepare();

    EXPECT_FALSE (processor->isSpectralEngineActive());
    // The broadband engine adds no frame latency, so with no lookahead the latency is 0.
    EXPECT_EQ (announcedLatency(), 0);
    EXPECT_FLOAT_EQ (processor->broadbandEngine.getInputSettings (1).duckAmount, 0.25f);

    set (ParamIDs::inputLookahead (2), 5.0f);
    process();
    // The latency is now the lookahead alone: 5 ms at 48 kHz is 240 samples.
    EXPECT_EQ (announcedLatency(), 240);
}

TEST_F (UpdateFixture, LookaheadAddsToTheSpectralLatency)
{
    prepare();
    set (ParamIDs::inputLookahead (0), 10.0f);
    set (ParamIDs::inputLookahead (3), 25.0f);
    process();
    // Only the longest enabled lookahead counts: input 3's 25 ms is 1200 samples on top of the
    // frame, and input 0's 10 ms adds nothing.
    EXPECT_EQ (announcedLatency(), 2048 + 1200);

    // A disabled input's lookahead does not count.
    set (ParamIDs::inputEnabled (3), 0.0f);
    process();
    // With input 3 off, input 0's 10 ms, 480 samples, is the longest left.
    EXPECT_EQ (announcedLatency(), 2048 + 480);
}

TEST_F (UpdateFixture, AutomatedLatencyReachesTheHostFromTheMessageThreadNotFromTheBlock)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "the Windows tests run under headless Wine, where JUCE's timer thread delivers no "
                    "callbacks (a bare juce::Timer never fires there either), so the announcement on the "
                    "message thread is checked in the Linux build";
   #endif
    prepare();
    listen();
    set (ParamIDs::inputLookahead (0), 10.0f);
    process();

    // The block changed the engine's latency but told nobody: the framework holds the callback
    // lock around it. The processor's timer tells the host on the message thread.
    EXPECT_EQ (processor->getEngineLatencySamples(), 2048 + 480);
    // Straight after the block nothing has been announced yet.
    EXPECT_EQ (latencyChanges.changes, 0);

    // Pumps queued messages for up to three seconds, sleeping briefly whenever the queue is empty,
    // until the announcement arrives.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 3000;
    while (latencyChanges.changes == 0 && juce::Time::getMillisecondCounter() < giveUpAt)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);

    // The host-facing latency now matches the engine's value read above.
    EXPECT_EQ (processor->getLatencySamples(), 2048 + 480);
    EXPECT_EQ (latencyChanges.changes, 1);
    EXPECT_TRUE (latencyChanges.onMessageThread);
}

TEST_F (UpdateFixture, EachEngineSwitchChangesTheLatencyOnce)
{
    prepare();
    listen();

    set (ParamIDs::envelopeMode, 1.0f);
    // Several blocks after each switch still give a single announcement, so a switch is announced
    // once, not once per block.
    for (int block = 0; block < 4; ++block)
        process();
    EXPECT_FALSE (processor->isSpectralEngineActive());
    EXPECT_EQ (announcedLatency(), 0);
    EXPECT_EQ (latencyChanges.changes, 1);

    set (ParamIDs::envelopeMode, 0.0f);
    for (int block = 0; block < 4; ++block)
        process();
    EXPECT_TRUE (processor->isSpectralEngineActive());
    EXPECT_EQ (announcedLatency(), 2048);
    EXPECT_EQ (latencyChanges.changes, 2);
}

TEST_F (UpdateFixture, SwitchingBackToBroadbandStartsFromAFreshEnvelope)
{
    set (ParamIDs::envelopeMode, 1.0f);
    set (ParamIDs::inputReleaseTime (0), 2000.0f);
    prepare();

    const auto kick = TestSignals::kickPattern (48000.0, 4096, 48000);
    // Feeds the 4096-sample kick signal in eight 512-sample blocks; with a 2000 ms release the
    // reduction is still above half at the end.
    for (int offset = 0; offset < 4096; offset += 512)
    {
        fill (nullptr, &kick, 0, offset);
        process();
    }
    ASSERT_GT (processor->broadbandEngine.getInputGainReduction (0), 0.5f);

    // One silent block runs on the spectral engine between the two broadband stretches.
    set (ParamIDs::envelopeMode, 0.0f);
    buffer.clear();
    process();

    // Back to the broadband engine: its long release does not carry over the spectral blocks.
    set (ParamIDs::envelopeMode, 1.0f);
    buffer.clear();
    process();
    // Exactly zero shows the broadband envelope was reset on the switch back, not left to finish
    // its release.
    EXPECT_EQ (processor->broadbandEngine.getInputGainReduction (0), 0.0f);
}

TEST_F (UpdateFixture, ReleaseSyncFollowsTheHostTempo)
{
    struct Case { const char* what; juce::Optional<double> bpm; int division; float releaseMs; };
    // At 120 BPM a beat is 500 ms: 1/8 is half a beat, 1/4D one and a half, 1/32T a twelfth; at 90
    // BPM a 1/4 is 666.67 ms. With no tempo reported the plain 300 ms release stands.
    const Case cases[] {
        { "1/8 at 120", 120.0, 7, 250.0f },
        { "1/4D at 120", 120.0, 11, 750.0f },
        { "1/32T at 120", 120.0, 0, 60000.0f / 120.0f * (1.0f / 12.0f) },
        { "1/4 at 90", 90.0, 10, 60000.0f / 90.0f },
        { "tempo 0", 0.0, 3, 250.0f },
        { "no tempo from the host", {}, 7, 300.0f },
    };

    for (const bool envelopeMode : { false, true })
    {
        for (auto& c : cases)
        {
            // A fresh processor for each case, so no synced release or tempo carries into the next
            // one.
            processor = std::make_unique<VandrellAudioProcessor>();
            processor->setPlayHead (&playHead);
            set (ParamIDs::envelopeMode, envelopeMode ? 1.0f : 0.0f);
            set (ParamIDs::inputReleaseTime (1), 300.0f);
            set (ParamIDs::inputReleaseSyncEnabled (1), 1.0f);
            set (ParamIDs::inputReleaseSyncDivision (1), (float) c.division);
            prepare();

            // Preparing passes the plain release; the first block with a tempo syncs it.
            EXPECT_FLOAT_EQ (processor->spectralEngine.getInputSettings (1).releaseTime, 300.0f) << c.what;

            playHead.bpm = c.bpm;
            process();
            // hostTempoKnown follows whether the play head reported a tempo at all, a tempo of 0
            // included.
            EXPECT_EQ (processor->hostTempoKnown.load(), c.bpm.hasValue()) << c.what;

            const float release = envelopeMode ? processor->broadbandEngine.getInputSettings (1).releaseTime
                                               : processor->spectralEngine.getInputSettings (1).releaseTime;
            EXPECT_FLOAT_EQ (release, c.releaseMs) << c.what << (envelopeMode ? " (broadband)" : " (spectral)");
        }
    }

    // Pins the single-precision value the 1/32T expectation evaluates to.
    EXPECT_EQ (60000.0f / 120.0f * (1.0f / 12.0f), 41.666668f);
}

TEST_F (UpdateFixture, TempoIsKeptWhenTheHostStopsReportingIt)
{
    prepare();
    process();
    EXPECT_FALSE (processor->hostTempoKnown.load());
    // Before any play head reports, the stored tempo is 120.
    EXPECT_EQ (processor->hostBpm.load(), 120.0f);

    processor->setPlayHead (&playHead);
    playHead.bpm = 96.0;
    process();
    EXPECT_TRUE (processor->hostTempoKnown.load());
    EXPECT_EQ (processor->hostBpm.load(), 96.0f);

    playHead.bpm = {};
    process();
    EXPECT_FALSE (processor->hostTempoKnown.load());
    // When the host stops reporting, the last tempo of 96 is kept while hostTempoKnown goes false.
    EXPECT_EQ (processor->hostBpm.load(), 96.0f);
}

TEST_F (UpdateFixture, BandEdgesAndFiltersReachTheEngines)
{
    prepare();
    set (ParamIDs::inputBandLowFreq (2), 350.0f);
    // Band mode 0 is "Spectral", away from the "Fullscale" default.
    set (ParamIDs::inputBandMode (1), 0.0f);
    set (ParamIDs::inputHpEnabled (3), 1.0f);
    set (ParamIDs::inputHpSlope (3), 2.0f);
    set (ParamIDs::inputLpFreq (3), 5000.0f);
    process();

    EXPECT_FLOAT_EQ (processor->spectralEngine.getInputSettings (2).bandLowFreq, 350.0f);
    EXPECT_EQ (processor->spectralEngine.getInputSettings (1).bandMode, 0);

    // The sidechain filters are set on both engines, whichever one is active.
    for (auto* filters : { &processor->spectralEngine.getSidechainFilters(), &processor->broadbandEngine.getSidechainFilters() })
    {
        EXPECT_TRUE (filters->isHighPassEnabled (3));
        EXPECT_EQ (filters->getFilterStageCount (3, true), 4); // 48 dB/oct
        EXPECT_FLOAT_EQ (filters->getLowPassFrequency (3), 5000.0f);
    }
}

TEST_F (UpdateFixture, EnvelopeLengthRescalesTheGainEnvelope)
{
    prepare();
    auto& envelope = processor->broadbandEngine.getGainEnvelope();
    // Time of point 2 at the default 200 ms length.
    const float before = envelope.getPoint (2).time;

    set (ParamIDs::envelopeLengthMs, 400.0f);
    process();
    EXPECT_FLOAT_EQ (envelope.getLengthMs(), 400.0f);
    // Doubling the length from 200 to 400 ms doubles the point's time, so points scale with the
    // length.
    EXPECT_FLOAT_EQ (envelope.getPoint (2).time, 2.0f * before);
}

TEST_F (UpdateFixture, OutputGainReachesBothEngines)
{
    prepare();
    set (ParamIDs::outputGain, 6.0f);
    process();
    // The engines receive 6 dB as a linear gain of about 1.995.
    EXPECT_NEAR (processor->spectralEngine.getOutputGain(), juce::Decibels::decibelsToGain (6.0f), 1.0e-6f);
    EXPECT_NEAR (processor->broadbandEngine.getOutputGain(), juce::Decibels::decibelsToGain (6.0f), 1.0e-6f);
}
