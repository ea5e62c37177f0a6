/*
 * Tests the release curves and the ducking envelope. releaseShapeValue maps release progress from
 * 0 to 1 onto each curve; it is checked at half way, at both ends, and for never falling. Each
 * envelope is built with prepare, setEnabled and setParameters in that order, then fed one
 * sidechain level per sample, and each returned gain is checked. The gain drops toward 1 - amount
 * on loud input and, once the detector is cleared and the hold is over, climbs back to 1 along the
 * chosen curve. A final test requires the peak follower to fall to exactly zero.
 */
#include "engine/DuckingEnvelope.h"
#include "engine/PeakFollower.h"
#include "engine/ReleaseShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Vandrell;

namespace
{
// At 64 kHz one sample is 1/64 ms exactly, so hold and release counts can be written in
// samples; the 10 ms detector decay is long next to the 220-sample silence reset.
constexpr double countingRate = 64000.0;
// At 64 samples per ms, 10 samples is 0.15625 ms, which a float holds exactly. Sample counts
// therefore convert to times and back without rounding.
constexpr float samplesMs (float samples) { return samples / 64.0f; }

DuckingEnvelope makeEnvelope (double sampleRate, float amount, float attackMs, float releaseMs, float holdMs, int shape)
{
    DuckingEnvelope envelope;
    envelope.prepare (sampleRate);
    envelope.setEnabled (true);
    envelope.setParameters (amount, attackMs, releaseMs, holdMs, shape);
    return envelope;
}

// Feeds `loud` samples at 1.0, then silence; returns the gain of every silent sample,
// index 0 being the first quiet sample.
std::vector<float> gainsAfterBurst (DuckingEnvelope& envelope, int loud, int quiet)
{
    for (int i = 0; i < loud; ++i)
        envelope.process (1.0f);

    std::vector<float> gains;
    for (int i = 0; i < quiet; ++i)
        gains.push_back (envelope.process (0.0f));

    return gains;
}
} // namespace

TEST (ReleaseShape, CurvesAtHalfProgress)
{
    struct Case { int shape; float expected; };
    const Case cases[] = {
        { Linear, 0.5f },
        { Exponential, 0.8808f },
        { Logarithmic, 0.7404f },
        { SCurve, 0.5f },
        { HoldRelease, 0.2857f },
        { Punch, 0.9953f },
        { 7, 0.5f },   // unknown shapes are linear
        { -1, 0.5f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (releaseShapeValue (c.shape, 0.5f), c.expected, 1.0e-4f) << "shape " << c.shape;
}

TEST (ReleaseShape, EveryCurveRunsFromZeroToOne)
{
    for (int shape = 0; shape < numReleaseShapes; ++shape)
    {
        EXPECT_EQ (releaseShapeValue (shape, 0.0f), 0.0f) << releaseShapeNames[(size_t) shape];
        EXPECT_NEAR (releaseShapeValue (shape, 1.0f), 1.0f, 1.0e-5f) << releaseShapeNames[(size_t) shape];

        auto previous = 0.0f;
        for (int i = 1; i <= 100; ++i)
        {
            const auto y = releaseShapeValue (shape, (float) i / 100.0f);
            EXPECT_GE (y, previous) << releaseShapeNames[(size_t) shape] << " at " << i;
            previous = y;
        }
    }
}

TEST (ReleaseShape, HoldReleaseStaysFlatForThirtyPercent)
{
    // HoldRelease stays at 0 until 0.3, then rises linearly over the remaining 0.7. So 0.65 gives
    // (0.65 - 0.3) / 0.7 = 0.5, and 0.5 gives 0.2 / 0.7 = 0.2857, the half-progress value above.
    EXPECT_EQ (releaseShapeValue (HoldRelease, 0.29f), 0.0f);
    EXPECT_NEAR (releaseShapeValue (HoldRelease, 0.65f), 0.5f, 1.0e-6f);
}

TEST (DuckingEnvelope, InstantAttackReachesDuckLevelOnFirstLoudSample)
{
    // A 0.1 ms attack, about 4.8 samples at 48 kHz, must still reach 1 - 0.5 on the first loud
    // sample. The preceding silent sample leaves the gain at 1.
    auto envelope = makeEnvelope (48000.0, 0.5f, 0.1f, 100.0f, 0.0f, Linear);
    EXPECT_EQ (envelope.process (0.0f), 1.0f);
    EXPECT_EQ (envelope.process (0.5f), 0.5f);
}

TEST (DuckingEnvelope, SlowAttackApproachesWithOnePole)
{
    auto envelope = makeEnvelope (48000.0, 0.5f, 0.2f, 100.0f, 0.0f, Linear);
    // 0.2 ms at 48 kHz is 9.6 samples, so c = exp(-1/9.6), about 0.901.
    const auto c = std::exp (-1.0f / (float) (0.2 * 0.001 * 48000.0));
    EXPECT_FLOAT_EQ (envelope.getAttackCoefficient(), c);

    const auto first = envelope.process (1.0f);
    // A one-pole step from unity toward the duck level, (1 - c) x 0.5 + c x previous, with 1 as
    // the first previous gain.
    EXPECT_FLOAT_EQ (first, (1.0f - c) * 0.5f + c);
    const auto second = envelope.process (1.0f);
    EXPECT_FLOAT_EQ (second, (1.0f - c) * 0.5f + c * first);
}

TEST (DuckingEnvelope, FullAmountDucksToExactlyZero)
{
    // The test requires an amount of 0.99, as well as 1, to end at a gain and target of exactly 0
    // within one second.
    for (auto amount : { 0.99f, 1.0f })
    {
        auto envelope = makeEnvelope (48000.0, amount, 5.0f, 100.0f, 0.0f, Exponential);
        auto gain = 1.0f;
        for (int i = 0; i < 48000 && gain > 0.0f; ++i)
            gain = envelope.process (0.8f);

        EXPECT_EQ (gain, 0.0f) << "amount " << amount;
        EXPECT_EQ (envelope.getTarget(), 0.0f);
    }
}

TEST (DuckingEnvelope, DisabledEnvelopeKeepsItsState)
{
    auto envelope = makeEnvelope (48000.0, 0.6f, 0.0f, 100.0f, 0.0f, Linear);
    envelope.process (1.0f);
    const auto gain = envelope.getGain();
    const auto detector = envelope.getDetector();

    // While disabled, every sample returns unity and leaves the gain and detector frozen.
    envelope.setEnabled (false);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ (envelope.process (i % 2 == 0 ? 1.0f : 0.0f), 1.0f);

    EXPECT_EQ (envelope.getGain(), gain);
    EXPECT_EQ (envelope.getDetector(), detector);

    envelope.setEnabled (true);
    // Once re-enabled, one loud sample brings the gain to 1 - 0.6 = 0.4.
    EXPECT_NEAR (envelope.process (1.0f), 0.4f, 1.0e-6f);
}

TEST (DuckingEnvelope, TinyAmountReturnsUnityAtOnce)
{
    auto envelope = makeEnvelope (48000.0, 0.8f, 0.0f, 100.0f, 0.0f, Linear);
    envelope.process (1.0f);
    ASSERT_NEAR (envelope.getGain(), 0.2f, 1.0e-6f);

    // An amount of 0.0009 must jump straight to unity rather than release gradually.
    envelope.setParameters (0.0009f, 0.0f, 100.0f, 0.0f, Linear);
    EXPECT_EQ (envelope.process (1.0f), 1.0f);
    EXPECT_EQ (envelope.getGain(), 1.0f);
}

TEST (DuckingEnvelope, HoldAndReleaseTimingToTheSample)
{
    // The detector is cleared on the 220th quiet sample (index 219), so the gain starts
    // to rise there, after the hold.
    struct Case { float holdSamples; float releaseSamples; int firstRise; int fullAt; };
    // Holds add samples after index 219: a 5-sample hold delays the rise to 223. A release of r
    // samples reaches 1 at r - 1 samples after the rise, so 10 samples gives 219 + 9 = 228. Holds
    // of 1 sample or less, and releases of 0.5 or 1 sample, add nothing.
    const Case cases[] = {
        { 0.0f, 10.0f, 219, 228 },
        { 0.5f, 10.0f, 219, 228 },  // hold shorter than a sample
        { 1.0f, 10.0f, 219, 228 },  // one sample of hold also releases on the first rising sample
        { 5.0f, 10.0f, 223, 232 },
        { 0.0f, 0.5f, 219, 219 },   // release truncating to 0 samples still takes one
        { 3.0f, 1.0f, 221, 221 },
    };

    for (const auto& c : cases)
    {
        auto envelope = makeEnvelope (countingRate, 0.5f, 0.0f, samplesMs (c.releaseSamples), samplesMs (c.holdSamples), Linear);
        const auto gains = gainsAfterBurst (envelope, 5, 300);

        int firstRise = -1, fullAt = -1;
        for (int i = 0; i < (int) gains.size(); ++i)
        {
            if (firstRise < 0 && gains[(size_t) i] > 0.5f)
                firstRise = i;
            if (fullAt < 0 && gains[(size_t) i] == 1.0f)
                fullAt = i;
        }

        EXPECT_EQ (firstRise, c.firstRise) << "hold " << c.holdSamples << " release " << c.releaseSamples;
        EXPECT_EQ (fullAt, c.fullAt) << "hold " << c.holdSamples << " release " << c.releaseSamples;
    }
}

TEST (DuckingEnvelope, LinearReleaseRisesInEqualSteps)
{
    auto envelope = makeEnvelope (countingRate, 0.5f, 0.0f, samplesMs (10.0f), 0.0f, Linear);
    const auto gains = gainsAfterBurst (envelope, 5, 240);

    // A 10-sample linear release from 0.5: step k after index 218 is 0.5 + 0.5 x k / 10, so step 5
    // gives 0.75.
    for (int step = 1; step < 10; ++step)
        EXPECT_NEAR (gains[(size_t) (218 + step)], 0.5f + 0.5f * (float) step / 10.0f, 1.0e-6f) << step;
}

TEST (DuckingEnvelope, QuietSidechainIsSilentOnIts220thSample)
{
    // At 48 kHz the detector alone would need about 2200 samples to fall below 0.01.
    auto envelope = makeEnvelope (48000.0, 0.5f, 0.0f, 0.0f, 0.0f, Linear);
    // With 0 ms release, the gain returns to 1 in the same sample the detector is cleared.
    const auto gains = gainsAfterBurst (envelope, 10, 230);

    EXPECT_EQ (gains[218], 0.5f);
    EXPECT_EQ (gains[219], 1.0f);
}

TEST (DuckingEnvelope, RecurringCrossingsKeepTheDetectorUp)
{
    struct Case { int spacing; bool staysDucked; };
    // A crossing every 200 samples arrives before the 220-sample silence reset, so the gain never
    // leaves 0.5. At 300 the reset comes first and the gain rises.
    const Case cases[] = { { 200, true }, { 300, false } };

    for (const auto& c : cases)
    {
        auto envelope = makeEnvelope (48000.0, 0.5f, 0.0f, 0.0f, 0.0f, Linear);
        auto maxGain = 0.0f;

        for (int i = 0; i < 48000; ++i)
        {
            const auto g = envelope.process (i % c.spacing == 0 ? 1.0f : 0.0f);
            // Sample 0 is loud and ducks at once, so only later samples decide whether the gain
            // ever rose.
            if (i > 0)
                maxGain = std::max (maxGain, g);
        }

        EXPECT_EQ (maxGain == 0.5f, c.staysDucked) << "spacing " << c.spacing;
    }
}

TEST (DuckingEnvelope, LoweringAmountReleasesToTheNewDuckLevel)
{
    auto envelope = makeEnvelope (countingRate, 0.8f, 0.0f, samplesMs (20.0f), 0.0f, Linear);
    envelope.process (1.0f);
    ASSERT_NEAR (envelope.getGain(), 0.2f, 1.0e-6f);

    // Lowering the amount from 0.8 to 0.5 puts the target above the current 0.2. The release
    // climbs toward 1 in steps of 0.8 / 20 = 0.04, can pass 0.5 by at most one step, and the
    // attack then pulls it back.
    envelope.setParameters (0.5f, 0.0f, samplesMs (20.0f), 0.0f, Linear);

    // The release heads for 1 and overshoots 0.5 by one step; the attack catches it.
    auto gain = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        gain = envelope.process (1.0f);
        EXPECT_LE (gain, 0.5f + 0.8f / 20.0f + 1.0e-6f);
    }

    EXPECT_EQ (gain, 0.5f);
}

TEST (DuckingEnvelope, NewOnsetDuringReleaseAttacksFromCurrentGain)
{
    auto envelope = makeEnvelope (countingRate, 0.5f, 0.0f, samplesMs (100.0f), 0.0f, Linear);
    gainsAfterBurst (envelope, 5, 240);
    // 240 quiet samples is past the 220-sample reset but well inside the 100-sample release, so
    // the gain is still rising.
    ASSERT_TRUE (envelope.isReleasing());

    EXPECT_EQ (envelope.process (1.0f), 0.5f);
    EXPECT_FALSE (envelope.isReleasing());
}

TEST (DuckingEnvelope, AbsurdTimesAreClampedNotOverflowed)
{
    auto envelope = makeEnvelope (192000.0, 0.5f, 0.0f, 100.0f, 0.0f, Linear);
    constexpr auto intMax = std::numeric_limits<int>::max();

    // 1e12 ms overflows an int count of samples, so hold and release stop at INT_MAX.
    envelope.setParameters (0.5f, 1.0e12f, 1.0e12f, 1.0e12f, Linear);
    EXPECT_EQ (envelope.getHoldSamples(), intMax);
    EXPECT_EQ (envelope.getReleaseSamples(), intMax);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // NaN times give a hold of 0, a release of 1 sample and an attack coefficient of 0, which
    // means instant attack.
    envelope.setParameters (0.5f, nan, nan, nan, Linear);
    EXPECT_EQ (envelope.getHoldSamples(), 0);
    EXPECT_EQ (envelope.getReleaseSamples(), 1);
    EXPECT_EQ (envelope.getAttackCoefficient(), 0.0f);
}

TEST (PeakFollower, DecaysToZeroInsteadOfSubnormal)
{
    auto level = 1.0f;
    for (int i = 0; i < 200000 && level > 0.0f; ++i)
    {
        // Decay by 0.999 per sample from 1.0 would pass through subnormal values. Each step must
        // instead give 0 or a normal float, and the level must reach 0 within 200000 samples.
        level = followPeak (level, 0.0f, 0.999f);
        ASSERT_TRUE (level == 0.0f || std::isnormal (level)) << "sample " << i;
    }

    EXPECT_EQ (level, 0.0f);
}
