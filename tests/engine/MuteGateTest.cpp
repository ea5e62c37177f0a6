/*
 * Tests a per-sample mute gate. An onset on the sidechain arms it, and the window opens at the
 * next zero crossing of the main signal or after a bounded wait. The window fades the gain down,
 * holds silence and fades back up, and a hold-off then bars new onsets. The fixture feeds the
 * sidechain and main, given as functions of the sample index, through processBroadband. It carries
 * the previous main sample from one call to the next, so crossings are seen across run calls.
 * Several tests read the gate's state fields directly, which pins down how setSettings treats a
 * window or an arm already in progress.
 */
#include "engine/MuteGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

using namespace Vandrell;

namespace
{
constexpr double rate = 44100.0;

// A gate at 44.1 kHz with a 5 ms window (220 samples), 22-sample fades and a 2205-sample
// hold-off, driven sample by sample as the broadband engine drives it.
struct GateFixture : public ::testing::Test
{
    void SetUp() override
    {
        // prepare, then reset, then setSettings. Tests that loop call SetUp again so each case
        // starts from a fresh gate. previousMain is not touched here, so cases that need a
        // non-zero previous sample set it after the call.
        gate.prepare (rate);
        gate.reset();
        // Mute on, no lookahead, 5 ms: 5 * 44.1 = 220.5 samples, which gives the 220-sample window
        // the tests check.
        gate.setSettings (true, 0.0f, 5.0f, rate);
    }

    // Runs `numSamples` samples; sidechain and main signal as functions of the index.
    std::vector<float> run (int numSamples, const std::function<float (int)>& sidechain, const std::function<float (int)>& main)
    {
        std::vector<float> gains;
        for (int n = 0; n < numSamples; ++n)
        {
            const auto m = main (n);
            gains.push_back (gate.processBroadband (sidechain (n), m, previousMain, fadeSamples, holdoffSamples));
            // Kept for the next sample and across run calls, because the crossing check compares
            // it with the new main sample.
            previousMain = m;
        }
        return gains;
    }

    // Returns the index just before the first gain below 1, because the gain first dips on the
    // sample after the window opens. Returns -1 when the gain never drops. For the window opening
    // at 10 in the fade test, gains[11] is 1 - 1/22, so 10 comes back.
    static int firstWindowSample (const std::vector<float>& gains, int from = 0)
    {
        for (int n = from; n < (int) gains.size(); ++n)
            if (gains[(size_t) n] < 1.0f)
                return n - 1; // the window's first sample still has gain 1
        return -1;
    }

    MuteGate gate;
    float previousMain = 0.0f;
    int fadeSamples = MuteGate::fadeSamplesFor (rate);
    int holdoffSamples = MuteGate::holdoffSamplesFor (rate);
};

auto impulseAt (std::initializer_list<int> positions, float amplitude = 0.02f)
{
    // Copied into a vector that the lambda captures by value, because the initializer_list's array
    // would not outlive this call while the returned lambda is used later.
    std::vector<int> p (positions);
    return [p, amplitude] (int n) { return std::find (p.begin(), p.end(), n) != p.end() ? amplitude : 0.0f; };
}
} // namespace

TEST (MuteGate, LengthsFollowTheRate)
{
    // Fades are 0.5 ms and the hold-off 50 ms. At 44.1 kHz, 22.05 samples becomes 22 and the
    // hold-off is exactly 2205. At 192 kHz the fade is 96.
    EXPECT_EQ (MuteGate::fadeSamplesFor (44100.0), 22);
    EXPECT_EQ (MuteGate::holdoffSamplesFor (44100.0), 2205);
    EXPECT_EQ (MuteGate::fadeSamplesFor (192000.0), 96);

    struct Case { double rate; float lookaheadMs; float muteMs; int expected; };
    // Window length is lookahead plus mute time in samples: (25 + 50) ms at 192 kHz is 14400. A
    // huge request is capped at maxLengthSamples, and a NaN lookahead or a negative mute time
    // gives 0.
    const Case cases[] = {
        { 44100.0, 0.0f, 5.0f, 220 },
        { 192000.0, 25.0f, 50.0f, 14400 },
        { 48000.0, 1.0e9f, 1.0e9f, MuteGate::maxLengthSamples },
        { 48000.0, std::numeric_limits<float>::quiet_NaN(), 5.0f, 0 },
        { 48000.0, 0.0f, -5.0f, 0 },
    };

    for (const auto& c : cases)
    {
        MuteGate gate;
        gate.setSettings (true, c.lookaheadMs, c.muteMs, c.rate);
        EXPECT_EQ (gate.lengthSamples, c.expected) << c.lookaheadMs << " + " << c.muteMs << " ms at " << c.rate;
    }
}

TEST_F (GateFixture, WindowFadesDownHoldsSilenceAndFadesUp)
{
    // A main signal at 0 counts as a crossing: the window opens on the onset sample.
    const auto gains = run (400, impulseAt ({ 10 }), [] (int) { return 0.0f; });

    for (int n = 0; n <= 10; ++n)
        EXPECT_EQ (gains[(size_t) n], 1.0f) << n;

    // Fade down from the onset: k samples in, the gain is 1 - k/22, so sample 31 (k = 21) sits at
    // 1/22.
    for (int k = 1; k < 22; ++k)
        EXPECT_NEAR (gains[(size_t) (10 + k)], 1.0f - (float) k / 22.0f, 1.0e-6f) << k;

    // Silence runs from k = 22 through k = 198.
    for (int k = 22; k <= 198; ++k)
        EXPECT_EQ (gains[(size_t) (10 + k)], 0.0f) << k;

    // Then a 20-sample fade up, (k - 198)/22, before the 220th sample, k = 219, returns to 1.
    for (int k = 199; k < 219; ++k)
        EXPECT_NEAR (gains[(size_t) (10 + k)], (float) (k - 198) / 22.0f, 1.0e-6f) << k;

    EXPECT_EQ (gains[10 + 219], 1.0f); // the window's last sample
    EXPECT_FALSE (gate.muting);
    // The window ends after sample 229, and the hold-off counts one per sample from 230. After 400
    // samples, 170 of them are gone, leaving 2035.
    EXPECT_EQ (gate.holdoffRemaining, 2205 - (400 - 230));
}

TEST_F (GateFixture, WindowWaitsForTheNextZeroCrossing)
{
    struct Case { const char* name; std::function<float (int)> main; int expectedStart; };
    // previousMain is 0.5 at the onset, so sample 5 is not a crossing. The window waits for the
    // sign change at 15. In the second case it opens at once because 0.0005 counts as a crossing.
    // In the third it gives up after 63 samples and opens at 68.
    const Case cases[] = {
        { "crossing after 10 samples", [] (int n) { return n < 15 ? 0.5f : -0.5f; }, 15 },
        { "already near zero", [] (int n) { return n < 5 ? 0.5f : 0.0005f; }, 5 },
        { "never crosses", [] (int) { return 0.5f; }, 5 + 63 },
    };

    for (const auto& c : cases)
    {
        SetUp();
        previousMain = 0.5f;
        const auto gains = run (400, impulseAt ({ 5 }), c.main);
        EXPECT_EQ (firstWindowSample (gains), c.expectedStart) << c.name;
    }
}

TEST_F (GateFixture, HoldOffBarsOnsetsFor50MillisecondsAfterAWindow)
{
    // The first window runs from 0 to 219; the hold-off then counts 2205 samples.
    struct Case { int secondOnset; bool opens; };
    // The first window ends at 219. 2424 is the 2205th sample after it and the first at which an
    // onset opens, while 2423 is one sample too early. 1323 (30 ms) and 2646 (60 ms) fall clearly
    // on either side.
    const Case cases[] = { { 1323, false }, { 2423, false }, { 2424, true }, { 2646, true } };

    for (const auto& c : cases)
    {
        SetUp();
        // Searching from 240 skips the first window. The second window opens on its onset sample
        // because the main stays at zero, which counts as a crossing.
        const auto gains = run (c.secondOnset + 300, impulseAt ({ 0, c.secondOnset }), [] (int) { return 0.0f; });
        EXPECT_EQ (firstWindowSample (gains, 240) == c.secondOnset, c.opens) << c.secondOnset;
    }
}

TEST_F (GateFixture, OnsetNeedsTheLevelToRiseThroughTheThreshold)
{
    // A sidechain that stays loud makes one onset only.
    const auto gains = run (6000, [] (int) { return 0.5f; }, [] (int) { return 0.0f; });
    // A sidechain held at 0.5 never falls and rises again, so even after the hold-off ends at 2424
    // no second window opens through sample 5999.
    EXPECT_EQ (firstWindowSample (gains), 0);
    EXPECT_EQ (firstWindowSample (gains, 240), -1);
}

TEST_F (GateFixture, ShortWindowNeverReachesSilence)
{
    // 0.681 ms at 44.1 kHz is 30.03 samples, giving 30. Two 22-sample fades overlap inside 30
    // samples, so the gain turns back up before it reaches 0.
    gate.setSettings (true, 0.0f, 0.681f, rate); // 30 samples, fades of 22
    ASSERT_EQ (gate.lengthSamples, 30);

    const auto gains = run (100, impulseAt ({ 0 }), [] (int) { return 0.0f; });
    const auto minimum = *std::min_element (gains.begin(), gains.end());
    EXPECT_GT (minimum, 0.0f);
    EXPECT_LT (minimum, 0.1f);
    EXPECT_EQ (gains[29], 1.0f);
}

TEST_F (GateFixture, SwitchingMuteOffEndsTheWindowAtOnce)
{
    run (50, impulseAt ({ 0 }), [] (int) { return 0.0f; });
    // After 50 samples the 220-sample window is still running.
    ASSERT_TRUE (gate.muting);

    // Turning mute off clears the window, the arm and the level follower at once, rather than
    // letting the fade run out.
    gate.setSettings (false, 0.0f, 5.0f, rate);
    EXPECT_FALSE (gate.muting);
    EXPECT_FALSE (gate.armed);
    EXPECT_EQ (gate.gain, 1.0f);
    EXPECT_EQ (gate.level, 0.0f);
}

TEST_F (GateFixture, SwitchingMuteOffDropsAPendingArm)
{
    previousMain = 0.5f;
    // A main held at 0.5, with previousMain also 0.5, never crosses zero. 10 samples are within
    // the 63-sample wait, so the gate is still armed.
    run (10, impulseAt ({ 0 }), [] (int) { return 0.5f; });
    ASSERT_TRUE (gate.armed);

    gate.setSettings (false, 0.0f, 5.0f, rate);
    EXPECT_FALSE (gate.armed);
    EXPECT_EQ (gate.crossingWait, 0);
}

TEST_F (GateFixture, WindowInProgressSurvivesNewSettingsWhileMuteStaysOn)
{
    run (50, impulseAt ({ 0 }), [] (int) { return 0.0f; });
    const auto remaining = gate.remaining;
    const auto level = gate.level;

    // Changing only the mute length while mute stays on must leave the running window's remaining
    // count and the level untouched.
    gate.setSettings (true, 0.0f, 10.0f, rate);
    EXPECT_TRUE (gate.muting);
    EXPECT_EQ (gate.remaining, remaining);
    EXPECT_EQ (gate.level, level);
}

TEST_F (GateFixture, LevelFollowerSettlesAtZeroNotSubnormal)
{
    // An impulse of 1.0 followed by 99999 zero samples. The follower must end on exactly 0.0f, not
    // on a subnormal tail.
    run (100000, impulseAt ({ 0 }, 1.0f), [] (int) { return 0.0f; });
    EXPECT_EQ (gate.level, 0.0f);
}
