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

/** The two halves of paintKnobDial: the body (shadow, body, rim, highlight and track), which
    depends only on the geometry and may be cached, and what moves with the value and the mouse
    (pointer, value arc, hover ring), painted over it. */
void paintKnobDialBody (juce::Graphics&, const KnobDial&);
void paintKnobDialMotion (juce::Graphics&, const KnobDial&);

/** The pixels that paintKnobDialBody may touch. */
juce::Rectangle<int> knobDialBodyArea (const KnobDial&);
} // namespace Vandrell
