#pragma once

#include <cstddef>
#include <vector>

namespace Vandrell
{
/** Per-bin ducking state of the spectral engine: for every input and frequency bin a detection
    level and a ducking envelope. Attack, hold and release are counted in frames (one every
    hopSize samples), and the release follows the bank's own per-bin curves, which are gentler
    than the time-domain follower's. Nothing allocates after construction.
*/
class SpectralEnvelopeBank
{
public:
    static constexpr int hopSize = 512;

    // A frame whose loudest bin exceeds this triggers; bins above binThreshold are detected.
    static constexpr float triggerThreshold = 0.5f;
    static constexpr float binThreshold = 0.003f;

    SpectralEnvelopeBank (int numBinsToUse, int numInputsToUse);

    void prepare (double newSampleRate);
    void reset() noexcept;

    /** One frame of one input: numBins unscaled bin magnitudes, times in ms, a ReleaseShape
        index. An input outside the bank is ignored. */
    void updateInput (int input, const float* magnitudes, float attackMs, float releaseMs, float holdMs, int releaseShape) noexcept;

    /** The gain of a bin with every active input's envelope applied: numInputs amounts and
        flags. 1 for a bin outside the bank. */
    float getCombinedGain (int bin, const float* amounts, const bool* active) const noexcept
    {
        if (bin < 0 || bin >= numBins)
            return 1.0f;

        float gain = 1.0f;

        for (int input = 0; input < numInputs; ++input)
        {
            if (! active[input])
                continue;

            const float amount = amounts[input];
            const float env = envelope[index (input, bin)];

            // Full depth and a settled envelope duck to silence, not to 1 - 0.99 * 0.99.
            gain *= (amount >= 0.99f && env >= 0.99f) ? 0.0f : 1.0f - amount * env;
        }

        return gain > 1.0f ? 1.0f : (gain > 0.0f ? gain : 0.0f);
    }

    /** Detection level 0..1 of an input's last frame; 0 outside the bank. */
    float getDetection (int input, int bin) const noexcept
    {
        if (input < 0 || input >= numInputs || bin < 0 || bin >= numBins)
            return 0.0f;

        return detection[index (input, bin)];
    }

    float getEnvelope (int input, int bin) const noexcept
    {
        if (input < 0 || input >= numInputs || bin < 0 || bin >= numBins)
            return 0.0f;

        return envelope[index (input, bin)];
    }

    bool isActive (int input) const noexcept { return isValidInput (input) && inputStates[(std::size_t) input].active; }
    bool isReleasing (int input) const noexcept { return isValidInput (input) && inputStates[(std::size_t) input].releasing; }

    int getNumBins() const noexcept { return numBins; }
    int getNumInputs() const noexcept { return numInputs; }
    float getFrameRate() const noexcept { return frameRate; }

    /** The bank's release curve: progress x in 0..1 onto 0..1. */
    static float applySpectralReleaseShape (int releaseShape, float x) noexcept;

private:
    struct InputEnvelopeState
    {
        bool active = false;
        bool releasing = false;
        int releaseFramesDone = 0;
        int releaseFrameCount = 0; // at least 1 while releasing
        int holdFramesLeft = 0;
    };

    bool isValidInput (int input) const noexcept { return input >= 0 && input < numInputs; }
    std::size_t index (int input, int bin) const noexcept { return (std::size_t) (input * numBins + bin); }

    int numBins;
    int numInputs;
    double sampleRate = 44100.0;
    float frameRate = 86.0f;

    // numInputs rows of numBins values each.
    std::vector<float> detection;
    std::vector<float> envelope;
    std::vector<float> releaseSnapshot;
    std::vector<InputEnvelopeState> inputStates;
};
} // namespace Vandrell
