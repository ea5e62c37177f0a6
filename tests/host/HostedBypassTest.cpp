// Bypass as a host drives it: the bundle loaded through JUCE's VST3 hosting, its "Bypass"
// parameter switched between blocks while audio runs.

#include "tests/support/Signals.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

using namespace Vandrell;
using namespace Vandrell::Host;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };
constexpr double rate = 48000.0;
// Every host block is this size; `length` is a whole number of blocks, so each copy of blockSize
// samples from `start` in render stays inside `main`.
constexpr int blockSize = 512;
// 480 samples is 10 ms at 48 kHz. The switch check widens this window by 64 samples on each side
// when it looks for steps.
constexpr int fadeSamples = 480; // 10 ms

std::vector<float> twoTones (int length) { return TestSignals::twoTones (rate, length); }

// Seconds of two tones in blocks, bypass switched between blocks as `bypassedInBlock` says.
struct Rendered
{
    std::vector<float> left, right;
    int latency = 0;
};

class HostedBypass : public ::testing::Test
{
protected:
    // 282 × 512 = 144384 samples, a little over three seconds at 48 kHz.
    static constexpr int length = 282 * blockSize; // about three seconds, whole blocks

    // Loads a fresh instance on every call, so each render starts from the plug-in's defaults.
    // When loading fails or there is no Bypass parameter, it records the failure and returns an
    // empty Rendered.
    Rendered render (bool envelopeMode, const std::vector<float>* kick, const std::function<bool (int)>& bypassedInBlock)
    {
        juce::String error;
        auto plugin = LoadedPlugin::load (bundle, rate, blockSize, error);
        if (plugin == nullptr)
        {
            ADD_FAILURE() << error;
            return {};
        }

        auto& instance = plugin->instance();
        // When a kick is given, the first sidechain bus gets two channels and the others none. The
        // processed block then carries main in channels 0–1 and the kick in channels 2–3.
        EXPECT_TRUE (plugin->setSidechainChannels ({ kick != nullptr ? 2 : 0, 0, 0, 0 }));
        EXPECT_TRUE (plugin->setParameterFromText ("Envelope Mode", envelopeMode ? "On" : "Off", error)) << error;
        auto* bypass = plugin->findParameter ("Bypass");
        if (bypass == nullptr)
        {
            ADD_FAILURE() << "no Bypass parameter";
            return {};
        }

        instance.setRateAndBufferSizeDetails (rate, blockSize);
        instance.prepareToPlay (rate, blockSize);

        Rendered out;
        // Read after prepareToPlay; the tests shift the expected input by this value.
        out.latency = plugin->getReportedLatency();

        // processBlock works in place, so the buffer must be wide enough for both the inputs (main
        // plus any sidechain) and the output.
        const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        // Starts false. If block 0 asks for bypass, 1 is sent; if it doesn't, nothing is sent.
        bool bypassed = false;

        for (int start = 0, index = 0; start < length; start += blockSize, ++index)
        {
            // The parameter is set only between blocks and only when the wanted state changes.
            if (bypassedInBlock (index) != bypassed)
            {
                bypassed = ! bypassed;
                bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
            }

            // Clearing first leaves every channel beyond the copied ones silent, including the
            // sidechain channels when no kick is given.
            block.clear();
            // The mono test signal goes into both main channels, so left and right should both
            // follow the same input.
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, main.data() + start, blockSize);
            if (kick != nullptr)
                for (int c = 2; c < 4; ++c)
                    block.copyFrom (c, 0, kick->data() + start, blockSize);

            instance.processBlock (block, midi);

            // Only channels 0 and 1, the output bus, are collected.
            out.left.insert (out.left.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
            out.right.insert (out.right.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
        }

        instance.releaseResources();
        return out;
    }

    // Switches after 3, 7, 2, 11, 5 ... blocks in turn: several seconds of switching at
    // uneven distances.
    static bool toggling (int blockIndex)
    {
        // The runs add up to 42 blocks and alternate between active (even run) and bypassed (odd
        // run), so every 42 blocks bring eight switches. For example, blocks 0–2 are active, 3–9
        // bypassed, 10–11 active and 12–22 bypassed.
        static const int runs[] { 3, 7, 2, 11, 5, 1, 4, 9 };
        int count = 0;
        // The loop has no upper bound. The running count grows until it passes blockIndex, which
        // it does for any non-negative index.
        for (int run = 0;; ++run)
        {
            count += runs[run % (int) std::size (runs)];
            if (blockIndex < count)
                return run % 2 == 1;
        }
    }

    // Returns the largest absolute difference between neighbouring samples in [from, to), clipped
    // to the signal. Starting at index 1 keeps the i - 1 read inside the signal.
    static float largestStep (const std::vector<float>& signal, int from, int to)
    {
        float step = 0.0f;
        for (int i = juce::jmax (1, from); i < juce::jmin ((int) signal.size(), to); ++i)
            step = juce::jmax (step, std::abs (signal[(size_t) i] - signal[(size_t) i - 1]));
        return step;
    }

    const std::vector<float> main = twoTones (length);
};
} // namespace

TEST_F (HostedBypass, SwitchingWithoutSidechainIsAlwaysTheInputDelayedByTheLatency)
{
    for (const bool envelopeMode : { false, true })
    {
        SCOPED_TRACE (envelopeMode ? "broadband" : "spectral");
        // Without a kick nothing ducks, so the active and bypassed paths should both equal the
        // input, and switching between them must never show.
        const auto out = render (envelopeMode, nullptr, toggling);
        ASSERT_EQ (out.left.size(), (size_t) length);
        // The spectral engine reports 2048 samples of delay and the broadband engine none.
        EXPECT_EQ (out.latency, envelopeMode ? 0 : 2048);

        // The first `latency` output samples are skipped, because they come before any delayed
        // input.
        for (int i = out.latency; i < length; ++i)
        {
            const float expected = main[(size_t) (i - out.latency)];
            ASSERT_NEAR (out.left[(size_t) i], expected, 1.0e-3f) << "sample " << i;
            ASSERT_NEAR (out.right[(size_t) i], expected, 1.0e-3f) << "sample " << i;
        }
    }
}

TEST_F (HostedBypass, SwitchingUnderAKickIsSeamlessInBothEngines)
{
    const auto kick = TestSignals::kickPattern (rate, length, 9000, 2000);

    for (const bool envelopeMode : { false, true })
    {
        SCOPED_TRACE (envelopeMode ? "broadband" : "spectral");
        // Three renders of the same input: always active, always bypassed, and switched. The first
        // two bound what the third may do.
        const auto active = render (envelopeMode, &kick, [] (int) { return false; });
        const auto bypassed = render (envelopeMode, &kick, [] (int) { return true; });
        const auto switched = render (envelopeMode, &kick, toggling);
        ASSERT_EQ (switched.left.size(), (size_t) length);
        const int latency = switched.latency;

        // The kick really ducks, so the two paths differ where it matters.
        EXPECT_LT (TestSignals::rms (active.left, 2000 + latency + 200, 400), 0.1f * TestSignals::rms (main, 2000 + 200, 400));

        // Bypassed is the input in time with the latency.
        for (int i = latency; i < length; ++i)
            ASSERT_EQ (bypassed.left[(size_t) i], main[(size_t) (i - latency)]) << "sample " << i;

        // Each block from 1 on is compared with the block before it, so b - 1 is always a valid
        // index.
        int switches = 0;
        for (int b = 1; b * blockSize < length; ++b)
        {
            const bool nowBypassed = toggling (b);
            const int start = b * blockSize;
            const int end = juce::jmin (length, (b + 1) * blockSize);

            if (nowBypassed == toggling (b - 1))
            {
                // Outside a fade the output is exactly one path or the other: the engine kept
                // running while bypassed, and the dry path was fed while active.
                if (b >= 2 && toggling (b - 1) == toggling (b - 2))
                {
                    // Only blocks whose two previous blocks share the same state must match
                    // exactly. This leaves out the block right after a switch, and the samples
                    // before the latency are also skipped.
                    for (int i = juce::jmax (start, latency); i < end; ++i)
                        ASSERT_NEAR (switched.left[(size_t) i], (nowBypassed ? bypassed : active).left[(size_t) i], 1.0e-6f)
                            << "sample " << i;
                }
                continue;
            }

            // A switch: no step larger than either unswitched render takes nearby.
            ++switches;
            // The window starts 64 samples before the switch and ends 64 samples after a 10 ms
            // fade. For example, a switch at 1536 is checked from 1472 to 2080.
            const int from = start - 64, to = start + fadeSamples + 64;
            const float allowed = juce::jmax (largestStep (active.left, from, to), largestStep (bypassed.left, from, to));
            // Allows a 5% margin over the larger step of the two unswitched renders in the same
            // window.
            EXPECT_LE (largestStep (switched.left, from, to), 1.05f * allowed) << "switch at sample " << start;
            EXPECT_LE (largestStep (switched.right, from, to), 1.05f * juce::jmax (largestStep (active.right, from, to),
                                                                                   largestStep (bypassed.right, from, to)))
                << "switch at sample " << start;
        }

        // The runs give eight switches per 42 blocks, so the 282 blocks hold well over 40.
        EXPECT_GT (switches, 40);
    }
}
