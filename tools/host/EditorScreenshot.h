#pragma once

#include "tools/host/PluginHost.h"

namespace Vandrell::Host
{
// Opens the plug-in's editor in a real top-level window at the given width (the height follows
// the editor's own constraints), plays the demo through the plug-in for a moment so that its
// meters and displays move, and saves a picture of the window taken with ImageMagick's `import`.
// Needs an X display (Xvfb will do). Returns false with an error message on failure.
bool screenshotEditor (LoadedPlugin& plugin, int width, const juce::File& png, juce::String& error);

// Opens the editor at its default size and clicks the left mouse button at each point (window
// coordinates) with xdotool, as a user would, then closes it again. Needs an X display.
bool clickInEditor (LoadedPlugin& plugin, const juce::Array<juce::Point<int>>& points, juce::String& error);
} // namespace Vandrell::Host
