/*
 * Checks the 2048-point STFT transform against hand-worked numbers: a periodic Hann window,
 * constant squared-window overlap at quarter hops, an exact forward/inverse round trip, an
 * unscaled forward spectrum, and no allocation. forwardTransform applies no window; only
 * applyAnalysisWindow does.
 */
#include "engine/StftTransform.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Vandrell;

TEST (StftTransform, WindowIsPeriodicHann)
{
    StftTransform stft;
    const auto& window = stft.getWindow();

    // Periodic Hann is w[n] = 0.5(1 − cos(2πn/2048)), so w[512] = 0.5, w[1024] = 1 and w[2047] ≈
    // 2.35e-6 rather than 0.
    ASSERT_EQ ((int) window.size(), 2048);
    EXPECT_EQ (window[0], 0.0f);
    EXPECT_FLOAT_EQ (window[1024], 1.0f);
    EXPECT_NEAR (window[2047], 2.35e-6f, 0.05e-6f);
    EXPECT_NEAR (window[512], 0.5f, 1e-6f);
}

TEST (StftTransform, SquaredWindowsAtQuarterHopsSumToOneAndAHalf)
{
    StftTransform stft;
    const auto& w = stft.getWindow();

    // Hann squared averages 0.375, and four copies 512 apart cancel its cosine terms, leaving 4 ×
    // 0.375 = 1.5 at every offset.
    for (int i = 0; i < 512; i += 37)
    {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k)
            sum += w[(size_t) (i + 512 * k)] * w[(size_t) (i + 512 * k)];

        EXPECT_NEAR (sum, 1.5f, 1e-5f) << "offset " << i;
    }
}

TEST (StftTransform, InverseOfForwardGivesTheFrameBack)
{
    StftTransform stft;
    const auto input = TestSignals::noise (2048, 0.8f, 7);
    std::vector<float> spectrum ((size_t) StftTransform::spectrumSize);
    std::vector<float> output (2048);

    stft.forwardTransform (input.data(), spectrum.data());
    // The forward spectrum is unscaled, so the inverse must carry the 1/2048 for the frame to come
    // back within 1e-5.
    stft.inverseTransform (spectrum.data(), output.data());

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_NEAR (output[i], input[i], 1e-5f) << "sample " << i;
}

TEST (StftTransform, SpectraAreUnscaled)
{
    // A full-scale sine centred on bin 64, windowed: magnitude about 2048 / 4 = 512 there.
    StftTransform stft;
    const double sampleRate = 48000.0;
    auto frame = TestSignals::sine (64.0 * sampleRate / 2048.0, sampleRate, 2048);
    std::vector<float> spectrum ((size_t) StftTransform::spectrumSize);

    stft.applyAnalysisWindow (frame.data());
    stft.forwardTransform (frame.data(), spectrum.data());

    // Bins are interleaved real and imaginary pairs: bin k sits at 2k and 2k + 1.
    auto magnitude = [&] (int bin) { return std::hypot (spectrum[(size_t) (2 * bin)], spectrum[(size_t) (2 * bin + 1)]); };
    EXPECT_NEAR (magnitude (64), 512.0f, 0.5f);
    // Hann weights a bin-centred tone by 0.5 at its own bin and 0.25 at each neighbour: 1024 ×
    // 0.25 = 256.
    EXPECT_NEAR (magnitude (63), 256.0f, 0.5f); // the Hann main lobe
    EXPECT_LT (magnitude (70), 0.01f);
}

TEST (StftTransform, TransformsAllocateNothing)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();

    StftTransform stft;
    auto frame = TestSignals::noise (StftTransform::fftSize, 0.5f, 9);
    std::vector<float> spectrum ((size_t) StftTransform::spectrumSize);
    stft.applyAnalysisWindow (frame.data());

    // The window is applied before counting starts, so only the 20 calls per direction are
    // measured.
    for (const bool inverse : { false, true })
    {
        TestSupport::ScopedAllocationCounter counter;
        for (int i = 0; i < 20; ++i)
        {
            if (inverse)
                stft.inverseTransform (spectrum.data(), frame.data());
            else
                stft.forwardTransform (frame.data(), spectrum.data());
        }

        EXPECT_EQ (counter.allocations(), 0u) << (inverse ? "inverse" : "forward") << ", first from\n" << counter.firstAllocationSite();
        EXPECT_EQ (counter.frees(), 0u) << (inverse ? "inverse" : "forward");
    }
}
