#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace Vandrell
{
// The value is the index of an input's release-shape choice.
enum ReleaseShape : juce::int32
{
    Linear = 0,
    Exponential = 1,
    Logarithmic = 2,
    SCurve = 3,
    HoldRelease = 4,
    Punch = 5
};

constexpr int numReleaseShapes = 6;

// Choice texts, in index order.
constexpr std::array<const char*, numReleaseShapes> releaseShapeNames {
    "Linear", "Exponential", "Logarithmic", "S-Curve", "Hold+Release", "Punch"
};

// Release curve of `shape` at progress p in [0, 1): 0 at p = 0, rising to 1 at p = 1.
// Any value outside 0 to 5 is taken as Linear. Single precision throughout.
float releaseShapeValue (int shape, float p) noexcept;
} // namespace Vandrell
