#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace Vandrell::Host
{
// Draws the levels of the main input, the sidechain and the output, and the gain reduction
// (output against main), over time, and writes the picture as a PNG file.
bool writeLevelPlot (const juce::File& file,
                     const juce::AudioBuffer<float>& main,
                     const juce::AudioBuffer<float>& sidechain,
                     const juce::AudioBuffer<float>& output,
                     double sampleRate,
                     const juce::String& title);
} // namespace Vandrell::Host
