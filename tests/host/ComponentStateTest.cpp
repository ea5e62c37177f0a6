// The component state through the module's own IComponent::setState and getState, called the
// way a host calls them, on streams of the host's: the answer tells whether the plug-in took
// the state; a stream that returns fewer bytes than asked on each read loads exactly what a
// whole read loads; and a private section far larger than the wrapper writes is ignored whole,
// quickly and without building it in memory, while the plug-in still gets its chunk.
//
// Built into the host tests, and on its own for the Windows module (run under Wine).

#include "tests/support/AllocationCounter.h"
#include "tests/support/PrivateSections.h"
#include "tests/support/StateChunks.h"
#include "tools/host/PluginHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include "tests/support/HostStream.h"
#include "tests/support/ModuleComponent.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Vandrell::Host;
using namespace Vandrell::Testing;
using namespace Steinberg;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

class ComponentState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = LoadedPlugin::load (bundle, 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        component = moduleComponent (plugin->instance());
        ASSERT_NE (component, nullptr);

        // A component state the plug-in takes: output gain at -7 dB, bypass on. The component
        // starts from another: output gain at 0 dB, bypass off.
        auto* bypass = plugin->findParameter ("Bypass");
        ASSERT_NE (bypass, nullptr);
        ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "-7", error)) << error;
        bypass->setValueNotifyingHost (1.0f);
        accepted = blockOf (saved());
        ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "0", error)) << error;
        bypass->setValueNotifyingHost (0.0f);
        initial = blockOf (saved());
        ASSERT_NE (initial, accepted);
    }

    std::vector<char> saved() const
    {
        HostStream stream;
        EXPECT_EQ (component->getState (&stream), kResultOk);
        return stream.bytes();
    }

    static std::vector<char> vectorOf (const juce::MemoryBlock& block) { return { block.begin(), block.end() }; }
    static juce::MemoryBlock blockOf (const std::vector<char>& bytes) { return { bytes.data(), bytes.size() }; }

    tresult load (const juce::MemoryBlock& state, std::vector<int32> readSizes = {}, bool sized = true)
    {
        HostStream stream (state.getData(), state.getSize(), std::move (readSizes), sized);
        return component->setState (&stream);
    }

    std::unique_ptr<LoadedPlugin> plugin;
    Vst::IComponent* component = nullptr;
    juce::MemoryBlock accepted, initial;
};

const auto refusedChunk = bytes ({ 'V', 'C', '2', '!', 0, 0, 0, 0, 0 }); // a count of zero
} // namespace

TEST_F (ComponentState, AnswerTellsWhetherThePluginTookTheState)
{
    EXPECT_EQ (load (accepted), kResultTrue);
    EXPECT_EQ (saved(), vectorOf (accepted));

    const auto before = saved();
    const juce::MemoryBlock refused[] = {
        refusedChunk + privateSection (bypassTree (false)),
        bytes ({ 'X', 'M', 'L', '!', 5, 0, 0, 0, '<', 'a', '/', '>', 0 }),                   // another magic number
        privateSection (bypassTree (false)),                                                 // no chunk at all
        bytes ({ 'V', 'C', '2' }),                                                           // cut short
    };
    for (const auto& state : refused)
    {
        SCOPED_TRACE (state.getSize());
        EXPECT_EQ (load (state), kResultFalse);
        EXPECT_EQ (saved(), before) << "a refused state changed the component's state";
    }
}

// Some hosts' streams return fewer bytes than asked on each read; each read must land after
// the bytes already read. Read sizes cycle through each pattern; 0 reads as much as asked.
TEST_F (ComponentState, ShortReadsLoadWhatAWholeReadLoads)
{
    const auto refused = refusedChunk + privateSection (bypassTree (true));
    const auto size = (int32) accepted.getSize();

    struct Case
    {
        const char* what;
        std::vector<int32> readSizes;
        bool sized = true;
    };
    const Case cases[] = {
        { "1 byte a read", { 1 } },
        { "7 bytes a read", { 7 } },
        { "4096 bytes a read", { 4096 } },
        { "all but the last byte, then the rest", { size - 1 } },
        { "a changing size", { 3, 0, 1, 250 } },
        { "7 bytes a read from a stream that does not tell its size", { 7 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (load (initial), kResultTrue);

        EXPECT_EQ (load (refused, c.readSizes, c.sized), kResultFalse);
        EXPECT_EQ (saved(), vectorOf (initial)) << "a refused state changed the component's state";

        EXPECT_EQ (load (accepted, c.readSizes, c.sized), kResultTrue);
        EXPECT_EQ (saved(), vectorOf (accepted)) << "the state loaded in short reads differs from the state given";
    }
}

// Private sections of a megabyte and more that a hostile project could hold: read whole, one
// of distinct property names cost the square of its size (10 s a megabyte), one of empty
// children a hundred bytes of heap for every four of state. The wrapper writes a few dozen
// bytes; a section beyond its bound is ignored whole, as an unreadable one is: the chunk in
// front of it loads, and the bypass it says stays as it was.
TEST_F (ComponentState, HugePrivateSectionIsIgnoredWholeAndTheChunkStillLoads)
{
    // What the state's chunk loads to with the bypass off.
    const auto chunk = pluginChunk (accepted);
    ASSERT_EQ (load (chunk + privateSection (bypassTree (false))), kResultTrue);
    const auto expected = saved();

    struct Case
    {
        const char* what;
        juce::MemoryBlock tree;
    };
    const Case cases[] = {
        { "160 k distinct property names in 1 MB", manyNamesTree (1 << 20) },
        { "4 M empty children in 16 MB", manyChildrenTree (4 << 20) },
    };

    // A guard against a hang and against building the section in memory, not a benchmark. The
    // allocations are counted where the counter sees the module's heap (not in the Windows
    // module, which has a C runtime of its own).
    constexpr double boundSeconds = 5.0;
    constexpr size_t boundAllocations = 50000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (load (initial), kResultTrue);

        const auto state = chunk + privateSection (c.tree);
        const auto start = std::chrono::steady_clock::now();
        tresult answer = kInternalError;
        size_t allocations = 0;
        {
            Vandrell::TestSupport::ScopedAllocationCounter counter;
            answer = load (state);
            allocations = counter.allocations();
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        EXPECT_EQ (answer, kResultTrue);
        EXPECT_LT (elapsed.count(), boundSeconds);
        if (Vandrell::TestSupport::ScopedAllocationCounter::isAvailable())
        {
            EXPECT_LT (allocations, boundAllocations) << "the section was built in memory";
        }
        EXPECT_EQ (saved(), expected) << "the chunk did not load, or the bypass changed";
    }
}

// The bound is on the section's size: the wrapper's own tree followed by bytes it does not read
// is applied up to 4 KiB, and ignored whole beyond.
TEST_F (ComponentState, PrivateSectionIsReadUpToFourKilobytes)
{
    const auto chunk = pluginChunk (accepted);
    ASSERT_EQ (load (chunk + privateSection (bypassTree (false))), kResultTrue);
    const auto bypassOff = saved();

    for (const size_t size : { size_t { 4096 }, size_t { 4097 } })
    {
        SCOPED_TRACE (size);
        auto tree = bypassTree (true);
        tree.setSize (size, true); // zeros after the tree

        ASSERT_EQ (load (initial), kResultTrue);
        EXPECT_EQ (load (chunk + privateSection (tree)), kResultTrue);
        EXPECT_EQ (saved(), size <= 4096 ? vectorOf (accepted) : bypassOff);
    }
}
