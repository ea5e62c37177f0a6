// Drives one processor the way a busy host project does, for a bounded time, and reports how
// long the audio thread waited for the callback lock and how long its blocks took:
//  - an audio thread runs 128-sample blocks at 48 kHz pace, each under the callback lock as
//    the framework's VST3 wrapper does;
//  - a host thread automates parameters, saves and loads the state, and now and then
//    re-prepares the processor with audio paused, as a host deactivating it does;
//  - the message thread opens and closes the editor and runs its timers.
// The editor is drawn into images rather than shown, so no window manager is needed.
// Usage: vandrell-thread-stress [--seconds N]   (N from 1 to 600, 20 by default)

#include "processor/VandrellAudioProcessor.h"

#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

using namespace Vandrell;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int blockSize = 128;
constexpr int numChannels = 2 + 2 * numSidechainInputs;

struct AudioFigures
{
    std::atomic<long long> longestWaitNs { 0 };
    std::atomic<long long> longestBlockNs { 0 };
    std::atomic<int> waitsOver100us { 0 };
    std::atomic<int> waitsOver250us { 0 };
    std::atomic<int> blocksOver1ms { 0 };
    std::atomic<int> contendedBlocks { 0 };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> nonFinite { false };
};

void keepLongest (std::atomic<long long>& longest, long long value)
{
    if (value > longest.load())
        longest.store (value);
}

class AudioThread
{
public:
    AudioThread (VandrellAudioProcessor& p, AudioFigures& f) : processor (p), figures (f)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    // Pauses the audio (bounded wait); answers whether it is paused.
    bool pause()
    {
        pauseRequested = true;
        const auto deadline = Clock::now() + std::chrono::seconds (2);
        while (! paused.load() && Clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        return paused.load();
    }

    void resume() { pauseRequested = false; }

    std::atomic<bool> realTime { false };

private:
    void run()
    {
        // Hosts run audio at real-time priority; without the permission, the figures include
        // whatever else the machine is doing.
        sched_param priority {};
        priority.sched_priority = sched_get_priority_max (SCHED_FIFO) - 10;
        realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority) == 0;

        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        std::minstd_rand random (7);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        const auto period = std::chrono::nanoseconds (1000000000LL * blockSize / 48000);
        auto next = Clock::now();
        long long sample = 0;

        while (! stop.load())
        {
            if (pauseRequested.load())
            {
                paused = true;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                next = Clock::now();
                continue;
            }
            paused = false;

            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                const float main = noise (random);
                const auto beat = sample % 24000;
                const float kick = beat < 4000 ? 0.9f * std::sin (0.0131f * (float) beat) * std::exp (-0.001f * (float) beat) : 0.0f;
                buffer.setSample (0, i, main);
                buffer.setSample (1, i, main);
                for (int channel = 2; channel < numChannels; ++channel)
                    buffer.setSample (channel, i, channel < 4 ? kick : 0.5f * kick);
            }

            // A wait is counted only when another thread held the lock: the time a free lock
            // takes is the machine's noise (preemption, the hypervisor), not the plug-in's.
            const auto& lock = processor.getCallbackLock();
            const auto start = Clock::now();
            const bool contended = ! lock.tryEnter();
            if (contended)
                lock.enter();
            const auto locked = Clock::now();
            processor.processBlock (buffer, midi);
            const auto finished = Clock::now();
            lock.exit();

            const auto waitNs = contended ? (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (locked - start).count()
                                          : 0LL;
            if (contended)
                ++figures.contendedBlocks;
            keepLongest (figures.longestWaitNs, waitNs);
            const auto blockNs = (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (finished - locked).count();
            keepLongest (figures.longestBlockNs, blockNs);
            if (blockNs > 1000000)
                ++figures.blocksOver1ms;
            if (waitNs > 100000)
                ++figures.waitsOver100us;
            if (waitNs > 250000)
                ++figures.waitsOver250us;

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        figures.nonFinite = true;

            ++figures.blocks;
            next += period;
            const auto now = Clock::now();
            if (next < now)
                next = now; // behind: no catching up with a burst
            std::this_thread::sleep_until (next);
        }
    }

    VandrellAudioProcessor& processor;
    AudioFigures& figures;
    std::atomic<bool> stop { false }, pauseRequested { false }, paused { false };
    std::thread thread;
};

// Two states that differ in engine, lookahead, envelope, shapes and labels.
juce::MemoryBlock makeState (bool variant)
{
    VandrellAudioProcessor source;
    auto set = [&source] (const juce::String& id, float value)
    {
        auto* parameter = source.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set (ParamIDs::envelopeMode, variant ? 1.0f : 0.0f);
    set (ParamIDs::inputLookahead (0), variant ? 12.0f : 3.0f);
    set (ParamIDs::envelopeLengthMs, variant ? 350.0f : 150.0f);
    set (ParamIDs::inputDuckAmount (1), variant ? 40.0f : 90.0f);
    source.setSidechainLabel (0, variant ? "Kick" : "Snare");

    SpectralShape shape;
    shape.addPoint (variant ? 200.0f : 3000.0f, 9.0f, 1.0f, Bell);
    source.loadSpectralShape (0, shape.toValueTree());

    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

int parseSeconds (int argc, char** argv)
{
    if (argc == 1)
        return 20;

    if (argc == 3 && std::string (argv[1]) == "--seconds")
    {
        const juce::String text (argv[2]);
        const int value = text.getIntValue();
        if (text.containsOnly ("0123456789") && value >= 1 && value <= 600)
            return value;
    }

    return -1;
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = parseSeconds (argc, argv);
    if (seconds < 0)
    {
        std::fprintf (stderr, "usage: vandrell-thread-stress [--seconds N], N from 1 to 600\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<VandrellAudioProcessor>();
    processor->setRateAndBufferSizeDetails (48000.0, blockSize);
    processor->prepareToPlay (48000.0, blockSize);

    const juce::MemoryBlock states[] = { makeState (false), makeState (true) };
    AudioFigures figures;
    auto audio = std::make_unique<AudioThread> (*processor, figures);

    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 }, saves { 0 }, prepares { 0 }, pauseFailures { 0 };

    std::thread host ([&]
    {
        std::minstd_rand random (11);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const juce::String automated[] = { ParamIDs::inputDuckAmount (0), ParamIDs::inputAttackTime (1),
                                           ParamIDs::inputReleaseTime (2), ParamIDs::outputGain,
                                           ParamIDs::inputLookahead (3), ParamIDs::inputBandLowFreq (0) };

        for (int tick = 1; ! stop.load(); ++tick)
        {
            for (const auto& id : automated)
                processor->parameters.getParameter (id)->setValueNotifyingHost (unit (random));

            if (tick % 50 == 0)
            {
                juce::MemoryBlock saved;
                processor->getStateInformation (saved);
                ++saves;
            }

            if (tick % 100 == 0)
            {
                const auto& state = states[(size_t) ((tick / 100) % 2)];
                processor->setStateInformation (state.getData(), (int) state.getSize());
                ++loads;
            }

            if (tick % 2000 == 0)
            {
                // A host deactivates the plug-in (audio stops), then activates it again.
                if (! audio->pause())
                    ++pauseFailures;
                processor->releaseResources();
                const double rate = (tick / 2000) % 2 == 0 ? 48000.0 : 44100.0;
                processor->setRateAndBufferSizeDetails (rate, blockSize);
                processor->prepareToPlay (rate, blockSize);
                ++prepares;
                audio->resume();
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The message thread: the editor opens and closes; its timers and the processor's run.
    struct EditorToggler : juce::Timer
    {
        EditorToggler (VandrellAudioProcessor& p, Clock::time_point e) : processor (p), end (e) { startTimer (700); }

        void timerCallback() override
        {
            if (Clock::now() >= end)
            {
                stopTimer();
                editor.reset();
                juce::MessageManager::getInstance()->stopDispatchLoop();
                return;
            }

            if (editor != nullptr)
            {
                editor.reset();
                return;
            }

            editor.reset (processor.createEditorIfNeeded());
            ++openings;
        }

        VandrellAudioProcessor& processor;
        Clock::time_point end;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        int openings = 0;
    };

    // Drawn into an image as a window would be, reading what the audio thread published.
    struct EditorPainter : juce::Timer
    {
        explicit EditorPainter (EditorToggler& t) : toggler (t) { startTimer (100); }

        void timerCallback() override
        {
            if (auto* editor = toggler.editor.get())
                editor->createComponentSnapshot (editor->getLocalBounds());
        }

        EditorToggler& toggler;
    };

    EditorToggler toggler (*processor, Clock::now() + std::chrono::seconds (seconds));
    EditorPainter painter (toggler);
    juce::MessageManager::getInstance()->runDispatchLoop();
    const int editorOpenings = toggler.openings;

    stop = true;
    host.join();
    const bool realTimeAudio = audio->realTime.load();
    audio.reset();

    std::printf ("thread stress, %d s: %d blocks of %d samples, %d loads, %d saves, %d preparations, %d editor openings\n",
                 seconds, figures.blocks.load(), blockSize, loads.load(), saves.load(), prepares.load(), editorOpenings);
    std::printf ("longest callback-lock wait: %lld us (blocks that found the lock taken: %d, waits over 100 us: %d, over 250 us: %d)\n",
                 figures.longestWaitNs.load() / 1000, figures.contendedBlocks.load(), figures.waitsOver100us.load(),
                 figures.waitsOver250us.load());
    std::printf ("longest processBlock: %lld us (blocks over 1 ms: %d)\n", figures.longestBlockNs.load() / 1000,
                 figures.blocksOver1ms.load());
    std::printf ("audio thread priority: %s\n", realTimeAudio ? "real-time" : "normal (no permission for real-time)");

    if (figures.nonFinite.load())
    {
        std::printf ("FAILED: output not finite\n");
        return 1;
    }

    if (pauseFailures.load() > 0)
    {
        std::printf ("FAILED: the audio thread did not pause for a preparation\n");
        return 1;
    }

    return 0;
}
