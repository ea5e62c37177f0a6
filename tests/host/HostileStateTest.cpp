// Malformed states handed to the plug-in through the host and to the host tool: each one must
// be refused within seconds, never hang.

#include "tests/host/HostStates.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

using namespace Vandrell::Host;
using namespace Vandrell::Testing;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

juce::MemoryBlock hangingChunk()
{
    juce::MemoryBlock block;
    juce::File (VANDRELL_TEST_DATA).getChildFile ("state-chunk-hang.bin").loadFileAsData (block);
    return block;
}

constexpr int boundSeconds = 60;
} // namespace

TEST (HostileState, HangingChunkInsideAHostStateLeavesThePluginAsItWas)
{
    juce::String error;
    auto plugin = LoadedPlugin::load (bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "-7", error)) << error;
    const auto before = plugin->saveState();

    ASSERT_TRUE (plugin->loadState (withPluginChunk (before, hangingChunk())));
    EXPECT_EQ (plugin->findParameter ("Output Gain")->getCurrentValueAsText(), "-7.0");
    EXPECT_EQ (plugin->saveState(), before);
}

// The tool runs in its own process, so a hang is a failed wait rather than a stuck test run.
TEST (HostileState, HostToolRefusesOrIgnoresHangingStatesQuickly)
{
    juce::String error;
    auto plugin = LoadedPlugin::load (bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto hostState = withPluginChunk (plugin->saveState(), hangingChunk());

    // The bare chunk is no host state: the tool says so. Wrapped, the host loads it and the
    // plug-in refuses its own chunk, keeping its defaults, which the tool reports as a load
    // that changed nothing.
    const auto refused = runLoadState (hangingChunk(), boundSeconds);
    ASSERT_TRUE (refused.finished) << "no answer within " << boundSeconds << " s";
    EXPECT_EQ (refused.exitCode, 1) << "signal " << refused.signal;
    EXPECT_TRUE (refused.output.contains ("state file is not a state this tool saved")) << refused.output;

    const auto ignored = runLoadState (hostState, boundSeconds);
    ASSERT_TRUE (ignored.finished) << "no answer within " << boundSeconds << " s";
    EXPECT_EQ (ignored.exitCode, 1) << "signal " << ignored.signal << ": " << ignored.output;
    EXPECT_TRUE (ignored.output.contains ("nothing changed")) << ignored.output;
}
