// The counter that the no-allocation tests rely on: it must see every heap entry point as a
// loaded module calls it (looked up by name, as the dynamic linker binds a module's calls), on
// the counting thread only.

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#if defined(__linux__)
 #include <dlfcn.h>
#endif

using Vandrell::TestSupport::ScopedAllocationCounter;

#if defined(__linux__)
namespace
{
template <typename Function>
Function* lookUp (const char* name)
{
    return reinterpret_cast<Function*> (dlsym (RTLD_DEFAULT, name));
}
} // namespace

TEST (AllocationCounter, SeesEveryHeapEntryPointAsAModuleCallsIt)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();

    auto* freeMemory = lookUp<void (void*)> ("free");
    ASSERT_NE (freeMemory, nullptr);

    struct Case
    {
        const char* name;
        std::function<void*()> allocate;
        std::function<void (void*)> release;
    };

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

    const Case cases[] {
        { "malloc", [&] { return mallocFunction (24); } },
        { "calloc", [&] { return callocFunction (3, 8); } },
        { "realloc", [&] { return reallocFunction (nullptr, 24); } },
        { "reallocarray", [&] { return reallocarrayFunction (nullptr, 3, 8); } },
        { "memalign", [&] { return memalignFunction (64, 24); } },
        { "aligned_alloc", [&] { return alignedAllocFunction (64, 64); } },
        { "posix_memalign", [&]
          {
              void* p = nullptr;
              return posixMemalignFunction (&p, 64, 24) == 0 ? p : nullptr;
          } },
        { "valloc", [&] { return vallocFunction (24); } },
        { "operator new", [] { return ::operator new (24); }, [] (void* p) { ::operator delete (p); } },
    };

    for (const auto& c : cases)
    {
        void* p = nullptr;
        {
            ScopedAllocationCounter counter;
            p = c.allocate();
            EXPECT_EQ (counter.allocations(), 1u) << c.name;
            EXPECT_EQ (counter.frees(), 0u) << c.name;
        }
        ASSERT_NE (p, nullptr) << c.name;

        ScopedAllocationCounter counter;
        if (c.release)
            c.release (p);
        else
            freeMemory (p);
        EXPECT_EQ (counter.allocations(), 0u) << "release after " << c.name;
        EXPECT_EQ (counter.frees(), 1u) << "release after " << c.name;
    }
}

TEST (AllocationCounter, CountsTheCountingThreadOnly)
{
    VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING();

    auto* allocate = lookUp<void* (std::size_t)> ("malloc");
    auto* freeMemory = lookUp<void (void*)> ("free");
    ASSERT_TRUE (allocate != nullptr && freeMemory != nullptr);
    auto allocateAndFree = [&] (int times)
    {
        for (int i = 0; i < times; ++i)
            freeMemory (allocate (16));
    };

    ScopedAllocationCounter counter;
    std::thread other (allocateAndFree, 1000);
    other.join();
    // Starting the thread may allocate here; its thousand allocations must not show.
    EXPECT_LT (counter.allocations(), 10u);

    const auto before = counter.allocations();
    const auto freesBefore = counter.frees();
    allocateAndFree (3);
    EXPECT_EQ (counter.allocations(), before + 3);
    EXPECT_EQ (counter.frees(), freesBefore + 3);

    {
        ScopedAllocationCounter inner;
        allocateAndFree (2);
        freeMemory (nullptr);
        EXPECT_EQ (inner.allocations(), 2u);
        EXPECT_EQ (inner.frees(), 2u);
    }
    EXPECT_EQ (counter.allocations(), before + 5);
}
#endif
