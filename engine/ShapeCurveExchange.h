#pragma once

#include <algorithm>
#include <array>
#include <atomic>

namespace Vandrell
{
/** Hands the four inputs' spectral-shape gain curves from the editor to the spectral engine.

    Two banks of four curves. The writer (message thread) fills the bank that the engine is not
    reading and then activates it with a release store; the engine takes the active bank with an
    acquire load, so it sees every curve of a bank complete once the bank is active. A value of 1
    leaves a bin's ducking alone, below 1 deepens it.
*/
struct ShapeCurveExchange
{
    static constexpr int numInputs = 4;
    static constexpr int numBins = 1025;

    using Curve = std::array<float, (size_t) numBins>;
    using Bank = std::array<Curve, (size_t) numInputs>;

    ShapeCurveExchange() noexcept
    {
        for (auto& bank : curves)
            for (auto& curve : bank)
                curve.fill (1.0f);
    }

    /** Message thread: copies the current curve of every input into the inactive bank, then
        activates it. A null curve is published as flat (all 1). */
    void publish (const std::array<const float*, (size_t) numInputs>& currentCurves) noexcept
    {
        const int next = 1 - activeBank.load (std::memory_order_relaxed);
        auto& bank = curves[(size_t) next];

        for (size_t input = 0; input < (size_t) numInputs; ++input)
        {
            if (const auto* source = currentCurves[input])
                std::copy (source, source + numBins, bank[input].begin());
            else
                bank[input].fill (1.0f);
        }

        activeBank.store (next, std::memory_order_release);
    }

    /** The active curve of an input (the index is clamped to 0..3): numBins values. */
    const float* getActiveCurve (int input) const noexcept
    {
        const int bank = activeBank.load (std::memory_order_acquire) != 0 ? 1 : 0;
        return curves[(size_t) bank][(size_t) std::clamp (input, 0, numInputs - 1)].data();
    }

    std::array<Bank, 2> curves;
    std::atomic<int> activeBank { 0 };
};
} // namespace Vandrell
