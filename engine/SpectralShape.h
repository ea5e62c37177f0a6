#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <vector>

namespace Vandrell
{
enum ShapeFilterType : int
{
    Bell = 0,
    LowShelf = 1,
    HighShelf = 2
};

struct ShapePoint
{
    float frequency = 1000.0f; // Hz, 20..20000
    float gainDb = 0.0f;       // 0..12; more gain ducks more
    float q = 1.0f;            // 0.1..10
    int filterType = Bell;
};

/** One input's user-drawn spectral shape: up to six bell and shelf bands whose sum in dB
    (limited to +-24 dB) becomes a 1025-bin gain curve of 10^(-sum / 20). A curve value below 1
    deepens the spectral ducking of that bin.

    The points are not thread-safe (the owner guards them); the curve is double-buffered with an
    atomic index, so a reader on another thread sees an old or a new curve, each complete.
*/
class SpectralShape
{
public:
    static constexpr int maxPoints = 6;
    static constexpr int fftSize = 2048;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr float minFrequency = 20.0f, maxFrequency = 20000.0f;
    static constexpr float minGainDb = 0.0f, maxGainDb = 12.0f;
    static constexpr float minQ = 0.1f, maxQ = 10.0f;
    static constexpr float maxSumDb = 24.0f;

    SpectralShape();
    SpectralShape (const SpectralShape& other);
    SpectralShape& operator= (const SpectralShape& other);

    /** Keeps the points and rebuilds the curve at the new rate. */
    void prepare (double newSampleRate);

    /** Removes every point; the curve becomes flat. */
    void clear();

    int getNumPoints() const noexcept { return (int) points.size(); }
    const std::vector<ShapePoint>& getPoints() const noexcept { return points; }

    /** The point at index, or a default point (1000 Hz, 0 dB, Q 1, Bell) outside the list. */
    const ShapePoint& getPoint (int index) const noexcept;

    /** Clamps the values, re-sorts and rebuilds; an index outside the list does nothing. */
    void setPoint (int index, float frequency, float gainDb, float q);
    void removePoint (int index);

    /** Returns the new point's index after sorting (the first point within 0.1 Hz of its
        frequency), or -1 when the shape already holds six points. */
    int addPoint (float frequency, float gainDb, float q, int filterType);

    /** Current curve value of a bin; 1 outside 0..numBins - 1. */
    float getCurveValue (int bin) const noexcept;

    /** The current curve: numBins values. */
    const float* getCurve() const noexcept;

    void updateCurve();

    juce::ValueTree toValueTree() const;

    /** Replaces the points from a "SpectralShape" tree; any other tree empties the shape. */
    void fromValueTree (const juce::ValueTree& tree);

    double getSampleRate() const noexcept { return sampleRate; }

private:
    static ShapePoint makePoint (float frequency, float gainDb, float q, int filterType) noexcept;
    void sortPoints();
    void resetCurves() noexcept;

    std::vector<ShapePoint> points;
    std::array<std::array<float, (size_t) numBins>, 2> curves;
    std::atomic<int> activeIndex { 0 };
    double sampleRate = 44100.0;
};
} // namespace Vandrell
