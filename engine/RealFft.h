#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

struct fftwf_plan_s; // FFTW's plan type (fftw3.h); the header stays out of the engine's interface

namespace Vandrell
{
/** A real-input FFT of 2^order points on FFTW, for the audio thread.

    Both plans are made by the constructor, out of place, for this object's own aligned work
    arrays, and each transform runs its plan on exactly those arrays: the caller's data is
    copied in and the result copied out. Planned that way FFTW picks no algorithm that needs a
    buffer while it runs, so a transform allocates nothing, takes no lock and can run on the
    audio thread. Making and destroying plans is not thread-safe in FFTW: every RealFft does
    both under one lock, so instances may be made and destroyed on any thread.

    A spectrum is getNumBins() = size / 2 + 1 complex bins, stored as 2 * getNumBins()
    interleaved floats (real, imaginary); bin k stands for k * sampleRate / size Hz. The forward
    transform is unscaled (plain sums); the inverse divides by size, so inverse (forward (x)) == x.
*/
class RealFft
{
public:
    explicit RealFft (int order);
    ~RealFft();

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    /** getSize() real samples in, 2 * getNumBins() floats out. */
    void forward (const float* input, float* spectrum) noexcept;

    /** 2 * getNumBins() floats in (the imaginary parts of the first and last bin are taken as 0),
        getSize() real samples out. */
    void inverse (const float* spectrum, float* output) noexcept;

    /** getSize() real samples in; the magnitude of each of the getNumBins() bins, times `scale`,
        out. */
    void forwardMagnitudes (const float* input, float* magnitudes, float scale) noexcept;

    /** Sets both work arrays to 0. */
    void clear() noexcept;

private:
    const int size;
    float* real = nullptr;     // size samples: the forward plan's input, the inverse's output
    float* complex = nullptr;  // size / 2 + 1 complex bins: the forward plan's output, the inverse's input
    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* inversePlan = nullptr;

    void release() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealFft)
};
} // namespace Vandrell
