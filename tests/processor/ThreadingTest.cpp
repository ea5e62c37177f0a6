#include "tests/processor/ProcessorTesting.h"
#include "tests/support/Signals.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The processor as a busy host drives it: an audio thread running blocks under the callback
// lock, as the framework's VST3 wrapper does, and state, preparation and parameter calls on
// other threads. Every wait here is bounded, so a fault fails a test instead of hanging it.
using namespace Vandrell;
using namespace Vandrell::ProcessorTesting;
using namespace std::chrono_literals;

namespace
{
constexpr auto patience = 3s;

// Runs `call` on a thread of its own; answers whether it finished within `limit`. The thread
// is joined in any case (once whatever held it up has let go).
class BoundedCall
{
public:
    explicit BoundedCall (std::function<void()> call)
        : thread ([this, call]
                  {
                      call();
                      const std::lock_guard<std::mutex> lock (mutex);
                      finished = true;
                      done.notify_all();
                  })
    {
    }

    ~BoundedCall() { thread.join(); }

    bool finishesWithin (std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return done.wait_for (lock, limit, [this] { return finished; });
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

// Holds the processor's callback lock on a thread of its own until released, as the audio
// thread does while a block runs.
class CallbackLockHolder
{
public:
    explicit CallbackLockHolder (VandrellAudioProcessor& processor)
        : thread ([this, &processor]
                  {
                      const juce::ScopedLock lock (processor.getCallbackLock());
                      std::unique_lock<std::mutex> guard (mutex);
                      held = true;
                      changed.notify_all();
                      changed.wait (guard, [this] { return released; });
                  })
    {
        std::unique_lock<std::mutex> guard (mutex);
        changed.wait (guard, [this] { return held; });
    }

    ~CallbackLockHolder()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            released = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    std::thread thread;
};

// An audio thread: blocks of kick and noise, each under the callback lock, counted.
class AudioThread
{
public:
    AudioThread (VandrellAudioProcessor& p, int blockSize) : processor (p), buffer (totalChannels, blockSize)
    {
        thread = std::thread ([this, blockSize]
        {
            const auto kick = TestSignals::kickPattern (48000.0, blockSize, 48000);
            const auto noise = TestSignals::noise (blockSize, 0.25f);
            juce::MidiBuffer midi;

            while (! stop.load())
            {
                for (int channel = 0; channel < totalChannels; ++channel)
                    buffer.copyFrom (channel, 0, channel < mainChannels ? noise.data() : kick.data(), blockSize);

                {
                    const juce::ScopedLock lock (processor.getCallbackLock());
                    processor.processBlock (buffer, midi);
                }

                for (int channel = 0; channel < mainChannels; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        if (! std::isfinite (buffer.getSample (channel, i)))
                            nonFinite = true;

                blocks.fetch_add (1);
                std::this_thread::sleep_for (100us);
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    // Waits (bounded) until `count` more blocks have finished.
    bool waitForBlocks (int count)
    {
        const int target = blocks.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (blocks.load() < target)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (50us);
        }
        return true;
    }

    std::atomic<bool> nonFinite { false };

private:
    VandrellAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    std::atomic<int> blocks { 0 };
    std::atomic<bool> stop { false };
    std::thread thread;
};

// A host that, told of a latency change, waits for its audio thread to finish a block before
// it answers (as a host that restarts its engine does).
struct WaitingHost : juce::AudioProcessorListener
{
    explicit WaitingHost (AudioThread& a) : audio (a) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;

        ++latencyChanges;
        if (! audio.waitForBlocks (1))
            blockMissed = true;
    }

    AudioThread& audio;
    std::atomic<int> latencyChanges { 0 };
    std::atomic<bool> blockMissed { false };
};

juce::MemoryBlock stateWithLookahead (float ms)
{
    VandrellAudioProcessor source;
    auto* lookahead = source.parameters.getParameter (ParamIDs::inputLookahead (0));
    lookahead->setValueNotifyingHost (lookahead->convertTo0to1 (ms));
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

class ThreadingFixture : public ProcessorFixture
{
};
} // namespace

TEST_F (ThreadingFixture, StateCallsAndParameterChangesNeverWaitForTheCallbackLock)
{
    prepare();
    const auto state = stateWithLookahead (5.0f);

    const std::pair<const char*, std::function<void()>> cases[] = {
        { "load", [&] { processor->setStateInformation (state.getData(), (int) state.getSize()); } },
        { "save", [&] { juce::MemoryBlock block; processor->getStateInformation (block); } },
        { "parameter change", [&] { parameter (ParamIDs::inputDuckAmount (1)).setValueNotifyingHost (0.3f); } },
    };

    for (const auto& [name, call] : cases)
    {
        auto audioThreadInsideABlock = std::make_unique<CallbackLockHolder> (*processor);
        BoundedCall hostCall (call);
        EXPECT_TRUE (hostCall.finishesWithin (patience)) << name << " waited for the callback lock";
        audioThreadInsideABlock.reset(); // lets a waiting call through before it is joined
    }
}

TEST_F (ThreadingFixture, HostThatWaitsForItsAudioThreadHearsOfTheLatencyWithoutDeadlock)
{
    prepare (48000.0, 256);
    const auto withLookahead = stateWithLookahead (10.0f);
    const auto withoutLookahead = stateWithLookahead (0.0f);

    AudioThread audio (*processor, 256);
    ASSERT_TRUE (audio.waitForBlocks (2));
    WaitingHost host (audio);
    processor->addListener (&host);

    const std::pair<const char*, std::function<void()>> cases[] = {
        { "load adding lookahead", [&] { processor->setStateInformation (withLookahead.getData(), (int) withLookahead.getSize()); } },
        { "preparation at another rate", [&] { processor->prepareToPlay (96000.0, 256); } },
        { "load removing the lookahead", [&] { processor->setStateInformation (withoutLookahead.getData(), (int) withoutLookahead.getSize()); } },
        { "load adding it at that rate", [&] { processor->setStateInformation (withLookahead.getData(), (int) withLookahead.getSize()); } },
    };

    int expectedChanges = 0;
    for (const auto& [name, call] : cases)
    {
        BoundedCall hostCall (call);
        EXPECT_TRUE (hostCall.finishesWithin (2 * patience)) << name;
        EXPECT_EQ (host.latencyChanges.load(), ++expectedChanges) << name;
        EXPECT_FALSE (host.blockMissed.load()) << name << ": the audio thread was held while the host was told";
    }

    EXPECT_EQ (processor->getLatencySamples(), 2048 + 960);
    processor->removeListener (&host);
    EXPECT_FALSE (audio.nonFinite.load());
}

TEST_F (ThreadingFixture, BlockThatCannotTakeTheCallbackLockOutputsSilenceAndTouchesNothing)
{
    prepare (48000.0, 256);
    const auto noise = TestSignals::noise (256, 0.5f);
    fill (&noise, &noise, 0, 0);
    process();
    const int meterFrames = processor->meters.getPublicationCount();

    {
        // Another thread inside the lock, as a preparation resizing the engines would be.
        CallbackLockHolder preparation (*processor);
        fill (&noise, &noise, 0, 0);
        process();
    }

    for (int channel = 0; channel < totalChannels; ++channel)
        EXPECT_EQ (buffer.getMagnitude (channel, 0, buffer.getNumSamples()), 0.0f) << "channel " << channel;
    EXPECT_EQ (processor->meters.getPublicationCount(), meterFrames);

    // With the lock free again, blocks run, whether or not the caller holds it.
    fill (&noise, &noise, 0, 0);
    process();
    EXPECT_EQ (processor->meters.getPublicationCount(), meterFrames + 1);
}

// Audio blocks, automation, saves, loads, re-preparation with audio paused and the editor's
// reads at once. It asserts little beyond finite output: run under ThreadSanitizer it fails on
// any race among them.
TEST_F (ThreadingFixture, HostAudioAndDisplayThreadsRunTogether)
{
    prepare (48000.0, 128);
    const auto state = stateWithLookahead (3.0f);
    std::atomic<bool> stop { false };

    auto audio = std::make_unique<AudioThread> (*processor, 128);

    std::thread automation ([&]
    {
        auto& lookahead = parameter (ParamIDs::inputLookahead (1));
        auto& mode = parameter (ParamIDs::envelopeMode);
        auto& length = parameter (ParamIDs::envelopeLengthMs);
        for (int step = 0; ! stop.load(); ++step)
        {
            lookahead.setValueNotifyingHost ((float) (step % 5) / 4.0f);
            mode.setValueNotifyingHost (step % 7 == 0 ? 1.0f : 0.0f);
            length.setValueNotifyingHost ((float) (step % 3) / 2.0f);
            std::this_thread::sleep_for (200us);
        }
    });

    std::thread host ([&]
    {
        for (int round = 0; round < 12; ++round)
        {
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            processor->setStateInformation (state.getData(), (int) state.getSize());
            processor->setStateInformation (saved.getData(), (int) saved.getSize());
            std::this_thread::sleep_for (2ms);
        }
        stop = true;
    });

    // The editor's side: meters, analyser, display values and shape edits.
    int frames = 0;
    while (! stop.load())
    {
        const auto meters = processor->meters.read();
        EXPECT_TRUE (std::isfinite (meters.totalReduction));
        if (processor->analyser.takeLatest())
            ++frames;
        EXPECT_TRUE (std::isfinite (processor->analyser.readableSnapshot().outputSpectrum[10]));
        EXPECT_TRUE (std::isfinite (processor->currentGain.load()));
        processor->spectralEngine.publishShapeCurves (processor->shapeCurves);
        processor->announceEngineLatency();
        std::this_thread::sleep_for (1ms);
    }

    host.join();
    automation.join();

    // Re-preparing with audio paused, as a host deactivating the plug-in does.
    audio.reset();
    processor->releaseResources();
    prepare (44100.0, 512);
    audio = std::make_unique<AudioThread> (*processor, 512);
    EXPECT_TRUE (audio->waitForBlocks (8));
    EXPECT_FALSE (audio->nonFinite.load());
}
