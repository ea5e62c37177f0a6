#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/BroadbandDuckingEngine.h"
#include "engine/DuckingInputSettings.h"
#include "engine/LookaheadDelay.h"
#include "engine/RealFft.h"
#include "engine/ShapeCurveExchange.h"
#include "engine/SpectralDuckingEngine.h"
#include "engine/TripleBuffer.h"
#include "processor/BypassFader.h"
#include "processor/ExchangeAreas.h"
#include "processor/ParamIDs.h"

#include <array>
#include <atomic>
#include <vector>

namespace Vandrell
{
// Texts of the choice parameters, shared by the layout and the editor.
extern const juce::StringArray releaseShapeNames;
extern const juce::StringArray releaseDivisionNames;
extern const juce::StringArray bandModeNames;

/** The plug-in: owns the parameters, both ducking engines and the exchange areas through which
    the audio thread and the editor meet. Everything the editor touches is public; single values
    shared with the audio thread are relaxed atomics.
*/
class VandrellAudioProcessor : public juce::AudioProcessor,
                               public juce::VST3ClientExtensions
{
public:
    VandrellAudioProcessor();
    ~VandrellAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The VST3 wrapper applies its own part of a state (the bypass) only when this count moved
        across the call of setStateInformation, that is, only to a state the processor took in. */
    int64_t getAcceptedStateCount() const override { return stateLoadCount.load(); }

    /** What setStateInformation does, telling whether the chunk was accepted and applied
        (false: it was refused and nothing changed). The host's calling thread. */
    bool restoreState (const void* data, int sizeInBytes);

    //==============================================================================
    /** Brings a loaded gain envelope in, reads every parameter that matters to processing and
        hands changed values to the engines; chooses the engine and records its latency. Audio
        thread per block, and from prepareToPlay under the callback lock. */
    void updateParameters();
    void updateLatency();

    /** The latency the active engine runs with, as the last update left it (any thread). */
    int getEngineLatencySamples() const noexcept { return engineLatency.load (std::memory_order_relaxed); }

    /** The sample rate of the last prepareToPlay (44100 before it); any thread. */
    double getPreparedSampleRate() const noexcept { return preparedSampleRate.load (std::memory_order_relaxed); }

    /** Tells the host of a latency change the audio thread made (automation of a lookahead or
        of the engine choice). The processor's timer calls it on the message thread; it never
        runs on the audio thread. */
    void announceEngineLatency();

    /** Replaces one input's spectral shape from a "SpectralShape" tree; an input outside
        0..3 does nothing. */
    void loadSpectralShape (int input, const juce::ValueTree& shapeTree);

    /** Sidechain names shown by the editor and saved with the state ("1".."4" by default).
        Message thread and the host's state thread; an input outside 0..3 gives {} / does nothing.
        A label longer than maxSidechainLabelLength characters keeps its first ones. */
    juce::String getSidechainLabel (int input) const;
    void setSidechainLabel (int input, const juce::String& label);

    /** The longest sidechain label kept, in characters, whether typed, pasted or loaded. Far
        above the 8 the editor lets a user type, and small enough that the largest state the
        plug-in writes (every parameter, every shape band, a full envelope and four labels of
        this length made of the characters that XML writes longest, "&#1114111;") stays well
        inside what the state reader accepts: about 18 KB of its 128 KiB. */
    static constexpr int maxSidechainLabelLength = 256;

    /** Which engine processes the next block (false: the broadband engine, envelope mode). */
    bool isSpectralEngineActive() const noexcept { return spectralActive.load (std::memory_order_relaxed); }

    //==============================================================================
    std::atomic<bool> inputSignalPresent[numSidechainInputs] {};
    std::atomic<bool> inputConnected[numSidechainInputs] {};

    juce::AudioProcessorValueTreeState parameters;
    BroadbandDuckingEngine broadbandEngine;
    SpectralDuckingEngine spectralEngine;

private:
    std::atomic<bool> spectralActive { false };
    std::atomic<bool> spectralResetRequested { false };
    bool fullUpdatePending = false;
    std::atomic<bool> broadbandResetRequested { false };

public:
    MeterExchange meters;
    AnalyserExchange analyser;

    // The envelope display reads these two by name, each on its own.
    std::atomic<float> currentGain { 1.0f };       // 1 minus the block's total reduction
    std::atomic<float> selectedInputPeak { 0.0f }; // block peak of the analysed sidechain

    ShapeCurveExchange shapeCurves;

private:
    static constexpr int analyserOrder = 11;

    RealFft analyserFft { analyserOrder };
    juce::dsp::WindowingFunction<float> analyserWindow { (size_t) AnalyserFifo::frameSize,
                                                         juce::dsp::WindowingFunction<float>::blackmanHarris,
                                                         true };
    AnalyserFifo outputFifo;
    AnalyserFifo inputFifo;

public:
    /** The sidechain the editor wants analysed; outside 0..3 none. */
    std::atomic<int> requestedAnalyserInput { 0 };

private:
    int analyserInput = -1;
    bool outputSpectrumReady = false;
    bool inputSpectrumReady = false;

    std::array<DuckingInputSettings, numSidechainInputs> inputSettings {};
    float lastOutputGainDb = 0.0f;
    std::array<int, numSidechainInputs> bandModes {};
    std::array<float, numSidechainInputs> bandLowFreqs {};
    std::array<float, numSidechainInputs> bandHighFreqs {};
    std::array<std::atomic<float>*, numSidechainInputs> bandModeValues {};
    double currentSampleRate = 44100.0;
    std::atomic<bool> preparing { false };

    // Labels are shared by the message thread and the host's state thread, never the audio thread.
    juce::CriticalSection labelLock;
    std::array<juce::String, numSidechainInputs> sidechainLabels { "1", "2", "3", "4" };

public:
    std::atomic<bool> hostTempoKnown { false };
    std::atomic<float> hostBpm { 120.0f };

    /** Counts accepted state loads, so an open editor can re-read labels and shapes. */
    std::atomic<int> stateLoadCount { 0 };

private:
    //==============================================================================
    // Raw parameter values, looked up once at construction so the audio thread never builds
    // an identifier or searches for one.
    enum InputSetting
    {
        enabledSetting,
        duckAmountSetting,
        attackTimeSetting,
        releaseTimeSetting,
        releaseShapeSetting,
        holdTimeSetting,
        muteEnabledSetting,
        muteLengthSetting,
        bandModeSetting,
        bandLowFreqSetting,
        bandHighFreqSetting,
        releaseSyncEnabledSetting,
        releaseSyncDivisionSetting,
        lookaheadSetting,
        hpEnabledSetting,
        hpFreqSetting,
        hpSlopeSetting,
        lpEnabledSetting,
        lpFreqSetting,
        lpSlopeSetting,
        numInputSettings
    };

    struct GlobalValues
    {
        std::atomic<float>* outputGain = nullptr;
        std::atomic<float>* pumpEnabled = nullptr;
        std::atomic<float>* envelopeMode = nullptr;
        std::atomic<float>* envelopeLengthMs = nullptr;
    };

    float inputValue (int input, InputSetting setting) const noexcept;
    void cacheParameterValues();
    void reloadInputSettings (int input);
    void pushSpectralSettings (int input, int bandMode, float bandLow, float bandHigh) noexcept;
    float releaseTimeFor (int input) const noexcept;

    // processBlock and processBlockBypassed: one road, the fader chooses what is heard.
    void processBlockFading (juce::AudioBuffer<float>& buffer, bool bypassed);

    // Silences the block and answers false while the engines cannot run: unprepared, being
    // prepared, or their buffers not safe to touch because the callback lock is not held.
    bool isReadyToProcess (juce::AudioBuffer<float>& buffer, bool callbackLockHeld) noexcept;

    // Analyser steps of one block.
    void publishBlockValues (const std::array<float, numSidechainInputs>& reductions, float totalReduction) noexcept;
    void pushOutputSample (float sample) noexcept;
    void pushInputSample (float sample) noexcept;
    void computeOutputSpectrum() noexcept;
    void computeInputSpectrum() noexcept;
    void computeSpectrum (AnalyserFifo& fifo, std::array<float, AnalyserSnapshot::numBins>& destination) noexcept;
    void analyseSelectedInput (const std::array<const float*, numSidechainInputs>& sidechains, int numSamples) noexcept;
    void publishSpectraIfReady (bool inputAnalysed) noexcept;

    // Latency hand-over. Only the host's and the message thread tell the host, under
    // latencyLock, which the audio thread never takes.
    int latencyForParameters() const noexcept;
    void announceLatency (int samples);

    // Gain envelope hand-over between a state load or save (host's thread) and the audio
    // thread, which rescales the envelope it plays when its length parameter moves.
    void takeLoadedEnvelope() noexcept;
    void publishPlayingEnvelope() noexcept;
    GainEnvelope envelopeForSave();

    static BusesProperties makeBuses();

    GlobalValues globalValues;
    std::array<std::array<std::atomic<float>*, numInputSettings>, numSidechainInputs> inputValues {};

    // Whether prepareToPlay has run: an unprepared engine has no delay buffers to run on.
    std::atomic<bool> prepared { false };

    // Fades between the engine and the main input delayed by the latency at each bypass switch.
    BypassFader bypassFader;

    //==============================================================================
    // Threads meet here without a lock that the audio thread takes.
    std::atomic<double> preparedSampleRate { 44100.0 };
    std::atomic<int> engineLatency { 0 };          // written by updateLatency
    std::atomic<int> announcedEngineLatency { 0 }; // the engine latency last announced
    juce::CriticalSection latencyLock;             // serialises telling the host; never on the audio thread

    struct EnvelopeHandOver
    {
        GainEnvelope envelope;
        int generation = 0; // which load the envelope comes from (0: none)
    };

    // The parameters in the order of their PARAM elements in a fresh parameter tree, the order
    // in which the framework writes them; a load rebuilds the tree in this order.
    std::vector<juce::RangedAudioParameter*> stateParameterOrder;

    juce::CriticalSection stateLock;                    // the envelope's hand-over; never on the audio thread
    TripleBuffer<EnvelopeHandOver> loadedEnvelopes;     // state load -> audio thread
    TripleBuffer<EnvelopeHandOver> playingEnvelopes;    // audio thread -> state save
    GainEnvelope lastLoadedEnvelope;                    // under stateLock
    int loadGeneration = 0;                             // under stateLock
    int playingGeneration = 0;                          // audio side

    struct LatencyAnnouncer : juce::Timer
    {
        explicit LatencyAnnouncer (VandrellAudioProcessor& p) : processor (p) {}
        void timerCallback() override { processor.announceEngineLatency(); }
        VandrellAudioProcessor& processor;
    };

    LatencyAnnouncer latencyAnnouncer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrellAudioProcessor)
};
} // namespace Vandrell
