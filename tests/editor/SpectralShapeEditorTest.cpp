/*
 * Tests a SpectralShapeEditor by calling its mouse and wheel handlers directly with events from
 * mouseEventAt, over four shapes prepared at 44.1 kHz and the processor's parameter tree, at 732 x
 * 305. Each test edits the selected input's shape through the press, drag, release and wheel
 * helpers. It then checks the shape's points, the editor's drag and hover state, and the input
 * indices that onShapeChanged records in notified. Handle positions come from the editor's own
 * frequencyToX and gainToY, so they follow its mapping. Gestures run in the order press, drag,
 * release, and a release leaves no band grabbed.
 */
#include "editor/SpectralShapeEditor.h"
#include "processor/VandrellAudioProcessor.h"
#include "tests/support/ComponentTesting.h"

#include <gtest/gtest.h>

using namespace Vandrell;
using ComponentTesting::mouseEventAt;

namespace
{
// Button modifiers handed to mouseEventAt; press defaults to the left one, and right-button cases
// pass rightButton.
const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

// A shape editor over the four models of input 0..3, at the window's 100 % size, counting
// its notifications.
class SpectralShapeEditorTest : public ::testing::Test
{
protected:
    SpectralShapeEditorTest()
    {
        // Every shape is prepared before the editor is pointed at the array, so the first gesture
        // already finds usable shapes.
        for (auto& shape : shapes)
            shape.prepare (44100.0);

        editor.setShapes (&shapes);
        editor.setParameters (&processor.parameters);
        editor.setSize (732, 305);
        // Each change notification appends the edited input's index, so tests can check both how
        // many changes happened and which input they went to.
        editor.onShapeChanged = [this] (int input) { notified.push_back (input); };
    }

    // Follows the editor's selection, so after setSelectedInput (2) this returns shapes[2] rather
    // than shapes[0].
    SpectralShape& shape() { return shapes[(size_t) editor.getSelectedInput()]; }

    // Pixel position of a band's handle, found by sending its frequency and gain through the
    // editor's axis mappings.
    juce::Point<float> handleOf (int band)
    {
        const auto& p = shape().getPoint (band);
        return { editor.frequencyToX (p.frequency), editor.gainToY (p.gainDb) };
    }

    // The click count passes through to the event, which lets double-click presses be built with
    // clicks = 2.
    void press (juce::Point<float> at, juce::ModifierKeys mods = leftButton, int clicks = 1)
    {
        editor.mouseDown (mouseEventAt (editor, at, clicks, mods));
    }

    void drag (juce::Point<float> to) { editor.mouseDrag (mouseEventAt (editor, to)); }
    // The release happens at the origin; tests that use it only need the gesture to end.
    void release() { editor.mouseUp (mouseEventAt (editor, {})); }

    void wheel (juce::Point<float> at, float deltaY)
    {
        // Zero-initialised, so only the vertical delta is set on the wheel event.
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        editor.mouseWheelMove (mouseEventAt (editor, at), details);
    }

    VandrellAudioProcessor processor;
    SpectralShapeEditor::ShapeArray shapes;
    SpectralShapeEditor editor;
    std::vector<int> notified;

    // These match the setSize call in the constructor and act as the right and bottom edges in the
    // mapping checks.
    static constexpr float w = 732.0f, h = 305.0f;
};

//==============================================================================
TEST_F (SpectralShapeEditorTest, MappingsAtTheEdges)
{
    // Frequency is logarithmic across the width, from 20 Hz at x 0 to 20 kHz at x = w. The
    // midpoint therefore reads the geometric mean, sqrt (20 * 20000) ≈ 632.5 Hz, and 10 Hz is held
    // at the left edge.
    EXPECT_FLOAT_EQ (editor.frequencyToX (20.0f), 0.0f);
    EXPECT_FLOAT_EQ (editor.frequencyToX (10.0f), 0.0f);
    EXPECT_NEAR (editor.frequencyToX (20000.0f), w, 1.0e-3f);
    EXPECT_NEAR (editor.xToFrequency (w / 2.0f), std::sqrt (20.0f * 20000.0f), 0.05f);

    // 0 dB sits on the middle row, 152.5, and gain grows downward to 12 dB at the bottom edge. 30
    // dB is held at h, 3h/4 reads 6 dB, and rows above the middle read 0 dB.
    EXPECT_FLOAT_EQ (editor.gainToY (0.0f), h / 2.0f);
    EXPECT_FLOAT_EQ (editor.gainToY (12.0f), h);
    EXPECT_FLOAT_EQ (editor.gainToY (30.0f), h);
    EXPECT_FLOAT_EQ (editor.yToGain (h), 12.0f);
    EXPECT_FLOAT_EQ (editor.yToGain (3.0f * h / 4.0f), 6.0f);
    EXPECT_FLOAT_EQ (editor.yToGain (10.0f), 0.0f);

    struct Case
    {
        float q, width;
    };

    // The bar is 150 px wide at Q 0.1, 85 px at Q 1 and 20 px at Q 10. Q 1 lies halfway between
    // the ends on a log scale, and 85 lies halfway between the widths. Q values outside 0.1..10
    // get the end widths.
    for (const auto& c : { Case { 0.1f, 150.0f }, Case { 1.0f, 85.0f }, Case { 10.0f, 20.0f }, Case { 0.05f, 150.0f }, Case { 50.0f, 20.0f } })
        EXPECT_NEAR (SpectralShapeEditor::qToBarWidth (c.q), c.width, 1.0e-4f) << c.q;
}

TEST_F (SpectralShapeEditorTest, LeftClickAddsABandWhoseTypeFollowsThePosition)
{
    struct Case
    {
        float xFraction;
        int type;
    };

    // Horizontal position picks the type of a new band: near the left a low shelf, from a quarter
    // across a bell, near the right a high shelf. With w = 732, a quarter is exactly x 183.
    const Case cases[] = {
        { 0.1f, LowShelf },
        { 0.25f, Bell }, // exactly a quarter: a bell
        { 0.5f, Bell },
        { 0.9f, HighShelf },
    };

    for (const auto& c : cases)
    {
        shape().clear();
        notified.clear();

        // Row 229 maps to (229 - 152.5) / 152.5 * 12 ≈ 6.02 dB; x is rounded to a whole pixel, as
        // a real event would be.
        const juce::Point<float> at { std::round (c.xFraction * w), 229.0f };
        press (at);

        ASSERT_EQ (shape().getNumPoints(), 1) << c.xFraction;
        const auto& band = shape().getPoint (0);
        EXPECT_EQ (band.filterType, c.type) << c.xFraction;
        EXPECT_NEAR (band.frequency, editor.xToFrequency (at.x), 0.01f);
        EXPECT_NEAR (band.gainDb, (229.0f - h / 2.0f) / (h / 2.0f) * 12.0f, 1.0e-4f);
        // A new band always starts at Q 1, whatever its position.
        EXPECT_FLOAT_EQ (band.q, 1.0f);

        // One press both adds the band and grabs it, with a single notification for input 0.
        EXPECT_EQ (notified, std::vector<int> { 0 });
        EXPECT_EQ (editor.getDragIndex(), 0);
        EXPECT_TRUE (editor.isDraggingBand());

        // The new handle lies under the pointer.
        EXPECT_NEAR (handleOf (0).x, at.x, 0.01f);
        EXPECT_NEAR (handleOf (0).y, at.y, 0.01f);
        release();
    }

    shape().clear();
    // Row 304 is one pixel above the bottom edge: (304 - 152.5) / 152.5 * 12 ≈ 11.92 dB, within
    // 0.1 of the 12 dB limit.
    press ({ 366.0f, h - 1.0f });
    EXPECT_NEAR (shape().getPoint (0).gainDb, 12.0f, 0.1f); // the bottom edge ducks 12 dB
}

TEST_F (SpectralShapeEditorTest, PressesOnOrAboveTheMiddleLineDoNothing)
{
    // hitTest takes whole pixels, so the editor claims the pointer from row 152 downward and not
    // from row 151.
    EXPECT_TRUE (editor.hitTest (100, 152)); // trunc (152.5): the middle row reaches the editor
    EXPECT_FALSE (editor.hitTest (100, 151));

    // A press on row 152 is delivered yet adds nothing, and neither does one far above. No
    // notification follows either press.
    press ({ 300.0f, 152.0f }); // but a press there adds nothing
    press ({ 300.0f, 40.0f });
    EXPECT_EQ (shape().getNumPoints(), 0);
    EXPECT_TRUE (notified.empty());
}

TEST_F (SpectralShapeEditorTest, InactiveEditorDrawsNothingAndLetsClicksThrough)
{
    shape().addPoint (1000.0f, 6.0f, 1.0f, Bell);
    // Once inactive, the editor refuses hit tests and mouse clicks, and its handlers ignore a
    // right press, a left press, the wheel and a double-click even when called directly.
    editor.setActive (false);

    EXPECT_FALSE (editor.hitTest (300, 250));
    bool allowsClicks = true, allowsChildClicks = true;
    editor.getInterceptsMouseClicks (allowsClicks, allowsChildClicks);
    EXPECT_FALSE (allowsClicks);

    press (handleOf (0), rightButton);
    press ({ 100.0f, 250.0f });
    wheel (handleOf (0), 1.0f);
    editor.mouseDoubleClick (mouseEventAt (editor, handleOf (0), 2));
    EXPECT_EQ (shape().getNumPoints(), 1);
    EXPECT_TRUE (notified.empty());

    // The painted image is sampled on a 7-pixel grid, and every sampled pixel must be fully
    // transparent.
    const auto image = ComponentTesting::paintOnly (editor);
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    editor.setActive (true);
    EXPECT_TRUE (editor.hitTest (300, 250));
}

TEST_F (SpectralShapeEditorTest, RemovalByRightClickAndDoubleClick)
{
    shape().addPoint (200.0f, 6.0f, 1.0f, Bell);
    shape().addPoint (2000.0f, 6.0f, 1.0f, Bell);

    // Row 280 at the centre is far from both handles, so the right press finds no band to remove.
    press ({ 366.0f, 280.0f }, rightButton); // empty space: nothing
    EXPECT_EQ (shape().getNumPoints(), 2);
    EXPECT_TRUE (notified.empty());

    // A right press on the 2000 Hz handle removes it and leaves nothing grabbed; the 200 Hz band
    // stays as index 0.
    press (handleOf (1), rightButton);
    ASSERT_EQ (shape().getNumPoints(), 1);
    EXPECT_FLOAT_EQ (shape().getPoint (0).frequency, 200.0f);
    EXPECT_EQ (editor.getDragIndex(), -1);
    EXPECT_EQ (notified.size(), 1u);

    // The double-click lands 5 px right and 5 px below the handle, inside its 12 x 8 core, so it
    // still removes that band.
    editor.mouseDoubleClick (mouseEventAt (editor, handleOf (0) + juce::Point<float> (5.0f, 5.0f), 2));
    EXPECT_EQ (shape().getNumPoints(), 0);
    EXPECT_EQ (notified.size(), 2u);
}

TEST_F (SpectralShapeEditorTest, DoubleClickOnEmptySpaceAddsAndRemovesTheSameBand)
{
    const juce::Point<float> at { 366.0f, 240.0f };

    // The sequence is: the first press adds and grabs a band (notification 1), the second press
    // grabs it without notifying, and the double-click removes it (notification 2).
    press (at);            // adds and grabs
    release();
    press (at, leftButton, 2); // grabs, no notification
    editor.mouseDoubleClick (mouseEventAt (editor, at, 2));
    release();

    EXPECT_EQ (shape().getNumPoints(), 0);
    EXPECT_EQ (notified.size(), 2u);
}

TEST_F (SpectralShapeEditorTest, AtMostSixBands)
{
    // Fill the shape to six bands before trying to add a seventh.
    for (float hz : { 50.0f, 100.0f, 200.0f, 400.0f, 800.0f, 1600.0f })
        shape().addPoint (hz, 6.0f, 4.0f, Bell);

    // With six bands present, a press on empty space adds nothing, notifies nothing and leaves no
    // band grabbed.
    press ({ editor.frequencyToX (8000.0f), 290.0f });
    EXPECT_EQ (shape().getNumPoints(), 6);
    EXPECT_TRUE (notified.empty());
    EXPECT_EQ (editor.getDragIndex(), -1);

    press (handleOf (3)); // a band can still be taken
    EXPECT_EQ (editor.getDragIndex(), 3);
    EXPECT_TRUE (editor.isDraggingBand());
    EXPECT_TRUE (notified.empty());
}

TEST_F (SpectralShapeEditorTest, PressNearAHandleTakesTheBandOrItsWidth)
{
    shape().addPoint (1000.0f, 6.0f, 1.0f, Bell);

    struct Case
    {
        float dx, dy;
        juce::ModifierKeys mods;
        bool band, q;
    };

    // Around the handle, a 12 x 8 core takes the band; outside the core, the Q bar takes the
    // width. At Q 1 the bar is 85 px wide, so its half is 42.5 px, which with the 12 px core gives
    // a reach of 54.5 px. An offset of 60 px falls outside and adds a band instead.
    const Case cases[] = {
        { 0.0f, 0.0f, leftButton, true, false },
        { 11.0f, 7.0f, leftButton, true, false },   // within the 12 x 8 core
        { 13.0f, 0.0f, leftButton, false, true },   // found within 15 px, but on the bar
        { 20.0f, 0.0f, leftButton, false, true },   // no handle within 15 px, on the bar
        { 0.0f, 10.0f, leftButton, false, true },   // straight below
        { 20.0f, 0.0f, rightButton, false, true },  // a right press on the bar too
        { 60.0f, 0.0f, leftButton, true, false },   // beyond the bar (42.5 + 12): adds a band
    };

    for (const auto& c : cases)
    {
        // Remove any band a previous case added, so each case starts with the single 1000 Hz band
        // as index 0.
        while (shape().getNumPoints() > 1)
            shape().removePoint (shape().getNumPoints() - 1);

        press (handleOf (0) + juce::Point<float> (c.dx, c.dy), c.mods);
        EXPECT_EQ (editor.isDraggingBand(), c.band) << c.dx << ", " << c.dy;
        EXPECT_EQ (editor.isDraggingQ(), c.q) << c.dx << ", " << c.dy;
        release();
    }

    EXPECT_EQ (shape().getNumPoints(), 2); // only the last press added a band
}

TEST_F (SpectralShapeEditorTest, DraggingAHandleMovesTheBandAndKeepsItsType)
{
    shape().addPoint (1000.0f, 3.0f, 2.0f, LowShelf);

    // Grabbing the handle and dragging moves frequency and gain together; Q and type stay as they
    // were, and each drag sends one notification.
    press (handleOf (0));
    drag ({ editor.frequencyToX (400.0f), editor.gainToY (9.0f) });

    const auto& band = shape().getPoint (0);
    EXPECT_NEAR (band.frequency, 400.0f, 2.0f);
    EXPECT_NEAR (band.gainDb, 9.0f, 0.05f);
    EXPECT_FLOAT_EQ (band.q, 2.0f);
    EXPECT_EQ (band.filterType, LowShelf);
    EXPECT_EQ (notified.size(), 1u);

    // Positions beyond the component are held at the lower frequency limit of 20 Hz and the 12 dB
    // gain limit.
    drag ({ -50.0f, 500.0f }); // far outside: limited
    EXPECT_FLOAT_EQ (shape().getPoint (0).frequency, 20.0f);
    EXPECT_FLOAT_EQ (shape().getPoint (0).gainDb, 12.0f);
    EXPECT_EQ (notified.size(), 2u);

    // The release clears the drag index, so a later drag changes nothing and sends nothing.
    release();
    EXPECT_EQ (editor.getDragIndex(), -1);
    drag ({ 300.0f, 250.0f }); // nothing after the release
    EXPECT_EQ (notified.size(), 2u);
}

TEST_F (SpectralShapeEditorTest, DraggingPastANeighbourLeavesTheNeighbourAlone)
{
    shape().addPoint (200.0f, 6.0f, 1.0f, Bell);
    shape().addPoint (2000.0f, 3.0f, 2.5f, HighShelf);
    const auto neighbour = shape().getPoint (1);

    // The 200 Hz band is swept past its 2000 Hz neighbour and back. The drag index is re-read on
    // every step rather than assumed to stay 0. Each step checks that the dragged band is within 1
    // % of the pointer and still a bell, and that all four fields of the other band are unchanged.
    press (handleOf (0));

    for (float hz : { 1000.0f, 3000.0f, 5000.0f, 8000.0f, 150.0f, 100.0f })
    {
        drag ({ editor.frequencyToX (hz), editor.gainToY (9.0f) });

        const int dragged = editor.getDragIndex();
        ASSERT_GE (dragged, 0);
        EXPECT_NEAR (shape().getPoint (dragged).frequency, hz, hz * 0.01f);
        EXPECT_EQ (shape().getPoint (dragged).filterType, Bell);

        const auto& other = shape().getPoint (1 - dragged);
        EXPECT_FLOAT_EQ (other.frequency, neighbour.frequency) << "dragging to " << hz;
        EXPECT_FLOAT_EQ (other.gainDb, neighbour.gainDb);
        EXPECT_FLOAT_EQ (other.q, neighbour.q);
        EXPECT_EQ (other.filterType, neighbour.filterType);
    }
}

TEST_F (SpectralShapeEditorTest, DraggingOntoANeighboursFrequencyKeepsFollowingTheDraggedBand)
{
    shape().addPoint (200.0f, 6.0f, 1.0f, Bell);
    shape().addPoint (400.0f, 3.0f, 1.0f, Bell);
    shape().addPoint (800.0f, 9.0f, 1.0f, Bell);

    // The 800 Hz band is dragged onto 200 Hz, where another band already sits, first at 2 dB and
    // then at 1 dB. The drag index must still name the moved band.
    press (handleOf (2));
    const float x = editor.frequencyToX (200.0f);
    drag ({ x, editor.gainToY (2.0f) });
    drag ({ x, editor.gainToY (1.0f) });

    const int dragged = editor.getDragIndex();
    EXPECT_NEAR (shape().getPoint (dragged).gainDb, 1.0f, 0.05f);

    int untouched = 0;
    // Exact comparison works because the 6 dB and 3 dB bands were set directly and must not be
    // rewritten. The moved band started at 9 dB, so it cannot be counted here.
    for (int i = 0; i < 3; ++i)
        if (shape().getPoint (i).gainDb == 6.0f || shape().getPoint (i).gainDb == 3.0f)
            ++untouched;

    EXPECT_EQ (untouched, 2);
}

TEST_F (SpectralShapeEditorTest, QDragFollowsTheDistanceFromTheHandle)
{
    shape().addPoint (1000.0f, 6.0f, 2.0f, Bell);

    struct Case
    {
        float startQ, fromDx, toDx, expectedQ;
    };

    // The expected values fit a linear change of 0.02 per pixel of horizontal distance. 50 px
    // further from Q 2 gives 1.0, and 50 px closer from 0.5 gives 1.5. 20 px closer from 9.5 gives
    // 9.9. 100 px further from 1 would give -1 and is held at 0.1. Negative offsets count by their
    // size.
    const Case cases[] = {
        { 2.0f, 20.0f, 70.0f, 1.0f },  // 50 px further: wider
        { 2.0f, 20.0f, -70.0f, 1.0f }, // either side
        { 0.5f, 60.0f, 10.0f, 1.5f },  // 50 px closer: narrower
        { 1.0f, 20.0f, 120.0f, 0.1f }, // never below 0.1
        { 9.5f, 20.0f, 0.0f, 9.9f },   // nor above 10
    };

    for (const auto& c : cases)
    {
        // Each case resets Q while keeping 1000 Hz and 6 dB, so the frequency and gain checks
        // below stay exact.
        shape().setPoint (0, 1000.0f, 6.0f, c.startQ);
        const auto handle = handleOf (0);

        press (handle + juce::Point<float> (c.fromDx, 0.0f));
        ASSERT_TRUE (editor.isDraggingQ()) << c.startQ;

        drag (handle + juce::Point<float> (c.toDx, 30.0f)); // vertical movement does not count
        EXPECT_NEAR (shape().getPoint (0).q, c.expectedQ, 0.021f) << c.startQ; // events land on whole pixels
        EXPECT_FLOAT_EQ (shape().getPoint (0).frequency, 1000.0f);
        EXPECT_FLOAT_EQ (shape().getPoint (0).gainDb, 6.0f);
        release();
    }
}

TEST_F (SpectralShapeEditorTest, WheelOverAHandleChangesItsQ)
{
    shape().addPoint (1000.0f, 6.0f, 1.0f, Bell);

    // An offset of (15, 10) still counts as over the handle. A delta of 0.2 takes Q 1 to 1.1, and
    // a delta of -10 drives it to the 0.1 floor.
    wheel (handleOf (0) + juce::Point<float> (15.0f, 10.0f), 0.2f); // within 20 px
    EXPECT_NEAR (shape().getPoint (0).q, 1.1f, 1.0e-5f);
    EXPECT_EQ (notified.size(), 1u);

    wheel (handleOf (0), -10.0f);
    EXPECT_FLOAT_EQ (shape().getPoint (0).q, 0.1f);

    // Wheel movement over empty space reaches no band and sends no notification, so the count
    // stays at 2.
    wheel ({ 50.0f, 290.0f }, 0.2f); // empty space
    EXPECT_EQ (notified.size(), 2u);
}

TEST_F (SpectralShapeEditorTest, EditsGoToTheSelectedInputsShape)
{
    editor.setSelectedInput (2);
    // With input 2 selected, a press adds to shapes[2] only, and the notification carries index 2.
    press ({ 366.0f, 250.0f });
    EXPECT_EQ (shapes[2].getNumPoints(), 1);
    EXPECT_EQ (shapes[0].getNumPoints(), 0);
    EXPECT_EQ (notified, std::vector<int> { 2 });

    // Both 4 and -1 are rejected, so the selection stays on input 2.
    editor.setSelectedInput (4); // ignored
    editor.setSelectedInput (-1);
    EXPECT_EQ (editor.getSelectedInput(), 2);
}

TEST_F (SpectralShapeEditorTest, WithoutShapesEveryGestureIsIgnored)
{
    // An editor that was never given shapes or parameters must survive a press, a drag and a hover
    // without any notification, and must still paint a valid image.
    SpectralShapeEditor bare;
    bare.setSize (732, 305);
    int calls = 0;
    bare.onShapeChanged = [&calls] (int) { ++calls; };

    bare.mouseDown (mouseEventAt (bare, { 366.0f, 250.0f }));
    bare.mouseDrag (mouseEventAt (bare, { 300.0f, 250.0f }));
    bare.mouseMove (mouseEventAt (bare, { 300.0f, 152.0f }));
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (bare.getSelectedShape(), nullptr);
    EXPECT_TRUE (ComponentTesting::paintOnly (bare).isValid());
}

TEST_F (SpectralShapeEditorTest, HoverHighlightsAndExplains)
{
    shape().addPoint (1000.0f, 6.0f, 1.0f, Bell);

    // Directly on the handle, hover picks the band itself rather than its Q bar.
    editor.mouseMove (mouseEventAt (editor, handleOf (0)));
    EXPECT_EQ (editor.getHoverIndex(), 0);
    EXPECT_FALSE (editor.isHoverOnQ());
    EXPECT_EQ (editor.getTooltip(), "Drag to move. Right-click or double-click to delete. Scroll wheel adjusts Q.");

    // 25 px to the right is outside the handle's core but on its Q bar, so hover switches to Q
    // mode.
    editor.mouseMove (mouseEventAt (editor, handleOf (0) + juce::Point<float> (25.0f, 0.0f)));
    EXPECT_EQ (editor.getHoverIndex(), 0);
    EXPECT_TRUE (editor.isHoverOnQ());
    EXPECT_TRUE (editor.getTooltip().startsWith ("Drag horizontally to adjust Q"));

    // Over empty space the hint names the type a click would add, following the same position rule
    // as left clicks.
    editor.mouseMove (mouseEventAt (editor, { 30.0f, 290.0f }));
    EXPECT_EQ (editor.getHoverIndex(), -1);
    EXPECT_TRUE (editor.getTooltip().startsWith ("Click to add LOW SHELF"));
    editor.mouseMove (mouseEventAt (editor, { 700.0f, 290.0f }));
    EXPECT_TRUE (editor.getTooltip().startsWith ("Click to add HIGH SHELF"));

    // On the middle row the analyser's filter lines give the hint.
    auto* hp = processor.parameters.getParameter (ParamIDs::inputHpEnabled (0));
    // Enabling input 0's high-pass shows its line at 100 Hz. On the middle row, 50 px left of that
    // line gives the filter hint, while 50 px right of it gives an empty tooltip.
    hp->setValueNotifyingHost (1.0f);
    const float hx = editor.frequencyToX (100.0f);
    editor.mouseMove (mouseEventAt (editor, { hx - 50.0f, 152.0f }));
    EXPECT_EQ (editor.getTooltip(), "HP Filter: Drag to adjust frequency. Double-click to type value.");
    editor.mouseMove (mouseEventAt (editor, { hx + 50.0f, 152.0f }));
    EXPECT_EQ (editor.getTooltip(), "");

    editor.mouseMove (mouseEventAt (editor, handleOf (0)));
    // Leaving the component clears the hover index, even though a band was hovered just before.
    editor.mouseExit (mouseEventAt (editor, {}));
    EXPECT_EQ (editor.getHoverIndex(), -1);
}

TEST_F (SpectralShapeEditorTest, ValueBoxText)
{
    const auto point = [] (float hz, float db, float q) { return ShapePoint { hz, db, q, Bell }; };

    // Frequencies below 1000 are written as a whole number with the fraction cut (999.9 becomes
    // 999); from 1000 up they get a k and one decimal. Gain and Q always show one decimal.
    EXPECT_EQ (SpectralShapeEditor::formatBandValues (point (1200.0f, 6.0f, 1.0f)), "1.2k / 6.0dB / Q1.0");
    EXPECT_EQ (SpectralShapeEditor::formatBandValues (point (250.0f, 3.5f, 0.7f)), "250 / 3.5dB / Q0.7");
    EXPECT_EQ (SpectralShapeEditor::formatBandValues (point (999.9f, 0.0f, 10.0f)), "999 / 0.0dB / Q10.0");
}

TEST_F (SpectralShapeEditorTest, PaintsBandsBelowTheMiddleLine)
{
    shape().addPoint (1000.0f, 12.0f, 1.0f, Bell);
    shape().addPoint (100.0f, 6.0f, 0.5f, LowShelf);
    shape().addPoint (8000.0f, 6.0f, 2.0f, HighShelf);
    // Hovering band 1 makes the paint include a highlighted band and its value box.
    editor.mouseMove (mouseEventAt (editor, handleOf (1))); // one highlighted band with its value box

    auto image = ComponentTesting::paintOnly (editor);
    const int x = (int) editor.frequencyToX (1000.0f);
    // At the x of 1000 Hz, row 250 below the middle line is painted, while row 100 in the upper
    // half stays transparent.
    EXPECT_GT (image.getPixelAt (x, 250).getAlpha(), 0);  // inside the bell
    EXPECT_EQ (image.getPixelAt (x, 100).getAlpha(), 0);  // the upper half stays clear

    // Painting must still produce a valid image at zero size, a tiny size and a larger size.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (3, 2), juce::Point<int> (1098, 458) })
    {
        editor.setSize (size.x, size.y);
        EXPECT_TRUE (ComponentTesting::paintOnly (editor).isValid());
    }
}
} // namespace
