#include "tools/host/WindowCpu.h"

#include "tools/host/EditorScreenshot.h"

#include <ctime>

namespace Vandrell::Host
{
namespace
{
double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// Percent of one core that the process spends while the message loop runs for the given
// time, calling eachTurn on every turn.
double cpuPercentOver (double seconds, const std::function<void()>& eachTurn = {})
{
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    const auto cpuStart = processCpuSeconds();
    runMessagesFor ((int) (seconds * 1000.0), eachTurn);
    const auto cpu = processCpuSeconds() - cpuStart;
    const auto wall = 1.0e-3 * (juce::Time::getMillisecondCounterHiRes() - wallStart);
    return wall > 0.0 ? 100.0 * cpu / wall : 0.0;
}

constexpr int settleMs = 500;          // window creation and first paints, not measured
constexpr int stoppedSettleMs = 3000;  // the traces fall back to rest after the host stops
} // namespace

juce::String checkWindowCpuOptions (double seconds, int width)
{
    if (! (seconds >= windowCpuMinSeconds && seconds <= windowCpuMaxSeconds))
        return "--seconds must be from " + juce::String (windowCpuMinSeconds) + " to " + juce::String (windowCpuMaxSeconds);

    if (width < windowCpuMinWidth || width > windowCpuMaxWidth)
        return "--width must be from " + juce::String (windowCpuMinWidth) + " to " + juce::String (windowCpuMaxWidth);

    return {};
}

bool measureWindowCpu (LoadedPlugin& plugin, double seconds, int width, WindowCpuFigures& figures, juce::String& error)
{
    error = checkWindowCpuOptions (seconds, width);
    if (error.isNotEmpty() || ! hasDisplay (error))
        return false;

    auto& instance = plugin.instance();
    const double rate = plugin.getSampleRate();
    const int blockSize = plugin.getBlockSize();

    plugin.setSidechainChannels ({ 2, 0, 0, 0 });
    instance.setRateAndBufferSizeDetails (rate, blockSize);
    instance.prepareToPlay (rate, blockSize);

    // The demo loops for as long as the measurement plays.
    DemoPlayer demo (instance, rate, blockSize, 8.0, true);
    const auto play = [&] { demo.playDueBlock(); };

    runMessagesFor (settleMs, play);
    figures.audioPercent = cpuPercentOver (seconds, play);
    figures.idlePercent = cpuPercentOver (seconds);

    auto editor = openEditorWindow (instance, width);
    if (editor == nullptr)
    {
        instance.releaseResources();
        error = "the plug-in has no editor";
        return false;
    }

    runMessagesFor (settleMs, play);
    figures.playingWindowPercent = cpuPercentOver (seconds, play) - figures.audioPercent;

    runMessagesFor (stoppedSettleMs);
    figures.stoppedWindowPercent = cpuPercentOver (seconds) - figures.idlePercent;

    editor.reset();
    runMessagesFor (100);
    instance.releaseResources();
    return true;
}

juce::String describeWindowCpu (const WindowCpuFigures& figures, double seconds, int width, int height)
{
    const auto percent = [] (double value) { return juce::String (value, 1) + " % of one core"; };

    return "measured over " + juce::String (seconds, 1) + " s each, window " + juce::String (width) + " x "
           + juce::String (height) + "\n"
           + "audio alone (demo at the real rate, no window): " + percent (figures.audioPercent) + "\n"
           + "host idle (no audio, no window): " + percent (figures.idlePercent) + "\n"
           + "window while playing, beyond the audio: " + percent (figures.playingWindowPercent) + "\n"
           + "window with the host stopped, beyond the idle host: " + percent (figures.stoppedWindowPercent) + "\n";
}
} // namespace Vandrell::Host
