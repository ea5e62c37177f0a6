#include "processor/VandrellAudioProcessor.h"

#include "engine/SampleCount.h"

#include <cmath>

namespace Vandrell
{
namespace
{
// Note length of each release-sync division in quarter notes, in the order of the choices.
constexpr std::array<float, 12> divisionFactors { 1.0f / 12.0f, 1.0f / 8.0f, 1.0f / 6.0f, 3.0f / 16.0f,
                                                  1.0f / 4.0f, 1.0f / 3.0f, 3.0f / 8.0f, 1.0f / 2.0f,
                                                  2.0f / 3.0f, 3.0f / 4.0f, 1.0f, 3.0f / 2.0f };

constexpr float settingThreshold = 0.001f;
constexpr float frequencyThreshold = 0.1f;

bool isOn (float value) noexcept { return value > 0.5f; }
int choiceIndex (float value) noexcept { return (int) value; }
bool moved (float a, float b, float threshold) noexcept { return std::abs (a - b) > threshold; }

// Stores `value` when it moved by more than the threshold; returns whether it did.
bool follow (float& stored, float value) noexcept
{
    if (! moved (stored, value, settingThreshold))
        return false;

    stored = value;
    return true;
}

template <typename T>
bool follow (T& stored, T value) noexcept
{
    if (stored == value)
        return false;

    stored = value;
    return true;
}
} // namespace

void VandrellAudioProcessor::cacheParameterValues()
{
    auto find = [this] (const juce::String& id)
    {
        auto* value = parameters.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    };

    globalValues.outputGain = find (ParamIDs::outputGain);
    globalValues.pumpEnabled = find (ParamIDs::pumpEnabled);
    globalValues.envelopeMode = find (ParamIDs::envelopeMode);
    globalValues.envelopeLengthMs = find (ParamIDs::envelopeLengthMs);

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        auto& values = inputValues[(size_t) i];
        values[enabledSetting] = find (ParamIDs::inputEnabled (i));
        values[duckAmountSetting] = find (ParamIDs::inputDuckAmount (i));
        values[attackTimeSetting] = find (ParamIDs::inputAttackTime (i));
        values[releaseTimeSetting] = find (ParamIDs::inputReleaseTime (i));
        values[releaseShapeSetting] = find (ParamIDs::inputReleaseShape (i));
        values[holdTimeSetting] = find (ParamIDs::inputHoldTime (i));
        values[muteEnabledSetting] = find (ParamIDs::inputMuteEnabled (i));
        values[muteLengthSetting] = find (ParamIDs::inputMuteLength (i));
        values[bandModeSetting] = find (ParamIDs::inputBandMode (i));
        values[bandLowFreqSetting] = find (ParamIDs::inputBandLowFreq (i));
        values[bandHighFreqSetting] = find (ParamIDs::inputBandHighFreq (i));
        values[releaseSyncEnabledSetting] = find (ParamIDs::inputReleaseSyncEnabled (i));
        values[releaseSyncDivisionSetting] = find (ParamIDs::inputReleaseSyncDivision (i));
        values[lookaheadSetting] = find (ParamIDs::inputLookahead (i));
        values[hpEnabledSetting] = find (ParamIDs::inputHpEnabled (i));
        values[hpFreqSetting] = find (ParamIDs::inputHpFreq (i));
        values[hpSlopeSetting] = find (ParamIDs::inputHpSlope (i));
        values[lpEnabledSetting] = find (ParamIDs::inputLpEnabled (i));
        values[lpFreqSetting] = find (ParamIDs::inputLpFreq (i));
        values[lpSlopeSetting] = find (ParamIDs::inputLpSlope (i));
    }
}

float VandrellAudioProcessor::inputValue (int input, InputSetting setting) const noexcept
{
    return inputValues[(size_t) input][(size_t) setting]->load (std::memory_order_relaxed);
}

float VandrellAudioProcessor::releaseTimeFor (int input) const noexcept
{
    if (! isOn (inputValue (input, releaseSyncEnabledSetting)) || ! hostTempoKnown.load (std::memory_order_relaxed))
        return inputValue (input, releaseTimeSetting);

    const float bpm = hostBpm.load (std::memory_order_relaxed);
    if (! (bpm > 0.0f))
        return 250.0f;

    const int division = choiceIndex (inputValue (input, releaseSyncDivisionSetting));
    const float factor = juce::isPositiveAndBelow (division, (int) divisionFactors.size())
                             ? divisionFactors[(size_t) division]
                             : 1.0f;
    return 60000.0f / bpm * factor;
}

void VandrellAudioProcessor::pushSpectralSettings (int input, int bandMode, float bandLow, float bandHigh) noexcept
{
    const auto& s = inputSettings[(size_t) input];
    spectralEngine.setInputSettings (input, s.duckAmount, s.attackTime, s.releaseTime, s.holdTime, s.releaseShape,
                                     s.enabled, s.muteEnabled, s.muteLength, bandMode, bandLow, bandHigh, s.lookahead);
}

void VandrellAudioProcessor::updateParameters()
{
    // A state load hands its envelope over here, at the start of a block, never meanwhile.
    takeLoadedEnvelope();
    const float envelopeLengthBefore = broadbandEngine.getGainEnvelope().getLengthMs();

    const float outputGainDb = globalValues.outputGain->load (std::memory_order_relaxed);
    if (moved (outputGainDb, lastOutputGainDb, settingThreshold))
    {
        lastOutputGainDb = outputGainDb;
        broadbandEngine.setOutputGainDb (outputGainDb);
        spectralEngine.setOutputGainDb (outputGainDb);
    }

    broadbandEngine.setPumpEnabled (isOn (globalValues.pumpEnabled->load (std::memory_order_relaxed)));

    // Each switch raises one reset, for the engine taking over.
    const bool envelopeMode = isOn (globalValues.envelopeMode->load (std::memory_order_relaxed));
    if (! envelopeMode && ! spectralActive.load())
    {
        spectralActive.store (true);
        spectralResetRequested.store (true);
        fullUpdatePending = true;
        updateLatency();
    }
    else if (envelopeMode && spectralActive.load())
    {
        spectralActive.store (false);
        broadbandResetRequested.store (true);
        updateLatency();
    }

    auto& gainEnvelope = broadbandEngine.getGainEnvelope();
    const float envelopeLength = globalValues.envelopeLengthMs->load (std::memory_order_relaxed);
    if (envelopeLength > 0.0f && std::abs (envelopeLength - gainEnvelope.getLengthMs()) >= settingThreshold)
        gainEnvelope.setLength (envelopeLength);

    if (gainEnvelope.getLengthMs() != envelopeLengthBefore)
        publishPlayingEnvelope(); // for the next save

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        auto& s = inputSettings[(size_t) i];
        bool changed = false;

        changed |= follow (s.enabled, isOn (inputValue (i, enabledSetting)));
        changed |= follow (s.duckAmount, inputValue (i, duckAmountSetting) / 100.0f);
        changed |= follow (s.attackTime, inputValue (i, attackTimeSetting));
        changed |= follow (s.releaseTime, releaseTimeFor (i));
        changed |= follow (s.releaseShape, (juce::int32) choiceIndex (inputValue (i, releaseShapeSetting)));
        changed |= follow (s.holdTime, inputValue (i, holdTimeSetting));
        changed |= follow (s.muteEnabled, isOn (inputValue (i, muteEnabledSetting)));
        changed |= follow (s.muteLength, inputValue (i, muteLengthSetting));
        changed |= follow (s.lookahead, inputValue (i, lookaheadSetting));

        // The engines redesign a filter only when its frequency or slope really changed.
        const bool hpOn = isOn (inputValue (i, hpEnabledSetting));
        const float hpFreq = inputValue (i, hpFreqSetting);
        const int hpSlope = choiceIndex (inputValue (i, hpSlopeSetting));
        const bool lpOn = isOn (inputValue (i, lpEnabledSetting));
        const float lpFreq = inputValue (i, lpFreqSetting);
        const int lpSlope = choiceIndex (inputValue (i, lpSlopeSetting));

        for (SidechainFilterControls* engine : { static_cast<SidechainFilterControls*> (&broadbandEngine),
                                                 static_cast<SidechainFilterControls*> (&spectralEngine) })
        {
            engine->setHighPassEnabled (i, hpOn);
            engine->setHighPassFrequency (i, hpFreq);
            engine->setHighPassSlope (i, hpSlope);
            engine->setLowPassEnabled (i, lpOn);
            engine->setLowPassFrequency (i, lpFreq);
            engine->setLowPassSlope (i, lpSlope);
        }

        const int bandMode = choiceIndex (inputValue (i, bandModeSetting));
        const float bandLow = inputValue (i, bandLowFreqSetting);
        const float bandHigh = inputValue (i, bandHighFreqSetting);
        bool push = changed || fullUpdatePending;

        if (bandMode != bandModes[(size_t) i]
            || moved (bandLow, bandLowFreqs[(size_t) i], frequencyThreshold)
            || moved (bandHigh, bandHighFreqs[(size_t) i], frequencyThreshold))
        {
            bandModes[(size_t) i] = bandMode;
            bandLowFreqs[(size_t) i] = bandLow;
            bandHighFreqs[(size_t) i] = bandHigh;
            push = true;
        }

        if (envelopeMode)
            broadbandEngine.setInputSettings (i, s);

        if (push)
            pushSpectralSettings (i, bandMode, bandLow, bandHigh);
    }

    fullUpdatePending = false;

    broadbandEngine.updateLookahead();
    spectralEngine.updateLookahead();
    updateLatency();
}

void VandrellAudioProcessor::reloadInputSettings (int input)
{
    auto& s = inputSettings[(size_t) input];
    s.enabled = isOn (inputValue (input, enabledSetting));
    s.duckAmount = inputValue (input, duckAmountSetting) / 100.0f;
    s.attackTime = inputValue (input, attackTimeSetting);
    s.releaseTime = inputValue (input, releaseTimeSetting);
    s.releaseShape = (juce::int32) choiceIndex (inputValue (input, releaseShapeSetting));
    s.holdTime = inputValue (input, holdTimeSetting);
    s.muteEnabled = isOn (inputValue (input, muteEnabledSetting));
    s.muteLength = inputValue (input, muteLengthSetting);
    s.lookahead = inputValue (input, lookaheadSetting);

    broadbandEngine.setInputSettings (input, s);
    pushSpectralSettings (input,
                          choiceIndex (inputValue (input, bandModeSetting)),
                          inputValue (input, bandLowFreqSetting),
                          inputValue (input, bandHighFreqSetting));
}

void VandrellAudioProcessor::updateLatency()
{
    // Only recorded here: the host is told from JUCE's message thread (announceEngineLatency),
    // never from inside a block, where the framework holds the callback lock.
    engineLatency.store (spectralActive.load() ? spectralEngine.getLatencySamples()
                                               : broadbandEngine.getLatencySamples(),
                         std::memory_order_relaxed);
}

int VandrellAudioProcessor::latencyForParameters() const noexcept
{
    // What the next update will make of the current parameters: the largest lookahead of the
    // enabled inputs (none before the engines are prepared), plus the frame of the spectral
    // engine unless the broadband one is chosen.
    float maximum = 0.0f;

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        const float lookahead = inputValue (i, lookaheadSetting);
        if (isOn (inputValue (i, enabledSetting)) && lookahead > maximum)
            maximum = juce::jmin (lookahead, LookaheadDelay::maxLookaheadMs);
    }

    const int lookaheadSamples = prepared.load()
                                     ? SampleCount::rounded (SampleCount::fromMs (maximum, getPreparedSampleRate()))
                                     : 0;
    const bool broadband = isOn (globalValues.envelopeMode->load (std::memory_order_relaxed));
    return lookaheadSamples + (broadband ? 0 : SpectralDuckingEngine::frameLatency);
}

void VandrellAudioProcessor::announceLatency (int samples)
{
    // Called on the host's thread by a preparation or a state load; announceEngineLatency's
    // path takes the same lock on JUCE's message thread. The audio thread never takes it, so
    // the host may wait for its audio thread here.
    const juce::ScopedLock lock (latencyLock);

    if (getLatencySamples() != samples)
        setLatencySamples (samples);
}

void VandrellAudioProcessor::announceEngineLatency()
{
    // Only a change of the engine's own latency is news: a load has already announced the
    // latency its parameters give, before the audio thread caught up with it.
    const int latency = getEngineLatencySamples();
    if (announcedEngineLatency.load() == latency)
        return;

    // This runs on JUCE's message thread (the announcer's timer), which inside a host is not
    // always the host's own: on Linux, until a plug-in window opens and the host hands JUCE its
    // run loop, JUCE runs its messages on a thread of its own inside the module, so that is the
    // thread on which the host hears of a latency change that automation made. Once a window has
    // opened it is the host's UI thread.
    // The message thread never waits here: should a load or a preparation be telling the host
    // right now (and the host wait for this thread meanwhile), the next tick tries again.
    const juce::ScopedTryLock lock (latencyLock);
    if (! lock.isLocked())
        return;

    announcedEngineLatency.store (latency);

    if (getLatencySamples() != latency)
        setLatencySamples (latency);
}
} // namespace Vandrell
