#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace Vandrell
{
// Raw second-order section, normalised so that a0 = 1.
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// Butterworth sections (Q = 1/sqrt 2) by the bilinear transform, formed in double. The
// corner is limited to 0.499 x sampleRate, then to at least 1 Hz.
BiquadCoefficients makeButterworthHighPass (double sampleRate, double frequency) noexcept;
BiquadCoefficients makeButterworthLowPass (double sampleRate, double frequency) noexcept;

// Up to four identical second-order stages in series; the slope choice decides how many
// run (12, 24 or 48 dB/oct). All stages share one coefficient set, which a redesign
// overwrites in place, so designing on the audio thread never allocates. Stages that do
// not run keep their state and resume from it when the slope is raised again.
class FilterCascade
{
public:
    static constexpr int maxStages = 4;

    FilterCascade();

    // Slope choice 0, 1, 2 -> 1, 2, 4 stages; any other value runs one stage.
    static int stageCountForSlope (int slope) noexcept;

    // Does not clear the stages' state.
    void setCoefficients (const BiquadCoefficients& c) noexcept;
    BiquadCoefficients getCoefficients() const noexcept;

    void reset() noexcept;

    using Filter = juce::dsp::IIR::Filter<float>;

    float processSample (float x, int numStages) noexcept
    {
        for (int s = 0; s < numStages; ++s)
            x = stages[(size_t) s].processSample (x);

        return x;
    }

    // One stage (0 to maxStages - 1, not checked), for callers that run stages over
    // whole blocks.
    Filter& getStage (int index) noexcept { return stages[(size_t) index]; }

private:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    Coefficients::Ptr coefficients;
    std::array<Filter, maxStages> stages;

    JUCE_DECLARE_NON_COPYABLE (FilterCascade)
};
} // namespace Vandrell
