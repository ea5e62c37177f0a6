#include "editor/VandrellKnob.h"

#include "editor/KnobPainter.h"
#include "editor/Palette.h"

namespace Vandrell
{
using namespace Palette;

namespace
{
// The dial sweeps 270 degrees: from lower left (5 pi / 4) through the top to lower right.
constexpr float sweepStart = 3.926991f;
constexpr float sweepEnd = 8.639380f;

juce::Rectangle<float> sizedAtLeastZero (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}
} // namespace

VandrellKnob::VandrellKnob (const juce::String& name)
    : captionText (name)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

VandrellKnob::~VandrellKnob() = default;

//==============================================================================
void VandrellKnob::setToggleable (bool shouldBeToggleable)
{
    toggleable = shouldBeToggleable;
    repaint();
}

void VandrellKnob::setToggleState (bool shouldBeOn)
{
    toggleState = shouldBeOn;
    repaint();
}

void VandrellKnob::setCaptionClickable (bool shouldBeClickable)
{
    captionClickable = shouldBeClickable;
    repaint();
}

void VandrellKnob::setValueClickable (bool shouldBeClickable)
{
    valueClickable = shouldBeClickable;
    repaint();
}

void VandrellKnob::setShowSyncMarker (bool shouldShow)
{
    if (showSyncMarker == shouldShow)
        return; // the panel sets it again on every tick

    showSyncMarker = shouldShow;
    repaint();
}

void VandrellKnob::setValueTextOverride (const juce::String& text)
{
    if (valueTextOverride == text)
        return; // the panel sets it again on every tick

    valueTextOverride = text;
    repaint();
}

juce::String VandrellKnob::getDisplayedValueText()
{
    return valueTextOverride.isNotEmpty() ? valueTextOverride : getTextFromValue (getValue());
}

//==============================================================================
void VandrellKnob::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    juce::Slider::mouseEnter (e);
    repaint();
}

void VandrellKnob::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    juce::Slider::mouseExit (e);
    repaint();
}

void VandrellKnob::mouseDown (const juce::MouseEvent& e)
{
    const auto position = e.position;

    if (captionArea.contains (position))
    {
        // A toggle caption never reaches the slider, so it cannot start a drag.
        if (toggleable)
        {
            toggleState = ! toggleState;

            if (onToggle)
                onToggle (toggleState);

            repaint();
            return;
        }

        if (captionClickable && onCaptionClick)
        {
            onCaptionClick();
            return;
        }
    }

    if (valueClickable && onValueClick && valueArea.contains (position))
    {
        onValueClick();
        return;
    }

    if (! isActive())
        return;

    juce::Slider::mouseDown (e);
}

bool VandrellKnob::keyPressed (const juce::KeyPress&)
{
    // The knob takes no keyboard focus. The only keys that reach it are the Left and Right a
    // menu opened on it passes on (the RELEASE caption's shape menu): they stay the menu's, for
    // the slider would turn the knob with them outside any gesture.
    return false;
}

//==============================================================================
void VandrellKnob::resized()
{
    juce::Slider::resized();
    dialBody.invalidate(); // the dial may sit a fraction of a pixel elsewhere in its area
}

void VandrellKnob::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const bool active = isActive();
    const float dim = active ? 1.0f : 0.35f;

    // Caption on top, value text at the bottom, the dial in between with 2 px gaps.
    const auto captionH = juce::jmin (h, 20.0f);
    captionArea = { 0.0f, 0.0f, w, captionH };
    auto rest = h - captionH;
    const auto topGap = juce::jmin (rest, 2.0f);
    const auto top = captionH + topGap;
    rest -= topGap;

    const auto valueH = juce::jmin (rest, 18.0f);
    valueArea = { 0.0f, h - valueH, w, valueH };
    auto middle = rest - valueH;
    middle -= juce::jmin (middle, 2.0f);

    const auto box = sizedAtLeastZero (2.0f, top + 2.0f, w - 4.0f, middle - 4.0f);
    const auto centre = box.getCentre();
    const auto r = 0.35f * juce::jmin (box.getWidth(), box.getHeight());

    const bool over = isMouseOverOrDragging() && active;
    const bool down = isMouseButtonDown() && active;
    const auto proportion = (float) valueToProportionOfLength (getValue());

    // The dial's body over the panel behind it depends only on the knob's size: painted once,
    // then copied. The caption and the moving parts are drawn over it.
    KnobDial dial;
    dial.centreX = centre.x;
    dial.centreY = centre.y;
    dial.bodyRadius = r;
    dial.startAngle = sweepStart;
    dial.endAngle = sweepEnd;
    dial.proportion = proportion;
    dial.engaged = over;
    dial.pressed = down;

    const auto bodyArea = knobDialBodyArea (dial).getIntersection (getLocalBounds());
    dialBody.drawOverBackdrop (g, bodyArea, true, LayerCache::parentIsOpaque (*this),
                               [this, bodyArea] (juce::Graphics& layer) { LayerCache::paintParentUnder (*this, bodyArea, layer); },
                               [&dial, bodyArea] (juce::Graphics& layer)
                               {
                                   auto local = dial;
                                   local.centreX -= (float) bodyArea.getX();
                                   local.centreY -= (float) bodyArea.getY();
                                   paintKnobDialBody (layer, local);
                               });

    // Caption.
    juce::Colour captionColour;

    if (toggleable)
        captionColour = toggleState ? accentColour : textColour.withAlpha (hovered ? 0.95f : 0.85f);
    else if (captionClickable)
        captionColour = hovered ? accentColour : textColour.withAlpha (0.7f);
    else
        captionColour = textColour.withAlpha (hovered ? 0.95f : 0.7f);

    g.setColour (captionColour);
    g.setFont (juce::Font (11.0f, toggleable && toggleState ? juce::Font::bold : juce::Font::plain));
    g.drawText (captionText, captionArea, juce::Justification::centred, true);

    // A small down-pointing mark beside a caption that opens a menu, assuming 6.5 px a character.
    if (captionClickable)
    {
        const auto tx = captionArea.getX() + captionArea.getWidth() / 2.0f
                        + (float) captionText.length() * 6.5f / 2.0f + 3.0f;
        const auto ty = captionArea.getY() + captionArea.getHeight() / 2.0f;

        juce::Path mark;
        mark.addTriangle (tx, ty - 2.0f, tx + 4.0f, ty - 2.0f, tx + 2.0f, ty + 2.0f);
        g.setColour (captionColour.withAlpha (0.7f));
        g.fillPath (mark);
    }

    paintKnobDialMotion (g, dial);

    if (! active)
    {
        g.setColour (backgroundColour.withAlpha (0.7f));
        g.fillEllipse (juce::Rectangle<float> (2.0f * (r + 6.0f), 2.0f * (r + 6.0f)).withCentre (centre));
    }

    // Value text.
    g.setColour (valueClickable && hovered ? accentColour.withAlpha (dim)
                                           : textColour.withAlpha (0.95f * dim));
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (getDisplayedValueText(), valueArea, juce::Justification::centred, true);

    // Tempo-sync note mark, a fixed 20 px right of the value's centre.
    if (showSyncMarker)
    {
        g.setColour (accentColour.withAlpha (0.8f));
        g.setFont (juce::Font (10.0f, juce::Font::plain));
        g.drawText (juce::String::charToString ((juce::juce_wchar) 0x266A),
                    juce::Rectangle<int> ((int) (valueArea.getX() + valueArea.getWidth() / 2.0f + 20.0f),
                                          (int) (valueArea.getY() + valueArea.getHeight() / 2.0f - 6.0f),
                                          12, 12),
                    juce::Justification::centred, false);
    }
}
} // namespace Vandrell
