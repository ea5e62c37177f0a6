/*
 * Paints a rotary dial in two layers: a body that depends only on the dial's centre, radius and
 * sweep, and a pointer, value arc and hover ring that follow its proportion and mouse state.
 * paintKnobDial paints the body first, so the moving parts lie over it. knobDialBodyArea bounds
 * the body's pixels, so a caller can cache that layer. Shapes whose radius would not be positive
 * are skipped.
 */
#include "editor/KnobPainter.h"

#include "editor/Palette.h"

namespace Vandrell
{
namespace
{
// Strokes the arc between two angles (radians, clockwise from twelve o'clock) as its own sub-path,
// with rounded ends.
void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Rectangle<float> disc (float cx, float cy, float radius)
{
    return juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre ({ cx, cy });
}
} // namespace

void paintKnobDialBody (juce::Graphics& g, const KnobDial& d)
{
    using namespace Palette;

    const auto cx = d.centreX;
    const auto cy = d.centreY;
    const auto r = d.bodyRadius;
    const auto trackRadius = r + 4.0f;

    if (r > 0.0f)
    {
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.fillEllipse (disc (cx, cy, r).translated (1.0f, 2.0f));

        // The last argument makes the gradient radial, so it runs from the centre to the rim.
        g.setGradientFill (juce::ColourGradient (raisedColour.withAlpha (0.8f), cx, cy,
                                                 surfaceColour, cx, cy + r, true));
        g.fillEllipse (disc (cx, cy, r));

        g.setColour (backgroundColour);
        g.drawEllipse (disc (cx, cy, r), 1.5f);

        // The highlight sits 2 px inside the rim, so it needs a radius above 2 to stay positive.
        if (r > 2.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            strokeArc (g, cx, cy, r - 2.0f, -2.5f, -0.6f, 2.0f);
        }
    }

    // The track lies well outside the pointer, so it may be drawn before it.
    if (trackRadius > 0.0f)
    {
        g.setColour (surfaceColour.withAlpha (0.25f));
        strokeArc (g, cx, cy, trackRadius, d.startAngle, d.endAngle, 2.5f);
    }
}

void paintKnobDialMotion (juce::Graphics& g, const KnobDial& d)
{
    using namespace Palette;

    const auto cx = d.centreX;
    const auto cy = d.centreY;
    const auto r = d.bodyRadius;
    const auto trackRadius = r + 4.0f;
    // Example: with a start of -2.4, an end of 2.4 and a proportion of 0.5, the angle is 0, which
    // is twelve o'clock.
    const auto angle = d.startAngle + d.proportion * (d.endAngle - d.startAngle);

    if (r > 0.0f)
    {
        // The pointer is built pointing up from the origin, from 0.15 to 0.6 of the radius, then
        // turned and moved onto the centre.
        juce::Path pointer;
        pointer.startNewSubPath (0.0f, -0.15f * r);
        pointer.lineTo (0.0f, -0.6f * r);
        pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.strokePath (pointer, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // At a proportion of 0 the value arc would have no length, so none is drawn.
    if (trackRadius > 0.0f && d.proportion > 0.0f)
    {
        g.setColour (accentColour.withAlpha (0.25f));
        strokeArc (g, cx, cy, trackRadius, d.startAngle, angle, 5.0f);

        g.setColour (accentColour.withAlpha (d.engaged ? 1.0f : 0.85f));
        strokeArc (g, cx, cy, trackRadius, d.startAngle, angle, 2.5f);
    }

    if (d.engaged && r + 1.0f > 0.0f)
    {
        g.setColour (accentColour.withAlpha (d.pressed ? 0.15f : 0.08f));
        g.drawEllipse (disc (cx, cy, r + 1.0f), 2.0f);
    }
}

juce::Rectangle<int> knobDialBodyArea (const KnobDial& d)
{
    // The shadow sits 2 px low, the track 4 px outside the body and 1.25 px thick.
    const auto extent = juce::jmax (0.0f, d.bodyRadius) + 8.0f;
    // Example: a radius of 20 at (30, 30) gives an extent of 28, so a 56 px square from 2 to 58.
    return juce::Rectangle<float> (2.0f * extent, 2.0f * extent).withCentre ({ d.centreX, d.centreY }).getSmallestIntegerContainer();
}

void paintKnobDial (juce::Graphics& g, const KnobDial& d)
{
    paintKnobDialBody (g, d);
    paintKnobDialMotion (g, d);
}
} // namespace Vandrell
