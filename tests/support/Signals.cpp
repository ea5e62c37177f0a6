/*
 * Builds deterministic test signals and measures levels over sample ranges. Each generator returns
 * a new vector of numSamples, and twoTones is built from two calls to sine. The vector forms of
 * peak and rms check the range with jassert, then call the pointer forms, which read the range
 * without checking it.
 */
#include "tests/support/Signals.h"

#include <cmath>

namespace Vandrell::TestSignals
{
std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return out;
}

std::vector<float> twoTones (double sampleRate, int numSamples)
{
    auto signal = sine (440.0, sampleRate, numSamples, 0.4f);
    const auto upper = sine (2500.0, sampleRate, numSamples, 0.3f);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] += upper[i];
    return signal;
}

std::vector<float> kickPattern (double sampleRate, int numSamples, int interval, int offset, float amplitude)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);
    // At 48 kHz a hit lasts 12000 samples. When the interval is shorter than that, hits overlap
    // and add, which is why the buffer starts zeroed and each sample is added with +=.
    const int hitLength = (int) (0.25 * sampleRate);

    for (int start = offset; start < numSamples; start += interval)
    {
        double phase = 0.0;
        for (int i = 0; i < hitLength && start + i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            // The pitch falls from 150 Hz at t = 0 towards 50 Hz. Because the frequency changes,
            // the phase must be summed step by step rather than computed from t.
            const double frequency = 50.0 + 100.0 * std::exp (-t * 30.0);
            phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
            // The envelope exp(-12t) has fallen to about 0.05 by the end of the hit at 0.25 s.
            out[(size_t) (start + i)] += amplitude * (float) (std::exp (-t * 12.0) * std::sin (phase));
        }
    }
    return out;
}

std::vector<float> noise (int numSamples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> out ((size_t) numSamples);
    for (auto& s : out)
        s = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return out;
}

float peak (const float* signal, int start, int length)
{
    float p = 0.0f;
    for (int i = start; i < start + length; ++i)
        p = std::max (p, std::abs (signal[i]));
    return p;
}

float peak (const std::vector<float>& signal, int start, int length)
{
    jassert (start >= 0 && start + length <= (int) signal.size());
    return peak (signal.data(), start, length);
}

float rms (const float* signal, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double) signal[i] * signal[i];
    return length > 0 ? (float) std::sqrt (sum / length) : 0.0f;
}

float rms (const std::vector<float>& signal, int start, int length)
{
    jassert (start >= 0 && start + length <= (int) signal.size());
    return rms (signal.data(), start, length);
}

float toneAmplitude (const std::vector<float>& signal, int start, int length, double frequency, double sampleRate)
{
    jassert (start >= 0 && start + length <= (int) signal.size() && length > 1);
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // Hann weight, 0 at both ends of the window. Dividing by length - 1 is why length must be
        // greater than 1.
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1));
        const double phase = juce::MathConstants<double>::twoPi * frequency * (start + i) / sampleRate;
        re += w * signal[(size_t) (start + i)] * std::cos (phase);
        im -= w * signal[(size_t) (start + i)] * std::sin (phase);
        windowSum += w;
    }

    // A sine of amplitude a gives a bin magnitude of about a times windowSum over 2, so doubling
    // the magnitude and dividing by windowSum gives a back.
    return (float) (2.0 * std::sqrt (re * re + im * im) / windowSum);
}
} // namespace Vandrell::TestSignals
