/*
 * Runs the broadband ducker: prepare() sizes the lookahead delays, envelopes, sidechain filters
 * and gates at one rate, setInputSettings() and updateLookahead() configure them, and process()
 * carries the main signal through input limiting, the main delay, the per-sample gain and the
 * output gain. Each block is split into runs of runLength samples. For each run,
 * conditionSidechains() fills the conditioned arrays, and the inner loop then steps every input's
 * envelope and gate through them. The per-input and total reductions are gathered locally and
 * published only at the block's end.
 */
#include "engine/BroadbandDuckingEngine.h"

#include "engine/OutputGain.h"

#include <algorithm>
#include <cmath>

namespace Vandrell
{
void BroadbandDuckingEngine::prepare (double newSampleRate, int maxBlockSize)
{
    // Stored first, because every prepare below and every later setInputSettings() derive their
    // lengths from it.
    sampleRate = newSampleRate;

    lookahead.prepare (sampleRate, maxBlockSize);

    for (auto& envelope : envelopes)
        envelope.prepare (sampleRate);

    sidechainFilters.prepare (sampleRate);

    // Computed once here for all four gates and passed into every processBroadband() call.
    fadeSamples = MuteGate::fadeSamplesFor (sampleRate);
    holdoffSamples = MuteGate::holdoffSamplesFor (sampleRate);

    for (auto& gate : gates)
        gate.prepare (sampleRate);

    reset();
}

void BroadbandDuckingEngine::reset() noexcept
{
    lookahead.reset();

    for (auto& envelope : envelopes)
        envelope.reset();

    sidechainFilters.reset();
    inputReduction.fill (0.0f);
    totalReduction = 0.0f;

    for (auto& gate : gates)
        gate.reset();
}

void BroadbandDuckingEngine::setInputSettings (int input, const DuckingInputSettings& newSettings) noexcept
{
    if (! isValid (input))
        return;

    // Assigns and binds in one step, so the sanitising below changes the stored copy; a NaN amount
    // becomes 1, the full depth.
    auto& s = settings[(size_t) input] = newSettings;
    s.duckAmount = sanitisedDuckAmount (s.duckAmount);

    auto& envelope = envelopes[(size_t) input];
    envelope.setEnabled (s.enabled);
    envelope.setParameters (s.duckAmount, s.attackTime, s.releaseTime, s.holdTime, s.releaseShape);

    // The gate takes the current rate, so settings set before prepare() use the default of 44100.
    gates[(size_t) input].setSettings (s.muteEnabled, s.lookahead, s.muteLength, sampleRate);
}

const DuckingInputSettings& BroadbandDuckingEngine::getInputSettings (int input) const noexcept
{
    // An index out of range is clamped rather than refused, so -1 reads input 0 and 7 reads input
    // 3.
    return settings[(size_t) juce::jlimit (0, numSidechainInputs - 1, input)];
}

void BroadbandDuckingEngine::updateLookahead() noexcept
{
    lookahead.updateLookahead (settings);
}

void BroadbandDuckingEngine::setOutputGainDb (float db) noexcept
{
    outputGain = OutputGain::fromDb (db);
}

float BroadbandDuckingEngine::getInputGainReduction (int input) const noexcept
{
    return isValid (input) ? inputReduction[(size_t) input] : 0.0f;
}

void BroadbandDuckingEngine::process (juce::AudioBuffer<float>& buffer, const SidechainPointers& sidechains, int numSamples) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());

    // With nothing to process, the meters drop to 0 rather than holding the last block's values.
    if (numSamples <= 0 || buffer.getNumChannels() == 0)
    {
        inputReduction.fill (0.0f);
        totalReduction = 0.0f;
        return;
    }

    // A main sample beyond the input limit is taken at it, so that neither the pump nor the
    // output gain can carry it past the largest float.
    for (int channel = 0; channel < juce::jmin (2, buffer.getNumChannels()); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = limitedInput (samples[i]);
    }

    // The main pair is delayed by the longest enabled lookahead; the sidechains, delayed by less,
    // lead it.
    lookahead.getMainDelay().processBlock (buffer, numSamples);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    std::array<float, numSidechainInputs> reduction {};
    auto total = 0.0f;

    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto count = juce::jmin (runLength, numSamples - start);
        conditionSidechains (sidechains, start, count);

        for (int j = start; j < start + count; ++j)
        {
            // Only the delayed left channel feeds the gates as the main signal, even when the
            // buffer is stereo.
            const auto main = left[j];
            auto product = 1.0f;
            auto muteFactor = 1.0f;

            for (size_t k = 0; k < (size_t) numSidechainInputs; ++k)
            {
                const auto x = conditioned[k][(size_t) (j - start)];

                // A disabled envelope returns 1 and leaves the product unchanged. Example: two
                // inputs at 0.5 give a product of 0.25 and a total reduction of 0.75, while each
                // input's own reduction reads 0.5.
                const auto g = envelopes[k].process (x);
                product *= g;
                reduction[k] = juce::jmax (reduction[k], 1.0f - g);

                // The deepest window wins: the smallest factor among the enabled gates, starting
                // from 1.
                if (settings[k].enabled && gates[k].enabled)
                    muteFactor = juce::jmin (muteFactor, gates[k].processBroadband (x, main, previousMainSample, fadeSamples, holdoffSamples));
            }

            previousMainSample = main;

            // A NaN product leaves the sample unducked instead of spreading NaN into the output.
            const auto g = std::isnan (product) ? 1.0f : juce::jlimit (0.0f, 1.0f, product);
            total = juce::jmax (total, 1.0f - g);

            // The pump doubles the main signal (+6 dB) where nothing ducks; ducking and
            // windows then act on that doubled level.
            const auto applied = pumpEnabled ? 2.0f * g * muteFactor : juce::jmin (1.0f, g * muteFactor);

            // Example with the pump on: g of 0.5 and no window give 1.0, the input level; g of 1
            // gives 2.
            left[j] *= applied;

            if (right != nullptr)
                right[j] *= applied;
        }
    }

    OutputGain::apply (buffer, numSamples, outputGain);

    // Both are assigned whole at the end, so the getters always see one complete block.
    inputReduction = reduction;
    totalReduction = total;
}

void BroadbandDuckingEngine::conditionSidechains (const SidechainPointers& sidechains, int start, int numSamples) noexcept
{
    SidechainFilters::Channels channels {};

    for (size_t k = 0; k < (size_t) numSidechainInputs; ++k)
    {
        auto* x = conditioned[k].data();
        // Each run fills the conditioned arrays from index 0; start only offsets into the caller's
        // sidechain blocks.
        copySidechainSamples (x, sidechains[k], start, numSamples);

        // Every input's delay and filters run, enabled or not, so that enabling one later
        // finds them in step with the signal.
        lookahead.processSidechainSamples ((int) k, x, numSamples);
        channels[k] = x;
    }

    // The four inputs are filtered together after their delays, so the filters see the delayed
    // signal.
    sidechainFilters.processBlock (channels, numSamples);
}
} // namespace Vandrell
