#pragma once

#include "engine/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace Vandrell
{
/** The 2048-point transform of the spectral engine: FFT (with its work arrays) and periodic Hann
    window.

    A spectrum is 1025 complex bins stored as 2050 interleaved floats (re, im); bin k stands for
    k * sampleRate / 2048 Hz. Spectra are unscaled (a full-scale sine centred on a bin gives a
    magnitude of about 512) and the inverse divides by 2048, so inverse (forward (x)) == x.
    Nothing allocates after construction, transforms included (see RealFft).
*/
class StftTransform
{
public:
    static constexpr int order = 11;
    static constexpr int fftSize = 1 << order;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int spectrumSize = 2 * numBins;

    StftTransform();

    /** Multiply a frame of fftSize samples by the window, in place. Analysis and synthesis use
        the same window. */
    void applyAnalysisWindow (float* frame) const noexcept;
    void applySynthesisWindow (float* frame) const noexcept;

    /** Takes a frame from a ring of fftSize samples, oldest first from index `oldest`, and
        applies the analysis window on the way: one pass in place of a copy and a multiply. */
    void windowFrameFromRing (const float* ring, int oldest, float* frame) const noexcept;

    /** fftSize real samples in, spectrumSize floats out. */
    void forwardTransform (const float* input, float* spectrum) noexcept;

    /** spectrumSize floats in, fftSize real samples out. */
    void inverseTransform (const float* spectrum, float* output) noexcept;

    void clear() noexcept;
    void setSampleRate (double newSampleRate) noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

    const std::vector<float>& getWindow() const noexcept { return window; }

private:
    void fillHannWindow() noexcept;

    RealFft fft { order };
    std::vector<float> window;
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StftTransform)
};
} // namespace Vandrell
