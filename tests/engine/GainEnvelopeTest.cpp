/*
 * Tests that the GainEnvelope model writes its default four-point dip to a ValueTree, reads stored
 * trees back, and rescales point times when its length changes. While reading it sorts points,
 * limits their values and replaces the ones that would break the model. The helpers build
 * "GainEnvelope" elements in which the length and each point's time or gain may be left out, and
 * flatten a model into (time, gain) pairs so one comparison covers every point. The last two tests
 * drive setLength across the whole float range, from the smallest denormal to the largest value.
 */
#include "engine/GainEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Vandrell;

namespace
{
// A void var means the property is not written at all, so cases can cover absent length, time or
// gain.
struct StoredPoint
{
    juce::var time, gain;
};

// Points are appended in the order given, unsorted, so the reader's sorting is exercised; a void
// length leaves out the "length" property, and type lets one case store an element of another
// type.
juce::ValueTree makeElement (juce::var length, const std::vector<StoredPoint>& points, const char* type = "GainEnvelope")
{
    juce::ValueTree tree { juce::Identifier (type) };
    if (! length.isVoid())
        tree.setProperty ("length", length, nullptr);

    for (const auto& p : points)
    {
        juce::ValueTree point ("Point");
        if (! p.time.isVoid())
            point.setProperty ("time", p.time, nullptr);
        if (! p.gain.isVoid())
            point.setProperty ("gain", p.gain, nullptr);
        tree.appendChild (point, nullptr);
    }

    return tree;
}

// Pairs compare with a single EXPECT_EQ, and gtest prints both sequences when they differ.
std::vector<std::pair<float, float>> pointsOf (const GainEnvelope& envelope)
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < envelope.getNumPoints(); ++i)
        out.emplace_back (envelope.getPoint (i).time, envelope.getPoint (i).gain);
    return out;
}

using Points = std::vector<std::pair<float, float>>;
// The fresh model: full gain at 0 ms, a dip to silence from 2 to 20 ms, and a return to full gain
// at the default length of 200 ms.
const Points defaultPoints { { 0.0f, 1.0f }, { 2.0f, 0.0f }, { 20.0f, 0.0f }, { 200.0f, 1.0f } };

// Doubles rather than floats, because a var stores its numbers as double.
constexpr auto storedNan = std::numeric_limits<double>::quiet_NaN();
constexpr auto storedInf = std::numeric_limits<double>::infinity();
} // namespace

TEST (GainEnvelope, FreshModelWritesTheDefaultDip)
{
    GainEnvelope envelope;
    const auto tree = envelope.toValueTree();

    EXPECT_TRUE (tree.hasType ("GainEnvelope"));
    EXPECT_EQ ((double) tree["length"], 200.0);
    ASSERT_EQ (tree.getNumChildren(), 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto point = tree.getChild (i);
        EXPECT_TRUE (point.hasType ("Point"));
        EXPECT_EQ ((double) point["time"], (double) defaultPoints[(size_t) i].first) << i;
        EXPECT_EQ ((double) point["gain"], (double) defaultPoints[(size_t) i].second) << i;
    }
}

TEST (GainEnvelope, ReadingTable)
{
    struct Case
    {
        const char* name;
        juce::ValueTree element;
        float length;
        Points expected;
    };

    // Twenty points where only the first sixteen children are read.
    std::vector<StoredPoint> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back ({ (double) i, 0.5 });

    Points firstSixteen;
    for (int i = 0; i < 16; ++i)
        firstSixteen.emplace_back ((float) i, 0.5f);

    // One Point, sixteen "Other" children, then a Point at 50 ms; the second Point is the
    // eighteenth child, so only the point at 10 ms survives.
    auto mixedChildren = makeElement (100.0, { { 10.0, 0.5 } });
    for (int i = 0; i < 16; ++i)
        mixedChildren.appendChild (juce::ValueTree ("Other"), nullptr);
    mixedChildren.appendChild (makeElement ({}, { { 50.0, 0.2 } }).getChild (0).createCopy(), nullptr);

    // An element with no Point children gives the whole default model, including length 200
    // instead of the stored 400.
    auto onlyOthers = makeElement (400.0, {});
    onlyOthers.appendChild (juce::ValueTree ("Other"), nullptr);

    // Once the length is limited to 10 ms, the 50 ms time is limited to 10 and sorted last, and it
    // keeps its gain of 0.2.
    const std::vector<StoredPoint> shortPoints { { 5.0, 0.5 }, { 50.0, 0.2 }, { 9.99, 0.7 } };
    const Points limitedToShortest { { 5.0f, 0.5f }, { 9.99f, 0.7f }, { 10.0f, 0.2f } };
    // At 1000 ms the 5000 ms point is limited to 1000 and sorted after 999.5.
    const std::vector<StoredPoint> longPoints { { 5000.0, 0.2 }, { 999.5, 0.7 }, { 10.0, 0.5 } };
    const Points limitedToLongest { { 10.0f, 0.5f }, { 999.5f, 0.7f }, { 1000.0f, 0.2f } };

    // Times below 0 go to 0, and gains are held to 0..1. Absent or non-finite times read as 0 and
    // gains as 1, so NaN and infinity become neutral points rather than limited ones.
    const Case cases[] = {
        { "sorted by time", makeElement (100.0, { { 50.0, 0.1 }, { 10.0, 0.2 }, { 30.0, 0.3 } }), 100.0f,
          { { 10.0f, 0.2f }, { 30.0f, 0.3f }, { 50.0f, 0.1f } } },
        { "time and gain limited", makeElement (200.0, { { -5.0, 1.5 }, { 500.0, -0.2 } }), 200.0f,
          { { 0.0f, 1.0f }, { 200.0f, 0.0f } } },
        { "absent values", makeElement ({}, { { {}, {} } }), 200.0f, { { 0.0f, 1.0f } } },
        { "first sixteen children", makeElement (100.0, twenty), 100.0f, firstSixteen },
        { "other children count toward sixteen", mixedChildren, 100.0f, { { 10.0f, 0.5f } } },
        { "only other children", onlyOthers, 200.0f, defaultPoints },
        { "another type", makeElement (400.0, { { 10.0, 0.5 } }, "Envelope"), 200.0f, defaultPoints },
        { "invalid tree", juce::ValueTree(), 200.0f, defaultPoints },
        // Stored values that would break the model are replaced.
        { "zero length", makeElement (0.0, { { 10.0, 0.5 } }), 200.0f, { { 10.0f, 0.5f } } },
        { "negative length", makeElement (-50.0, { { 10.0, 0.5 } }), 200.0f, { { 10.0f, 0.5f } } },
        { "length not a number", makeElement (storedNan, { { 10.0, 0.5 } }), 200.0f, { { 10.0f, 0.5f } } },
        { "infinite length", makeElement (storedInf, { { 10.0, 0.5 } }), 200.0f, { { 10.0f, 0.5f } } },
        { "time and gain not numbers", makeElement (100.0, { { storedNan, storedNan }, { storedInf, -storedInf } }), 100.0f,
          { { 0.0f, 1.0f }, { 0.0f, 1.0f } } },
        // A positive length outside the range of the length parameter is limited to it, and the
        // times to that length; they are not rescaled.
        { "smallest positive length", makeElement (1e-45, shortPoints), 10.0f, limitedToShortest },
        { "length too short to rescale to 200 ms", makeElement (5.8e-37, shortPoints), 10.0f, limitedToShortest },
        { "length just below the range", makeElement (9.99, shortPoints), 10.0f, limitedToShortest },
        { "length just above the range", makeElement (1000.01, longPoints), 1000.0f, limitedToLongest },
        { "length far above the range", makeElement (1e30, longPoints), 1000.0f, limitedToLongest },
    };

    for (const auto& c : cases)
    {
        GainEnvelope envelope;
        // Each case starts at 350 ms, so a result equal to the prior state cannot pass by
        // accident.
        envelope.setLength (350.0f); // the reader must not depend on what was there
        envelope.fromValueTree (c.element);

        EXPECT_EQ (envelope.getLengthMs(), c.length) << c.name;
        EXPECT_EQ (pointsOf (envelope), c.expected) << c.name;
    }
}

TEST (GainEnvelope, RoundTripThroughXmlKeepsTheModel)
{
    GainEnvelope original;
    // 123.25, 1.5, 0.75 and 60.125 are exact in binary, so exact equality after the XML text round
    // trip is a fair test.
    original.fromValueTree (makeElement (123.25, { { 1.5, 0.75 }, { 60.125, 0.0 }, { 123.25, 1.0 } }));

    const auto xml = original.toValueTree().toXmlString();
    GainEnvelope restored;
    restored.fromValueTree (juce::ValueTree::fromXml (xml));

    EXPECT_EQ (restored.getLengthMs(), original.getLengthMs());
    EXPECT_EQ (pointsOf (restored), pointsOf (original));
}

TEST (GainEnvelope, SetLengthRescalesPointTimes)
{
    // scale is the new length over the default 200 ms: for example, 400 gives ×2 and 50 gives
    // ×0.25.
    struct Case { float length; float expectedLength; float scale; };
    const Case cases[] = {
        { 400.0f, 400.0f, 2.0f },
        { 50.0f, 50.0f, 0.25f },
        { 200.0005f, 200.0f, 1.0f },   // within 0.001 ms
        { 0.0f, 200.0f, 1.0f },
        { -10.0f, 200.0f, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 200.0f, 1.0f },
        { std::numeric_limits<float>::infinity(), 200.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        GainEnvelope envelope;
        envelope.setLength (c.length);
        EXPECT_EQ (envelope.getLengthMs(), c.expectedLength) << c.length;

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ (envelope.getPoint (i).time, defaultPoints[(size_t) i].first * c.scale) << c.length << ", point " << i;
            EXPECT_EQ (envelope.getPoint (i).gain, defaultPoints[(size_t) i].second);
        }
    }
}

TEST (GainEnvelope, OutOfRangePointIndexGivesANeutralPoint)
{
    GainEnvelope envelope;
    // Index -1 and index 4, one past the last point, both give time 0 and gain 1.
    EXPECT_EQ (envelope.getPoint (-1).time, 0.0f);
    EXPECT_EQ (envelope.getPoint (4).gain, 1.0f);
}

TEST (GainEnvelope, ResetToDefaultRestoresLengthAndPoints)
{
    GainEnvelope envelope;
    envelope.fromValueTree (makeElement (80.0, { { 5.0, 0.5 } }));
    envelope.resetToDefault();
    EXPECT_EQ (envelope.getLengthMs(), 200.0f);
    EXPECT_EQ (pointsOf (envelope), defaultPoints);
}

// A point at the end stays exactly at the end through any change of length, so that a state
// saved after the change loads back to itself.
TEST (GainEnvelope, RescaledTimesNeverPassTheLength)
{
    // The stored length walks 10 to 1000 ms in 0.37 ms steps. The points at from and from × 0.999
    // are sorted, so the last one sits exactly at the length.
    for (float from = 10.0f; from <= 1000.0f; from += 0.37f)
    {
        GainEnvelope envelope;
        envelope.fromValueTree (makeElement (from, { { from, 1.0f }, { from * 0.999f, 0.5f } }));
        for (float to : { 200.0f, 10.0f, 1000.0f, 333.3f })
        {
            envelope.setLength (to);
            ASSERT_LE (envelope.getPoint (envelope.getNumPoints() - 1).time, envelope.getLengthMs()) << from << " -> " << to;
        }
    }
}

// Lengths too far apart for their ratio to be a normal float (at 200 ms, any below about
// 5.9e-37 ms) once gave NaN times: 0 times an infinite scale. Whatever the lengths, every time
// stays finite and within the length, the first point at 0 and the last at the end (to the
// rounding of the scale).
TEST (GainEnvelope, SetLengthKeepsTimesFiniteBetweenAnyLengths)
{
    // Each chain starts from the default 200 ms and applies its lengths in turn. The chains jump
    // between denormal, tiny and maximal floats, where the ratio of two lengths can overflow or
    // underflow.
    constexpr auto smallest = std::numeric_limits<float>::denorm_min();
    constexpr auto largest = std::numeric_limits<float>::max();
    const std::vector<std::vector<float>> chains {
        { 1e-45f, 200.0f },         { 5.8e-37f, 200.0f },     { 5.8e-37f, 1000.0f }, { 1e-38f, 10.0f },
        { smallest, largest, 10.0f }, { largest, smallest, 200.0f }, { 200.0f, largest }, { 1e-30f, 1e30f, 1e-30f },
    };

    for (const auto& chain : chains)
    {
        GainEnvelope envelope;
        std::string steps = "200";
        for (const float ms : chain)
        {
            envelope.setLength (ms);
            steps += " -> " + std::to_string (ms);
            // setLength keeps any positive finite length exactly, unlike reading a stored tree,
            // which limits it to 10..1000 ms.
            ASSERT_EQ (envelope.getLengthMs(), ms) << steps;
            ASSERT_EQ (envelope.getNumPoints(), 4) << steps;
            EXPECT_EQ (envelope.getPoint (0).time, 0.0f) << steps;
            EXPECT_FLOAT_EQ (envelope.getPoint (3).time, ms) << steps;

            for (int i = 0; i < 4; ++i)
            {
                const auto time = envelope.getPoint (i).time;
                EXPECT_TRUE (std::isfinite (time) && time >= 0.0f && time <= ms) << steps << ", point " << i << ": " << time;
                // For i = 0 the point is compared with itself; otherwise this checks that times
                // stay in ascending order.
                EXPECT_LE (envelope.getPoint (std::max (i - 1, 0)).time, time) << steps << ", point " << i;
            }
        }
    }

    // A point keeps its place within the length through such a rescale, as far as a float at
    // the short length holds it.
    GainEnvelope envelope;
    // Going 200 → 5.8e-37 → 1000 ms, the points at 2/200 and 20/200 of the length come back near
    // 10 and 100 ms.
    envelope.setLength (5.8e-37f);
    envelope.setLength (1000.0f);
    EXPECT_NEAR (envelope.getPoint (1).time, 10.0f, 1e-3f);
    EXPECT_NEAR (envelope.getPoint (2).time, 100.0f, 1e-3f);
}
