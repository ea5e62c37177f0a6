/*
 * Tests the Butterworth filter cascade used to condition sidechains, and the per-input
 * SidechainFilters bank built on it. The FilterCascade tests run long sines through one, two or
 * four identical biquad stages and compare the settled level with the exact bilinear response. The
 * coefficient helpers are compared bit for bit. The PreparedFilters fixture prepares a bank at 48
 * kHz. Its tests check per-input enable, slope, frequency and index handling, the restore gain
 * that lifts a heavily filtered sidechain by up to 20 dB, the DC blocker coefficient, the peak
 * release, reset, and that redesigning allocates nothing.
 */
#include "engine/FilterCascade.h"
#include "engine/SidechainFilters.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Vandrell;

namespace
{
constexpr double rate = 48000.0;

// Level of a sine after `numStages` stages, in dB, measured after the filter settled.
// One-second windows hold whole cycles of every frequency used here.
double measuredGainDb (FilterCascade& cascade, int numStages, double frequency)
{
    // Reset first so each measurement starts from cleared stage states, since one cascade is
    // measured at several stage counts and frequencies.
    cascade.reset();
    // 48000 samples (one second) let the stages settle, then 96000 are measured. Every test
    // frequency is a whole number of hertz, so the span holds whole cycles and the RMS ratio
    // carries no partial-cycle error.
    const int settle = 48000, window = 96000;
    const auto input = TestSignals::sine (frequency, rate, settle + window);

    std::vector<float> output (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        output[i] = cascade.processSample (input[i], numStages);

    // The gain in dB is 20 log10 of the output RMS over the input RMS for the same span.
    return 20.0 * std::log10 ((double) TestSignals::rms (output, settle, window) / (double) TestSignals::rms (input, settle, window));
}

// The bilinear Butterworth's exact response at f for one stage.
double expectedStageDb (bool highPass, double corner, double f)
{
    // The bilinear transform warps frequency through tan(pi f / rate). Using the warped ratio
    // makes the expected value exact for this design across the whole band, not just near the
    // corner.
    const auto omega = std::tan (juce::MathConstants<double>::pi * f / rate) / std::tan (juce::MathConstants<double>::pi * corner / rate);
    const auto ratio = highPass ? 1.0 / omega : omega;
    // One second-order Butterworth section has |H|^2 = 1 / (1 + ratio^4). At the corner, ratio = 1
    // gives -3.01 dB. A 100 Hz high-pass tested at 50 Hz has a ratio of about 2, so about -12.3
    // dB.
    return -10.0 * std::log10 (1.0 + std::pow (ratio, 4.0));
}

bool sameCoefficients (const BiquadCoefficients& a, const BiquadCoefficients& b)
{
    // Bitwise comparison, because the tests need exactly the same design, such as two clamped
    // requests landing on one frequency, not nearly equal numbers.
    return std::memcmp (&a, &b, sizeof (BiquadCoefficients)) == 0;
}

struct PreparedFilters : public ::testing::Test
{
    void SetUp() override { filters.prepare (rate); }
    SidechainFilters filters;
};
} // namespace

TEST (FilterCascade, ResponseMatchesButterworthPerStage)
{
    struct Case { bool highPass; double corner; int slope; double testFrequency; };
    // Slopes 0, 1 and 2 map to 1, 2 and 4 identical stages. The expected dB is the single-stage
    // value times the count, and the allowance grows by 0.02 dB per stage.
    const Case cases[] = {
        { true, 100.0, 0, 100.0 },   // -3.01 dB
        { true, 100.0, 1, 100.0 },   // -6.02 dB
        { true, 100.0, 2, 100.0 },   // -12.04 dB
        { true, 100.0, 0, 50.0 },
        { true, 100.0, 1, 25.0 },
        { true, 100.0, 2, 1000.0 },  // pass band
        { false, 1000.0, 0, 1000.0 },
        { false, 1000.0, 1, 2000.0 },
        { false, 1000.0, 2, 4000.0 },
        { false, 1000.0, 2, 100.0 },
    };

    for (const auto& c : cases)
    {
        FilterCascade cascade;
        cascade.setCoefficients (c.highPass ? makeButterworthHighPass (rate, c.corner) : makeButterworthLowPass (rate, c.corner));
        const auto stages = FilterCascade::stageCountForSlope (c.slope);
        const auto expected = stages * expectedStageDb (c.highPass, c.corner, c.testFrequency);

        EXPECT_NEAR (measuredGainDb (cascade, stages, c.testFrequency), expected, 0.02 * stages)
            << (c.highPass ? "high" : "low") << "-pass " << c.corner << " Hz, " << stages << " stages, at " << c.testFrequency << " Hz";
    }
}

TEST (FilterCascade, CornerIsThreeDecibelsDownPerStage)
{
    FilterCascade cascade;
    cascade.setCoefficients (makeButterworthHighPass (rate, 100.0));

    // -3.01 dB per stage at the corner, adding up over 1, 2 and 4 stages.
    EXPECT_NEAR (measuredGainDb (cascade, 1, 100.0), -3.01, 0.02);
    EXPECT_NEAR (measuredGainDb (cascade, 2, 100.0), -6.02, 0.03);
    EXPECT_NEAR (measuredGainDb (cascade, 4, 100.0), -12.04, 0.05);
}

TEST (FilterCascade, SlopeIsTwelveDecibelsPerOctavePerStage)
{
    // An octave between a half and a quarter of the corner: a Butterworth section is
    // within a few tenths of a decibel of its 12 dB asymptote there.
    for (const auto stages : { 1, 2, 4 })
    {
        FilterCascade highPass, lowPass;
        highPass.setCoefficients (makeButterworthHighPass (rate, 200.0));
        lowPass.setCoefficients (makeButterworthLowPass (rate, 500.0));

        // Each pair is one octave in the stop band: a half and a quarter of 200 Hz for the
        // high-pass, and two and four times 500 Hz for the low-pass.
        const auto highSlope = measuredGainDb (highPass, stages, 100.0) - measuredGainDb (highPass, stages, 50.0);
        const auto lowSlope = measuredGainDb (lowPass, stages, 1000.0) - measuredGainDb (lowPass, stages, 2000.0);

        EXPECT_NEAR (highSlope, 12.0 * stages, 0.5 * stages) << stages;
        EXPECT_NEAR (lowSlope, 12.0 * stages, 0.5 * stages) << stages;
    }
}

TEST (FilterCascade, CornersAreClampedToTheUsableRange)
{
    // The low-pass corner is clamped to at most 0.499 times the rate, 23952 Hz here. 30000 Hz and
    // 1e9 Hz both give that design, while 20000 Hz does not.
    const auto top = makeButterworthLowPass (rate, 0.499 * rate);
    EXPECT_TRUE (sameCoefficients (makeButterworthLowPass (rate, 30000.0), top));
    EXPECT_TRUE (sameCoefficients (makeButterworthLowPass (rate, 1.0e9), top));
    EXPECT_FALSE (sameCoefficients (makeButterworthLowPass (rate, 20000.0), top));

    // The high-pass corner is clamped to at least 1 Hz, so 0.5 Hz and -100 Hz both give the 1 Hz
    // design.
    const auto bottom = makeButterworthHighPass (rate, 1.0);
    EXPECT_TRUE (sameCoefficients (makeButterworthHighPass (rate, 0.5), bottom));
    EXPECT_TRUE (sameCoefficients (makeButterworthHighPass (rate, -100.0), bottom));
    EXPECT_FALSE (sameCoefficients (makeButterworthHighPass (rate, 2.0), bottom));
}

TEST (FilterCascade, SlopeChoicesRunOneTwoOrFourStages)
{
    struct Case { int slope; int stages; };
    // Slopes outside 0 to 2, here 3, -1 and 99, fall back to one stage.
    const Case cases[] = { { 0, 1 }, { 1, 2 }, { 2, 4 }, { 3, 1 }, { -1, 1 }, { 99, 1 } };

    for (const auto& c : cases)
        EXPECT_EQ (FilterCascade::stageCountForSlope (c.slope), c.stages) << c.slope;
}

TEST_F (PreparedFilters, StageCountFollowsTheSlopeSetting)
{
    filters.setHighPassSlope (1, 2);
    filters.setLowPassSlope (1, 3);
    // Input 1's high-pass slope 2 gives 4 stages, and its out-of-range low-pass slope 3 gives 1.
    // Input 0 keeps its default of 1 stage. Indices 4 and -1 are outside the inputs and report 0.
    EXPECT_EQ (filters.getFilterStageCount (1, true), 4);
    EXPECT_EQ (filters.getFilterStageCount (1, false), 1);
    EXPECT_EQ (filters.getFilterStageCount (0, true), 1);
    EXPECT_EQ (filters.getFilterStageCount (4, true), 0);
    EXPECT_EQ (filters.getFilterStageCount (-1, false), 0);
}

TEST_F (PreparedFilters, FrequencyRedesignsOnlyBeyondATenthOfAHertz)
{
    const auto original = filters.getHighPassCascade (0).getCoefficients();

    // 100.05 Hz is within 0.1 Hz of the current 100 Hz, so neither the design nor the stored
    // frequency changes. 100.2 Hz lies beyond that and replaces both.
    filters.setHighPassFrequency (0, 100.05f);
    EXPECT_TRUE (sameCoefficients (filters.getHighPassCascade (0).getCoefficients(), original));
    EXPECT_EQ (filters.getHighPassFrequency (0), 100.0f);

    filters.setHighPassFrequency (0, 100.2f);
    EXPECT_FALSE (sameCoefficients (filters.getHighPassCascade (0).getCoefficients(), original));
    EXPECT_EQ (filters.getHighPassFrequency (0), 100.2f);

    // The other inputs keep their designs.
    EXPECT_TRUE (sameCoefficients (filters.getHighPassCascade (1).getCoefficients(), original));
}

TEST_F (PreparedFilters, OutOfRangeInputsAreIgnored)
{
    // Indices 4, -1, 7 and 9 lie outside the inputs. Every input must keep its defaults: both
    // filters off, 100 Hz, and one low-pass stage.
    filters.setHighPassEnabled (4, true);
    filters.setLowPassEnabled (-1, true);
    filters.setHighPassFrequency (7, 5000.0f);
    filters.setLowPassSlope (4, 2);
    filters.updateSidechainFilters (9);

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        EXPECT_FALSE (filters.isHighPassEnabled (i));
        EXPECT_FALSE (filters.isLowPassEnabled (i));
        EXPECT_EQ (filters.getHighPassFrequency (i), 100.0f);
        EXPECT_EQ (filters.getFilterStageCount (i, false), 1);
    }
}

TEST_F (PreparedFilters, BothFiltersOffPassTheSampleExactly)
{
    // Noise of amplitude 2 goes above full scale, so any gain, restore or limiting on the bypass
    // path would change the value. Exact equality is required.
    const auto input = TestSignals::noise (4096, 2.0f);
    for (auto x : input)
        ASSERT_EQ (filters.process (2, x), x);

    // Neither the pre-filter peak nor the DC blocker's state is updated on this path.
    EXPECT_EQ (filters.getPrePeak (2), 0.0f);
    EXPECT_EQ (filters.getDcBlocker (2).x1, 0.0f);
}

TEST (SidechainFilters, RestoreLiftsByAtMostTwentyDecibelsAndStopsNearSilence)
{
    // A sine far below a 2 kHz high-pass, compared with the same chain without restore.
    struct Case { int slope; double frequency; float expectedFactor; };
    // At 200 Hz under a 2 kHz single stage the warped ratio is about 10, so 1 + 10^4 gives about
    // -40 dB, and the 20 dB lift is capped at 10x. Four stages at 50 Hz have a ratio of about 40,
    // giving about 4 * -64 dB, below the level where restore stops.
    const Case cases[] = {
        { 0, 200.0, 10.0f }, // about -40 dB after filtering: lifted by the 10x limit
        { 2, 50.0, 1.0f },   // below 0.000001 after filtering: passes at its filtered level
    };

    for (const auto& c : cases)
    {
        SidechainFilters filters;
        filters.prepare (rate);
        filters.setHighPassEnabled (0, true);
        filters.setHighPassSlope (0, c.slope);
        filters.setHighPassFrequency (0, 2000.0f);
        const auto stages = FilterCascade::stageCountForSlope (c.slope);

        // The reference chain is the same high-pass cascade followed by a DC blocker at this rate,
        // so the bank's output must be exactly the expected factor times the reference.
        FilterCascade reference;
        reference.setCoefficients (makeButterworthHighPass (rate, 2000.0));
        SidechainDcBlocker blocker;
        blocker.coefficient = SidechainDcBlocker::coefficientFor (rate);

        const auto input = TestSignals::sine (c.frequency, rate, 96000, 0.5f);
        for (size_t i = 0; i < input.size(); ++i)
        {
            const auto raw = blocker.process (reference.processSample (input[i], stages));
            const auto out = filters.process (0, input[i]);

            // Compared only after the first second, so start-up transients in either chain are
            // left out.
            if (i > 48000)
            {
                ASSERT_FLOAT_EQ (out, c.expectedFactor * raw) << "slope " << c.slope << ", sample " << i;
            }
        }
    }
}

TEST_F (PreparedFilters, RestoreKeepsAnInBandSidechainAtItsLevel)
{
    filters.setHighPassEnabled (1, true);
    // 1 kHz lies far above the default 100 Hz high-pass, so restore must leave it at its 0.5 peak
    // within 0.01, checked over the second half-second.
    const auto input = TestSignals::sine (1000.0, rate, 48000, 0.5f);

    std::vector<float> output;
    for (auto x : input)
        output.push_back (filters.process (1, x));

    EXPECT_NEAR (TestSignals::peak (output, 24000, 24000), 0.5f, 0.01f);
}

TEST (SidechainDcBlocker, CornerIsTenHertzWithinLimits)
{
    struct Case { double rate; float expected; };
    // The coefficient is 1 - 2 pi 10 / rate, limited to [0.9, 0.9999]. At 44.1 kHz that is 1 -
    // 62.83/44100 = 0.998575. At 500 Hz the formula gives 0.874, which is raised to 0.9. At 10 MHz
    // it gives 0.999994, which is lowered to 0.9999.
    const Case cases[] = {
        { 44100.0, 0.998575f },
        { 48000.0, (float) (1.0 - juce::MathConstants<double>::twoPi * 10.0 / 48000.0) },
        { 500.0, 0.9f },
        { 1.0e7, 0.9999f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (SidechainDcBlocker::coefficientFor (c.rate), c.expected, 1.0e-6f) << c.rate;
}

TEST_F (PreparedFilters, PeakReleaseIsFiftyMilliseconds)
{
    // 50 ms at 48 kHz is 2400 samples, and the per-sample factor e^(-1/2400) decays by 1/e over
    // that span.
    EXPECT_FLOAT_EQ (filters.getPeakRelease(), std::exp (-1.0f / 2400.0f));
}

TEST_F (PreparedFilters, ResetClearsStatesButKeepsDesigns)
{
    filters.setLowPassEnabled (3, true);
    filters.setLowPassFrequency (3, 500.0f);
    const auto design = filters.getLowPassCascade (3).getCoefficients();

    for (auto x : TestSignals::noise (1000))
        filters.process (3, x);

    // reset clears the pre and post peaks and the DC blocker, but keeps the enable flag and the
    // 500 Hz design.
    filters.reset();
    EXPECT_EQ (filters.getPrePeak (3), 0.0f);
    EXPECT_EQ (filters.getPostPeak (3), 0.0f);
    EXPECT_EQ (filters.getDcBlocker (3).y1, 0.0f);
    EXPECT_TRUE (sameCoefficients (filters.getLowPassCascade (3).getCoefficients(), design));
    EXPECT_TRUE (filters.isLowPassEnabled (3));

    // Cleared stages: silence in gives silence out.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (filters.process (3, 0.0f), 0.0f);
}

TEST_F (PreparedFilters, RedesignAllocatesNothing)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();
    TestSupport::ScopedAllocationCounter counter;

    // 100 rounds cycle over inputs 0 to 3 and slopes 0 to 2, so every redesign path runs inside
    // the counter's scope.
    for (int i = 0; i < 100; ++i)
    {
        filters.setHighPassFrequency (i % 4, 50.0f + (float) i);
        filters.setLowPassFrequency (i % 4, 5000.0f + (float) i);
        filters.setHighPassSlope (i % 4, i % 3);
        filters.setLowPassSlope (i % 4, (i + 1) % 3);
        filters.setHighPassEnabled (i % 4, true);
        filters.setLowPassEnabled (i % 4, true);
        filters.process (i % 4, 0.5f);
    }

    filters.updateAllSidechainFilters();
    EXPECT_EQ (counter.allocations(), 0u) << counter.firstAllocationSite();
    EXPECT_EQ (counter.frees(), 0u);
}
