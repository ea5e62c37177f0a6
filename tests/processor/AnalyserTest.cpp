#include "tests/processor/ProcessorTesting.h"
#include "tests/support/Signals.h"

using namespace Vandrell;
using namespace Vandrell::ProcessorTesting;

namespace
{
// The broadband engine without lookahead passes the main signal unchanged and undelayed,
// so output spectra can be checked against the input.
class AnalyserFixture : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        set (ParamIDs::envelopeMode, 1.0f);
        set (ParamIDs::inputEnabled (0), 0.0f); // analysed, but ducks nothing
        prepare (48000.0, 512);
    }

    // Processes `blocks` blocks with a sine on the main input and on sidechain 0.
    void run (int blocks, int blockSize = 512)
    {
        buffer.setSize (totalChannels, blockSize, false, false, true);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            for (int i = 0; i < blockSize; ++i)
            {
                const auto phase = juce::MathConstants<double>::twoPi * frequency * (double) (position + i) / 48000.0;
                const auto s = (float) std::sin (phase);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
                buffer.setSample (sidechainChannel (0), i, 0.5f * s);
            }
            position += blockSize;
            process();
        }
    }

    // The newest published snapshot, taken as the editor takes it.
    const AnalyserSnapshot& published()
    {
        processor->analyser.takeLatest();
        return processor->analyser.readableSnapshot();
    }

    void runUntilPublished()
    {
        const int counter = processor->analyser.getFrameCounter();
        while (processor->analyser.getFrameCounter() == counter)
            run (1);
    }

    static float peakOf (const std::array<float, AnalyserSnapshot::numBins>& spectrum)
    {
        return *std::max_element (spectrum.begin(), spectrum.end());
    }

    static constexpr int bin = 64;
    const double frequency = bin * 48000.0 / 2048.0;
    juce::int64 position = 0;
};
} // namespace

TEST_F (AnalyserFixture, SineAtABinCentreReadsHalfItsAmplitude)
{
    run (8);
    ASSERT_GE (processor->analyser.getFrameCounter(), 1);

    const auto& snapshot = published();
    EXPECT_NEAR (snapshot.outputSpectrum[bin], 0.5f, 0.02f);
    EXPECT_NEAR (snapshot.inputSpectrum[bin], 0.25f, 0.01f);
    EXPECT_LT (snapshot.outputSpectrum[bin + 8], 1.0e-4f);
    EXPECT_EQ (snapshot.analysedInput, 0);
    EXPECT_EQ (snapshot.sampleRate, 48000.0f);
}

TEST_F (AnalyserFixture, PublishesOnceEvery2048Samples)
{
    // The first block restarts the analysers for the requested input, discarding its samples.
    run (4);
    EXPECT_EQ (processor->analyser.getFrameCounter(), 0);
    run (1);
    EXPECT_EQ (processor->analyser.getFrameCounter(), 1);
    run (8);
    EXPECT_EQ (processor->analyser.getFrameCounter(), 3);
}

TEST_F (AnalyserFixture, A4096SampleBlockPublishesOnlyItsSecondFrame)
{
    prepare (48000.0, 4096);
    run (1, 4096); // restarts the analysers
    EXPECT_EQ (processor->analyser.getFrameCounter(), 0);
    run (1, 4096);
    EXPECT_EQ (processor->analyser.getFrameCounter(), 1);
}

TEST_F (AnalyserFixture, SelectingAnotherInputRestartsTheFrames)
{
    run (3); // 1536 samples into the first frame
    processor->requestedAnalyserInput = 2;
    run (4); // the block that sees the change counts for nothing
    EXPECT_EQ (processor->analyser.getFrameCounter(), 0) << "the partial frame was discarded";
    run (1);
    EXPECT_EQ (processor->analyser.getFrameCounter(), 1);
    EXPECT_EQ (published().analysedInput, 2);
    EXPECT_EQ (peakOf (published().inputSpectrum), 0.0f) << "input 2 carries silence";
    EXPECT_GT (peakOf (published().outputSpectrum), 0.4f);
}

TEST_F (AnalyserFixture, NoInputSelectedFollowsTheOutputAlone)
{
    processor->requestedAnalyserInput = -1;
    run (9);
    EXPECT_EQ (processor->analyser.getFrameCounter(), 2);
    EXPECT_EQ (published().analysedInput, -1);
    EXPECT_EQ (peakOf (published().inputSpectrum), 0.0f);
    EXPECT_EQ (processor->selectedInputPeak.load(), 0.0f);
}

TEST_F (AnalyserFixture, PublicationWithoutAnInputFrameNeverShowsAnOlderInput)
{
    // Every snapshot ends up holding input 0's spectrum.
    for (int publication = 0; publication < 4; ++publication)
    {
        runUntilPublished();
        ASSERT_GT (peakOf (published().inputSpectrum), 0.2f);
    }

    // Input 5 does not exist: every later publication carries no input spectrum.
    processor->requestedAnalyserInput = 5;
    for (int publication = 0; publication < 2; ++publication)
    {
        runUntilPublished();
        EXPECT_EQ (published().analysedInput, 5);
        EXPECT_EQ (peakOf (published().inputSpectrum), 0.0f) << "publication " << publication;
    }
}

TEST_F (AnalyserFixture, PreparingPublishesTheNewRateAtOnce)
{
    run (9);
    const int counter = processor->analyser.getFrameCounter();

    prepare (96000.0, 512);
    EXPECT_EQ (processor->analyser.getFrameCounter(), counter); // no frame analysed at this rate yet
    EXPECT_EQ (published().sampleRate, 96000.0f);
    EXPECT_EQ (published().analysedInput, -1);
    EXPECT_EQ (peakOf (published().outputSpectrum), 0.0f);

    run (9);
    EXPECT_EQ (published().sampleRate, 96000.0f);
    EXPECT_GT (peakOf (published().outputSpectrum), 0.0f);
}

TEST_F (AnalyserFixture, ReleaseClearsTheDisplayedValuesOnly)
{
    set (ParamIDs::inputEnabled (0), 1.0f);
    set (ParamIDs::inputReleaseTime (0), 2000.0f);
    const auto kick = TestSignals::kickPattern (48000.0, 512, 48000);
    run (8);
    fill (nullptr, &kick, 0, 0);
    process();
    const float reduction = processor->broadbandEngine.getInputGainReduction (0);
    ASSERT_GT (processor->analyser.inputReduction[0].load(), 0.5f);
    const int counter = processor->analyser.getFrameCounter();

    processor->releaseResources();

    EXPECT_EQ (processor->analyser.totalReduction.load(), 0.0f);
    for (int k = 0; k < numSidechainInputs; ++k)
    {
        EXPECT_EQ (processor->analyser.inputReduction[(size_t) k].load(), 0.0f);
        EXPECT_EQ (processor->analyser.inputBandMode[(size_t) k].load(), 0);
    }
    // The cleared snapshot goes through the exchange, so a reader takes it whole.
    EXPECT_EQ (processor->analyser.getFrameCounter(), counter);
    EXPECT_EQ (published().analysedInput, -1);
    EXPECT_EQ (peakOf (published().outputSpectrum), 0.0f);
    EXPECT_EQ (peakOf (published().inputSpectrum), 0.0f);
    EXPECT_EQ (published().sampleRate, 48000.0f);
    EXPECT_EQ (processor->broadbandEngine.getInputGainReduction (0), reduction);
}
