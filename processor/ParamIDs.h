#pragma once

#include <juce_core/juce_core.h>

namespace Vandrell::ParamIDs
{
// Global parameters.
extern const juce::String outputGain;
extern const juce::String spectralMode;
extern const juce::String pumpEnabled;
extern const juce::String absoluteZero;
extern const juce::String envelopeMode;
extern const juce::String envelopeTriggerDb;
extern const juce::String envelopeLengthMs;

// Per-input parameters: "input" + index + suffix. The index is not checked, so an index
// outside 0..3 yields an identifier that no parameter has.
juce::String inputEnabled (int input);
juce::String inputDuckAmount (int input);
juce::String inputAttackTime (int input);
juce::String inputReleaseTime (int input);
juce::String inputReleaseShape (int input);
juce::String inputHoldTime (int input);
juce::String inputMuteEnabled (int input);
juce::String inputMuteLength (int input);
juce::String inputBandMode (int input);
juce::String inputBandLowFreq (int input);
juce::String inputBandHighFreq (int input);
juce::String inputReleaseSyncEnabled (int input);
juce::String inputReleaseSyncDivision (int input);
juce::String inputLookahead (int input);
juce::String inputHpEnabled (int input);
juce::String inputHpFreq (int input);
juce::String inputHpSlope (int input);
juce::String inputLpEnabled (int input);
juce::String inputLpFreq (int input);
juce::String inputLpSlope (int input);
} // namespace Vandrell::ParamIDs
