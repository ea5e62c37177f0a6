#include "processor/ExchangeAreas.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vandrell;

TEST (ExchangeAreas, MeterPublicationFlipsToTheSlotJustWritten)
{
    MeterExchange meters;
    EXPECT_EQ (meters.read().totalReduction, 0.0f);

    meters.publish ({ 0.1f, 0.2f, 0.3f, 0.4f }, 0.5f);
    EXPECT_EQ (meters.readIndex.load(), 1);
    EXPECT_EQ (meters.read().inputReduction[2], 0.3f);
    EXPECT_EQ (meters.read().totalReduction, 0.5f);

    // The slot readers were reading stays as it was until the next flip.
    meters.publish ({ 0.0f, 0.0f, 0.0f, 0.9f }, 0.9f);
    EXPECT_EQ (meters.readIndex.load(), 0);
    EXPECT_EQ (meters.slots[1].totalReduction, 0.5f);
    EXPECT_EQ (meters.read().inputReduction[3], 0.9f);
}

TEST (ExchangeAreas, AnalyserPublicationCountsFramesAndFlips)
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
    EXPECT_EQ (&analyser.readableSnapshot(), &next);
    EXPECT_EQ (analyser.readableSnapshot().outputSpectrum[10], 0.25f);
    EXPECT_EQ (analyser.readableSnapshot().analysedInput, 2);

    analyser.publish();
    EXPECT_EQ (analyser.getFrameCounter(), 2);
    EXPECT_NE (&analyser.readableSnapshot(), &next);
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
