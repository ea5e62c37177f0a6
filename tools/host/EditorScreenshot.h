#pragma once

#include "tools/host/PluginHost.h"

#include <functional>
#include <memory>

namespace juce
{
// JUCE's own message pump; the build keeps modal loops off, so the tool pumps by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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

// Shared by the commands that open the editor in a window.
// True when there is an X display; otherwise false with the error message.
bool hasDisplay (juce::String& error);

// Without a window manager some X requests fail harmlessly; the framework's default handler
// would end the process on the first one. Call before opening a window.
void tolerateXErrors();

// Pumps the message loop for the given time, calling eachTurn (if any) on every turn.
void runMessagesFor (int milliseconds, const std::function<void()>& eachTurn = {});

// Prepares the plug-in at its rate and block size with a stereo sidechain 1, as the demo plays.
void prepareForDemo (LoadedPlugin& plugin);

// Opens the plug-in's editor in a top-level window at the given width, the height keeping the
// editor's aspect ratio. Null when the plug-in has no editor.
std::unique_ptr<juce::AudioProcessorEditor> openEditorWindow (juce::AudioPluginInstance& instance, int width);

// The demo (music bed on the main input, kick pattern on sidechain 1) played through a prepared
// plug-in one block at a time at the real rate, from the message loop's turns.
class DemoPlayer
{
public:
    DemoPlayer (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, double seconds, bool loop);

    // Processes the next block when its time has come; after the end, starts again when
    // looping, else does nothing.
    void playDueBlock();

    // How long until the next block is due (0 when it is due now).
    double millisecondsUntilDue() const;

private:
    juce::AudioPluginInstance& instance;
    const double sampleRate;
    const int blockSize;
    const int length;
    const bool looping;
    juce::AudioBuffer<float> bed, kick;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int position = 0;
    double nextBlockAt;
};
} // namespace Vandrell::Host
