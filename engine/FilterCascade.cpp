#include "engine/FilterCascade.h"

#include <cmath>

namespace Vandrell
{
namespace
{
struct ButterworthTerms
{
    double c2 = 0.0, g = 0.0, a1 = 0.0, a2 = 0.0, c = 0.0;
};

ButterworthTerms butterworthTerms (double sampleRate, double frequency) noexcept
{
    const auto f = juce::jmax (1.0, juce::jmin (frequency, 0.499 * sampleRate));
    const auto c = std::tan (juce::MathConstants<double>::pi * f / sampleRate);
    const auto c2 = c * c;
    const auto g = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * c + c2);
    return { c2, g, 2.0 * (c2 - 1.0) * g, (1.0 - juce::MathConstants<double>::sqrt2 * c + c2) * g, c };
}
} // namespace

BiquadCoefficients makeButterworthHighPass (double sampleRate, double frequency) noexcept
{
    const auto t = butterworthTerms (sampleRate, frequency);
    return { (float) t.g, (float) (-2.0 * t.g), (float) t.g, (float) t.a1, (float) t.a2 };
}

BiquadCoefficients makeButterworthLowPass (double sampleRate, double frequency) noexcept
{
    const auto t = butterworthTerms (sampleRate, frequency);
    const auto b0 = t.c2 * t.g;
    return { (float) b0, (float) (2.0 * b0), (float) b0, (float) t.a1, (float) t.a2 };
}

//==============================================================================
FilterCascade::FilterCascade()
    : coefficients (new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f))
{
    // A default filter holds a first-order set; pointing every stage at the shared
    // second-order set and resetting sizes its state now, not on the audio thread.
    for (auto& stage : stages)
    {
        stage.coefficients = coefficients;
        stage.reset();
    }
}

int FilterCascade::stageCountForSlope (int slope) noexcept
{
    switch (slope)
    {
        case 1:  return 2;
        case 2:  return 4;
        default: return 1;
    }
}

void FilterCascade::setCoefficients (const BiquadCoefficients& c) noexcept
{
    // Same order as before, so this rewrites the existing storage and the stages keep
    // their state.
    auto* raw = coefficients->getRawCoefficients();
    raw[0] = c.b0;
    raw[1] = c.b1;
    raw[2] = c.b2;
    raw[3] = c.a1;
    raw[4] = c.a2;
}

BiquadCoefficients FilterCascade::getCoefficients() const noexcept
{
    const auto* raw = coefficients->getRawCoefficients();
    return { raw[0], raw[1], raw[2], raw[3], raw[4] };
}

void FilterCascade::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
}
} // namespace Vandrell
