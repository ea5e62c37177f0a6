/*
 * Maps release progress to a curve value for each shape, each normalised to run from 0 at p = 0 to
 * 1 at p = 1.
 */
#include "engine/ReleaseShape.h"

#include <cmath>

namespace Vandrell
{
float releaseShapeValue (int shape, float p) noexcept
{
    switch (shape)
    {
        case Exponential:
            return (1.0f - std::exp (-4.0f * p)) / (1.0f - std::exp (-4.0f));

        case Logarithmic:
            return std::log (9.0f * p + 1.0f) / std::log (10.0f);

        case SCurve:
            return (3.0f - 2.0f * p) * p * p;

        case HoldRelease:
            // Holds at 0 for the first 30 % of the release, then rises linearly; p = 0.65 gives
            // 0.5.
            return p < 0.3f ? 0.0f : (p - 0.3f) / 0.7f;

        case Punch:
            return std::pow ((1.0f - std::exp (-10.0f * p)) / (1.0f - std::exp (-10.0f)), 0.7f);

        case Linear:
        default:
            return p;
    }
}
} // namespace Vandrell
