#pragma once

#include "tools/host/PluginHost.h"

namespace Vandrell::Host
{
// What the plug-in's open window costs the host process in CPU time, measured as a user
// would see it: the demo played through the plug-in at the real rate on an audio thread, first
// without a window, then with an empty window of the same size (the host's own frame), then
// with the plug-in's window open in a real window (needs an X display; Xvfb will do), each for
// `seconds`. Then the host stops playing, the displays settle for three seconds, and the idle
// window is measured against the empty window, stopped.
//
// Each thread's CPU time is read from the kernel (Linux), so the figures split as the work
// does: the audio thread; the message thread, where the window paints and which a host's own
// interface shares, with the timer threads that wake it; and any other thread. The window's
// cost is what it adds to the message thread and timers. The other threads are shown apart:
// the framework runs a message thread of its own inside the plug-in only while none of its
// windows is open, so counting it would take its cost off the window's.
struct WindowCpuFigures
{
    double audioPercent = 0.0;              // the audio thread playing the demo, % of one core
    double idlePercent = 0.0;               // message thread and timers, no audio and no window
    double playingPercent = 0.0;            // message thread and timers while playing, no window
    double emptyWindowPlayingPercent = 0.0; // what an empty host window adds while playing
    double emptyWindowStoppedPercent = 0.0; // the same with the host stopped
    double playingWindowPercent = 0.0;      // what the plug-in's window adds while playing
    double stoppedWindowPercent = 0.0;      // the same with the host stopped
    double playingWindowWakeUps = 0.0;      // wake-ups a second the plug-in's window adds while playing
    double stoppedWindowWakeUps = 0.0;      // the same with the host stopped
    double otherThreadsPercent = 0.0;       // every other thread while playing, no window
    double otherThreadsWithWindowPercent = 0.0; // the same with the plug-in's window open
    double wakeUpMicroseconds = 0.0;        // CPU time one sleep and wake-up of a thread costs here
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
