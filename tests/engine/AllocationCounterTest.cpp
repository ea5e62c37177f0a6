// The counter that the no-allocation tests rely on: it must see every heap entry point (on
// Linux as a loaded module calls it, looked up by name as the dynamic linker binds a module's
// calls; on Windows as the program's own code and its static libraries call it), on the
// counting thread only.

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#if defined(__linux__)
 #include <dlfcn.h>
#endif
#if defined(_WIN32)
 #include <cstring>
 #include <malloc.h>
 #include <string>
 #include <vector>
#endif

using Vandrell::TestSupport::ScopedAllocationCounter;

#if defined(__linux__) || defined(_WIN32)
namespace
{
// One heap entry point: what allocates through it, and what gives the memory back (the C
// library's free when empty).
struct HeapCase
{
    // Used only in the printed failure messages.
    const char* name;
    std::function<void*()> allocate;
    // This is left empty in every Linux case except operator new, so those cases free through the
    // looked-up free.
    std::function<void (void*)> release;
};

// Each case's allocation counts as one allocation and no free, its release as one free and no
// allocation.
template <std::size_t numCases>
void expectOneAllocationThenOneFree (const HeapCase (&cases)[numCases], void (*freeMemory) (void*))
{
    for (const auto& c : cases)
    {
        void* p = nullptr;
        {
            ScopedAllocationCounter counter;
            // Only the allocation happens inside this scope, so any other heap use would break the
            // exact count of one.
            p = c.allocate();
            EXPECT_EQ (counter.allocations(), 1u) << c.name;
            EXPECT_EQ (counter.frees(), 0u) << c.name;
        }
        // This check runs after the counter's scope has closed, so nothing done to report it is
        // counted.
        ASSERT_NE (p, nullptr) << c.name;

        // A fresh counter is used here, so the release is counted by itself.
        ScopedAllocationCounter counter;
        if (c.release)
            c.release (p);
        else
            freeMemory (p);
        EXPECT_EQ (counter.allocations(), 0u) << "release after " << c.name;
        EXPECT_EQ (counter.frees(), 1u) << "release after " << c.name;
    }
}
} // namespace
#endif

#if defined(__linux__)
namespace
{
template <typename Function>
Function* lookUp (const char* name)
{
    // RTLD_DEFAULT searches the global scope. The result is null for a name not found, which the
    // caller asserts against.
    return reinterpret_cast<Function*> (dlsym (RTLD_DEFAULT, name));
}
} // namespace

TEST (AllocationCounter, SeesEveryHeapEntryPointAsAModuleCallsIt)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();

    auto* freeMemory = lookUp<void (void*)> ("free");
    ASSERT_NE (freeMemory, nullptr);

    // Looked up before anything is counted: the look-up itself may use the heap.
    auto* mallocFunction = lookUp<void* (std::size_t)> ("malloc");
    auto* callocFunction = lookUp<void* (std::size_t, std::size_t)> ("calloc");
    auto* reallocFunction = lookUp<void* (void*, std::size_t)> ("realloc");
    auto* reallocarrayFunction = lookUp<void* (void*, std::size_t, std::size_t)> ("reallocarray");
    auto* memalignFunction = lookUp<void* (std::size_t, std::size_t)> ("memalign");
    auto* alignedAllocFunction = lookUp<void* (std::size_t, std::size_t)> ("aligned_alloc");
    auto* posixMemalignFunction = lookUp<int (void**, std::size_t, std::size_t)> ("posix_memalign");
    auto* vallocFunction = lookUp<void* (std::size_t)> ("valloc");

    ASSERT_TRUE (mallocFunction != nullptr && callocFunction != nullptr && reallocFunction != nullptr
                 && reallocarrayFunction != nullptr && memalignFunction != nullptr && alignedAllocFunction != nullptr
                 && posixMemalignFunction != nullptr && vallocFunction != nullptr);

    // Every request asks for 24 bytes or more (calloc 3 × 8 = 24). realloc and reallocarray on
    // nullptr act as plain allocations. aligned_alloc uses 64 bytes so that the size is a multiple
    // of the alignment.
    const HeapCase cases[] {
        { "malloc", [&] { return mallocFunction (24); } },
        { "calloc", [&] { return callocFunction (3, 8); } },
        { "realloc", [&] { return reallocFunction (nullptr, 24); } },
        { "reallocarray", [&] { return reallocarrayFunction (nullptr, 3, 8); } },
        { "memalign", [&] { return memalignFunction (64, 24); } },
        { "aligned_alloc", [&] { return alignedAllocFunction (64, 64); } },
        { "posix_memalign", [&]
          {
              void* p = nullptr;
              // posix_memalign reports success as 0 and returns the block through p; any other
              // result becomes nullptr, which fails the later ASSERT_NE.
              return posixMemalignFunction (&p, 64, 24) == 0 ? p : nullptr;
          } },
        { "valloc", [&] { return vallocFunction (24); } },
        { "operator new", [] { return ::operator new (24); }, [] (void* p) { ::operator delete (p); } },
    };

    expectOneAllocationThenOneFree (cases, freeMemory);
}

#endif

#if defined(_WIN32)
namespace
{
// Called through pointers the compiler cannot see through, so no call is folded away.
template <typename Function>
Function* opaque (Function* function)
{
    Function* volatile held = function;
    return held;
}
} // namespace

TEST (AllocationCounter, SeesEveryHeapEntryPointTheProgramCalls)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();

    // The pointers are taken before any counting starts, just like the Linux look-ups.
    auto* freeMemory = opaque (&std::free);
    // Memory from the _aligned_* functions is released with _aligned_free, while _strdup and
    // _wcsdup give memory that free releases.
    auto* alignedFree = opaque (&_aligned_free);
    auto* mallocFunction = opaque (&std::malloc);
    auto* callocFunction = opaque (&std::calloc);
    auto* reallocFunction = opaque (&std::realloc);
    auto* alignedMalloc = opaque (&_aligned_malloc);
    auto* alignedOffsetMalloc = opaque (&_aligned_offset_malloc);
    auto* alignedRealloc = opaque (&_aligned_realloc);
    auto* alignedOffsetRealloc = opaque (&_aligned_offset_realloc);
    auto* duplicate = opaque (&_strdup);
    auto* duplicateWide = opaque (&_wcsdup);

    const HeapCase cases[] {
        { "malloc", [&] { return mallocFunction (24); }, freeMemory },
        { "calloc", [&] { return callocFunction (3, 8); }, freeMemory },
        { "realloc", [&] { return reallocFunction (nullptr, 24); }, freeMemory },
        { "_strdup", [&] { return static_cast<void*> (duplicate ("text")); }, freeMemory },
        { "_wcsdup", [&] { return static_cast<void*> (duplicateWide (L"text")); }, freeMemory },
        { "_aligned_malloc", [&] { return alignedMalloc (24, 64); }, alignedFree },
        { "_aligned_offset_malloc", [&] { return alignedOffsetMalloc (24, 64, 8); }, alignedFree },
        { "_aligned_realloc", [&] { return alignedRealloc (nullptr, 24, 64); }, alignedFree },
        { "_aligned_offset_realloc", [&] { return alignedOffsetRealloc (nullptr, 24, 64, 8); }, alignedFree },
        { "operator new", [] { return ::operator new (24); }, [] (void* p) { ::operator delete (p); } },
        // libstdc++ calls the runtime's aligned allocator through its import slot.
        { "aligned operator new", [] { return ::operator new (24, std::align_val_t { 64 }); },
          [] (void* p) { ::operator delete (p, std::align_val_t { 64 }); } },
    };

    expectOneAllocationThenOneFree (cases, freeMemory);
}

TEST (AllocationCounter, SeesTheStandardLibrarysContainersAndNamesTheSite)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();

    std::string site;
    {
        ScopedAllocationCounter counter;
        // The test expects exactly one heap block each from the 1000-float vector and the
        // 100-character string, which is longer than a small string kept inline.
        std::vector<float> values (1000);
        std::string text (100, 'x');
        EXPECT_EQ (counter.allocations(), 2u);
        site = counter.firstAllocationSite();
    }
    // The reported site must name an executable module and a hex offset inside it, which shows
    // that the counter resolved where the call came from.
    EXPECT_NE (site.find (".exe+0x"), std::string::npos) << site;
}
#endif

#if defined(__linux__) || defined(_WIN32)
namespace
{
// On Linux the function comes from the dynamic linker's table by name, as a module's call would be
// bound. On Windows the linked address is held through a volatile pointer, so the call is not
// folded away.
template <typename Function>
Function* heapFunction (const char* name, Function* linked)
{
   #if defined(__linux__)
    (void) linked;
    return reinterpret_cast<Function*> (dlsym (RTLD_DEFAULT, name));
   #else
    (void) name;
    Function* volatile held = linked;
    return held;
   #endif
}
} // namespace

TEST (AllocationCounter, CountsTheCountingThreadOnly)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();

    auto* allocate = heapFunction<void* (std::size_t)> ("malloc", &std::malloc);
    auto* freeMemory = heapFunction<void (void*)> ("free", &std::free);
    ASSERT_TRUE (allocate != nullptr && freeMemory != nullptr);
    auto allocateAndFree = [&] (int times)
    {
        for (int i = 0; i < times; ++i)
            freeMemory (allocate (16));
    };

    // The outer counter belongs to this thread. Each thread opens its own counter, so the two
    // counts must stay separate.
    ScopedAllocationCounter counter;
    std::size_t countedThere = 0;
    std::thread other ([&]
    {
        ScopedAllocationCounter own;
        allocateAndFree (1000);
        // This is read inside the thread, before its counter goes out of scope.
        countedThere = own.allocations();
    });
    other.join();
    EXPECT_EQ (countedThere, 1000u);
    // Starting the thread may allocate here; its thousand allocations must not show.
    EXPECT_LT (counter.allocations(), 10u);

    // These baselines absorb whatever starting the thread allocated here.
    const auto before = counter.allocations();
    const auto freesBefore = counter.frees();
    allocateAndFree (3);
    EXPECT_EQ (counter.allocations(), before + 3);
    EXPECT_EQ (counter.frees(), freesBefore + 3);

    {
        ScopedAllocationCounter inner;
        allocateAndFree (2);
        // free(nullptr) releases nothing, so inner must still count exactly 2 frees.
        freeMemory (nullptr);
        EXPECT_EQ (inner.allocations(), 2u);
        EXPECT_EQ (inner.frees(), 2u);
    }
    // The inner scope's 2 allocations also show in the outer counter: before + 3 + 2.
    EXPECT_EQ (counter.allocations(), before + 5);
}
#endif
