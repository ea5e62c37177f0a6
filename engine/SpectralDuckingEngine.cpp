#include "engine/SpectralDuckingEngine.h"

#include "engine/OutputGain.h"

#include <algorithm>
#include <cmath>

namespace Vandrell
{
namespace
{
constexpr int outputRingSize = 2 * SpectralDuckingEngine::fftSize;

// Squared periodic Hann windows at 75 % overlap sum to 1.5; this makes the chain unity.
constexpr float overlapAddScale = 2.0f / 3.0f;

// A sidechain this quiet for this many samples in a row counts as silent.
constexpr float quietLevel = 0.01f;
constexpr int silentAfterSamples = 220;

// Detection times amount below this leaves a bin's shape out.
constexpr float shapeDetectionThreshold = 0.001f;

const juce::Identifier shapersType ("SpectralShapers");
const juce::Identifier inputIndexId ("inputIndex");

float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

// Limits a gain to 0..1, and makes one that is not a number 1. Written as plain selects so
// that the loops over bins vectorise.
float limitGainOrOne (float g) noexcept
{
    const float low = g < 0.0f ? 0.0f : g;
    const float limited = low > 1.0f ? 1.0f : low;
    return limited == limited ? limited : 1.0f;
}
} // namespace

SpectralDuckingEngine::SpectralDuckingEngine()
    : envelopeBank (std::make_unique<SpectralEnvelopeBank> (numBins, numSidechainInputs))
{
    for (auto& ring : mainRings)
        ring.assign ((size_t) fftSize, 0.0f);

    for (auto& ring : sidechainRings)
        ring.assign ((size_t) fftSize, 0.0f);

    for (auto& ring : outputRings)
        ring.assign ((size_t) outputRingSize, 0.0f);

    frameBuffer.assign ((size_t) fftSize, 0.0f);

    for (auto& spectrum : spectra)
        spectrum.assign ((size_t) StftTransform::spectrumSize, 0.0f);

    sidechainSpectrum.assign ((size_t) StftTransform::spectrumSize, 0.0f);

    for (auto& magnitudes : sidechainMagnitudes)
        magnitudes.assign ((size_t) numBins, 0.0f);

    zeroMagnitudes.assign ((size_t) numBins, 0.0f);

    for (auto& gains : fullscaleSegmentGains)
        gains.assign ((size_t) hopSize, 1.0f);

    binGains.assign ((size_t) numBins, 1.0f);
    shapeWeights.assign ((size_t) numBins, 0.0f);
    shapeValues.assign ((size_t) numBins, 1.0f);
    for (auto& scratch : sidechainScratch)
        scratch.assign ((size_t) hopSize, 0.0f);
}

SpectralDuckingEngine::~SpectralDuckingEngine() = default;

//==============================================================================
void SpectralDuckingEngine::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 44100.0;
    stft.setSampleRate (sampleRate);
    envelopeBank->prepare (sampleRate);
    lookahead.prepare (sampleRate, juce::jmax (1, maxBlockSize));
    prepared = true;

    sidechainFilters.prepare (sampleRate);

    fadeSamples = MuteGate::fadeSamplesFor (sampleRate);

    for (auto& gate : gates)
        gate.prepare (sampleRate);

    {
        const std::lock_guard<std::mutex> lock (shapeLock);

        for (auto& shape : shapes)
            shape.prepare (sampleRate);
    }

    for (auto& envelope : fullscaleEnvelopes)
        envelope.prepare (sampleRate);

    fullscaleSmoothing = std::exp (-1.0f / juce::jmax (1.0f, (float) (sampleRate * 0.5 / 1000.0))); // 0.5 ms

    reset();
}

void SpectralDuckingEngine::reset() noexcept
{
    lookahead.reset();

    for (auto* rings : { &mainRings[0], &mainRings[1], &outputRings[0], &outputRings[1] })
        std::fill (rings->begin(), rings->end(), 0.0f);

    for (auto& ring : sidechainRings)
        std::fill (ring.begin(), ring.end(), 0.0f);

    sidechainFilters.reset();

    inputPosition = 0;
    outputPosition = 0;
    synthesisPosition = hopSize;
    hopCountdown = hopSize;

    stft.clear();
    envelopeBank->reset();

    for (auto& gate : gates)
        gate.reset();

    for (auto& envelope : fullscaleEnvelopes)
        envelope.reset();

    fullscaleGain = 1.0f;
    fullscaleInputGain.fill (1.0f);
    quietSamples.fill (0);
    inputSilent.fill (false);
}

//==============================================================================
void SpectralDuckingEngine::setInputSettings (int input, float duckAmount, float attackTime, float releaseTime, float holdTime,
                                              int releaseShape, bool enabled, bool muteEnabled, float muteLength, int bandMode,
                                              float bandLowFreq, float bandHighFreq, float lookaheadMs) noexcept
{
    if (! isValid (input))
        return;

    // Values that are not finite take their defaults, so that nothing downstream sees them.
    const SpectralInputSettings defaults;
    auto& s = settings[(size_t) input];
    s.duckAmount = sanitisedDuckAmount (duckAmount);
    s.attackTime = finiteOr (attackTime, defaults.attackTime);
    s.releaseTime = finiteOr (releaseTime, defaults.releaseTime);
    s.holdTime = finiteOr (holdTime, defaults.holdTime);
    s.releaseShape = releaseShape;
    s.enabled = enabled;
    s.muteEnabled = muteEnabled;
    s.muteLength = finiteOr (muteLength, defaults.muteLength);
    s.bandMode = bandMode;
    s.bandLowFreq = finiteOr (bandLowFreq, defaults.bandLowFreq);
    s.bandHighFreq = finiteOr (bandHighFreq, defaults.bandHighFreq);
    s.lookahead = finiteOr (lookaheadMs, defaults.lookahead);

    auto& envelope = fullscaleEnvelopes[(size_t) input];
    envelope.setEnabled (s.enabled && s.bandMode == 1);
    envelope.setParameters (s.duckAmount, s.attackTime, s.releaseTime, s.holdTime, s.releaseShape);

    gates[(size_t) input].setSettings (s.muteEnabled, s.lookahead, s.muteLength, sampleRate);
}

const SpectralInputSettings& SpectralDuckingEngine::getInputSettings (int input) const noexcept
{
    return settings[(size_t) juce::jlimit (0, numSidechainInputs - 1, input)];
}

void SpectralDuckingEngine::updateLookahead() noexcept
{
    lookahead.updateLookahead (settings);
}

void SpectralDuckingEngine::setOutputGainDb (float db) noexcept
{
    outputGain = OutputGain::fromDb (db);
}

float SpectralDuckingEngine::getInputGainReduction (int input) const noexcept
{
    return isValid (input) ? inputReduction[(size_t) input] : 0.0f;
}

float SpectralDuckingEngine::getFullscaleInputGain (int input) const noexcept
{
    return isValid (input) ? fullscaleInputGain[(size_t) input] : 1.0f;
}

//==============================================================================
void SpectralDuckingEngine::process (juce::AudioBuffer<float>& buffer, const SidechainPointers& sidechains, int numSamples) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    if (! prepared || buffer.getNumChannels() == 0)
        return;

    numSamples = juce::jlimit (0, buffer.getNumSamples(), numSamples);

    lookahead.getMainDelay().processBlock (buffer, numSamples);

    // Every frame of this block uses these copies.
    for (size_t i = 0; i < (size_t) numSidechainInputs; ++i)
    {
        blockAmount[i] = settings[i].duckAmount;
        blockActive[i] = settings[i].enabled;
        blockBandMode[i] = settings[i].bandMode;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : left;

    std::array<float, numSidechainInputs> minimumGain;
    minimumGain.fill (1.0f);
    float minimumFullscaleGain = 1.0f;

    for (int start = 0; start < numSamples;)
    {
        const int count = juce::jmin (numSamples - start, hopCountdown);
        processSegment (left, right, sidechains, start, count, minimumGain, minimumFullscaleGain);
        start += count;
        hopCountdown -= count;

        if (hopCountdown == 0)
        {
            processFrame();
            hopCountdown = hopSize;
        }
    }

    outputPosition = (outputPosition + numSamples) % outputRingSize;

    OutputGain::apply (buffer, numSamples, outputGain);

    bool anyFullscale = false;

    for (size_t l = 0; l < (size_t) numSidechainInputs; ++l)
    {
        if (blockBandMode[l] == 1 && blockActive[l])
        {
            inputReduction[l] = 1.0f - minimumGain[l];
            anyFullscale = true;
        }
    }

    if (anyFullscale)
        totalReduction = juce::jmax (1.0f - minimumFullscaleGain, totalReduction);
}

void SpectralDuckingEngine::processSegment (float* left, float* right, const SidechainPointers& sidechains,
                                            int start, int count, std::array<float, numSidechainInputs>& minimumGain,
                                            float& minimumFullscaleGain) noexcept
{
    const int position = inputPosition;

    // Main samples into the analysis rings. A value that is not finite would spread over a
    // whole frame of output, so it enters as silence; a huge one would overflow the transforms,
    // so it enters at the input limit.
    {
        auto* ringL = mainRings[0].data() + position;
        auto* ringR = mainRings[1].data() + position;

        for (int s = 0; s < count; ++s)
        {
            ringL[s] = limitedInput (left[start + s]);
            ringR[s] = limitedInput (right[start + s]);
        }
    }

    // Sidechains: conditioning, lookahead delay, ring. Every input runs, enabled or not, so
    // that enabling one later finds it in step with the signal.
    SidechainFilters::Channels channels {};

    for (size_t l = 0; l < (size_t) numSidechainInputs; ++l)
    {
        auto* scratch = sidechainScratch[l].data();
        copySidechainSamples (scratch, sidechains[l], start, count);

        for (int s = 0; s < count; ++s)
            scratch[s] = limitedInput (scratch[s]);

        channels[l] = scratch;
    }

    sidechainFilters.processBlock (channels, count);

    for (size_t l = 0; l < (size_t) numSidechainInputs; ++l)
    {
        const int input = (int) l;
        auto* scratch = channels[l];

        lookahead.processSidechainSamples (input, scratch, count);

        auto* ring = sidechainRings[l].data() + position;

        // The cells about to be overwritten hold the samples from one frame length ago: the
        // ones that line up with the main audio now leaving the frame scheme.
        if (blockBandMode[l] == 1 && blockActive[l])
        {
            auto& envelope = fullscaleEnvelopes[l];
            auto* gains = fullscaleSegmentGains[l].data();

            for (int s = 0; s < count; ++s)
                gains[s] = envelope.process (ring[s]);
        }

        std::copy (scratch, scratch + count, ring);

        // Quiet samples in a row, counted up to the silence limit: only the run at the end of
        // the segment matters.
        int trailingQuiet = 0;
        while (trailingQuiet < count && std::abs (scratch[count - 1 - trailingQuiet]) < quietLevel)
            ++trailingQuiet;

        const int quiet = trailingQuiet == count ? quietSamples[l] + count : trailingQuiet;
        quietSamples[l] = juce::jmin (quiet, silentAfterSamples);
        inputSilent[l] = quietSamples[l] >= silentAfterSamples;
    }

    // Resynthesised output, "Fullscale" gain, silence windows.
    auto* outL = outputRings[0].data() + (outputPosition + start) % outputRingSize;
    auto* outR = outputRings[1].data() + (outputPosition + start) % outputRingSize;

    for (int s = 0; s < count; ++s)
    {
        const float oL = outL[s];
        const float oR = outR[s];
        outL[s] = 0.0f;
        outR[s] = 0.0f;

        float u = 1.0f;

        for (size_t l = 0; l < (size_t) numSidechainInputs; ++l)
        {
            if (blockBandMode[l] != 1)
                continue;

            if (blockActive[l])
            {
                const float v = fullscaleSegmentGains[l][(size_t) s];
                fullscaleInputGain[l] = v;
                minimumGain[l] = juce::jmin (minimumGain[l], v);
                u *= v;
            }
            else
            {
                fullscaleInputGain[l] = 1.0f;
            }
        }

        // A falling gain is taken at once; a rising one is smoothed over 0.5 ms.
        if (fullscaleGain > u)
            fullscaleGain = u;
        else
            fullscaleGain += (1.0f - fullscaleSmoothing) * (u - fullscaleGain);

        u = fullscaleGain;
        minimumFullscaleGain = juce::jmin (minimumFullscaleGain, u);

        const float t = u * oL;
        const float r = u * oR;

        float mute = 1.0f;

        for (size_t j = 0; j < (size_t) numSidechainInputs; ++j)
            if (settings[j].muteEnabled && blockActive[j])
                mute = juce::jmin (mute, processSpectralGate (gates[j], sidechainRings[j][(size_t) (position + s)], t));

        previousOutputSample = t;

        left[start + s] = mute * t;
        right[start + s] = mute * r; // the same channel again for a one-channel buffer
    }

    inputPosition = (position + count) % fftSize;
}

float SpectralDuckingEngine::processSpectralGate (MuteGate& gate, float x, float mainSample) noexcept
{
    gate.followLevel (x);

    // After an onset the level must fall quiet once before the next one counts.
    bool onsetAllowed = true;

    if (! gate.rearmed)
    {
        if (gate.level < MuteGate::quietMainLevel)
            gate.rearmed = true;
        else
            onsetAllowed = false;
    }

    if (onsetAllowed && gate.level >= MuteGate::onsetLevel && gate.previousLevel < MuteGate::onsetLevel
        && ! gate.muting && ! gate.onsetPending && ! gate.armed)
    {
        gate.onsetPending = true;
        gate.rearmed = false;
        gate.onsetCountdown = frameLatency;
    }

    // The window waits until the main audio that entered with the onset leaves the frames.
    if (gate.onsetPending && --gate.onsetCountdown <= 0)
    {
        gate.onsetPending = false;
        gate.armed = true;
        gate.crossingWait = MuteGate::maxCrossingWait;
    }

    if (gate.armed)
        gate.tryOpenWindow (previousOutputSample, mainSample);

    gate.previousLevel = gate.level;

    if (gate.muting)
        gate.advanceWindow (fadeSamples); // no hold-off in this engine

    return gate.gain;
}

//==============================================================================
void SpectralDuckingEngine::processFrame() noexcept
{
    analyseMainFrame();
    analyseSidechains();
    computeBinGains();
    synthesiseFrame();
}

void SpectralDuckingEngine::analyseMainFrame() noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        // inputPosition has moved past the newest sample, so it names the oldest.
        stft.windowFrameFromRing (mainRings[c].data(), inputPosition, frameBuffer.data());
        stft.forwardTransform (frameBuffer.data(), spectra[c].data());
    }
}

void SpectralDuckingEngine::analyseSidechains() noexcept
{
    for (size_t i = 0; i < (size_t) numSidechainInputs; ++i)
    {
        if (! blockActive[i])
            continue; // its bank rows keep their values

        const auto& s = settings[i];
        const float* magnitudes = zeroMagnitudes.data();

        if (blockBandMode[i] != 1)
        {
            auto& spectrum = sidechainMagnitudes[i];

            if (inputSilent[i])
            {
                std::fill (spectrum.begin(), spectrum.end(), 0.0f);
            }
            else
            {
                stft.windowFrameFromRing (sidechainRings[i].data(), inputPosition, frameBuffer.data());
                stft.forwardTransform (frameBuffer.data(), sidechainSpectrum.data());

                for (size_t b = 0; b < (size_t) numBins; ++b)
                {
                    const float re = sidechainSpectrum[2 * b];
                    const float im = sidechainSpectrum[2 * b + 1];
                    spectrum[b] = std::sqrt (re * re + im * im);
                }
            }

            magnitudes = spectrum.data();
        }

        envelopeBank->updateInput ((int) i, magnitudes, s.attackTime, s.releaseTime, s.holdTime, s.releaseShape);
    }
}

void SpectralDuckingEngine::computeBinGains() noexcept
{
    const auto& bank = *envelopeBank;
    auto* gains = binGains.data();
    bank.getCombinedGains (blockAmount.data(), blockActive.data(), gains);

    // Each active input's shape deepens the ducking where that input is detected, in
    // proportion to its detection times its amount. The frame takes one bank of the exchange
    // for all four inputs, and no writer touches that bank while the frame reads it.
    const auto* curves = shapeCurveSource != nullptr ? &shapeCurveSource->acquire() : nullptr;

    for (size_t j = 0; j < (size_t) numSidechainInputs; ++j)
    {
        inputReduction[j] = 0.0f;

        if (! blockActive[j])
            continue;

        const float* curve = curves != nullptr ? (*curves)[j].data() : shapes[j].getCurve();
        const float* detection = bank.getDetectionRow ((int) j);
        const float amount = blockAmount[j];

        // Three plain passes rather than one: they vectorise. Below the threshold the weight is
        // 0 and the factor exactly 1.
        auto* weights = shapeWeights.data();
        auto* values = shapeValues.data();

        for (int b = 0; b < numBins; ++b)
        {
            const float d = detection[b] * amount;
            weights[b] = d > shapeDetectionThreshold ? d : 0.0f;
        }

        for (int b = 0; b < numBins; ++b)
            values[b] = limitGainOrOne (curve[b]); // the curve comes from another thread

        for (int b = 0; b < numBins; ++b)
            gains[b] *= 1.0f - (1.0f - values[b]) * weights[b];

        // The largest detection times the amount (the amount is 0..1, so the order of the two
        // steps does not change the result).
        inputReduction[j] = juce::FloatVectorOperations::findMaximum (detection, numBins) * amount;
    }

    for (int b = 0; b < numBins; ++b)
        gains[b] = limitGainOrOne (gains[b]);

    auto* left = spectra[0].data();
    auto* right = spectra[1].data();

    for (int b = 0; b < numBins; ++b)
    {
        left[2 * b] *= gains[b];
        left[2 * b + 1] *= gains[b];
        right[2 * b] *= gains[b];
        right[2 * b + 1] *= gains[b];
    }

    totalReduction = 1.0f - juce::FloatVectorOperations::findMinimum (gains, numBins);
}

void SpectralDuckingEngine::synthesiseFrame() noexcept
{
    const int firstPart = juce::jmin (fftSize, outputRingSize - synthesisPosition);

    for (size_t c = 0; c < 2; ++c)
    {
        stft.inverseTransform (spectra[c].data(), frameBuffer.data());
        stft.applySynthesisWindow (frameBuffer.data());

        auto* out = outputRings[c].data();
        juce::FloatVectorOperations::addWithMultiply (out + synthesisPosition, frameBuffer.data(), overlapAddScale, firstPart);

        if (firstPart < fftSize)
            juce::FloatVectorOperations::addWithMultiply (out, frameBuffer.data() + firstPart, overlapAddScale, fftSize - firstPart);
    }

    synthesisPosition = (synthesisPosition + hopSize) % outputRingSize;
}

//==============================================================================
SpectralShape SpectralDuckingEngine::getSpectralShape (int input) const
{
    const std::lock_guard<std::mutex> lock (shapeLock);
    return shapes[(size_t) juce::jlimit (0, numSidechainInputs - 1, input)];
}

void SpectralDuckingEngine::setSpectralShape (int input, const juce::ValueTree& shapeTree)
{
    if (! isValid (input))
        return;

    const std::lock_guard<std::mutex> lock (shapeLock);
    shapes[(size_t) input].fromValueTree (shapeTree);
}

juce::ValueTree SpectralDuckingEngine::spectralShapersToValueTree() const
{
    juce::ValueTree tree (shapersType);
    const std::lock_guard<std::mutex> lock (shapeLock);

    for (int input = 0; input < numSidechainInputs; ++input)
    {
        auto child = shapes[(size_t) input].toValueTree();
        child.setProperty (inputIndexId, input, nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

void SpectralDuckingEngine::spectralShapersFromValueTree (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType (shapersType))
        return;

    const std::lock_guard<std::mutex> lock (shapeLock);
    const int examined = juce::jmin (tree.getNumChildren(), numSidechainInputs);

    for (int i = 0; i < examined; ++i)
    {
        const auto child = tree.getChild (i);

        // Read as an int: the value truncated toward zero. Checked in double first, so that a
        // huge stored number cannot overflow the conversion.
        const double stored = child.getProperty (inputIndexId, i);

        if (! (stored > -1.0 && stored < (double) numSidechainInputs))
            continue;

        shapes[(size_t) (int) stored].fromValueTree (child);
    }
}

void SpectralDuckingEngine::publishShapeCurves (ShapeCurveExchange& exchange) const
{
    const std::lock_guard<std::mutex> lock (shapeLock);
    exchange.publish ({ shapes[0].getCurve(), shapes[1].getCurve(), shapes[2].getCurve(), shapes[3].getCurve() });
}
} // namespace Vandrell
