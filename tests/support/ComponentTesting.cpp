/*
 * Builds mouse events and images for editor tests without a window. mouseEventAt dispatches from
 * the desktop's main mouse source, while paintOnly and snapshot paint into images sized from the
 * component, one cleared and transparent, one filled opaque.
 */
#include "tests/support/ComponentTesting.h"

namespace Vandrell::ComponentTesting
{
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, int clicks, juce::ModifierKeys mods)
{
    // One timestamp serves as both event and mouse-down time, so the event reads as a fresh press
    // there.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                             &component, &component, now, position, now, clicks, false);
}

juce::Image paintOnly (juce::Component& component)
{
    // Images need positive sizes: a 0 x 50 component gives a 1 x 50 image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paint (g);
    return image;
}

juce::Image snapshot (juce::Component& component, juce::Colour background)
{
    juce::Image image (juce::Image::RGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    // With false, the component's own alpha level is applied.
    component.paintEntireComponent (g, false);
    return image;
}
} // namespace Vandrell::ComponentTesting
