/*
 * Tests for SpectralEnvelopeBank, which follows an envelope in each of 1025 bins for each of four
 * inputs. The fixture prepares the bank at 48 kHz and feeds whole spectra through updateInput.
 * Each call counts as one frame, so attack, hold and release are checked as frame counts: a frame
 * is about 10.67 ms. The tests cover the trigger threshold, per-bin detection, attack and release
 * timing, and the release curves from applySpectralReleaseShape. They also check how
 * getCombinedGain multiplies the active inputs and that invalid indices or non-finite values give
 * neutral, finite results.
 */
#include "engine/ReleaseShape.h"
#include "engine/SpectralEnvelopeBank.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using namespace Vandrell;

namespace
{
// Must match the bin count passed to the bank below, because updateInput reads this many
// magnitudes from the buffer.
constexpr int numBins = 1025;

// A bank at 48 kHz: 93.75 frames per second.
struct BankFixture : ::testing::Test
{
    BankFixture() { bank.prepare (48000.0); }

    std::vector<float> spectrum (float everyBin) const { return std::vector<float> ((size_t) numBins, everyBin); }

    // The defaults are instant attack, 100 ms release, no hold, the Linear shape and input 0, so
    // each test passes only the values it varies.
    void frame (const std::vector<float>& magnitudes, float attackMs = 0.0f, float releaseMs = 100.0f,
                float holdMs = 0.0f, int shape = Linear, int input = 0)
    {
        bank.updateInput (input, magnitudes.data(), attackMs, releaseMs, holdMs, shape);
    }

    // Frames without trigger until the input's release has ended; returns how many ran.
    int framesUntilInactive (int input = 0, float releaseMs = 100.0f, float holdMs = 0.0f)
    {
        const auto quiet = spectrum (0.0f);
        int frames = 0;
        // The 10000-frame cap turns a release that never ends into a failed count instead of a
        // hung test.
        while (bank.isActive (input) && frames < 10000)
        {
            // Timing is passed again with every frame, so the quiet frames must repeat the release
            // and hold of the triggering frame.
            frame (quiet, 0.0f, releaseMs, holdMs, Linear, input);
            ++frames;
        }
        return frames;
    }

    // Built with four inputs, so only input indices 0 to 3 are valid.
    SpectralEnvelopeBank bank { numBins, 4 };
};
} // namespace

TEST_F (BankFixture, TriggerNeedsABinAboveOneHalf)
{
    auto magnitudes = spectrum (0.5f);
    frame (magnitudes);
    EXPECT_FALSE (bank.isActive (0));
    EXPECT_EQ (bank.getEnvelope (0, 10), 0.0f);

    // The next float above 0.5 in a single bin is enough to trigger the whole input, which shows
    // the test is strictly greater than 0.5. With instant attack, bin 10 then jumps to 1.
    magnitudes[700] = std::nextafter (0.5f, 1.0f);
    frame (magnitudes);
    EXPECT_TRUE (bank.isActive (0));
    EXPECT_EQ (bank.getEnvelope (0, 10), 1.0f);
}

TEST_F (BankFixture, BinsAtTheDetectionThresholdAreNotDetected)
{
    // The expected detections fit m / (m + 0.05): 1 / 1.05 = 20/21 for bin 0 and 0.01 / 0.06 =
    // 0.2/1.2 for bin 5. The 0.003 bins are below the threshold and read 0. Bin 5 still reaches
    // envelope 1 because bin 0 triggers the input.
    auto magnitudes = spectrum (0.003f);
    magnitudes[0] = 1.0f;
    magnitudes[5] = 0.01f;
    frame (magnitudes);

    EXPECT_EQ (bank.getDetection (0, 1), 0.0f);
    EXPECT_EQ (bank.getEnvelope (0, 1), 0.0f);
    EXPECT_NEAR (bank.getDetection (0, 0), 20.0f / 21.0f, 1e-6f);
    EXPECT_NEAR (bank.getDetection (0, 5), 0.2f / 1.2f, 1e-6f);
    EXPECT_EQ (bank.getEnvelope (0, 5), 1.0f);
}

TEST_F (BankFixture, AttackCountsInFrames)
{
    struct Case { float attackMs; float expectedAfterOneFrame; };
    // One frame moves the envelope by 1 - exp(-2.2 / attackFrames). For example, 100 ms is 9.375
    // frames, which gives 1 - exp(-2.2 / 9.375).
    const Case cases[] {
        { 0.1f, 1.0f },                                  // instant
        { 10.0f, 1.0f - std::exp (-2.2f) },              // 0.94 frames, taken as 1
        { 100.0f, 1.0f - std::exp (-2.2f / 9.375f) },
    };

    for (const auto& c : cases)
    {
        bank.reset();
        frame (spectrum (1.0f), c.attackMs);
        EXPECT_NEAR (bank.getEnvelope (0, 300), c.expectedAfterOneFrame, 1e-6f) << c.attackMs << " ms";
    }
}

TEST_F (BankFixture, HoldAndReleaseLengthsInFrames)
{
    struct Case { float releaseMs; float holdMs; int expectedFrames; };
    const Case cases[] {
        { 0.0f, 0.0f, 1 },     // one-frame release
        { 100.0f, 0.0f, 9 },   // 9.375 frames, truncated
        { 100.0f, 50.0f, 13 }, // 4 hold frames, then 9
        { 5.0f, 10.0f, 1 },    // under a frame of hold is none; under a frame of release takes one
    };

    for (const auto& c : cases)
    {
        bank.reset();
        // The triggering frame is not counted; framesUntilInactive counts only the quiet frames
        // after it.
        frame (spectrum (1.0f), 0.0f, c.releaseMs, c.holdMs);
        EXPECT_EQ (framesUntilInactive (0, c.releaseMs, c.holdMs), c.expectedFrames)
            << "release " << c.releaseMs << " ms, hold " << c.holdMs << " ms";
        EXPECT_EQ (bank.getEnvelope (0, 300), 0.0f);
    }
}

TEST_F (BankFixture, ReleaseFollowsTheSnapshotAlongTheCurve)
{
    frame (spectrum (1.0f), 100.0f); // envelope below 1 after one slow attack frame
    const float start = bank.getEnvelope (0, 200);
    ASSERT_LT (start, 1.0f);

    const auto quiet = spectrum (0.0f);
    frame (quiet, 0.0f, 100.0f, 0.0f, Exponential); // first release step: x = 1/9
    EXPECT_TRUE (bank.isReleasing (0));
    EXPECT_EQ (bank.getDetection (0, 200), 0.0f);
    // The release scales the level held when the release began, so it falls from start rather than
    // from 1.
    EXPECT_NEAR (bank.getEnvelope (0, 200),
                 start * (1.0f - SpectralEnvelopeBank::applySpectralReleaseShape (Exponential, 1.0f / 9.0f)), 1e-6f);

    // A trigger during the release attacks again from where it got to.
    const float reached = bank.getEnvelope (0, 200);
    frame (spectrum (1.0f), 0.0f);
    EXPECT_FALSE (bank.isReleasing (0));
    EXPECT_EQ (bank.getEnvelope (0, 200), 1.0f);
    EXPECT_LT (reached, 1.0f);
}

TEST (SpectralEnvelopeBank, ReleaseCurves)
{
    struct Case { int shape; float x; float expected; };
    // The expected values trace the curves. Exponential is (1 - e^(-5x)) / (1 - e^(-5)).
    // Logarithmic is log(1 + 10x) / log(11). SCurve is 3x² - 2x³, which gives 0.15625 at x = 0.25.
    // Punch is the k = 12 exponential raised to 0.7. Shapes 9 and -1 fall back to linear.
    const Case cases[] {
        { Linear, 0.5f, 0.5f },
        { Exponential, 0.5f, (1.0f - std::exp (-2.5f)) / (1.0f - std::exp (-5.0f)) },
        { Logarithmic, 0.5f, std::log (6.0f) / std::log (11.0f) },
        { SCurve, 0.25f, 0.15625f },
        { HoldRelease, 0.5f, (1.0f - std::exp (-2.5f)) / (1.0f - std::exp (-5.0f)) },
        { Punch, 0.5f, std::pow ((1.0f - std::exp (-6.0f)) / (1.0f - std::exp (-12.0f)), 0.7f) },
        { 9, 0.3f, 0.3f },
        { -1, 0.3f, 0.3f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (SpectralEnvelopeBank::applySpectralReleaseShape (c.shape, c.x), c.expected, 1e-6f) << "shape " << c.shape;
        // Every shape, known or not, must map 0 to 0 and 1 to 1.
        EXPECT_NEAR (SpectralEnvelopeBank::applySpectralReleaseShape (c.shape, 1.0f), 1.0f, 1e-6f) << "shape " << c.shape;
        EXPECT_EQ (SpectralEnvelopeBank::applySpectralReleaseShape (c.shape, 0.0f), 0.0f) << "shape " << c.shape;
    }
}

TEST_F (BankFixture, CombinedGainMultipliesActiveInputs)
{
    frame (spectrum (1.0f), 0.0f, 100.0f, 0.0f, Linear, 0);
    frame (spectrum (1.0f), 0.0f, 100.0f, 0.0f, Linear, 1);

    struct Case { std::array<float, 4> amounts; std::array<bool, 4> active; float expected; };
    // The gain is the product of 1 - amount × envelope over the active inputs: 0.5 × 0.5 = 0.25.
    // Inputs 2 and 3 are flagged active but have never triggered, so they contribute a factor of
    // 1. An amount of 1.5 would go negative and reads 0.
    const Case cases[] {
        { { 0.5f, 0.5f, 1.0f, 1.0f }, { true, true, false, false }, 0.25f },
        { { 0.5f, 0.5f, 1.0f, 1.0f }, { true, false, false, false }, 0.5f },
        { { 0.99f, 0.0f, 0.0f, 0.0f }, { true, false, false, false }, 0.0f }, // not 1 - 0.99
        { { 0.98f, 0.0f, 0.0f, 0.0f }, { true, false, false, false }, 0.02f },
        { { 1.0f, 1.0f, 1.0f, 1.0f }, { false, false, true, true }, 1.0f },   // inputs 2, 3 never triggered
        { { 1.5f, 0.0f, 0.0f, 0.0f }, { true, false, false, false }, 0.0f },  // limited at 0
    };

    for (const auto& c : cases)
        EXPECT_NEAR (bank.getCombinedGain (300, c.amounts.data(), c.active.data()), c.expected, 1e-6f);
}

TEST_F (BankFixture, CombinedGainWithEnvelopeAt99PercentIsZero)
{
    frame (spectrum (1.0f), 100.0f); // envelope below 1
    // Attack frames are repeated until the envelope reaches 0.99, with at most 60 more frames.
    for (int i = 0; i < 60 && bank.getEnvelope (0, 0) < 0.99f; ++i)
        frame (spectrum (1.0f), 100.0f);

    ASSERT_GE (bank.getEnvelope (0, 0), 0.99f);
    ASSERT_LT (bank.getEnvelope (0, 0), 1.0f);

    const std::array<float, 4> amounts { 0.99f, 0.0f, 0.0f, 0.0f };
    const std::array<bool, 4> active { true, false, false, false };
    // Here 1 - 0.99 × 0.99 is about 0.02, the same gain that the 0.98 case keeps above, yet this
    // one must read exactly 0.
    EXPECT_EQ (bank.getCombinedGain (0, amounts.data(), active.data()), 0.0f);
}

TEST_F (BankFixture, OutOfRangeBinsAndInputsAreNeutral)
{
    const std::array<float, 4> amounts { 1.0f, 1.0f, 1.0f, 1.0f };
    const std::array<bool, 4> active { true, true, true, true };
    frame (spectrum (1.0f));

    // Bins and inputs outside the bank read as gain 1 and detection 0. Updates to input 4 or -1
    // change nothing.
    EXPECT_EQ (bank.getCombinedGain (-1, amounts.data(), active.data()), 1.0f);
    EXPECT_EQ (bank.getCombinedGain (numBins, amounts.data(), active.data()), 1.0f);
    EXPECT_EQ (bank.getDetection (0, numBins), 0.0f);
    EXPECT_EQ (bank.getDetection (4, 0), 0.0f);
    EXPECT_EQ (bank.getDetection (-1, 0), 0.0f);

    const auto loud = spectrum (1.0f);
    bank.updateInput (4, loud.data(), 0.0f, 100.0f, 0.0f, Linear);
    bank.updateInput (-1, loud.data(), 0.0f, 100.0f, 0.0f, Linear);
    EXPECT_FALSE (bank.isActive (4));
}

TEST_F (BankFixture, NonFiniteMagnitudesCannotPoisonTheRows)
{
    auto magnitudes = spectrum (1.0f);
    magnitudes[3] = std::numeric_limits<float>::quiet_NaN();
    magnitudes[4] = std::numeric_limits<float>::infinity();
    // A NaN bin must detect as 0 and an infinite bin as 1. An infinite attack and a NaN release
    // must still give usable timing.
    frame (magnitudes, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.0f);

    EXPECT_EQ (bank.getDetection (0, 3), 0.0f);
    EXPECT_EQ (bank.getDetection (0, 4), 1.0f);

    const int frames = framesUntilInactive (0, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    // A NaN release is handled like a release shorter than one frame: the input ends after a
    // single frame.
    EXPECT_EQ (frames, 1);

    const std::array<float, 4> amounts { 1.0f, 0.0f, 0.0f, 0.0f };
    const std::array<bool, 4> active { true, false, false, false };
    for (int bin = 0; bin < numBins; ++bin)
        ASSERT_TRUE (std::isfinite (bank.getCombinedGain (bin, amounts.data(), active.data())));
}
