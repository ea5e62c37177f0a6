#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Vandrell
{
/** Sets a parameter from the window as one whole gesture (begin, value, end), the value held to
    0..1, so that a host's touch and latch automation records a click as it records a drag. */
inline void setAsOneGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalisedValue));
    parameter.endChangeGesture();
}
} // namespace Vandrell
