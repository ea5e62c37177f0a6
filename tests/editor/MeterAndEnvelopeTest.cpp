/*
 * Tests the level meter and the envelope display by stopping their own timers and calling
 * timerCallback by hand, so each tick is one exact animation step. Each fixture feeds its
 * component from values the test owns: a float read through a lambda for the meter, two atomics
 * passed by address for the envelope. Between ticks the tests read the smoothed levels, the peak,
 * and the history arrays, or paint the component and check pixel colours. Each numeric expectation
 * below is the decay or smoothing rule traced tick by tick.
 */
#include "editor/EnvelopeVisualizer.h"
#include "editor/MeterComponent.h"
#include "editor/Palette.h"
#include "tests/support/ComponentTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vandrell;
using namespace Vandrell::ComponentTesting;

namespace
{
// Holds one meter whose level source is the fixture's own float, so a test changes the input by
// assigning `level` between ticks.
struct MeterFixture : ::testing::Test
{
    MeterFixture()
    {
        meter.stopTimer(); // the test ticks it
        // The lambda captures `this` and reads `level` on each tick, so the meter sees every value
        // set between ticks.
        meter.setLevelSource ([this] { return level; });
    }

    // Each call to timerCallback is one frame of the meter's animation; `n` frames are run in a
    // row.
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            meter.timerCallback();
    }

    MeterComponent meter;
    float level = 0.0f;
};

// Two values that, unlike in the processor, do not lie next to each other in memory.
struct EnvelopeFixture : ::testing::Test
{
    EnvelopeFixture()
    {
        display.stopTimer();
        // Both addresses are given. A source with a null member is treated as no source, as the
        // source-less envelope test shows.
        display.setGainSource ({ &gain, &peak });
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            display.timerCallback();
    }

    std::atomic<float> gain { 1.0f };
    // The 64 bytes keep `peak` away from `gain`, so the display must use each pointer it was
    // given.
    char padding[64] {};
    std::atomic<float> peak { 0.0f };
    EnvelopeVisualizer display;
};
} // namespace

TEST_F (MeterFixture, RisesAtOnceAndFallsSlowly)
{
    level = 1.0f;
    tick();
    EXPECT_FLOAT_EQ (meter.getDisplayLevel(), 1.0f);

    level = 0.0f;
    // The level falls by a factor of 0.85 per tick: 1 × 0.85 = 0.85, × 0.85 = 0.7225, × 0.85 =
    // 0.614125.
    const float falls[] { 0.85f, 0.7225f, 0.614125f };
    for (auto expected : falls)
    {
        tick();
        EXPECT_NEAR (meter.getDisplayLevel(), expected, 1.0e-6f);
    }

    // The glow (above 0.05) lasts 18 ticks after the drop and is gone at the 19th.
    tick (15);
    // After 3 + 15 = 18 falling ticks the level is 0.85^18 ≈ 0.054, still above 0.05.
    EXPECT_GT (meter.getDisplayLevel(), 0.05f);
    tick();
    // The 19th tick gives 0.85^19 ≈ 0.046.
    EXPECT_LT (meter.getDisplayLevel(), 0.05f);
}

TEST_F (MeterFixture, PeakHoldsThirtyTicksThenShrinksUntilItVanishes)
{
    level = 0.8f;
    tick();
    level = 0.0f;

    // The peak stays at 0.8 for 30 ticks after the level drops.
    tick (30);
    EXPECT_FLOAT_EQ (meter.getPeakLevel(), 0.8f);

    tick();
    // The first shrinking tick gives 0.8 × 0.95 = 0.76.
    EXPECT_NEAR (meter.getPeakLevel(), 0.76f, 1.0e-6f);

    // 0.8 x 0.95^n falls to 0.01 or less after 86 shrinking ticks.
    tick (84);
    // After 1 + 84 = 85 shrinks the peak is 0.8 × 0.95^85 ≈ 0.0102; the next shrink takes it to
    // about 0.0097.
    EXPECT_GT (meter.getPeakLevel(), 0.01f);
    tick();
    EXPECT_LE (meter.getPeakLevel(), 0.01f);
}

TEST_F (MeterFixture, EqualLevelRestartsThePeakHold)
{
    level = 0.5f;
    tick();
    level = 0.2f;
    // These 20 ticks stay inside the 30-tick hold of the first 0.5, so the peak is still 0.5 here.
    tick (20);
    level = 0.5f;
    tick();
    level = 0.0f;
    tick (30);
    // Without the restart, the hold would have ended 30 ticks after the first 0.5, and the peak
    // would now be shrinking.
    EXPECT_FLOAT_EQ (meter.getPeakLevel(), 0.5f);
}

TEST (Meter, WithoutSourceTheTimerDoesNothing)
{
    MeterComponent meter;
    meter.stopTimer();
    meter.timerCallback();
    // With no level source, a tick leaves both levels at their starting zero.
    EXPECT_EQ (meter.getDisplayLevel(), 0.0f);
    EXPECT_EQ (meter.getPeakLevel(), 0.0f);
}

TEST (Meter, BarHangsFromTheTopAndTurnsTowardTheHighColour)
{
    struct Case { float level; int filledRows; bool pink; };
    // In a 100-pixel-high meter the bar spans 98 rows. The test expects 24 filled rows at 0.25 and
    // all 98 at 1.0, pink only at full level.
    const Case cases[] { { 0.25f, 24, false }, { 1.0f, 98, true } };

    for (const auto& c : cases)
    {
        MeterComponent m;
        m.stopTimer();
        m.setColours (Palette::surfaceColour.withAlpha (0.12f), Palette::accentColour, Palette::heavyDuckColour);
        m.setSize (28, 100);
        m.setLevelSource ([&c] { return c.level; });
        m.timerCallback();

        const auto image = snapshot (m);
        // Samples the middle of the bar, starting from row 1 and hanging downward: row 13 at 0.25.
        const auto inBar = image.getPixelAt (3, 1 + c.filledRows / 2);
        EXPECT_EQ (isPinkish (inBar), c.pink) << c.level << " " << inBar.toDisplayString (true);
        EXPECT_EQ (isCyanish (inBar), ! c.pink) << c.level << " " << inBar.toDisplayString (true);

        // Below the bar only the track shows (the peak line is at the bar's end).
        if (c.filledRows + 6 < 98)
        {
            const auto below = image.getPixelAt (3, 1 + c.filledRows + 6);
            EXPECT_FALSE (isCyanish (below) || isPinkish (below)) << below.toDisplayString (true);
        }
    }
}

TEST (Meter, AnySizeAndLevelDrawsWithoutFault)
{
    // Covers zero-size and one-pixel meters and levels of 0, below the glow threshold, and above
    // 1. A fault in painting fails the test.
    for (auto size : { juce::Point<int> { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 200 }, { 1200, 1200 } })
        for (float level : { 0.0f, 0.03f, 0.5f, 1.0f, 3.0f })
        {
            MeterComponent meter;
            meter.stopTimer();
            meter.setSize (size.x, size.y);
            meter.setLevelSource ([level] { return level; });
            meter.timerCallback();
            paintOnly (meter);
        }
}

//==============================================================================
TEST_F (EnvelopeFixture, GainAndPeakAreSmoothedByHalfPerTick)
{
    struct Step { float gain, peak, smoothedGain, smoothedPeak; };
    // Each tick halves the distance to the target. Gain goes 1 → 0.75 → 0.625 → 0.5625 toward 0.5.
    // Peak goes 0 → 0.4 → 0.6, then halves to 0.3 when the target drops to 0.
    const Step steps[] {
        { 0.5f, 0.8f, 0.75f, 0.4f },
        { 0.5f, 0.8f, 0.625f, 0.6f },
        { 0.5f, 0.0f, 0.5625f, 0.3f },
    };

    for (const auto& s : steps)
    {
        gain = s.gain;
        peak = s.peak;
        tick();
        EXPECT_FLOAT_EQ (display.getSmoothedGain(), s.smoothedGain);
        EXPECT_FLOAT_EQ (display.getSmoothedPeak(), s.smoothedPeak);
        // The newest smoothed value is appended at the back of each history.
        EXPECT_FLOAT_EQ (display.getGainHistory().back(), s.smoothedGain);
        EXPECT_FLOAT_EQ (display.getPeakHistory().back(), s.smoothedPeak);
    }
}

TEST_F (EnvelopeFixture, NewValuesEnterAtTheRightAndMoveLeftOnePlacePerTick)
{
    // Both histories start filled with the starting values: gain 1, peak 0.
    EXPECT_FLOAT_EQ (display.getGainHistory().front(), 1.0f);
    EXPECT_FLOAT_EQ (display.getPeakHistory().front(), 0.0f);

    gain = 0.0f;
    tick();
    // Index 127 is the newest slot. After this tick it holds 0.5, halfway from 1 to 0.
    const auto first = display.getGainHistory()[127];
    gain = 1.0f;
    tick (3);

    const auto& history = display.getGainHistory();
    // Three more ticks move that value three places left, from 127 to 124.
    EXPECT_FLOAT_EQ (history[124], first);
    // Slot 123 still holds a starting value of 1.0 from before the gain dropped.
    EXPECT_FLOAT_EQ (history[123], 1.0f);

    // A full width later the picture holds only the new steady value.
    gain = 0.25f;
    // The first 30 ticks let the smoothing reach 0.25 (the gap halves 30 times). The next 128 push
    // every older value out of the history.
    tick (128 + 30);
    EXPECT_NEAR (display.getGainHistory().front(), 0.25f, 1.0e-6f);
}

TEST (Envelope, WithoutSourceTheTimerDoesNothing)
{
    EnvelopeVisualizer display;
    display.stopTimer();
    display.timerCallback();
    EXPECT_EQ (display.getSmoothedGain(), 1.0f);
    EXPECT_EQ (display.getGainHistory()[127], 1.0f);

    std::atomic<float> gain { 0.0f };
    display.setGainSource ({ &gain, nullptr }); // half a source is no source
    display.timerCallback();
    // Gain without a peak is still no source, so the smoothed gain stays at its starting 1.
    EXPECT_EQ (display.getSmoothedGain(), 1.0f);
}

TEST_F (EnvelopeFixture, GainLineSitsAtTenPercentUndisturbedAndNinetyFiveFullyDucked)
{
    display.setSize (256, 100);

    struct Case { float gain; int lineY; };
    for (const auto& c : { Case { 1.0f, 10 }, Case { 0.0f, 95 } })
    {
        gain = c.gain;
        // Settles the smoothing and refills the whole history, so the line is flat at the sampled
        // column.
        tick (128 + 30);
        const auto image = snapshot (display);
        // On a 100-pixel-high display, gain 1 draws at y = 10 and gain 0 at y = 95.
        EXPECT_TRUE (isCyanish (image.getPixelAt (128, c.lineY))) << c.gain;
        // Six pixels above, the pixel is not cyan, which keeps the line thin.
        EXPECT_FALSE (isCyanish (image.getPixelAt (128, c.lineY - 6))) << c.gain;
    }
}

TEST (Envelope, AnySizeDrawsWithoutFault)
{
    std::atomic<float> gain { 2.0f }, peak { -1.0f }; // out of range: limited when drawn
    for (auto size : { juce::Point<int> { 0, 0 }, { 1, 1 }, { 8, 8 }, { 9, 3 }, { 1200, 400 } })
    {
        EnvelopeVisualizer display;
        display.stopTimer();
        display.setSize (size.x, size.y);
        // Paints once before any source is set and once after a tick with out-of-range values.
        paintOnly (display);
        display.setGainSource ({ &gain, &peak });
        display.timerCallback();
        paintOnly (display);
    }
}
