#pragma once

#include "engine/DuckingEnvelope.h"
#include "engine/DuckingInputSettings.h"
#include "engine/LookaheadDelay.h"
#include "engine/MuteGate.h"
#include "engine/ShapeCurveExchange.h"
#include "engine/SidechainFilters.h"
#include "engine/SpectralEnvelopeBank.h"
#include "engine/SpectralShape.h"
#include "engine/StftTransform.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace Vandrell
{
/** One input's settings as the spectral engine keeps them. */
struct SpectralInputSettings
{
    float duckAmount = 0.5f;   // 0 to 1
    float attackTime = 0.0f;   // ms
    float releaseTime = 100.0f; // ms
    float holdTime = 0.0f;     // ms
    juce::int32 releaseShape = 1;
    bool enabled = false;
    bool muteEnabled = false;
    float muteLength = 5.0f;   // ms
    juce::int32 bandMode = 0;  // 0 "Spectral" (per bin), 1 "Fullscale" (whole band)
    float bandLowFreq = 200.0f;  // Hz, kept for the editor only
    float bandHighFreq = 500.0f; // Hz, kept for the editor only
    float lookahead = 0.0f;    // ms, 0 to 25
};

/** Ducks the stereo main signal per frequency bin.

    The main signal passes a lookahead delay and a short-time Fourier scheme: 2048-sample frames
    every 512 samples, periodic Hann analysis and synthesis windows, overlap-add. Every frame the
    sidechains of "Spectral" inputs are analysed over the same span as the main frame; the
    envelope bank turns their spectra into per-bin gains, which each input's spectral shape
    deepens where that input is detected. "Fullscale" inputs duck the whole band with a
    time-domain follower that hears its sidechain 2048 samples late, in step with the main audio
    leaving the frame scheme. Silence windows and the output gain follow.

    The latency is the main lookahead plus 2048 samples. process() never allocates or locks.
    The four shape models are guarded by a lock for the threads that edit, save or load them;
    the audio thread never takes it: it reads the shape curves through the ShapeCurveExchange
    the processor points it at (or, without one, the shapes' double-buffered curves).
*/
class SpectralDuckingEngine : public SidechainFilterControls
{
public:
    using SidechainPointers = std::array<const float*, numSidechainInputs>;

    static constexpr int fftSize = StftTransform::fftSize;
    static constexpr int numBins = StftTransform::numBins;
    static constexpr int hopSize = SpectralEnvelopeBank::hopSize;
    static constexpr int frameLatency = fftSize;

    // The largest magnitude of an input sample (main or sidechain) that the frames take: 1e6,
    // 120 dB above full scale, the sidechain filters' own limit. Beyond it a sample is taken at
    // the limit, and one that is not finite as silence. Far beyond any real signal, the limit
    // keeps every intermediate finite for any finite input, against 3.4e38 for the largest
    // float: a windowed frame's spectrum is at most fftSize / 2 times it (1e9), the inverse
    // transform before its scaling fftSize times that (2e12); a sidechain leaves the filters at
    // most 20 times louder (10 for the level restore, 2 for the DC blocker), so the squared
    // magnitudes its envelopes are detected from stay below 1e22 even with a few times more for
    // the filters' overshoot. The output is then at most the limit times the output gain, well
    // within what the analyser squares in turn.
    static constexpr float maxInputLevel = Vandrell::maxInputLevel;

    SpectralDuckingEngine();
    ~SpectralDuckingEngine();

    // Allocates nothing that process() needs later beyond the delay buffers; call off the
    // audio thread. Keeps the shapes' points. Ends with reset().
    void prepare (double newSampleRate, int maxBlockSize);

    // Clears all signal state; settings, designs, delay lengths, output gain, shapes and the
    // reductions stay.
    void reset() noexcept;

    // Input outside 0 to 3: nothing. The lookahead takes effect at updateLookahead().
    void setInputSettings (int input, float duckAmount, float attackTime, float releaseTime, float holdTime,
                           int releaseShape, bool enabled, bool muteEnabled, float muteLength, int bandMode,
                           float bandLowFreq, float bandHighFreq, float lookahead) noexcept;
    const SpectralInputSettings& getInputSettings (int input) const noexcept;

    void updateLookahead() noexcept;

    // Limited to -12 .. +12 dB (a value that is not finite counts as 0 dB).
    void setOutputGainDb (float db) noexcept;
    float getOutputGain() const noexcept { return outputGain; }

    // Sidechain filter controls (ignore an input outside 0 to 3): see SidechainFilterControls.

    // In place on the buffer's first two channels (one channel is processed as both sides);
    // the output gain goes on every channel. A null sidechain feeds silence. numSamples must
    // not exceed the prepared block size. Before the first prepare the buffer is left alone.
    void process (juce::AudioBuffer<float>& buffer, const SidechainPointers& sidechains, int numSamples) noexcept;

    // Gain reductions, 0 (none) to 1 (full).
    float getGainReduction() const noexcept { return totalReduction; }
    float getInputGainReduction (int input) const noexcept;
    float getFullscaleInputGain (int input) const noexcept;

    int getLatencySamples() const noexcept { return lookahead.getLatencySamples() + frameLatency; }
    const LookaheadAlignment& getLookahead() const noexcept { return lookahead; }
    bool isPrepared() const noexcept { return prepared; }

    // Where the audio thread reads the shape curves; the processor sets it after prepare. The
    // engine is the exchange's one reader: it takes one bank per frame.
    void setShapeCurveSource (ShapeCurveExchange* source) noexcept { shapeCurveSource = source; }
    const ShapeCurveExchange* getShapeCurveSource() const noexcept { return shapeCurveSource; }

    // Shape models, on the message or host thread (each call takes the shape lock).
    // getSpectralShape returns a copy of the input's shape, the index clamped to 0..3.
    SpectralShape getSpectralShape (int input) const;
    void setSpectralShape (int input, const juce::ValueTree& shapeTree);
    juce::ValueTree spectralShapersToValueTree() const;
    void spectralShapersFromValueTree (const juce::ValueTree& tree);

    // Copies the four shapes' current curves into an exchange and activates them.
    void publishShapeCurves (ShapeCurveExchange& exchange) const;

    const SpectralEnvelopeBank& getEnvelopeBank() const noexcept { return *envelopeBank; }

private:
    static bool isValid (int input) noexcept { return input >= 0 && input < numSidechainInputs; }

    // Runs samples [start, start + count) of a block that lies within one hop.
    void processSegment (float* left, float* right, const SidechainPointers& sidechains,
                         int start, int count, std::array<float, numSidechainInputs>& minimumGain,
                         float& minimumFullscaleGain) noexcept;
    float processSpectralGate (MuteGate& gate, float x, float mainSample) noexcept;

    void processFrame() noexcept;
    void analyseMainFrame() noexcept;
    void analyseSidechains() noexcept;
    void computeBinGains() noexcept;
    void synthesiseFrame() noexcept;

    StftTransform stft;
    std::unique_ptr<SpectralEnvelopeBank> envelopeBank;
    LookaheadAlignment lookahead;
    bool prepared = false;
    double sampleRate = 44100.0;
    float outputGain = 1.0f;

    // Frame scheme. Frames fall when inputPosition reaches a multiple of hopSize, and the output
    // read position keeps step with it, so a run of samples up to the next frame never wraps a
    // ring.
    std::array<std::vector<float>, 2> mainRings;
    std::array<std::vector<float>, numSidechainInputs> sidechainRings;
    std::array<std::vector<float>, 2> outputRings;
    std::vector<float> frameBuffer;
    std::array<std::vector<float>, 2> spectra;
    std::vector<float> sidechainSpectrum;
    std::array<std::vector<float>, numSidechainInputs> sidechainMagnitudes;
    std::vector<float> zeroMagnitudes;
    std::vector<float> binGains, shapeWeights, shapeValues; // per-bin work of a frame
    std::array<std::vector<float>, numSidechainInputs> sidechainScratch; // one hop per input
    int inputPosition = 0;
    int outputPosition = 0;
    int synthesisPosition = hopSize;
    int hopCountdown = hopSize;

    std::array<SpectralInputSettings, numSidechainInputs> settings;
    std::array<float, numSidechainInputs> blockAmount {};
    std::array<bool, numSidechainInputs> blockActive {};
    std::array<juce::int32, numSidechainInputs> blockBandMode {};
    std::array<float, numSidechainInputs> inputReduction {};
    float totalReduction = 0.0f;

    std::array<MuteGate, numSidechainInputs> gates;
    float previousOutputSample = 0.0f;
    juce::int32 fadeSamples = 0;


    mutable std::mutex shapeLock;
    std::array<SpectralShape, numSidechainInputs> shapes;
    ShapeCurveExchange* shapeCurveSource = nullptr;

    std::array<DuckingEnvelope, numSidechainInputs> fullscaleEnvelopes;
    float fullscaleGain = 1.0f;
    float fullscaleSmoothing = 0.0f;
    std::array<float, numSidechainInputs> fullscaleInputGain {};
    std::array<std::vector<float>, numSidechainInputs> fullscaleSegmentGains; // one hop per input
    std::array<juce::int32, numSidechainInputs> quietSamples {};
    std::array<bool, numSidechainInputs> inputSilent {};

    JUCE_DECLARE_NON_COPYABLE (SpectralDuckingEngine)
};
} // namespace Vandrell
