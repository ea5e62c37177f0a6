#pragma once

#include "engine/DuckingEnvelope.h"
#include "engine/DuckingInputSettings.h"
#include "engine/GainEnvelope.h"
#include "engine/LookaheadDelay.h"
#include "engine/MuteGate.h"
#include "engine/SidechainFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace Vandrell
{
// Ducks the stereo main signal in the time domain, sample by sample, from up to four
// sidechain inputs. Per input: lookahead delay, conditioning filters, envelope follower
// and silence window. The envelope gains multiply; the deepest silence window and the
// pump option follow, then the output gain. Its latency is the main lookahead delay.
class BroadbandDuckingEngine : public SidechainFilterControls
{
public:
    using SidechainPointers = std::array<const float*, numSidechainInputs>;

    BroadbandDuckingEngine() = default;

    // Allocates the delay buffers; call off the audio thread. Ends with reset().
    void prepare (double newSampleRate, int maxBlockSize);

    // Clears all signal state; settings, designs, delay lengths, output gain, pump and
    // the gain envelope stay.
    void reset() noexcept;

    // Input outside 0 to 3: nothing. The lookahead takes effect at updateLookahead().
    void setInputSettings (int input, const DuckingInputSettings& newSettings) noexcept;
    const DuckingInputSettings& getInputSettings (int input) const noexcept;

    void updateLookahead() noexcept;

    // Limited to -12 .. +12 dB (a value that is not finite counts as 0 dB).
    void setOutputGainDb (float db) noexcept;
    float getOutputGain() const noexcept { return outputGain; }

    // Doubles the main signal before ducking, without a ceiling.
    void setPumpEnabled (bool shouldBeEnabled) noexcept { pumpEnabled = shouldBeEnabled; }
    bool isPumpEnabled() const noexcept { return pumpEnabled; }

    // Sidechain filter controls (ignore an input outside 0 to 3): see SidechainFilterControls.

    // In place on the buffer's first two channels (the main signal); the output gain goes
    // on every channel. A sidechain pointer may be null: that input then sees silence.
    // numSamples must not exceed the buffer's length nor the prepared block size.
    void process (juce::AudioBuffer<float>& buffer, const SidechainPointers& sidechains, int numSamples) noexcept;

    // Reductions of the last block, 0 (none) to 1 (full), from the envelopes alone.
    float getGainReduction() const noexcept { return totalReduction; }
    float getInputGainReduction (int input) const noexcept;

    int getLatencySamples() const noexcept { return lookahead.getLatencySamples(); }
    const LookaheadAlignment& getLookahead() const noexcept { return lookahead; }

    const DuckingEnvelope& getEnvelope (int input) const noexcept { return envelopes[(size_t) input]; }
    const MuteGate& getGate (int input) const noexcept { return gates[(size_t) input]; }

    GainEnvelope& getGainEnvelope() noexcept { return gainEnvelope; }
    const GainEnvelope& getGainEnvelope() const noexcept { return gainEnvelope; }

private:
    static bool isValid (int input) noexcept { return input >= 0 && input < numSidechainInputs; }

    // A block is processed in runs of at most this many samples: each run's sidechains are
    // delayed and conditioned as whole blocks first, then the envelopes and gates step
    // through them sample by sample.
    static constexpr int runLength = 256;
    void conditionSidechains (const SidechainPointers& sidechains, int start, int numSamples) noexcept;

    std::array<DuckingEnvelope, numSidechainInputs> envelopes;
    LookaheadAlignment lookahead;
    std::array<DuckingInputSettings, numSidechainInputs> settings;
    float outputGain = 1.0f;
    bool pumpEnabled = false;
    double sampleRate = 44100.0;
    std::array<float, numSidechainInputs> inputReduction {};
    float totalReduction = 0.0f;
    std::array<MuteGate, numSidechainInputs> gates;
    float previousMainSample = 0.0f;
    juce::int32 fadeSamples = 0;
    juce::int32 holdoffSamples = 0;
    GainEnvelope gainEnvelope;

    // The current run's conditioned sidechains.
    std::array<std::array<float, runLength>, numSidechainInputs> conditioned {};

    JUCE_DECLARE_NON_COPYABLE (BroadbandDuckingEngine)
};
} // namespace Vandrell
