/*
 * Turns up to maxPoints bell and shelf bands into a per-bin gain curve and stores them in a
 * ValueTree. Every edit is clamped by makePoint or the tree loader, and sortPoints keeps the list
 * ascending by frequency. updateCurve then writes the idle one of two curve arrays before
 * switching activeIndex to it, so getCurve hands readers a whole curve.
 */
#include "engine/SpectralShape.h"

#include <algorithm>
#include <cmath>

namespace Vandrell
{
namespace
{
const juce::Identifier shapeType ("SpectralShape");
const juce::Identifier pointType ("Point");
const juce::Identifier frequencyId ("frequency");
const juce::Identifier gainDbId ("gainDb");
const juce::Identifier qId ("q");
const juce::Identifier filterTypeId ("filterType");

// Out-of-range values are clamped; a value that is not finite (a state may hold "nan" or
// "inf", which JUCE parses) takes the default instead. Clamping in double before narrowing
// keeps huge values from overflowing the float conversion.
float clampOrDefault (double value, double low, double high, float fallback) noexcept
{
    if (! std::isfinite (value))
        return fallback;

    return (float) std::clamp (value, low, high);
}

int sanitiseFilterType (double value) noexcept
{
    // Fractions truncate to the type below, so 2.7 becomes HighShelf; negative, non-finite, and
    // 3-or-above values fall back to Bell.
    if (! std::isfinite (value) || value < 0.0 || value >= 3.0)
        return Bell;

    return (int) value;
}

float bandContribution (const ShapePoint& point, float frequency) noexcept
{
    const float g = point.gainDb;

    // Bands under 0.01 dB add nothing, which also skips the log and exp work for them.
    if (std::abs (g) < 0.01f)
        return 0.0f;

    // Distance in octaves from the band's centre, negative below it: 500 Hz against a 1000 Hz
    // point gives -1.
    const float octaves = std::log2 (frequency / point.frequency);
    const float pi = juce::MathConstants<float>::pi;

    switch (point.filterType)
    {
        case LowShelf:
        case HighShelf:
        {
            // A raised-cosine step two octaves wide at Q 1, centred on the corner.
            const float w = 1.0f / point.q;

            if (octaves <= -w)
                return point.filterType == LowShelf ? g : 0.0f;

            if (octaves >= w)
                return point.filterType == LowShelf ? 0.0f : g;

            // At the corner itself octaves is 0, c = cos(pi / 2) = 0, and either shelf gives half
            // its gain; at Q 2 the step spans only one octave.
            const float c = std::cos (pi * (octaves + w) / (2.0f * w));
            return point.filterType == LowShelf ? g * (1.0f + c) * 0.5f
                                                : g * (1.0f - c) * 0.5f;
        }

        case Bell:
        default:
        {
            // A gaussian over log frequency, standard deviation 0.5 / Q octaves.
            const float z = octaves / (0.5f / point.q);
            // With Q 1 the deviation is 0.5 octave, so a band one octave away has z = 2 and adds
            // exp(-2) ≈ 0.135 of its gain.
            return g * std::exp (-0.5f * z * z);
        }
    }
}
} // namespace

SpectralShape::SpectralShape()
{
    // Reserving all six up front lets addPoint and fromValueTree push back without reallocating.
    points.reserve ((size_t) maxPoints);
    resetCurves();
}

SpectralShape::SpectralShape (const SpectralShape& other)
    : points (other.points),
      curves (other.curves),
      activeIndex (other.activeIndex.load (std::memory_order_acquire)),
      sampleRate (other.sampleRate)
{
    // Copying the vector does not carry its capacity over, so the reservation is made again.
    points.reserve ((size_t) maxPoints);
}

SpectralShape& SpectralShape::operator= (const SpectralShape& other)
{
    if (this != &other)
    {
        points = other.points;
        curves = other.curves;
        activeIndex.store (other.activeIndex.load (std::memory_order_acquire), std::memory_order_release);
        sampleRate = other.sampleRate;
    }

    return *this;
}

void SpectralShape::resetCurves() noexcept
{
    for (auto& curve : curves)
        curve.fill (1.0f);

    activeIndex.store (0, std::memory_order_release);
}

void SpectralShape::prepare (double newSampleRate)
{
    // A zero, negative or non-finite rate keeps the previous rate, while the curves are still
    // rebuilt.
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;

    resetCurves();

    if (! points.empty())
        updateCurve();
}

void SpectralShape::clear()
{
    points.clear();
    resetCurves();
}

const ShapePoint& SpectralShape::getPoint (int index) const noexcept
{
    static const ShapePoint defaultPoint;

    if (index < 0 || index >= getNumPoints())
        return defaultPoint;

    return points[(size_t) index];
}

ShapePoint SpectralShape::makePoint (float frequency, float gainDb, float q, int filterType) noexcept
{
    const ShapePoint defaults;
    ShapePoint point;
    point.frequency = clampOrDefault (frequency, minFrequency, maxFrequency, defaults.frequency);
    point.gainDb = clampOrDefault (gainDb, minGainDb, maxGainDb, defaults.gainDb);
    point.q = clampOrDefault (q, minQ, maxQ, defaults.q);
    point.filterType = filterType;
    return point;
}

void SpectralShape::setPoint (int index, float frequency, float gainDb, float q)
{
    if (index < 0 || index >= getNumPoints())
        return;

    auto& point = points[(size_t) index];
    // The band keeps its own filter type; a changed frequency can move it in the order, hence the
    // re-sort.
    point = makePoint (frequency, gainDb, q, point.filterType);
    sortPoints();
    updateCurve();
}

void SpectralShape::removePoint (int index)
{
    if (index < 0 || index >= getNumPoints())
        return;

    // Erasing keeps the remaining points in order, so no sort is needed before the rebuild.
    points.erase (points.begin() + index);
    updateCurve();
}

int SpectralShape::addPoint (float frequency, float gainDb, float q, int filterType)
{
    if (getNumPoints() >= maxPoints)
        return -1;

    const auto point = makePoint (frequency, gainDb, q, filterType);
    points.push_back (point);
    sortPoints();
    updateCurve();

    // Sorting can move the new point, so it is found again by frequency; if another point within
    // 0.1 Hz comes first, that point's index is returned.
    for (int i = 0; i < getNumPoints(); ++i)
        if (std::abs (points[(size_t) i].frequency - point.frequency) <= 0.1f)
            return i;

    return getNumPoints() - 1;
}

void SpectralShape::sortPoints()
{
    std::stable_sort (points.begin(), points.end(),
                      [] (const ShapePoint& a, const ShapePoint& b) { return a.frequency < b.frequency; });
}

float SpectralShape::getCurveValue (int bin) const noexcept
{
    if (bin < 0 || bin >= numBins)
        return 1.0f;

    return getCurve()[bin];
}

const float* SpectralShape::getCurve() const noexcept
{
    return curves[(size_t) (activeIndex.load (std::memory_order_acquire) != 0 ? 1 : 0)].data();
}

void SpectralShape::updateCurve()
{
    // Written into the array nobody is told to read, then published by flipping the index.
    const int next = 1 - activeIndex.load (std::memory_order_relaxed);
    auto& curve = curves[(size_t) next];
    curve.fill (1.0f);

    if (! points.empty())
    {
        // At 44100 Hz each bin is 44100 / 2048 ≈ 21.5 Hz wide, so bin 0 (0 Hz) stays at 1 and bin
        // 1 is the first shaped.
        const float binWidth = (float) sampleRate / (float) fftSize;

        for (int bin = 0; bin < numBins; ++bin)
        {
            const float frequency = binWidth * (float) bin;

            if (frequency < minFrequency)
                continue;

            float sumDb = 0.0f;

            for (const auto& point : points)
                sumDb += bandContribution (point, frequency);

            sumDb = std::clamp (sumDb, -maxSumDb, maxSumDb);
            // A summed 12 dB gives 10^(-0.6) ≈ 0.251; the ±24 dB limit keeps every value at or
            // above 10^(-1.2) ≈ 0.063.
            curve[(size_t) bin] = std::pow (10.0f, -sumDb / 20.0f);
        }
    }

    // The release store publishes the finished values to any reader that loads the index with
    // acquire.
    activeIndex.store (next, std::memory_order_release);
}

juce::ValueTree SpectralShape::toValueTree() const
{
    juce::ValueTree tree (shapeType);

    for (const auto& point : points)
    {
        juce::ValueTree child (pointType);
        child.setProperty (frequencyId, (double) point.frequency, nullptr);
        child.setProperty (gainDbId, (double) point.gainDb, nullptr);
        child.setProperty (qId, (double) point.q, nullptr);
        child.setProperty (filterTypeId, point.filterType, nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

void SpectralShape::fromValueTree (const juce::ValueTree& tree)
{
    points.clear();

    // A missing or foreign tree leaves the shape empty with flat curves.
    if (! tree.isValid() || ! tree.hasType (shapeType))
    {
        resetCurves();
        return;
    }

    const ShapePoint defaults;
    // Only the first six children are examined, so a non-Point child among them leaves fewer
    // points, even when later children are Points.
    const int examined = juce::jmin (tree.getNumChildren(), maxPoints);

    for (int i = 0; i < examined; ++i)
    {
        const auto child = tree.getChild (i);

        if (! child.hasType (pointType))
            continue;

        ShapePoint point;
        point.frequency = clampOrDefault (child.getProperty (frequencyId, defaults.frequency), minFrequency, maxFrequency, defaults.frequency);
        point.gainDb = clampOrDefault (child.getProperty (gainDbId, defaults.gainDb), minGainDb, maxGainDb, defaults.gainDb);
        point.q = clampOrDefault (child.getProperty (qId, defaults.q), minQ, maxQ, defaults.q);
        point.filterType = sanitiseFilterType (child.getProperty (filterTypeId, (int) Bell));
        points.push_back (point);
    }

    sortPoints();
    updateCurve();
}
} // namespace Vandrell
