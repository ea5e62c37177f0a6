// The built bundle, loaded through JUCE's VST3 hosting exactly as a DAW loads it.

#include "tests/support/Signals.h"
#include "tools/host/DemoSignals.h"
#include "tools/host/FactoryInfo.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

using namespace Vandrell;
using namespace Vandrell::Host;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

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
    ASSERT_EQ (readFactoryInfo (bundle, factory), "");

    for (auto* entry : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_TRUE (factory.exportedEntryPoints.contains (entry)) << entry;

    EXPECT_EQ (factory.vendor, "Halvic Technologies LLC");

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

    EXPECT_EQ (component->cidWords.joinIntoString (" "), "ABCDEF01 9182FAEB 566E6472 566E6472"); // "Vndr" "Vndr"
    EXPECT_EQ (controller->cidWords.joinIntoString (" "), "ABCDEF01 1234ABCD 566E6472 566E6472");
    EXPECT_EQ (component->name, "Vandrell");
    EXPECT_EQ (component->subCategories, "Fx");
    EXPECT_EQ (component->version, "1.0.0");
}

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
    EXPECT_TRUE (plugin->setSidechainChannels ({ 1, 0, 2, 0 }));
    auto layout = plugin->instance().getBusesLayout();
    layout.getChannelSet (true, 0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (plugin->instance().checkBusesLayoutSupported (layout));
}

TEST_F (HostedPlugin, ExposesNinetyOneParametersPlusBypass)
{
    const auto& parameters = plugin->instance().getParameters();
    ASSERT_EQ (parameters.size(), 92);
    EXPECT_EQ (parameters[0]->getName (100), "Output Gain");
    EXPECT_EQ (parameters[7]->getName (100), "Input 1 Enabled");
    EXPECT_EQ (parameters[28]->getName (100), "Input 2 Enabled");
    EXPECT_EQ (parameters[90]->getName (100), "Input 4 LP Slope");
    EXPECT_EQ (parameters[91]->getName (100), "Bypass");
    EXPECT_EQ (parameters[0]->getLabel(), "dB");
    EXPECT_EQ (parameters[11]->getCurrentValueAsText(), "Punch");
}

TEST_F (HostedPlugin, ReportsItsLatencyAfterPreparing)
{
    auto& instance = plugin->instance();
    instance.prepareToPlay (48000.0, 512);
    EXPECT_GE (instance.getLatencySamples(), 0);
    instance.releaseResources();
}

TEST_F (HostedPlugin, PassesMainThroughBitExactAtZeroDecibels)
{
    const auto main = stereoSine (48000.0, 48000);
    const auto output = plugin->render (main, {}, true);

    ASSERT_EQ (output.getNumSamples(), main.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < main.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), main.getSample (c, i)) << "channel " << c << " sample " << i;
}

TEST_F (HostedPlugin, OutputGainScalesTheMainSignal)
{
    juce::String error;
    ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "6", error)) << error;

    const auto main = stereoSine (48000.0, 24000);
    const auto output = plugin->render (main, {}, true);
    const float expected = juce::Decibels::decibelsToGain (6.0f);

    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (output.getRMSLevel (c, 4800, 19200) / main.getRMSLevel (c, 4800, 19200), expected, 1.0e-3f);
}

TEST_F (HostedPlugin, StateRoundTripsThroughTheHost)
{
    juce::String error;
    ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "-3.5", error)) << error;
    ASSERT_TRUE (plugin->setParameterFromText ("Input 3 Shape", "S-Curve", error)) << error;
    const auto state = plugin->saveState();

    std::unique_ptr<LoadedPlugin> second = LoadedPlugin::load (bundle, 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->loadState (state);

    EXPECT_EQ (second->findParameter ("Output Gain")->getCurrentValueAsText(), "-3.5");
    EXPECT_EQ (second->findParameter ("Input 3 Shape")->getCurrentValueAsText(), "S-Curve");
    EXPECT_EQ (second->findParameter ("Input 1 Shape")->getCurrentValueAsText(), "Punch");
}

TEST (HostTool, InfoPrintsClassesBusesParametersAndLatency)
{
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { VANDRELL_HOST_TOOL, "info", bundle.getFullPathName() }));
    const auto output = tool.readAllProcessOutput();
    EXPECT_EQ (tool.getExitCode(), 0u) << output;

    for (auto* expected : { "class \"Audio Module Class\" \"Vandrell\" cid ABCDEF01 9182FAEB 566E6472 566E6472",
                            "input 4: \"Sidechain 4\"", "output 0: \"Output\"", "parameters: 92",
                            "Input 4 LP Slope", "latency: " })
        EXPECT_TRUE (output.contains (expected)) << expected << "\n" << output;
}
