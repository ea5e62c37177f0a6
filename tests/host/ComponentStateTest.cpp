// The component state through the module's own IComponent::setState and getState, called the
// way a host calls them, on streams of the host's: the answer tells whether the plug-in took
// the state; a stream that returns fewer bytes than asked on each read loads exactly what a
// whole read loads; a private section far larger than the wrapper writes is ignored whole,
// quickly and without building it in memory, while the plug-in still gets its chunk; a stream
// that breaks its word (no size, counts it never delivered, no end, more bytes than a state may
// have, writes that take a few bytes or none) is read no further than the state bound, refused
// without a change, and written to in full or reported; and running out of memory is answered,
// never thrown at the host.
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

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>
#include <string>
#include <vector>

#if defined(__linux__)
 #include <sys/resource.h>

 #include <fstream>
 #include <string>
#endif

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

    // An exception thrown at the host fails the test with this answer.
    tresult loadCatching (HostStream& stream)
    {
        try
        {
            return component->setState (&stream);
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << "setState threw at the host: " << e.what();
        }
        return kInternalError;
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

// A component state of this many bytes (100 MiB) or more is refused, sized or not.
constexpr int64 stateBound = 100 * 1024 * 1024;

// Host streams that break their word. None is read beyond the state bound, whatever it
// reports; one that holds more than a state may (zeros after a saved state, which the plug-in
// would take) is refused and changes nothing; only bytes the stream delivered are used, so a
// stream that reports counts it never delivered is refused every time, even when the heap
// holds a copy of the state just saved. A read that fails after the data, or zeros after a
// state within the bound, still load what was read.
TEST_F (ComponentState, LyingStreamsAreReadToTheBoundAndRefused)
{
    const auto stateSize = (int64) initial.getSize();

    struct Case
    {
        const char* what;
        StreamBehaviour stream;
        tresult answer;
    };
    const auto endless = []
    {
        StreamBehaviour b;
        b.sized = false;
        b.readSizes = { 1000 };
        b.reportsCountAsked = true;
        b.reportedLimit = (int64) 8 << 30; // the test's own bound
        return b;
    };
    const auto zerosAfter = [] (int64 count, bool sized)
    {
        StreamBehaviour b;
        b.sized = sized;
        b.zerosAfter = count;
        return b;
    };
    const auto overReporting = [] (bool sized)
    {
        StreamBehaviour b;
        b.sized = sized;
        b.readSizes = { 1000 };
        b.reportsCountAsked = true;
        return b;
    };
    const auto failingAfterData = [] (bool sized)
    {
        StreamBehaviour b;
        b.sized = sized;
        b.zerosAfter = 1000; // counted in the size, never delivered
        b.failsAfterData = true;
        return b;
    };
    const Case cases[] = {
        { "no size, zeros after the state up to the bound", zerosAfter (stateBound - stateSize, false), kResultFalse },
        { "sized, zeros after the state up to the bound", zerosAfter (stateBound - stateSize, true), kResultFalse },
        { "sized, 1000 bytes a read reported as the count asked", overReporting (true), kResultFalse },
        { "no size, 1000 bytes a read reported as the count asked", overReporting (false), kResultFalse },
        { "no size, zeros after the state to one byte short of the bound", zerosAfter (stateBound - 1 - stateSize, false), kResultTrue },
        { "sized, reads fail after the data", failingAfterData (true), kResultTrue },
        { "no size, reads fail after the data", failingAfterData (false), kResultTrue },
        { "endless: no size, 1000 bytes a read reported as the 4096 asked", endless(), kResultFalse },
    };

    // Guards against reading on for gigabytes, not a benchmark.
    constexpr double boundSeconds = 20.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (load (initial), kResultTrue);
        HostStream stream (initial.getData(), initial.getSize(), c.stream);

        // The state saved just before, and freed: a reader that used bytes it never received
        // would find a whole copy of it on the heap, where its own block is about to be.
        const auto before = saved();
        ASSERT_EQ (before, vectorOf (initial));

        const auto start = std::chrono::steady_clock::now();
        const auto answer = loadCatching (stream);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        EXPECT_EQ (answer, c.answer);
        EXPECT_EQ (saved(), before) << "the component's state changed";
        EXPECT_LT (elapsed.count(), boundSeconds);
        EXPECT_LE (stream.bytesReported(), stateBound + 64 * 1024) << "read on past the state bound";
    }
}

// getState writes on until the stream has taken every byte; a stream that takes nothing, fails
// or reports having taken more than it was asked (so what it holds is unknown) is reported, not
// told the state was saved.
TEST_F (ComponentState, GetStateWritesEveryByteOrSaysItCouldNot)
{
    const auto whole = saved();

    struct Case
    {
        const char* what;
        int32 writeLimit;
        bool writesFail;
        tresult answer;
        int64 overReport = 0;
    };
    constexpr int64 int32Max = std::numeric_limits<int32>::max();
    const Case cases[] = {
        { "1 byte a write", 1, false, kResultOk },
        { "1000 bytes a write", 1000, false, kResultOk },
        { "takes nothing", -1, false, kResultFalse },
        { "fails", 0, true, kResultFalse },
        { "1000 bytes a write, reported as 100 more than asked", 1000, false, kResultFalse, 100 },
        { "1000 bytes a write, reported as INT32_MAX", 1000, false, kResultFalse, int32Max },
        { "every byte taken, reported as 1 more than asked", 0, false, kResultFalse, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StreamBehaviour behaviour;
        behaviour.writeLimit = c.writeLimit;
        behaviour.writesFail = c.writesFail;
        behaviour.writeOverReport = c.overReport;
        HostStream stream (behaviour);

        EXPECT_EQ (component->getState (&stream), c.answer);
        if (c.answer == kResultOk)
        {
            EXPECT_EQ (stream.bytes(), whole) << "the stream holds " << stream.bytes().size() << " of " << whole.size() << " bytes";
        }
    }
}

// A stream that fails once it has taken N bytes (as a full disk does) holds the first N bytes of
// the state and no more, and getState answers kResultOk exactly when N covers the whole state,
// wherever N falls among the writes: before, at or just past each place where one write ends and
// the next begins, for a stream that takes every write whole and for ones that take at most 1000,
// 7 or 1 bytes a write. (The last row is the input a0 a1 0f of the wrapper state fuzzer.)
TEST_F (ComponentState, GetStateIntoAStreamThatFailsPartWay)
{
    const auto whole = saved();
    const auto size = (int64) whole.size();
    ASSERT_GT (size, 2000);

    struct Case
    {
        int32 writeLimit;
        int64 failsAfter;
    };
    std::vector<Case> cases;
    for (const int32 writeLimit : { 0, 1000, 7, 1 })
    {
        // Where the writes of a save into a sound stream of this kind part.
        StreamBehaviour sound;
        sound.writeLimit = writeLimit;
        HostStream stream (sound);
        ASSERT_EQ (component->getState (&stream), kResultOk);
        ASSERT_EQ (stream.bytes(), whole);
        auto boundaries = stream.writeStarts();
        boundaries.push_back (size);
        if (writeLimit == 7 || writeLimit == 1)
            boundaries.erase (boundaries.begin() + 1, boundaries.end() - 2); // the first and the last two

        for (const auto boundary : boundaries)
            for (const int64 n : { boundary - 1, boundary, boundary + 1 })
                if (n >= 0)
                    cases.push_back ({ writeLimit, n });
        cases.push_back ({ writeLimit, 65535 });
    }
    cases.push_back ({ 1000, 0x0fa1 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.writeLimit == 0 ? std::string ("whole writes") : "at most " + std::to_string (c.writeLimit) + " bytes a write")
                      + ", failing after " + std::to_string (c.failsAfter));
        StreamBehaviour behaviour;
        behaviour.writeLimit = c.writeLimit;
        behaviour.writesFailAfter = c.failsAfter;
        HostStream stream (behaviour);

        const auto answer = component->getState (&stream);
        const auto taken = std::min (c.failsAfter, size);
        EXPECT_EQ (answer, c.failsAfter >= size ? kResultOk : kResultFalse);
        EXPECT_EQ ((int64) stream.bytes().size(), taken) << "the stream holds another number of bytes";
        EXPECT_TRUE (stream.bytes().size() <= whole.size() && std::equal (stream.bytes().begin(), stream.bytes().end(), whole.begin()))
            << "the stream holds another start";
    }
    EXPECT_EQ (saved(), whole) << "a failed save changed the state";
}

#if defined(__linux__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
namespace
{
// The process's address space, in bytes (Linux).
int64 addressSpace()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmSize:", 0) == 0)
            return (int64) std::stoll (line.substr (7)) * 1024;
    return 0;
}

// Limits the address space to what the process has mapped and a little more, for its lifetime.
class ScopedAddressSpaceLimit
{
public:
    explicit ScopedAddressSpaceLimit (int64 headroom)
    {
        getrlimit (RLIMIT_AS, &saved);
        auto limited = saved;
        limited.rlim_cur = (rlim_t) (addressSpace() + headroom);
        applied = setrlimit (RLIMIT_AS, &limited) == 0;
    }
    ~ScopedAddressSpaceLimit() { setrlimit (RLIMIT_AS, &saved); }

    bool isApplied() const { return applied; }

private:
    rlimit saved {};
    bool applied = false;
};
} // namespace

// A state that does not fit in the memory left is answered and changes nothing: no exception
// leaves setState for the host. (Not under the sanitizers, whose allocators end the process
// rather than fail an allocation, nor on Windows.)
TEST_F (ComponentState, RunningOutOfMemoryIsAnsweredNotThrown)
{
    const auto stateSize = (int64) initial.getSize();
    for (const bool sized : { true, false })
    {
        SCOPED_TRACE (sized ? "sized" : "no size");
        ASSERT_EQ (load (initial), kResultTrue);
        const auto before = saved();

        StreamBehaviour behaviour;
        behaviour.sized = sized;
        behaviour.zerosAfter = stateBound - 1 - stateSize; // loads when memory allows
        HostStream stream (initial.getData(), initial.getSize(), behaviour);

        tresult answer = kInternalError;
        {
            ScopedAddressSpaceLimit limit (48 * 1024 * 1024);
            ASSERT_TRUE (limit.isApplied());
            answer = loadCatching (stream);
        }
        EXPECT_TRUE (answer == kOutOfMemory || answer == kResultFalse) << answer;
        EXPECT_EQ (saved(), before);
    }
}
#endif
