#pragma once

#include <juce_core/juce_core.h>

namespace Vandrell
{
// The follower of one sidechain input: a peak detector decides per sample whether the
// input carries signal; while it does the gain falls toward the duck level with the
// attack time, and when it stops the gain holds, then returns to 1 along the release
// shape. process() takes one conditioned sidechain sample and returns the gain (0 to 1).
class DuckingEnvelope
{
public:
    void prepare (double newSampleRate);
    void reset() noexcept;

    // Derives the attack coefficient and the hold and release lengths at the current
    // rate; a running release continues with the new length from its current count.
    void setParameters (float newAmount, float newAttackMs, float newReleaseMs, float newHoldMs, int newShape) noexcept;

    float process (float x) noexcept;

    float applyReleaseShape (float p) const noexcept;

    // A disabled envelope returns 1 and keeps its state for when it is enabled again.
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled; }

    float getGain() const noexcept { return gain; }
    float getTarget() const noexcept { return target; }
    float getDetector() const noexcept { return detector; }
    float getAttackCoefficient() const noexcept { return attackCoefficient; }
    int getHoldSamples() const noexcept { return holdSamples; }
    int getReleaseSamples() const noexcept { return releaseSamples; }
    bool isHolding() const noexcept { return holding; }
    bool isReleasing() const noexcept { return releasing; }

    // Quiet samples (below this level) in a row after which the detector is cleared.
    static constexpr int silenceResetSamples = 220;
    static constexpr float silenceThreshold = 0.01f;

private:
    bool enabled = false;
    double sampleRate = 44100.0;
    float amount = 1.0f;
    float attackMs = 0.0f;
    float releaseMs = 100.0f;
    float holdMs = 0.0f;
    juce::int32 shape = 1;
    float detector = 0.0f;
    float detectorDecay = 0.9995f;
    float gain = 1.0f;
    float target = 1.0f;
    float attackCoefficient = 0.0f;
    juce::int32 holdSamples = 0;
    juce::int32 holdCounter = 0;
    juce::int32 releaseSamples = 100;
    juce::int32 releaseCounter = 0;
    float releaseStart = 1.0f;
    bool holding = false;
    bool releasing = false;
    juce::int32 quietCount = 0;
};
} // namespace Vandrell
