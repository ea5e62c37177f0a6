#pragma once

#include "engine/LookaheadDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Vandrell
{
/** Switches the plug-in's output between the engine and the dry main input without a gap,
    stale audio or a click.

    The dry path is the main input delayed by the reported latency, so that both paths line
    up in time. It is fed in every block, bypassed or not, so it is full the moment bypass
    engages; the engine keeps running while bypassed, so it is current the moment bypass
    ends. A switch fades linearly between the two over about 10 ms; the two gains always sum
    to 1, so where the paths agree the fade cannot be heard at all.

    Per block, on the audio thread: captureDry (before the engine overwrites the main
    channels), then mix (after it). Blocks may be at most getMaxBlockSize() long.
*/
class BypassFader
{
public:
    static constexpr double fadeMs = 10.0;

    /** Allocates the dry line and the block copy. The line holds delays up to the lookahead
        range (LookaheadDelay::maxLookaheadMs) plus extraDelaySamples. Follow with reset().
        Not on the audio thread. */
    void prepare (double sampleRate, int maxBlockSize, int extraDelaySamples);

    /** Empties the dry line; the next block takes its own state at once, without a fade
        (both paths start from silence after a reset). */
    void reset() noexcept;

    int getMaxBlockSize() const noexcept { return dry.getNumSamples(); }
    int getFadeSamples() const noexcept { return fadeSamples; }

    /** Feeds the first two channels of the block into the dry line and keeps their copy
        delayed by delaySamples (limited to what the line holds). A change of the delay moves
        the read position at once: the dry path skips or repeats as many samples as the delay
        changed by, and never reads outside the line. */
    void captureDry (const juce::AudioBuffer<float>& buffer, int numSamples, int delaySamples) noexcept;

    /** Replaces the first two channels of the block (the engine's output) with the fade
        between them and the dry copy, moving toward the dry path while `bypassed`. */
    void mix (juce::AudioBuffer<float>& buffer, int numSamples, bool bypassed) noexcept;

    /** Share of the engine's output in the last sample mixed: 1 active, 0 bypassed. */
    float getWetLevel() const noexcept { return 1.0f - dryLevel; }

private:
    static constexpr int numChannels = 2;

    LookaheadDelay dryDelay;
    juce::AudioBuffer<float> dry;
    int fadeSamples = 1;
    float dryLevel = 0.0f;
    bool startAtTarget = true;
};
} // namespace Vandrell
