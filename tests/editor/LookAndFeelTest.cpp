/*
 * Tests the custom look-and-feel by drawing into transparent ARGB images and checking pixels. One
 * test checks that palette colours are set on the framework's colour ids. The others check the
 * popup menu separator and item fill, the rotary arc above the minimum, the toggle fill's alpha
 * for state and hover, the label being edited, the combo box with no arrow, and drawing at very
 * small sizes.
 */
#include "editor/Palette.h"
#include "editor/VandrellLookAndFeel.h"
#include "tests/support/ComponentTesting.h"

#include <gtest/gtest.h>

using namespace Vandrell;
using namespace Vandrell::ComponentTesting;

namespace
{
// The image starts cleared, so any nonzero alpha comes only from drawing.
juce::Image transparentImage (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

// Visits every pixel row by row and counts those the test accepts.
int countPixels (const juce::Image& image, std::function<bool (juce::Colour)> test)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += test (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}
} // namespace

TEST (LookAndFeel, PutsThePaletteIntoTheFrameworksColourIds)
{
    VandrellLookAndFeel lf;
    struct Case { int id; juce::Colour colour; };
    const Case cases[] {
        { juce::ResizableWindow::backgroundColourId, Palette::backgroundColour },
        { juce::Slider::rotarySliderFillColourId, Palette::accentColour },
        { juce::Label::textColourId, Palette::textColour },
        { juce::ComboBox::textColourId, juce::Colours::transparentBlack },
        { juce::PopupMenu::backgroundColourId, juce::Colour (0xff1a1a1a) },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x3300d4ff) },
        { juce::TextEditor::backgroundColourId, juce::Colour (0x1f1a1c20) },
        { juce::TextEditor::outlineColourId, juce::Colour (0x141a1c20) },
        { juce::TooltipWindow::outlineColourId, juce::Colour (0x4c00d4ff) },
        { juce::ToggleButton::tickDisabledColourId, Palette::dimTextColour },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.colour.getARGB()) << std::hex << c.id;
}

TEST (LookAndFeel, PopupSeparatorIsAOnePixelLineFourPixelsIn)
{
    VandrellLookAndFeel lf;
    auto image = transparentImage (100, 10);
    {
        juce::Graphics g (image);
        // The first flag marks a separator. On a 100-pixel-wide row, the checks below expect alpha
        // only in row 0 and from x 4 to x 95, which is 4 pixels in from each side.
        lf.drawPopupMenuItem (g, { 0, 0, 100, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }

    EXPECT_EQ (image.getPixelAt (3, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (4, 0).getAlpha(), 0x14);
    EXPECT_EQ (image.getPixelAt (95, 0).getAlpha(), 0x14);
    EXPECT_EQ (image.getPixelAt (96, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (50, 1).getAlpha(), 0);
}

TEST (LookAndFeel, OnlyAnActiveHighlightedItemIsFilled)
{
    struct Case { bool active, highlighted, filled; };
    // Three of the four combinations: only active and highlighted together give a fill at the
    // item's centre.
    const Case cases[] { { true, true, true }, { false, true, false }, { true, false, false } };

    VandrellLookAndFeel lf;
    for (const auto& c : cases)
    {
        auto image = transparentImage (100, 20);
        {
            juce::Graphics g (image);
            lf.drawPopupMenuItem (g, { 0, 0, 100, 20 }, false, c.active, c.highlighted, false, false,
                                  {}, {}, nullptr, nullptr);
        }
        EXPECT_EQ (image.getPixelAt (50, 10).getAlpha() > 0, c.filled) << c.active << c.highlighted;
    }
}

TEST (LookAndFeel, RotarySliderDrawsAValueArcOnlyAboveItsMinimum)
{
    VandrellLookAndFeel lf;
    juce::Slider slider;
    slider.setSize (40, 40);

    struct Case { float position; bool arc; };
    // Position 0 must draw no accent arc, while even 0.02 must draw some.
    for (const auto& c : { Case { 0.0f, false }, Case { 0.02f, true }, Case { 0.5f, true } })
    {
        auto image = transparentImage (40, 40);
        {
            juce::Graphics g (image);
            lf.drawRotarySlider (g, 0, 0, 40, 40, c.position, -2.4f, 2.4f, slider);
        }
        // Counts mostly opaque pixels that the helper judges cyan-like, that is, pixels of the
        // value arc.
        const auto accentPixels = countPixels (image, [] (juce::Colour p) { return p.getAlpha() > 0x80 && isCyanish (p); });
        EXPECT_EQ (accentPixels > 0, c.arc) << c.position;
    }
}

TEST (LookAndFeel, ToggleButtonFillFollowsStateAndHover)
{
    struct Case { bool on, highlighted; juce::uint8 alpha; };
    // Hover raises the centre alpha by the same step, 0x0d, whether the button is on or off. A
    // tolerance of 1 allows for rounding.
    const Case cases[] { { true, false, 0x40 }, { true, true, 0x4d }, { false, false, 0x1f }, { false, true, 0x2c } };

    VandrellLookAndFeel lf;
    for (const auto& c : cases)
    {
        juce::ToggleButton button; // no text: only the fill and outline
        button.setSize (60, 20);
        button.setToggleState (c.on, juce::dontSendNotification);

        auto image = transparentImage (60, 20);
        {
            juce::Graphics g (image);
            lf.drawToggleButton (g, button, c.highlighted, false);
        }
        EXPECT_NEAR (image.getPixelAt (30, 10).getAlpha(), c.alpha, 1) << c.on << c.highlighted;
    }
}

TEST (LookAndFeel, LabelBeingEditedDrawsOnlyItsBackground)
{
    VandrellLookAndFeel lf;
    juce::Label label ({}, "Some text");
    label.setLookAndFeel (&lf);
    label.setSize (80, 20);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::red);
    label.setEditable (true);
    // The editor must really be open before drawing, or the check below would test the ordinary
    // label.
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());

    auto image = transparentImage (80, 20);
    {
        juce::Graphics g (image);
        lf.drawLabel (g, label);
    }
    // Every pixel of the 80 by 20 image must be the red background, so no text or outline is drawn
    // while editing.
    EXPECT_EQ (countPixels (image, [] (juce::Colour p) { return p != juce::Colours::red; }), 0);

    // Closes the editor and detaches the look-and-feel before the locals are destroyed.
    label.hideEditor (true);
    label.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ComboBoxDrawsNoArrow)
{
    VandrellLookAndFeel lf;
    juce::ComboBox box;
    box.setLookAndFeel (&lf);
    box.setSize (45, 24);
    box.addItem ("100%", 1);
    box.setSelectedId (1, juce::dontSendNotification);

    auto image = transparentImage (45, 24);
    {
        juce::Graphics g (image);
        // The arrow button's area is given as x 30 to 45 across the full height.
        lf.drawComboBox (g, 45, 24, false, 30, 0, 15, 24, box);
    }

    // Where the framework's box puts its arrow there is only the even fill.
    const auto fill = image.getPixelAt (41, 12);
    for (int y = 6; y < 18; ++y)
        for (int x = 38; x < 43; ++x)
            EXPECT_EQ (image.getPixelAt (x, y), fill) << x << ", " << y;

    box.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, TinyComponentsDrawWithoutFault)
{
    VandrellLookAndFeel lf;
    juce::Slider slider;
    juce::ToggleButton toggle ("On");
    juce::ComboBox box;
    juce::Label label ({}, "Text");
    box.addItem ("50%", 3);
    box.setSelectedId (3);

    // Sizes from 0 to 9 are drawn into a 10 by 10 image. The test passes if no call faults, and
    // nothing is checked.
    for (int size : { 0, 1, 2, 5, 9 })
    {
        auto image = transparentImage (10, 10);
        juce::Graphics g (image);
        slider.setSize (size, size);
        toggle.setSize (size, size);
        label.setSize (size, size);
        lf.drawRotarySlider (g, 0, 0, size, size, 0.7f, -2.4f, 2.4f, slider);
        lf.drawToggleButton (g, toggle, true, false);
        // The arrow button's rectangle is empty here, at every size.
        lf.drawComboBox (g, size, size, false, 0, 0, 0, 0, box);
        lf.drawLabel (g, label);
        lf.drawPopupMenuBackground (g, size, size);
        lf.drawPopupMenuItem (g, { 0, 0, size, size }, false, true, true, true, false, "Item", {}, nullptr, nullptr);
        lf.drawPopupMenuItem (g, { 0, 0, size, size }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
}
