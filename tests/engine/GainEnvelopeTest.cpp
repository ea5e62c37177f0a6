#include "engine/GainEnvelope.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace Vandrell;

namespace
{
struct StoredPoint
{
    juce::var time, gain;
};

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

std::vector<std::pair<float, float>> pointsOf (const GainEnvelope& envelope)
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < envelope.getNumPoints(); ++i)
        out.emplace_back (envelope.getPoint (i).time, envelope.getPoint (i).gain);
    return out;
}

using Points = std::vector<std::pair<float, float>>;
const Points defaultPoints { { 0.0f, 1.0f }, { 2.0f, 0.0f }, { 20.0f, 0.0f }, { 200.0f, 1.0f } };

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

    std::vector<StoredPoint> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back ({ (double) i, 0.5 });

    Points firstSixteen;
    for (int i = 0; i < 16; ++i)
        firstSixteen.emplace_back ((float) i, 0.5f);

    auto mixedChildren = makeElement (100.0, { { 10.0, 0.5 } });
    for (int i = 0; i < 16; ++i)
        mixedChildren.appendChild (juce::ValueTree ("Other"), nullptr);
    mixedChildren.appendChild (makeElement ({}, { { 50.0, 0.2 } }).getChild (0).createCopy(), nullptr);

    auto onlyOthers = makeElement (400.0, {});
    onlyOthers.appendChild (juce::ValueTree ("Other"), nullptr);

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
    };

    for (const auto& c : cases)
    {
        GainEnvelope envelope;
        envelope.setLength (350.0f); // the reader must not depend on what was there
        envelope.fromValueTree (c.element);

        EXPECT_EQ (envelope.getLengthMs(), c.length) << c.name;
        EXPECT_EQ (pointsOf (envelope), c.expected) << c.name;
    }
}

TEST (GainEnvelope, RoundTripThroughXmlKeepsTheModel)
{
    GainEnvelope original;
    original.fromValueTree (makeElement (123.25, { { 1.5, 0.75 }, { 60.125, 0.0 }, { 123.25, 1.0 } }));

    const auto xml = original.toValueTree().toXmlString();
    GainEnvelope restored;
    restored.fromValueTree (juce::ValueTree::fromXml (xml));

    EXPECT_EQ (restored.getLengthMs(), original.getLengthMs());
    EXPECT_EQ (pointsOf (restored), pointsOf (original));
}

TEST (GainEnvelope, SetLengthRescalesPointTimes)
{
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
