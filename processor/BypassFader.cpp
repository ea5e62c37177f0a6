/*
 * Blends the engine's output with a delayed dry copy of the main input. captureDry fills the copy
 * before the engine runs, mix blends it in afterwards, and dryLevel carries the fade position from
 * one block to the next.
 */
#include "processor/BypassFader.h"

#include "engine/SampleCount.h"

namespace Vandrell
{
void BypassFader::prepare (double sampleRate, int maxBlockSize, int extraDelaySamples)
{
    // A zero or negative block size still gives a one-sample copy, so after prepare
    // getMaxBlockSize is at least 1.
    const int blockSize = juce::jmax (1, maxBlockSize);

    // The line holds a whole block beyond the longest delay, so a block is stored before any
    // of it is read back (see LookaheadDelay::processBlock).
    dryDelay.prepare (sampleRate, blockSize + juce::jmax (0, extraDelaySamples), numChannels);
    dry.setSize (numChannels, blockSize, false, true, false);
    // At least one sample, so the step in mix stays finite even at very low sample rates.
    fadeSamples = juce::jmax (1, SampleCount::rounded (SampleCount::fromMs (fadeMs, sampleRate)));
}

void BypassFader::reset() noexcept
{
    dryDelay.reset();
    dry.clear();
    startAtTarget = true;
}

void BypassFader::captureDry (const juce::AudioBuffer<float>& buffer, int numSamples, int delaySamples) noexcept
{
    numSamples = juce::jmin (numSamples, dry.getNumSamples(), buffer.getNumSamples());
    if (numSamples <= 0 || buffer.getNumChannels() == 0)
        return;

    // The source channel index is clamped to the last one present, so a mono block is copied into
    // both dry channels.
    for (int c = 0; c < numChannels; ++c)
        dry.copyFrom (c, 0, buffer, juce::jmin (c, buffer.getNumChannels() - 1), 0, numSamples);

    dryDelay.setDelaySamples (delaySamples);
    dryDelay.processBlock (dry, numSamples);
}

void BypassFader::mix (juce::AudioBuffer<float>& buffer, int numSamples, bool bypassed) noexcept
{
    numSamples = juce::jmin (numSamples, dry.getNumSamples(), buffer.getNumSamples());
    const int channels = juce::jmin (numChannels, buffer.getNumChannels());
    if (numSamples <= 0 || channels == 0)
        return;

    const float target = bypassed ? 1.0f : 0.0f;

    if (startAtTarget)
    {
        dryLevel = target;
        startAtTarget = false;
    }

    if (dryLevel == target)
    {
        if (bypassed)
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, dry, c, 0, numSamples);
        return;
    }

    // Every channel takes the same ramp, starting from where the last block left it.
    const float step = (bypassed ? 1.0f : -1.0f) / (float) fadeSamples;
    float level = dryLevel;

    for (int c = 0; c < channels; ++c)
    {
        auto* out = buffer.getWritePointer (c);
        const auto* in = dry.getReadPointer (c);
        // Each channel restarts from the stored level and makes the same steps, so after the loop
        // level is where every channel ended.
        level = dryLevel;

        for (int i = 0; i < numSamples; ++i)
        {
            level = bypassed ? juce::jmin (1.0f, level + step) : juce::jmax (0.0f, level + step);
            out[i] = (1.0f - level) * out[i] + level * in[i];
        }
    }

    dryLevel = level;
}
} // namespace Vandrell
