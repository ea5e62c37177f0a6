#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Test signals and measurements shared by every test suite.
namespace Vandrell::TestSignals
{
std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 1.0f);

// Two steady tones, 440 Hz at 0.4 and 2500 Hz at 0.3: a main signal with nothing to hide.
std::vector<float> twoTones (double sampleRate, int numSamples);

// A kick drum: a pitched-down sine burst with a fast decay, one hit every `interval` samples,
// the first at `offset`.
std::vector<float> kickPattern (double sampleRate, int numSamples, int interval, int offset = 0, float amplitude = 0.9f);

// Deterministic white noise in -amplitude..amplitude.
std::vector<float> noise (int numSamples, float amplitude = 1.0f, juce::int64 seed = 1);

float peak (const std::vector<float>& signal, int start, int length);
float peak (const float* signal, int start, int length);
float rms (const std::vector<float>& signal, int start, int length);
float rms (const float* signal, int start, int length);

// Amplitude of the component at `frequency` in a window of the signal (a single DFT bin,
// Hann-weighted so that neighbouring tones leak little): a sine of amplitude a gives about a.
float toneAmplitude (const std::vector<float>& signal, int start, int length, double frequency, double sampleRate);

inline float toDb (float gain) { return juce::Decibels::gainToDecibels (gain, -200.0f); }
} // namespace Vandrell::TestSignals
