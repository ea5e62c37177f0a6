#include "engine/TripleBuffer.h"
#include "processor/ExchangeAreas.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vandrell;

TEST (ExchangeAreas, TripleBufferReaderKeepsItsValueWhateverTheWriterDoes)
{
    TripleBuffer<int> buffer (-1);
    EXPECT_FALSE (buffer.takeLatest());
    EXPECT_EQ (buffer.readBuffer(), -1);

    buffer.writeBuffer() = 1;
    buffer.publish();
    ASSERT_TRUE (buffer.takeLatest());
    const int* held = &buffer.readBuffer();
    EXPECT_EQ (*held, 1);

    // However often the writer publishes, it never writes the buffer the reader holds.
    for (int value = 2; value < 12; ++value)
    {
        EXPECT_NE (&buffer.writeBuffer(), held);
        buffer.writeBuffer() = value;
        buffer.publish();
        EXPECT_EQ (*held, 1);
    }

    // The reader then gets the newest value, and nothing more until the next publication.
    ASSERT_TRUE (buffer.takeLatest());
    EXPECT_EQ (buffer.readBuffer(), 11);
    EXPECT_FALSE (buffer.takeLatest());
    EXPECT_EQ (buffer.readBuffer(), 11);
}

TEST (ExchangeAreas, MeterReaderGetsTheNewestWholeFrame)
{
    MeterExchange meters;
    EXPECT_EQ (meters.read().totalReduction, 0.0f);

    meters.publish ({ 0.1f, 0.2f, 0.3f, 0.4f }, 0.5f);
    auto frame = meters.read();
    EXPECT_EQ (frame.inputReduction[2], 0.3f);
    EXPECT_EQ (frame.totalReduction, 0.5f);

    meters.publish ({ 0.0f, 0.0f, 0.0f, 0.9f }, 0.6f);
    meters.publish ({ 0.0f, 0.0f, 0.0f, 0.8f }, 0.7f);
    frame = meters.read();
    EXPECT_EQ (frame.inputReduction[3], 0.8f);
    EXPECT_EQ (frame.totalReduction, 0.7f);
    EXPECT_EQ (meters.read().totalReduction, 0.7f); // no new frame: the same one
    EXPECT_EQ (meters.getPublicationCount(), 3);
}

TEST (ExchangeAreas, AnalyserPublicationCountsFramesAndHandsThemOverWhole)
{
    AnalyserExchange analyser;
    EXPECT_EQ (analyser.readableSnapshot().analysedInput, -1);
    EXPECT_EQ (analyser.readableSnapshot().sampleRate, 44100.0f);

    auto& next = analyser.inactiveSnapshot();
    EXPECT_NE (&next, &analyser.readableSnapshot());
    next.outputSpectrum[10] = 0.25f;
    next.analysedInput = 2;

    analyser.publish();
    EXPECT_EQ (analyser.getFrameCounter(), 1);
    ASSERT_TRUE (analyser.takeLatest());
    EXPECT_EQ (analyser.readableSnapshot().outputSpectrum[10], 0.25f);
    EXPECT_EQ (analyser.readableSnapshot().analysedInput, 2);

    // The writer fills other snapshots meanwhile; the one taken stays as it was.
    for (int frame = 0; frame < 3; ++frame)
    {
        analyser.inactiveSnapshot().outputSpectrum[10] = 0.5f;
        analyser.publish();
    }
    EXPECT_EQ (analyser.readableSnapshot().outputSpectrum[10], 0.25f);
    EXPECT_EQ (analyser.getFrameCounter(), 4);

    // A snapshot without a frame (a new rate) reaches the reader without counting as one.
    analyser.inactiveSnapshot().sampleRate = 96000.0f;
    analyser.publishWithoutFrame();
    EXPECT_EQ (analyser.getFrameCounter(), 4);
    ASSERT_TRUE (analyser.takeLatest());
    EXPECT_EQ (analyser.readableSnapshot().sampleRate, 96000.0f);
}

TEST (ExchangeAreas, AnalyserFifoCompletesAFrameEvery2048Samples)
{
    AnalyserFifo fifo;
    int frames = 0;

    for (int i = 0; i < 3 * AnalyserFifo::frameSize; ++i)
    {
        if (fifo.push ((float) (i % AnalyserFifo::frameSize)))
        {
            ++frames;
            EXPECT_EQ ((i + 1) % AnalyserFifo::frameSize, 0) << "frame completed at sample " << i;
            EXPECT_EQ (fifo.data[0], 0.0f);
            EXPECT_EQ (fifo.data[2047], 2047.0f);
        }
    }

    EXPECT_EQ (frames, 3);

    fifo.push (5.0f);
    fifo.clear();
    EXPECT_EQ (fifo.count, 0);
    EXPECT_EQ (fifo.data[0], 0.0f);
}

TEST (ExchangeAreas, ShapeCurvesStartFlat)
{
    ShapeCurveExchange exchange;

    for (int input = 0; input < ShapeCurveExchange::numInputs; ++input)
        for (int bin : { 0, 512, ShapeCurveExchange::numBins - 1 })
            EXPECT_EQ (exchange.getActiveCurve (input)[bin], 1.0f);
}

TEST (ExchangeAreas, ShapeCurvePublicationAfterOneEditKeepsTheOtherInputs)
{
    ShapeCurveExchange exchange;
    std::vector<std::vector<float>> current (4, std::vector<float> ((size_t) ShapeCurveExchange::numBins, 1.0f));

    auto publishAll = [&]
    {
        exchange.publish ({ current[0].data(), current[1].data(), current[2].data(), current[3].data() });
    };

    // Edits of inputs 0 to 3 in turn, each followed by a publication.
    for (int input = 0; input < 4; ++input)
    {
        std::fill (current[(size_t) input].begin(), current[(size_t) input].end(), 0.1f * (float) (input + 1));
        publishAll();
    }

    for (int input = 0; input < 4; ++input)
        EXPECT_FLOAT_EQ (exchange.getActiveCurve (input)[100], 0.1f * (float) (input + 1));

    // One more edit of input 2: its new curve is active, the others are as they were.
    current[2][100] = 0.9f;
    publishAll();

    EXPECT_FLOAT_EQ (exchange.getActiveCurve (2)[100], 0.9f);
    EXPECT_FLOAT_EQ (exchange.getActiveCurve (0)[100], 0.1f);
    EXPECT_FLOAT_EQ (exchange.getActiveCurve (1)[100], 0.2f);
    EXPECT_FLOAT_EQ (exchange.getActiveCurve (3)[100], 0.4f);
}

// The engine takes a bank at the start of a frame and reads it through the frame; editor and
// state load publish meanwhile. Each step of the interleaving is spelled out.
TEST (ExchangeAreas, PublicationsDuringAFrameNeverMixIntoTheBankInUse)
{
    ShapeCurveExchange exchange;
    auto flat = [] (float value) { return std::vector<float> ((size_t) ShapeCurveExchange::numBins, value); };
    const auto a = flat (0.25f), b = flat (0.5f), c = flat (0.75f);

    exchange.publish ({ a.data(), a.data(), a.data(), a.data() });

    const auto& inUse = exchange.acquire(); // the frame starts with curve A
    exchange.publish ({ b.data(), b.data(), b.data(), b.data() });
    exchange.publish ({ c.data(), c.data(), c.data(), c.data() });
    exchange.publish ({ b.data(), nullptr, c.data(), a.data() });

    for (const auto& curve : inUse)
        for (float value : curve)
            ASSERT_EQ (value, 0.25f);

    // The next frame takes the newest bank, whole.
    const auto& next = exchange.acquire();
    EXPECT_EQ (next[0][0], 0.5f);
    EXPECT_EQ (next[1][ShapeCurveExchange::numBins - 1], 1.0f);
    EXPECT_EQ (next[2][512], 0.75f);
    EXPECT_EQ (next[3][512], 0.25f);
    EXPECT_EQ (exchange.getPublicationCount(), 4);
}

TEST (ExchangeAreas, ShapeCurveReaderClampsTheInputAndTakesNullAsFlat)
{
    ShapeCurveExchange exchange;
    std::vector<float> low ((size_t) ShapeCurveExchange::numBins, 0.5f);
    exchange.publish ({ low.data(), nullptr, nullptr, low.data() });

    EXPECT_EQ (exchange.getActiveCurve (-3), exchange.getActiveCurve (0));
    EXPECT_EQ (exchange.getActiveCurve (9), exchange.getActiveCurve (3));
    EXPECT_EQ (exchange.getActiveCurve (1)[7], 1.0f);
    EXPECT_EQ (exchange.getActiveCurve (3)[7], 0.5f);
}
