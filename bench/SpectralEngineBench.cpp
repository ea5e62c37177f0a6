// The spectral engine's cost at 48 kHz: the whole engine with four "Spectral" inputs carrying
// signal, in 512- and 64-sample blocks, and the eight 2048-point transforms of one frame alone
// (two forward for the main channels, four for the sidechains, two inverse). The counter
// "realtime" is audio seconds per CPU second. Each label names the FFT library and how its
// plans are made.

#include "engine/ReleaseShape.h"
#include "engine/SpectralDuckingEngine.h"
#include "engine/StftTransform.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace Vandrell;

constexpr double sampleRate = 48000.0;

std::vector<float> makeNoise (int length, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> out ((size_t) length);
    for (auto& x : out)
        x = uniform (random);
    return out;
}

// Decaying 60 Hz bursts four times a second, with a click on top: a kick-like sidechain.
std::vector<float> makeKicks (int length)
{
    std::vector<float> out ((size_t) length, 0.0f);
    const int interval = (int) (sampleRate / 4);

    for (int i = 0; i < length; ++i)
    {
        const double t = (i % interval) / sampleRate;
        out[(size_t) i] = (float) (0.9 * std::exp (-t * 12.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t));
    }

    return out;
}

// The engine runs FFTW through RealFft: plans made for the transform's own aligned arrays.
const std::string& fftBackend()
{
    static const std::string backend = std::string ("FFTW ") + fftwf_version + ", own-array plans";
    return backend;
}

void setRealtimeCounter (benchmark::State& state, int samplesPerIteration)
{
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * samplesPerIteration / sampleRate,
                                                     benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * samplesPerIteration,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                          benchmark::Counter::OneK::kIs1000);
}

void SpectralEngineFourSpectralInputs (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const int length = (int) sampleRate * 4;
    const auto main = makeNoise (length, 0.5f, 1);
    const auto kicks = makeKicks (length);
    const auto noise = makeNoise (length, 0.3f, 2);

    SpectralDuckingEngine engine;
    engine.prepare (sampleRate, 512);
    ShapeCurveExchange curves;
    engine.setShapeCurveSource (&curves);

    for (int input = 0; input < 4; ++input)
        engine.setInputSettings (input, 0.8f, 5.0f, 150.0f, 10.0f, Exponential, true, false, 5.0f, 0, 200.0f, 500.0f,
                                 2.0f * (float) input);

    engine.updateLookahead();

    const float* sources[] { kicks.data(), noise.data(), kicks.data(), noise.data() };
    juce::AudioBuffer<float> buffer (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        if (position + blockSize > length)
            position = 0;

        buffer.copyFrom (0, 0, main.data() + position, blockSize);
        buffer.copyFrom (1, 0, main.data() + position, blockSize);
        engine.process (buffer, { sources[0] + position, sources[1] + position, sources[2] + position, sources[3] + position },
                        blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position += blockSize;
    }

    setRealtimeCounter (state, blockSize);
    state.SetLabel (fftBackend());
}

BENCHMARK (SpectralEngineFourSpectralInputs)->Arg (512)->Arg (64);

// One frame's transforms: six forward (two main channels, four sidechains) and two inverse.
void SpectralFrameTransformsAlone (benchmark::State& state)
{
    StftTransform stft;
    auto frame = makeNoise (StftTransform::fftSize, 0.5f, 3);
    std::vector<float> spectrum ((size_t) StftTransform::spectrumSize);

    for (auto _ : state)
    {
        for (int i = 0; i < 6; ++i)
            stft.forwardTransform (frame.data(), spectrum.data());

        for (int i = 0; i < 2; ++i)
            stft.inverseTransform (spectrum.data(), frame.data());

        benchmark::DoNotOptimize (frame.data());
    }

    setRealtimeCounter (state, SpectralDuckingEngine::hopSize);
    state.SetLabel (fftBackend());
}

BENCHMARK (SpectralFrameTransformsAlone);

void SpectralForwardTransform2048 (benchmark::State& state)
{
    StftTransform stft;
    const auto frame = makeNoise (StftTransform::fftSize, 0.5f, 4);
    std::vector<float> spectrum ((size_t) StftTransform::spectrumSize);

    for (auto _ : state)
    {
        stft.forwardTransform (frame.data(), spectrum.data());
        benchmark::DoNotOptimize (spectrum.data());
    }
}

BENCHMARK (SpectralForwardTransform2048);

void SpectralInverseTransform2048 (benchmark::State& state)
{
    StftTransform stft;
    auto frame = makeNoise (StftTransform::fftSize, 0.5f, 4);
    std::vector<float> spectrum ((size_t) StftTransform::spectrumSize);
    stft.forwardTransform (frame.data(), spectrum.data());

    for (auto _ : state)
    {
        stft.inverseTransform (spectrum.data(), frame.data());
        benchmark::DoNotOptimize (frame.data());
    }
}

BENCHMARK (SpectralInverseTransform2048);
} // namespace
