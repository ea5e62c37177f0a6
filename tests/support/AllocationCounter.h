#pragma once

#include <atomic>
#include <cstddef>

// Counts calls of the global operator new made on the current thread while a
// ScopedAllocationCounter is alive, so a test can show that a real-time path allocates nothing.
namespace Vandrell::TestSupport
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t allocations() const;

private:
    std::size_t start;
};
} // namespace Vandrell::TestSupport
