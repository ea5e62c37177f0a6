#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's eight colours. Every component draws with these; the few fixed colours
// outside them (black, white, the popup-menu fill) are written where they are used.
namespace Vandrell::Palette
{
inline const juce::Colour backgroundColour { 0xff0a0a0c };
inline const juce::Colour surfaceColour { 0xff1a1c20 };
inline const juce::Colour raisedColour { 0xff252830 };
inline const juce::Colour accentColour { 0xff00d4ff };
inline const juce::Colour secondaryColour { 0xff60a0c0 };
inline const juce::Colour textColour { 0xfff0f2f4 };
inline const juce::Colour dimTextColour { 0xff707580 };
inline const juce::Colour heavyDuckColour { 0xffff80b0 };

inline const juce::Colour popupMenuColour { 0xff1a1a1a };
} // namespace Vandrell::Palette
