#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace Vandrell
{
struct EnvelopePoint
{
    float time = 0.0f; // ms from the envelope's start
    float gain = 1.0f; // linear, 0 to 1
};

// A short gain curve over time, drawn as points sorted by time, stored in the plug-in
// state as the "GainEnvelope" element. Its length follows the envelope-length parameter
// (whose range is minLengthMs to maxLengthMs) by rescaling the point times. The points live
// in fixed storage of 16 (a state never yields more), so a rescale on the audio thread never
// touches memory that a state load frees.
class GainEnvelope
{
public:
    static constexpr int maxPoints = 16;
    static constexpr float defaultLengthMs = 200.0f;
    // The range of the envelope-length parameter, to which a stored length is limited.
    static constexpr float minLengthMs = 10.0f;
    static constexpr float maxLengthMs = 1000.0f;

    GainEnvelope();

    // Length 200 ms, points (0, 1), (2, 0), (20, 0), (200, 1).
    void resetToDefault() noexcept;
    void sortPoints() noexcept;

    // Rescales every point time to the new length; every time stays finite and within it,
    // whatever the two lengths. Ignored when ms is 0 or below, not finite, or within
    // 0.001 ms of the current length.
    void setLength (float ms) noexcept;
    float getLengthMs() const noexcept { return lengthMs; }

    int getNumPoints() const noexcept { return numPoints; }
    // An index outside the points gives a neutral point (0, 1).
    EnvelopePoint getPoint (int index) const noexcept;

    juce::ValueTree toValueTree() const;
    // A stored length that is absent, 0 or below, or not finite gives the default length; any
    // other is limited to minLengthMs to maxLengthMs, and the point times to that length.
    void fromValueTree (const juce::ValueTree& tree);

    static const juce::Identifier elementType; // "GainEnvelope"

private:
    std::array<EnvelopePoint, maxPoints> points {};
    int numPoints = 0;
    float lengthMs = defaultLengthMs;
};
} // namespace Vandrell
