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

float SpectralEnvelopeBank::applySpectralReleaseShape (int releaseShape, float x) noexcept
{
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

    const float attackCoefficient = attackMs > 0.1f
                                        ? 1.0f - std::exp (-2.2f / std::max (1.0f, attackMs * frameRate / 1000.0f))
                                        : 1.0f;

    const bool triggered = std::any_of (magnitudes, magnitudes + numBins, [] (float v) { return v > triggerThreshold; });

    if (triggered)
    {
        state.active = true;
        state.releasing = false;
        state.releaseFramesDone = 0;
        state.holdFramesLeft = SampleCount::truncated ((double) (frameRate * holdMs / 1000.0f));

        for (int bin = 0; bin < numBins; ++bin)
        {
            const float v = magnitudes[bin];

            if (! (v > binThreshold))
            {
                det[bin] = 0.0f;
                continue;
            }

            const float level = 20.0f * v / (20.0f * v + 1.0f);
            det[bin] = level < 1.0f ? level : 1.0f; // also catches an infinite magnitude

            if (attackCoefficient >= 1.0f)
                env[bin] = std::max (1.0f, env[bin]);
            else if (env[bin] < 1.0f)
                env[bin] += (1.0f - env[bin]) * attackCoefficient;
        }

        return;
    }

    std::fill (det, det + numBins, 0.0f);

    if (! state.active)
        return;

    if (! state.releasing)
    {
        if (state.holdFramesLeft > 0)
        {
            --state.holdFramesLeft;
            return;
        }

        state.releasing = true;
        state.releaseFrameCount = std::max (1, SampleCount::truncated ((double) (frameRate * releaseMs / 1000.0f)));
        state.releaseFramesDone = 0;
        std::copy (env, env + numBins, snapshot);
    }

    ++state.releaseFramesDone;
    const float progress = (float) state.releaseFramesDone / (float) state.releaseFrameCount;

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
