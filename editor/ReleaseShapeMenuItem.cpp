/*
 * Draws each release-shape menu entry as a small curve beside the shape's name, plotted from
 * releaseShapePreview, which maps progress t in 0..1 to a level in 0..1. paint samples that
 * function at 21 evenly spaced points to build the path. The item that is the input's current
 * shape gets a tint and a full accent colour.
 */
#include "editor/ReleaseShapeMenuItem.h"

#include "editor/Palette.h"

#include <cmath>

namespace Vandrell
{
using namespace Palette;

float releaseShapePreview (int shapeIndex, float t) noexcept
{
    // An exponential rise scaled so that rise(0, k) is 0 and rise(1, k) is 1; a larger k bends the
    // curve up sooner.
    const auto rise = [] (float x, float k) { return (1.0f - std::exp (-k * x)) / (1.0f - std::exp (-k)); };

    switch (shapeIndex)
    {
        case 1: return rise (t, 5.0f);
        case 2: return std::log (10.0f * t + 1.0f) / std::log (11.0f);
        case 3: return (3.0f - 2.0f * t) * t * t;
        // Holds at 0 until t reaches 0.3, then runs the k = 5 rise over the remaining 0.7 of the
        // travel, so t = 0.3 gives 0 and t = 1 gives 1.
        case 4: return t < 0.3f ? 0.0f : rise ((t - 0.3f) / 0.7f, 5.0f);
        case 5: return std::pow (rise (t, 12.0f), 0.7f);
        default: return t;
    }
}

// Passing true makes a click on the item trigger it and close the menu.
ReleaseShapeMenuItem::ReleaseShapeMenuItem (int index, const juce::String& name, bool current)
    : juce::PopupMenu::CustomComponent (true),
      shapeIndex (index),
      shapeName (name),
      isCurrentShape (current)
{
}

ReleaseShapeMenuItem::~ReleaseShapeMenuItem() = default;

void ReleaseShapeMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 140;
    idealHeight = 28;
}

void ReleaseShapeMenuItem::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool highlighted = isItemHighlighted();

    // The current shape is marked by its tint, never by a tick.
    if (isCurrentShape)
        g.fillAll (accentColour.withAlpha (0.15f));
    else if (highlighted)
        g.fillAll (raisedColour.withAlpha (0.3f));

    // The preview box is at most 36 pixels wide, inset 4 pixels from the item's edges, and the
    // name starts 6 pixels after it.
    const auto s = juce::jmin (w, 36.0f);
    const juce::Rectangle<float> box { 4.0f, 4.0f, juce::jmax (0.0f, s - 8.0f), juce::jmax (0.0f, h - 8.0f) };
    g.setColour (raisedColour.withAlpha (0.15f));
    g.fillRect (box);

    juce::Path curve;

    for (int i = 0; i <= 20; ++i)
    {
        const auto t = (float) i / 20.0f;
        const auto y = releaseShapePreview (shapeIndex, t);
        // Level 0 lands on the box's bottom edge and level 1 on its top, because screen y grows
        // downward.
        const juce::Point<float> point { 4.0f + t * box.getWidth(), 4.0f + box.getHeight() - box.getHeight() * y };

        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    g.setColour (isCurrentShape ? accentColour : accentColour.withAlpha (0.7f));
    g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (isCurrentShape ? accentColour : textColour.withAlpha (highlighted ? 1.0f : 0.8f));
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText (shapeName,
                juce::Rectangle<float> (s + 6.0f, 0.0f, juce::jmax (0.0f, w - s - 12.0f), h),
                juce::Justification::centredLeft, true);
}
} // namespace Vandrell
