/*
 * Checks a real-input FFT against a double-precision evaluation of the defining sums, and checks
 * that its inverse returns the input with no extra scaling by the caller. Spectra are interleaved
 * real and imaginary floats for bins 0 to N/2, so an N-point transform fills 2(N/2 + 1) floats.
 * Further tests cover the end bins on the inverse, the scaled magnitude output, the absence of
 * heap traffic while transforming, and plans made on several threads at once.
 */
#include "engine/RealFft.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Vandrell;

namespace
{
// The plain sums X[k] = sum x[n] e^(-2 pi i k n / N), in double precision.
std::vector<double> referenceSpectrum (const std::vector<float>& x)
{
    const auto n = x.size();
    std::vector<double> out (2 * (n / 2 + 1));
    for (size_t k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            // (k * i) % n reduces the angle to below one turn before cos and sin, which keeps the
            // double arguments small. For N = 8, k = 3, i = 5 it uses 7/8 of a turn.
            const double phase = -2.0 * juce::MathConstants<double>::pi * (double) ((k * i) % n) / (double) n;
            re += x[i] * std::cos (phase);
            im += x[i] * std::sin (phase);
        }
        out[2 * k] = re;
        out[2 * k + 1] = im;
    }
    return out;
}

// Forward against the definition, inverse back to the input; returns an empty string or the
// first disagreement.
std::string checkRoundTrip (RealFft& fft, juce::int64 seed)
{
    const int n = fft.getSize();
    const auto input = Vandrell::TestSignals::noise (n, 0.8f, seed);
    const auto expected = referenceSpectrum (input);
    // Both buffers start at -1, so any value the transform fails to write shows up as a mismatch.
    std::vector<float> spectrum ((size_t) (2 * fft.getNumBins()), -1.0f);
    std::vector<float> output ((size_t) n, -1.0f);

    fft.forward (input.data(), spectrum.data());
    // Rounding error grows with the size, so the allowance does too: 0.02048 for N = 2048, 0.00002
    // for N = 2.
    const double tolerance = 1.0e-5 * n;
    for (size_t i = 0; i < spectrum.size(); ++i)
        if (std::abs (spectrum[i] - expected[i]) > tolerance)
            return "size " + std::to_string (n) + ": spectrum float " + std::to_string (i) + " is " + std::to_string (spectrum[i])
                   + ", not " + std::to_string (expected[i]);

    // The output is compared with the input directly, so inverse(forward(x)) must already include
    // the 1/N.
    fft.inverse (spectrum.data(), output.data());
    for (size_t i = 0; i < output.size(); ++i)
        if (std::abs (output[i] - input[i]) > 1.0e-5f)
            return "size " + std::to_string (n) + ": sample " + std::to_string (i) + " came back as " + std::to_string (output[i])
                   + ", not " + std::to_string (input[i]);

    return {};
}
} // namespace

TEST (RealFft, ForwardGivesThePlainSumsAndInverseGivesTheInputBack)
{
    // Orders 1, 4, 9 and 11 give N = 2, 16, 512 and 2048, with 2, 9, 257 and 1025 bins.
    for (const int order : { 1, 4, 9, 11 })
    {
        RealFft fft (order);
        ASSERT_EQ (fft.getSize(), 1 << order);
        ASSERT_EQ (fft.getNumBins(), (1 << order) / 2 + 1);
        EXPECT_EQ (checkRoundTrip (fft, order), "");
        // A second pass on the same plans: the inverse must not have spoilt them.
        EXPECT_EQ (checkRoundTrip (fft, order + 100), "");
    }
}

TEST (RealFft, InverseTakesTheEndBinsAsReal)
{
    // Imaginary parts at DC and at Nyquist do not exist for a real signal: ignored, not mixed in.
    RealFft fft (3);
    std::vector<float> spectrum (10, 0.0f), output (8);
    // N = 8: a DC bin of 8, with every other real part zero, inverts to 8/8 = 1 on all samples.
    // Any use of the two imaginary parts would move the samples off 1.
    spectrum[0] = 8.0f;
    spectrum[1] = 5.0f;   // DC's imaginary part
    spectrum[9] = -3.0f;  // Nyquist's imaginary part
    fft.inverse (spectrum.data(), output.data());

    for (float x : output)
        EXPECT_FLOAT_EQ (x, 1.0f);
}

TEST (RealFft, MagnitudesAreTheScaledBinMagnitudes)
{
    RealFft fft (11);
    const auto input = Vandrell::TestSignals::noise (2048, 0.5f, 3);
    std::vector<float> spectrum (2050), magnitudes (1025);

    fft.forward (input.data(), spectrum.data());
    // Magnitude k must be 0.25 times the length of the complex bin that forward gives, checked bin
    // by bin.
    fft.forwardMagnitudes (input.data(), magnitudes.data(), 0.25f);

    for (size_t k = 0; k < magnitudes.size(); ++k)
        ASSERT_NEAR (magnitudes[k], 0.25f * std::hypot (spectrum[2 * k], spectrum[2 * k + 1]), 1.0e-4f) << "bin " << k;
}

TEST (RealFft, TransformsAllocateNothing)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();

    for (const int order : { 6, 9, 11, 12 })
    {
        RealFft fft (order);
        auto frame = Vandrell::TestSignals::noise (fft.getSize(), 0.5f, order);
        std::vector<float> spectrum ((size_t) (2 * fft.getNumBins())), magnitudes ((size_t) fft.getNumBins());

        struct Case
        {
            const char* name;
            std::function<void()> run;
        };
        // The inverse writes into frame, so the magnitudes case afterwards transforms that output.
        // Only the allocation counts matter here, not the values.
        const Case cases[] { { "forward", [&] { fft.forward (frame.data(), spectrum.data()); } },
                             { "inverse", [&] { fft.inverse (spectrum.data(), frame.data()); } },
                             { "magnitudes", [&] { fft.forwardMagnitudes (frame.data(), magnitudes.data(), 1.0f); } } };

        for (const auto& c : cases)
        {
            TestSupport::ScopedAllocationCounter counter;
            // Twenty passes per transform run inside the counter's scope, so work deferred to a
            // later call is counted too.
            for (int i = 0; i < 20; ++i)
                c.run();

            EXPECT_EQ (counter.allocations(), 0u) << c.name << ", size " << fft.getSize() << ", first from\n"
                                                  << counter.firstAllocationSite();
            EXPECT_EQ (counter.frees(), 0u) << c.name << ", size " << fft.getSize();
        }
    }
}

TEST (RealFft, InstancesMadeAndDestroyedOnManyThreadsAtOnceAllWork)
{
    // FFTW's planner is shared: plans made side by side on several threads must all come out
    // right.
    std::vector<std::string> failures (6);
    std::vector<std::thread> threads;

    for (size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back ([t, &failures]
        {
            // Each thread stops after its first failure and writes only its own slot, so the
            // strings need no lock. The join below comes before any of them is read.
            for (int round = 0; round < 15 && failures[t].empty(); ++round)
            {
                // Orders cycle from 5 to 9, so the threads make and drop plans of different sizes
                // at the same time.
                RealFft fft (5 + (int) ((t + (size_t) round) % 5));
                failures[t] = checkRoundTrip (fft, (juce::int64) (t * 100 + (size_t) round));
            }
        });

    for (auto& thread : threads)
        thread.join();

    for (size_t t = 0; t < failures.size(); ++t)
        EXPECT_EQ (failures[t], "") << "thread " << t;
}
