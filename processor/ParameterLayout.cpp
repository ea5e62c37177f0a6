/*
 * Builds the plug-in's parameter layout: seven global parameters, then the same block of per-input
 * parameters for each sidechain input. All of them are created through three helpers that give
 * every identifier the same version hint.
 */
#include "processor/VandrellAudioProcessor.h"

#include "engine/GainEnvelope.h"

namespace Vandrell
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

constexpr int versionHint = 1;

// The range snaps values to interval. A skew of 1 keeps it linear, while the 0.3 and 0.4 used
// below give more of the control's travel to the low end, as suits times and frequencies.
void addFloat (ParameterList& list, const juce::String& id, const juce::String& name,
               float start, float end, float interval, float skew, float defaultValue, const juce::String& label)
{
    list.push_back (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, versionHint }, name,
        juce::NormalisableRange<float> { start, end, interval, skew },
        defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addBool (ParameterList& list, const juce::String& id, const juce::String& name, bool defaultValue)
{
    list.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint }, name, defaultValue));
}

void addChoice (ParameterList& list, const juce::String& id, const juce::String& name,
                const juce::StringArray& choices, int defaultIndex)
{
    list.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, versionHint }, name, choices, defaultIndex));
}

// Shared by the high-pass and low-pass slope choices; index 0, 12 dB/oct, is the default for both.
const juce::StringArray slopeChoices { "12 dB/oct", "24 dB/oct", "48 dB/oct" };
} // namespace

// Each name's position is the choice index the parameter holds, so reordering changes what
// existing index values mean. The default index 5 picks "Punch".
const juce::StringArray releaseShapeNames { "Linear", "Exponential", "Logarithmic", "S-Curve", "Hold+Release", "Punch" };
// Default index 7 selects "1/8".
const juce::StringArray releaseDivisionNames { "1/32T", "1/32", "1/16T", "1/32D", "1/16", "1/8T",
                                               "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/4D" };
// Index 0 is "Spectral" and 1 is "Fullscale", the same numbering the analyser's band-mode values
// use; inputs default to 1.
const juce::StringArray bandModeNames { "Spectral", "Fullscale" };

juce::AudioProcessorValueTreeState::ParameterLayout VandrellAudioProcessor::createParameterLayout()
{
    ParameterList list;

    addFloat (list, ParamIDs::outputGain, "Output Gain", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB");
    addBool (list, ParamIDs::spectralMode, "Spectral Mode", false);
    addBool (list, ParamIDs::pumpEnabled, "Pump", false);
    addBool (list, ParamIDs::absoluteZero, "Absolute Zero", false);
    addBool (list, ParamIDs::envelopeMode, "Envelope Mode", false);
    addFloat (list, ParamIDs::envelopeTriggerDb, "Envelope Trigger", -60.0f, -10.0f, 0.1f, 1.0f, -50.0f, "dB");
    addFloat (list, ParamIDs::envelopeLengthMs, "Envelope Length", GainEnvelope::minLengthMs, GainEnvelope::maxLengthMs, 1.0f, 0.4f,
              GainEnvelope::defaultLengthMs, "ms");

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        // Display names count from 1 while the identifiers keep the zero-based index, so input 0
        // is shown as "Input 1".
        const auto prefix = "Input " + juce::String (i + 1) + " ";

        addBool (list, ParamIDs::inputEnabled (i), prefix + "Enabled", true);
        // The default is scaled by 100 so that it falls inside the 0 to 100 % range.
        addFloat (list, ParamIDs::inputDuckAmount (i), prefix + "Duck Amount", 0.0f, 100.0f, 0.1f, 1.0f, defaultDuckAmount * 100.0f, "%");
        addFloat (list, ParamIDs::inputAttackTime (i), prefix + "Attack", 0.0f, 10.0f, 0.1f, 1.0f, 0.0f, "ms");
        addFloat (list, ParamIDs::inputReleaseTime (i), prefix + "Release", 10.0f, 2000.0f, 1.0f, 0.3f, 35.0f, "ms");
        addChoice (list, ParamIDs::inputReleaseShape (i), prefix + "Shape", releaseShapeNames, 5);
        addFloat (list, ParamIDs::inputHoldTime (i), prefix + "Hold", 0.0f, 50.0f, 0.1f, 1.0f, 0.0f, "ms");
        // This identifier is built here directly with the same "input" + index + suffix pattern,
        // since ParamIDs has no function for it. Any lookup must spell "_absoluteZero" the same
        // way.
        addBool (list, "input" + juce::String (i) + "_absoluteZero", prefix + "0K Mode", false);
        addBool (list, ParamIDs::inputMuteEnabled (i), prefix + "Mute", false);
        addFloat (list, ParamIDs::inputMuteLength (i), prefix + "Mute Length", 1.0f, 50.0f, 0.1f, 1.0f, 5.0f, "ms");
        addChoice (list, ParamIDs::inputBandMode (i), prefix + "Spectral Mode", bandModeNames, 1);
        // The low and high band edges are separate parameters with the same range, so nothing here
        // keeps the low edge below the high one.
        addFloat (list, ParamIDs::inputBandLowFreq (i), prefix + "Band Low Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 200.0f, "Hz");
        addFloat (list, ParamIDs::inputBandHighFreq (i), prefix + "Band High Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 500.0f, "Hz");
        addBool (list, ParamIDs::inputReleaseSyncEnabled (i), prefix + "Release Sync", false);
        addChoice (list, ParamIDs::inputReleaseSyncDivision (i), prefix + "Release Division", releaseDivisionNames, 7);
        addFloat (list, ParamIDs::inputLookahead (i), prefix + "Lookahead", 0.0f, 25.0f, 0.1f, 1.0f, 0.0f, "ms");
        addBool (list, ParamIDs::inputHpEnabled (i), prefix + "HP Enabled", false);
        addFloat (list, ParamIDs::inputHpFreq (i), prefix + "HP Freq", 20.0f, 2000.0f, 1.0f, 0.3f, 100.0f, "Hz");
        addChoice (list, ParamIDs::inputHpSlope (i), prefix + "HP Slope", slopeChoices, 0);
        addBool (list, ParamIDs::inputLpEnabled (i), prefix + "LP Enabled", false);
        addFloat (list, ParamIDs::inputLpFreq (i), prefix + "LP Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 10000.0f, "Hz");
        addChoice (list, ParamIDs::inputLpSlope (i), prefix + "LP Slope", slopeChoices, 0);
    }

    return { list.begin(), list.end() };
}
} // namespace Vandrell
