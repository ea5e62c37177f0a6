// Malformed states handed to the plug-in through the host and to the host tool: each one must
// be refused within seconds, never hang.

#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

using namespace Vandrell::Host;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

juce::MemoryBlock hangingChunk()
{
    juce::MemoryBlock block;
    juce::File (VANDRELL_TEST_DATA).getChildFile ("state-chunk-hang.bin").loadFileAsData (block);
    return block;
}

// A host state saved by the tool, with the plug-in's chunk inside it replaced by `chunk`. The
// component's data is the plug-in's chunk followed by the VST3 wrapper's own trailer.
juce::MemoryBlock withPluginChunk (const juce::MemoryBlock& hostState, const juce::MemoryBlock& chunk)
{
    // JUCE's parser is safe on this text: JUCE has just written it.
    auto root = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = root->getChildByName ("IComponent");
    juce::MemoryBlock data;
    data.fromBase64Encoding (component->getAllSubText());
    const auto oldSize = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + 4) + 9;

    juce::MemoryBlock replaced (chunk);
    replaced.append (static_cast<const char*> (data.getData()) + oldSize, data.getSize() - oldSize);
    component->deleteAllTextElements();
    component->addTextElement (replaced.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*root, result);
    return result;
}

struct ToolRun
{
    bool finished = false;
    juce::uint32 exitCode = 0;
    juce::String output;
};

ToolRun runLoadState (const juce::File& stateFile)
{
    juce::ChildProcess tool;
    ToolRun run;
    if (! tool.start (juce::StringArray { VANDRELL_HOST_TOOL, "load-state", bundle.getFullPathName(), stateFile.getFullPathName() }))
        return run;

    // Its few lines fit the pipe, so the output can wait until the process has ended.
    run.finished = tool.waitForProcessToFinish (60000);
    if (! run.finished)
    {
        tool.kill();
        return run;
    }
    run.output = tool.readAllProcessOutput();
    run.exitCode = tool.getExitCode();
    return run;
}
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

    juce::TemporaryFile bare (".bin"), wrapped (".bin");
    ASSERT_TRUE (bare.getFile().replaceWithData (hangingChunk().getData(), hangingChunk().getSize()));
    const auto hostState = withPluginChunk (plugin->saveState(), hangingChunk());
    ASSERT_TRUE (wrapped.getFile().replaceWithData (hostState.getData(), hostState.getSize()));

    // The bare chunk is no host state: the tool says so. Wrapped, the host loads it and the
    // plug-in refuses its own chunk, keeping its defaults, which the tool reports as a load
    // that changed nothing.
    const auto refused = runLoadState (bare.getFile());
    ASSERT_TRUE (refused.finished);
    EXPECT_EQ (refused.exitCode, 1u);
    EXPECT_TRUE (refused.output.contains ("state file is not a state this tool saved")) << refused.output;

    const auto ignored = runLoadState (wrapped.getFile());
    ASSERT_TRUE (ignored.finished);
    EXPECT_EQ (ignored.exitCode, 1u) << ignored.output;
    EXPECT_TRUE (ignored.output.contains ("nothing changed")) << ignored.output;
}
