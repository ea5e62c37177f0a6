#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for editor tests: components painted into images and mouse events delivered
// straight to a component, without a window.
namespace Vandrell::ComponentTesting
{
/** A mouse event at a position in the component's own coordinates; `clicks` 2 for the
    second press of a double click, `mods` the buttons held (the left one by default). */
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, int clicks = 1,
                               juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));

/** The component's own paint() into a transparent image of its size (at least 1 x 1), so
    that components of no size can be painted too. Children are not drawn. */
juce::Image paintOnly (juce::Component& component);

/** The component and its children as the screen would show them, on an opaque background. */
juce::Image snapshot (juce::Component& component, juce::Colour background = juce::Colours::black);

/** A pixel counts as the accent (cyan) when blue and green clearly dominate red. */
inline bool isCyanish (juce::Colour c) { return c.getBlue() > c.getRed() + 60 && c.getGreen() > c.getRed() + 40; }

/** A pixel counts as the heavy-ducking pink when red clearly dominates green. */
inline bool isPinkish (juce::Colour c) { return c.getRed() > c.getGreen() + 40 && c.getBlue() > c.getGreen(); }
} // namespace Vandrell::ComponentTesting
