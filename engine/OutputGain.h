#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// The output gain that follows both engines: plus or minus 12 dB.
namespace Vandrell::OutputGain
{
constexpr float maxDb = 12.0f;

// A value that is not finite counts as 0 dB.
inline float fromDb (float db) noexcept
{
    const auto limited = std::isfinite (db) ? juce::jlimit (-maxDb, maxDb, db) : 0.0f;
    return std::pow (10.0f, limited / 20.0f);
}

// Every channel of the block; skipped when the gain is within 0.0001 of unity, so 0 dB
// leaves the buffer bit for bit as it was.
inline void apply (juce::AudioBuffer<float>& buffer, int numSamples, float gain) noexcept
{
    if (std::abs (gain - 1.0f) > 0.0001f)
        buffer.applyGain (0, numSamples, gain);
}
} // namespace Vandrell::OutputGain
