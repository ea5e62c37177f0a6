#include "editor/EnvelopeVisualizer.h"

#include "editor/Palette.h"

#include <algorithm>

namespace Vandrell
{
using namespace Palette;

EnvelopeVisualizer::EnvelopeVisualizer()
{
    gainHistory.fill (1.0f);
    peakHistory.fill (0.0f);
    shownGain.fill (-1.0f);
    shownPeak.fill (-1.0f);
    setOpaque (true); // its background covers it, over the window's own
    startTimer (33);
}

EnvelopeVisualizer::~EnvelopeVisualizer() = default;

void EnvelopeVisualizer::timerCallback()
{
    if (! gainSource.isSet())
        return;

    const float gain = gainSource.currentGain->load (std::memory_order_relaxed);
    const float peak = gainSource.selectedInputPeak->load (std::memory_order_relaxed);

    smoothedGain = 0.5f * smoothedGain + 0.5f * gain;
    smoothedPeak = 0.5f * smoothedPeak + 0.5f * peak;

    std::rotate (gainHistory.begin(), gainHistory.begin() + 1, gainHistory.end());
    std::rotate (peakHistory.begin(), peakHistory.begin() + 1, peakHistory.end());
    gainHistory.back() = smoothedGain;
    peakHistory.back() = smoothedPeak;

    if (! pictureMoved())
        return; // a settled display: the same picture again

    shownGain = gainHistory;
    shownPeak = peakHistory;
    repaint();
}

bool EnvelopeVisualizer::pictureMoved() const noexcept
{
    // How far each point of the two traces would move on screen since the picture last asked
    // for; below a hundredth of a pixel no pixel changes by a level.
    const auto h = (float) getHeight();
    const auto threshold = 0.01f;

    for (int i = 0; i < historySize; ++i)
    {
        const auto gainMove = 0.85f * h * std::abs (juce::jlimit (0.0f, 1.0f, gainHistory[(size_t) i])
                                                    - juce::jlimit (0.0f, 1.0f, shownGain[(size_t) i]));
        const auto peakMove = 0.6f * h * std::abs (juce::jlimit (0.0f, 1.0f, peakHistory[(size_t) i])
                                                   - juce::jlimit (0.0f, 1.0f, shownPeak[(size_t) i]));
        if (gainMove >= threshold || peakMove >= threshold)
            return true;
    }

    return false;
}

void EnvelopeVisualizer::resized()
{
    // Set apart from any history, so that the next tick repaints.
    shownGain.fill (-1.0f);
    shownPeak.fill (-1.0f);
}

void EnvelopeVisualizer::paintBackground (juce::Graphics& g) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Rectangle<float> frame { 0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f) };

    g.setColour (surfaceColour.withAlpha (0.4f));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 3.0f);

    g.setColour (raisedColour.withAlpha (0.15f));
    g.drawRoundedRectangle (frame, 3.0f, 1.0f);

    g.setColour (dimTextColour.withAlpha (0.06f));
    if (w - 4.0f > 4.0f)
        g.fillRect (juce::Rectangle<float> { 4.0f, (float) (int) (h / 2.0f), w - 8.0f, 1.0f });
}

void EnvelopeVisualizer::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Rectangle<float> frame { 0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f) };

    // The body, its frame and the middle line over the window's background do not move:
    // painted once per size, and together they cover the whole display.
    const auto area = getLocalBounds();
    background.drawOverBackdrop (g, area, false, LayerCache::parentIsOpaque (*this),
                                 [this, area] (juce::Graphics& layer) { LayerCache::paintParentUnder (*this, area, layer); },
                                 [this] (juce::Graphics& layer) { paintBackground (layer); });

    // Both gradients below run vertically over h: nothing to shade in a component with no height.
    if (gainSource.isSet() && h > 0.0f)
    {
        const auto xAt = [w] (int i) { return (float) i / (float) historySize * w; };

        auto& level = levelPaths.fill;
        levelPaths.clear();
        level.startNewSubPath (0.0f, h);
        for (int i = 0; i < historySize; ++i)
            level.lineTo (xAt (i), h - h * juce::jlimit (0.0f, 1.0f, peakHistory[(size_t) i]) * 0.6f);
        level.lineTo (w, h);
        level.closeSubPath();

        g.setGradientFill (juce::ColourGradient (dimTextColour.withAlpha (0.25f), 0.0f, h,
                                                 dimTextColour.withAlpha (0.08f), 0.0f, 0.6f * h, false));
        g.fillPath (level);

        // Gain 1 (no ducking) lies at 10 % of the height, gain 0 at 95 %.
        const auto yForGain = [h] (float gain) { return 0.1f * h + 0.85f * h * (1.0f - gain); };

        gainPaths.clear();
        auto& line = gainPaths.stroke;
        for (int i = 0; i < historySize; ++i)
        {
            const auto y = yForGain (juce::jlimit (0.0f, 1.0f, gainHistory[(size_t) i]));
            if (i == 0)
                line.startNewSubPath (xAt (i), y);
            else
                line.lineTo (xAt (i), y);
        }

        g.setColour (accentColour.withAlpha (0.15f));
        gainPaths.strokeInto (g, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        g.setColour (accentColour);
        gainPaths.strokeInto (g, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.fillEllipse (w - 5.0f, yForGain (smoothedGain) - 2.5f, 5.0f, 5.0f);

        line.lineTo (w, h);
        line.lineTo (0.0f, h);
        line.closeSubPath();
        g.setGradientFill (juce::ColourGradient (accentColour.withAlpha (0.06f), 0.0f, 0.1f * h,
                                                 accentColour.withAlpha (0.01f), 0.0f, h, false));
        g.fillPath (line);
    }

    g.setColour (surfaceColour.withAlpha (0.15f));
    g.drawRoundedRectangle (frame, 3.0f, 0.5f);
}
} // namespace Vandrell
