#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/TracePaths.h"
#include "engine/SpectralShape.h"

#include <array>
#include <functional>

namespace Vandrell
{
/** Draws and edits the selected input's spectral shape: up to six bell and shelf bands, each
    with its own response curve and a handle. It lies over the spectrum analyser and uses only
    its lower half: 20 Hz to 20 kHz from left to right, 0 dB on the middle line down to 12 dB at
    the bottom edge, so a band hangs down as it deepens the ducking.

    Click on empty space to add a band (a low shelf in the left quarter, a high shelf in the
    right quarter, a bell between), drag a handle to move it, drag its width bar or turn the
    wheel to change its Q, right-click or double-click to remove it. While inactive it draws
    nothing and lets every click through to the analyser. */
class SpectralShapeEditor : public juce::Component,
                            public juce::SettableTooltipClient
{
public:
    static constexpr int numInputs = 4;
    using ShapeArray = std::array<SpectralShape, (size_t) numInputs>;

    SpectralShapeEditor();
    ~SpectralShapeEditor() override;

    /** Called with the input after every change of a band. */
    std::function<void (int input)> onShapeChanged;

    /** The owner's four models (element i is input i); not owned. */
    void setShapes (ShapeArray* newShapes) noexcept { shapes = newShapes; }
    /** Read for the hover hints of the sidechain filter lines; not owned. */
    void setParameters (juce::AudioProcessorValueTreeState* state) noexcept { parameters = state; }

    /** 0 to 3; anything else is ignored. */
    void setSelectedInput (int input);
    int getSelectedInput() const noexcept { return selectedInput; }

    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }

    /** The selected input's shape, or null without shapes. */
    SpectralShape* getSelectedShape() const noexcept;

    int getDragIndex() const noexcept { return dragIndex; }
    bool isDraggingBand() const noexcept { return draggingBand; }
    bool isDraggingQ() const noexcept { return draggingQ; }
    int getHoverIndex() const noexcept { return hoverIndex; }
    bool isHoverOnQ() const noexcept { return hoverOnQ; }

    //==============================================================================
    float frequencyToX (float hz) const noexcept;
    float xToFrequency (float x) const noexcept;
    float gainToY (float gainDb) const noexcept;
    float yToGain (float y) const noexcept;
    static float qToBarWidth (float q) noexcept;

    /** The band whose handle is nearest, strictly within radius; -1 when none. */
    int findBandAt (float x, float y, float radius) const noexcept;
    /** On the band's width bar but outside the 12 px core around its handle. */
    bool isOnQHandle (float x, float y, int band, float radius) const noexcept;

    /** "1.2k / 6.0dB / Q1.0" */
    static juce::String formatBandValues (const ShapePoint& point);

    //==============================================================================
    bool hitTest (int x, int y) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    void notifyShapeChanged();
    void removeBand (SpectralShape& shape, int index);
    void startQDrag (const SpectralShape& shape, int index, float x);
    void updateCursorAndTooltip (float x, float y);
    void paintBand (juce::Graphics&, int index, const ShapePoint& point, bool highlighted);
    void paintHandle (juce::Graphics&, int index, const ShapePoint& point, bool highlighted) const;

    ShapeArray* shapes = nullptr;
    juce::AudioProcessorValueTreeState* parameters = nullptr;
    int selectedInput = 0;
    bool active = true;
    int dragIndex = -1;
    bool draggingBand = false;
    bool draggingQ = false;
    float dragStartQ = 1.0f;
    float dragStartX = 0.0f;
    int hoverIndex = -1;
    bool hoverOnQ = false;

    // Each band's curve and area as last built, rebuilt when the band or the size changes.
    struct BandPaths
    {
        ShapePoint point;
        float width = 0.0f, height = 0.0f;
        bool valid = false;
        TracePaths paths;
    };
    std::array<BandPaths, SpectralShape::maxPoints> bandPaths;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralShapeEditor)
};
} // namespace Vandrell
