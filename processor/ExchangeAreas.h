#pragma once

#include "engine/DuckingInputSettings.h"
#include "engine/ShapeCurveExchange.h"
#include "engine/TripleBuffer.h"

#include <array>
#include <atomic>

// What the audio thread shows the editor. Each area has one writer, never takes a lock and
// never allocates. Frames pass through a triple buffer: the writer fills a frame of its own and
// publishes it whole, the reader (the editor's timers, on the message thread) takes the newest
// frame and keeps it until its next take. Neither ever touches the frame the other one holds,
// so no frame is ever read half-written.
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
        auto& next = frames.writeBuffer();
        next.inputReduction = inputReduction;
        next.totalReduction = totalReduction;
        frames.publish();
        publications.fetch_add (1, std::memory_order_relaxed);
    }

    /** Reader (message thread): the last published frame. */
    MeterSnapshot read() noexcept
    {
        frames.takeLatest();
        return frames.readBuffer();
    }

    /** How many frames were published so far. */
    int getPublicationCount() const noexcept { return publications.load (std::memory_order_relaxed); }

private:
    TripleBuffer<MeterSnapshot> frames;
    std::atomic<int> publications { 0 };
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
    /** Writer (audio thread, or prepare/release while no block runs): the snapshot being
        filled, kept across blocks until publish(). */
    AnalyserSnapshot& inactiveSnapshot() noexcept { return snapshots.writeBuffer(); }

    /** Writer: hands the filled snapshot to the reader and counts the frame. */
    void publish() noexcept
    {
        snapshots.publish();
        frameCounter.fetch_add (1, std::memory_order_release);
    }

    /** Writer: hands over a snapshot that carries no analysed frame (a cleared display, a
        new sample rate); the frame count stays. */
    void publishWithoutFrame() noexcept { snapshots.publish(); }

    /** Reader: compare getFrameCounter() with the last value seen before taking a snapshot. */
    int getFrameCounter() const noexcept { return frameCounter.load (std::memory_order_acquire); }

    /** Reader: takes the newest published snapshot, if one came since the last take. */
    bool takeLatest() noexcept { return snapshots.takeLatest(); }

    /** Reader: the snapshot last taken; it stays as it is until the next take. */
    const AnalyserSnapshot& readableSnapshot() const noexcept { return snapshots.readBuffer(); }

    /** All three snapshots, for setting up or checking while no other thread uses them. */
    std::array<AnalyserSnapshot, 3>& allSnapshots() noexcept { return snapshots.allBuffers(); }

    std::atomic<int> frameCounter { 0 };

    // Latest block's values, single values rather than frames.
    std::atomic<float> totalReduction { 0.0f };
    std::array<std::atomic<float>, (size_t) numSidechainInputs> inputReduction {};
    std::array<std::atomic<int>, (size_t) numSidechainInputs> inputBandMode {}; // 0 "Spectral", 1 "Fullscale"

private:
    TripleBuffer<AnalyserSnapshot> snapshots;
};

/** Collects one analyser's samples: the frame being collected, windowed in place when it is
    complete and then read by the magnitude transform. Audio thread only. */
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

    std::array<float, (size_t) frameSize> data {};
    int count = 0;
};
} // namespace Vandrell
