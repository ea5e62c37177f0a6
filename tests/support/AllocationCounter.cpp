#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t allocationCount = 0;
thread_local int countingDepth = 0;

void* countedAllocate (std::size_t size)
{
    if (countingDepth > 0)
        ++allocationCount;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

// The nothrow forms too (std::stable_sort's buffer uses them): otherwise their memory would
// come from the sanitizer's allocator and go back through the free() above.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (countingDepth > 0)
        ++allocationCount;

    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

namespace Vandrell::TestSupport
{
ScopedAllocationCounter::ScopedAllocationCounter() : start (allocationCount) { ++countingDepth; }
ScopedAllocationCounter::~ScopedAllocationCounter() { --countingDepth; }
std::size_t ScopedAllocationCounter::allocations() const { return allocationCount - start; }
} // namespace Vandrell::TestSupport
