// The component state as the VST3 wrapper reads it: the processor's chunk followed by the
// wrapper's private section (a zero word, a "JUCEPrivateData" tree holding the bypass, the
// tree's size as a 64-bit word, the marker "JUCEPrivateData"). Broken private sections are
// ignored whole and never crash, spin or allocate without bound; the bypass they carry is
// applied only to a chunk the processor took in.

#include "tests/host/HostStates.h"
#include "tests/support/PrivateSections.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

using namespace Vandrell::Host;
using namespace Vandrell::Testing;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };
const juce::MemoryBlock bypassOff = count (1) + bytes ({ 3 });

class WrapperState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = LoadedPlugin::load (bundle, 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        bypass = plugin->findParameter ("Bypass");
        ASSERT_NE (bypass, nullptr);

        // A chunk the processor takes: its state with a changed output gain.
        ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "-7", error)) << error;
        gainChunk = pluginChunk (componentState (plugin->saveState()));
        ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "0", error)) << error;
    }

    juce::String outputGain() const { return plugin->findParameter ("Output Gain")->getCurrentValueAsText(); }
    bool bypassed() const { return bypass->getValue() >= 0.5f; }

    void setBypass (bool on)
    {
        bypass->setValueNotifyingHost (on ? 1.0f : 0.0f);
        ASSERT_EQ (bypassed(), on);
    }

    bool loadComponent (const juce::MemoryBlock& component)
    {
        return plugin->loadState (withComponentState (plugin->saveState(), component));
    }

    std::unique_ptr<LoadedPlugin> plugin;
    juce::AudioProcessorParameter* bypass = nullptr;
    juce::MemoryBlock gainChunk;
};
} // namespace

TEST_F (WrapperState, AcceptedChunkTakesTheBypassOfItsPrivateSection)
{
    for (const bool on : { true, false })
    {
        setBypass (! on);
        ASSERT_TRUE (loadComponent (gainChunk + privateSection (bypassTree (on))));
        EXPECT_EQ (bypassed(), on);
        EXPECT_EQ (outputGain(), "-7.0");
    }
}

TEST_F (WrapperState, RefusedChunkLeavesTheBypassAsItWas)
{
    const juce::MemoryBlock refusedChunks[] = {
        bytes ({ 'V', 'C', '2', '!', 0, 0, 0, 0, 0 }),                     // a count of zero
        bytes ({ 'X', 'M', 'L', '!', 5, 0, 0, 0, '<', 'a', '/', '>', 0 }), // another magic number
        bytes ({ 'V', 'C', '2', '!', 4, 0, 0, 0, '<', 'a', '/', '>', 0 }), // another root element
        {},                                                                // no chunk at all
    };

    for (const bool bypassBefore : { false, true })
    {
        setBypass (bypassBefore);
        const auto before = plugin->saveState();

        for (const auto& chunk : refusedChunks)
        {
            SCOPED_TRACE (chunk.getSize());
            ASSERT_TRUE (loadComponent (chunk + privateSection (bypassTree (! bypassBefore))));
            EXPECT_EQ (bypassed(), bypassBefore);
            EXPECT_TRUE (plugin->saveState() == before) << "the state changed";
        }
    }
}

// Private sections that do not read whole as the wrapper's tree: the processor still gets its
// chunk, and the bypass stays as it was, on or off, whatever part of the section reads.
TEST_F (WrapperState, BrokenPrivateSectionIsIgnoredWholeAndTheChunkStillLoads)
{
    const auto offTree = bypassTree (false);
    const auto bypassName = text ("Bypass");

    // A chain of children deeper than any state nests.
    auto deep = text (privateMarker) + count (1) + bypassName + bypassOff + count (1);
    for (int i = 0; i < 300; ++i)
        deep = deep + text ("x") + count (0) + count (1);
    deep = deep + text ("x") + count (0) + count (0);

    struct Case
    {
        const char* what;
        juce::MemoryBlock section;
    };
    const Case cases[] = {
        { "property count beyond the bytes", privateSection (text (privateMarker) + count (1000) + bypassName + bypassOff + count (0)) },
        { "negative property count", privateSection (text (privateMarker) + count (-1) + bypassName + bypassOff + count (0)) },
        { "child count beyond the bytes", privateSection (text (privateMarker) + count (1) + bypassName + bypassOff + count (10000)) },
        { "array value claiming a million elements",
          privateSection (text (privateMarker) + count (1) + bypassName + count (5) + bytes ({ 7 }) + count (1000000) + count (0)) },
        { "string value longer than the bytes",
          privateSection (text (privateMarker) + count (1) + bypassName + count (10000) + bytes ({ 5 }) + text ("on") + count (0)) },
        { "bool value of the wrong size", privateSection (text (privateMarker) + count (1) + bypassName + count (3) + bytes ({ 3, 0, 0 }) + count (0)) },
        { "tree cut short by one byte", privateSection (juce::MemoryBlock (offTree.getData(), offTree.getSize() - 1)) },
        { "type without its terminator", privateSection (bytes ({ 'J', 'U', 'C', 'E' })) },
        { "a tree of another type", privateSection (text ("Other") + count (1) + bypassName + bypassOff + count (0)) },
        { "children nested 300 deep", privateSection (deep) },
        { "size word that cuts into the tree", privateSection (offTree, offTree.getSize() - 4) },
    };

    for (const auto& c : cases)
    {
        for (const bool bypassBefore : { true, false })
        {
            SCOPED_TRACE (juce::String (c.what) + (bypassBefore ? ", bypass on before" : ", bypass off before"));
            juce::String error;
            setBypass (bypassBefore);
            ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "0", error)) << error;

            ASSERT_TRUE (loadComponent (gainChunk + c.section));
            EXPECT_EQ (outputGain(), "-7.0");
            EXPECT_EQ (bypassed(), bypassBefore);
        }
    }
}

//==============================================================================
namespace
{
juce::MemoryBlock dataFile (const char* name)
{
    juce::MemoryBlock block;
    juce::File (VANDRELL_TEST_DATA).getChildFile (name).loadFileAsData (block);
    return block;
}

constexpr int boundSeconds = 30;
} // namespace

// Two host states that crashed the host (a private size word far beyond the 23 bytes of the
// component's data) and spun it for minutes (a property count of 2^31-1 in a private section
// whose size checks out): refused quickly, the plug-in's settings as they were.
TEST (WrapperStateTool, HostilePrivateSectionsAreRefusedQuickly)
{
    for (const auto* name : { "state-private-size.bin", "state-private-count.bin" })
    {
        SCOPED_TRACE (name);
        const auto state = dataFile (name);
        ASSERT_FALSE (state.isEmpty());

        const auto run = runLoadState (state, boundSeconds);
        ASSERT_TRUE (run.finished) << "no answer within " << boundSeconds << " s";
        EXPECT_EQ (run.exitCode, 1) << "signal " << run.signal << ": " << run.output;
        EXPECT_TRUE (run.output.contains ("nothing changed: the state read back equals the state before")) << run.output;
    }
}

// Size words that do not fit the component's data: nothing is read from where they point, and
// the whole data goes to the plug-in, which takes its chunk from the front.
TEST (WrapperStateTool, SizeWordBeyondTheDataLeavesTheWholeStateToThePlugin)
{
    juce::String error;
    auto plugin = LoadedPlugin::load (bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "-7", error)) << error;
    const auto saved = plugin->saveState();
    const auto chunk = pluginChunk (componentState (saved));
    const auto onTree = bypassTree (true);

    for (const juce::uint64 claimed : { (juce::uint64) onTree.getSize() + 1 + chunk.getSize(), juce::uint64 { 1 } << 40, ~juce::uint64 { 0 } })
    {
        SCOPED_TRACE ((juce::int64) claimed);
        const auto run = runLoadState (withComponentState (saved, chunk + privateSection (onTree, claimed)), boundSeconds);
        ASSERT_TRUE (run.finished) << "no answer within " << boundSeconds << " s";
        EXPECT_EQ (run.exitCode, 0) << "signal " << run.signal << ": " << run.output;
        EXPECT_TRUE (run.output.contains ("Output Gain=-7.0")) << run.output;
        EXPECT_TRUE (run.output.contains ("Bypass=Off")) << run.output;
    }
}

// A private section of children nested 100000 deep, 400 KB that says bypass on: reading it
// by recursion overflowed the stack. It is ignored, and the chunk in front of it loads.
TEST (WrapperStateTool, PrivateSectionNestedFarTooDeepIsIgnored)
{
    juce::String error;
    auto plugin = LoadedPlugin::load (bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "-7", error)) << error;
    const auto saved = plugin->saveState();

    juce::MemoryOutputStream tree;
    tree << text (privateMarker) << count (1) << text ("Bypass") << count (1) << bytes ({ 2 }) << count (1);
    const auto level = text ("x") + count (0) + count (1);
    for (int i = 0; i < 100000; ++i)
        tree << level;
    tree << text ("x") << count (0) << count (0);

    const auto section = privateSection (tree.getMemoryBlock());
    const auto run = runLoadState (withComponentState (saved, pluginChunk (componentState (saved)) + section), boundSeconds);
    ASSERT_TRUE (run.finished) << "no answer within " << boundSeconds << " s";
    EXPECT_EQ (run.exitCode, 0) << "signal " << run.signal << ": " << run.output.getLastCharacters (300);
    EXPECT_TRUE (run.output.contains ("Output Gain=-7.0")) << run.output.getLastCharacters (300);
    EXPECT_TRUE (run.output.contains ("Bypass=Off")) << run.output.getLastCharacters (300);
}
