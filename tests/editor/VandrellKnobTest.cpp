/*
 * Tests VandrellKnob by calling its mouseDown and mouseUp handlers directly and by checking
 * painted snapshots. A table of press cases checks which single outcome each press at the caption,
 * body or value spot produces: a toggle, a caption callback, a value callback or a slider drag.
 * Other tests check presses made before any paint, how the caption and value areas follow the
 * height, when the accent value arc appears, the value text override, and painting at tiny sizes.
 * Most cases render first, because the knob's hit areas exist only after a paint.
 */
#include "editor/Palette.h"
#include "editor/VandrellKnob.h"
#include "tests/support/ComponentTesting.h"

#include <gtest/gtest.h>

using namespace Vandrell;

namespace
{
// The result is passed straight to the knob's own mouseDown and mouseUp, so no desktop or peer
// dispatch is involved.
juce::MouseEvent pressAt (juce::Component& target, juce::Point<float> position)
{
    return ComponentTesting::mouseEventAt (target, position);
}

// Painting lays out the caption and value areas as the screen would.
juce::Image render (juce::Component& c)
{
    return ComponentTesting::paintOnly (c);
}

// Bright accent pixels over black (a dimmed arc or the glow alone does not count): only the
// value arc draws these on a plain, unhovered knob.
int countBrightAccentPixels (juce::Component& knob)
{
    const auto image = ComponentTesting::snapshot (knob);

    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // A pixel counts only if it passes all three thresholds: for example, red 40, green
            // 130, blue 200 counts, but red 40, green 100, blue 200 does not.
            if (c.getBlue() > 150 && c.getGreen() > 110 && c.getRed() < 60)
                ++count;
        }

    return count;
}

// A call to sliderDragStarted is how the tests see that a press took the slider path.
// sliderValueChanged is pure virtual in the listener, so it needs the empty override.
struct DragCounter : juce::Slider::Listener
{
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { ++drags; }
    int drags = 0;
};

enum class Where { Caption, Body, Value };
enum class Outcome { Toggled, CaptionCallback, ValueCallback, SliderDrag, Ignored };

// The four clickable and callback flags are separate so that a table row can make an area
// clickable without assigning its callback. Those rows expect the press to fall back to a slider
// drag.
struct PressCase
{
    const char* what;
    bool toggleable, toggledOn, captionClickable, captionCallback, valueClickable, valueCallback;
    Where where;
    Outcome expected;
};

// Each row expects exactly one outcome. Toggle state decides only the caption and body: a
// toggled-off knob still runs its value button, but ignores a press on its body.
const PressCase pressCases[] {
    { "plain knob, body starts a drag", false, false, false, false, false, false, Where::Body, Outcome::SliderDrag },
    { "plain knob, caption starts a drag", false, false, false, false, false, false, Where::Caption, Outcome::SliderDrag },
    { "toggle caption flips the toggle", true, false, false, false, false, false, Where::Caption, Outcome::Toggled },
    { "toggle caption wins over a caption button", true, true, true, true, false, false, Where::Caption, Outcome::Toggled },
    { "toggled-off body ignores the press", true, false, false, false, false, false, Where::Body, Outcome::Ignored },
    { "toggled-on body starts a drag", true, true, false, false, false, false, Where::Body, Outcome::SliderDrag },
    { "caption button calls its callback", false, false, true, true, false, false, Where::Caption, Outcome::CaptionCallback },
    { "caption button without a callback drags", false, false, true, false, false, false, Where::Caption, Outcome::SliderDrag },
    { "value button calls its callback", false, false, false, false, true, true, Where::Value, Outcome::ValueCallback },
    { "value button without a callback drags", false, false, false, false, true, false, Where::Value, Outcome::SliderDrag },
    { "value button works on a toggled-off knob", true, false, false, false, true, true, Where::Value, Outcome::ValueCallback },
    { "plain value text starts a drag", false, false, false, false, false, false, Where::Value, Outcome::SliderDrag },
};
} // namespace

TEST (VandrellKnob, PressesGoToCaptionValueOrSliderByArea)
{
    for (const auto& c : pressCases)
    {
        SCOPED_TRACE (c.what);

        // Each case gets a fresh knob, so no toggle or listener state carries over from the
        // previous case.
        VandrellKnob knob ("RELEASE");
        knob.setBounds (0, 0, 80, 80);
        knob.setToggleable (c.toggleable);
        knob.setToggleState (c.toggledOn);
        knob.setCaptionClickable (c.captionClickable);
        knob.setValueClickable (c.valueClickable);

        int toggles = 0, captionClicks = 0, valueClicks = 0;
        // This starts at the current state, so a case that never toggles leaves lastToggle
        // unchanged.
        bool lastToggle = c.toggledOn;
        knob.onToggle = [&] (bool on) { ++toggles; lastToggle = on; };
        if (c.captionCallback)
            knob.onCaptionClick = [&] { ++captionClicks; };
        if (c.valueCallback)
            knob.onValueClick = [&] { ++valueClicks; };

        DragCounter drags;
        knob.addListener (&drags);
        // Without this paint there are no hit areas, and every press would go to the slider path,
        // as the next test shows.
        render (knob);

        // For an 80-high knob the height test expects the caption at y 0 to 20 and the value area
        // at y 62 to 80. So y 5 is in the caption, y 75 is in the value area, and y 41 lies
        // between them on the body.
        const juce::Point<float> at = c.where == Where::Caption ? juce::Point<float> { 40.0f, 5.0f }
                                    : c.where == Where::Value   ? juce::Point<float> { 40.0f, 75.0f }
                                                                : juce::Point<float> { 40.0f, 41.0f };
        knob.mouseDown (pressAt (knob, at));

        // Every counter is checked, not just the expected one, so a press that triggers two
        // actions fails.
        EXPECT_EQ (toggles, c.expected == Outcome::Toggled ? 1 : 0);
        EXPECT_EQ (captionClicks, c.expected == Outcome::CaptionCallback ? 1 : 0);
        EXPECT_EQ (valueClicks, c.expected == Outcome::ValueCallback ? 1 : 0);
        EXPECT_EQ (drags.drags, c.expected == Outcome::SliderDrag ? 1 : 0);

        if (c.expected == Outcome::Toggled)
        {
            EXPECT_EQ (lastToggle, ! c.toggledOn);
            EXPECT_EQ (knob.getToggleState(), ! c.toggledOn);
        }

        // This ends the drag gesture that mouseDown began, before the listener is removed.
        if (drags.drags > 0)
            knob.mouseUp (pressAt (knob, at));

        knob.removeListener (&drags);
    }
}

TEST (VandrellKnob, PressesBeforeTheFirstPaintGoToTheSlider)
{
    VandrellKnob knob ("MUTE");
    knob.setBounds (0, 0, 80, 80);
    knob.setToggleable (true);
    int toggles = 0;
    knob.onToggle = [&] (bool) { ++toggles; };

    // No hit areas yet: an inactive knob ignores the press, an active one drags.
    knob.mouseDown (pressAt (knob, { 40.0f, 5.0f }));
    EXPECT_EQ (toggles, 0);

    // The press is at the same caption spot, but with still no hit areas an active knob drags
    // instead of toggling.
    knob.setToggleState (true);
    DragCounter drags;
    knob.addListener (&drags);
    knob.mouseDown (pressAt (knob, { 40.0f, 5.0f }));
    knob.mouseUp (pressAt (knob, { 40.0f, 5.0f }));
    EXPECT_EQ (drags.drags, 1);
    knob.removeListener (&drags);
}

TEST (VandrellKnob, CaptionAndValueAreasFollowTheHeight)
{
    struct Case { int height; juce::Rectangle<float> caption, value; };
    // In each case the caption sits at the top with at most 20 rows, and the value area ends at
    // the bottom edge: 62 + 18 = 80 and 22 + 8 = 30.
    const Case cases[] {
        { 80, { 0, 0, 60, 20 }, { 0, 62, 60, 18 } },
        { 30, { 0, 0, 60, 20 }, { 0, 22, 60, 8 } },
        { 15, { 0, 0, 60, 15 }, { 0, 15, 60, 0 } }, // caption takes it all, no body, no value
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        VandrellKnob knob ("HOLD");
        knob.setBounds (0, 0, 60, c.height);
        render (knob);
        EXPECT_EQ (knob.getCaptionArea(), c.caption);
        EXPECT_EQ (knob.getValueArea(), c.value);
    }
}

TEST (VandrellKnob, ValueArcAppearsOneStepAboveTheMinimum)
{
    VandrellKnob knob ("AMOUNT");
    knob.setBounds (0, 0, 100, 100);
    // With a step of 1, the value 1.0 is the smallest one above the minimum.
    knob.setRange (0.0, 100.0, 1.0);

    knob.setValue (0.0, juce::dontSendNotification);
    EXPECT_EQ (countBrightAccentPixels (knob), 0);

    knob.setValue (1.0, juce::dontSendNotification);
    const auto oneStep = countBrightAccentPixels (knob);
    EXPECT_GT (oneStep, 0);

    knob.setValue (100.0, juce::dontSendNotification);
    // Full scale must draw more than ten times the bright pixels of one step, so the arc grows
    // with the value rather than showing a fixed mark.
    EXPECT_GT (countBrightAccentPixels (knob), 10 * oneStep);
}

TEST (VandrellKnob, ToggledOffKnobIsDimmedUntilItsCaptionTurnsItOn)
{
    VandrellKnob knob ("MUTE");
    knob.setBounds (0, 0, 100, 100);
    knob.setRange (1.0, 50.0, 0.1);
    knob.setValue (50.0, juce::dontSendNotification);
    // The value is at its maximum, yet a toggleable knob starts inactive, so no bright arc may
    // appear.
    knob.setToggleable (true);

    EXPECT_FALSE (knob.isActive());
    EXPECT_EQ (countBrightAccentPixels (knob), 0);

    bool reported = false;
    knob.onToggle = [&] (bool on) { reported = on; };
    // No explicit render happens here, but the snapshot taken just before has painted the knob, so
    // y 5 of this 100-high knob hits the caption.
    knob.mouseDown (pressAt (knob, { 50.0f, 5.0f }));

    EXPECT_TRUE (reported);
    EXPECT_TRUE (knob.isActive());
    EXPECT_GT (countBrightAccentPixels (knob), 0);
}

TEST (VandrellKnob, OverrideTextReplacesTheValueUntilCleared)
{
    VandrellKnob knob ("RELEASE");
    knob.setRange (10.0, 2000.0, 1.0);
    knob.setTextValueSuffix (" ms");
    knob.setValue (35.0, juce::dontSendNotification);
    EXPECT_EQ (knob.getDisplayedValueText(), "35 ms");

    // The override replaces the suffixed text entirely, and the sync marker is set separately from
    // it.
    knob.setValueTextOverride ("1/8T");
    knob.setShowSyncMarker (true);
    EXPECT_EQ (knob.getDisplayedValueText(), "1/8T");
    EXPECT_TRUE (knob.isShowingSyncMarker());

    // Passing an empty string removes the override, so the numeric text comes back.
    knob.setValueTextOverride ({});
    EXPECT_EQ (knob.getDisplayedValueText(), "35 ms");
}

TEST (VandrellKnob, TinyKnobsPaintWithoutNegativeSizes)
{
    // The sizes run from zero up to just past the 20-row caption limit seen in the height test,
    // where the areas would first go negative.
    for (auto size : { 0, 1, 3, 7, 19, 21 })
    {
        SCOPED_TRACE (size);
        VandrellKnob knob ("A");
        knob.setCaptionClickable (true);
        knob.setShowSyncMarker (true);
        knob.setBounds (0, 0, size, size);
        render (knob);
        EXPECT_GE (knob.getValueArea().getHeight(), 0.0f);
        EXPECT_LE (knob.getCaptionArea().getHeight(), (float) size);
    }
}
