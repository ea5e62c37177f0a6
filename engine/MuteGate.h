#pragma once

#include <juce_core/juce_core.h>

namespace Vandrell
{
// One input's silence window ("Mute"): an onset in the conditioned sidechain arms the
// gate, the window opens at the next zero crossing of the main signal (or after at most
// 64 samples), fades down over `fadeSamples`, holds silence and fades back up. The
// broadband engine bars a new window for 50 ms after one ends (the hold-off); the
// spectral engine uses the onset countdown and re-arm fields instead.
struct MuteGate
{
    bool enabled = false;
    juce::int32 lengthSamples = 0;
    juce::int32 remaining = 0;
    bool muting = false;
    float gain = 1.0f;
    float level = 0.0f;
    float previousLevel = 0.0f;
    float levelDecay = 0.99f;
    bool onsetPending = false;
    juce::int32 onsetCountdown = 0;
    bool armed = false;
    juce::int32 crossingWait = 0;
    juce::int32 holdoffRemaining = 0;
    bool rearmed = true;

    static constexpr float onsetLevel = 0.01f;
    static constexpr float quietMainLevel = 0.001f;
    static constexpr int maxCrossingWait = 64;
    static constexpr int maxLengthSamples = 1000000;

    // Fade length (0.5 ms) and hold-off (50 ms) in samples, truncated.
    static int fadeSamplesFor (double sampleRate) noexcept;
    static int holdoffSamplesFor (double sampleRate) noexcept;

    // The 10 ms decay of the level follower.
    void prepare (double sampleRate) noexcept;

    // Back to idle: no window, gain 1, level follower cleared, nothing pending.
    // `enabled` and `lengthSamples` stay.
    void reset() noexcept;

    // From the input's settings: window length = lookahead + mute length. Switching mute
    // off returns the gate to idle at once; switching it on starts from a cleared level
    // follower; a window in progress is left alone while mute stays on.
    void setSettings (bool muteEnabled, float lookaheadMs, float muteLengthMs, double sampleRate) noexcept;

    // Peak follower step on the conditioned sidechain sample.
    void followLevel (float x) noexcept;

    // While armed: counts down the crossing wait and opens the window on a zero crossing
    // between `previousMain` and `main`, on a near-silent main sample, or when the wait
    // runs out. Returns true when the window opened.
    bool tryOpenWindow (float previousMain, float main) noexcept;

    // One sample of an open window: the gain ramp, then the count. Returns true when this
    // was the window's last sample (gain back at 1).
    bool advanceWindow (int fadeSamples) noexcept;

    // The broadband gate step for one sample: x = conditioned sidechain sample, main =
    // main channel 0 after the lookahead delay and before this sample's gain. Returns
    // the window gain (1 outside a window).
    float processBroadband (float x, float main, float previousMain, int fadeSamples, int holdoffSamples) noexcept;
};
} // namespace Vandrell
