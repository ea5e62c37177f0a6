// libFuzzer target: the VST3 wrapper's process call, built into this program as into the module,
// made the way a careless host makes it. Each input starts from the same place (every bus
// stereo, 48 kHz, blocks of at most 64, every parameter at its default, the plug-in prepared
// again, active and processing) and then chooses, step after step, a process call or one of the
// calls a host makes between them: setState, getState, setActive, setProcessing,
// setBusArrangements and setupProcessing.
//
// A process call has a length of no samples, one, the set-up maximum, more than it (a long block
// goes to the plug-in in pieces) or a negative one; buses and channels that are there, missing,
// in excess or null, with any silence flags; parameter queues of any ids, with points in and out
// of the order of their offsets, offsets outside the block, and values that are not a number,
// infinite, outside 0..1 or denormal; and a process context of any tempo, position, flags and
// transport. The host's buffers are allocated to exactly the size it states, so the address
// sanitizer sees any access outside them.
//
// Every answer is one VST3 allows: a call that makes sense, while active and processing, is
// processed; a negative length or another sample size than the one set up is refused, and a
// refused call writes nothing; a setup or arrangement that cannot be is not accepted, and an
// accepted arrangement is the one reported. Every output sample is finite (the input is, and
// no louder than the output gain keeps finite); every parameter the plug-in sees and every value
// it hands back to the host is a finite number within 0..1; every state saved between the calls
// holds only finite numbers and loads back to itself.

#include "tests/fuzz/WrapperFuzzSupport.h"

#include "tests/support/HostStream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using namespace Steinberg;
using Vandrell::Fuzzing::require;
using Vandrell::Testing::HostStream;

namespace
{
constexpr double defaultRate = 48000.0;
constexpr int32 defaultBlock = 64;
constexpr int32 numInputBuses = 5;  // the main input and four sidechains
constexpr int32 maxCallSamples = 512; // the longest call made: inputs stay fast
constexpr float sentinel = 7.0f;       // what the host's outputs hold before a call

struct Plugin
{
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    std::vector<Vst::ParamID> ids;
    std::vector<double> defaults; // the parameters' default values, in the order of their ids
    std::vector<char> initialState;
    bool stateLoaded = false; // whether the last input loaded a state
};

std::vector<char> save (Vst::IComponent& component)
{
    HostStream stream;
    require (component.getState (&stream) == kResultOk, "getState failed");
    return stream.bytes();
}

tresult load (Vst::IComponent& component, const std::vector<char>& state)
{
    HostStream stream (state.data(), state.size());
    return component.setState (&stream);
}

tresult arrangeEveryBusStereo (Vst::IAudioProcessor& processor)
{
    std::vector<Vst::SpeakerArrangement> inputs ((size_t) numInputBuses, Vst::SpeakerArr::kStereo);
    Vst::SpeakerArrangement output = Vst::SpeakerArr::kStereo;
    return processor.setBusArrangements (inputs.data(), numInputBuses, &output, 1);
}

// The component and its controller, made once through the module's factory and connected as a
// host connects them; the controller lists the parameters' ids.
Plugin& plugin()
{
    static Plugin* instance = []
    {
        using namespace Vandrell::Fuzzing;
        auto* p = new Plugin();
        p->component = &createFromFactory<Vst::IComponent> (kVstAudioEffectClass);
        auto* controller = &createFromFactory<Vst::IEditController> (kVstComponentControllerClass);
        p->component->initialize (nullptr);
        controller->initialize (nullptr);

        FUnknownPtr<Vst::IConnectionPoint> componentPoint (p->component), controllerPoint (controller);
        require (componentPoint != nullptr && controllerPoint != nullptr, "no connection points");
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == kResultTrue)
            {
                p->ids.push_back (info.id);
                p->defaults.push_back (info.defaultNormalizedValue);
            }
        }
        require (! p->ids.empty(), "the controller lists no parameters");

        void* processor = nullptr;
        require (p->component->queryInterface (Vst::IAudioProcessor::iid, &processor) == kResultOk && processor != nullptr,
                 "the component has no IAudioProcessor");
        p->processor = static_cast<Vst::IAudioProcessor*> (processor);
        p->initialState = save (*p->component);
        return p;
    }();
    return *instance;
}

//==============================================================================
// A number from the input that a host may hand over for a normalised value: ordinary ones, and
// the edges and the values that are not.
double normalisedValue (FuzzedDataProvider& input)
{
    constexpr double specials[] = {
        0.0, 1.0, 0.5, -0.0,
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        -1.0, 2.0, 1e30, -1e30, 1e-310, 1.0 + 1e-9, -1e-9, std::numeric_limits<double>::max(),
    };
    const auto pick = input.ConsumeIntegralInRange<int> (0, 19);
    return pick < 16 ? specials[pick] : input.ConsumeProbability<double>();
}

// The host's side of a call's parameter changes: queues of points as the input gives them, in
// or out of the order of their offsets; a queue and the list may claim more than they hold.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    ParameterChanges (FuzzedDataProvider& input, const std::vector<Vst::ParamID>& ids, int32 numSamples)
    {
        const auto numQueues = input.ConsumeIntegralInRange<int> (0, 4);
        for (int q = 0; q < numQueues; ++q)
        {
            Queue queue;
            queue.id = input.ConsumeIntegralInRange<int> (0, 7) == 0 ? input.ConsumeIntegral<Vst::ParamID>()
                                                                     : ids[input.ConsumeIntegralInRange<size_t> (0, ids.size() - 1)];
            const auto numPoints = input.ConsumeIntegralInRange<int> (0, 6);
            int32 offset = 0;
            for (int i = 0; i < numPoints; ++i)
            {
                switch (input.ConsumeIntegralInRange<int> (0, 7))
                {
                    case 0: offset = input.ConsumeIntegral<int32>(); break;                              // anywhere
                    case 1: offset = -input.ConsumeIntegralInRange<int32> (1, 100); break;               // before the block
                    case 2: offset = numSamples + input.ConsumeIntegralInRange<int32> (0, 100); break;  // after it
                    default: // in order
                        offset = (int32) std::min<int64> ((int64) offset + input.ConsumeIntegralInRange<int32> (0, std::max (1, numSamples / 2)),
                                                          std::numeric_limits<int32>::max());
                }
                queue.points.push_back ({ offset, normalisedValue (input) });
            }
            queue.claimed = (int32) queue.points.size();
            if (input.ConsumeIntegralInRange<int> (0, 15) == 0)
                queue.claimed = input.ConsumeBool() ? queue.claimed + 3 : std::numeric_limits<int32>::max();
            queues.push_back (std::move (queue));
        }
        claimed = (int32) queues.size() + (input.ConsumeIntegralInRange<int> (0, 15) == 0 ? 2 : 0);
    }

    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return claimed; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && (size_t) index < queues.size() ? &queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

private:
    struct Point
    {
        int32 offset;
        double value;
    };

    class Queue final : public Vst::IParamValueQueue
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID, void** object) override
        {
            *object = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return claimed; }
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
        {
            if (index < 0 || (size_t) index >= points.size())
                return kResultFalse;
            offset = points[(size_t) index].offset;
            value = points[(size_t) index].value;
            return kResultTrue;
        }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

        Vst::ParamID id = 0;
        std::vector<Point> points;
        int32 claimed = 0;
    };

    std::vector<Queue> queues;
    int32 claimed = 0;
};

// Where the plug-in hands parameter values back to the host: each must be a finite number
// within 0..1.
class OutputParameterChanges final : public Vst::IParameterChanges, public Vst::IParamValueQueue
{
public:
    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return 0; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32) override { return nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& paramId, int32& index) override
    {
        id = paramId;
        index = 0;
        return this;
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 0; }
    tresult PLUGIN_API getPoint (int32, int32&, Vst::ParamValue&) override { return kResultFalse; }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue value, int32& index) override
    {
        require (std::isfinite (value) && value >= 0.0 && value <= 1.0, "a value handed back to the host is outside 0..1");
        index = 0;
        return kResultTrue;
    }

private:
    Vst::ParamID id = 0;
};

//==============================================================================
// The host's buses for one call: every channel it gives holds exactly the call's samples.
class HostBuses
{
public:
    HostBuses (FuzzedDataProvider& input, bool isInput, int32 numSamples, bool doubles)
    {
        const auto plugins = isInput ? numInputBuses : 1;
        int32 count = plugins;
        switch (input.ConsumeIntegralInRange<int> (0, 9))
        {
            case 0: count = input.ConsumeIntegralInRange<int32> (0, plugins + 2); break;
            case 1: nullArray = true; break;
            case 2: count = -input.ConsumeIntegralInRange<int32> (1, 3); break;
            default: break;
        }
        stated = count;

        const auto amplitude = isInput ? inputAmplitude (input) : sentinel;
        auto noise = input.ConsumeIntegral<uint32>();
        buses.resize ((size_t) std::max (0, count));
        pointers.resize (buses.size());
        for (size_t b = 0; b < buses.size(); ++b)
        {
            auto& bus = buses[b];
            bus = {};
            const auto shape = input.ConsumeIntegralInRange<int> (0, 15);
            bus.numChannels = shape < 10 ? 2 : shape == 10 ? 0 : shape == 11 ? 1 : shape == 12 ? 3 : shape == 13 ? 8 : -1;
            bus.silenceFlags = isInput ? input.ConsumeIntegral<uint64>() : 0;
            const auto nullChannels = input.ConsumeIntegralInRange<int> (0, 7) == 0 ? input.ConsumeIntegral<uint8_t>() : 0;
            const bool noChannelArray = input.ConsumeIntegralInRange<int> (0, 15) == 0;

            const auto numChannels = (size_t) std::max (0, bus.numChannels);
            pointers[b].assign (std::max<size_t> (numChannels, 1), nullptr);
            for (size_t c = 0; c < numChannels; ++c)
            {
                if ((nullChannels >> (c % 8) & 1) != 0)
                    continue;
                channels.push_back (std::make_unique<float[]> ((size_t) numSamples * (doubles ? 2 : 1)));
                auto* samples = channels.back().get();
                for (int32 i = 0; i < numSamples * (doubles ? 2 : 1); ++i)
                {
                    noise = noise * 1664525u + 1013904223u;
                    samples[i] = isInput ? amplitude * ((float) (noise >> 8) / (float) (1 << 24) * 2.0f - 1.0f) : sentinel;
                }
                pointers[b][c] = samples;
                written.push_back ({ samples, numSamples * (doubles ? 2 : 1), &bus, (int) c });
            }
            bus.channelBuffers32 = noChannelArray ? nullptr : pointers[b].data();
        }
    }

    Vst::AudioBusBuffers* array() { return nullArray || buses.empty() ? nullptr : buses.data(); }
    int32 count() const { return nullArray ? (int32) numInputBuses : stated; }

    // The output channels after a call: refused, each holds what it held; processed, each is
    // finite, and silent where the plug-in says it is.
    void checkOutputs (bool processed) const
    {
        for (const auto& channel : written)
        {
            const bool silent = channel.bus->silenceFlags >> (channel.index % 64) & 1;
            for (int32 i = 0; i < channel.numValues; ++i)
            {
                const auto x = channel.samples[i];
                if (! processed)
                    require (x == sentinel, "a refused call wrote the host's output");
                else
                    require (std::isfinite (x) && (! silent || x == 0.0f), "an output sample is not finite, or not silent where flagged");
            }
        }
    }

private:
    // Input levels: silence, denormals, ordinary ones and huge finite ones the output gain
    // keeps finite.
    static float inputAmplitude (FuzzedDataProvider& input)
    {
        constexpr float levels[] = { 0.0f, 1e-40f, 1e-3f, 0.5f, 1.0f, 4.0f, 1e6f, 1e30f };
        return levels[input.ConsumeIntegralInRange<int> (0, 7)];
    }

    struct Written
    {
        const float* samples;
        int32 numValues;
        const Vst::AudioBusBuffers* bus;
        int index;
    };

    std::vector<Vst::AudioBusBuffers> buses;
    std::vector<std::vector<float*>> pointers;
    std::vector<std::unique_ptr<float[]>> channels;
    std::vector<Written> written;
    bool nullArray = false;
    int32 stated = 0;
};

// A process context of any tempo, position, flags and transport.
Vst::ProcessContext processContext (FuzzedDataProvider& input, double rate)
{
    const auto someDouble = [&input]
    {
        constexpr double specials[] = { 0.0, 1.0, -1.0, 120.0, 1e9, -1e9, 1e-300,
                                        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max() };
        const auto pick = input.ConsumeIntegralInRange<int> (0, 13);
        return pick < 11 ? specials[pick] : pick == 11 ? input.ConsumeFloatingPoint<double>() : input.ConsumeFloatingPointInRange (0.0, 300.0);
    };
    const auto someInt64 = [&input]
    {
        constexpr int64 specials[] = { 0, 1, -1, std::numeric_limits<int64>::max(), std::numeric_limits<int64>::min(),
                                       std::numeric_limits<int64>::max() - 100 };
        const auto pick = input.ConsumeIntegralInRange<int> (0, 6);
        return pick < 6 ? specials[pick] : input.ConsumeIntegral<int64>();
    };
    const auto someInt32 = [&input]
    {
        constexpr int32 specials[] = { 4, 0, -1, 3, 16, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max() };
        const auto pick = input.ConsumeIntegralInRange<int> (0, 7);
        return pick < 7 ? specials[pick] : input.ConsumeIntegral<int32>();
    };

    Vst::ProcessContext context {};
    context.state = input.ConsumeIntegral<uint32>();
    context.sampleRate = input.ConsumeBool() ? rate : someDouble();
    context.projectTimeSamples = someInt64();
    context.systemTime = someInt64();
    context.continousTimeSamples = someInt64();
    context.projectTimeMusic = someDouble();
    context.barPositionMusic = someDouble();
    context.cycleStartMusic = someDouble();
    context.cycleEndMusic = someDouble();
    context.tempo = someDouble();
    context.timeSigNumerator = someInt32();
    context.timeSigDenominator = someInt32();
    context.samplesToNextClock = someInt32();
    context.frameRate.framesPerSecond = input.ConsumeIntegral<uint32>();
    context.frameRate.flags = input.ConsumeIntegral<uint32>();
    return context;
}

//==============================================================================
// What the host knows of the plug-in during an input.
struct Host
{
    explicit Host (Plugin& plugin) : p (plugin), lastSaved (plugin.initialState) {}

    Plugin& p;
    bool active = true, processing = true;
    int32 maxBlock = defaultBlock;
    double rate = defaultRate;
    std::vector<char> lastSaved;
};

int32 callLength (FuzzedDataProvider& input, int32 maxBlock)
{
    const auto longest = std::min (maxCallSamples, maxBlock);
    switch (input.ConsumeIntegralInRange<int> (0, 9))
    {
        case 0: return 0;
        case 1: return 1;
        case 2: case 3: return longest;
        case 4: case 5: return maxBlock < maxCallSamples ? maxBlock + 1 : longest;                  // one sample too long
        case 6: case 7: return input.ConsumeIntegralInRange<int32> (maxBlock < maxCallSamples ? maxBlock + 1 : 0, maxCallSamples); // in pieces
        case 8: return input.ConsumeIntegralInRange<int32> (0, longest);
        default: return input.ConsumeBool() ? -1 : std::numeric_limits<int32>::min();
    }
}

void processCall (Host& host, FuzzedDataProvider& input)
{
    const auto numSamples = callLength (input, host.maxBlock);
    const bool doubles = input.ConsumeIntegralInRange<int> (0, 15) == 0;
    const auto length = std::max (0, numSamples);

    HostBuses inputs (input, true, length, doubles), outputs (input, false, length, doubles);
    std::unique_ptr<ParameterChanges> changes;
    if (input.ConsumeIntegralInRange<int> (0, 3) != 0)
        changes = std::make_unique<ParameterChanges> (input, host.p.ids, length);
    OutputParameterChanges handedBack;
    Vst::ProcessContext context {};
    const bool hasContext = input.ConsumeBool();
    if (hasContext)
        context = processContext (input, host.rate);

    Vst::ProcessData data;
    constexpr int32 modes[] = { Vst::kRealtime, Vst::kPrefetch, Vst::kOffline, 7 };
    data.processMode = modes[input.ConsumeIntegralInRange<int> (0, 3)];
    data.symbolicSampleSize = doubles ? Vst::kSample64 : Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = inputs.count();
    data.inputs = inputs.array();
    data.numOutputs = outputs.count();
    data.outputs = outputs.array();
    data.inputParameterChanges = changes.get();
    data.outputParameterChanges = input.ConsumeBool() ? &handedBack : nullptr;
    data.processContext = hasContext ? &context : nullptr;

    const auto answer = host.p.processor->process (data);

    // A call without audio only flushes parameters; one with a negative length, or samples of
    // another size than the one set up (32 bits), makes no sense and is refused.
    const bool hasAudio = numSamples != 0 || data.numInputs != 0 || data.numOutputs != 0;
    const bool makesSense = numSamples >= 0 && ! (hasAudio && doubles);
    if (! makesSense)
        require (answer != kResultOk, "a call that makes no sense was processed");
    else if (host.active && host.processing)
        require (answer == kResultOk, "a call while processing was refused");
    outputs.checkOutputs (answer == kResultOk);
}

//==============================================================================
// Every number a saved state holds is finite: each parameter's value, and every property of the
// spectral shapes and the gain envelope (the sidechains' labels are text).
void checkSavedState (const std::vector<char>& state)
{
    auto xml = Vandrell::StateXmlReader::readChunk (state.data(), (int) state.size());
    require (xml != nullptr, "a saved state does not read");

    const auto isFiniteNumber = [] (const juce::String& text)
    {
        const auto utf8 = text.toStdString();
        char* end = nullptr;
        const auto value = std::strtod (utf8.c_str(), &end);
        return ! utf8.empty() && end == utf8.c_str() + utf8.size() && std::isfinite (value);
    };
    const std::function<void (const juce::XmlElement&)> allNumbers = [&] (const juce::XmlElement& element)
    {
        for (int i = 0; i < element.getNumAttributes(); ++i)
            require (isFiniteNumber (element.getAttributeValue (i)), "a saved state holds a value that is not a finite number");
        for (auto* child : element.getChildIterator())
            allNumbers (*child);
    };

    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("PARAM"))
            require (isFiniteNumber (child->getStringAttribute ("value")), "a saved parameter value is not a finite number");
        else if (! child->hasTagName ("SidechainLabels"))
            allNumbers (*child);
    }
}

// A saved state holds finite numbers and loads back to itself.
std::vector<char> saveAndCheck (Host& host)
{
    auto state = save (*host.p.component);
    checkSavedState (state);
    require (load (*host.p.component, state) == kResultTrue, "the component refused a state it saved");
    require (save (*host.p.component) == state, "a saved state did not load back to itself");
    return state;
}

// Every parameter the plug-in sees is a finite number within 0..1.
void checkParameters()
{
    for (auto* parameter : Vandrell::Fuzzing::createdProcessor->getParameters())
    {
        const auto value = parameter->getValue();
        if (! (std::isfinite (value) && value >= 0.0f && value <= 1.0f))
            std::fprintf (stderr, "process fuzzer: %s = %g\n", parameter->getName (64).toRawUTF8(), (double) value);
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "a parameter is outside 0..1");
    }
}

void setBusArrangements (Host& host, FuzzedDataProvider& input)
{
    constexpr Vst::SpeakerArrangement kinds[] = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, Vst::SpeakerArr::kEmpty,
                                                  Vst::SpeakerArr::k51, Vst::SpeakerArr::k71Cine };
    const auto arrangement = [&]
    {
        const auto pick = input.ConsumeIntegralInRange<int> (0, 7);
        return pick < 3 ? Vst::SpeakerArr::kStereo : pick < 7 ? kinds[pick - 2] : input.ConsumeIntegral<Vst::SpeakerArrangement>();
    };
    std::vector<Vst::SpeakerArrangement> inputs ((size_t) input.ConsumeIntegralInRange<int> (0, numInputBuses + 2));
    std::vector<Vst::SpeakerArrangement> outputs ((size_t) input.ConsumeIntegralInRange<int> (0, 2));
    for (auto& a : inputs)
        a = arrangement();
    for (auto& a : outputs)
        a = arrangement();

    auto numIns = (int32) inputs.size(), numOuts = (int32) outputs.size();
    auto* ins = inputs.data();
    auto* outs = outputs.data();
    switch (input.ConsumeIntegralInRange<int> (0, 7))
    {
        case 0: numIns = -numIns - 1; break;
        case 1: ins = nullptr; break;
        case 2: outs = nullptr; break;
        default: break;
    }

    const auto answer = host.p.processor->setBusArrangements (ins, numIns, outs, numOuts);
    if (numIns < 0 || numOuts < 0 || numIns > numInputBuses || numOuts > 1 || (ins == nullptr && numIns > 0)
        || (outs == nullptr && numOuts > 0))
        require (answer != kResultOk, "an arrangement that cannot be was accepted");

    // An arrangement accepted is the one the buses report.
    if (answer == kResultOk)
    {
        for (int32 bus = 0; bus < numIns; ++bus)
        {
            Vst::SpeakerArrangement reported = 0;
            require (host.p.processor->getBusArrangement (Vst::kInput, bus, reported) == kResultTrue && reported == ins[bus],
                     "an accepted input arrangement is not the one reported");
        }
        for (int32 bus = 0; bus < numOuts; ++bus)
        {
            Vst::SpeakerArrangement reported = 0;
            require (host.p.processor->getBusArrangement (Vst::kOutput, bus, reported) == kResultTrue && reported == outs[bus],
                     "an accepted output arrangement is not the one reported");
        }
    }
}

void setupProcessing (Host& host, FuzzedDataProvider& input)
{
    constexpr int32 blocks[] = { 64, 1, 2, 3, 16, 100, 256, 512, 0, -1, std::numeric_limits<int32>::min(), 1 << 20,
                                 std::numeric_limits<int32>::max() };
    constexpr double rates[] = { 48000.0, 44100.0, 96000.0, 8000.0, 192000.0, 1536000.0, 0.0, -48000.0,
                                 std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1536000.1, 1e12 };
    Vst::ProcessSetup setup {};
    setup.processMode = input.ConsumeBool() ? Vst::kRealtime : Vst::kOffline;
    setup.symbolicSampleSize = input.ConsumeIntegralInRange<int> (0, 7) == 0 ? Vst::kSample64 : Vst::kSample32;
    setup.maxSamplesPerBlock = blocks[input.ConsumeIntegralInRange<size_t> (0, std::size (blocks) - 1)];
    setup.sampleRate = input.ConsumeIntegralInRange<int> (0, 7) == 0 ? input.ConsumeFloatingPointInRange (1000.0, 1536000.0)
                                                                     : rates[input.ConsumeIntegralInRange<size_t> (0, std::size (rates) - 1)];

    const auto answer = host.p.processor->setupProcessing (setup);
    const bool possible = setup.symbolicSampleSize == Vst::kSample32 && setup.maxSamplesPerBlock > 0 && setup.sampleRate > 0.0
                          && setup.sampleRate <= 1536000.0;
    if (! possible)
        require (answer != kResultOk, "a setup that cannot be was accepted");
    if (answer == kResultOk)
    {
        host.maxBlock = std::min (setup.maxSamplesPerBlock, (int32) 1 << 16);
        host.rate = setup.sampleRate;
    }
}

// Every parameter back to its default, as a host's call without audio sets them: the state
// holds nothing else a process call changes, and this is far quicker than loading it.
class Defaults final : public Vst::IParameterChanges, public Vst::IParamValueQueue
{
public:
    explicit Defaults (const Plugin& pluginIn) : p (pluginIn) {}

    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return (int32) p.ids.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        current = (size_t) index;
        return this;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    Vst::ParamID PLUGIN_API getParameterId() override { return p.ids[current]; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32, int32& offset, Vst::ParamValue& value) override
    {
        offset = 0;
        value = p.defaults[current];
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    const Plugin& p;
    size_t current = 0;
};

// Back to where every input starts: the buses, the setup and the parameters as they were, and
// the plug-in prepared again, so that an input does the same whatever came before it.
void startOver (Plugin& p)
{
    p.processor->setProcessing (false);
    p.component->setActive (false);
    require (arrangeEveryBusStereo (*p.processor) == kResultTrue, "every bus stereo was refused");
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, defaultBlock, defaultRate };
    require (p.processor->setupProcessing (setup) == kResultTrue, "the default setup was refused");
    if (p.stateLoaded)
        require (load (*p.component, p.initialState) == kResultTrue, "the initial state was refused");
    p.stateLoaded = false;
    p.component->setActive (true);
    p.processor->setProcessing (true);

    Defaults defaults (p);
    Vst::ProcessData flush;
    flush.symbolicSampleSize = Vst::kSample32;
    flush.inputParameterChanges = &defaults;
    require (p.processor->process (flush) == kResultOk, "a call without audio was refused");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = plugin();
    startOver (p);

    FuzzedDataProvider input (data, size);
    Host host (p);

    for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step)
    {
        switch (input.ConsumeIntegralInRange<int> (0, 15))
        {
            case 10: // a state saved before, loaded while playing
                p.stateLoaded = true;
                require (load (*p.component, input.ConsumeBool() ? host.lastSaved : p.initialState) == kResultTrue,
                         "the component refused a state it saved");
                break;
            case 11:
                p.stateLoaded = true;
                host.lastSaved = saveAndCheck (host);
                break;
            case 12:
                host.active = input.ConsumeBool();
                p.component->setActive (host.active);
                break;
            case 13:
                host.processing = input.ConsumeBool();
                p.processor->setProcessing (host.processing);
                break;
            case 14: setBusArrangements (host, input); break;
            case 15: setupProcessing (host, input); break;
            default: processCall (host, input); break;
        }
        checkParameters();
    }
    return 0;
}
