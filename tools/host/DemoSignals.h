#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Vandrell::Host
{
// The built-in demo: a music bed for the main input and a kick pattern for sidechain 1,
// both stereo, at 120 BPM.
juce::AudioBuffer<float> makeMusicBed (double sampleRate, int numSamples);
juce::AudioBuffer<float> makeKickPattern (double sampleRate, int numSamples, double bpm = 120.0);
} // namespace Vandrell::Host
