#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/EnvelopeVisualizer.h"
#include "editor/MeterComponent.h"
#include "editor/ParameterPanel.h"
#include "editor/SidechainSelector.h"
#include "editor/SpectralShapeEditor.h"
#include "editor/SpectrumAnalyzer.h"
#include "editor/VandrellLookAndFeel.h"
#include "engine/SpectralShape.h"

#include <array>
#include <memory>

namespace Vandrell
{
class VandrellAudioProcessor;

/** The plug-in's window. Owns every on-screen component, binds them to the selected
    sidechain input, and mirrors the processor's per-input state on a 66 ms timer.
    Designed at 780 x 740 and drawn at any size from half to one and a half of that. */
class VandrellAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer,
                                     private juce::KeyListener,
                                     private juce::Slider::Listener
{
public:
    static constexpr int designWidth = 780;
    static constexpr int designHeight = 740;

    explicit VandrellAudioProcessorEditor (VandrellAudioProcessor&);
    ~VandrellAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The typed word arrives through the key listener; the component's own handler stays.
    using juce::AudioProcessorEditor::keyPressed;

    float getUIScale() const noexcept { return uiScale; }

private:
    friend struct EditorTestAccess;
    friend struct SpectralDisplayTestAccess;
    friend struct HeaderControlsTestAccess;
    friend struct EditorBenchAccess;

    // Header knobs and their captions.
    void setupHeaderKnob (juce::Slider& knob, juce::Label& caption, const juce::String& text);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void updateLookaheadAttachment();
    void updateSpectralButton();

    void timerCallback() override;
    void updateSidechainButtons();
    void reloadSidechainLabels();

    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;
    void showStatusMessage (const juce::String& text);

    void selectInput (int input);
    void setUIScale (float scale);

    void loadSpectralShapesFromProcessor();
    void copySpectralShapesFromProcessor();
    void pushSpectralShapeToProcessor (int input);
    void pushAllSpectralShapesToProcessor();

    /** The parameter's denormalised value (0/1 for a switch, the index for a choice), or
        the given fallback when the tree has no such parameter. */
    float rawParameterValue (const juce::String& id, float fallback = 0.0f) const;

    /** Sets a parameter's normalised value (held to 0..1) and tells the host, as one whole
        gesture; an unknown identifier does nothing. */
    void setParameterNotifyingHost (const juce::String& id, float normalisedValue);

    //==============================================================================
    VandrellAudioProcessor& audioProcessor;
    VandrellLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 500 };
    juce::String typedKeys;
    juce::String statusMessage;
    int statusCountdown = 0; // timer ticks left for the status message

    juce::Label titleLabel;
    juce::TextButton spectralButton { "SPECTRAL" };
    juce::Slider lookaheadKnob;
    juce::Slider outputKnob;
    juce::Label lookaheadLabel;
    juce::Label outputLabel;
    juce::ComboBox scaleSelector;
    float uiScale = 1.0f;
    juce::ComponentBoundsConstrainer constrainer;

    SpectrumAnalyzer spectrumAnalyzer;
    SpectralShapeEditor shapeEditor; // lies over the analyser, sharing its bounds
    EnvelopeVisualizer envelopeVisualizer;
    ParameterPanel parameterPanel;
    SidechainSelector sidechainSelector; // holds the selected input
    MeterComponent meter;

    // Destroyed before the knobs they drive.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> lookaheadAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;
    bool lookaheadDragging = false;
    bool outputDragging = false;

    std::array<SpectralShape, 4> editorShapes;

    int seenStateLoadCount = 0; // the processor's count of accepted state loads, last seen

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrellAudioProcessorEditor)
};
} // namespace Vandrell
