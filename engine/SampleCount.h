#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

// Times become sample counts in double. These helpers make the conversion to int32
// total: NaN gives 0 and anything beyond the int32 range is clamped before the cast,
// so an absurd time (a synced release at a near-zero tempo, say) cannot overflow.
namespace Vandrell::SampleCount
{
inline int clampToInt (double samples) noexcept
{
    if (std::isnan (samples))
        return 0;

    constexpr auto lowest = (double) std::numeric_limits<int>::lowest();
    constexpr auto highest = (double) std::numeric_limits<int>::max();
    return (int) juce::jlimit (lowest, highest, samples);
}

// Truncated toward zero: envelope hold and release, silence windows, fades, hold-off.
inline int truncated (double samples) noexcept { return clampToInt (std::trunc (samples)); }

// Nearest integer with halves away from zero: lookahead delays (221 samples for 5 ms at
// 44.1 kHz, where juce::roundToInt would give 220).
inline int rounded (double samples) noexcept { return clampToInt (std::round (samples)); }

inline double fromMs (double ms, double sampleRate) noexcept { return ms * sampleRate / 1000.0; }
} // namespace Vandrell::SampleCount
