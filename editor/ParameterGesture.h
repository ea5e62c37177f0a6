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

/** Ends a drag held on the slider now, as its release would: the slider tells its listeners and
    its parameter attachment, which ends the host's gesture, and the rest of the drag moves
    nothing. Called before a knob's binding or its listener goes (the window closing, another
    input shown), so that no gesture is left open and no callback finds its owner gone. */
inline void endHeldDrag (juce::Slider& slider)
{
    if (slider.getThumbBeingDragged() < 0)
        return;

    // The slider reads nothing from the event: its release ends whatever drag it holds.
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent release { juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                     juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                     juce::MouseInputSource::defaultTiltY, &slider, &slider, now, {}, now, 1, true };
    slider.mouseUp (release);
}
} // namespace Vandrell
