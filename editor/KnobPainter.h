#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Vandrell
{
/** How one rotary dial looks at a moment: geometry, sweep and mouse state. */
struct KnobDial
{
    float centreX = 0.0f, centreY = 0.0f;
    float bodyRadius = 0.0f;     // the value track runs 4 px outside the body
    float startAngle = 0.0f;     // radians, clockwise from twelve o'clock
    float endAngle = 0.0f;
    float proportion = 0.0f;     // 0..1 of the sweep
    bool engaged = false;        // mouse over or dragging: brighter arc and a hover ring
    bool pressed = false;        // a mouse button down on it: stronger hover ring
};

/** Paints the shadowed body, rim, highlight, pointer, track and value arc of a dial in the
    window's palette. The parameter panel's knobs draw with it; the look-and-feel's rotary
    sliders have the same geometry (track 4 px outside the body). A dial too small for a body
    still gets its arcs. */
void paintKnobDial (juce::Graphics&, const KnobDial&);
} // namespace Vandrell
