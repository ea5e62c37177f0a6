/*
 * Keeps, for each input, a row of per-bin detection levels and ducking envelopes, advanced one
 * frame at a time by updateInput and read back as combined gains. prepare must run first: it
 * derives the frame rate and zeroes every row and state. A frame crossing triggerThreshold raises
 * detection and moves envelopes towards 1. Quiet frames first count down a hold, then scale a
 * snapshot of the envelopes along a release curve until they are cleared.
 */
#include "engine/SpectralEnvelopeBank.h"

#include "engine/ReleaseShape.h"
#include "engine/SampleCount.h"

#include <algorithm>
#include <cmath>

namespace Vandrell
{
SpectralEnvelopeBank::SpectralEnvelopeBank (int numBinsToUse, int numInputsToUse)
    : numBins (std::max (0, numBinsToUse)),
      numInputs (std::max (0, numInputsToUse)),
      detection ((size_t) (numBins * numInputs), 0.0f),
      envelope ((size_t) (numBins * numInputs), 0.0f),
      releaseSnapshot ((size_t) (numBins * numInputs), 0.0f),
      inputStates ((size_t) numInputs)
{
}

void SpectralEnvelopeBank::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // One spectral frame every hopSize samples: 44100 Hz gives 44100 / 512 ≈ 86.13 frames per
    // second, the unit of every attack, hold and release count.
    frameRate = (float) (sampleRate * (1.0 / hopSize));
    reset();
}

void SpectralEnvelopeBank::reset() noexcept
{
    std::fill (detection.begin(), detection.end(), 0.0f);
    std::fill (envelope.begin(), envelope.end(), 0.0f);
    std::fill (releaseSnapshot.begin(), releaseSnapshot.end(), 0.0f);
    std::fill (inputStates.begin(), inputStates.end(), InputEnvelopeState {});
}

void SpectralEnvelopeBank::getCombinedGains (const float* amounts, const bool* active, float* gains) const noexcept
{
    // Input by input over whole rows (the same products, in the same order, as bin by bin).
    std::fill (gains, gains + numBins, 1.0f);

    for (int input = 0; input < numInputs; ++input)
    {
        if (! active[input])
            continue;

        const float amount = amounts[input];
        const float* env = envelope.data() + index (input, 0);

        for (int bin = 0; bin < numBins; ++bin)
            gains[bin] *= duckFactor (amount, env[bin]);
    }

    // Limited only after all factors are multiplied: amounts of 0.5 on two inputs at envelope 1
    // give a bin 0.5 × 0.5 = 0.25.
    for (int bin = 0; bin < numBins; ++bin)
        gains[bin] = limitGain (gains[bin]);
}

float SpectralEnvelopeBank::applySpectralReleaseShape (int releaseShape, float x) noexcept
{
    // Each curve maps 0 to 0 and 1 to 1; at x = 0.5 the exponential gives about 0.924, the
    // logarithmic log 6 / log 11 ≈ 0.747 and the S-curve 0.5.
    switch (releaseShape)
    {
        case Exponential:
        case HoldRelease:
            return (1.0f - std::exp (-5.0f * x)) / (1.0f - std::exp (-5.0f));
        case Logarithmic:
            return std::log (10.0f * x + 1.0f) / std::log (11.0f);
        case SCurve:
            return (3.0f - 2.0f * x) * x * x;
        case Punch:
            return std::pow ((1.0f - std::exp (-12.0f * x)) / (1.0f - std::exp (-12.0f)), 0.7f);
        case Linear:
        default:
            return x;
    }
}

void SpectralEnvelopeBank::updateInput (int input, const float* magnitudes, float attackMs, float releaseMs, float holdMs, int releaseShape) noexcept
{
    if (! isValidInput (input) || magnitudes == nullptr)
        return;

    auto& state = inputStates[(size_t) input];
    float* det = detection.data() + index (input, 0);
    float* env = envelope.data() + index (input, 0);
    float* snapshot = releaseSnapshot.data() + index (input, 0);

    // At 86.13 frames per second, 100 ms is 8.61 frames, giving 1 - exp(-2.2 / 8.61) ≈ 0.226 per
    // frame; times under one frame use a one-frame constant, and 0.1 ms or less means full attack.
    const float attackCoefficient = attackMs > 0.1f
                                        ? 1.0f - std::exp (-2.2f / std::max (1.0f, attackMs * frameRate / 1000.0f))
                                        : 1.0f;

    // One loud bin triggers the whole input; a trigger during hold or release cancels it and
    // restarts the hold from the current envelopes.
    const bool triggered = std::any_of (magnitudes, magnitudes + numBins, [] (float v) { return v > triggerThreshold; });

    if (triggered)
    {
        state.active = true;
        state.releasing = false;
        state.releaseFramesDone = 0;
        state.holdFramesLeft = SampleCount::truncated ((double) (frameRate * holdMs / 1000.0f));

        // Comparisons only select values here, so that the loops over bins vectorise.
        for (int bin = 0; bin < numBins; ++bin)
        {
            const float v = magnitudes[bin];
            // Soft-saturates the magnitude into 0..1: v = 0.05 gives 1 / 2 = 0.5.
            const float level = 20.0f * v / (20.0f * v + 1.0f);
            const float limited = level < 1.0f ? level : 1.0f; // an infinite magnitude gives 1
            det[bin] = v > binThreshold ? limited : 0.0f;
        }

        if (attackCoefficient >= 1.0f)
        {
            for (int bin = 0; bin < numBins; ++bin)
            {
                const float e = env[bin];
                const float instant = e > 1.0f ? e : 1.0f;
                // Instant attack sets detected bins to 1, keeps an envelope already above 1, and
                // leaves the rest untouched.
                env[bin] = magnitudes[bin] > binThreshold ? instant : e;
            }
        }
        else
        {
            // The coefficient is selected, not the arithmetic: an undetected bin, or one already
            // at 1, moves by (1 - e) * 0, which is exactly nothing.
            for (int bin = 0; bin < numBins; ++bin)
            {
                const float e = env[bin];
                const float below = e < 1.0f ? attackCoefficient : 0.0f;
                const float c = magnitudes[bin] > binThreshold ? below : 0.0f;
                env[bin] = e + (1.0f - e) * c;
            }
        }

        return;
    }

    std::fill (det, det + numBins, 0.0f);

    if (! state.active)
        return;

    if (! state.releasing)
    {
        // The envelope stays unchanged for the counted frames; the frame that finds the count at 0
        // already starts the release.
        if (state.holdFramesLeft > 0)
        {
            --state.holdFramesLeft;
            return;
        }

        state.releasing = true;
        state.releaseFrameCount = std::max (1, SampleCount::truncated ((double) (frameRate * releaseMs / 1000.0f)));
        state.releaseFramesDone = 0;
        // The release scales this snapshot, not the live envelope, so each bin falls from its own
        // level along the same curve.
        std::copy (env, env + numBins, snapshot);
    }

    ++state.releaseFramesDone;
    const float progress = (float) state.releaseFramesDone / (float) state.releaseFrameCount;

    // A 200 ms release at 86.13 frames per second lasts about 17 frames; on the last one the
    // envelope is zeroed and the input goes inactive.
    if (progress >= 1.0f)
    {
        state.active = false;
        state.releasing = false;
        std::fill (env, env + numBins, 0.0f);
        return;
    }

    const float remaining = 1.0f - applySpectralReleaseShape (releaseShape, progress);

    for (int bin = 0; bin < numBins; ++bin)
        env[bin] = remaining * snapshot[bin];
}
} // namespace Vandrell
