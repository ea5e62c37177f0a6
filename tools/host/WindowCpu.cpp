#include "tools/host/WindowCpu.h"

#include "tools/host/EditorScreenshot.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <map>

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace Vandrell::Host
{
namespace
{
#if JUCE_LINUX
//==============================================================================
// The CPU time of each of the process's threads, as the kernel's scheduler counts it (time on a
// core, in seconds), with the thread's name.
struct ThreadTimes
{
    struct Thread
    {
        juce::String name;
        double seconds = 0.0;
        double wakeUps = 0.0; // times the thread gave up its core to wait
    };

    std::map<int, Thread> threads;

    static ThreadTimes now()
    {
        ThreadTimes times;
        const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                juce::File::findDirectories))
        {
            const auto folder = entry.getFile();
            const int tid = folder.getFileName().getIntValue();
            if (tid <= 0)
                continue;

            Thread thread;
            thread.name = folder.getChildFile ("comm").loadFileAsString().trim();

            // Nanoseconds on a core; without scheduler statistics, the coarser user and system ticks.
            const auto schedstat = folder.getChildFile ("schedstat").loadFileAsString();
            if (schedstat.isNotEmpty())
            {
                thread.seconds = 1.0e-9 * (double) schedstat.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
            }
            else
            {
                // The fields after the name, which is in brackets and may hold spaces.
                const auto fields = juce::StringArray::fromTokens (folder.getChildFile ("stat").loadFileAsString()
                                                                       .fromLastOccurrenceOf (")", false, false), true);
                if (fields.size() > 12 && ticksPerSecond > 0.0)
                    thread.seconds = (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / ticksPerSecond;
            }

            for (const auto& line : juce::StringArray::fromLines (folder.getChildFile ("status").loadFileAsString()))
                if (line.startsWith ("voluntary_ctxt_switches:"))
                    thread.wakeUps = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();

            times.threads[tid] = thread;
        }

        return times;
    }
};

// What the process's threads spent over one measurement, in % of one core, split as a host's
// threads divide the work: the audio thread; the message thread, where the window paints, with
// the timer threads that wake it (the host's and the plug-in's own copy of the framework each
// run one); and any other thread (for instance the plug-in's own message thread, which the
// framework runs only while no window of it is open in a host that has no run loop for it).
struct Shares
{
    double audio = 0.0, messages = 0.0, others = 0.0;
    double messageWakeUps = 0.0; // a second, of the message thread and timers together
};

Shares sharesBetween (const ThreadTimes& before, const ThreadTimes& after, double wallSeconds, int audioThread)
{
    Shares shares;
    if (wallSeconds <= 0.0)
        return shares;

    const int messageThread = (int) getpid();

    for (const auto& [tid, thread] : after.threads)
    {
        const auto earlier = before.threads.find (tid);
        const auto spent = thread.seconds - (earlier != before.threads.end() ? earlier->second.seconds : 0.0);
        const auto percent = 100.0 * spent / wallSeconds;

        if (tid == audioThread)
            shares.audio += percent;
        else if (tid == messageThread || thread.name == "JUCE Timer")
        {
            shares.messages += percent;
            shares.messageWakeUps += (thread.wakeUps - (earlier != before.threads.end() ? earlier->second.wakeUps : 0.0)) / wallSeconds;
        }
        else
            shares.others += percent;
    }

    return shares;
}

//==============================================================================
// The host's audio thread: plays the demo through the plug-in at the real rate while `playing`
// is set, sleeping until each block is due as a sound card's callback would.
class AudioThread : public juce::Thread
{
public:
    AudioThread (juce::AudioPluginInstance& instance, double rate, int blockSize)
        : juce::Thread ("host audio"), demo (instance, rate, blockSize, 8.0, true)
    {
    }

    ~AudioThread() override { stopThread (2000); }

    std::atomic<bool> playing { false };

    int getThreadNumber() const { return threadNumber.load(); }

private:
    void run() override
    {
        threadNumber.store ((int) gettid());

        while (! threadShouldExit())
        {
            if (! playing.load())
            {
                wait (20);
                continue;
            }

            demo.playDueBlock();
            wait (juce::jlimit (1, 20, (int) std::ceil (demo.millisecondsUntilDue())));
        }
    }

    DemoPlayer demo;
    std::atomic<int> threadNumber { 0 };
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

// A plain top-level window of the given size, as a host frames a plug-in's view.
struct EmptyWindow : juce::Component
{
    EmptyWindow (int width, int height)
    {
        tolerateXErrors();
        setOpaque (true);
        setTopLeftPosition (0, 0);
        addToDesktop (0);
        setVisible (true);
        setSize (width, height);
    }

    ~EmptyWindow() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// Runs the message loop for the given time and returns what each kind of thread spent.
Shares measureFor (double seconds, const AudioThread& audio)
{
    const auto before = ThreadTimes::now();
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    runMessageLoopFor ((int) (seconds * 1000.0));
    const auto after = ThreadTimes::now();
    const auto wall = 1.0e-3 * (juce::Time::getMillisecondCounterHiRes() - wallStart);
    return sharesBetween (before, after, wall, audio.getThreadNumber());
}

// What one sleep and wake-up of a thread costs on this machine in CPU time, in microseconds: a
// thread sleeps for a millisecond two hundred times and counts its own time. Every timer tick
// of the window costs two of them (the timer thread's and the message thread's) before any
// painting; on a virtual machine they can cost a hundred times what they cost on hardware.
double wakeUpCostMicroseconds()
{
    struct Sleeper : juce::Thread
    {
        Sleeper() : juce::Thread ("wake-up cost") {}

        void run() override
        {
            constexpr int sleeps = 200;
            timespec start {}, end {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &start);
            for (int i = 0; i < sleeps; ++i)
                juce::Thread::sleep (1);
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &end);
            micros = 1.0e6 * ((double) (end.tv_sec - start.tv_sec) + 1.0e-9 * (double) (end.tv_nsec - start.tv_nsec)) / sleeps;
        }

        std::atomic<double> micros { 0.0 };
    } sleeper;

    sleeper.startThread();
    sleeper.stopThread (10000); // waits for the sleeps to end
    return sleeper.micros.load();
}

constexpr int settleMs = 500;          // window creation and first paints, not measured
constexpr int stoppedSettleMs = 3000;  // the traces fall back to rest after the host stops
#endif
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

   #if JUCE_LINUX
    prepareForDemo (plugin);
    auto& instance = plugin.instance();
    const double rate = plugin.getSampleRate();
    const int blockSize = plugin.getBlockSize();

    // The demo loops for as long as the measurement plays, on a thread of its own as a host's
    // audio runs.
    AudioThread audio (instance, rate, blockSize);
    audio.startThread (juce::Thread::Priority::high);
    runMessageLoopFor (settleMs);

    // The host's own window of the same size, empty: its frame and the framework's refresh
    // timer behind it cost the host the same with any plug-in, so the plug-in's window is
    // measured against it.
    const auto height = juce::roundToInt (width * 740.0 / 780.0);
    const auto measureEmptyWindow = [&]
    {
        EmptyWindow window (width, height);
        runMessageLoopFor (settleMs);
        return measureFor (seconds, audio);
    };

    const auto idle = measureFor (seconds, audio);
    audio.playing = true;
    runMessageLoopFor (settleMs);
    const auto playing = measureFor (seconds, audio);
    const auto playingEmpty = measureEmptyWindow();

    auto editor = openEditorWindow (instance, width);
    if (editor == nullptr)
    {
        audio.stopThread (2000);
        instance.releaseResources();
        error = "the plug-in has no editor";
        return false;
    }

    runMessageLoopFor (settleMs);
    const auto playingWithWindow = measureFor (seconds, audio);

    audio.playing = false;
    runMessageLoopFor (stoppedSettleMs);
    const auto stoppedWithWindow = measureFor (seconds, audio);

    editor.reset();
    runMessagesFor (100);
    const auto stoppedEmpty = measureEmptyWindow();

    audio.stopThread (2000);
    instance.releaseResources();

    figures.wakeUpMicroseconds = wakeUpCostMicroseconds();
    figures.audioPercent = playing.audio;
    figures.idlePercent = idle.messages;
    figures.playingPercent = playing.messages;
    figures.emptyWindowPlayingPercent = playingEmpty.messages - playing.messages;
    figures.emptyWindowStoppedPercent = stoppedEmpty.messages - idle.messages;
    figures.playingWindowPercent = playingWithWindow.messages - playingEmpty.messages;
    figures.stoppedWindowPercent = stoppedWithWindow.messages - stoppedEmpty.messages;
    figures.playingWindowWakeUps = playingWithWindow.messageWakeUps - playingEmpty.messageWakeUps;
    figures.stoppedWindowWakeUps = stoppedWithWindow.messageWakeUps - stoppedEmpty.messageWakeUps;
    figures.otherThreadsPercent = playing.others;
    figures.otherThreadsWithWindowPercent = playingWithWindow.others;
    return true;
   #else
    juce::ignoreUnused (plugin, figures);
    return false;
   #endif
}

juce::String describeWindowCpu (const WindowCpuFigures& figures, double seconds, int width, int height)
{
    const auto percent = [] (double value) { return juce::String (value, 2) + " % of one core"; };
    const auto wakeUps = [] (double perSecond)
    { return " (message thread and timers: " + juce::String (juce::roundToInt (perSecond)) + " more wake-ups a second)"; };

    return "measured over " + juce::String (seconds, 1) + " s each, window " + juce::String (width) + " x "
           + juce::String (height) + "\n"
           + "audio thread (the demo at the real rate): " + percent (figures.audioPercent) + "\n"
           + "message thread and timers without a window, idle: " + percent (figures.idlePercent)
           + "; playing: " + percent (figures.playingPercent) + "\n"
           + "the host's own empty window of that size, playing: " + percent (figures.emptyWindowPlayingPercent)
           + "; stopped: " + percent (figures.emptyWindowStoppedPercent) + "\n"
           + "window while playing, beyond the audio and the empty window: " + percent (figures.playingWindowPercent)
           + wakeUps (figures.playingWindowWakeUps) + "\n"
           + "window with the host stopped, beyond the empty window: " + percent (figures.stoppedWindowPercent)
           + wakeUps (figures.stoppedWindowWakeUps) + "\n"
           + "other threads, playing without a window: " + percent (figures.otherThreadsPercent)
           + "; with the plug-in's window: " + percent (figures.otherThreadsWithWindowPercent) + "\n"
           + "one sleep and wake-up of a thread costs " + juce::String (figures.wakeUpMicroseconds, 1)
           + " us of CPU on this machine\n";
}
} // namespace Vandrell::Host
