// The built bundle, loaded through JUCE's VST3 hosting exactly as a DAW loads it.

#include "tests/support/Signals.h"
#include "tools/host/DemoSignals.h"
#include "tools/host/FactoryInfo.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

#include <map>

using namespace Vandrell;
using namespace Vandrell::Host;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

// Each test gets a freshly loaded instance at 48 kHz with 512-sample blocks. The fatal assertion
// in SetUp stops the test before its body runs if the bundle fails to load.
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = LoadedPlugin::load (bundle, 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    std::unique_ptr<LoadedPlugin> plugin;
};

// Each channel gets a different frequency and level, so a swapped or mixed channel shows up in the
// sample-by-sample comparisons.
juce::AudioBuffer<float> stereoSine (double sampleRate, int numSamples)
{
    const auto left = TestSignals::sine (440.0, sampleRate, numSamples, 0.5f);
    const auto right = TestSignals::sine (660.0, sampleRate, numSamples, 0.25f);
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.copyFrom (0, 0, left.data(), numSamples);
    buffer.copyFrom (1, 0, right.data(), numSamples);
    return buffer;
}
} // namespace

TEST (HostedModule, FactoryListsTheAudioModuleAndControllerClasses)
{
    FactoryInfo factory;
    // Reads the factory description straight from the bundle without creating an instance. An
    // empty returned string means the read succeeded.
    ASSERT_EQ (readFactoryInfo (bundle, factory), "");

    for (auto* entry : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_TRUE (factory.exportedEntryPoints.contains (entry)) << entry;

    EXPECT_EQ (factory.vendor, "Halvic Technologies LLC");

    // Returns the first class whose category matches, or null when none does.
    auto findClass = [&] (const juce::String& category) -> const FactoryClass*
    {
        for (auto& c : factory.classes)
            if (c.category == category)
                return &c;
        return nullptr;
    };

    auto* component = findClass ("Audio Module Class");
    auto* controller = findClass ("Component Controller Class");
    ASSERT_NE (component, nullptr);
    ASSERT_NE (controller, nullptr);

    // The class IDs are compared as four hex words joined by spaces, the form readFactoryInfo
    // gives.
    EXPECT_EQ (component->cidWords.joinIntoString (" "), "ABCDEF01 9182FAEB 566E6472 566E6472"); // "Vndr" "Vndr"
    EXPECT_EQ (controller->cidWords.joinIntoString (" "), "ABCDEF01 1234ABCD 566E6472 566E6472");
    EXPECT_EQ (component->name, "Vandrell");
    EXPECT_EQ (component->subCategories, "Fx");
    EXPECT_EQ (component->version, "1.0.0");
}

// The plug-in has a main input plus four sidechains, all stereo, and one stereo output, with no
// MIDI in either direction.
TEST_F (HostedPlugin, HasFiveInputBusesAndOneOutput)
{
    auto& instance = plugin->instance();
    ASSERT_EQ (instance.getBusCount (true), 5);
    ASSERT_EQ (instance.getBusCount (false), 1);

    const char* names[] { "Main", "Sidechain 1", "Sidechain 2", "Sidechain 3", "Sidechain 4" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (instance.getBus (true, i)->getName(), names[i]);
        EXPECT_EQ (instance.getBus (true, i)->getNumberOfChannels(), 2);
    }
    EXPECT_EQ (instance.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance.getBus (false, 0)->getNumberOfChannels(), 2);
    EXPECT_FALSE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
}

TEST_F (HostedPlugin, BusRuleHoldsThroughTheHost)
{
    // Setting the sidechains to 1, 0, 2 and 0 channels succeeds. Switching only the main input to
    // mono must then be refused by the plug-in's own layout check.
    EXPECT_TRUE (plugin->setSidechainChannels ({ 1, 0, 2, 0 }));
    auto layout = plugin->instance().getBusesLayout();
    layout.getChannelSet (true, 0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (plugin->instance().checkBusesLayoutSupported (layout));
}

TEST_F (HostedPlugin, ExposesNinetyOneParametersPlusBypass)
{
    const auto& parameters = plugin->instance().getParameters();
    // Input 1's block starts at index 7 and input 2's at 28, which is 21 parameters apart. Since 7
    // + 4 × 21 = 91, the fourth input's block ends at index 90, and Bypass sits last at 91.
    ASSERT_EQ (parameters.size(), 92);
    EXPECT_EQ (parameters[0]->getName (100), "Output Gain");
    EXPECT_EQ (parameters[7]->getName (100), "Input 1 Enabled");
    EXPECT_EQ (parameters[28]->getName (100), "Input 2 Enabled");
    EXPECT_EQ (parameters[90]->getName (100), "Input 4 LP Slope");
    EXPECT_EQ (parameters[91]->getName (100), "Bypass");
    EXPECT_EQ (parameters[0]->getLabel(), "dB");
    // Index 11 lies inside input 1's block; this checks its default text.
    EXPECT_EQ (parameters[11]->getCurrentValueAsText(), "Punch");
}

TEST_F (HostedPlugin, ReportsItsLatencyAfterPreparing)
{
    auto& instance = plugin->instance();
    instance.prepareToPlay (48000.0, 512);
    EXPECT_GE (instance.getLatencySamples(), 0);
    instance.releaseResources();
}

TEST_F (HostedPlugin, PassesMainThroughWhileNoSidechainSounds)
{
    // One second of the stereo sine at 48 kHz.
    const auto main = stereoSine (48000.0, 48000);

    // The spectral engine rebuilds the signal from its frames; the broadband engine leaves it alone.
    for (const bool envelopeMode : { false, true })
    {
        juce::String error;
        ASSERT_TRUE (plugin->setParameterFromText ("Envelope Mode", envelopeMode ? "On" : "Off", error)) << error;
        // There are no sidechain buffers, so nothing triggers ducking. The output is compared with
        // the input at the same index, for the spectral engine as well as the broadband one.
        const auto output = plugin->render (main, {}, true);
        // The broadband engine must be bit exact; the spectral engine gets 1e-5 for rounding.
        const float tolerance = envelopeMode ? 0.0f : 1.0e-5f;

        ASSERT_EQ (output.getNumSamples(), main.getNumSamples());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < main.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (c, i), main.getSample (c, i), tolerance)
                    << (envelopeMode ? "broadband" : "spectral") << " channel " << c << " sample " << i;
    }
}

TEST_F (HostedPlugin, OutputGainScalesTheMainSignal)
{
    juce::String error;
    // The text is parsed in the parameter's own unit, dB.
    ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "6", error)) << error;

    const auto main = stereoSine (48000.0, 24000);
    const auto output = plugin->render (main, {}, true);
    // +6 dB is a gain of about 1.995.
    const float expected = juce::Decibels::decibelsToGain (6.0f);

    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (output.getRMSLevel (c, 4800, 19200) / main.getRMSLevel (c, 4800, 19200), expected, 1.0e-3f);
}

TEST_F (HostedPlugin, StateRoundTripsThroughTheHost)
{
    juce::String error;
    ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "-3.5", error)) << error;
    ASSERT_TRUE (plugin->setParameterFromText ("Input 3 Shape", "S-Curve", error)) << error;
    // Two parameters are moved from their defaults, one of them a choice set by its text.
    const auto state = plugin->saveState();

    std::unique_ptr<LoadedPlugin> second = LoadedPlugin::load (bundle, 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    // A second, untouched instance takes the state. The third check below shows that a parameter
    // absent from the changes keeps its default, Punch.
    second->loadState (state);

    EXPECT_EQ (second->findParameter ("Output Gain")->getCurrentValueAsText(), "-3.5");
    EXPECT_EQ (second->findParameter ("Input 3 Shape")->getCurrentValueAsText(), "S-Curve");
    EXPECT_EQ (second->findParameter ("Input 1 Shape")->getCurrentValueAsText(), "Punch");
}

TEST (HostTool, InfoPrintsClassesBusesParametersAndLatency)
{
    juce::ChildProcess tool;
    // Runs the built host tool in its own process, with the info command on the bundle.
    ASSERT_TRUE (tool.start (juce::StringArray { VANDRELL_HOST_TOOL, "info", bundle.getFullPathName() }));
    // All output is read before waiting, which drains the pipe.
    const auto output = tool.readAllProcessOutput();
    EXPECT_TRUE (tool.waitForProcessToFinish (60000)); // unreaped, it reads as 0
    EXPECT_EQ (tool.getExitCode(), 0u) << output;

    // Each expected line is searched for as a substring, so other output and the order of lines
    // don't matter.
    for (auto* expected : { "class \"Audio Module Class\" \"Vandrell\" cid ABCDEF01 9182FAEB 566E6472 566E6472",
                            "input 4: \"Sidechain 4\"", "output 0: \"Output\"", "parameters: 92",
                            "Input 4 LP Slope", "latency: " })
        EXPECT_TRUE (output.contains (expected)) << expected << "\n" << output;
}

//==============================================================================
namespace
{
constexpr double rate = 48000.0;

// Copies the mono signal into both channels of a new stereo buffer.
juce::AudioBuffer<float> stereo (const std::vector<float>& signal)
{
    juce::AudioBuffer<float> buffer (2, (int) signal.size());
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, signal.data(), (int) signal.size());
    return buffer;
}

// Ratio of output RMS to input RMS on channel 0 over one window: near 1 means untouched, small
// means ducked.
float windowRatio (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& main, int start, int length)
{
    return output.getRMSLevel (0, start, length) / main.getRMSLevel (0, start, length);
}

// Gives the plug-in only a fixed tempo and a playing transport; every other position field stays
// unset.
class ManualPlayHead : public juce::AudioPlayHead
{
public:
    explicit ManualPlayHead (double tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }

    double bpm;
};

// The plug-in's own chunk inside the host's saved state: the component's state holds it,
// followed by the wrapper's trailer.
struct HostState
{
    // Parses the host's saved block as XML and base64-decodes the IComponent element's text. If
    // either is missing, componentData stays empty and pluginChunk returns nothing.
    explicit HostState (const juce::MemoryBlock& saved) : root (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
    {
        if (root != nullptr)
            if (auto* component = root->getChildByName ("IComponent"))
                componentData.fromBase64Encoding (component->getAllSubText());
    }

    // JUCE's copyXmlToBinary writes a 4-byte magic number, a 4-byte little-endian text length,
    // then the text and a terminating zero, so the chunk spans length + 9 bytes. For example, 1000
    // bytes of text give a 1009-byte chunk. The result is clamped to the decoded data.
    juce::MemoryBlock pluginChunk() const
    {
        if (componentData.getSize() < 8)
            return {};
        const auto count = juce::ByteOrder::littleEndianInt (static_cast<const char*> (componentData.getData()) + 4);
        return { componentData.getData(), juce::jmin ((size_t) count + 9, componentData.getSize()) };
    }

    std::unique_ptr<juce::XmlElement> pluginXml() const
    {
        const auto chunk = pluginChunk();
        // Returns null when the chunk is empty or not in that format.
        return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    }

    // The same host state with the plug-in's chunk rewritten from `xml`.
    juce::MemoryBlock withPluginXml (const juce::XmlElement& xml) const
    {
        // The new chunk is written in the same format. The bytes that followed the old chunk, the
        // wrapper's trailer, are then appended unchanged.
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (xml, chunk);
        const auto oldSize = pluginChunk().getSize();
        chunk.append (static_cast<const char*> (componentData.getData()) + oldSize, componentData.getSize() - oldSize);

        // Only the IComponent text changes, in a copy of the outer XML, which is then serialised
        // the same way the host's state was read.
        juce::XmlElement copy (*root);
        copy.getChildByName ("IComponent")->deleteAllTextElements();
        copy.getChildByName ("IComponent")->addTextElement (chunk.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (copy, result);
        return result;
    }

    std::unique_ptr<juce::XmlElement> root;
    juce::MemoryBlock componentData;
};
} // namespace

TEST_F (HostedPlugin, KickDucksTheMainSignalInLineOnceLatencyIsCompensated)
{
    // Each case picks the engine and input 1's band mode. expectedLatency is the engine's delay
    // plus the 5 ms lookahead, which is 240 samples at 48 kHz.
    struct Case { const char* what; const char* envelopeMode; const char* bandMode; int expectedLatency; };
    const Case cases[] {
        { "spectral engine, Spectral band", "Off", "Spectral", 2048 + 240 },
        { "spectral engine, Fullscale band", "Off", "Fullscale", 2048 + 240 },
        { "broadband engine", "On", "Fullscale", 240 },
    };

    const int length = (int) rate;
    const int kickAt = 24000;
    const auto main = stereo (TestSignals::noise (length, 0.25f));
    const auto kick = stereo (TestSignals::kickPattern (rate, length, length, kickAt));

    for (auto& c : cases)
    {
        juce::String error;
        // Each case reloads the instance, so parameter values from the previous case don't carry
        // over.
        plugin = LoadedPlugin::load (bundle, rate, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        // Sets a 5 ms lookahead and a 100 ms release on input 1.
        for (auto [name, value] : { std::pair { "Envelope Mode", c.envelopeMode }, { "Input 1 Spectral Mode", c.bandMode },
                                    { "Input 1 Lookahead", "5" }, { "Input 1 Release", "100" } })
            ASSERT_TRUE (plugin->setParameterFromText (name, value, error)) << error;

        // Only the first sidechain bus gets the kick.
        const auto output = plugin->render (main, { &kick }, true);
        EXPECT_EQ (plugin->getReportedLatency(), c.expectedLatency) << c.what;

        // Open until shortly before the kick (the lookahead is 5 ms), ducked right after its onset.
        EXPECT_GT (windowRatio (output, main, kickAt - 2400, 1200), 0.9f) << c.what;
        // From 96 samples (2 ms) after the kick, for 480 samples (10 ms), the main signal must be
        // below 40% of its level. The earlier window ends 1200 samples (25 ms) before the kick,
        // well before the 5 ms lookahead starts.
        EXPECT_LT (windowRatio (output, main, kickAt + 96, 480), 0.4f) << c.what;
        // 36000 samples (750 ms) after the kick, far past the 100 ms release, the level must be
        // back above 90%.
        EXPECT_GT (windowRatio (output, main, kickAt + 36000, 2400), 0.9f) << c.what << ": recovered";
    }
}

TEST_F (HostedPlugin, DisabledSidechainBusIsNotConnected)
{
    const auto main = stereo (TestSignals::noise ((int) rate, 0.25f));
    const auto kick = stereo (TestSignals::kickPattern (rate, (int) rate, 12000, 6000));

    // Bus 1 switched off by the host, the kick on bus 2: only input 2 may hear it.
    juce::String error;
    // Input 2 is tried both ways. Off, the kick on bus 2 must leave the main signal near its
    // level; on, it must duck it.
    for (const bool input2Enabled : { false, true })
    {
        ASSERT_TRUE (plugin->setParameterFromText ("Input 2 Enabled", input2Enabled ? "On" : "Off", error)) << error;
        // The null first entry gives bus 1 no buffer, and the kick goes to bus 2.
        const auto output = plugin->render (main, { nullptr, &kick }, true);
        // A 480-sample window starting 96 samples after sample 6000.
        const float ratio = windowRatio (output, main, 6000 + 96, 480);

        if (input2Enabled)
            EXPECT_LT (ratio, 0.4f);
        else
            EXPECT_GT (ratio, 0.95f);
    }
}

TEST_F (HostedPlugin, ReleaseSyncFollowsTheHostTempo)
{
    juce::String error;
    for (auto [name, value] : { std::pair { "Input 1 Release Sync", "On" }, { "Input 1 Release Division", "1/4" },
                                { "Input 1 Shape", "Linear" }, { "Envelope Mode", "On" } })
        ASSERT_TRUE (plugin->setParameterFromText (name, value, error)) << error;

    // Two seconds, so the measuring window 0.9 s after the kick still fits.
    const int length = (int) (2 * rate);
    const auto main = stereo (TestSignals::noise (length, 0.25f));
    const auto kick = stereo (TestSignals::kickPattern (rate, length, length, 4800));

    // A quarter note lasts 500 ms at 120 BPM and 1 s at 60 BPM; 900 ms after the kick only
    // the faster release has finished.
    std::map<double, float> recovered;
    for (const double bpm : { 120.0, 60.0 })
    {
        // The play head is a local. It is detached again right after the render, before it goes
        // out of scope, because the processor holds only a pointer to it.
        ManualPlayHead playHead (bpm);
        plugin->instance().setPlayHead (&playHead);
        const auto output = plugin->render (main, { &kick }, true);
        plugin->instance().setPlayHead (nullptr);
        // The window starts 0.9 s (43200 samples) after the kick at 4800, which is sample 48000,
        // and runs for 2400 samples.
        recovered[bpm] = windowRatio (output, main, 4800 + (int) (0.9 * rate), 2400);
    }

    EXPECT_GT (recovered[120.0], 0.95f);
    EXPECT_LT (recovered[60.0], 0.8f);
}

TEST_F (HostedPlugin, EverythingInTheStateSurvivesTheHost)
{
    // Every parameter away from its default.
    juce::Random random (7);
    // The Random has a fixed seed, so every run sets the same values. Bypass is left alone.
    for (auto* parameter : plugin->instance().getParameters())
        if (parameter->getName (100) != "Bypass")
            parameter->setValueNotifyingHost (random.nextFloat());

    // Shapes, envelope and labels come only from a state: write them into the chunk.
    const HostState saved (plugin->saveState());
    // The plug-in's own XML from inside the host state. Null means the saved data wasn't in the
    // layout HostState reads.
    auto xml = saved.pluginXml();
    ASSERT_NE (xml, nullptr);
    // Existing children of these types are removed first, so each type appears once in the
    // rewritten chunk.
    for (auto* type : { "SpectralShapers", "GainEnvelope", "SidechainLabels" })
        xml->removeChildElement (xml->getChildByName (type), true);

    // One shape per input, each with a single point. The values vary by input, so a shape restored
    // to the wrong input would not compare equal.
    auto* shapers = xml->createNewChildElement ("SpectralShapers");
    for (int input = 0; input < 4; ++input)
    {
        auto* shape = shapers->createNewChildElement ("SpectralShape");
        shape->setAttribute ("inputIndex", input);
        auto* point = shape->createNewChildElement ("Point");
        point->setAttribute ("frequency", 250.0 * (input + 1));
        point->setAttribute ("gainDb", 3.0 + input);
        point->setAttribute ("q", 1.5);
        // filterType cycles 0, 1, 2, 0 across the four inputs.
        point->setAttribute ("filterType", input % 3);
    }

    auto* envelope = xml->createNewChildElement ("GainEnvelope");
    // A 200 ms envelope with four time and gain points.
    envelope->setAttribute ("length", 200.0);
    for (auto [time, gain] : { std::pair { 0.0, 1.0 }, { 5.0, 0.25 }, { 60.0, 0.5 }, { 200.0, 1.0 } })
    {
        auto* point = envelope->createNewChildElement ("Point");
        point->setAttribute ("time", time);
        point->setAttribute ("gain", gain);
    }

    auto* labels = xml->createNewChildElement ("SidechainLabels");
    for (int i = 0; i < 4; ++i)
        labels->setAttribute ("label" + juce::String (i), i == 2 ? juce::String() : " Kick " + juce::String (i));

    // The envelope's length follows the restored parameter; keep the two in step.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "envelopeLengthMs")
            param->setAttribute ("value", 200.0);

    std::unique_ptr<LoadedPlugin> second;
    juce::String error;
    second = LoadedPlugin::load (bundle, 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    // The second instance loads the first instance's host state with the rewritten chunk inside.
    second->loadState (saved.withPluginXml (*xml));

    const HostState restored (second->saveState());
    auto restoredXml = restored.pluginXml();
    ASSERT_NE (restoredXml, nullptr);

    for (auto* type : { "SpectralShapers", "GainEnvelope", "SidechainLabels" })
    {
        ASSERT_NE (restoredXml->getChildByName (type), nullptr) << type;
        // The one-line text is used only in the failure message.
        juce::XmlElement::TextFormat oneLine;
        oneLine.newLineChars = nullptr;
        oneLine.addDefaultHeader = false;
        const auto written = restoredXml->getChildByName (type)->toString (oneLine);
        const auto expected = juce::ValueTree::fromXml (*xml->getChildByName (type));
        // Compared as value trees, which checks the type, the properties and the children in
        // order.
        EXPECT_TRUE (juce::ValueTree::fromXml (*restoredXml->getChildByName (type)).isEquivalentTo (expected))
            << type << ": " << written;
    }

    // Every PARAM in the rewritten chunk must come back with the same stored value.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        const auto* back = restoredXml->getChildByAttribute ("id", id);
        ASSERT_NE (back, nullptr) << id;
        EXPECT_EQ (back->getDoubleAttribute ("value"), param->getDoubleAttribute ("value")) << id;
    }

    const auto& before = plugin->instance().getParameters();
    const auto& after = second->instance().getParameters();
    for (int i = 0; i < before.size(); ++i)
    {
        const auto name = before[i]->getName (100);
        // Skipped because the chunk sets this parameter to 200 ms, so the second instance is
        // expected to differ from the first here.
        if (name == "Envelope Length")
            continue;

        EXPECT_EQ (after[i]->getCurrentValueAsText(), before[i]->getCurrentValueAsText()) << name;
    }
}

TEST_F (HostedPlugin, BypassKeepsTheAudioInTime)
{
    juce::String error;
    ASSERT_TRUE (plugin->setParameterFromText ("Bypass", "On", error)) << error;

    const auto main = stereo (TestSignals::noise ((int) rate, 0.25f));
    const auto kick = stereo (TestSignals::kickPattern (rate, (int) rate, 12000));
    const auto output = plugin->render (main, { &kick }, true);

    // The reported latency stays 2048 while bypassed. The output must equal the input exactly at
    // every index, so the bypassed audio stays in step with that latency.
    EXPECT_EQ (plugin->getReportedLatency(), 2048);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < main.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), main.getSample (c, i)) << "channel " << c << " sample " << i;
}
