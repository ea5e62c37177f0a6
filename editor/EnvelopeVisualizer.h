#pragma once

#include "editor/LayerCache.h"
#include "editor/TracePaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

namespace Vandrell
{
/** A scrolling picture of the last 128 ticks (about 4.2 s): the plug-in's current gain as a
    line near the top and the analysed sidechain's level as a shaded area from the bottom. */
class EnvelopeVisualizer : public juce::Component,
                           public juce::SettableTooltipClient,
                           public juce::Timer
{
public:
    static constexpr int historySize = 128;

    /** The two values the audio thread publishes every block, each read by name. */
    struct Source
    {
        const std::atomic<float>* currentGain = nullptr;       // 1 - total reduction
        const std::atomic<float>* selectedInputPeak = nullptr; // level of the analysed sidechain

        bool isSet() const noexcept { return currentGain != nullptr && selectedInputPeak != nullptr; }
    };

    EnvelopeVisualizer();
    ~EnvelopeVisualizer() override;

    /** Without a complete source the display keeps its last picture and its timer does nothing. */
    void setGainSource (Source source) noexcept { gainSource = source; }

    float getSmoothedGain() const noexcept { return smoothedGain; }
    float getSmoothedPeak() const noexcept { return smoothedPeak; }
    const std::array<float, historySize>& getGainHistory() const noexcept { return gainHistory; }
    const std::array<float, historySize>& getPeakHistory() const noexcept { return peakHistory; }

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Source gainSource;
    std::array<float, historySize> gainHistory;
    std::array<float, historySize> peakHistory;
    float smoothedGain = 1.0f;
    float smoothedPeak = 0.0f;

    // The histories as the last repaint request showed them: a tick that would not move the
    // picture does not repaint.
    std::array<float, historySize> shownGain;
    std::array<float, historySize> shownPeak;
    bool pictureMoved() const noexcept;

    void paintBackground (juce::Graphics&) const;
    LayerCache background;

    TracePaths levelPaths, gainPaths; // kept between paints, so painting allocates nothing

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeVisualizer)
};
} // namespace Vandrell
