#pragma once

#include <cstddef>
#include <string>

// Counts heap calls made on the current thread while a ScopedAllocationCounter is alive, so a
// test can show that a real-time path allocates nothing. The count is taken at the C heap, so
// operator new and FFTW's buffers are seen as well:
// - plain Linux builds interpose malloc, calloc, realloc, reallocarray, posix_memalign,
//   aligned_alloc, memalign, valloc, pvalloc and free in the test program and forward them to
//   glibc, which also catches whatever a loaded plug-in module allocates;
// - AddressSanitizer and ThreadSanitizer builds, whose runtimes own malloc, count through the
//   runtime's allocation hooks;
// - MinGW builds (run under Wine) link the test programs with the linker's --wrap for malloc,
//   calloc, realloc, free, the _aligned_ family, _strdup and _wcsdup, both the direct calls and
//   the calls through the C runtime's import slots. Everything but the C runtime is linked in
//   statically, so this sees operator new and FFTW too; it does not see calls made inside the
//   runtime's DLLs, a module loaded at run time, or Windows' own allocators (HeapAlloc,
//   GlobalAlloc, CoTaskMemAlloc);
// - elsewhere nothing is counted: isAvailable() says so and the tests that need the count
//   skip with unavailableReason().
namespace Vandrell::TestSupport
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    // Allocations (every entry point above but free; a realloc counts as one) on this thread
    // since construction.
    std::size_t allocations() const;
    // Calls of free with a pointer (not null) on this thread since construction.
    std::size_t frees() const;

    // Where this thread's first counted allocation since construction came from, one frame a
    // line ("module+offset (symbol)" where the symbol is known), or an empty string when
    // there was none or this build cannot tell (sanitizer builds).
    std::string firstAllocationSite() const;

    static bool isAvailable();
    static const char* unavailableReason();

private:
    std::size_t allocationsAtStart, freesAtStart;
    bool outermost;
};
} // namespace Vandrell::TestSupport

// Skips the current test where the heap cannot be counted.
#define VANDRELL_SKIP_WITHOUT_ALLOCATION_COUNTING()                                                  \
    do                                                                                               \
    {                                                                                                \
        if (! ::Vandrell::TestSupport::ScopedAllocationCounter::isAvailable())                       \
            GTEST_SKIP() << ::Vandrell::TestSupport::ScopedAllocationCounter::unavailableReason();   \
    } while (false)
