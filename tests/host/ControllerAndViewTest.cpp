// The module's other faces called directly, as a careless host may call them: the factory, the
// edit controller, the component's connection point and the editor view, on the built bundle
// opened without JUCE's hosting (tests/support/ModuleFactory.h). Whatever a call gets, it
// answers within the interface (nothing thrown across it, nothing read or written that the host
// did not give), refuses what makes no sense and changes nothing then; and the window never
// outlives the plug-in it shows.
//
// The view cases need an X display (scripts/test.sh runs the tests under Xvfb); the others are
// built on their own for the Windows module too (run under Wine).

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/ivstunits.h>

#include "tests/support/HostStream.h"
#include "tests/support/ModuleFactory.h"
#include "tools/host/EditorScreenshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

#if JUCE_LINUX
 #include "tests/support/PluginWindow.h" // last: the X headers' macros
#endif

using namespace Steinberg;
using Vandrell::Testing::ConnectedPlugin;
using Vandrell::Testing::HostStream;
using Vandrell::Testing::ModuleFactory;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr int32 int32Max = std::numeric_limits<int32>::max();
constexpr int32 int32Min = std::numeric_limits<int32>::min();

// The host's objects live as long as the test that owns them: references are not counted.
template <typename... Interfaces>
class HostObject : public Interfaces...
{
public:
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// A host's end of a connection, as many hosts put a proxy between the two: it takes every
// connect and disconnect; what it does with a message is its own.
class HostConnectionPoint : public HostObject<Vst::IConnectionPoint>
{
public:
    tresult PLUGIN_API queryInterface (const TUID targetIid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (targetIid, Vst::IConnectionPoint::iid) || FUnknownPrivate::iidEqual (targetIid, FUnknown::iid))
        {
            *obj = static_cast<Vst::IConnectionPoint*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API connect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint*) override { return kResultOk; }
};

// Keeps the last message the controller sends.
class MessageCatcher final : public HostConnectionPoint
{
public:
    tresult PLUGIN_API notify (Vst::IMessage* message) override
    {
        last = message;
        return kResultOk;
    }

    IPtr<Vst::IMessage> last;
};

// A host's proxy that passes each message on to the object on the other side.
class ForwardingProxy final : public HostConnectionPoint
{
public:
    explicit ForwardingProxy (Vst::IConnectionPoint* toIn) : to (toIn) {}

    tresult PLUGIN_API notify (Vst::IMessage* message) override { return to->notify (message); }

private:
    Vst::IConnectionPoint* to;
};

// The parameters whose changes a process call reports to the host.
class ReportedChanges final : public HostObject<Vst::IParameterChanges>
{
public:
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    int32 PLUGIN_API getParameterCount() override { return 0; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32) override { return nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        ids.push_back (id);
        index = 0;
        return nullptr;
    }

    std::vector<Vst::ParamID> ids;
};

// A message whose attribute list is missing.
class MessageWithoutAttributes final : public HostObject<Vst::IMessage>
{
public:
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    const char* PLUGIN_API getMessageID() override { return "JuceVST3EditController"; }
    void PLUGIN_API setMessageID (const char*) override {}
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }
};

IPtr<Vst::IMessage> controllerMessage (int64 value)
{
    auto message = owned (static_cast<Vst::IMessage*> (new Vst::HostMessage()));
    message->setMessageID ("JuceVST3EditController");
    message->getAttributes()->setInt ("JuceVST3EditController", value);
    return message;
}

struct Text
{
    explicit Text (const char* text)
    {
        for (int i = 0; i < 127 && text[i] != 0; ++i)
            chars[i] = (Vst::TChar) text[i];
    }
    Vst::String128 chars {};
};

class Plugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& module = ModuleFactory::open (bundle);
        ASSERT_TRUE (module.error().isEmpty()) << module.error();
        plugin = std::make_unique<ConnectedPlugin> (module, host);
        ASSERT_TRUE (plugin->isReady());

        for (int32 i = 0; i < plugin->controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            ASSERT_EQ (plugin->controller->getParameterInfo (i, info), kResultTrue);
            parameters.push_back (info);
        }
        ASSERT_FALSE (parameters.empty());
    }

    void TearDown() override { plugin.reset(); }

    std::vector<char> savedState() const
    {
        HostStream stream;
        EXPECT_EQ (plugin->component->getState (&stream), kResultOk);
        return stream.bytes();
    }

    Vst::HostApplication hostApplication;
    FUnknown* host = &hostApplication;
    std::unique_ptr<ConnectedPlugin> plugin;
    std::vector<Vst::ParameterInfo> parameters;
};

using Controller = Plugin;

const TUID unknownIid = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };

// queryInterface with nowhere to put the interface, for interfaces the object has and one it has not.
void expectQueryWithoutObjectRefused (FUnknown& object, const std::vector<const char*>& knownIids)
{
    for (const auto* iid : knownIids)
        EXPECT_EQ (object.queryInterface (iid, nullptr), kInvalidArgument);
    EXPECT_EQ (object.queryInterface (unknownIid, nullptr), kInvalidArgument);
}

std::vector<Vst::ParameterInfo> parameterList (Vst::IEditController& controller)
{
    std::vector<Vst::ParameterInfo> list ((size_t) std::max (0, controller.getParameterCount()));
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ (controller.getParameterInfo ((int32) i, list[i]), kResultTrue);
    return list;
}

Vst::ParamID parameterNamed (const std::vector<Vst::ParameterInfo>& parameters, const char* title)
{
    for (const auto& info : parameters)
        if (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) == title)
            return info.id;
    ADD_FAILURE() << "no parameter " << title;
    return 0;
}

// A host playing through the component on its own: 48 kHz, blocks of 512, the transport running,
// a sine of 0.5 on the main input and every sidechain silent.
class Player
{
public:
    static constexpr int32 blockSize = 512;

    explicit Player (Vst::IComponent& componentIn) : component (componentIn), processor (&componentIn)
    {
        if (processor == nullptr)
            return;
        // Every audio bus switched on, as a host that feeds them does.
        for (const auto direction : { Vst::kInput, Vst::kOutput })
            for (int32 bus = 0; bus < component.getBusCount (Vst::kAudio, direction); ++bus)
                component.activateBus (Vst::kAudio, direction, bus, true);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
        ready = processor->setupProcessing (setup) == kResultTrue && component.setActive (true) == kResultTrue;
        processor->setProcessing (true);

        for (size_t bus = 0; bus < std::size (inputs); ++bus)
            for (size_t channel = 0; channel < 2; ++channel)
            {
                inputChannels[bus][channel].assign ((size_t) blockSize, 0.0f);
                inputPointers[bus][channel] = inputChannels[bus][channel].data();
            }
        for (size_t channel = 0; channel < 2; ++channel)
        {
            outputChannels[channel].assign ((size_t) blockSize, 0.0f);
            outputPointers[channel] = outputChannels[channel].data();
        }
        for (size_t bus = 0; bus < std::size (inputs); ++bus)
        {
            inputs[bus].numChannels = 2;
            inputs[bus].channelBuffers32 = inputPointers[bus];
        }
        output.numChannels = 2;
        output.channelBuffers32 = outputPointers;

        context.state = Vst::ProcessContext::kPlaying;
        context.sampleRate = 48000.0;
    }

    ~Player()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component.setActive (false);
        }
    }

    bool isReady() const { return ready; }

    // Whether the process calls say the transport runs (they do unless told otherwise).
    void setTransportRunning (bool running) { context.state = running ? Vst::ProcessContext::kPlaying : 0; }

    // Where the process calls report the parameter changes that come from the plug-in.
    Vst::IParameterChanges* outputChanges = nullptr;

    // Plays blocks, and answers the RMS level of the main output's left channel over them.
    float play (int blocks)
    {
        double sum = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int32 i = 0; i < blockSize; ++i, ++position)
            {
                const auto phase = 2.0 * juce::MathConstants<double>::pi * 440.0 * (double) position / 48000.0;
                inputChannels[0][0][(size_t) i] = inputChannels[0][1][(size_t) i] = 0.5f * (float) std::sin (phase);
            }
            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = (int32) std::size (inputs);
            data.inputs = inputs;
            data.numOutputs = 1;
            data.outputs = &output;
            context.projectTimeSamples = context.continousTimeSamples = position - blockSize;
            data.processContext = &context;
            data.outputParameterChanges = outputChanges;
            EXPECT_EQ (processor->process (data), kResultTrue);
            for (const auto x : outputChannels[0])
                sum += (double) x * x;
        }
        return (float) std::sqrt (sum / (blocks * blockSize));
    }

private:
    Vst::IComponent& component;
    FUnknownPtr<Vst::IAudioProcessor> processor;
    bool ready = false;
    std::vector<float> inputChannels[5][2], outputChannels[2];
    float* inputPointers[5][2] {};
    float* outputPointers[2] {};
    Vst::AudioBusBuffers inputs[5] {}, output {};
    Vst::ProcessContext context {};
    int64 position = 0;
};
} // namespace

//==============================================================================
TEST (Factory, BadIndexesAndMissingArgumentsAreRefusedWithoutReadingAnything)
{
    auto& module = ModuleFactory::open (bundle);
    ASSERT_TRUE (module.error().isEmpty()) << module.error();
    auto* factory = module.factory();
    const auto count = factory->countClasses();
    ASSERT_GE (count, 2);

    FUnknownPtr<IPluginFactory2> factory2 (factory);
    FUnknownPtr<IPluginFactory3> factory3 (factory);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (const int32 index : { -1, count, 99, int32Max, int32Min })
    {
        SCOPED_TRACE (index);
        PClassInfo info;
        PClassInfo2 info2;
        PClassInfoW infoW;
        EXPECT_EQ (factory->getClassInfo (index, &info), kInvalidArgument);
        EXPECT_EQ (factory2->getClassInfo2 (index, &info2), kInvalidArgument);
        EXPECT_EQ (factory3->getClassInfoUnicode (index, &infoW), kInvalidArgument);
    }
    EXPECT_EQ (factory->getClassInfo (0, nullptr), kInvalidArgument);
    EXPECT_EQ (factory2->getClassInfo2 (0, nullptr), kInvalidArgument);
    EXPECT_EQ (factory3->getClassInfoUnicode (0, nullptr), kInvalidArgument);

    TUID component {};
    ASSERT_TRUE (module.findClass (kVstAudioEffectClass, component));
    const TUID unknown = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };

    struct Case
    {
        const char* what;
        const char* cid;
        const char* iid;
        bool withObject;
        tresult expected;
    };
    const Case cases[] = {
        { "no interface ID", component, nullptr, true, kInvalidArgument },
        { "no class ID", nullptr, Vst::IComponent::iid, true, kInvalidArgument },
        { "nowhere to put the object", component, Vst::IComponent::iid, false, kInvalidArgument },
        { "an unknown class", unknown, Vst::IComponent::iid, true, kNoInterface },
        { "an interface the class has not", component, IPluginFactory::iid, true, kNoInterface },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        void* object = &module; // anything but null: the answer must clear it
        EXPECT_EQ (factory->createInstance (c.cid, c.iid, c.withObject ? &object : nullptr), c.expected);
        if (c.withObject)
        {
            EXPECT_EQ (object, nullptr);
        }
    }

    // The sound call still works after all that.
    EXPECT_NE (module.create<Vst::IComponent> (component), nullptr);

    // Nowhere to put the interface.
    expectQueryWithoutObjectRefused (*factory, { FUnknown::iid, IPluginFactory::iid, IPluginFactory3::iid });
}

// queryInterface with nowhere to put the interface is refused by every face of the plug-in,
// whichever interface it is asked for, and the faces still answer a sound query after it.
TEST_F (Controller, QueryInterfaceWithNowhereToPutTheInterfaceIsRefused)
{
    FUnknownPtr<Vst::IAudioProcessor> processor (plugin->component);
    ASSERT_NE (processor, nullptr);

    struct Face
    {
        const char* what;
        FUnknown* object;
        std::vector<const char*> iids;
    };
    const Face faces[] = {
        { "component", plugin->component, { FUnknown::iid, Vst::IComponent::iid, Vst::IAudioProcessor::iid } },
        { "processor", processor, { Vst::IAudioProcessor::iid, Vst::IUnitInfo::iid } },
        { "the component's connection point", plugin->componentPoint, { Vst::IConnectionPoint::iid, Vst::IComponent::iid } },
        { "controller", plugin->controller, { FUnknown::iid, Vst::IEditController::iid, Vst::IUnitInfo::iid } },
        { "the controller's connection point", plugin->controllerPoint, { Vst::IConnectionPoint::iid, Vst::IEditController::iid } },
    };
    for (const auto& face : faces)
    {
        SCOPED_TRACE (face.what);
        expectQueryWithoutObjectRefused (*face.object, face.iids);
    }

    EXPECT_NE (FUnknownPtr<Vst::IConnectionPoint> (processor), nullptr);
    EXPECT_NE (FUnknownPtr<Vst::IUnitInfo> (plugin->controller), nullptr);
}

//==============================================================================
TEST_F (Controller, ParameterInfoRefusesIndexesOutsideTheList)
{
    const auto count = (int32) parameters.size();
    for (const int32 index : { -1, count, count + 1, int32Max, int32Min })
    {
        SCOPED_TRACE (index);
        Vst::ParameterInfo info {};
        EXPECT_EQ (plugin->controller->getParameterInfo (index, info), kInvalidArgument);
    }

    Vst::ParameterInfo last {};
    EXPECT_EQ (plugin->controller->getParameterInfo (count - 1, last), kResultTrue);
    EXPECT_EQ (last.id, parameters.back().id);
}

// A value that is not a number is refused and the parameter keeps its value, down to the
// component's saved state; values outside 0..1, infinities included, are limited to it.
TEST_F (Controller, NotANumberIsRefusedAndOddValuesAreLimited)
{
    auto& controller = *plugin->controller;
    const auto before = savedState();

    for (const auto& parameter : parameters)
    {
        SCOPED_TRACE (parameter.id);
        const auto value = controller.getParamNormalized (parameter.id);
        EXPECT_EQ (controller.setParamNormalized (parameter.id, notANumber), kResultFalse);
        EXPECT_EQ (controller.setParamNormalized (parameter.id, -notANumber), kResultFalse);
        EXPECT_EQ (controller.getParamNormalized (parameter.id), value);
    }
    EXPECT_EQ (savedState(), before) << "a refused value reached the plug-in's state";

    struct Case
    {
        double value, expected;
    };
    const Case cases[] = { { -1.0, 0.0 }, { 2.0, 1.0 }, { -infinity, 0.0 }, { infinity, 1.0 }, { 1e300, 1.0 }, { -0.0, 0.0 } };
    for (const auto& parameter : parameters)
    {
        if ((parameter.flags & Vst::ParameterInfo::kIsReadOnly) != 0)
            continue;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (parameter.id) + " <- " + juce::String (c.value));
            EXPECT_EQ (controller.setParamNormalized (parameter.id, c.value), kResultTrue);
            EXPECT_EQ (controller.getParamNormalized (parameter.id), c.expected);
        }
        controller.setParamNormalized (parameter.id, parameter.defaultNormalizedValue);
    }
    EXPECT_EQ (savedState(), before) << "the defaults did not come back";

    // Unknown ids are refused and read as 0.
    EXPECT_EQ (controller.setParamNormalized (0xdeadbeef, 0.5), kResultFalse);
    EXPECT_EQ (controller.getParamNormalized (0xdeadbeef), 0.0);
}

// Text that reads as no finite number is refused on every parameter; the parameters' own text
// still reads back to a value in 0..1.
TEST_F (Controller, TextThatIsNoFiniteNumberIsRefused)
{
    auto& controller = *plugin->controller;

    for (const auto& parameter : parameters)
    {
        SCOPED_TRACE (parameter.id);
        for (const char* text : { "nan", "NaN", "-nan", "NAN(123)", "inf", "-inf", "Infinity", "1e999", "-1e999" })
        {
            SCOPED_TRACE (text);
            Text string (text);
            Vst::ParamValue value = 0.25;
            EXPECT_EQ (controller.getParamValueByString (parameter.id, string.chars, value), kResultFalse) << value;
        }

        for (const double normalized : { 0.0, parameter.defaultNormalizedValue, 1.0 })
        {
            Vst::String128 string {};
            ASSERT_EQ (controller.getParamStringByValue (parameter.id, normalized, string), kResultTrue);
            Vst::ParamValue value = notANumber;
            EXPECT_EQ (controller.getParamValueByString (parameter.id, string, value), kResultTrue);
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0 && value <= 1.0) << value;
        }
    }
}

// Not a number has no text. The conversions between normalised and plain values cannot refuse:
// whatever they get, they answer a finite value in the parameter's range, the infinities its ends.
TEST_F (Controller, NotANumberHasNoTextAndTheConversionsStayFinite)
{
    auto& controller = *plugin->controller;
    const auto text = [&] (Vst::ParamID id, double value)
    {
        Vst::String128 string {};
        EXPECT_EQ (controller.getParamStringByValue (id, value, string), kResultTrue);
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (string)));
    };

    for (const auto& parameter : parameters)
    {
        SCOPED_TRACE (parameter.id);
        for (const double value : { notANumber, -notANumber })
        {
            Vst::String128 string {};
            EXPECT_EQ (controller.getParamStringByValue (parameter.id, value, string), kResultFalse);
        }
        EXPECT_EQ (text (parameter.id, infinity), text (parameter.id, 1.0));
        EXPECT_EQ (text (parameter.id, -infinity), text (parameter.id, 0.0));

        const auto low = controller.normalizedParamToPlain (parameter.id, 0.0);
        const auto high = controller.normalizedParamToPlain (parameter.id, 1.0);
        for (const double value : { notANumber, -notANumber, infinity, -infinity, 1e300 })
        {
            SCOPED_TRACE (value);
            const auto plain = controller.normalizedParamToPlain (parameter.id, value);
            EXPECT_TRUE (std::isfinite (plain) && plain >= std::min (low, high) && plain <= std::max (low, high)) << plain;
            const auto normalized = controller.plainParamToNormalized (parameter.id, value);
            EXPECT_TRUE (std::isfinite (normalized) && normalized >= 0.0 && normalized <= 1.0) << normalized;
        }
        EXPECT_EQ (controller.normalizedParamToPlain (parameter.id, infinity), high);
        EXPECT_EQ (controller.normalizedParamToPlain (parameter.id, -infinity), low);
        EXPECT_EQ (controller.plainParamToNormalized (parameter.id, infinity), controller.plainParamToNormalized (parameter.id, high));
        EXPECT_EQ (controller.plainParamToNormalized (parameter.id, -infinity), controller.plainParamToNormalized (parameter.id, low));
    }
}

// Every bus the plug-in has is in the root unit; a bus it has not (an index outside its list, a
// direction or media type that names no bus) is in none, on the component and on the controller
// alike, and the unit asked for stays as it was. Any unit index answers without overflow.
TEST_F (Controller, UnitCallsRefuseBusesThePluginDoesNotHave)
{
    FUnknownPtr<Vst::IUnitInfo> componentUnits (plugin->component), controllerUnits (plugin->controller);
    ASSERT_NE (componentUnits, nullptr);
    ASSERT_NE (controllerUnits, nullptr);
    const auto numInputs = plugin->component->getBusCount (Vst::kAudio, Vst::kInput);
    ASSERT_EQ (numInputs, 5);

    struct Bus
    {
        int32 type, direction, index;
    };
    const Bus missing[] = {
        { Vst::kAudio, Vst::kInput, 99 },  { Vst::kAudio, Vst::kInput, -1 },  { Vst::kAudio, Vst::kInput, numInputs },
        { Vst::kAudio, Vst::kOutput, 1 },  { Vst::kAudio, Vst::kInput, int32Min }, { Vst::kAudio, 7, 0 },
        { Vst::kAudio, -1, 0 },            { 9, Vst::kInput, 0 },             { 9, Vst::kOutput, 0 },
        { Vst::kEvent, Vst::kInput, 0 }, // the plug-in takes no events
    };

    for (auto* units : { componentUnits.get(), controllerUnits.get() })
    {
        SCOPED_TRACE (units == componentUnits.get() ? "component" : "controller");
        for (const auto& bus : missing)
        {
            SCOPED_TRACE (juce::String (bus.type) + " " + juce::String (bus.direction) + " " + juce::String (bus.index));
            Vst::UnitID unit = 12345;
            EXPECT_NE (units->getUnitByBus (bus.type, bus.direction, bus.index, 0, unit), kResultOk);
            EXPECT_EQ (unit, 12345);
        }
        for (int32 bus = 0; bus < numInputs; ++bus)
        {
            Vst::UnitID unit = 12345;
            EXPECT_EQ (units->getUnitByBus (Vst::kAudio, Vst::kInput, bus, 0, unit), kResultOk);
            EXPECT_EQ (unit, Vst::kRootUnitId);
        }
        Vst::UnitID unit = 12345;
        EXPECT_EQ (units->getUnitByBus (Vst::kAudio, Vst::kOutput, 0, 1, unit), kResultOk);
        EXPECT_EQ (unit, Vst::kRootUnitId);

        const auto count = units->getUnitCount();
        for (const int32 index : { -1, count, int32Max, int32Min })
        {
            Vst::UnitInfo info {};
            EXPECT_EQ (units->getUnitInfo (index, info), kResultFalse) << index;
        }
        Vst::UnitInfo root {};
        EXPECT_EQ (units->getUnitInfo (0, root), kResultTrue);
        EXPECT_EQ (root.id, Vst::kRootUnitId);
    }
}

//==============================================================================
// The component takes its controller from a message only when the number in it is a controller
// of this module that is still alive; a message without attributes is refused.
TEST (ComponentConnection, NotifyTakesOnlyALiveControllerOfThisModule)
{
    auto& module = ModuleFactory::open (bundle);
    ASSERT_TRUE (module.error().isEmpty()) << module.error();
    Vst::HostApplication host;
    ConnectedPlugin plugin (module, &host, false);
    ASSERT_TRUE (plugin.isReady());

    // A controller that sent its message through the host and is gone since.
    TUID controllerClass {};
    ASSERT_EQ (plugin.component->getControllerClassId (controllerClass), kResultOk);
    MessageCatcher proxy;
    IPtr<Vst::IMessage> staleMessage;
    {
        auto gone = module.create<Vst::IEditController> (controllerClass);
        ASSERT_NE (gone, nullptr);
        ASSERT_EQ (gone->initialize (&host), kResultOk);
        FUnknownPtr<Vst::IConnectionPoint> point (gone);
        ASSERT_NE (point, nullptr);
        point->connect (&proxy);
        staleMessage = proxy.last;
        ASSERT_NE (staleMessage, nullptr) << "the controller sent no message to its peer";
        point->disconnect (&proxy);
        gone->terminate();
    }

    MessageWithoutAttributes withoutAttributes;
    const auto foreign = controllerMessage (0x12345678), zero = controllerMessage (0),
               itself = controllerMessage ((int64) (intptr_t) plugin.component.get());
    struct Case
    {
        const char* what;
        Vst::IMessage* message;
    };
    const Case cases[] = {
        { "no message", nullptr },
        { "no attributes", &withoutAttributes },
        { "a number that is no controller", foreign },
        { "zero", zero },
        { "a pointer to the component itself", itself },
        { "a controller that is gone", staleMessage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (plugin.componentPoint->notify (c.message), kInvalidArgument);
    }

    // The real controller's own message, passed on by the host, still connects the two: the
    // controller then lists the plug-in's parameters.
    ASSERT_EQ (plugin.controller->getParameterCount(), 0);
    plugin.controllerPoint->connect (&proxy);
    ASSERT_NE (proxy.last, nullptr);
    EXPECT_EQ (plugin.componentPoint->notify (proxy.last), kResultTrue);
    EXPECT_GT (plugin.controller->getParameterCount(), 0);
    plugin.controllerPoint->disconnect (&proxy);
    plugin.componentPoint->disconnect (plugin.controllerPoint);
}

// Only the peer the component is connected to disconnects it. Anything else is refused and
// changes nothing: while the host plays, the controller still leaves the parameters to the
// host's process calls (a stray disconnect once cut it loose, and its Output Gain of 0.1 went
// straight into the processor, 0 dB to -9.6). Disconnecting, stray or not, never writes what the
// audio thread reads while it plays (ThreadSanitizer watches). Connecting to nothing is refused.
TEST (ComponentConnection, OnlyTheConnectedPeerDisconnectsTheComponent)
{
    auto& module = ModuleFactory::open (bundle);
    ASSERT_TRUE (module.error().isEmpty()) << module.error();
    Vst::HostApplication host;
    ConnectedPlugin plugin (module, &host);
    ASSERT_TRUE (plugin.isReady());

    EXPECT_EQ (plugin.componentPoint->connect (nullptr), kInvalidArgument);
    EXPECT_EQ (plugin.controllerPoint->connect (nullptr), kInvalidArgument);

    std::vector<Vst::ParameterInfo> parameters ((size_t) plugin.controller->getParameterCount());
    for (size_t i = 0; i < parameters.size(); ++i)
        ASSERT_EQ (plugin.controller->getParameterInfo ((int32) i, parameters[i]), kResultTrue);
    const auto outputGain = parameterNamed (parameters, "Output Gain");

    Player player (*plugin.component);
    ASSERT_TRUE (player.isReady());
    player.play (16); // past the spectral engine's latency
    const auto before = player.play (8);
    ASSERT_GT (before, 0.1f);

    MessageCatcher stranger;
    EXPECT_EQ (plugin.componentPoint->disconnect (&stranger), kResultFalse);
    EXPECT_EQ (plugin.componentPoint->disconnect (nullptr), kResultFalse);
    EXPECT_EQ (plugin.componentPoint->connect (&stranger), kResultFalse) << "connected twice";

    // The window moves Output Gain to -9.6 dB while the host plays; the host has not sent it on.
    EXPECT_EQ (plugin.controller->setParamNormalized (outputGain, 0.1), kResultTrue);
    player.play (8);
    const auto after = player.play (8);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (after / before), 0.0f, 0.1f) << "the controller wrote into the playing processor";

    // The same while the audio thread plays: stray disconnects, then the peer's own.
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        while (! stop)
            player.play (1);
    });
    int refused = 0;
    for (int i = 0; i < 200; ++i)
        refused += plugin.componentPoint->disconnect (&stranger) == kResultFalse ? 1 : 0;
    EXPECT_EQ (refused, 200);
    EXPECT_EQ (plugin.componentPoint->disconnect (plugin.controllerPoint), kResultTrue);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    stop = true;
    audio.join();
    EXPECT_EQ (plugin.componentPoint->disconnect (plugin.controllerPoint), kResultFalse) << "disconnected twice";
    plugin.controllerPoint->disconnect (plugin.componentPoint);
    plugin.connected = false;
}

namespace
{
// The Output Gain a component's saved state holds, as its text.
std::string savedOutputGain (Vst::IComponent& component)
{
    HostStream stream;
    EXPECT_EQ (component.getState (&stream), kResultOk);
    const std::string text (stream.bytes().begin(), stream.bytes().end());
    const std::string key = "id=\"outputGain\" value=\"";
    const auto start = text.find (key);
    if (start == std::string::npos)
        return "(none)";
    const auto end = text.find ('"', start + key.size());
    return text.substr (start + key.size(), end - start - key.size());
}
} // namespace

// A connect while the same peer is connected is refused; after a disconnect, a connect answers
// kResultOk on both objects in every order, with a stranger's refused disconnect between, or the
// controller connected to a stranger for a while, or through the host's proxies (a controller
// that had been disconnected once refused every later connect, 599 times in 300 rounds). Once
// the pair is connected again, an edit on the controller reaches the processor, and a state the
// component loads reaches the controller as a load: the host hears of it through the state, and
// no process call reports it as edits of the plug-in.
TEST (ComponentConnection, ConnectAfterADisconnectIsAnsweredInEveryOrder)
{
    auto& module = ModuleFactory::open (bundle);
    ASSERT_TRUE (module.error().isEmpty()) << module.error();

    enum Who { component, controller };
    enum What { connect, disconnect };
    enum Whom { peer, stranger, proxy };
    struct Step
    {
        Who who;
        What what;
        Whom whom;
        tresult answer;
    };
    constexpr auto ok = kResultOk, refused = kResultFalse;
    const std::vector<Step> roundComponentFirst { { component, disconnect, peer, ok }, { controller, disconnect, peer, ok },
                                                  { component, connect, peer, ok }, { controller, connect, peer, ok } };
    auto threeRounds = roundComponentFirst;
    for (int i = 0; i < 2; ++i)
        threeRounds.insert (threeRounds.end(), roundComponentFirst.begin(), roundComponentFirst.end());

    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "component first, reconnected component first", roundComponentFirst },
        { "controller first, reconnected controller first",
          { { controller, disconnect, peer, ok }, { component, disconnect, peer, ok }, { controller, connect, peer, ok }, { component, connect, peer, ok } } },
        { "component first, reconnected controller first",
          { { component, disconnect, peer, ok }, { controller, disconnect, peer, ok }, { controller, connect, peer, ok }, { component, connect, peer, ok } } },
        { "controller first, reconnected component first",
          { { controller, disconnect, peer, ok }, { component, disconnect, peer, ok }, { component, connect, peer, ok }, { controller, connect, peer, ok } } },
        { "a stranger's disconnect between",
          { { component, disconnect, peer, ok }, { controller, disconnect, peer, ok }, { component, disconnect, stranger, refused },
            { controller, disconnect, stranger, refused }, { controller, connect, peer, ok }, { component, connect, peer, ok } } },
        { "a stranger's disconnect before",
          { { controller, disconnect, stranger, refused }, { component, disconnect, stranger, refused }, { controller, disconnect, peer, ok },
            { component, disconnect, peer, ok }, { component, connect, peer, ok }, { controller, connect, peer, ok } } },
        { "the controller alone", { { controller, disconnect, peer, ok }, { controller, connect, peer, ok } } },
        { "the component alone", { { component, disconnect, peer, ok }, { component, connect, peer, ok } } },
        { "connected again while connected",
          { { component, connect, peer, refused }, { controller, connect, peer, refused }, { component, connect, stranger, refused },
            { controller, connect, stranger, refused } } },
        { "disconnected twice, then reconnected",
          { { component, disconnect, peer, ok }, { component, disconnect, peer, refused }, { controller, disconnect, peer, ok },
            { controller, disconnect, peer, refused }, { component, connect, peer, ok }, { controller, connect, peer, ok } } },
        { "the controller connected to a stranger in between",
          { { controller, disconnect, peer, ok }, { component, disconnect, peer, ok }, { controller, connect, stranger, ok },
            { component, connect, peer, ok }, { controller, connect, peer, refused }, { controller, disconnect, stranger, ok },
            { controller, connect, peer, ok } } },
        { "three rounds", threeRounds },
        { "reconnected through the host's proxies",
          { { component, disconnect, peer, ok }, { controller, disconnect, peer, ok }, { component, connect, proxy, ok },
            { controller, connect, proxy, ok } } },
    };

    // The state the component loads: Output Gain at 6 dB, saved by another instance.
    std::vector<char> loudState;
    {
        Vst::HostApplication host;
        ConnectedPlugin other (module, &host);
        ASSERT_TRUE (other.isReady());
        ASSERT_EQ (other.controller->setParamNormalized (parameterNamed (parameterList (*other.controller), "Output Gain"), 0.75), kResultTrue);
        HostStream stream;
        ASSERT_EQ (other.component->getState (&stream), kResultOk);
        loudState = stream.bytes();
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Vst::HostApplication host;
        MessageCatcher strangerPoint;
        ForwardingProxy componentProxy (nullptr), controllerProxy (nullptr);
        ConnectedPlugin plugin (module, &host);
        ASSERT_TRUE (plugin.isReady());
        // The proxies pass each side's messages on to the other.
        componentProxy = ForwardingProxy (plugin.controllerPoint);
        controllerProxy = ForwardingProxy (plugin.componentPoint);
        const auto outputGain = parameterNamed (parameterList (*plugin.controller), "Output Gain");

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            auto* self = step.who == component ? plugin.componentPoint.get() : plugin.controllerPoint.get();
            Vst::IConnectionPoint* other = step.whom == stranger ? &strangerPoint
                                         : step.whom == proxy    ? (step.who == component ? &componentProxy : &controllerProxy)
                                         : step.who == component ? plugin.controllerPoint.get()
                                                                 : plugin.componentPoint.get();
            const auto answer = step.what == connect ? self->connect (other) : self->disconnect (other);
            EXPECT_EQ (answer, step.answer) << "step " << i + 1 << ": the " << (step.who == component ? "component's " : "controller's ")
                                            << (step.what == connect ? "connect" : "disconnect");
        }

        // An edit reaches the processor: -6 dB.
        EXPECT_EQ (plugin.controller->setParamNormalized (outputGain, 0.25), kResultTrue);
        EXPECT_EQ (savedOutputGain (*plugin.component), "-6.0") << "the edit did not reach the processor";

        // A state load reaches the controller as a load, never as edits from the plug-in.
        HostStream load (loudState.data(), loudState.size());
        EXPECT_EQ (plugin.component->setState (&load), kResultTrue);
        {
            Player player (*plugin.component);
            ASSERT_TRUE (player.isReady());
            player.setTransportRunning (false);
            ReportedChanges reported;
            player.outputChanges = &reported;
            player.play (2);
            EXPECT_TRUE (reported.ids.empty()) << "the state load came back as " << reported.ids.size() << " edits, the first of "
                                               << (reported.ids.empty() ? 0u : reported.ids[0]);
        }
        HostStream forController (loudState.data(), loudState.size());
        plugin.controller->setComponentState (&forController);
        EXPECT_EQ (plugin.controller->getParamNormalized (outputGain), 0.75);
        EXPECT_EQ (savedOutputGain (*plugin.component), "6.0");

        // Disconnected as the host does before it lets go, from whatever the steps left.
        for (auto* other : { static_cast<Vst::IConnectionPoint*> (plugin.controllerPoint.get()), static_cast<Vst::IConnectionPoint*> (&componentProxy) })
            plugin.componentPoint->disconnect (other);
        for (auto* other : { static_cast<Vst::IConnectionPoint*> (plugin.componentPoint.get()), static_cast<Vst::IConnectionPoint*> (&controllerProxy),
                             static_cast<Vst::IConnectionPoint*> (&strangerPoint) })
            plugin.controllerPoint->disconnect (other);
        plugin.connected = false;
        plugin.close();
    }
}

namespace
{
// A host's proxy that passes each message on and answers kResultOk whatever the object on the
// other side answered, as some hosts' proxies do.
class AnswerHidingProxy final : public HostConnectionPoint
{
public:
    explicit AnswerHidingProxy (Vst::IConnectionPoint* toIn) : to (toIn) {}

    tresult PLUGIN_API notify (Vst::IMessage* message) override
    {
        to->notify (message);
        return kResultOk;
    }

private:
    Vst::IConnectionPoint* to;
};

// Two instances of the plug-in in one host, each a component and its controller.
struct TwoPlugins
{
    explicit TwoPlugins (const ModuleFactory& module, bool connectThem = true)
        : one (module, &host, connectThem), two (module, &host, connectThem)
    {
    }

    bool isReady() const { return one.isReady() && two.isReady(); }

    ConnectedPlugin& operator[] (int which) { return which == 1 ? one : two; }

    // Every connection either may have between the four objects and the proxies, let go as a
    // host does before it re-wires them: whatever was not connected refuses, and that is fine.
    template <typename... Points>
    void disconnectEverything (Points*... proxies)
    {
        for (auto* plugin : { &one, &two })
        {
            for (auto* other : { plugin->controllerPoint.get(), one.controllerPoint.get(), two.controllerPoint.get(),
                                 static_cast<Vst::IConnectionPoint*> (proxies)... })
                plugin->componentPoint->disconnect (other);
            for (auto* other : { plugin->componentPoint.get(), one.componentPoint.get(), two.componentPoint.get(),
                                 static_cast<Vst::IConnectionPoint*> (proxies)... })
                plugin->controllerPoint->disconnect (other);
            plugin->connected = false;
        }
    }

    Vst::HostApplication host;
    ConnectedPlugin one, two;
};
} // namespace

// A controller is paired only with the component whose processor it edits, shows and saves: the
// first component it is connected to, in either direction. The host re-wires two plug-ins: both
// pairs apart, then controller 1 connected to component 2 (directly, through the host's proxies,
// in both orders, or both crossed). The framework shares one processor between a component and
// its controller, and the controller's parameters, listeners and open windows are bound to it,
// so a controller paired with another component is refused (kResultFalse) and changes nothing:
// its edits stay with its own processor, the other plug-in keeps its values, and the original
// pairs connect again and work as before (both connects once answered kResultOk, and the edit
// went to component 1, no longer connected). Through a proxy the component cannot tell whose the
// other end is: its connect answers kResultOk, and the controller's is refused, also when the
// proxy hides the component's answer.
TEST (ComponentConnection, AControllerIsPairedOnlyWithTheComponentItEdits)
{
    auto& module = ModuleFactory::open (bundle);
    ASSERT_TRUE (module.error().isEmpty()) << module.error();

    // What the object is connected to: the other object of the plug-in named (directly or
    // through a host's proxy), or, for a controller, that plug-in's controller.
    enum Kind { direct, proxy, hidingProxy, itsController };
    struct Step
    {
        bool component; // the component's connect, or the controller's
        int self, peer; // plug-in 1 or 2: whose object connects, and to whose
        Kind through;
        tresult answer;
    };
    constexpr auto ok = kResultOk, refused = kResultFalse;
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "the same pair again, component first", { { true, 1, 1, direct, ok }, { false, 1, 1, direct, ok } } },
        { "the same pair again, controller first", { { false, 1, 1, direct, ok }, { true, 1, 1, direct, ok } } },
        { "the same pair through proxies, component first", { { true, 1, 1, proxy, ok }, { false, 1, 1, proxy, ok } } },
        { "the same pair through proxies, controller first", { { false, 1, 1, proxy, ok }, { true, 1, 1, proxy, ok } } },
        { "the same pair through proxies that hide answers", { { true, 1, 1, hidingProxy, ok }, { false, 1, 1, hidingProxy, ok } } },
        { "crossed, component first", { { true, 2, 1, direct, refused }, { false, 1, 2, direct, refused } } },
        { "crossed, controller first", { { false, 1, 2, direct, refused }, { true, 2, 1, direct, refused } } },
        { "both pairs crossed",
          { { true, 2, 1, direct, refused }, { false, 1, 2, direct, refused }, { false, 2, 1, direct, refused }, { true, 1, 2, direct, refused } } },
        { "crossed through proxies, component first", { { true, 2, 1, proxy, ok }, { false, 1, 2, proxy, refused } } },
        { "crossed through proxies, controller first", { { false, 1, 2, proxy, refused }, { true, 2, 1, proxy, ok } } },
        { "crossed through proxies that hide answers", { { true, 2, 1, hidingProxy, ok }, { false, 1, 2, hidingProxy, refused } } },
        { "crossed, the controller through a proxy", { { true, 2, 1, direct, refused }, { false, 1, 2, proxy, refused } } },
        { "crossed, the component through a proxy", { { false, 1, 2, direct, refused }, { true, 2, 1, proxy, ok } } },
        { "both pairs crossed through proxies",
          { { true, 2, 1, proxy, ok }, { false, 1, 2, proxy, refused }, { true, 1, 2, proxy, ok }, { false, 2, 1, proxy, refused } } },
        { "the same pair after a crossed connect was refused",
          { { false, 1, 2, direct, refused }, { true, 2, 1, direct, refused }, { true, 1, 1, direct, ok }, { false, 1, 1, direct, ok } } },
        { "the same pair through proxies after a crossed one was refused",
          { { false, 1, 2, proxy, refused }, { false, 1, 1, proxy, ok }, { true, 1, 1, proxy, ok } } },
        { "a controller connected to another controller", { { false, 1, 2, itsController, refused }, { false, 1, 1, direct, ok } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TwoPlugins plugins (module);
        ASSERT_TRUE (plugins.isReady());
        const auto outputGain = parameterNamed (parameterList (*plugins.one.controller), "Output Gain");
        // Each proxy passes the messages it is sent on to the object it stands for.
        std::vector<std::unique_ptr<ForwardingProxy>> forwardingProxies;
        std::vector<std::unique_ptr<AnswerHidingProxy>> hidingProxies;
        std::vector<Vst::IConnectionPoint*> proxies;
        auto proxyFor = [&] (Kind kind, Vst::IConnectionPoint* to) -> Vst::IConnectionPoint*
        {
            if (kind == hidingProxy)
                proxies.push_back (hidingProxies.emplace_back (std::make_unique<AnswerHidingProxy> (to)).get());
            else
                proxies.push_back (forwardingProxies.emplace_back (std::make_unique<ForwardingProxy> (to)).get());
            return proxies.back();
        };

        // Both pairs apart, as a host that rebuilds its graph leaves them.
        plugins.disconnectEverything();

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            auto& self = plugins[step.self];
            auto& peer = plugins[step.peer];
            auto* point = step.component ? self.componentPoint.get() : self.controllerPoint.get();
            auto* peerPoint = step.component || step.through == itsController ? peer.controllerPoint.get() : peer.componentPoint.get();
            auto* other = step.through == proxy || step.through == hidingProxy ? proxyFor (step.through, peerPoint) : peerPoint;
            EXPECT_EQ (point->connect (other), step.answer)
                << "step " << i + 1 << ": the " << (step.component ? "component " : "controller ") << step.self << "'s connect to "
                << (step.through == proxy || step.through == hidingProxy ? "a proxy of " : "") << "the "
                << (step.component || step.through == itsController ? "controller " : "component ") << step.peer;
        }

        // Controller 1's edit: -6 dB in processor 1, whatever was refused; plug-in 2 keeps 0 dB.
        EXPECT_EQ (plugins.one.controller->setParamNormalized (outputGain, 0.25), kResultTrue);
        EXPECT_EQ (savedOutputGain (*plugins.one.component), "-6.0") << "controller 1's edit did not reach processor 1";
        EXPECT_EQ (savedOutputGain (*plugins.two.component), "0.0") << "controller 1's edit reached processor 2";

        // The host takes back what it wired and connects the original pairs again.
        for (auto* p : proxies)
            plugins.disconnectEverything (p);
        plugins.disconnectEverything();
        for (int which : { 1, 2 })
        {
            auto& plugin = plugins[which];
            EXPECT_EQ (plugin.componentPoint->connect (plugin.controllerPoint), kResultOk) << "component " << which << " reconnected";
            EXPECT_EQ (plugin.controllerPoint->connect (plugin.componentPoint), kResultOk) << "controller " << which << " reconnected";
            plugin.connected = true;
        }

        // Each controller edits and shows its own processor only: controller 2 moves plug-in 2
        // to +6 dB, and controller 1 still shows -6 dB.
        EXPECT_EQ (plugins.two.controller->setParamNormalized (outputGain, 0.75), kResultTrue);
        EXPECT_EQ (savedOutputGain (*plugins.two.component), "6.0") << "controller 2's edit did not reach processor 2";
        EXPECT_EQ (savedOutputGain (*plugins.one.component), "-6.0") << "controller 2's edit reached processor 1";
        EXPECT_EQ (plugins.one.controller->getParamNormalized (outputGain), 0.25) << "controller 1 shows processor 2";
        EXPECT_EQ (plugins.two.controller->getParamNormalized (outputGain), 0.75);

        // A state component 2 loads reaches controller 2 as a load, never as edits of the plug-in.
        HostStream saved;
        ASSERT_EQ (plugins.one.component->getState (&saved), kResultOk);
        HostStream load (saved.bytes().data(), saved.bytes().size());
        EXPECT_EQ (plugins.two.component->setState (&load), kResultTrue);
        Player player (*plugins.two.component);
        ASSERT_TRUE (player.isReady());
        player.setTransportRunning (false);
        ReportedChanges reported;
        player.outputChanges = &reported;
        player.play (2);
        EXPECT_TRUE (reported.ids.empty()) << "the state load came back as " << reported.ids.size() << " edits";
    }
}

// A controller that has no processor yet takes the one of the first component it is paired
// with, whichever plug-in that is and whichever object connects first: it then edits that
// component's processor, and the one it was made beside keeps its values. A controller
// connected to another controller is no pairing: it is refused, and the controller is still
// paired with a component after it.
TEST (ComponentConnection, AControllerTakesTheProcessorOfTheFirstComponentItIsPairedWith)
{
    auto& module = ModuleFactory::open (bundle);
    ASSERT_TRUE (module.error().isEmpty()) << module.error();

    enum Kind { componentFirst, controllerFirst, throughProxies, afterAControllerPeer };
    struct Case
    {
        const char* what;
        Kind kind;
    };
    const Case cases[] = {
        { "component first", componentFirst },
        { "controller first", controllerFirst },
        { "through proxies", throughProxies },
        { "after a controller was refused as its peer", afterAControllerPeer },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TwoPlugins plugins (module, false);
        ASSERT_TRUE (plugins.isReady());
        auto& controllerPoint = plugins.one.controllerPoint;
        auto& componentPoint = plugins.two.componentPoint;
        ForwardingProxy toController (controllerPoint), toComponent (componentPoint);

        switch (c.kind)
        {
            case componentFirst:
                EXPECT_EQ (componentPoint->connect (controllerPoint), kResultOk);
                EXPECT_EQ (controllerPoint->connect (componentPoint), kResultOk);
                break;
            case controllerFirst:
                EXPECT_EQ (controllerPoint->connect (componentPoint), kResultOk);
                EXPECT_EQ (componentPoint->connect (controllerPoint), kResultOk);
                break;
            case throughProxies:
                EXPECT_EQ (componentPoint->connect (&toController), kResultOk);
                EXPECT_EQ (controllerPoint->connect (&toComponent), kResultOk);
                break;
            case afterAControllerPeer:
                EXPECT_EQ (controllerPoint->connect (plugins.two.controllerPoint), kResultFalse);
                EXPECT_EQ (controllerPoint->disconnect (plugins.two.controllerPoint), kResultFalse) << "the refused peer was kept";
                EXPECT_EQ (controllerPoint->connect (componentPoint), kResultOk);
                EXPECT_EQ (componentPoint->connect (controllerPoint), kResultOk);
                break;
        }

        const auto parameters = parameterList (*plugins.one.controller);
        ASSERT_FALSE (parameters.empty()) << "controller 1 has no processor";
        EXPECT_EQ (plugins.one.controller->setParamNormalized (parameterNamed (parameters, "Output Gain"), 0.25), kResultTrue);
        EXPECT_EQ (savedOutputGain (*plugins.two.component), "-6.0") << "the edit did not reach the processor it is paired with";
        EXPECT_EQ (savedOutputGain (*plugins.one.component), "0.0") << "the edit reached the processor it was made beside";

        // Component 1 cannot have controller 1 now.
        EXPECT_EQ (plugins.one.componentPoint->connect (controllerPoint), kResultFalse);

        for (auto* other : { static_cast<Vst::IConnectionPoint*> (controllerPoint.get()), static_cast<Vst::IConnectionPoint*> (&toController) })
            componentPoint->disconnect (other);
        plugins.one.componentPoint->disconnect (controllerPoint);
        for (auto* other : { static_cast<Vst::IConnectionPoint*> (componentPoint.get()), static_cast<Vst::IConnectionPoint*> (&toComponent) })
            controllerPoint->disconnect (other);
    }
}

// The host re-wires the pair again and again while its audio thread plays, and the user edits
// Output Gain on the controller while the two are apart. Every connect and disconnect answers
// kResultOk, and the processor takes no edit but the process calls' (a disconnect once cleared
// the playing state, and the edits in the gap went straight into the playing processor: 0 dB to
// 10.8 dB in 300 rounds). The connection's calls never write what the audio thread reads
// (ThreadSanitizer watches). Once the host stops processing, the controller's edits reach the
// processor again.
TEST (ComponentConnection, ReconnectingWhilePlayingLeavesTheParametersToTheProcessCalls)
{
    auto& module = ModuleFactory::open (bundle);
    ASSERT_TRUE (module.error().isEmpty()) << module.error();
    Vst::HostApplication host;
    ConnectedPlugin plugin (module, &host);
    ASSERT_TRUE (plugin.isReady());
    const auto outputGain = parameterNamed (parameterList (*plugin.controller), "Output Gain");

    auto player = std::make_unique<Player> (*plugin.component);
    ASSERT_TRUE (player->isReady());
    player->play (16); // past the spectral engine's latency
    const auto before = player->play (8);
    ASSERT_GT (before, 0.1f);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        while (! stop)
            player->play (1);
    });

    constexpr int rounds = 300;
    int answeredOk = 0;
    for (int round = 0; round < rounds; ++round)
    {
        auto& first = round % 2 == 0 ? plugin.componentPoint : plugin.controllerPoint;
        auto& second = round % 2 == 0 ? plugin.controllerPoint : plugin.componentPoint;
        answeredOk += first->disconnect (second) == kResultOk ? 1 : 0;
        answeredOk += second->disconnect (first) == kResultOk ? 1 : 0;
        plugin.controller->setParamNormalized (outputGain, round % 3 == 0 ? 0.95 : 0.7);
        std::this_thread::yield();
        answeredOk += (round % 4 < 2 ? first : second)->connect (round % 4 < 2 ? second : first) == kResultOk ? 1 : 0;
        answeredOk += (round % 4 < 2 ? second : first)->connect (round % 4 < 2 ? first : second) == kResultOk ? 1 : 0;
    }
    stop = true;
    audio.join();

    EXPECT_EQ (answeredOk, 4 * rounds);
    EXPECT_EQ (savedOutputGain (*plugin.component), "0.0") << "an edit made in the gap reached the playing processor";
    const auto after = player->play (8);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (after / before), 0.0f, 0.1f);

    // The host stops processing (setProcessing (false), setActive (false)): no process call
    // brings the edits now, and the controller's next one reaches the processor.
    player.reset();
    EXPECT_EQ (plugin.controller->setParamNormalized (outputGain, 0.25), kResultTrue);
    EXPECT_EQ (savedOutputGain (*plugin.component), "-6.0") << "an edit after processing stopped did not reach the processor";
}

//==============================================================================
#if JUCE_LINUX
namespace
{
// The host's window frame and its run loop: the test's thread is then the plug-in's message
// thread. These tests leave the view's size requests unanswered.
using Vandrell::Testing::HostViewFrame;

bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// A top-level X window of the test's own, for the view to sit in.
struct ParentWindow
{
    ParentWindow()
    {
        window.setSize (1600, 1200);
        window.addToDesktop (0);
        window.setVisible (true);
    }
    void* handle() { return window.getWindowHandle(); }

    juce::Component window;
};

struct Size
{
    int32 width, height;
};

Size sizeOf (const ViewRect& r) { return { r.right - r.left, r.bottom - r.top }; }

class View : public Plugin
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X display: run under xvfb-run (scripts/test.sh does)";
        // As a host does: Xvfb has no window manager, and some of the window's requests fail.
        Vandrell::Host::tolerateXErrors();
        parent = std::make_unique<ParentWindow>();
        Plugin::SetUp();
        ASSERT_FALSE (HasFatalFailure());
        view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
        ASSERT_NE (view, nullptr);
    }

    void TearDown() override
    {
        Vandrell::Testing::closeView (view, attached);
        Plugin::TearDown();
        parent.reset();
    }

    void attach()
    {
        frame.answerResizes = false;
        ASSERT_EQ (view->setFrame (&frame), kResultOk);
        ASSERT_EQ (view->attached (parent->handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        attached = true;
        frame.run (100);
    }

    Size currentSize()
    {
        ViewRect r {};
        EXPECT_EQ (view->getSize (&r), kResultOk);
        return sizeOf (r);
    }

    std::unique_ptr<ParentWindow> parent;
    HostViewFrame frame;
    IPtr<IPlugView> view;
    bool attached = false;
};

// The editor's limits: 390 x 370 to 1170 x 1110, its 780 x 740 design at half to one and a half.
constexpr Size smallest { 390, 370 }, largest { 1170, 1110 }, design { 780, 740 };

} // namespace

// Sizes beyond the view's limits are brought within them; empty, negative and inverted ones are
// refused and change nothing; and the window is drawn at every size it took.
TEST_F (View, SizesAreLimitedToTheEditorsOwnAndEmptyOnesRefused)
{
    attach();
    ASSERT_EQ (view->canResize(), kResultTrue);
    const auto initial = currentSize();
    EXPECT_EQ (initial.width, design.width);
    EXPECT_EQ (initial.height, design.height);

    // A refused size leaves the one before, which each case starts from.
    struct Case
    {
        const char* what;
        ViewRect rect;
        tresult expected;
        Size taken;
    };
    const Case cases[] = {
        { "100000 x 100000", { 0, 0, 100000, 100000 }, kResultTrue, largest },
        { "the largest int", { 0, 0, int32Max, int32Max }, kResultTrue, largest },
        { "from the smallest int to the largest", { int32Min, int32Min, int32Max, int32Max }, kResultTrue, largest },
        { "a maximised 4K window", { 0, 0, 3840, 2160 }, kResultTrue, largest },
        { "1 x 1", { 0, 0, 1, 1 }, kResultTrue, smallest },
        { "empty", { 0, 0, 0, 0 }, kInvalidArgument, design },
        { "no height", { 10, 10, 800, 10 }, kInvalidArgument, design },
        { "negative", { 0, 0, -800, -740 }, kInvalidArgument, design },
        { "inverted", { 800, 740, 0, 0 }, kInvalidArgument, design },
        { "inverted across the whole range", { int32Max, int32Max, int32Min, int32Min }, kInvalidArgument, design },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ViewRect start { 0, 0, design.width, design.height };
        ASSERT_EQ (view->onSize (&start), kResultTrue);
        frame.run (30);

        auto rect = c.rect;
        EXPECT_EQ (view->onSize (&rect), c.expected);
        frame.run (60); // drawn at that size
        const auto now = currentSize();
        EXPECT_NEAR (now.width, c.taken.width, 1);
        EXPECT_NEAR (now.height, c.taken.height, 1);
    }
    EXPECT_EQ (view->onSize (nullptr), kInvalidArgument);

    // Sizes within the limits are taken as they are.
    for (const Size s : { design, smallest, largest })
    {
        ViewRect r { 0, 0, s.width, s.height };
        EXPECT_EQ (view->onSize (&r), kResultTrue);
        frame.run (30);
        EXPECT_EQ (currentSize().width, s.width);
        EXPECT_EQ (currentSize().height, s.height);
    }
}

// A content scale factor that is not finite and positive is refused and changes nothing; a
// sound one after it still scales the window.
TEST_F (View, ContentScaleFactorMustBeFiniteAndPositive)
{
    attach();
    FUnknownPtr<IPlugViewContentScaleSupport> scaling (view);
    ASSERT_NE (scaling, nullptr);
    const auto initial = currentSize();

    for (const float factor : { 0.0f, -0.0f, -1.0f, (float) notANumber, (float) infinity, (float) -infinity })
    {
        SCOPED_TRACE (factor);
        EXPECT_EQ (scaling->setContentScaleFactor (factor), kInvalidArgument);
        frame.run (30);
        EXPECT_EQ (currentSize().width, initial.width);
        EXPECT_EQ (currentSize().height, initial.height);
    }

    EXPECT_EQ (scaling->setContentScaleFactor (1.5f), kResultOk);
    frame.run (30);
    EXPECT_NEAR (currentSize().width, initial.width * 1.5, 1.0);
    EXPECT_EQ (scaling->setContentScaleFactor (1.0f), kResultOk);
    frame.run (30);
    EXPECT_EQ (currentSize().width, initial.width);
    EXPECT_EQ (currentSize().height, initial.height);
}

// queryInterface with nowhere to put the interface is refused by the view too.
TEST_F (View, QueryInterfaceWithNowhereToPutTheInterfaceIsRefused)
{
    expectQueryWithoutObjectRefused (*view, { FUnknown::iid, IPlugView::iid, IPlugViewContentScaleSupport::iid });
    EXPECT_NE (FUnknownPtr<IPlugViewContentScaleSupport> (view), nullptr);
}

// The handler the view registers with the host's run loop refuses a query with nowhere to put
// the interface too, and still answers a sound one; a descriptor it never registered is
// nothing for it to do. The window goes on working.
TEST_F (View, RunLoopEventHandlerRefusesAQueryWithNowhereToPutTheInterface)
{
    attach();
    auto handlers = frame.eventHandlers();
    ASSERT_FALSE (handlers.empty()) << "the view registered no handler with the host's run loop";
    std::sort (handlers.begin(), handlers.end());
    handlers.erase (std::unique (handlers.begin(), handlers.end()), handlers.end());

    for (auto* handler : handlers)
    {
        expectQueryWithoutObjectRefused (*handler, { FUnknown::iid, Linux::IEventHandler::iid });

        for (const char* iid : std::vector<const char*> { FUnknown::iid, Linux::IEventHandler::iid })
        {
            void* found = nullptr;
            EXPECT_EQ (handler->queryInterface (iid, &found), kResultOk);
            ASSERT_NE (found, nullptr);
            static_cast<FUnknown*> (found)->release();
        }
        void* none = &handlers; // anything but null: the answer must clear it
        EXPECT_EQ (handler->queryInterface (unknownIid, &none), kNoInterface);
        EXPECT_EQ (none, nullptr);

        for (const Linux::FileDescriptor fd : { -1, 1 << 20 })
            handler->onFDIsSet (fd);
    }

    frame.run (200);
    ViewRect r {};
    EXPECT_EQ (view->getSize (&r), kResultOk);
}

// Rectangles at the ends of int: checkSizeConstraint answers a size within the editor's limits
// times the host's scale, no side over 16384 pixels, where the host's rectangle starts when it
// fits there and against the end of int when it does not, computed without overflow (the
// sanitized build reports any). onSize takes exactly the size answered for every rectangle it
// does not refuse (empty and inverted ones), and getSize then answers it.
TEST_F (View, SizeChecksAtTheEndsOfIntAnswerASizeWithinTheLimits)
{
    attach();
    frame.answerResizes = true; // the window takes each host scale, as a host's frame does
    FUnknownPtr<IPlugViewContentScaleSupport> scaling (view);
    ASSERT_NE (scaling, nullptr);

    enum class Place { whereItStarts, againstTheEnd };
    struct Case
    {
        const char* what;
        float hostScale;
        ViewRect rect;
        Size size; // to a pixel
        Place place;
    };
    const Case cases[] = {
        { "100 x 100 at the end", 1.0f, { int32Max - 100, int32Max - 100, int32Max, int32Max }, smallest, Place::againstTheEnd },
        { "the whole range", 1.0f, { int32Min, int32Min, int32Max, int32Max }, largest, Place::whereItStarts },
        { "from 0 to the end", 1.0f, { 0, 0, int32Max, int32Max }, largest, Place::whereItStarts },
        { "2000 x 1000 at the end", 1.0f, { int32Max - 2000, int32Max - 1000, int32Max, int32Max }, { 1054, 1000 }, Place::whereItStarts },
        { "the design size at the start", 1.0f, { int32Min, int32Min, int32Min + 780, int32Min + 740 }, design, Place::whereItStarts },
        { "the design size ending at the end", 1.0f, { int32Max - 780, int32Max - 740, int32Max, int32Max }, design, Place::whereItStarts },
        { "empty at the end", 1.0f, { int32Max, int32Max, int32Max, int32Max }, smallest, Place::againstTheEnd },
        { "empty at the start", 1.0f, { int32Min, int32Min, int32Min, int32Min }, smallest, Place::whereItStarts },
        { "inverted across the whole range", 1.0f, { int32Max, int32Max, int32Min, int32Min }, smallest, Place::againstTheEnd },
        { "100 x 100 at the end, host scale 2", 2.0f, { int32Max - 100, int32Max - 100, int32Max, int32Max }, design, Place::againstTheEnd },
        { "878 x 833, host scale 1.5 (585.3 x 555.3 at 1)", 1.5f, { 0, 0, 878, 833 }, { 877, 832 }, Place::whereItStarts },
        { "the whole range, host scale 2", 2.0f, { int32Min, int32Min, int32Max, int32Max }, { 2340, 2220 }, Place::whereItStarts },
        { "the whole range, host scale 1e6", 1e6f, { int32Min, int32Min, int32Max, int32Max }, { 16384, 15543 }, Place::whereItStarts },
        { "100 x 100 at the end, host scale 1e6", 1e6f, { int32Max - 100, int32Max - 100, int32Max, int32Max }, { 5461, 5181 }, Place::againstTheEnd },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from the editor at its design size, at the case's host scale.
        ASSERT_EQ (scaling->setContentScaleFactor (1.0f), kResultOk);
        ViewRect start { 0, 0, design.width, design.height };
        ASSERT_EQ (view->onSize (&start), kResultTrue);
        ASSERT_EQ (scaling->setContentScaleFactor (c.hostScale), kResultOk);

        auto checked = c.rect;
        ASSERT_EQ (view->checkSizeConstraint (&checked), kResultTrue);
        const auto width = (int64) checked.right - checked.left, height = (int64) checked.bottom - checked.top;
        EXPECT_NEAR ((double) width, c.size.width, 1.0);
        EXPECT_NEAR ((double) height, c.size.height, 1.0);
        EXPECT_TRUE (width >= 1 && width <= 16384 && height >= 1 && height <= 16384) << width << " x " << height;
        if (c.place == Place::whereItStarts)
        {
            EXPECT_EQ (checked.left, c.rect.left);
            EXPECT_EQ (checked.top, c.rect.top);
        }
        else
        {
            EXPECT_EQ (checked.right, int32Max);
            EXPECT_EQ (checked.bottom, int32Max);
        }

        // The same size from onSize, for a rectangle it takes.
        if ((int64) c.rect.right - c.rect.left > 0 && (int64) c.rect.bottom - c.rect.top > 0)
        {
            auto taken = c.rect;
            EXPECT_EQ (view->onSize (&taken), kResultTrue);
            const auto now = currentSize();
            EXPECT_EQ (now.width, width);
            EXPECT_EQ (now.height, height);
        }
    }

    ASSERT_EQ (scaling->setContentScaleFactor (1.0f), kResultOk);
    ViewRect start { 0, 0, design.width, design.height };
    EXPECT_EQ (view->onSize (&start), kResultTrue);
    frame.run (50);
}

// A host may terminate and release the component and the controller while it still holds the
// view, attached or not: the editor closes when the plug-in goes (its timers would read the
// freed processor), and the view stays an empty window, sized nothing, until the host lets it go.
TEST_F (View, EditorClosesWhenThePluginGoesUnderAnAttachedView)
{
    attach();
    frame.run (200); // the editor's timers run
    plugin->close();

    frame.run (300);
    ViewRect r {};
    EXPECT_NE (view->getSize (&r), kResultOk) << "the editor is still open";
    ViewRect sized { 0, 0, 800, 740 };
    view->onSize (&sized);
    frame.run (100);
    EXPECT_EQ (view->removed(), kResultOk);
    attached = false;
}

TEST_F (View, EditorClosesWhenThePluginGoesUnderADetachedView)
{
    // Not attached, the plug-in serves its timers on a thread of its own.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    plugin->close();

    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ViewRect r {};
    EXPECT_NE (view->getSize (&r), kResultOk) << "the editor is still open";

    // Attaching it now gives nothing to show.
    EXPECT_NE (view->attached (parent->handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
}
#endif
