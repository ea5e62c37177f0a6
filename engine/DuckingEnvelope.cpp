/*
 * Implements one sidechain's gain follower as a small state machine: attack while the gain is
 * above its target, then an optional hold, then a release toward 1 along the chosen shape.
 * prepare() fixes the rate and the detector decay, setParameters() turns the millisecond times
 * into a coefficient and sample counts, and process() advances the state by one sample. prepare()
 * does not recompute those counts, so setParameters() has to run after it for the times to match a
 * new rate.
 */
#include "engine/DuckingEnvelope.h"

#include "engine/PeakFollower.h"
#include "engine/ReleaseShape.h"
#include "engine/SampleCount.h"

#include <cmath>

namespace Vandrell
{
void DuckingEnvelope::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // A 10 ms decay constant; at 48 kHz this is exp(-1/480), about 0.9979.
    detectorDecay = (float) std::exp (-1.0 / (sampleRate * 0.01)); // 10 ms
    reset();
}

void DuckingEnvelope::reset() noexcept
{
    detector = 0.0f;
    gain = 1.0f;
    target = 1.0f;
    holding = false;
    releasing = false;
    holdCounter = 0;
    releaseCounter = 0;
    releaseStart = 1.0f;
    quietCount = 0;
}

void DuckingEnvelope::setParameters (float newAmount, float newAttackMs, float newReleaseMs, float newHoldMs, int newShape) noexcept
{
    amount = newAmount;
    attackMs = newAttackMs;
    releaseMs = newReleaseMs;
    holdMs = newHoldMs;
    shape = newShape;

    // Attacks of 0.1 ms or less give 0, which the attack step treats as an instant jump to the
    // target.
    attackCoefficient = attackMs > 0.1f ? std::exp (-1.0f / (float) ((double) attackMs * 0.001 * sampleRate))
                                        : 0.0f;
    holdSamples = SampleCount::truncated (SampleCount::fromMs (holdMs, sampleRate));
    // The release lasts at least one sample, so the release fraction below never divides by zero.
    releaseSamples = juce::jmax (1, SampleCount::truncated (SampleCount::fromMs (releaseMs, sampleRate)));
}

float DuckingEnvelope::applyReleaseShape (float p) const noexcept
{
    return releaseShapeValue (shape, p);
}

float DuckingEnvelope::process (float x) noexcept
{
    if (! enabled)
        return 1.0f;

    // A near-zero depth skips detection entirely and leaves the hold and release state as it was.
    if (amount < 0.001f)
    {
        gain = 1.0f;
        return 1.0f;
    }

    const auto a = std::abs (x);
    detector = followPeak (detector, a, detectorDecay);

    // A sidechain that stays below the threshold is silent after 220 samples, even if
    // the detector has not decayed that far yet. The count saturates there.
    if (a < silenceThreshold)
    {
        if (quietCount < silenceResetSamples)
            ++quietCount;

        if (quietCount >= silenceResetSamples)
            detector = 0.0f;
    }
    else
    {
        quietCount = 0;
    }

    // Example: an amount of 0.6 gives a target of 0.4; 0.99 or more gives 0, a full mute.
    target = detector > silenceThreshold ? (amount >= 0.99f ? 0.0f : 1.0f - amount) : 1.0f;
    target = juce::jmin (target, 1.0f);

    if (gain > target)
    {
        // Attack: a new onset during a hold or release goes straight back down.
        holding = false;
        releasing = false;
        holdCounter = holdSamples;
        releaseCounter = 0;
        // One-pole smoothing that moves the gain part of the way toward the target on each sample.
        gain = attackCoefficient == 0.0f ? target
                                         : (1.0f - attackCoefficient) * target + attackCoefficient * gain;
    }
    else if (gain < target)
    {
        // A hold starts only from rest; a gain that is already releasing keeps releasing.
        if (! holding && ! releasing && holdSamples > 0)
        {
            holding = true;
            holdCounter = holdSamples;
        }

        bool stillHolding = false;

        if (holding)
        {
            // The counter is decremented before the test, so a holdSamples of 3 holds for two
            // samples, and the third already takes the first release step.
            --holdCounter;

            if (holdCounter > 0)
            {
                stillHolding = true;
            }
            else
            {
                releaseStart = gain;
                holding = false;
                releasing = true;
                releaseCounter = 0;
            }
        }
        else if (! releasing)
        {
            releaseStart = gain;
            releasing = true;
            releaseCounter = 0;
        }

        if (! stillHolding)
        {
            // The release always heads for 1; if the target is a duck level below 1, the
            // next sample's attack step catches the gain there.
            ++releaseCounter;
            // Example: releaseSamples 100 and releaseStart 0.2: at count 50 the gain is 0.2 + 0.8
            // x shape(0.5); at 100 it reaches 1 and the release ends.
            const auto p = (float) releaseCounter / (float) releaseSamples;

            if (p >= 1.0f)
            {
                gain = 1.0f;
                releasing = false;
            }
            else
            {
                gain = releaseStart + (1.0f - releaseStart) * applyReleaseShape (p);
            }
        }
    }

    gain = std::isnan (gain) ? 1.0f : juce::jlimit (0.0f, 1.0f, gain);

    // Snaps the tail of a full duck to exact silence.
    if (target == 0.0f && gain < 0.001f)
        gain = 0.0f;

    return gain;
}
} // namespace Vandrell
