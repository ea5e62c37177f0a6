/*
 * Implements the ring-buffer delay lines and the alignment that keeps the sidechains ahead of the
 * main signal. Each LookaheadDelay owns one buffer and one write position per channel, and all its
 * channels share one delay length. processChannel() moves a whole run through the ring with block
 * copies where it can, and falls back to stepping sample by sample where it cannot.
 * LookaheadAlignment delays the main pair by the longest enabled lookahead and each sidechain by
 * the difference to its own.
 */
#include "engine/LookaheadDelay.h"

#include "engine/SampleCount.h"

#include <algorithm>
#include <cmath>

namespace Vandrell
{
void LookaheadDelay::prepare (double newSampleRate, int maxBlockSize, int numChannels)
{
    sampleRate = newSampleRate;

    const auto maxDelay = (int) std::ceil (SampleCount::fromMs (maxLookaheadMs, sampleRate));
    // At least one sample beyond the longest delay, even for a block size of 0.
    bufferSize = juce::jmax (1, maxBlockSize) + juce::jmax (0, maxDelay);

    const auto channels = (size_t) juce::jmax (0, numChannels);
    buffers.resize (channels);
    writePositions.resize (channels, 0);

    for (auto& b : buffers)
        b.resize ((size_t) bufferSize, 0.0f);

    // A write position kept from an earlier prepare is pulled back inside the resized ring.
    for (auto& w : writePositions)
        w = juce::jmin (w, bufferSize - 1);

    // Defaults to the longest delay the ring was sized for; callers then set their own.
    setDelayMs (maxLookaheadMs);
}

void LookaheadDelay::reset() noexcept
{
    for (auto& b : buffers)
        std::fill (b.begin(), b.end(), 0.0f);

    std::fill (writePositions.begin(), writePositions.end(), 0);
}

void LookaheadDelay::setDelayMs (float ms) noexcept
{
    setDelaySamples (SampleCount::rounded (SampleCount::fromMs (ms, sampleRate)));
}

void LookaheadDelay::setDelaySamples (int samples) noexcept
{
    // A delay of 0 passes the sample just written straight through; bufferSize - 1 reads the
    // oldest cell.
    delaySamples = juce::jlimit (0, juce::jmax (0, bufferSize - 1), samples);
}

float LookaheadDelay::processSample (float x) noexcept
{
    // An unprepared delay passes its input through unchanged.
    if (buffers.empty())
        return x;

    auto& buffer = buffers[0];
    auto& writePosition = writePositions[0];

    buffer[(size_t) writePosition] = x;

    auto readPosition = writePosition - delaySamples;
    if (readPosition < 0)
        readPosition += bufferSize;

    const auto y = buffer[(size_t) readPosition];

    if (++writePosition >= bufferSize)
        writePosition = 0;

    return y;
}

void LookaheadDelay::processSamples (float* samples, int numSamples) noexcept
{
    if (! buffers.empty())
        processChannel (0, samples, numSamples);
}

void LookaheadDelay::processBlock (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto channels = juce::jmin (buffer.getNumChannels(), getNumChannels());
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());

    for (int c = 0; c < channels; ++c)
        processChannel ((size_t) c, buffer.getWritePointer (c), numSamples);
}

void LookaheadDelay::processChannel (size_t channel, float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    auto* line = buffers[channel].data();
    auto& writePosition = writePositions[channel];

    // Storing the whole run before reading it gives what the sample-by-sample step gives,
    // unless the run would overwrite a cell it has yet to read: then go sample by sample.
    if (numSamples > bufferSize - delaySamples)
    {
        // Example: ring 1000, delay 900, a run of 200: writing all 200 first would overwrite the
        // cells the first 100 reads need, so each sample is written and then read.
        for (int n = 0; n < numSamples; ++n)
        {
            line[writePosition] = samples[n];

            auto readPosition = writePosition - delaySamples;
            if (readPosition < 0)
                readPosition += bufferSize;

            samples[n] = line[readPosition];

            if (++writePosition >= bufferSize)
                writePosition = 0;
        }

        return;
    }

    // A run of at most bufferSize samples meets the ring's end at most once.
    const auto firstPart = juce::jmin (numSamples, bufferSize - writePosition);
    // Writes the run up to the ring's end, then wraps the rest to the start.
    std::copy (samples, samples + firstPart, line + writePosition);
    std::copy (samples + firstPart, samples + numSamples, line);

    // With no delay, the output equals the input already in samples, so no read is needed.
    if (delaySamples > 0)
    {
        auto readPosition = writePosition - delaySamples;
        if (readPosition < 0)
            readPosition += bufferSize;

        const auto firstRead = juce::jmin (numSamples, bufferSize - readPosition);
        std::copy (line + readPosition, line + readPosition + firstRead, samples);
        std::copy (line, line + (numSamples - firstRead), samples + firstRead);
    }

    // The modulo also wraps a position that lands exactly on the end back to 0.
    writePosition = (writePosition + numSamples) % bufferSize;
}

//==============================================================================
void LookaheadAlignment::prepare (double sampleRate, int maxBlockSize)
{
    // Two channels for the stereo main pair and one per sidechain, all starting undelayed.
    mainDelay.prepare (sampleRate, maxBlockSize, 2);
    mainDelay.setDelayMs (0.0f);

    for (auto& d : sidechainDelays)
    {
        d.prepare (sampleRate, maxBlockSize, 1);
        d.setDelayMs (0.0f);
    }

    // Matches the 0 ms delays just set, so an update that leaves every input at 0 changes nothing.
    maxLookaheadMs = 0.0f;
}

void LookaheadAlignment::reset() noexcept
{
    mainDelay.reset();

    for (auto& d : sidechainDelays)
        d.reset();
}

void LookaheadAlignment::updateLookahead (const std::array<bool, numSidechainInputs>& enabled,
                                          const std::array<float, numSidechainInputs>& lookaheadMs) noexcept
{
    auto maximum = 0.0f;

    // Only enabled inputs can raise the maximum.
    for (size_t i = 0; i < (size_t) numSidechainInputs; ++i)
        if (enabled[i] && lookaheadMs[i] > maximum) // NaN never wins
            maximum = lookaheadMs[i];

    // Changes under 0.001 ms leave the main delay as it is.
    if (std::abs (maximum - maxLookaheadMs) > 0.001f)
    {
        maxLookaheadMs = maximum;
        // Example: enabled inputs at 10 and 4 ms set the main delay to 10 ms and the sidechain
        // delays to 0 and 6 ms, so each sidechain leads the main signal by its own lookahead.
        mainDelay.setDelayMs (maxLookaheadMs);
    }

    // A disabled input whose lookahead exceeds the maximum gets a negative difference,
    // which the delay limits to 0.
    for (size_t i = 0; i < (size_t) numSidechainInputs; ++i)
        sidechainDelays[i].setDelayMs (maxLookaheadMs - lookaheadMs[i]);
}
} // namespace Vandrell
