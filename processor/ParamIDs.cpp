/*
 * Defines the parameter identifier strings: the global ones as constants whose text matches their
 * names, and the per-input ones built on each call from the input index.
 */
#include "processor/ParamIDs.h"

namespace Vandrell::ParamIDs
{
const juce::String outputGain { "outputGain" };
const juce::String spectralMode { "spectralMode" };
const juce::String pumpEnabled { "pumpEnabled" };
const juce::String absoluteZero { "absoluteZero" };
const juce::String envelopeMode { "envelopeMode" };
const juce::String envelopeTriggerDb { "envelopeTriggerDb" };
const juce::String envelopeLengthMs { "envelopeLengthMs" };

namespace
{
// Concatenates with no separator before the suffix, so perInput (2, "_hpFreq") gives
// "input2_hpFreq". The index is zero-based, while the layout's display names count inputs from 1.
juce::String perInput (int input, const char* suffix)
{
    return "input" + juce::String (input) + suffix;
}
} // namespace

// Each suffix must stay unique and unchanged, because the layout registers parameters under
// exactly these strings and lookups through these functions must find the same text.
juce::String inputEnabled (int input) { return perInput (input, "_enabled"); }
juce::String inputDuckAmount (int input) { return perInput (input, "_duckAmount"); }
juce::String inputAttackTime (int input) { return perInput (input, "_attackTime"); }
juce::String inputReleaseTime (int input) { return perInput (input, "_releaseTime"); }
juce::String inputReleaseShape (int input) { return perInput (input, "_releaseShape"); }
juce::String inputHoldTime (int input) { return perInput (input, "_holdTime"); }
juce::String inputMuteEnabled (int input) { return perInput (input, "_muteEnabled"); }
juce::String inputMuteLength (int input) { return perInput (input, "_muteLength"); }
juce::String inputBandMode (int input) { return perInput (input, "_bandMode"); }
juce::String inputBandLowFreq (int input) { return perInput (input, "_bandLowFreq"); }
juce::String inputBandHighFreq (int input) { return perInput (input, "_bandHighFreq"); }
juce::String inputReleaseSyncEnabled (int input) { return perInput (input, "_releaseSyncEnabled"); }
juce::String inputReleaseSyncDivision (int input) { return perInput (input, "_releaseSyncDivision"); }
juce::String inputLookahead (int input) { return perInput (input, "_lookahead"); }
juce::String inputHpEnabled (int input) { return perInput (input, "_hpEnabled"); }
juce::String inputHpFreq (int input) { return perInput (input, "_hpFreq"); }
juce::String inputHpSlope (int input) { return perInput (input, "_hpSlope"); }
juce::String inputLpEnabled (int input) { return perInput (input, "_lpEnabled"); }
juce::String inputLpFreq (int input) { return perInput (input, "_lpFreq"); }
juce::String inputLpSlope (int input) { return perInput (input, "_lpSlope"); }
} // namespace Vandrell::ParamIDs
