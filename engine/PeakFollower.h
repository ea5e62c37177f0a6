#pragma once

#include <limits>

namespace Vandrell
{
// One step of a peak follower: instant attack, exponential decay. A level that decays
// below the smallest normal float becomes 0, so a follower on a silent input settles at
// 0 instead of crawling through subnormal values (costly where flush-to-zero is off).
inline float followPeak (float level, float magnitude, float decay) noexcept
{
    if (magnitude > level)
        return magnitude;

    const auto decayed = level * decay;
    return decayed >= std::numeric_limits<float>::min() ? decayed : 0.0f;
}
} // namespace Vandrell
