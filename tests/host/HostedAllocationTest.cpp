// The audio thread inside the plug-in's own VST3 process call touches no heap: the built bundle
// loaded through JUCE's VST3 hosting, its IAudioProcessor::process called directly from a
// thread of the test's own, as a DAW's audio thread calls it. Blocks of 64 samples at 48 kHz
// with four stereo sidechains, parameter automation and bypass toggles in the blocks' own
// parameter changes, and state loads on the main thread between blocks. Every heap call the
// audio thread makes inside process counts (malloc level, so FFTW's and the framework's count
// too); the main thread's work is not counted.

#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"
#include "tools/host/PluginHost.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include "tests/support/ModuleProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Vandrell;
using namespace Vandrell::Host;
using namespace Steinberg;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };
constexpr double rate = 48000.0;
constexpr int blockSize = 64;
constexpr int numSidechains = 4;
constexpr int numBlocks = 1000;
constexpr int blocksBetweenStateCalls = 100;

//==============================================================================
// The host's objects live as long as the test that owns them: no reference counting, and no
// interfaces beyond their own.
template <typename Interface>
class HostObject : public Interface
{
public:
    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// The host's side of the block's parameter changes: fixed storage, one point per parameter,
// nothing allocated, nothing counted.
class ValueQueue final : public HostObject<Vst::IParamValueQueue>
{
public:
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return numPoints; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= numPoints)
            return kResultFalse;
        sampleOffset = offset;
        value = pointValue;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        offset = sampleOffset;
        pointValue = value;
        numPoints = 1;
        index = 0;
        return kResultTrue;
    }

    Vst::ParamID id = 0;
    int32 numPoints = 0;
    int32 offset = 0;
    Vst::ParamValue pointValue = 0.0;
};

class ParameterChanges final : public HostObject<Vst::IParameterChanges>
{
public:
    int32 PLUGIN_API getParameterCount() override { return count; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < count ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (int32 i = 0; i < count; ++i)
            if (queues[(size_t) i].id == id)
            {
                index = i;
                return &queues[(size_t) i];
            }

        if (count == (int32) queues.size())
            return nullptr;

        index = count;
        auto& queue = queues[(size_t) count++];
        queue.id = id;
        queue.numPoints = 0;
        return &queue;
    }

    void clear() { count = 0; }

    void set (Vst::ParamID id, double value, int32 sampleOffset = 0)
    {
        int32 index = 0;
        if (auto* queue = addParameterData (id, index))
            queue->addPoint (sampleOffset, value, index);
    }

private:
    std::array<ValueQueue, 256> queues;
    int32 count = 0;
};

//==============================================================================
struct Totals
{
    std::size_t allocations = 0, frees = 0;
    int refusedBlocks = 0, blocksWithNonFiniteOutput = 0, blocksWithSound = 0;
    std::string firstSite;
};

class HostedAllocation : public ::testing::TestWithParam<bool> // envelope mode: broadband engine
{
protected:
    void SetUp() override
    {
        VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();

        juce::String error;
        plugin = LoadedPlugin::load (bundle, rate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        processor = Testing::preparedModuleProcessor (*plugin, rate, blockSize, error);
        ASSERT_NE (processor, nullptr) << error;
        ASSERT_EQ (plugin->instance().getTotalNumInputChannels(), 2 + 2 * numSidechains);

        for (auto* name : { "Bypass", "Envelope Mode", "Output Gain", "Input 1 Spectral Mode", "Input 3 Spectral Mode",
                            "Input 1 Attack", "Input 2 Duck Amount", "Input 2 HP Enabled", "Input 2 HP Freq",
                            "Input 3 LP Enabled", "Input 3 LP Freq", "Input 4 Lookahead", "Input 4 Mute", "Input 1 Shape" })
        {
            // The hosting side names each parameter by its VST3 ID, in decimal.
            auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (plugin->findParameter (name));
            ASSERT_NE (parameter, nullptr) << name;
            ids[name] = (Vst::ParamID) parameter->getParameterID().getLargeIntValue();
        }

        main = TestSignals::noise (numBlocks * blockSize, 0.5f, 7);
        for (int k = 0; k < numSidechains; ++k)
            sidechains[(size_t) k] = TestSignals::kickPattern (rate, numBlocks * blockSize, 6000 + 700 * k, 300 * k);

        for (auto& channel : channels)
            channel.assign ((size_t) blockSize, 0.0f);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->release();
        if (plugin != nullptr)
            plugin->instance().releaseResources();
    }

    // One block on the calling thread; only the process call itself is counted.
    void runBlock (int block, bool envelopeMode, Totals& totals)
    {
        const int start = block * blockSize;
        for (int c = 0; c < 2; ++c)
            std::copy (main.begin() + start, main.begin() + start + blockSize, channels[(size_t) c].begin());
        for (int k = 0; k < numSidechains; ++k)
            for (int c = 0; c < 2; ++c)
                std::copy (sidechains[(size_t) k].begin() + start, sidechains[(size_t) k].begin() + start + blockSize,
                           channels[(size_t) (2 + 2 * k + c)].begin());

        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data();

        std::array<Vst::AudioBusBuffers, 1 + numSidechains> inputs {};
        for (int bus = 0; bus <= numSidechains; ++bus)
        {
            inputs[(size_t) bus].numChannels = 2;
            inputs[(size_t) bus].channelBuffers32 = pointers.data() + 2 * bus;
        }

        Vst::AudioBusBuffers output {};
        output.numChannels = 2;
        output.channelBuffers32 = outputPointers.data();
        for (size_t c = 0; c < 2; ++c)
        {
            outputChannels[c].assign ((size_t) blockSize, 0.0f);
            outputPointers[c] = outputChannels[c].data();
        }

        // Automation: every block moves some parameters; bypass goes on for 30 blocks of every 100.
        changes.clear();
        if (block == 0)
        {
            changes.set (ids["Envelope Mode"], envelopeMode ? 1.0 : 0.0);
            changes.set (ids["Input 1 Spectral Mode"], 0.0);
            changes.set (ids["Input 3 Spectral Mode"], 0.0);
            changes.set (ids["Input 2 HP Enabled"], 1.0);
            changes.set (ids["Input 3 LP Enabled"], 1.0);
        }
        changes.set (ids["Output Gain"], 0.5 + 0.2 * std::sin (block * 0.05), block % blockSize);
        changes.set (ids["Input 1 Attack"], (block % 10) / 10.0);
        changes.set (ids["Input 2 Duck Amount"], 0.3 + 0.05 * (block % 7));
        changes.set (ids["Input 2 HP Freq"], (block % 50) / 50.0);
        changes.set (ids["Input 3 LP Freq"], 1.0 - (block % 40) / 80.0);
        if (block % 25 == 0)
        {
            changes.set (ids["Input 4 Lookahead"], (block % 75) / 75.0); // changes the latency
            changes.set (ids["Input 4 Mute"], (block / 25) % 2 == 0 ? 1.0 : 0.0);
            changes.set (ids["Input 1 Shape"], ((block / 25) % 6) / 5.0);
        }
        if (block % 100 == 40 || block % 100 == 70)
            changes.set (ids["Bypass"], block % 100 == 40 ? 1.0 : 0.0);

        Vst::ProcessContext context {};
        context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
        context.sampleRate = rate;
        context.tempo = 120.0;
        context.projectTimeSamples = start;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = 1 + numSidechains;
        data.numOutputs = 1;
        data.inputs = inputs.data();
        data.outputs = &output;
        data.inputParameterChanges = &changes;
        data.outputParameterChanges = &outputChanges;
        data.processContext = &context;
        outputChanges.clear();

        tresult result = kResultFalse;
        {
            TestSupport::ScopedAllocationCounter counter;
            result = processor->process (data);
            totals.allocations += counter.allocations();
            totals.frees += counter.frees();
            if (totals.firstSite.empty() && counter.allocations() > 0)
                totals.firstSite = "block " + std::to_string (block) + ":\n" + counter.firstAllocationSite();
        }

        if (result != kResultTrue)
            ++totals.refusedBlocks;

        float peak = 0.0f;
        for (auto& channel : outputChannels)
            for (float x : channel)
            {
                if (! std::isfinite (x))
                {
                    ++totals.blocksWithNonFiniteOutput;
                    return;
                }
                peak = std::max (peak, std::abs (x));
            }

        if (peak > 0.01f)
            ++totals.blocksWithSound;
    }

    std::unique_ptr<LoadedPlugin> plugin;
    Vst::IAudioProcessor* processor = nullptr;
    std::map<std::string, Vst::ParamID> ids;

    std::vector<float> main;
    std::array<std::vector<float>, numSidechains> sidechains;
    std::array<std::vector<float>, 2 + 2 * numSidechains> channels;
    std::array<float*, 2 + 2 * numSidechains> pointers {};
    std::array<std::vector<float>, 2> outputChannels;
    std::array<float*, 2> outputPointers {};
    ParameterChanges changes, outputChanges;
};

TEST_P (HostedAllocation, TheAudioThreadAllocatesNothingInsideProcess)
{
    const bool envelopeMode = GetParam();
    Totals totals;
    juce::MemoryBlock savedState;

    for (int first = 0; first < numBlocks; first += blocksBetweenStateCalls)
    {
        // The audio thread: a thread of its own, as in a DAW; the main thread waits meanwhile.
        std::thread audio ([&]
        {
            for (int block = first; block < juce::jmin (numBlocks, first + blocksBetweenStateCalls); ++block)
                runBlock (block, envelopeMode, totals);
        });
        audio.join();

        // Between blocks, on the main thread: save the state, and load it again a stretch
        // later, when the automation has moved on (lookahead, so the latency changes too).
        if ((first / blocksBetweenStateCalls) % 2 == 0)
            savedState = plugin->saveState();
        else
            ASSERT_TRUE (plugin->loadState (savedState));
    }

    const char* engine = envelopeMode ? "broadband" : "spectral";
    RecordProperty ("allocations_per_1000_blocks", std::to_string (totals.allocations * 1000 / numBlocks));
    RecordProperty ("frees_per_1000_blocks", std::to_string (totals.frees * 1000 / numBlocks));
    std::printf ("%s engine: %zu allocations and %zu frees on the audio thread in %d blocks of %d samples\n",
                 engine, totals.allocations, totals.frees, numBlocks, blockSize);

    EXPECT_EQ (totals.refusedBlocks, 0) << engine;
    EXPECT_EQ (totals.blocksWithNonFiniteOutput, 0) << engine;
    EXPECT_GT (totals.blocksWithSound, numBlocks / 4) << engine << ": the blocks did not run through the plug-in";
    EXPECT_EQ (totals.allocations, 0u) << engine << " engine: the audio thread allocated inside process; the first came from "
                                       << totals.firstSite;
    EXPECT_EQ (totals.frees, 0u) << engine;
}

INSTANTIATE_TEST_SUITE_P (BothEngines, HostedAllocation, ::testing::Values (false, true),
                          [] (const auto& engine) { return engine.param ? "Broadband" : "Spectral"; });
} // namespace
