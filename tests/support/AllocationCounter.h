#pragma once

#include <cstddef>
#include <string>

// Counts heap calls made on the current thread while a ScopedAllocationCounter is alive, so a
// test can show that a real-time path allocates nothing. The count is taken at the C heap
// (malloc, calloc, realloc, reallocarray, posix_memalign, aligned_alloc, memalign, valloc,
// pvalloc and free), so operator new, FFTW's buffers and whatever a loaded plug-in module
// allocates are all seen:
// - plain Linux builds interpose those functions in the test program and forward them to glibc;
// - AddressSanitizer and ThreadSanitizer builds, whose runtimes own malloc, count through the
//   runtime's allocation hooks;
// - elsewhere (the MinGW build under Wine) nothing is counted: isAvailable() says so and the
//   tests that need the count skip with unavailableReason().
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
