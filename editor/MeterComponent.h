#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Vandrell
{
/** The total gain reduction (0 none, 1 full) as a bar hanging from the top edge: instant
    rise, slow fall, a held peak line, and a colour that moves from the low colour toward the
    high colour as the reduction deepens. Polls its level source every 33 ms. */
class MeterComponent : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::Timer
{
public:
    MeterComponent();
    ~MeterComponent() override;

    void setLevelSource (std::function<float()> source);

    /** Stores the colours; the track's alpha is replaced when painting. */
    void setColours (juce::Colour track, juce::Colour low, juce::Colour high);

    float getDisplayLevel() const noexcept { return displayLevel; }
    float getPeakLevel() const noexcept { return peakLevel; }
    /** How many repaints the ticks have asked for: none while no pixel would change. */
    int getRepaintRequests() const noexcept { return repaintRequests; }

    void timerCallback() override;
    void paint (juce::Graphics&) override;

private:
    static constexpr int peakHoldTickCount = 30; // about one second at 33 ms

    std::function<float()> levelSource;
    float displayLevel = 0.0f;
    float peakLevel = 0.0f;
    int peakHoldTicks = 0;

    // The levels as the last repaint request showed them: a tick that would not change a pixel
    // by a level (a meter at rest, a peak too low to draw) does not repaint.
    float shownDisplayLevel = -1.0f;
    float shownPeakLevel = -1.0f;
    int repaintRequests = 0;
    bool pictureMoved() const noexcept;
    juce::Colour trackColour { 0xff2a2a2a };
    juce::Colour lowColour { 0xff00cc66 };
    juce::Colour highColour { 0xffff6600 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};
} // namespace Vandrell
