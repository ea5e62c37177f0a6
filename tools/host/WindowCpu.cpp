#include "tools/host/WindowCpu.h"

#include "tools/host/EditorScreenshot.h"

#include <atomic>
#include <ctime>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace Vandrell::Host
{
namespace
{
double cpuSeconds (clockid_t clock)
{
    timespec now {};
    clock_gettime (clock, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// The host's audio thread: plays the demo through the plug-in at the real rate while `playing`
// is set, and counts its own CPU time.
class AudioThread : public juce::Thread
{
public:
    AudioThread (juce::AudioPluginInstance& instance, double rate, int blockSize)
        : juce::Thread ("vandrell-host audio"), demo (instance, rate, blockSize, 8.0, true)
    {
    }

    ~AudioThread() override { stopThread (2000); }

    std::atomic<bool> playing { false };

    double getCpuSeconds() const { return cpu.load(); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (playing.load())
                demo.playDueBlock();
            cpu.store (cpuSeconds (CLOCK_THREAD_CPUTIME_ID));
            wait (1);
        }
    }

    DemoPlayer demo;
    std::atomic<double> cpu { 0.0 };
};

// The host's message loop, waiting for events as a host's does, for the given time. A timer of
// its own wakes it at least every 50 ms, so that it ends on time.
void runMessageLoopFor (int milliseconds)
{
    struct Wake : juce::Timer
    {
        void timerCallback() override {}
    } wake;
    wake.startTimer (50);

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// Percent of one core that the process spends outside its audio thread over the given time.
double cpuBeyondAudioOver (double seconds, const AudioThread& audio)
{
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    const auto processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
    const auto audioStart = audio.getCpuSeconds();
    runMessageLoopFor ((int) (seconds * 1000.0));
    const auto cpu = (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart) - (audio.getCpuSeconds() - audioStart);
    const auto wall = 1.0e-3 * (juce::Time::getMillisecondCounterHiRes() - wallStart);
    return wall > 0.0 ? 100.0 * cpu / wall : 0.0;
}

double audioPercentOver (double seconds, const AudioThread& audio)
{
    const auto audioStart = audio.getCpuSeconds();
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    runMessageLoopFor ((int) (seconds * 1000.0));
    const auto wall = 1.0e-3 * (juce::Time::getMillisecondCounterHiRes() - wallStart);
    return wall > 0.0 ? 100.0 * (audio.getCpuSeconds() - audioStart) / wall : 0.0;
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

    prepareForDemo (plugin);
    auto& instance = plugin.instance();
    const double rate = plugin.getSampleRate();
    const int blockSize = plugin.getBlockSize();

    // The demo loops for as long as the measurement plays, on a thread of its own as a host's
    // audio runs. The message loop's own cost is measured too, without audio and window.
    AudioThread audio (instance, rate, blockSize);
    audio.startThread (juce::Thread::Priority::high);

    figures.idlePercent = cpuBeyondAudioOver (seconds, audio);
    audio.playing = true;
    runMessageLoopFor (settleMs);
    figures.audioPercent = audioPercentOver (seconds, audio);
    const auto playingWithout = cpuBeyondAudioOver (seconds, audio);

    auto editor = openEditorWindow (instance, width);
    if (editor == nullptr)
    {
        audio.stopThread (2000);
        instance.releaseResources();
        error = "the plug-in has no editor";
        return false;
    }

    runMessageLoopFor (settleMs);
    figures.playingWindowPercent = cpuBeyondAudioOver (seconds, audio) - playingWithout;

    audio.playing = false;
    runMessageLoopFor (stoppedSettleMs);
    figures.stoppedWindowPercent = cpuBeyondAudioOver (seconds, audio) - figures.idlePercent;

    audio.stopThread (2000);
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
           + "audio thread (the demo at the real rate): " + percent (figures.audioPercent) + "\n"
           + "rest of the host, idle without the window: " + percent (figures.idlePercent) + "\n"
           + "window while playing, beyond the audio: " + percent (figures.playingWindowPercent) + "\n"
           + "window with the host stopped, beyond the idle host: " + percent (figures.stoppedWindowPercent) + "\n";
}
} // namespace Vandrell::Host
