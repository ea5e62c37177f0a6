#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace Vandrell
{
/** Hands whole values of T from one writer to one reader without either ever waiting.

    Three buffers: the writer owns one (it fills it at leisure), the reader owns one (it reads
    it at leisure), and the third sits between them. publish() swaps the writer's buffer with
    the one in between and marks it fresh; takeLatest() swaps the reader's buffer with it when
    it is fresh. Neither side ever touches the buffer the other one owns, so a reader never
    sees a half-written value, however often the writer publishes meanwhile. Values published
    between two takes are skipped: the reader gets the newest.

    One thread at a time on each side (callers serialise several writers or several readers
    themselves). Nothing allocates, nothing locks; T is copied only by its users.
*/
template <typename T>
class TripleBuffer
{
public:
    TripleBuffer() = default;

    explicit TripleBuffer (const T& initial)
    {
        buffers.fill (initial);
    }

    //==============================================================================
    /** Writer: the buffer it owns, to fill before publish(). It keeps what was last written
        into it only until publish(); afterwards it holds an older value. */
    T& writeBuffer() noexcept { return buffers[(std::size_t) back]; }

    /** Writer: hands the filled buffer over and takes another one to fill. */
    void publish() noexcept
    {
        back = middle.exchange (back | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    //==============================================================================
    /** Reader: takes the newest published value, if one came since the last take; answers
        whether it did. readBuffer() stays unchanged between two takes. */
    bool takeLatest() noexcept
    {
        if ((middle.load (std::memory_order_acquire) & freshBit) == 0)
            return false;

        front = middle.exchange (front, std::memory_order_acq_rel) & indexMask;
        return true;
    }

    /** Reader: the value last taken (the initial value before the first take). */
    const T& readBuffer() const noexcept { return buffers[(std::size_t) front]; }

    //==============================================================================
    /** All three buffers, for setting them up while no other thread uses them. */
    std::array<T, 3>& allBuffers() noexcept { return buffers; }
    const std::array<T, 3>& allBuffers() const noexcept { return buffers; }

private:
    static constexpr int indexMask = 3;
    static constexpr int freshBit = 4;

    std::array<T, 3> buffers {};
    int back = 0;                 // the writer's
    int front = 1;                // the reader's
    std::atomic<int> middle { 2 }; // between them, with freshBit set when unread
};
} // namespace Vandrell
