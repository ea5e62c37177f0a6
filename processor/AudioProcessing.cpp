#include "processor/VandrellAudioProcessor.h"

namespace Vandrell
{
namespace
{
constexpr float signalPresentThreshold = 0.0001f;
constexpr float magnitudeScale = 1.0f / (float) AnalyserFifo::frameSize;

// The peak of what the engines see: a sample that is not finite counts as silence there,
// so it must not mark an input present or make its peak infinite here either.
float blockPeak (const float* samples, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        peak = juce::jmax (peak, std::abs (finiteOrZero (samples[i])));
    return peak;
}
} // namespace

bool VandrellAudioProcessor::isReadyToProcess (juce::AudioBuffer<float>& buffer, bool callbackLockHeld) noexcept
{
    // Engines that are being prepared, or were never prepared, have no delay buffers to run on.
    // Without the callback lock a preparation may be resizing them right now.
    if (! callbackLockHeld || preparing.load() || ! prepared.load())
    {
        buffer.clear();
        return false;
    }

    return buffer.getNumChannels() >= 2 && buffer.getNumSamples() > 0;
}

void VandrellAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockFading (buffer, false);
}

void VandrellAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockFading (buffer, true);
}

// Active and bypassed blocks take the same road: the engine always runs, the dry path is
// always fed, and the bypass fader picks (or fades between) the two outputs.
void VandrellAudioProcessor::processBlockFading (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    // The framework already holds the callback lock here, so this takes it at once; only a
    // caller that does not hold it can meet a preparation, and gets silence.
    const juce::ScopedTryLock engineLock (getCallbackLock());
    if (! isReadyToProcess (buffer, engineLock.isLocked()))
        return;

    // A host that breaks its promised block size gets its block in pieces that fit.
    if (const int maxBlock = bypassFader.getMaxBlockSize(); buffer.getNumSamples() > maxBlock)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += maxBlock)
        {
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                            juce::jmin (maxBlock, buffer.getNumSamples() - start));
            processBlockFading (piece, bypassed);
        }
        return;
    }

    const int numSamples = buffer.getNumSamples();

    bool tempoKnown = false;
    if (auto* hostPlayHead = getPlayHead())
    {
        if (auto position = hostPlayHead->getPosition())
        {
            if (auto bpm = position->getBpm())
            {
                hostBpm.store ((float) *bpm, std::memory_order_relaxed);
                tempoKnown = true;
            }
        }
    }
    hostTempoKnown.store (tempoKnown, std::memory_order_relaxed);

    updateParameters();

    if (broadbandResetRequested.exchange (false))
        broadbandEngine.reset();

    if (spectralResetRequested.exchange (false))
        spectralEngine.reset();

    SpectralDuckingEngine::SidechainPointers sidechains {};
    for (int k = 0; k < numSidechainInputs; ++k)
    {
        const int bus = k + 1;
        const int channels = bus < getBusCount (true) ? getChannelCountOfBus (true, bus) : 0;
        const int firstChannel = channels > 0 ? getChannelIndexInProcessBlockBuffer (true, bus, 0) : -1;

        // A bus the buffer does not reach counts as unconnected.
        if (channels == 0 || firstChannel >= buffer.getNumChannels())
        {
            inputConnected[k].store (false, std::memory_order_relaxed);
            inputSignalPresent[k].store (false, std::memory_order_relaxed);
            continue;
        }

        const float* samples = buffer.getReadPointer (firstChannel);
        sidechains[(size_t) k] = samples;
        inputConnected[k].store (true, std::memory_order_relaxed);
        inputSignalPresent[k].store (blockPeak (samples, numSamples) > signalPresentThreshold, std::memory_order_relaxed);
    }

    // A sample that is not finite would pass straight through a time-domain duck.
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = finiteOrZero (samples[i]);
    }

    bypassFader.captureDry (buffer, numSamples, getEngineLatencySamples());

    std::array<float, numSidechainInputs> reductions {};
    float totalReduction = 0.0f;

    if (spectralActive.load())
    {
        spectralEngine.process (buffer, sidechains, numSamples);
        for (int k = 0; k < numSidechainInputs; ++k)
            reductions[(size_t) k] = spectralEngine.getInputGainReduction (k);
        totalReduction = spectralEngine.getGainReduction();
    }
    else
    {
        broadbandEngine.process (buffer, sidechains, numSamples);
        for (int k = 0; k < numSidechainInputs; ++k)
            reductions[(size_t) k] = broadbandEngine.getInputGainReduction (k);
        totalReduction = broadbandEngine.getGainReduction();
    }

    // While bypassed the engine's work is heard nowhere, so the meters show no reduction.
    bypassFader.mix (buffer, numSamples, bypassed);
    const float wetLevel = bypassFader.getWetLevel();
    for (auto& reduction : reductions)
        reduction *= wetLevel;
    totalReduction *= wetLevel;

    meters.publish (reductions, totalReduction);
    publishBlockValues (reductions, totalReduction);

    const float* output = buffer.getReadPointer (0);
    for (int i = 0; i < numSamples; ++i)
        pushOutputSample (output[i]);

    analyseSelectedInput (sidechains, numSamples);
    currentGain.store (1.0f - totalReduction, std::memory_order_relaxed);
}

//==============================================================================
void VandrellAudioProcessor::publishBlockValues (const std::array<float, numSidechainInputs>& reductions,
                                                 float totalReduction) noexcept
{
    analyser.inactiveSnapshot().sampleRate = (float) currentSampleRate;
    analyser.totalReduction.store (totalReduction, std::memory_order_relaxed);

    for (int k = 0; k < numSidechainInputs; ++k)
    {
        analyser.inputReduction[(size_t) k].store (reductions[(size_t) k], std::memory_order_relaxed);

        const auto* bandMode = bandModeValues[(size_t) k];
        analyser.inputBandMode[(size_t) k].store (bandMode != nullptr ? (int) bandMode->load (std::memory_order_relaxed) : 0,
                                                  std::memory_order_relaxed);
    }
}

void VandrellAudioProcessor::pushOutputSample (float sample) noexcept
{
    if (outputFifo.push (sample))
        computeOutputSpectrum();
}

void VandrellAudioProcessor::pushInputSample (float sample) noexcept
{
    // The sidechain as the engines take it: a huge sample would overflow the transform.
    if (inputFifo.push (limitedInput (sample)))
        computeInputSpectrum();
}

void VandrellAudioProcessor::computeOutputSpectrum() noexcept
{
    computeSpectrum (outputFifo, analyser.inactiveSnapshot().outputSpectrum);
    outputSpectrumReady = true;
}

void VandrellAudioProcessor::computeInputSpectrum() noexcept
{
    computeSpectrum (inputFifo, analyser.inactiveSnapshot().inputSpectrum);
    inputSpectrumReady = true;
}

void VandrellAudioProcessor::computeSpectrum (AnalyserFifo& fifo,
                                              std::array<float, AnalyserSnapshot::numBins>& destination) noexcept
{
    analyserWindow.multiplyWithWindowingTable (fifo.data.data(), (size_t) AnalyserFifo::frameSize);
    analyserFft.forwardMagnitudes (fifo.data.data(), destination.data(), magnitudeScale);
}

void VandrellAudioProcessor::analyseSelectedInput (const std::array<const float*, numSidechainInputs>& sidechains,
                                                   int numSamples) noexcept
{
    const int requested = requestedAnalyserInput.load (std::memory_order_relaxed);

    // Another sidechain selected: both analysers start afresh, so no frame mixes the two.
    if (requested != analyserInput)
    {
        analyserInput = requested;
        outputFifo.clear();
        inputFifo.clear();
        outputSpectrumReady = false;
        inputSpectrumReady = false;
        analyser.inactiveSnapshot().inputSpectrum.fill (0.0f);
    }

    analyser.inactiveSnapshot().analysedInput = requested;

    const float* input = juce::isPositiveAndBelow (requested, numSidechainInputs) ? sidechains[(size_t) requested] : nullptr;

    if (input != nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
            pushInputSample (input[i]);

        selectedInputPeak.store (blockPeak (input, numSamples), std::memory_order_relaxed);
    }
    else
    {
        selectedInputPeak.store (0.0f, std::memory_order_relaxed);
    }

    publishSpectraIfReady (input != nullptr);
}

void VandrellAudioProcessor::publishSpectraIfReady (bool inputAnalysed) noexcept
{
    if (! outputSpectrumReady || (inputAnalysed && ! inputSpectrumReady))
        return;

    // Without a frame of its own, the snapshot must not show an older input's spectrum.
    if (! inputSpectrumReady)
        analyser.inactiveSnapshot().inputSpectrum.fill (0.0f);

    analyser.publish();
    outputSpectrumReady = false;
    inputSpectrumReady = false;
}
} // namespace Vandrell
