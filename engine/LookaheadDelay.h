#pragma once

#include "engine/DuckingInputSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace Vandrell
{
// A circular delay of one or more channels sharing one delay length. The buffer holds
// the largest block plus the 25 ms lookahead range; the delay is always kept below the
// buffer length, whatever it is asked for.
class LookaheadDelay
{
public:
    static constexpr float maxLookaheadMs = 25.0f;

    // Sizes the buffers (the only place that allocates) and sets the delay to 25 ms.
    // Contents and write positions are left for reset().
    void prepare (double newSampleRate, int maxBlockSize, int numChannels);
    void reset() noexcept;

    // Rounded to the nearest sample, halves away from zero, and kept within
    // 0 .. bufferSize - 1. The buffer is not touched: the read position jumps.
    void setDelayMs (float ms) noexcept;
    void setDelaySamples (int samples) noexcept;

    int getDelaySamples() const noexcept { return delaySamples; }
    int getBufferSize() const noexcept { return bufferSize; }
    int getNumChannels() const noexcept { return (int) buffers.size(); }
    double getSampleRate() const noexcept { return sampleRate; }

    // Channel 0, one sample. The sample is stored before it is read, so a delay of 0
    // returns x itself. Without any channel x passes unchanged.
    float processSample (float x) noexcept;

    // Channel 0 over a run of samples, in place: the same as processSample on each in
    // turn, done as block copies.
    void processSamples (float* samples, int numSamples) noexcept;

    // In place, for the channels both the buffer and the delay have.
    void processBlock (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void processBlock (juce::AudioBuffer<float>& buffer) noexcept { processBlock (buffer, buffer.getNumSamples()); }

private:
    void processChannel (size_t channel, float* samples, int numSamples) noexcept;

    std::vector<std::vector<float>> buffers;
    std::vector<int> writePositions;
    int delaySamples = 0;
    int bufferSize = 0;
    double sampleRate = 44100.0;
};

// An engine's five lookahead delays and the rule that aligns them: the main signal is
// delayed by the largest lookahead of the enabled inputs, and each sidechain by the
// difference between that and its own lookahead, so that every input leads the main
// signal by exactly its own lookahead. Both engines hold one of these.
class LookaheadAlignment
{
public:
    // Main delay with 2 channels, sidechain delays with 1; all at 0 ms. Follow with reset().
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    // The commit, run every block after the settings: the main delay (and so the latency)
    // moves only when the maximum moves by more than 0.001 ms; every sidechain delay,
    // enabled or not, follows the committed maximum.
    void updateLookahead (const std::array<bool, numSidechainInputs>& enabled,
                          const std::array<float, numSidechainInputs>& lookaheadMs) noexcept;

    // Same, reading `enabled` and `lookahead` from each input's settings record.
    template <typename Settings>
    void updateLookahead (const std::array<Settings, numSidechainInputs>& settings) noexcept
    {
        std::array<bool, numSidechainInputs> enabled {};
        std::array<float, numSidechainInputs> lookaheadMs {};

        for (int i = 0; i < numSidechainInputs; ++i)
        {
            enabled[(size_t) i] = settings[(size_t) i].enabled;
            lookaheadMs[(size_t) i] = settings[(size_t) i].lookahead;
        }

        updateLookahead (enabled, lookaheadMs);
    }

    LookaheadDelay& getMainDelay() noexcept { return mainDelay; }
    const LookaheadDelay& getMainDelay() const noexcept { return mainDelay; }

    // Inputs outside 0 to 3 are not checked here: the engines loop over their own inputs.
    float processSidechainSample (int input, float x) noexcept { return sidechainDelays[(size_t) input].processSample (x); }
    void processSidechainSamples (int input, float* samples, int numSamples) noexcept { sidechainDelays[(size_t) input].processSamples (samples, numSamples); }
    const LookaheadDelay& getSidechainDelay (int input) const noexcept { return sidechainDelays[(size_t) input]; }

    float getMaxLookaheadMs() const noexcept { return maxLookaheadMs; }

    // The main delay in samples: what the engine adds to the plug-in's latency.
    int getLatencySamples() const noexcept { return mainDelay.getDelaySamples(); }

private:
    LookaheadDelay mainDelay;
    std::array<LookaheadDelay, numSidechainInputs> sidechainDelays;
    float maxLookaheadMs = 0.0f;
};
} // namespace Vandrell
