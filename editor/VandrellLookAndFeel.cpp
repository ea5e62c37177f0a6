/*
 * The plug-in's look-and-feel: JUCE's dark LookAndFeel_V4 scheme recoloured from the shared
 * palette, plus custom drawing for toggle buttons, popup menus, combo boxes, labels and rotary
 * sliders. The constructor sets the colour IDs once. JUCE then calls the draw overrides whenever a
 * component using this look-and-feel paints. Rotary sliders are not drawn here: they are described
 * as a KnobDial and handed to the knob painter. Most outlines and fills go through
 * sizedAtLeastZero, so very small components still produce valid rectangles.
 */
#include "editor/VandrellLookAndFeel.h"

#include "editor/KnobPainter.h"
#include "editor/Palette.h"

namespace Vandrell
{
using namespace Palette;

namespace
{
// A rectangle of the given size, any negative size treated as 0: tiny components never
// hand JUCE a negative width or height.
juce::Rectangle<float> sizedAtLeastZero (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}
} // namespace

// Starting from the dark colour scheme means any colour ID not set below keeps that scheme's
// value, not LookAndFeel_V4's default.
VandrellLookAndFeel::VandrellLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    const auto transparent = juce::Colours::transparentBlack;

    setColour (juce::ResizableWindow::backgroundColourId, backgroundColour);

    setColour (juce::Slider::rotarySliderFillColourId, accentColour);
    setColour (juce::Slider::rotarySliderOutlineColourId, surfaceColour);
    setColour (juce::Slider::thumbColourId, accentColour);
    setColour (juce::Slider::textBoxTextColourId, textColour);
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);

    setColour (juce::Label::textColourId, textColour);
    setColour (juce::Label::backgroundColourId, transparent);

    // The combo box's own label stays invisible: drawComboBox draws the text.
    setColour (juce::ComboBox::backgroundColourId, transparent);
    setColour (juce::ComboBox::textColourId, transparent);
    setColour (juce::ComboBox::outlineColourId, transparent);
    setColour (juce::ComboBox::arrowColourId, transparent);
    setColour (juce::ComboBox::buttonColourId, transparent);

    setColour (juce::PopupMenu::backgroundColourId, popupMenuColour);
    setColour (juce::PopupMenu::textColourId, textColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accentColour.withAlpha (0.2f));
    setColour (juce::PopupMenu::highlightedTextColourId, textColour);
    setColour (juce::PopupMenu::headerTextColourId, textColour);

    setColour (juce::ToggleButton::textColourId, textColour);
    setColour (juce::ToggleButton::tickColourId, accentColour);
    setColour (juce::ToggleButton::tickDisabledColourId, dimTextColour);

    setColour (juce::TextEditor::backgroundColourId, surfaceColour.withAlpha (0.12f));
    setColour (juce::TextEditor::textColourId, textColour);
    setColour (juce::TextEditor::outlineColourId, surfaceColour.withAlpha (0.08f));

    setColour (juce::TooltipWindow::backgroundColourId, surfaceColour);
    setColour (juce::TooltipWindow::textColourId, textColour);
    setColour (juce::TooltipWindow::outlineColourId, accentColour.withAlpha (0.3f));
}

//==============================================================================
void VandrellLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                            bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const bool on = button.getToggleState();

    auto fill = on ? accentColour.withAlpha (0.25f) : surfaceColour.withAlpha (0.12f);
    // Hovering adds 0.05 to the fill's alpha, clamped to 1. The off fill goes from 0.12 to 0.17,
    // and the on fill from 0.25 to 0.30.
    if (shouldDrawButtonAsHighlighted)
        fill = fill.withAlpha (juce::jlimit (0.0f, 1.0f, fill.getFloatAlpha() + 0.05f));

    g.setColour (fill);
    g.fillRoundedRectangle (sizedAtLeastZero (0.0f, 0.0f, w, h), 4.0f);

    g.setColour (on ? accentColour.withAlpha (0.4f) : surfaceColour.withAlpha (0.08f));
    // The outline is inset half a pixel, so the stroke, centred on the path, stays inside the
    // button. The on state is both brighter and thicker (1.5 px against 0.5 px).
    g.drawRoundedRectangle (sizedAtLeastZero (0.5f, 0.5f, w - 1.0f, h - 1.0f), 4.0f, on ? 1.5f : 0.5f);

    g.setColour (on ? accentColour : dimTextColour.withAlpha (0.7f));
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    // The final true lets JUCE shorten text with an ellipsis when it does not fit the button's
    // width.
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
void VandrellLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (popupMenuColour);

    g.setColour (dimTextColour.withAlpha (0.3f));
    // The border is inset half a pixel like the toggle button's outline, so the 1 px line lands
    // fully inside the menu window.
    g.drawRoundedRectangle (sizedAtLeastZero (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f), 3.0f, 1.0f);
}

void VandrellLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                             bool, const juce::String& text, const juce::String&,
                                             const juce::Drawable*, const juce::Colour*)
{
    // A separator is a 1 px line inset 4 px from each side. jmax keeps its width at 0 rather than
    // negative for items narrower than 8 px.
    if (isSeparator)
    {
        g.setColour (surfaceColour.withAlpha (0.08f));
        g.fillRect (area.getX() + 4, area.getY(), juce::jmax (0, area.getWidth() - 8), 1);
        return;
    }

    const auto r = area.toFloat().reduced (2.0f);

    // Only enabled items get the highlight, so hovering a disabled entry shows no change.
    if (isHighlighted && isActive)
    {
        g.setColour (accentColour.withAlpha (0.15f));
        g.fillRoundedRectangle (r, 2.0f);
    }

    g.setColour (isActive ? textColour.withAlpha (0.95f) : dimTextColour.withAlpha (0.4f));
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    // The text is inset 8 px from both sides of the 2 px-reduced item. A 100 px item therefore
    // gets 96 px, of which 80 px carry text.
    g.drawText (text, sizedAtLeastZero (r.getX() + 8.0f, r.getY(), r.getWidth() - 16.0f, r.getHeight()),
                juce::Justification::centredLeft, true);

    if (isTicked)
    {
        // The tick is a 6 px dot centred in a square of at most 20 px at the item's right end,
        // shrunk by 4 px. For a 100 x 24 item, r is 96 x 20, the area is 12 x 12 starting 16 px
        // from r's right, and the dot's centre lies 10 px in from r's right and 10 px below its
        // top.
        const auto s = juce::jmin (r.getWidth(), 20.0f);
        const auto tickArea = sizedAtLeastZero (r.getRight() - s + 4.0f, r.getY() + 4.0f, s - 8.0f, r.getHeight() - 8.0f);
        g.setColour (accentColour);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (tickArea.getCentre()));
    }
}

//==============================================================================
void VandrellLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                        int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (surfaceColour.withAlpha (0.15f));
    g.fillRoundedRectangle (sizedAtLeastZero (0.0f, 0.0f, w, h), 4.0f);

    g.setColour (dimTextColour.withAlpha (0.4f));
    g.drawRoundedRectangle (sizedAtLeastZero (0.5f, 0.5f, w - 1.0f, h - 1.0f), 4.0f, 1.0f);

    // The button-state and arrow-area arguments are ignored: the box is a flat rounded rectangle
    // with centred text, dimmed to 40% alpha when disabled.
    g.setColour (box.isEnabled() ? dimTextColour : dimTextColour.withAlpha (0.4f));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (box.getText(), 0, 0, width, height, juce::Justification::centred, true);
}

//==============================================================================
void VandrellLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The background is filled before the editing check, so a label being edited keeps its
    // background while its text editor draws the text.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (label.isBeingEdited())
        return;

    const auto colour = label.findColour (juce::Label::textColourId);
    // withMultipliedAlpha scales any alpha the label's own colour already has, instead of
    // replacing it.
    g.setColour (colour.withMultipliedAlpha (label.isEnabled() ? 0.95f : 0.4f));

    const auto font = label.getFont();
    g.setFont (font);

    const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // The line count is how many font heights fit in the text area, but never below 1. A 30 px
    // area with a 14 px font allows 2 lines.
    g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

//==============================================================================
void VandrellLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPosProportional, float rotaryStartAngle,
                                            float rotaryEndAngle, juce::Slider& slider)
{
    KnobDial dial;
    dial.centreX = (float) x + (float) width / 2.0f;
    dial.centreY = (float) y + (float) height / 2.0f;
    // The radius is half the shorter side less 6 px of margin. A 60 x 80 slider gets a 24 px body
    // radius centred in its bounds.
    dial.bodyRadius = (float) juce::jmin (width, height) / 2.0f - 2.0f - 4.0f;
    dial.startAngle = rotaryStartAngle;
    dial.endAngle = rotaryEndAngle;
    dial.proportion = sliderPosProportional;
    // Hover, drag and press come straight from the slider's mouse state and set the dial's engaged
    // and pressed looks.
    dial.engaged = slider.isMouseOverOrDragging();
    dial.pressed = slider.isMouseButtonDown();
    paintKnobDial (g, dial);
}
} // namespace Vandrell
