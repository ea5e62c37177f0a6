#include "engine/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace Vandrell
{
namespace
{
// FFTW's planner is one global object, not safe for two threads at once: every plan of the
// plug-in is made and destroyed here, under this lock.
std::mutex& planLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

RealFft::RealFft (int order)
    : size (1 << juce::jlimit (1, 24, order))
{
    const auto numBins = (size_t) getNumBins();
    real = fftwf_alloc_real ((size_t) size);
    complex = reinterpret_cast<float*> (fftwf_alloc_complex (numBins));

    if (real == nullptr || complex == nullptr)
    {
        release();
        throw std::bad_alloc();
    }

    auto* bins = reinterpret_cast<fftwf_complex*> (complex);

    {
        const std::lock_guard<std::mutex> lock (planLock());
        // Estimated, not measured: no trial runs, so no start-up delay and the same plan every
        // time on a given processor.
        forwardPlan = fftwf_plan_dft_r2c_1d (size, real, bins, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d (size, bins, real, FFTW_ESTIMATE);
    }

    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        release();
        throw std::bad_alloc();
    }

    clear();
}

RealFft::~RealFft() { release(); }

void RealFft::release() noexcept
{
    {
        const std::lock_guard<std::mutex> lock (planLock());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (forwardPlan);
        if (inversePlan != nullptr)
            fftwf_destroy_plan (inversePlan);
    }

    forwardPlan = inversePlan = nullptr;
    fftwf_free (real);
    fftwf_free (complex);
    real = complex = nullptr;
}

void RealFft::forward (const float* input, float* spectrum) noexcept
{
    std::copy (input, input + size, real);
    fftwf_execute (forwardPlan);
    std::copy (complex, complex + 2 * getNumBins(), spectrum);
}

void RealFft::inverse (const float* spectrum, float* output) noexcept
{
    // The inverse plan overwrites its input, which is why it works on a copy.
    std::copy (spectrum, spectrum + 2 * getNumBins(), complex);
    fftwf_execute (inversePlan);
    juce::FloatVectorOperations::multiply (output, real, 1.0f / (float) size, size);
}

void RealFft::forwardMagnitudes (const float* input, float* magnitudes, float scale) noexcept
{
    std::copy (input, input + size, real);
    fftwf_execute (forwardPlan);

    for (int bin = 0; bin < getNumBins(); ++bin)
    {
        const float re = complex[2 * bin], im = complex[2 * bin + 1];
        magnitudes[bin] = std::sqrt (re * re + im * im) * scale;
    }
}

void RealFft::clear() noexcept
{
    std::fill (real, real + size, 0.0f);
    std::fill (complex, complex + 2 * getNumBins(), 0.0f);
}
} // namespace Vandrell
