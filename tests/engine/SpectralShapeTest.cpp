/*
 * Tests for SpectralShape and for how SpectralDuckingEngine holds one shape for each of its four
 * inputs. A shape holds up to six filter points, kept sorted by frequency, and turns them into a
 * per-bin attenuation factor in which each dB of point gain lowers the value. Every edit clamps
 * frequency to 20 Hz to 20 kHz, gain to 0 to 12 dB and Q to 0.1 to 10, and non-finite values take
 * their defaults. Shapes go to and from ValueTree elements one at a time, or as a SpectralShapers
 * element routed by inputIndex. The curve is only valid after prepare sets the sample rate that
 * places the bins.
 */
#include "engine/SpectralDuckingEngine.h"
#include "engine/SpectralShape.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace Vandrell;

namespace
{
// 24 dB of attenuation as a linear factor, about 0.063; no bin may go lower.
const float floorValue = std::pow (10.0f, -24.0f / 20.0f);

// prepare sets the sample rate that maps each bin to a frequency; getCurveValue depends on it.
SpectralShape preparedShape (double sampleRate = 44100.0)
{
    SpectralShape shape;
    shape.prepare (sampleRate);
    return shape;
}

// Sets the four properties that fromValueTree reads from a Point child.
juce::ValueTree pointTree (double frequency, double gainDb, double q, int filterType)
{
    juce::ValueTree point ("Point");
    point.setProperty ("frequency", frequency, nullptr);
    point.setProperty ("gainDb", gainDb, nullptr);
    point.setProperty ("q", q, nullptr);
    point.setProperty ("filterType", filterType, nullptr);
    return point;
}
} // namespace

TEST (SpectralShape, NewShapeIsFlatBeforeAnyPrepare)
{
    SpectralShape shape;
    EXPECT_EQ (shape.getNumPoints(), 0);

    for (int bin = 0; bin < SpectralShape::numBins; ++bin)
        ASSERT_EQ (shape.getCurveValue (bin), 1.0f) << "bin " << bin;
}

TEST (SpectralShape, TwelveDbBellAtOneKilohertz)
{
    auto shape = preparedShape (44100.0);
    shape.addPoint (1000.0f, 12.0f, 1.0f, Bell);

    // Here bin k lies at k × 44100 / 2048 Hz, so bin 46 is at 990.5 Hz. The value 0.2513 is about
    // 10^(-12/20), which means 12 dB of gain becomes a factor of about 0.25. Bin 0 lies below 20
    // Hz and stays 1, and indices outside the bins read 1.
    EXPECT_NEAR (shape.getCurveValue (46), 0.2513f, 0.0002f); // 990.5 Hz, about 11.995 dB
    EXPECT_EQ (shape.getCurveValue (0), 1.0f);                // below 20 Hz
    EXPECT_GT (shape.getCurveValue (1), 0.99f);               // 21.5 Hz, far below the bell
    EXPECT_EQ (shape.getCurveValue (-1), 1.0f);
    EXPECT_EQ (shape.getCurveValue (SpectralShape::numBins), 1.0f);
}

TEST (SpectralShape, BandSumIsCappedAt24Db)
{
    auto shape = preparedShape();
    shape.addPoint (1000.0f, 12.0f, 1.0f, Bell);
    // Two bells at the same spot would sum to 24 dB at their centre. The loop below checks that no
    // bin falls under the floor.
    shape.addPoint (1000.0f, 12.0f, 1.0f, Bell);

    // Bin 46 lies slightly off the centre; a wide shelf puts the full sum on it.
    auto centre = preparedShape();
    // With a 20 kHz corner and Q 10, each shelf puts its full 12 dB on 990 Hz, so two make exactly
    // 24 dB. The third must not push the value below the floor.
    centre.addPoint (20000.0f, 12.0f, 10.0f, LowShelf);
    centre.addPoint (20000.0f, 12.0f, 10.0f, LowShelf);
    EXPECT_NEAR (centre.getCurveValue (46), floorValue, 1e-6f);

    centre.addPoint (20000.0f, 12.0f, 10.0f, LowShelf);
    EXPECT_NEAR (centre.getCurveValue (46), floorValue, 1e-6f);

    for (int bin = 0; bin < SpectralShape::numBins; ++bin)
        ASSERT_GE (shape.getCurveValue (bin), floorValue * 0.9999f);
}

TEST (SpectralShape, ShelvesStepAcrossTheirCorner)
{
    struct Case { int type; float farBelowDb; float farAboveDb; };
    const Case cases[] { { LowShelf, 6.0f, 0.0f }, { HighShelf, 0.0f, 6.0f } };

    for (const auto& c : cases)
    {
        auto shape = preparedShape (48000.0);
        shape.addPoint (1000.0f, 6.0f, 1.0f, c.type);

        // Turns the curve value back into dB of attenuation, so 0.5 reads as about 6 dB.
        auto dbAt = [&] (int bin) { return -20.0f * std::log10 (shape.getCurveValue (bin)); };
        EXPECT_NEAR (dbAt (10), c.farBelowDb, 1e-4f) << "type " << c.type;   // 234 Hz, two octaves down
        EXPECT_NEAR (dbAt (200), c.farAboveDb, 1e-4f) << "type " << c.type;  // 4.7 kHz
        // At its corner a shelf gives half its gain, 3 of 6 dB.
        EXPECT_NEAR (dbAt (43), 3.0f, 0.1f) << "type " << c.type;            // 1008 Hz, the middle
    }
}

TEST (SpectralShape, GainBelowOneHundredthOfADbContributesNothingButCounts)
{
    auto shape = preparedShape();
    shape.addPoint (1000.0f, 0.005f, 1.0f, Bell);
    EXPECT_EQ (shape.getCurveValue (46), 1.0f);
    EXPECT_EQ (shape.getNumPoints(), 1);
}

TEST (SpectralShape, AddPointReturnsSortedIndexAndRefusesASeventh)
{
    auto shape = preparedShape();
    // The returned index is the point's place after sorting. The 100 Hz point goes before 5000 Hz,
    // and 1000 Hz lands between them.
    EXPECT_EQ (shape.addPoint (5000.0f, 3.0f, 1.0f, Bell), 0);
    EXPECT_EQ (shape.addPoint (100.0f, 3.0f, 1.0f, Bell), 0);
    EXPECT_EQ (shape.addPoint (1000.0f, 3.0f, 1.0f, Bell), 1);
    EXPECT_EQ (shape.addPoint (1000.0f, 6.0f, 2.0f, HighShelf), 1); // the first of the equal points
    EXPECT_EQ (shape.getPoint (1).gainDb, 3.0f);                   // equal frequencies keep their order
    EXPECT_EQ (shape.getPoint (2).filterType, HighShelf);
    // 99999 Hz, 50 dB and Q 0 are clamped to 20 kHz, 12 dB and Q 0.1, and the point sorts last.
    EXPECT_EQ (shape.addPoint (99999.0f, 50.0f, 0.0f, Bell), 4);   // clamped to 20 kHz, 12 dB, Q 0.1
    EXPECT_EQ (shape.getPoint (4).frequency, 20000.0f);
    EXPECT_EQ (shape.getPoint (4).gainDb, 12.0f);
    EXPECT_EQ (shape.getPoint (4).q, 0.1f);
    // This sixth point fills the shape.
    EXPECT_EQ (shape.addPoint (50.0f, 1.0f, 1.0f, Bell), 0);

    // A refused seventh point must leave the saved tree unchanged.
    const auto before = shape.toValueTree();
    EXPECT_EQ (shape.addPoint (300.0f, 1.0f, 1.0f, Bell), -1);
    EXPECT_TRUE (shape.toValueTree().isEquivalentTo (before));
}

TEST (SpectralShape, EditsIgnoreIndicesOutsideThePoints)
{
    auto shape = preparedShape();
    shape.addPoint (1000.0f, 12.0f, 1.0f, Bell);
    const float value = shape.getCurveValue (46);

    // With one point, only index 0 is valid for setPoint and removePoint.
    shape.setPoint (1, 100.0f, 1.0f, 1.0f);
    shape.setPoint (-1, 100.0f, 1.0f, 1.0f);
    shape.removePoint (3);
    EXPECT_EQ (shape.getCurveValue (46), value);
    // Out-of-range reads return a default point instead of failing.
    EXPECT_EQ (shape.getPoint (7).frequency, 1000.0f); // the default point
    EXPECT_EQ (shape.getPoint (7).gainDb, 0.0f);

    // setPoint clamps like addPoint: 10 Hz becomes 20 Hz, -3 dB becomes 0 and Q 20 becomes 10.
    shape.setPoint (0, 10.0f, -3.0f, 20.0f);
    EXPECT_EQ (shape.getPoint (0).frequency, 20.0f);
    EXPECT_EQ (shape.getPoint (0).gainDb, 0.0f);
    EXPECT_EQ (shape.getPoint (0).q, 10.0f);

    shape.removePoint (0);
    EXPECT_EQ (shape.getNumPoints(), 0);
    EXPECT_EQ (shape.getCurveValue (46), 1.0f);
}

TEST (SpectralShape, NonFiniteValuesTakeTheirDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    auto shape = preparedShape();
    // Non-finite values take the defaults rather than being clamped: +inf gain becomes 0 dB, not
    // 12, and -inf Q becomes 1.
    shape.addPoint (nan, inf, -inf, Bell);
    EXPECT_EQ (shape.getPoint (0).frequency, 1000.0f);
    EXPECT_EQ (shape.getPoint (0).gainDb, 0.0f);
    EXPECT_EQ (shape.getPoint (0).q, 1.0f);

    shape.setPoint (0, 2000.0f, nan, nan);
    EXPECT_EQ (shape.getPoint (0).frequency, 2000.0f);
    EXPECT_EQ (shape.getPoint (0).gainDb, 0.0f);

    for (int bin = 0; bin < SpectralShape::numBins; ++bin)
        ASSERT_TRUE (std::isfinite (shape.getCurveValue (bin)));
}

TEST (SpectralShape, ReadingTheShapeElement)
{
    struct Case
    {
        const char* name;
        std::function<juce::ValueTree()> makeTree;
        int expectedPoints;
        ShapePoint expectedFirst;
    };

    // Builds a shape of bell points at 100, 200, 300 Hz and so on.
    auto points = [] (int count)
    {
        juce::ValueTree tree ("SpectralShape");
        for (int i = 0; i < count; ++i)
            tree.appendChild (pointTree (100.0 * (i + 1), 6.0, 1.0, Bell), nullptr);
        return tree;
    };

    // Only the first six children are read. A non-Point child among them uses up a slot, so that
    // case loads five. Text values are parsed and fall back to the defaults when they are not
    // finite, and unknown filter types become Bell.
    const Case cases[] {
        { "eight points load six", [&] { return points (8); }, 6, { 100.0f, 6.0f, 1.0f, Bell } },
        { "other child among the first six counts",
          [&] { auto t = points (8); t.addChild (juce::ValueTree ("Other"), 2, nullptr); return t; }, 5, { 100.0f, 6.0f, 1.0f, Bell } },
        { "filter type 7 is a bell", [] { juce::ValueTree t ("SpectralShape"); t.appendChild (pointTree (500.0, 3.0, 2.0, 7), nullptr); return t; },
          1, { 500.0f, 3.0f, 2.0f, Bell } },
        { "no properties: the default point",
          [] { juce::ValueTree t ("SpectralShape"); t.appendChild (juce::ValueTree ("Point"), nullptr); return t; }, 1, {} },
        { "out-of-range values are clamped",
          [] { juce::ValueTree t ("SpectralShape"); t.appendChild (pointTree (1.0e9, -5.0, 50.0, LowShelf), nullptr); return t; },
          1, { 20000.0f, 0.0f, 10.0f, LowShelf } },
        { "nan and inf text take the defaults",
          [] {
              juce::ValueTree t ("SpectralShape");
              juce::ValueTree p ("Point");
              p.setProperty ("frequency", "nan", nullptr);
              p.setProperty ("gainDb", "inf", nullptr);
              p.setProperty ("q", "-inf", nullptr);
              p.setProperty ("filterType", "1e300", nullptr);
              t.appendChild (p, nullptr);
              return t;
          },
          1, {} },
        { "points come back sorted",
          [] { juce::ValueTree t ("SpectralShape"); t.appendChild (pointTree (900.0, 1.0, 1.0, 0), nullptr); t.appendChild (pointTree (80.0, 2.0, 1.0, 2), nullptr); return t; },
          2, { 80.0f, 2.0f, 1.0f, HighShelf } },
        { "wrong type empties the shape", [] { return juce::ValueTree ("Shape"); }, 0, {} },
        { "invalid tree empties the shape", [] { return juce::ValueTree(); }, 0, {} },
    };

    for (const auto& c : cases)
    {
        auto shape = preparedShape();
        // The 3 kHz bell must be gone after every load; a tree of the wrong type or an invalid
        // tree leaves the shape empty.
        shape.addPoint (3000.0f, 12.0f, 1.0f, Bell); // must be replaced
        shape.fromValueTree (c.makeTree());

        EXPECT_EQ (shape.getNumPoints(), c.expectedPoints) << c.name;

        if (c.expectedPoints > 0)
        {
            const auto& p = shape.getPoint (0);
            EXPECT_EQ (p.frequency, c.expectedFirst.frequency) << c.name;
            EXPECT_EQ (p.gainDb, c.expectedFirst.gainDb) << c.name;
            EXPECT_EQ (p.q, c.expectedFirst.q) << c.name;
            EXPECT_EQ (p.filterType, c.expectedFirst.filterType) << c.name;
        }

        for (int bin = 0; bin < SpectralShape::numBins; ++bin)
            ASSERT_TRUE (std::isfinite (shape.getCurveValue (bin))) << c.name;

        if (c.expectedPoints == 0)
        {
            // Bin 139 is at about 2993 Hz at 44.1 kHz.
            EXPECT_EQ (shape.getCurveValue (139), 1.0f) << c.name; // 3 kHz, where the old bell was
        }
    }
}

TEST (SpectralShape, ValueTreeRoundTripKeepsPointsAndCurve)
{
    auto shape = preparedShape (48000.0);
    shape.addPoint (250.0f, 7.5f, 0.7f, LowShelf);
    shape.addPoint (3000.0f, 12.0f, 4.0f, Bell);

    // Writes one Point child per point in sorted order, with frequency as its first property.
    const auto tree = shape.toValueTree();
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_TRUE (tree.getChild (0).hasType ("Point"));
    EXPECT_EQ ((int) tree.getChild (0).getProperty ("filterType"), (int) LowShelf);
    EXPECT_EQ (tree.getChild (1).getPropertyName (0).toString(), "frequency");

    auto copy = preparedShape (48000.0);
    copy.fromValueTree (tree);

    // Exact equality: the curve rebuilt from the loaded points must match to the bit.
    for (int bin = 0; bin < SpectralShape::numBins; ++bin)
        ASSERT_EQ (copy.getCurveValue (bin), shape.getCurveValue (bin)) << "bin " << bin;
}

TEST (SpectralShape, PrepareKeepsPointsAndMovesTheBins)
{
    auto shape = preparedShape (44100.0);
    shape.addPoint (1000.0f, 12.0f, 1.0f, Bell);
    // The points are kept and the curve is recomputed for 96000 / 2048 = 46.875 Hz per bin.
    shape.prepare (96000.0);

    EXPECT_EQ (shape.getNumPoints(), 1);
    // At 96 kHz, bin 21 lies at 984 Hz and bin 46 at 2156 Hz.
    EXPECT_LT (shape.getCurveValue (21), 0.3f);
    EXPECT_GT (shape.getCurveValue (46), 0.7f);
}

//==============================================================================
namespace
{
// Builds a shape element with a single 12 dB bell at Q 1.
juce::ValueTree singleBellShape (double frequency)
{
    juce::ValueTree t ("SpectralShape");
    t.appendChild (pointTree (frequency, 12.0, 1.0, Bell), nullptr);
    return t;
}
} // namespace

TEST (SpectralShapers, ElementHoldsFourShapesWithTheirInputIndex)
{
    SpectralDuckingEngine engine;
    engine.prepare (44100.0, 512);
    engine.setSpectralShape (2, singleBellShape (1000.0));

    // Every input is written, even an empty one, and each shape is tagged with its input index.
    const auto tree = engine.spectralShapersToValueTree();
    ASSERT_TRUE (tree.hasType ("SpectralShapers"));
    ASSERT_EQ (tree.getNumChildren(), 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (tree.getChild (i).hasType ("SpectralShape"));
        EXPECT_EQ ((int) tree.getChild (i).getProperty ("inputIndex"), i);
        EXPECT_EQ (tree.getChild (i).getNumChildren(), i == 2 ? 1 : 0);
    }

    SpectralDuckingEngine other;
    other.prepare (44100.0, 512);
    other.spectralShapersFromValueTree (tree);
    EXPECT_EQ (other.getSpectralShape (2).getNumPoints(), 1);
    EXPECT_NEAR (other.getSpectralShape (2).getCurveValue (46), 0.2513f, 0.0002f);
}

TEST (SpectralShapers, ReadingTheElement)
{
    struct Child { juce::var inputIndex; double frequency; };
    struct Case
    {
        const char* name;
        const char* type;
        std::vector<Child> children;
        // Each input starts with two points, so 1 means the input was loaded from the tree and 2
        // means it was left as it was.
        std::array<int, 4> expectedPoints; // a loaded input has one point, a kept one two
    };

    const juce::var absent;
    // An explicit inputIndex routes a child to that input, and a missing one uses the child's
    // position. Indices outside 0 to 3, or not numbers, are skipped. In the five-child case only
    // input 0 changes, so the fifth child, aimed at input 3, is never read. A tree of the wrong
    // type changes nothing.
    const Case cases[] {
        { "index 5 is ignored", "SpectralShapers", { { 5, 500.0 } }, { 2, 2, 2, 2 } },
        { "only inputs 2 and 0 change", "SpectralShapers", { { 2, 500.0 }, { 0, 500.0 } }, { 1, 2, 1, 2 } },
        { "absent index means the child's position", "SpectralShapers", { { absent, 500.0 }, { absent, 500.0 } }, { 1, 1, 2, 2 } },
        { "huge and negative indices are ignored", "SpectralShapers", { { 1.0e300, 500.0 }, { -7, 500.0 }, { "nan", 500.0 } }, { 2, 2, 2, 2 } },
        { "only the first four children count", "SpectralShapers",
          { { 0, 500.0 }, { 0, 500.0 }, { 0, 500.0 }, { 0, 500.0 }, { 3, 500.0 } }, { 1, 2, 2, 2 } },
        { "wrong type changes nothing", "Shapers", { { 0, 500.0 } }, { 2, 2, 2, 2 } },
    };

    for (const auto& c : cases)
    {
        SpectralDuckingEngine engine;
        engine.prepare (48000.0, 512);

        juce::ValueTree twoPoints ("SpectralShape");
        twoPoints.appendChild (pointTree (100.0, 3.0, 1.0, Bell), nullptr);
        twoPoints.appendChild (pointTree (8000.0, 3.0, 1.0, Bell), nullptr);

        for (int i = 0; i < 4; ++i)
            engine.setSpectralShape (i, twoPoints);

        juce::ValueTree tree (c.type);
        for (const auto& child : c.children)
        {
            auto shape = singleBellShape (child.frequency);
            // A void var leaves the property off, so the child falls back to its position.
            if (! child.inputIndex.isVoid())
                shape.setProperty ("inputIndex", child.inputIndex, nullptr);
            tree.appendChild (shape, nullptr);
        }

        engine.spectralShapersFromValueTree (tree);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (engine.getSpectralShape (i).getNumPoints(), c.expectedPoints[(size_t) i]) << c.name << ", input " << i;
    }
}

TEST (SpectralShapers, ShapeGetterClampsTheIndex)
{
    SpectralDuckingEngine engine;
    engine.prepare (44100.0, 512);
    engine.setSpectralShape (0, singleBellShape (200.0));
    engine.setSpectralShape (3, singleBellShape (4000.0));

    // getSpectralShape clamps its index, so -5 reads input 0 and 17 reads input 3.
    EXPECT_EQ (engine.getSpectralShape (-5).getPoint (0).frequency, 200.0f);
    EXPECT_EQ (engine.getSpectralShape (17).getPoint (0).frequency, 4000.0f);

    engine.setSpectralShape (4, singleBellShape (999.0)); // outside 0..3: nothing
    EXPECT_EQ (engine.getSpectralShape (3).getPoint (0).frequency, 4000.0f);
}

TEST (SpectralShapers, PrepareKeepsTheShapes)
{
    SpectralDuckingEngine engine;
    engine.prepare (44100.0, 512);
    engine.setSpectralShape (1, singleBellShape (1000.0));
    // Preparing again keeps the shapes and moves them to the new sample rate.
    engine.prepare (96000.0, 256);

    const auto shape = engine.getSpectralShape (1);
    EXPECT_EQ (shape.getNumPoints(), 1);
    EXPECT_EQ (shape.getSampleRate(), 96000.0);
}

TEST (SpectralShapers, EditsAndSavesFromTwoThreadsStayConsistent)
{
    // The editor copies shapes in on the message thread while a save runs on the host's
    // thread; the engine's shape lock keeps each save a complete picture.
    SpectralDuckingEngine engine;
    engine.prepare (48000.0, 512);

    // Writes shapes of one to six points to the inputs in turn while the main thread saves; each
    // save must still hold four shapes, none over maxPoints.
    std::thread editor ([&]
    {
        for (int round = 0; round < 300; ++round)
        {
            juce::ValueTree shape ("SpectralShape");
            for (int p = 0; p < 1 + round % 6; ++p)
                shape.appendChild (pointTree (100.0 * (p + 1), 6.0, 1.0, Bell), nullptr);
            engine.setSpectralShape (round % 4, shape);
        }
    });

    for (int round = 0; round < 300; ++round)
    {
        const auto saved = engine.spectralShapersToValueTree();
        ASSERT_EQ (saved.getNumChildren(), 4);
        for (int i = 0; i < 4; ++i)
            ASSERT_LE (saved.getChild (i).getNumChildren(), SpectralShape::maxPoints);
    }

    // The thread captures the engine by reference, so it must finish before the engine is
    // destroyed.
    editor.join();
}
