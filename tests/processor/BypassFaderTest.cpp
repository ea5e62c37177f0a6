#include "processor/BypassFader.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Vandrell;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int frame = 2048; // room beyond the lookahead range, as the processor asks for

// Drives a fader the way the processor does: the block's input into the dry line, an
// "engine" that writes its output over the block, then the mix. The engine here is a
// delay of the same length scaled by `wetGain`, so the paths differ only by that gain.
struct FaderRig
{
    FaderRig()
    {
        fader.prepare (rate, block, frame);
        fader.reset();
    }

    // Renders `input` (inverted on the right channel) in blocks; `bypassedAt` and
    // `delayAt` give each block's bypass state and delay from its first sample index.
    std::vector<float> render (const std::vector<float>& input, float wetGain,
                               const std::function<bool (int)>& bypassedAt,
                               const std::function<int (int)>& delayAt)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, block);

        for (int start = 0; start + block <= (int) input.size(); start += block)
        {
            const int delay = delayAt (start);
            // The right channel is the left one inverted, and must stay so.
            buffer.copyFrom (0, 0, input.data() + start, block);
            buffer.copyFrom (1, 0, input.data() + start, block, -1.0f);

            fader.captureDry (buffer, block, delay);

            for (int i = 0; i < block; ++i)
            {
                const int from = start + i - delay;
                const float wet = from >= 0 ? wetGain * input[(size_t) from] : 0.0f;
                buffer.setSample (0, i, wet);
                buffer.setSample (1, i, -wet);
            }

            fader.mix (buffer, block, bypassedAt (start));

            for (int i = 0; i < block; ++i)
            {
                EXPECT_EQ (buffer.getSample (1, i), -buffer.getSample (0, i)) << start + i;
                out.push_back (buffer.getSample (0, i));
            }
        }

        return out;
    }

    BypassFader fader;
};

std::vector<float> twoTones (int length) { return TestSignals::twoTones (rate, length); }
} // namespace

TEST (BypassFader, EitherPathIsTheInputDelayedSoSwitchingLosesNothing)
{
    // An engine that lets the signal through unchanged: every switching pattern must give
    // the input delayed by the latency, sample for sample, past the first latency.
    const auto input = twoTones (48 * block);
    const int latency = 2048;

    struct Case { const char* what; std::function<bool (int)> bypassed; };
    const Case cases[] {
        { "never", [] (int) { return false; } },
        { "always", [] (int) { return true; } },
        { "every block", [] (int start) { return (start / block) % 2 == 1; } },
        { "every third block", [] (int start) { return (start / block / 3) % 2 == 0; } },
    };

    for (const auto& c : cases)
    {
        FaderRig rig;
        const auto out = rig.render (input, 1.0f, c.bypassed, [&] (int) { return latency; });

        for (int i = latency; i < (int) out.size(); ++i)
            ASSERT_NEAR (out[(size_t) i], input[(size_t) (i - latency)], 1.0e-6f) << c.what << ", sample " << i;
    }
}

TEST (BypassFader, ASwitchFadesLinearlyOverTenMilliseconds)
{
    const auto input = twoTones (40 * block);
    const int latency = 300;
    const float wetGain = 0.25f; // a deep duck: the two paths differ a lot
    const int switchOn = 8 * block, switchOff = 24 * block;

    FaderRig rig;
    ASSERT_EQ (rig.fader.getFadeSamples(), 480);
    const auto out = rig.render (input, wetGain,
                                 [&] (int start) { return start >= switchOn && start < switchOff; },
                                 [&] (int) { return latency; });

    auto expectedDryShare = [&] (int i)
    {
        if (i < switchOn)
            return 0.0f;
        if (i < switchOff)
            return juce::jmin (1.0f, (float) (i - switchOn + 1) / 480.0f);
        return juce::jmax (0.0f, 1.0f - (float) (i - switchOff + 1) / 480.0f);
    };

    for (int i = latency; i < (int) out.size(); ++i)
    {
        const float dry = input[(size_t) (i - latency)];
        const float share = expectedDryShare (i);
        ASSERT_NEAR (out[(size_t) i], share * dry + (1.0f - share) * wetGain * dry, 1.0e-5f) << "sample " << i;
    }

    // The meter's view: fully bypassed after the fade, fully active after the fade back.
    EXPECT_EQ (rig.fader.getWetLevel(), 1.0f);
}

TEST (BypassFader, ALatencyChangeMovesTheDryPathByExactlyTheChange)
{
    // A lookahead automated while bypassed: every block is the input delayed by that
    // block's latency, up to the longest the line holds, with no silence in between.
    const auto input = TestSignals::noise (64 * block, 0.5f, 5);
    const int longest = frame + 1200; // 2048 plus 25 ms at 48 kHz
    const int delays[] { 2048, 2048 + 1, longest, 2048 + 7, longest, 0, longest, 2048 + 480 };

    FaderRig rig;
    auto delayAt = [&] (int start) { return delays[(size_t) (start / (8 * block)) % std::size (delays)]; };
    const auto out = rig.render (input, 0.0f, [] (int) { return true; }, delayAt);

    for (int start = 16 * block; start < (int) out.size(); start += block)
        for (int i = start; i < start + block; ++i)
            ASSERT_EQ (out[(size_t) i], input[(size_t) (i - delayAt (start))]) << "sample " << i;
}

TEST (BypassFader, AfterAResetTheFirstBlockTakesItsStateWithoutAFade)
{
    const auto input = twoTones (16 * block);

    for (const bool bypassed : { false, true })
    {
        FaderRig rig;
        const auto out = rig.render (input, 0.5f, [&] (int) { return bypassed; }, [] (int) { return 100; });

        for (int i = 100; i < (int) out.size(); ++i)
            ASSERT_NEAR (out[(size_t) i], (bypassed ? 1.0f : 0.5f) * input[(size_t) (i - 100)], 1.0e-6f) << bypassed << ", " << i;
    }
}

TEST (BypassFader, MixingDoesNotAllocate)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();
    FaderRig rig;
    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();

    TestSupport::ScopedAllocationCounter counter;
    for (int n = 0; n < 100; ++n)
    {
        rig.fader.captureDry (buffer, block, 2048 + n);
        rig.fader.mix (buffer, block, (n / 3) % 2 == 0);
    }
    EXPECT_EQ (counter.allocations(), 0u) << counter.firstAllocationSite();
    EXPECT_EQ (counter.frees(), 0u);
}
