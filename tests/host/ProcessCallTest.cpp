// The module's IAudioProcessor called the way a careless host calls it, with ProcessData built by
// hand: blocks longer than the set-up maximum, a negative sample count, a sample size the setup
// did not announce, buses and channels missing or in excess, null bus arrays, refused setups and
// bus arrangements, bus calls with a direction or media type that names no bus, parameter points
// inside long blocks, parameter points that are not a number, and huge finite input to the
// spectral engine. Every call must touch only the memory the host gave, answer as VST3 says, and
// process what makes sense: a long block in pieces sounds as the same audio and parameter points
// in set-up-sized blocks, a sidechain the host does not feed is a silent sidechain, a point that
// is not a number changes nothing, and output stays finite.
//
// Built into the host tests, and on its own for the Windows module (run under Wine).

#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"
#include "tools/host/PluginHost.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include "tests/support/HostStream.h"
#include "tests/support/ModuleProcessor.h"
#include "tests/support/ParameterChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Vandrell;
using namespace Vandrell::Host;
using namespace Steinberg;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };
constexpr double rate = 48000.0;
constexpr int maxBlock = 512;
constexpr int numInputBuses = 5; // the main input and four sidechains
constexpr float sentinel = 7.0f;

//==============================================================================
// One loaded instance, prepared at 48 kHz for blocks of at most 512 with every bus stereo, and
// the module's own IAudioProcessor behind it.
struct Instance
{
    std::unique_ptr<LoadedPlugin> plugin;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;

    ~Instance()
    {
        if (processor != nullptr)
            processor->release();
    }
};

std::unique_ptr<Instance> loadInstance()
{
    auto instance = std::make_unique<Instance>();
    juce::String error;
    instance->plugin = LoadedPlugin::load (bundle, rate, maxBlock, error);
    if (instance->plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return nullptr;
    }

    instance->processor = Testing::preparedModuleProcessor (*instance->plugin, rate, maxBlock, error);
    if (instance->processor == nullptr)
    {
        ADD_FAILURE() << error;
        return nullptr;
    }
    instance->component = Testing::moduleComponent (instance->plugin->instance());

    return instance;
}

//==============================================================================
// The signals a host plays: a sine on the main input (left and right differ in level), a kick
// on sidechain 1 every quarter of a second (that ducks the main fully for a while), silence on the other sidechains, and loud noise for channels and buses that
// the plug-in does not have, which it must ignore.
struct Signals
{
    explicit Signals (int length)
        : mainLeft (TestSignals::sine (440.0, rate, length, 0.5f)),
          mainRight (TestSignals::sine (440.0, rate, length, 0.4f)),
          kick (TestSignals::kickPattern (rate, length, 12000, 3000)),
          silence ((size_t) length, 0.0f),
          junk (TestSignals::noise (length, 0.9f, 11))
    {
    }

    std::vector<float> mainLeft, mainRight, kick, silence, junk;
};

// How a host hands over one bus: how many channels it says, whether the array of channel
// pointers is null, and which channel pointers are null.
struct BusShape
{
    int numChannels = 2;
    bool nullArray = false;
    std::vector<int> nullChannels = {};
};

// How a host makes its calls: the buses it gives (their number may differ from the plug-in's),
// whether the arrays of buses are null, and the counts it states (by default the arrays' sizes).
struct CallShape
{
    std::vector<BusShape> inputs = std::vector<BusShape> ((size_t) numInputBuses);
    std::vector<BusShape> outputs = std::vector<BusShape> (1);
    bool nullInputs = false, nullOutputs = false;
    int statedInputs = -1, statedOutputs = -1; // -1: the number of buses given
    bool kickOnSidechain1 = true;
};

// The host's side of one call: buffers for every channel it gives, filled from the signals, and
// the output of the first output bus gathered after the call.
class HostCall
{
public:
    HostCall (const Signals& signals, const CallShape& shape, int start, int length)
        : numSamples (length)
    {
        const auto fill = [&] (int bus, int channel) -> const std::vector<float>&
        {
            if (bus == 0)
                return channel == 0 ? signals.mainLeft : channel == 1 ? signals.mainRight : signals.junk;
            if (bus == 1 && shape.kickOnSidechain1 && channel < 2)
                return signals.kick;
            if (bus < numInputBuses && channel < 2)
                return signals.silence;
            return signals.junk;
        };

        setUp (shape.inputs, inputChannels, inputPointers, inputBuses, [&] (int bus, int channel, std::vector<float>& samples)
        {
            const auto& source = fill (bus, channel);
            std::copy (source.begin() + start, source.begin() + start + length, samples.begin());
        });

        setUp (shape.outputs, outputChannels, outputPointers, outputBuses, [] (int, int, std::vector<float>& samples)
        {
            std::fill (samples.begin(), samples.end(), sentinel);
        });

        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = shape.statedInputs >= 0 || shape.statedInputs < -1 ? shape.statedInputs : (int32) inputBuses.size();
        data.numOutputs = shape.statedOutputs >= 0 || shape.statedOutputs < -1 ? shape.statedOutputs : (int32) outputBuses.size();
        data.inputs = shape.nullInputs || inputBuses.empty() ? nullptr : inputBuses.data();
        data.outputs = shape.nullOutputs || outputBuses.empty() ? nullptr : outputBuses.data();
    }

    tresult run (Vst::IAudioProcessor& processor) { return processor.process (data); }

    // A channel of an output bus as the host reads it after the call.
    const std::vector<float>& output (size_t bus, size_t channel) const { return outputChannels[bus][channel]; }
    size_t numOutputChannels (size_t bus) const { return bus < outputChannels.size() ? outputChannels[bus].size() : 0; }

    Vst::ProcessData data;
    const int numSamples;

private:
    template <typename Fill>
    void setUp (const std::vector<BusShape>& shapes, std::vector<std::vector<std::vector<float>>>& channels,
                std::vector<std::vector<float*>>& pointers, std::vector<Vst::AudioBusBuffers>& buses, Fill fill)
    {
        channels.resize (shapes.size());
        pointers.resize (shapes.size());
        buses.resize (shapes.size());

        for (size_t bus = 0; bus < shapes.size(); ++bus)
        {
            const auto& shape = shapes[bus];
            const auto count = (size_t) std::max (0, shape.numChannels);
            channels[bus].assign (count, std::vector<float> ((size_t) numSamples, 0.0f));
            pointers[bus].assign (std::max (count, size_t { 1 }), nullptr);

            for (size_t c = 0; c < count; ++c)
            {
                fill ((int) bus, (int) c, channels[bus][c]);
                if (std::find (shape.nullChannels.begin(), shape.nullChannels.end(), (int) c) == shape.nullChannels.end())
                    pointers[bus][c] = channels[bus][c].data();
            }

            buses[bus] = {};
            buses[bus].numChannels = shape.numChannels;
            buses[bus].channelBuffers32 = shape.nullArray ? nullptr : pointers[bus].data();
        }
    }

    std::vector<std::vector<std::vector<float>>> inputChannels, outputChannels;
    std::vector<std::vector<float*>> inputPointers, outputPointers;
    std::vector<Vst::AudioBusBuffers> inputBuses, outputBuses;
};

// The first output bus's left and right channels over a run of calls.
struct Output
{
    std::vector<float> left, right;

    void append (const HostCall& call)
    {
        if (call.numOutputChannels (0) < 2)
            return;
        left.insert (left.end(), call.output (0, 0).begin(), call.output (0, 0).end());
        right.insert (right.end(), call.output (0, 1).begin(), call.output (0, 1).end());
    }

    int nonFinite() const
    {
        const auto count = [] (const std::vector<float>& v)
        { return (int) std::count_if (v.begin(), v.end(), [] (float x) { return ! std::isfinite (x); }); };
        return count (left) + count (right);
    }
};

// Renders `length` samples from `start` in calls of at most `callSize`, each answered kResultTrue.
Output render (Instance& instance, const Signals& signals, const CallShape& shape, int start, int length, int callSize)
{
    Output output;
    for (int position = start; position < start + length; position += callSize)
    {
        HostCall call (signals, shape, position, std::min (callSize, start + length - position));
        EXPECT_EQ (call.run (*instance.processor), kResultTrue) << "call at " << position;
        output.append (call);
    }
    return output;
}

// The first sample where two outputs differ, or -1; lengths that differ count at the shorter end.
int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    const auto n = std::min (a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return (int) i;
    return a.size() == b.size() ? -1 : (int) n;
}

void expectSameOutput (const Output& actual, const Output& expected)
{
    const int left = firstDifference (actual.left, expected.left);
    const int right = firstDifference (actual.right, expected.right);
    EXPECT_EQ (left, -1) << "left differs at " << left << ": "
                         << (left >= 0 && (size_t) left < actual.left.size() ? actual.left[(size_t) left] : NAN) << " where "
                         << (left >= 0 && (size_t) left < expected.left.size() ? expected.left[(size_t) left] : NAN);
    EXPECT_EQ (right, -1) << "right differs at " << right;
}

//==============================================================================
// The host's side of one call's parameter changes: points for several parameters, each queue in
// the order of its offsets, as VST3 has them.
class ParameterPoints final : public Vst::IParameterChanges
{
public:
    struct Point
    {
        int32 offset;
        double value;
    };

    void add (Vst::ParamID id, std::vector<Point> points)
    {
        if (! points.empty())
            queues.push_back (Queue (id, std::move (points)));
    }

    // The points a host gives the call of the samples [start, start + length) of this call, their
    // offsets from that call's start: those that fall in it, those before the whole call with the
    // first call, and those after it with the last.
    ParameterPoints piece (int32 start, int32 length, int32 callLength) const
    {
        ParameterPoints result;
        for (const auto& queue : queues)
        {
            std::vector<Point> points;
            for (const auto& point : queue.points)
                if ((start == 0 || point.offset >= start) && (start + length >= callLength || point.offset < start + length))
                    points.push_back ({ point.offset - start, point.value });
            result.add (queue.id, std::move (points));
        }
        return result;
    }

    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && (size_t) index < queues.size() ? &queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

private:
    class Queue final : public Vst::IParamValueQueue
    {
    public:
        Queue (Vst::ParamID idIn, std::vector<Point> pointsIn) : id (idIn), points (std::move (pointsIn)) {}

        tresult PLUGIN_API queryInterface (const TUID, void** object) override
        {
            *object = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
        {
            if (index < 0 || (size_t) index >= points.size())
                return kResultFalse;
            offset = points[(size_t) index].offset;
            value = points[(size_t) index].value;
            return kResultTrue;
        }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

        Vst::ParamID id;
        std::vector<Point> points;
    };

    std::vector<Queue> queues;
};

Vst::ParamID parameterId (Instance& instance, const char* name)
{
    // The hosting side names each parameter by its VST3 ID, in decimal.
    auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (instance.plugin->findParameter (name));
    EXPECT_NE (parameter, nullptr) << name;
    return parameter != nullptr ? (Vst::ParamID) parameter->getParameterID().getLargeIntValue() : 0;
}

constexpr int warmUp = 8 * maxBlock; // past the spectral engine's 2048-sample latency
} // namespace

//==============================================================================
// A block longer than the set-up maximum is processed whole, in pieces no longer than it: its
// output is the output of the same audio handed over in blocks of 512.
TEST (ProcessCall, LongBlocksSoundAsTheSameAudioInSetUpSizedBlocks)
{
    for (const int length : { 513, 1024, 4096, 1000000 })
    {
        SCOPED_TRACE (length);
        const Signals signals (warmUp + length);
        auto whole = loadInstance();
        auto pieces = loadInstance();
        ASSERT_TRUE (whole != nullptr && pieces != nullptr);

        render (*whole, signals, {}, 0, warmUp, maxBlock);
        render (*pieces, signals, {}, 0, warmUp, maxBlock);

        const auto expected = render (*pieces, signals, {}, warmUp, length, maxBlock);
        const auto actual = render (*whole, signals, {}, warmUp, length, length);

        ASSERT_EQ (actual.left.size(), (size_t) length);
        EXPECT_GT (TestSignals::peak (expected.left, 0, length), 0.2f) << "the main input is not heard: nothing compared";
        expectSameOutput (actual, expected);
    }
}

// Cutting a long block into pieces, and handing each piece its parameter points, takes no heap:
// the audio thread allocates nothing inside process.
TEST (ProcessCall, LongBlocksAllocateNothing)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();

    constexpr int length = 16 * maxBlock + 100;
    const Signals signals (maxBlock + length);
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    HostCall first (signals, {}, 0, maxBlock), longCall (signals, {}, maxBlock, length);
    ParameterPoints points;
    points.add (parameterId (*instance, "Output Gain"), { { 10, 0.2 }, { 3000, 0.8 }, { length - 1, 0.4 } });
    points.add (parameterId (*instance, "Input 1 Duck Amount"), { { 700, 0.3 }, { 5000, 0.9 } });
    longCall.data.inputParameterChanges = &points;
    size_t allocations = 0;
    std::string site;
    tresult answer = kInternalError;

    std::thread audio ([&]
    {
        first.run (*instance->processor); // the thread's first call, as a host's audio thread makes it
        TestSupport::ScopedAllocationCounter counter;
        answer = longCall.run (*instance->processor);
        allocations = counter.allocations();
        site = counter.firstAllocationSite();
    });
    audio.join();

    EXPECT_EQ (answer, kResultTrue);
    EXPECT_EQ (allocations, 0u) << "the first allocation came from\n" << site;
}

// Parameter points inside a long block go with the piece they fall in, as the host's call of that
// piece would carry them: the long block sounds, sample for sample, as the same audio and points
// handed over in blocks of 512. Points before the block go with the first piece, those after it
// with the last.
TEST (ProcessCall, LongBlocksApplyEachParameterPointInThePieceItFallsIn)
{
    struct Case
    {
        const char* what;
        int length;
        std::vector<std::pair<const char*, std::vector<ParameterPoints::Point>>> points;
    };
    const Case cases[] = {
        { "Output Gain steps in 4096", 4096, { { "Output Gain", { { 100, 0.2 }, { 1500, 0.9 }, { 1501, 0.0 }, { 3000, 0.6 } } } } },
        { "a duck amount, the gain, bypass and the engine mode in 8292",
          16 * maxBlock + 100,
          { { "Input 1 Duck Amount", { { 0, 1.0 }, { 700, 0.1 }, { 5000, 0.5 } } },
            { "Output Gain", { { 511, 0.0 }, { 512, 1.0 }, { 8000, 0.3 } } },
            { "Bypass", { { 2048, 1.0 }, { 4100, 0.0 } } },
            { "Envelope Mode", { { 6000, 1.0 } } } } },
        { "points before and after a 2000-sample block", 2000,
          { { "Output Gain", { { -40, 0.1 }, { 600, 0.8 }, { 2000, 0.4 }, { 99999, 0.7 } } } } },
        { "a point every 50 samples in 100000", 100000, { { "Output Gain", {} } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const Signals signals (warmUp + c.length);
        auto whole = loadInstance();
        auto pieces = loadInstance();
        ASSERT_TRUE (whole != nullptr && pieces != nullptr);

        ParameterPoints points;
        for (const auto& [name, list] : c.points)
        {
            auto queue = list;
            if (queue.empty()) // the dense case: a ramp of points
                for (int32 offset = 0; offset < c.length; offset += 50)
                    queue.push_back ({ offset, (offset / 50 % 40) / 40.0 });
            points.add (parameterId (*whole, name), queue);
        }

        render (*whole, signals, {}, 0, warmUp, maxBlock);
        render (*pieces, signals, {}, 0, warmUp, maxBlock);

        Output expected, actual;
        for (int start = 0; start < c.length; start += maxBlock)
        {
            const auto length = std::min (maxBlock, c.length - start);
            HostCall call (signals, {}, warmUp + start, length);
            auto piece = points.piece (start, length, c.length);
            call.data.inputParameterChanges = &piece;
            ASSERT_EQ (call.run (*pieces->processor), kResultTrue);
            expected.append (call);
        }
        {
            HostCall call (signals, {}, warmUp, c.length);
            call.data.inputParameterChanges = &points;
            ASSERT_EQ (call.run (*whole->processor), kResultTrue);
            actual.append (call);
        }

        ASSERT_EQ (actual.left.size(), (size_t) c.length);
        EXPECT_GT (TestSignals::peak (expected.left, 0, c.length), 0.1f) << "the main input is not heard: nothing compared";
        expectSameOutput (actual, expected);
    }
}

// A parameter point that is not a number names no value: the parameter keeps the value it had,
// as if the host had not sent the point, in calls of 512 and in long blocks cut into pieces alike
// (a NaN point once reached the processor's parameters, the state saved value="nan", and a
// reloaded project came back at the default: Output Gain 6 dB -> 0 dB). Points outside 0..1,
// the infinities and huge values included, are limited to it. Each run plays, saves and reloads
// exactly as the same run with every NaN point left out and every other point limited to 0..1.
TEST (ProcessCall, ParameterPointsThatAreNotANumberChangeNothing)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    using Points = std::vector<std::pair<const char*, std::vector<ParameterPoints::Point>>>;
    struct Call
    {
        int length;
        Points points;
    };
    struct Case
    {
        const char* what;
        std::vector<Call> calls;
    };
    const Case cases[] = {
        { "Output Gain 0.75, then NaN in the next call",
          { { maxBlock, { { "Output Gain", { { 0, 0.75 } } } } }, { maxBlock, { { "Output Gain", { { 0, nan } } } } }, { maxBlock, {} } } },
        { "0.3 then NaN in one call", { { maxBlock, { { "Output Gain", { { 0, 0.3 }, { 400, nan } } } } }, { maxBlock, {} } } },
        { "NaN then 0.6 in one call", { { maxBlock, { { "Output Gain", { { 0, nan }, { 300, 0.6 } } } } }, { maxBlock, {} } } },
        { "-NaN on a duck amount, the engine mode and bypass",
          { { maxBlock, { { "Input 1 Duck Amount", { { 0, 0.75 } } }, { "Envelope Mode", { { 0, 1.0 } } }, { "Bypass", { { 0, 1.0 } } } } },
            { maxBlock, { { "Input 1 Duck Amount", { { 10, -nan } } }, { "Envelope Mode", { { 20, -nan } } }, { "Bypass", { { 30, nan } } } } },
            { maxBlock, {} } } },
        { "a long block: 0.2, then NaN in a later piece", { { 4096, { { "Output Gain", { { 100, 0.2 }, { 3000, nan } } } } }, { maxBlock, {} } } },
        { "a long block: NaN last in its piece, 0.8 in the last piece",
          { { 4096, { { "Output Gain", { { 100, 0.4 }, { 500, nan }, { 3900, 0.8 } } } } }, { maxBlock, {} } } },
        { "a long block of NaN points after 0.9",
          { { maxBlock, { { "Output Gain", { { 0, 0.9 } } } } },
            { 16 * maxBlock + 100, { { "Output Gain", { { 0, nan }, { 600, nan }, { 5000, nan }, { 8291, nan } } } } },
            { maxBlock, {} } } },
        { "a long block with NaN before and after it",
          { { 2000, { { "Output Gain", { { -40, nan }, { 600, 0.8 }, { 1999, nan }, { 99999, nan } } } } }, { maxBlock, {} } } },
        { "-1, 2, the infinities and 1e30 limited to 0..1",
          { { maxBlock, { { "Output Gain", { { 0, 2.0 } } }, { "Input 1 Duck Amount", { { 0, -1.0 } } } } },
            { maxBlock, { { "Output Gain", { { 0, -inf } } }, { "Input 1 Duck Amount", { { 0, inf } } } } },
            { 4096, { { "Output Gain", { { 0, 0.5 }, { 1000, 1e30 }, { 3000, -1e30 } } }, { "Input 2 Duck Amount", { { 2500, inf } } } } },
            { maxBlock, {} } } },
    };

    const auto savedState = [] (Instance& instance)
    {
        Testing::HostStream stream;
        EXPECT_EQ (instance.component->getState (&stream), kResultOk);
        return std::string (stream.bytes().begin(), stream.bytes().end());
    };
    // Where two states part, with some text around it.
    const auto difference = [] (const std::string& a, const std::string& b)
    {
        const auto at = (size_t) (std::mismatch (a.begin(), a.begin() + (std::ptrdiff_t) std::min (a.size(), b.size()), b.begin()).first - a.begin());
        const auto from = at < 60 ? 0 : at - 60;
        return at == a.size() && at == b.size() ? std::string() : a.substr (from, 120) + "\n  where the other has\n" + b.substr (from, 120);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto sent = loadInstance();
        auto clean = loadInstance();
        ASSERT_TRUE (sent != nullptr && clean != nullptr);

        int length = warmUp;
        for (const auto& call : c.calls)
            length += call.length;
        const Signals signals (length);
        render (*sent, signals, {}, 0, warmUp, maxBlock);
        render (*clean, signals, {}, 0, warmUp, maxBlock);

        Output actual, expected;
        int position = warmUp;
        for (const auto& call : c.calls)
        {
            ParameterPoints points, cleanPoints;
            for (const auto& [name, list] : call.points)
            {
                std::vector<ParameterPoints::Point> cleaned;
                for (const auto& point : list)
                    if (! std::isnan (point.value))
                        cleaned.push_back ({ point.offset, std::clamp (point.value, 0.0, 1.0) });
                points.add (parameterId (*sent, name), list);
                cleanPoints.add (parameterId (*sent, name), cleaned);
            }
            HostCall withNaN (signals, {}, position, call.length), without (signals, {}, position, call.length);
            withNaN.data.inputParameterChanges = &points;
            without.data.inputParameterChanges = &cleanPoints;
            ASSERT_EQ (withNaN.run (*sent->processor), kResultTrue);
            ASSERT_EQ (without.run (*clean->processor), kResultTrue);
            actual.append (withNaN);
            expected.append (without);
            position += call.length;
        }
        EXPECT_EQ (actual.nonFinite(), 0);
        expectSameOutput (actual, expected);

        // Saved, the state is the one the run without those points saves, and a fresh instance
        // loads it back to the same.
        const auto state = savedState (*sent);
        EXPECT_EQ (difference (state, savedState (*clean)), "");
        auto reloaded = loadInstance();
        ASSERT_NE (reloaded, nullptr);
        Testing::HostStream stream (state.data(), state.size());
        EXPECT_EQ (reloaded->component->setState (&stream), kResultOk);
        EXPECT_EQ (difference (savedState (*reloaded), state), "");
    }
}

// A long block whose transport position is near the end of its range: each piece's position
// stays within it (UBSan reports the overflow), and the block is processed whole.
TEST (ProcessCall, LongBlocksNearTheEndOfTheTransportRange)
{
    constexpr int length = 4 * maxBlock;
    const Signals signals (length);
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    for (const bool project : { true, false })
    {
        SCOPED_TRACE (project ? "projectTimeSamples" : "continousTimeSamples");
        Vst::ProcessContext context {};
        context.state = Vst::ProcessContext::kPlaying;
        context.sampleRate = rate;
        (project ? context.projectTimeSamples : context.continousTimeSamples) = std::numeric_limits<int64>::max() - 100;

        HostCall call (signals, {}, 0, length);
        call.data.processContext = &context;
        ASSERT_EQ (call.run (*instance->processor), kResultTrue);
        Output output;
        output.append (call);
        EXPECT_EQ (output.nonFinite(), 0);
        EXPECT_FALSE (std::all_of (output.left.begin(), output.left.end(), [] (float x) { return x == sentinel; }));
    }
}

//==============================================================================
// Calls that make no sense are refused and change nothing: the host's buffers stay as they were,
// and the instance goes on exactly as one that never saw the call.
TEST (ProcessCall, RefusedCallsAnswerAndChangeNothing)
{
    auto reference = loadInstance();
    auto refusing = loadInstance();
    ASSERT_TRUE (reference != nullptr && refusing != nullptr);

    struct Case
    {
        const char* what;
        std::function<tresult (Instance&, const Signals&, int)> call; // at a position in the signals
        std::vector<tresult> answers;
    };

    const auto withSamples = [] (int numSamples)
    {
        return [numSamples] (Instance& instance, const Signals& signals, int position)
        {
            HostCall call (signals, {}, position, maxBlock);
            call.data.numSamples = numSamples;
            const auto answer = call.run (*instance.processor);
            for (size_t c = 0; c < 2; ++c)
                EXPECT_TRUE (std::all_of (call.output (0, c).begin(), call.output (0, c).end(), [] (float x) { return x == sentinel; }))
                    << "a refused call wrote the output";
            return answer;
        };
    };

    const auto withSetup = [] (double sampleRate, int32 maxSamples, int32 sampleSize = Vst::kSample32)
    {
        return [=] (Instance& instance, const Signals&, int)
        {
            Vst::ProcessSetup setup { Vst::kRealtime, sampleSize, maxSamples, sampleRate };
            return instance.processor->setupProcessing (setup);
        };
    };

    const auto refusedSetup = std::vector<tresult> { kInvalidArgument, kResultFalse };

    const Case cases[] = {
        { "numSamples -1", withSamples (-1), { kInvalidArgument } },
        { "numSamples INT_MIN", withSamples (std::numeric_limits<int32>::min()), { kInvalidArgument } },
        { "64-bit samples after a 32-bit setup",
          [] (Instance& instance, const Signals&, int)
          {
              std::vector<double> channels[2] = { std::vector<double> (maxBlock, sentinel), std::vector<double> (maxBlock, sentinel) };
              std::vector<double> outputs[2] = { std::vector<double> (maxBlock, sentinel), std::vector<double> (maxBlock, sentinel) };
              double* in[2] = { channels[0].data(), channels[1].data() };
              double* out[2] = { outputs[0].data(), outputs[1].data() };
              Vst::AudioBusBuffers input {}, output {};
              input.numChannels = output.numChannels = 2;
              input.channelBuffers64 = in;
              output.channelBuffers64 = out;
              Vst::ProcessData data;
              data.symbolicSampleSize = Vst::kSample64;
              data.numSamples = maxBlock;
              data.numInputs = data.numOutputs = 1;
              data.inputs = &input;
              data.outputs = &output;
              const auto answer = instance.processor->process (data);
              for (auto& o : outputs)
                  EXPECT_TRUE (std::all_of (o.begin(), o.end(), [] (double x) { return x == sentinel; })) << "the doubles were written";
              return answer;
          },
          { kInvalidArgument } },
        { "setup with a maximum block of 0", withSetup (rate, 0), refusedSetup },
        { "setup with a maximum block of -1", withSetup (rate, -1), refusedSetup },
        { "setup with a maximum block of -1 at 44.1 kHz", withSetup (44100.0, -1), refusedSetup },
        { "setup at 0 Hz", withSetup (0.0, maxBlock), refusedSetup },
        { "setup at -48 kHz", withSetup (-rate, maxBlock), refusedSetup },
        { "setup at NaN Hz", withSetup (std::numeric_limits<double>::quiet_NaN(), maxBlock), refusedSetup },
        { "setup at infinite Hz", withSetup (std::numeric_limits<double>::infinity(), maxBlock), refusedSetup },
        { "setup at 1e12 Hz", withSetup (1.0e12, maxBlock), refusedSetup },
        { "setup at the largest double", withSetup (std::numeric_limits<double>::max(), maxBlock), refusedSetup },
        { "setup of 64-bit samples", withSetup (rate, maxBlock, Vst::kSample64), refusedSetup },
        { "setup of an unknown sample size", withSetup (rate, maxBlock, 7), refusedSetup },
    };

    const int numCases = (int) std::size (cases);
    const Signals signals ((numCases + 8) * maxBlock);
    int position = 0;
    const auto nextBlock = [&] (bool compare)
    {
        HostCall expected (signals, {}, position, maxBlock), actual (signals, {}, position, maxBlock);
        ASSERT_EQ (expected.run (*reference->processor), kResultTrue);
        ASSERT_EQ (actual.run (*refusing->processor), kResultTrue);
        if (compare)
        {
            Output e, a;
            e.append (expected);
            a.append (actual);
            expectSameOutput (a, e);
        }
        position += maxBlock;
    };

    for (int i = 0; i < 6; ++i)
        nextBlock (false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto answer = c.call (*refusing, signals, position);
        EXPECT_NE (std::find (c.answers.begin(), c.answers.end(), answer), c.answers.end()) << "answered " << answer;
        nextBlock (true);
    }

    EXPECT_GT (TestSignals::peak (signals.mainLeft, 0, position), 0.2f);
}

// A call of no samples and no buses still delivers its parameter changes: the flush hosts rely on.
TEST (ProcessCall, EmptyCallStillFlushesParameters)
{
    auto flushed = loadInstance();
    auto reference = loadInstance();
    ASSERT_TRUE (flushed != nullptr && reference != nullptr);

    // Output Gain at its lowest, -12 dB.
    Testing::OneParameterChange change (parameterId (*flushed, "Output Gain"), 0.0);
    Vst::ProcessData flush;
    flush.symbolicSampleSize = Vst::kSample32;
    flush.inputParameterChanges = &change;
    EXPECT_EQ (flushed->processor->process (flush), kResultTrue);

    const Signals signals (warmUp + 4 * maxBlock);
    CallShape noKick;
    noKick.kickOnSidechain1 = false;
    const auto quiet = render (*flushed, signals, noKick, 0, warmUp + 4 * maxBlock, maxBlock);
    const auto normal = render (*reference, signals, noKick, 0, warmUp + 4 * maxBlock, maxBlock);
    const auto ratio = TestSignals::rms (quiet.left, warmUp, 4 * maxBlock) / TestSignals::rms (normal.left, warmUp, 4 * maxBlock);
    EXPECT_NEAR (TestSignals::toDb (ratio), -12.0f, 0.5f) << "the flush did not apply the output gain";
}

//==============================================================================
// Buses the host does not feed, feeds in part or feeds beyond their channels: a sidechain that is
// not there is a silent sidechain, the main is processed and ducked by the sidechains that are
// there; channels beyond a bus's are ignored, missing ones are silent. Without a main input the
// plug-in processes silence; without an output nothing is written.
TEST (ProcessCall, MissingAndExtraBusesAndChannels)
{
    constexpr int length = 16 * maxBlock;
    const Signals signals (length);

    // What the plug-in plays with every bus given: with the kick on sidechain 1, and with all
    // sidechains silent.
    CallShape quietShape;
    quietShape.kickOnSidechain1 = false;
    Output ducked, unducked;
    {
        auto instance = loadInstance();
        ASSERT_NE (instance, nullptr);
        ducked = render (*instance, signals, {}, 0, length, maxBlock);
    }
    {
        auto instance = loadInstance();
        ASSERT_NE (instance, nullptr);
        unducked = render (*instance, signals, quietShape, 0, length, maxBlock);
    }
    ASSERT_EQ (ducked.left.size(), (size_t) length);
    ASSERT_GT (TestSignals::peak (unducked.left, length / 2, length / 2), 0.4f);
    ASSERT_NE (firstDifference (ducked.left, unducked.left), -1) << "the kick does not duck: the cases below would prove nothing";
    const Output silence { std::vector<float> ((size_t) length, 0.0f), std::vector<float> ((size_t) length, 0.0f) };

    const auto shape = [] (auto change)
    {
        CallShape s;
        change (s);
        return s;
    };
    const auto sidechain = [] (int k) { return (size_t) k; }; // input bus of sidechain k

    struct Case
    {
        const char* what;
        CallShape shape;
        const Output* expected; // null: nothing may be written
    };
    const Case cases[] = {
        { "every bus given", {}, &ducked },
        { "only the main bus", shape ([] (CallShape& s) { s.inputs.resize (1); }), &unducked },
        { "the main and sidechain 1", shape ([] (CallShape& s) { s.inputs.resize (2); }), &ducked },
        { "seven input buses", shape ([] (CallShape& s) { s.inputs.resize (7); }), &ducked },
        { "sidechain 1 of 0 channels", shape ([&] (CallShape& s) { s.inputs[sidechain (1)].numChannels = 0; }), &unducked },
        { "sidechain 2 of 0 channels", shape ([&] (CallShape& s) { s.inputs[sidechain (2)].numChannels = 0; }), &ducked },
        { "sidechain 1 without buffers", shape ([&] (CallShape& s) { s.inputs[sidechain (1)].nullArray = true; }), &unducked },
        { "sidechain 2 without buffers", shape ([&] (CallShape& s) { s.inputs[sidechain (2)].nullArray = true; }), &ducked },
        { "sidechain 1's left channel null", shape ([&] (CallShape& s) { s.inputs[sidechain (1)].nullChannels = { 0 }; }), &unducked },
        { "sidechain 1's right channel null", shape ([&] (CallShape& s) { s.inputs[sidechain (1)].nullChannels = { 1 }; }), &ducked },
        { "sidechain 1 of 1 channel", shape ([&] (CallShape& s) { s.inputs[sidechain (1)].numChannels = 1; }), &ducked },
        { "sidechain 1 of 8 channels", shape ([&] (CallShape& s) { s.inputs[sidechain (1)].numChannels = 8; }), &ducked },
        { "sidechain 3 of 8 channels", shape ([&] (CallShape& s) { s.inputs[sidechain (3)].numChannels = 8; }), &ducked },
        { "sidechain 4 of -3 channels", shape ([&] (CallShape& s) { s.inputs[sidechain (4)].numChannels = -3; }), &ducked },
        { "a main input of 8 channels", shape ([] (CallShape& s) { s.inputs[0].numChannels = 8; }), &ducked },
        { "an output of 8 channels", shape ([] (CallShape& s) { s.outputs[0].numChannels = 8; }), &ducked },
        { "two output buses", shape ([] (CallShape& s) { s.outputs.resize (2); }), &ducked },
        { "no input buses", shape ([] (CallShape& s) { s.inputs.clear(); }), &silence },
        { "a null array of 5 input buses", shape ([] (CallShape& s) { s.nullInputs = true; }), &silence },
        { "-3 input buses", shape ([] (CallShape& s) { s.statedInputs = -3; }), &silence },
        { "a main input without buffers", shape ([] (CallShape& s) { s.inputs[0].nullArray = true; }), &silence },
        { "no output buses", shape ([] (CallShape& s) { s.outputs.clear(); }), nullptr },
        { "a null array of 1 output bus", shape ([] (CallShape& s) { s.nullOutputs = true; }), nullptr },
        { "-2 output buses", shape ([] (CallShape& s) { s.statedOutputs = -2; }), nullptr },
        { "an output without buffers", shape ([] (CallShape& s) { s.outputs[0].nullArray = true; }), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = loadInstance();
        ASSERT_NE (instance, nullptr);

        Output output;
        for (int position = 0; position < length; position += maxBlock)
        {
            HostCall call (signals, c.shape, position, maxBlock);
            ASSERT_EQ (call.run (*instance->processor), kResultTrue) << "call at " << position;
            output.append (call);

            // Every output channel the host gave is written: the plug-in's own, and silence
            // beyond them; with no output to write into, nothing is.
            for (size_t bus = 0; bus < c.shape.outputs.size(); ++bus)
                for (size_t channel = 0; channel < call.numOutputChannels (bus); ++channel)
                {
                    const auto& samples = call.output (bus, channel);
                    const bool written = c.expected != nullptr;
                    if (! written)
                    {
                        ASSERT_TRUE (std::all_of (samples.begin(), samples.end(), [] (float x) { return x == sentinel; }));
                    }
                    else if (bus > 0 || channel >= 2)
                    {
                        ASSERT_TRUE (std::all_of (samples.begin(), samples.end(), [] (float x) { return x == 0.0f; }))
                            << "output bus " << bus << " channel " << channel << " is not silent";
                    }
                }
        }

        if (c.expected != nullptr)
            expectSameOutput (output, *c.expected);
    }
}

//==============================================================================
// setBusArrangements refuses what it cannot take, and an arrangement it accepts is the one
// getBusArrangement then reports.
TEST (ProcessCall, BusArrangementsAnswerWhatTheyTake)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->component->setActive (false), kResultOk); // arrangements change only while inactive

    using namespace Vst::SpeakerArr;
    struct Case
    {
        const char* what;
        std::vector<Vst::SpeakerArrangement> inputs, outputs;
        tresult answer;
        int numIns = -1, numOuts = -1; // -1: the sizes of the arrays
    };
    const std::vector<Vst::SpeakerArrangement> stereoIns (5, kStereo), stereoOut { kStereo };
    const Case cases[] = {
        { "every bus stereo", stereoIns, stereoOut, kResultTrue },
        { "mono sidechains", { kStereo, kMono, kStereo, kMono, kMono }, stereoOut, kResultTrue },
        { "the main buses only", { kStereo }, stereoOut, kResultTrue },
        { "seven inputs", std::vector<Vst::SpeakerArrangement> (7, kStereo), stereoOut, kResultFalse },
        { "two outputs", stereoIns, { kStereo, kStereo }, kResultFalse },
        { "a negative input count", stereoIns, stereoOut, kResultFalse, -2 },
        { "a negative output count", stereoIns, stereoOut, kResultFalse, 5, -2 },
        { "a 0-channel sidechain", { kStereo, kEmpty, kStereo, kStereo, kStereo }, stereoOut, kResultFalse },
        { "a mono main input", { kMono, kStereo, kStereo, kStereo, kStereo }, stereoOut, kResultFalse },
        { "a 5.1 output", stereoIns, { k51 }, kResultFalse },
        { "a sidechain of 8 channels", { kStereo, k71Cine, kStereo, kStereo, kStereo }, stereoOut, kResultFalse },
        // One channel of a speaker with no name, the last bit of the 64: a mono sidechain (its
        // conversion once negated INT64_MIN, which UBSan reports).
        { "a sidechain of speaker bit 63", { kStereo, (Vst::SpeakerArrangement) 1 << 63, kStereo, kStereo, kStereo }, stereoOut, kResultTrue },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto inputs = c.inputs;
        auto outputs = c.outputs;
        const auto numIns = c.numIns == -1 ? (int32) inputs.size() : (int32) c.numIns;
        const auto numOuts = c.numOuts == -1 ? (int32) outputs.size() : (int32) c.numOuts;

        const auto answer = instance->processor->setBusArrangements (inputs.data(), numIns, outputs.data(), numOuts);
        EXPECT_EQ (answer, c.answer);

        if (answer == kResultTrue)
        {
            for (int32 bus = 0; bus < numIns; ++bus)
            {
                Vst::SpeakerArrangement reported = 0;
                EXPECT_EQ (instance->processor->getBusArrangement (Vst::kInput, bus, reported), kResultTrue);
                EXPECT_EQ (reported, inputs[(size_t) bus]) << "input " << bus;
            }
            for (int32 bus = 0; bus < numOuts; ++bus)
            {
                Vst::SpeakerArrangement reported = 0;
                EXPECT_EQ (instance->processor->getBusArrangement (Vst::kOutput, bus, reported), kResultTrue);
                EXPECT_EQ (reported, outputs[(size_t) bus]) << "output " << bus;
            }
        }

        // Whatever the answer, the plug-in reports arrangements it has: a stereo main and output.
        Vst::SpeakerArrangement main = 0, output = 0;
        EXPECT_EQ (instance->processor->getBusArrangement (Vst::kInput, 0, main), kResultTrue);
        EXPECT_EQ (instance->processor->getBusArrangement (Vst::kOutput, 0, output), kResultTrue);
        EXPECT_EQ (main, kStereo);
        EXPECT_EQ (output, kStereo);

        // Back to every bus stereo for the next case.
        auto all = stereoIns;
        auto out = stereoOut;
        ASSERT_EQ (instance->processor->setBusArrangements (all.data(), 5, out.data(), 1), kResultTrue);
    }

    // Null arrays with counts are a broken call.
    Vst::SpeakerArrangement stereo = kStereo;
    EXPECT_EQ (instance->processor->setBusArrangements (nullptr, 5, nullptr, 1), kInvalidArgument);
    EXPECT_EQ (instance->processor->setBusArrangements (nullptr, 5, &stereo, 1), kInvalidArgument);
    EXPECT_EQ (instance->processor->setBusArrangements (&stereo, 1, nullptr, 1), kInvalidArgument);

    EXPECT_EQ (instance->component->setActive (true), kResultOk);
}

// A direction other than input or output, or a media type other than audio or event, names no
// bus: every bus call with one is refused and changes nothing, so the plug-in plays on exactly as
// one that never saw the calls (switching off "bus 0 of direction 7" once silenced the output).
TEST (ProcessCall, BusCallsRefuseDirectionsAndMediaTypesThatNameNoBus)
{
    auto reference = loadInstance();
    auto called = loadInstance();
    ASSERT_TRUE (reference != nullptr && called != nullptr);

    constexpr int length = 24 * maxBlock;
    const Signals signals (length);
    render (*reference, signals, {}, 0, warmUp, maxBlock);
    render (*called, signals, {}, 0, warmUp, maxBlock);

    auto& component = *called->component;
    auto& processor = *called->processor;
    const std::pair<int32, int32> unknown[] = { // media type, direction
        { Vst::kAudio, 7 },  { Vst::kAudio, -1 }, { Vst::kAudio, std::numeric_limits<int32>::min() },
        { Vst::kEvent, 7 },  { 9, Vst::kInput },  { 9, Vst::kOutput },
        { -1, Vst::kOutput },
    };
    for (const auto& [type, direction] : unknown)
    {
        SCOPED_TRACE (juce::String ("media type ") + juce::String (type) + ", direction " + juce::String (direction));
        EXPECT_EQ (component.getBusCount (type, direction), 0);
        for (const int32 bus : { 0, 1 })
        {
            Vst::BusInfo info {};
            EXPECT_EQ (component.getBusInfo (type, direction, bus, info), kInvalidArgument);
            EXPECT_EQ (component.activateBus (type, direction, bus, false), kInvalidArgument);
        }
        if (type == Vst::kAudio)
        {
            Vst::SpeakerArrangement arrangement = 0;
            EXPECT_EQ (processor.getBusArrangement (direction, 0, arrangement), kInvalidArgument);
        }
    }

    // The buses the plug-in has are there as before.
    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kInput), numInputBuses);
    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kOutput), 1);
    Vst::BusInfo output {};
    EXPECT_EQ (component.getBusInfo (Vst::kAudio, Vst::kOutput, 0, output), kResultTrue);
    EXPECT_EQ (output.channelCount, 2);

    const auto expected = render (*reference, signals, {}, warmUp, length - warmUp, maxBlock);
    const auto actual = render (*called, signals, {}, warmUp, length - warmUp, maxBlock);
    EXPECT_GT (TestSignals::peak (actual.left, 0, length - warmUp), 0.2f) << "the output went silent";
    expectSameOutput (actual, expected);
}

//==============================================================================
// Huge finite input, however long, gives finite output from the spectral engine (the default),
// and the main is heard again once it has passed.
TEST (ProcessCall, HugeFiniteInputGivesFiniteOutput)
{
    struct Case
    {
        const char* what;
        float level;
        int blocks;
        bool onMain, onSidechain, alternating;
    };
    const Case cases[] = {
        { "1e37 on the main, one block", 1e37f, 1, true, false, false },
        { "5e37 on the main, one block", 5e37f, 1, true, false, false },
        { "1e38 on the main, one block", 1e38f, 1, true, false, false },
        { "2e38 on the main, one block", 2e38f, 1, true, false, false },
        { "FLT_MAX on the main, one block", FLT_MAX, 1, true, false, false },
        { "-FLT_MAX on the main, 40 blocks", -FLT_MAX, 40, true, false, false },
        { "FLT_MAX of alternating sign on the main, 40 blocks", FLT_MAX, 40, true, false, true },
        { "FLT_MAX on sidechain 1, 40 blocks", FLT_MAX, 40, false, true, false },
        { "FLT_MAX everywhere, 40 blocks", FLT_MAX, 40, true, true, true },
        { "1e30 on the main, 40 blocks", 1e30f, 40, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = loadInstance();
        ASSERT_NE (instance, nullptr);

        const int hugeStart = warmUp, hugeLength = c.blocks * maxBlock, length = warmUp + hugeLength + 16 * maxBlock;
        Signals signals (length);
        std::fill (signals.kick.begin(), signals.kick.end(), 0.0f); // sidechain 1 carries the huge input alone
        for (int i = hugeStart; i < hugeStart + hugeLength; ++i)
        {
            const float x = c.alternating && (i % 2) != 0 ? -c.level : c.level;
            if (c.onMain)
                signals.mainLeft[(size_t) i] = signals.mainRight[(size_t) i] = x;
            if (c.onSidechain)
                signals.kick[(size_t) i] = x;
        }

        const auto output = render (*instance, signals, {}, 0, length, maxBlock);
        EXPECT_EQ (output.nonFinite(), 0);
        EXPECT_GT (TestSignals::peak (output.left, length - 4 * maxBlock, 4 * maxBlock), 0.2f) << "the main is not heard again";
    }
}
