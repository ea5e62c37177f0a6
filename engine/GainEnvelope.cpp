#include "engine/GainEnvelope.h"

#include <algorithm>
#include <cmath>

namespace Vandrell
{
const juce::Identifier GainEnvelope::elementType { "GainEnvelope" };

namespace
{
const juce::Identifier pointType { "Point" };
const juce::Identifier lengthProperty { "length" };
const juce::Identifier timeProperty { "time" };
const juce::Identifier gainProperty { "gain" };

// A stored number, or the fallback when it is absent or not finite.
float readFinite (const juce::ValueTree& tree, const juce::Identifier& property, float fallback)
{
    const auto value = (float) (double) tree.getProperty (property, (double) fallback);
    return std::isfinite (value) ? value : fallback;
}
} // namespace

GainEnvelope::GainEnvelope()
{
    resetToDefault();
}

void GainEnvelope::resetToDefault() noexcept
{
    lengthMs = defaultLengthMs;
    points[0] = { 0.0f, 1.0f };
    points[1] = { 2.0f, 0.0f };
    points[2] = { 20.0f, 0.0f };
    points[3] = { lengthMs, 1.0f };
    numPoints = 4;
}

void GainEnvelope::sortPoints() noexcept
{
    std::sort (points.begin(), points.begin() + numPoints,
               [] (const EnvelopePoint& a, const EnvelopePoint& b) { return a.time < b.time; });
}

void GainEnvelope::setLength (float ms) noexcept
{
    if (! std::isfinite (ms) || ms <= 0.0f || std::abs (ms - lengthMs) < 0.001f)
        return;

    const auto scale = ms / lengthMs;

    for (int i = 0; i < numPoints; ++i)
    {
        auto& time = points[(size_t) i].time;

        // Between lengths too far apart for their ratio to be a normal float (0 times an
        // infinite scale is NaN), the time goes by its place within the length, which lies
        // between 0 and 1.
        const auto scaled = std::isnormal (scale) ? time * scale : time / lengthMs * ms;

        // Rounding can carry a time a little past the new length (or, near the largest float,
        // to infinity), and a saved state would then not load back to itself (the load limits
        // times to the length).
        time = std::min (scaled, ms);
    }

    lengthMs = ms;
}

EnvelopePoint GainEnvelope::getPoint (int index) const noexcept
{
    if (index < 0 || index >= numPoints)
        return {};

    return points[(size_t) index];
}

juce::ValueTree GainEnvelope::toValueTree() const
{
    juce::ValueTree tree (elementType);
    tree.setProperty (lengthProperty, (double) lengthMs, nullptr);

    for (int i = 0; i < numPoints; ++i)
    {
        juce::ValueTree point (pointType);
        point.setProperty (timeProperty, (double) points[(size_t) i].time, nullptr);
        point.setProperty (gainProperty, (double) points[(size_t) i].gain, nullptr);
        tree.appendChild (point, nullptr);
    }

    return tree;
}

void GainEnvelope::fromValueTree (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType (elementType))
    {
        resetToDefault();
        return;
    }

    // A length that is not positive and finite counts as absent; any other is limited to the
    // range of the length parameter, so that the rescale to it stays within a float's range.
    auto length = readFinite (tree, lengthProperty, defaultLengthMs);
    length = length > 0.0f ? juce::jlimit (minLengthMs, maxLengthMs, length) : defaultLengthMs;

    // Built aside and copied in at the end, so the model is never seen half read.
    std::array<EnvelopePoint, maxPoints> read {};
    int count = 0;

    // Only the first 16 children are looked at, whatever their type.
    const auto childrenToRead = juce::jmin (tree.getNumChildren(), maxPoints);

    for (int c = 0; c < childrenToRead; ++c)
    {
        const auto child = tree.getChild (c);

        if (child.hasType (pointType))
            read[(size_t) count++] = { juce::jlimit (0.0f, length, readFinite (child, timeProperty, 0.0f)),
                                       juce::jlimit (0.0f, 1.0f, readFinite (child, gainProperty, 1.0f)) };
    }

    if (count == 0)
    {
        resetToDefault();
        return;
    }

    points = read;
    numPoints = count;
    lengthMs = length;
    sortPoints();
}
} // namespace Vandrell
