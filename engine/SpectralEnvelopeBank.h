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
            if (active[input])
                gain *= duckFactor (amounts[input], envelope[index (input, bin)]);

        return limitGain (gain);
    }

    /** getCombinedGain of every bin at once, into numBins gains. */
    void getCombinedGains (const float* amounts, const bool* active, float* gains) const noexcept;

    /** An input's numBins detection levels, or nullptr for an input outside the bank. */
    const float* getDetectionRow (int input) const noexcept
    {
        return isValidInput (input) ? detection.data() + index (input, 0) : nullptr;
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
    // One input's factor on a bin: full depth on a settled envelope ducks to silence, not to
    // 1 - 0.99 * 0.99.
    static float duckFactor (float amount, float env) noexcept
    {
        const float keep = amount >= 0.99f ? (env >= 0.99f ? 0.0f : 1.0f) : 1.0f;
        return (1.0f - amount * env) * keep;
    }

    // To 0..1; not a number gives 0. Plain selects, so that loops over bins vectorise.
    static float limitGain (float gain) noexcept
    {
        const float upper = gain > 1.0f ? 1.0f : gain;
        return upper > 0.0f ? upper : 0.0f;
    }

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
