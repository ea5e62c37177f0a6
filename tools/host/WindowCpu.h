#pragma once

#include "tools/host/PluginHost.h"

namespace Vandrell::Host
{
// What the plug-in's open window costs the host process in CPU time, measured as a user
// would see it: the demo played through the plug-in at the real rate on an audio thread, first
// without the window and then with it open in a real window (needs an X display; Xvfb will
// do), each for `seconds`, the process's CPU time counted outside the audio thread. Then the
// host stops playing, the displays settle for three seconds, and the idle window is measured
// the same way against the idle host without it.
struct WindowCpuFigures
{
    double audioPercent = 0.0;          // the audio thread playing the demo, % of one core
    double idlePercent = 0.0;           // the rest of the process with no audio and no window
    double playingWindowPercent = 0.0;  // the open window while playing, beyond the audio's
    double stoppedWindowPercent = 0.0;  // the open window with the host stopped, beyond the idle host
};

constexpr double windowCpuMinSeconds = 0.5, windowCpuMaxSeconds = 600.0;
constexpr int windowCpuMinWidth = 390, windowCpuMaxWidth = 1170;

// An empty string when the options are in range, else a one-line message.
juce::String checkWindowCpuOptions (double seconds, int width);

// Runs the measurement; false with an error message when there is no display or no editor.
bool measureWindowCpu (LoadedPlugin& plugin, double seconds, int width, WindowCpuFigures& figures, juce::String& error);

// The figures as the command prints them, one line each.
juce::String describeWindowCpu (const WindowCpuFigures& figures, double seconds, int width, int height);
} // namespace Vandrell::Host
