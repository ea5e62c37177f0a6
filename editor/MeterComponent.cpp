#include "editor/MeterComponent.h"

#include <cmath>

namespace Vandrell
{
MeterComponent::MeterComponent()
{
    startTimer (33);
}

MeterComponent::~MeterComponent() = default;

void MeterComponent::setLevelSource (std::function<float()> source)
{
    levelSource = std::move (source);
}

void MeterComponent::setColours (juce::Colour track, juce::Colour low, juce::Colour high)
{
    trackColour = track;
    lowColour = low;
    highColour = high;
}

void MeterComponent::timerCallback()
{
    if (! levelSource)
        return;

    const float level = levelSource();

    // Rises at once so no transient is missed, falls over about half a second.
    displayLevel = level > displayLevel ? level : displayLevel * 0.85f + level * 0.15f;

    if (level >= peakLevel)
    {
        peakLevel = level;
        peakHoldTicks = peakHoldTickCount;
    }
    else if (peakHoldTicks > 0)
    {
        --peakHoldTicks;
    }
    else
    {
        peakLevel *= 0.95f;
    }

    if (! pictureMoved())
        return;

    shownDisplayLevel = displayLevel;
    shownPeakLevel = peakLevel;
    ++repaintRequests;
    repaint();
}

bool MeterComponent::pictureMoved() const noexcept
{
    // The peak line is drawn above 0.01 only.
    const auto drawnPeak = [] (float peak) { return peak > 0.01f ? peak : 0.0f; };
    if (drawnPeak (peakLevel) != drawnPeak (shownPeakLevel))
        return true;

    const auto d = displayLevel, shown = shownDisplayLevel;
    if (d == shown)
        return false;

    // The glow's colour and strength follow every change above 0.05.
    if (d > 0.05f || shown > 0.05f || shown < 0.0f)
        return true;

    // Below it, a bar whose end moves less than a five-hundredth of a pixel, with a colour
    // that moves as little, changes no pixel by half a level.
    const auto travel = juce::jmax (0.0f, (float) getHeight() - 2.0f);
    return std::abs (travel * (d - shown)) >= 0.002f || std::abs (d * d - shown * shown) >= 0.002f;
}

void MeterComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto d = displayLevel;

    if (d > 0.05f)
    {
        // Painting is clipped to the bounds, so the oversized glow tints the whole meter.
        g.setColour (lowColour.interpolatedWith (highColour, d).withAlpha (juce::jmin (0.25f, 0.4f * d)));
        g.fillRoundedRectangle ({ -2.0f, -2.0f, juce::jmax (0.0f, w + 4.0f), juce::jmax (0.0f, h + 4.0f) }, 4.0f);
    }

    g.setColour (trackColour.withAlpha (0.6f));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 3.0f);

    const auto barWidth = juce::jmax (0.0f, w - 2.0f);
    const auto travel = juce::jmax (0.0f, h - 2.0f);
    const auto barHeight = juce::jmin (travel, travel * d);

    // An empty bar is skipped: a gradient between two equal points is undefined.
    if (d > 0.0f && barWidth > 0.0f && barHeight > 0.0f)
    {
        const auto colour = lowColour.interpolatedWith (highColour, d * d);
        g.setGradientFill (juce::ColourGradient (colour, 1.0f, 1.0f,
                                                 colour.withAlpha (0.7f), barWidth + 1.0f, 1.0f, false));
        g.fillRoundedRectangle ({ 1.0f, 1.0f, barWidth, barHeight }, 2.0f);
    }

    if (peakLevel > 0.01f)
    {
        g.setColour (highColour.withAlpha (0.9f));
        g.fillRect (juce::Rectangle<float> { 1.0f, (h - 2.0f) * peakLevel, juce::jmax (0.0f, w - 2.0f), 2.0f });
    }

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f) }, 3.0f, 1.0f);
}
} // namespace Vandrell
