#pragma once

#include "engine/TripleBuffer.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace Vandrell
{
/** Hands the four inputs' spectral-shape gain curves from the editor to the spectral engine.

    A bank holds one 1025-bin curve per input; banks pass through a triple buffer. A writer
    (message thread, or the host's thread after a state load; writers serialise among
    themselves) fills a bank of its own and publishes it whole. The engine takes the newest
    bank once per transform frame with acquire() and reads only that bank for the frame: no
    writer ever writes a bank the engine may be reading, however many publications come
    meanwhile, so a frame never mixes curves of two publications. A value of 1 leaves a bin's
    ducking alone, below 1 deepens it.
*/
struct ShapeCurveExchange
{
    static constexpr int numInputs = 4;
    static constexpr int numBins = 1025;

    using Curve = std::array<float, (size_t) numBins>;
    using Bank = std::array<Curve, (size_t) numInputs>;

    ShapeCurveExchange() noexcept
    {
        for (auto& bank : banks.allBuffers())
            for (auto& curve : bank)
                curve.fill (1.0f);
    }

    /** Writer: copies the current curve of every input into a bank and publishes it. A null
        curve is published as flat (all 1). */
    void publish (const std::array<const float*, (size_t) numInputs>& currentCurves) noexcept
    {
        auto& bank = banks.writeBuffer();

        for (size_t input = 0; input < (size_t) numInputs; ++input)
        {
            if (const auto* source = currentCurves[input])
                std::copy (source, source + numBins, bank[input].begin());
            else
                bank[input].fill (1.0f);
        }

        banks.publish();
        publications.fetch_add (1, std::memory_order_relaxed);
    }

    /** How many banks were published so far. */
    int getPublicationCount() const noexcept { return publications.load (std::memory_order_relaxed); }

    /** Reader (the engine, once per frame): the newest published bank. It stays untouched
        until the reader's next acquire(). */
    const Bank& acquire() noexcept
    {
        banks.takeLatest();
        return banks.readBuffer();
    }

    /** Reader: the newest curve of an input (the index is clamped to 0..3): numBins values. */
    const float* getActiveCurve (int input) noexcept
    {
        return acquire()[(size_t) std::clamp (input, 0, numInputs - 1)].data();
    }

    /** Every bank, for checks while no other thread uses the exchange. */
    const std::array<Bank, 3>& allBanks() const noexcept { return banks.allBuffers(); }

private:
    TripleBuffer<Bank> banks;
    std::atomic<int> publications { 0 };
};
} // namespace Vandrell
