#include "engine/StftTransform.h"

#include <algorithm>
#include <cmath>

namespace Vandrell
{
StftTransform::StftTransform()
    : window ((size_t) fftSize, 0.0f),
      fftData ((size_t) (2 * fftSize), 0.0f)
{
    fillHannWindow();
}

void StftTransform::fillHannWindow() noexcept
{
    // Periodic, not symmetric: shifted copies of its square sum to a constant at 75 % overlap.
    constexpr float twoPi = 6.2831855f;

    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (1.0f - std::cos ((float) i / (float) fftSize * twoPi)) * 0.5f;
}

void StftTransform::applyAnalysisWindow (float* frame) const noexcept
{
    juce::FloatVectorOperations::multiply (frame, window.data(), fftSize);
}

void StftTransform::applySynthesisWindow (float* frame) const noexcept
{
    juce::FloatVectorOperations::multiply (frame, window.data(), fftSize);
}

void StftTransform::windowFrameFromRing (const float* ring, int oldest, float* frame) const noexcept
{
    oldest = juce::jlimit (0, fftSize - 1, oldest);
    const int firstPart = fftSize - oldest;
    juce::FloatVectorOperations::multiply (frame, ring + oldest, window.data(), firstPart);
    juce::FloatVectorOperations::multiply (frame + firstPart, ring, window.data() + firstPart, oldest);
}

void StftTransform::forwardTransform (const float* input, float* spectrum) noexcept
{
    std::copy (input, input + fftSize, fftData.begin());
    std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);
    fft.performRealOnlyForwardTransform (fftData.data(), true);
    std::copy (fftData.begin(), fftData.begin() + spectrumSize, spectrum);
}

void StftTransform::inverseTransform (const float* spectrum, float* output) noexcept
{
    std::copy (spectrum, spectrum + spectrumSize, fftData.begin());
    fft.performRealOnlyInverseTransform (fftData.data());
    std::copy (fftData.begin(), fftData.begin() + fftSize, output);
}

void StftTransform::clear() noexcept
{
    std::fill (fftData.begin(), fftData.end(), 0.0f);
}

void StftTransform::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    clear();
}
} // namespace Vandrell
