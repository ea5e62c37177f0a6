#pragma once

#include "engine/DuckingInputSettings.h"
#include "engine/FilterCascade.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Vandrell
{
// A sidechain sample that is not finite is taken as silence, so that a single NaN or
// infinity cannot latch a filter, blocker or follower state for ever.
inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// The largest magnitude of an input sample that the engines take: 1e6, 120 dB above full
// scale and far beyond any real signal. Beyond it a sample is taken at the limit, and one that
// is not finite as silence, so that no gain, filter or transform downstream can overflow a
// float (3.4e38) for any input.
constexpr float maxInputLevel = 1.0e6f;
inline float limitedInput (float x) noexcept { return std::clamp (finiteOrZero (x), -maxInputLevel, maxInputLevel); }

// Copies numSamples of a sidechain from `start` into `destination` with every non-finite
// sample taken as silence; a null source (an input with no bus) gives silence.
inline void copySidechainSamples (float* destination, const float* source, int start, int numSamples) noexcept
{
    if (source == nullptr)
    {
        std::fill (destination, destination + numSamples, 0.0f);
        return;
    }

    for (int n = 0; n < numSamples; ++n)
        destination[n] = finiteOrZero (source[start + n]);
}

// One-pole DC blocker behind the cascades, with a 10 Hz corner set by prepare.
struct SidechainDcBlocker
{
    float x1 = 0.0f;
    float y1 = 0.0f;
    float coefficient = 0.995f;

    static float coefficientFor (double sampleRate) noexcept;

    float process (float x) noexcept
    {
        const auto y = x - x1 + coefficient * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void reset() noexcept { x1 = y1 = 0.0f; }
};

// The conditioning of the four sidechain inputs that both engines share: per input a
// high-pass and a low-pass cascade, a DC blocker behind them, and a level restore that
// lifts the filtered signal back toward the peak level it had before filtering (by 1 to
// 10 times), so that a filtered sidechain still reaches the detector's thresholds.
class SidechainFilters
{
public:
    SidechainFilters() = default;

    // Clears every stage, designs every cascade at the new rate, sets the blockers'
    // 10 Hz corner and the 50 ms release of the peak followers.
    void prepare (double newSampleRate);

    // Stage states, blockers and peak followers; settings and designs stay.
    void reset() noexcept;

    // Setters ignore an input outside 0 to 3. Enabling or disabling keeps the design and
    // the state; a frequency redesigns only when it moves by more than 0.1 Hz, a slope
    // only when it changes.
    void setHighPassEnabled (int input, bool on) noexcept;
    void setLowPassEnabled (int input, bool on) noexcept;
    void setHighPassFrequency (int input, float hz) noexcept;
    void setLowPassFrequency (int input, float hz) noexcept;
    void setHighPassSlope (int input, int slope) noexcept;
    void setLowPassSlope (int input, int slope) noexcept;

    void updateSidechainFilters (int input) noexcept;
    void updateAllSidechainFilters() noexcept;

    // Stages the cascade runs (0 for an input outside 0 to 3).
    int getFilterStageCount (int input, bool highPass) const noexcept;

    bool isHighPassEnabled (int input) const noexcept { return isValid (input) && hpEnabled[(size_t) input]; }
    bool isLowPassEnabled (int input) const noexcept { return isValid (input) && lpEnabled[(size_t) input]; }
    float getHighPassFrequency (int input) const noexcept { return isValid (input) ? hpFreq[(size_t) input] : 0.0f; }
    float getLowPassFrequency (int input) const noexcept { return isValid (input) ? lpFreq[(size_t) input] : 0.0f; }
    const FilterCascade& getHighPassCascade (int input) const noexcept { return hpFilters[(size_t) input]; }
    const FilterCascade& getLowPassCascade (int input) const noexcept { return lpFilters[(size_t) input]; }
    const SidechainDcBlocker& getDcBlocker (int input) const noexcept { return dcBlockers[(size_t) input]; }
    float getPrePeak (int input) const noexcept { return prePeak[(size_t) input]; }
    float getPostPeak (int input) const noexcept { return postPeak[(size_t) input]; }
    float getPeakRelease() const noexcept { return peakRelease; }

    // Conditions a block of each input in place (a null pointer skips that input). With
    // both filters of an input off its samples pass exactly as they came; with a filter on
    // they are first limited to +-maxInputLevel (120 dB above full scale). The result is
    // the same, to the bit, however a signal is cut into blocks.
    static constexpr float maxInputLevel = Vandrell::maxInputLevel;
    using Channels = std::array<float*, numSidechainInputs>;
    void processBlock (const Channels& channels, int numSamples) noexcept;

    // One sample of `input` (0 to 3, not checked): a block of one.
    float process (int input, float x) noexcept;

private:
    using Filter = FilterCascade::Filter;

    static bool isValid (int input) noexcept { return input >= 0 && input < numSidechainInputs; }

    // Blocks are conditioned in runs of at most this many samples, the length of the
    // pre-filter peak scratch.
    static constexpr int runLength = 256;
    void processRun (const Channels& channels, int numSamples) noexcept;

    double sampleRate = 44100.0;

    std::array<bool, numSidechainInputs> hpEnabled {};
    std::array<bool, numSidechainInputs> lpEnabled {};
    std::array<float, numSidechainInputs> hpFreq { 100.0f, 100.0f, 100.0f, 100.0f };
    std::array<float, numSidechainInputs> lpFreq { 10000.0f, 10000.0f, 10000.0f, 10000.0f };
    std::array<juce::int32, numSidechainInputs> hpSlope {};
    std::array<juce::int32, numSidechainInputs> lpSlope {};
    std::array<FilterCascade, numSidechainInputs> hpFilters;
    std::array<FilterCascade, numSidechainInputs> lpFilters;
    std::array<SidechainDcBlocker, numSidechainInputs> dcBlockers;
    std::array<float, numSidechainInputs> prePeak {};
    std::array<float, numSidechainInputs> postPeak {};
    float peakRelease = 0.999f;

    // The pre-filter peak of every sample of a run, read by the level restore once the
    // run has passed the filters.
    std::array<std::array<float, runLength>, numSidechainInputs> prePeakRun {};

    JUCE_DECLARE_NON_COPYABLE (SidechainFilters)
};

// The sidechain filter controls that both engines offer, over the one SidechainFilters each
// engine holds.
class SidechainFilterControls
{
public:
    void setHighPassEnabled (int input, bool on) noexcept { sidechainFilters.setHighPassEnabled (input, on); }
    void setLowPassEnabled (int input, bool on) noexcept { sidechainFilters.setLowPassEnabled (input, on); }
    void setHighPassFrequency (int input, float hz) noexcept { sidechainFilters.setHighPassFrequency (input, hz); }
    void setLowPassFrequency (int input, float hz) noexcept { sidechainFilters.setLowPassFrequency (input, hz); }
    void setHighPassSlope (int input, int slope) noexcept { sidechainFilters.setHighPassSlope (input, slope); }
    void setLowPassSlope (int input, int slope) noexcept { sidechainFilters.setLowPassSlope (input, slope); }
    void updateSidechainFilters (int input) noexcept { sidechainFilters.updateSidechainFilters (input); }
    void updateAllSidechainFilters() noexcept { sidechainFilters.updateAllSidechainFilters(); }
    int getFilterStageCount (int input, bool highPass) const noexcept { return sidechainFilters.getFilterStageCount (input, highPass); }
    const SidechainFilters& getSidechainFilters() const noexcept { return sidechainFilters; }

protected:
    SidechainFilterControls() = default;
    ~SidechainFilterControls() = default;

    SidechainFilters sidechainFilters;
};
} // namespace Vandrell
