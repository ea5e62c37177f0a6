#pragma once

#include "engine/DuckingInputSettings.h"
#include "engine/ShapeCurveExchange.h"

#include <array>
#include <atomic>

// What the audio thread shows the editor. Each area has one writer, never takes a lock and
// never allocates: the writer fills the slot that readers are not told to read, then flips the
// index with a release store; readers take the slot the index names with an acquire load.
// A reader still copying a slot after two flips can see parts of two frames: these are display
// values, so that is accepted.
namespace Vandrell
{
struct MeterSnapshot
{
    std::array<float, (size_t) numSidechainInputs> inputReduction {}; // largest per input in the block
    float totalReduction = 0.0f;                                      // largest total in the block
};

struct MeterExchange
{
    /** Audio thread, once per block. */
    void publish (const std::array<float, (size_t) numSidechainInputs>& inputReduction, float totalReduction) noexcept
    {
        const int next = 1 - readIndex.load (std::memory_order_relaxed);
        slots[(size_t) next].inputReduction = inputReduction;
        slots[(size_t) next].totalReduction = totalReduction;
        readIndex.store (next, std::memory_order_release);
    }

    /** Editor: the last published frame. */
    MeterSnapshot read() const noexcept
    {
        return slots[(size_t) (readIndex.load (std::memory_order_acquire) != 0 ? 1 : 0)];
    }

    std::array<MeterSnapshot, 2> slots {};
    std::atomic<int> readIndex { 0 };
};

struct AnalyserSnapshot
{
    static constexpr int numBins = 1025;

    std::array<float, (size_t) numBins> outputSpectrum {}; // |bin| / 2048 of output channel 0
    std::array<float, (size_t) numBins> inputSpectrum {};  // the same for the analysed sidechain
    int analysedInput = -1;                                // sidechain the input spectrum belongs to, -1 none
    float sampleRate = 44100.0f;                           // bin k lies at k * sampleRate / 2048 Hz
};

struct AnalyserExchange
{
    /** Audio thread: the snapshot readers are not told to read, to be filled before publish(). */
    AnalyserSnapshot& inactiveSnapshot() noexcept
    {
        return snapshots[(size_t) (1 - readIndex.load (std::memory_order_relaxed))];
    }

    /** Audio thread: makes the inactive snapshot the one to read and counts the frame. */
    void publish() noexcept
    {
        readIndex.store (1 - readIndex.load (std::memory_order_relaxed), std::memory_order_release);
        frameCounter.fetch_add (1, std::memory_order_release);
    }

    /** Editor: compare getFrameCounter() with the last value seen before copying a snapshot. */
    int getFrameCounter() const noexcept { return frameCounter.load (std::memory_order_acquire); }

    const AnalyserSnapshot& readableSnapshot() const noexcept
    {
        return snapshots[(size_t) (readIndex.load (std::memory_order_acquire) != 0 ? 1 : 0)];
    }

    std::array<AnalyserSnapshot, 2> snapshots {};
    std::atomic<int> readIndex { 0 };
    std::atomic<int> frameCounter { 0 };

    // Latest block's values, single values rather than double-buffered.
    std::atomic<float> totalReduction { 0.0f };
    std::array<std::atomic<float>, (size_t) numSidechainInputs> inputReduction {};
    std::array<std::atomic<int>, (size_t) numSidechainInputs> inputBandMode {}; // 0 "Spectral", 1 "Fullscale"
};

/** Collects one analyser's samples; all 4096 values are the in-place work area of the
    magnitude transform, the first 2048 hold the frame being collected. Audio thread only. */
struct AnalyserFifo
{
    static constexpr int frameSize = 2048;

    /** Adds a sample; returns true when it completed a frame (data[0..2047]), which the caller
        transforms before the next push. The count restarts at 0. */
    bool push (float sample) noexcept
    {
        if (count < frameSize)
            data[(size_t) count++] = sample;

        if (count < frameSize)
            return false;

        count = 0;
        return true;
    }

    void clear() noexcept
    {
        data.fill (0.0f);
        count = 0;
    }

    std::array<float, (size_t) (2 * frameSize)> data {};
    int count = 0;
};
} // namespace Vandrell
