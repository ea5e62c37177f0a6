/*
 * Wraps a 2048-point real FFT with a periodic Hann window used for both analysis and synthesis;
 * windowFrameFromRing gathers a circular buffer's frame and applies the analysis window in the
 * same pass.
 */
#include "engine/StftTransform.h"

#include <algorithm>
#include <cmath>

namespace Vandrell
{
StftTransform::StftTransform()
    : window ((size_t) fftSize, 0.0f)
{
    fillHannWindow();
}

void StftTransform::fillHannWindow() noexcept
{
    // Periodic, not symmetric: shifted copies of its square sum to a constant at 75 % overlap.
    constexpr float twoPi = 6.2831855f;

    // Rises from 0 at i = 0 to 1 at i = 1024 and falls back towards 0, without reaching it again
    // at the end.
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
    // With oldest = 1536, ring[1536..2047] meets window[0..511] and ring[0..1535] meets
    // window[512..2047]; oldest = 0 makes the second multiply empty.
    oldest = juce::jlimit (0, fftSize - 1, oldest);
    const int firstPart = fftSize - oldest;
    juce::FloatVectorOperations::multiply (frame, ring + oldest, window.data(), firstPart);
    juce::FloatVectorOperations::multiply (frame + firstPart, ring, window.data() + firstPart, oldest);
}

void StftTransform::forwardTransform (const float* input, float* spectrum) noexcept
{
    fft.forward (input, spectrum);
}

void StftTransform::inverseTransform (const float* spectrum, float* output) noexcept
{
    fft.inverse (spectrum, output);
}

void StftTransform::clear() noexcept
{
    fft.clear();
}

void StftTransform::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    clear();
}
} // namespace Vandrell
