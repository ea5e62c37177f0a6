#include "editor/VandrellAudioProcessorEditor.h"

#include "editor/Palette.h"
#include "editor/ParameterGesture.h"
#include "processor/VandrellAudioProcessor.h"

namespace Vandrell
{
using namespace Palette;

namespace
{
constexpr int timerIntervalMs = 66;
constexpr int statusMessageTicks = 90; // about 5.9 s at 66 ms
constexpr int statusFadeTicks = 30;
} // namespace

VandrellAudioProcessorEditor::VandrellAudioProcessorEditor (VandrellAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      parameterPanel (p.parameters, p)
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (true); // the background covers the whole window

    titleLabel.setText ("VANDRELL", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, accentColour.withAlpha ((juce::uint8) 0xd9));
    addAndMakeVisible (titleLabel);

    spectralButton.setClickingTogglesState (true);
    spectralButton.setColour (juce::TextButton::buttonColourId, surfaceColour.withAlpha (0.12f));
    spectralButton.setColour (juce::TextButton::buttonOnColourId, accentColour.withAlpha (0.18f));
    spectralButton.setColour (juce::TextButton::textColourOffId, dimTextColour.withAlpha (0.7f));
    spectralButton.setColour (juce::TextButton::textColourOnId, accentColour.withAlpha (0.85f));
    spectralButton.setTooltip ("Spectral Mode: When ON, ducking is frequency-dependent - only frequencies present "
                               "in the sidechain are ducked. When OFF, full broadband ducking is applied. "
                               "Adds ~46ms latency.");
    addAndMakeVisible (spectralButton);

    setupHeaderKnob (lookaheadKnob, lookaheadLabel, "Lookahead");
    lookaheadKnob.setTooltip ("Lookahead: Pre-delay for the selected sidechain input. Higher values preserve "
                              "transients better but add latency (0-25ms).");
    lookaheadKnob.addListener (this);

    setupHeaderKnob (outputKnob, outputLabel, "Output");
    outputKnob.setTooltip ("Output Gain: Compensate for volume changes from ducking (-12dB to +12dB).");
    outputKnob.addListener (this);

    scaleSelector.addItem ("100%", 1);
    scaleSelector.addItem ("75%", 2);
    scaleSelector.addItem ("50%", 3);
    scaleSelector.setSelectedId (1, juce::dontSendNotification);
    scaleSelector.setTooltip ("UI Scale: Resize the plugin window.");
    scaleSelector.setJustificationType (juce::Justification::centred);
    scaleSelector.setColour (juce::ComboBox::textColourId, juce::Colours::transparentBlack);
    scaleSelector.setOpaque (false);
    for (auto* child : scaleSelector.getChildren())
        child->setOpaque (false);
    scaleSelector.onChange = [this]
    {
        const auto id = scaleSelector.getSelectedId();
        setUIScale (id == 2 ? 0.75f : (id == 3 ? 0.5f : 1.0f));
    };
    addAndMakeVisible (scaleSelector);

    updateLookaheadAttachment();
    outputAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.parameters, ParamIDs::outputGain, outputKnob);

    spectralButton.onClick = [this]
    {
        // The click has already flipped the button; the selected input's band mode follows it.
        const auto id = ParamIDs::inputBandMode (sidechainSelector.getSelectedInput());
        if (auto* bandMode = audioProcessor.parameters.getParameter (id))
            setParameterNotifyingHost (id, bandMode->getValue() < 0.5f ? 1.0f : 0.0f);
    };
    updateSpectralButton();

    spectrumAnalyzer.setAnalyserData (&audioProcessor.analyser);
    spectrumAnalyzer.setParameterState (&audioProcessor.parameters); // binds the slope boxes to input 0
    spectrumAnalyzer.setTooltip ("Spectrum Analyzer: Output signal rises from bottom. Sidechain input descends "
                                 "from top. HP/LP buttons in corners filter the sidechain input - click to toggle, "
                                 "drag the line to adjust frequency.");
    addAndMakeVisible (spectrumAnalyzer);

    loadSpectralShapesFromProcessor();

    shapeEditor.setShapes (&editorShapes);
    shapeEditor.setParameters (&audioProcessor.parameters);
    shapeEditor.onShapeChanged = [this] (int input) { pushSpectralShapeToProcessor (input); };
    shapeEditor.setActive (false); // the first timer tick decides
    addAndMakeVisible (shapeEditor);

    envelopeVisualizer.setGainSource ({ &audioProcessor.currentGain, &audioProcessor.selectedInputPeak });
    envelopeVisualizer.setTooltip ("Envelope Display: Shows the global ducking envelope for all inputs. "
                                   "Cyan = current gain level (lower = more ducking).");
    addAndMakeVisible (envelopeVisualizer);

    addAndMakeVisible (parameterPanel);

    sidechainSelector.onSelectionChanged = [this] (int input) { selectInput (input); };
    sidechainSelector.onEnableChanged = [this] (int input, bool enabled)
    {
        setParameterNotifyingHost (ParamIDs::inputEnabled (input), enabled ? 1.0f : 0.0f);
    };
    sidechainSelector.onLabelChanged = [this] (int input, const juce::String& name)
    {
        audioProcessor.setSidechainLabel (input, name); // ignores an index outside 0 to 3
    };
    seenStateLoadCount = audioProcessor.stateLoadCount.load();
    reloadSidechainLabels();
    addAndMakeVisible (sidechainSelector);

    // The analyser follows what the window shows from the start, not only after a click.
    audioProcessor.requestedAnalyserInput.store (sidechainSelector.getSelectedInput());

    meter.setLevelSource ([this] { return audioProcessor.meters.read().totalReduction; });
    meter.setColours (surfaceColour.withAlpha (0.12f), accentColour, heavyDuckColour);
    meter.setTooltip ("Total Gain Reduction: Combined ducking from all active sidechain inputs. "
                      "Cyan = light ducking, pink = heavy ducking.");
    addAndMakeVisible (meter);

    for (int i = 0; i < SidechainSelector::numButtons; ++i)
        sidechainSelector.setInputEnabled (i, rawParameterValue (ParamIDs::inputEnabled (i)) > 0.5f);

    startTimer (timerIntervalMs);

    tooltipWindow.setOpaque (false);

    setWantsKeyboardFocus (true);
    addKeyListener (this);

    constrainer.setFixedAspectRatio ((double) designWidth / (double) designHeight);
    constrainer.setSizeLimits (designWidth / 2, designHeight / 2, designWidth * 3 / 2, designHeight * 3 / 2);
    setConstrainer (&constrainer);
    setResizable (true, true);

    setSize (designWidth, designHeight);
}

VandrellAudioProcessorEditor::~VandrellAudioProcessorEditor()
{
    // A header knob held while the window closes: its drag ends now, while its attachment (which
    // ends the host's gesture) and its caption are still here, and the knobs then call nothing of
    // this editor as they go.
    for (auto* knob : { &lookaheadKnob, &outputKnob })
    {
        endHeldDrag (*knob);
        knob->removeListener (this);
    }

    removeKeyListener (this);
    stopTimer();
    setLookAndFeel (nullptr);
    // The members go in reverse order: attachments before their knobs, the look-and-feel
    // after every component that drew with it.
}

//==============================================================================
float VandrellAudioProcessorEditor::rawParameterValue (const juce::String& id, float fallback) const
{
    if (auto* value = audioProcessor.parameters.getRawParameterValue (id))
        return value->load();

    return fallback;
}

void VandrellAudioProcessorEditor::setParameterNotifyingHost (const juce::String& id, float normalisedValue)
{
    if (auto* parameter = audioProcessor.parameters.getParameter (id))
        setAsOneGesture (*parameter, normalisedValue);
}

//==============================================================================
// Header knobs.
void VandrellAudioProcessorEditor::setupHeaderKnob (juce::Slider& knob, juce::Label& caption, const juce::String& text)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (knob);

    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setFont (juce::Font (9.0f, juce::Font::plain));
    caption.setColour (juce::Label::textColourId, textColour.withAlpha ((juce::uint8) 0xb2));
    addAndMakeVisible (caption);
}

namespace
{
// What a header knob's caption shows while the knob is dragged.
juce::String lookaheadCaption (double value) { return juce::String ((float) value, 1) + " ms"; }
juce::String outputCaption (double value) { return juce::String ((float) value >= 0.0f ? "+" : "") + juce::String ((float) value, 1) + " dB"; }
} // namespace

void VandrellAudioProcessorEditor::sliderDragStarted (juce::Slider* slider)
{
    if (slider == &lookaheadKnob)
        lookaheadDragging = true;
    else if (slider == &outputKnob)
        outputDragging = true;

    sliderValueChanged (slider);
}

void VandrellAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    // Only a drag shows the value: automation or a re-created attachment leave the caption alone.
    if (slider == &lookaheadKnob && lookaheadDragging)
        lookaheadLabel.setText (lookaheadCaption (lookaheadKnob.getValue()), juce::dontSendNotification);
    else if (slider == &outputKnob && outputDragging)
        outputLabel.setText (outputCaption (outputKnob.getValue()), juce::dontSendNotification);
}

void VandrellAudioProcessorEditor::sliderDragEnded (juce::Slider* slider)
{
    if (slider == &lookaheadKnob)
    {
        lookaheadDragging = false;
        lookaheadLabel.setText ("Lookahead", juce::dontSendNotification);
    }
    else if (slider == &outputKnob)
    {
        outputDragging = false;
        outputLabel.setText ("Output", juce::dontSendNotification);
    }
}

void VandrellAudioProcessorEditor::updateLookaheadAttachment()
{
    endHeldDrag (lookaheadKnob); // a drag on the input shown until now ends with its gesture
    lookaheadAttachment.reset(); // detach the knob before binding it again
    lookaheadAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.parameters, ParamIDs::inputLookahead (sidechainSelector.getSelectedInput()), lookaheadKnob);
}

void VandrellAudioProcessorEditor::updateSpectralButton()
{
    // On while the selected input's band mode is "Spectral" (index 0).
    if (auto* bandMode = audioProcessor.parameters.getRawParameterValue (ParamIDs::inputBandMode (sidechainSelector.getSelectedInput())))
        spectralButton.setToggleState (bandMode->load() < 0.5f, juce::dontSendNotification);
}

//==============================================================================
// The road of a sidechain selection: everything that shows one input follows the selector.
void VandrellAudioProcessorEditor::selectInput (int input)
{
    parameterPanel.setSelectedInput (input);
    spectrumAnalyzer.setSelectedInput (input);
    shapeEditor.setSelectedInput (input);
    audioProcessor.requestedAnalyserInput.store (input);
    updateSpectralButton();
    updateLookaheadAttachment();
}

//==============================================================================
// Spectral-shape exchange with the processor. The window edits its own four models; every
// edit is copied into the engine's model of that input (which the state saves) and the curves
// of all four inputs are published to the audio thread.
void VandrellAudioProcessorEditor::loadSpectralShapesFromProcessor()
{
    copySpectralShapesFromProcessor();
    pushAllSpectralShapesToProcessor();
}

void VandrellAudioProcessorEditor::copySpectralShapesFromProcessor()
{
    const double sampleRate = audioProcessor.getPreparedSampleRate();

    for (int input = 0; input < (int) editorShapes.size(); ++input)
    {
        auto& shape = editorShapes[(size_t) input];
        shape.prepare (sampleRate);
        shape.fromValueTree (audioProcessor.spectralEngine.getSpectralShape (input).toValueTree());
    }
}

void VandrellAudioProcessorEditor::pushSpectralShapeToProcessor (int input)
{
    if (input < 0 || input >= (int) editorShapes.size())
        return;

    auto& engine = audioProcessor.spectralEngine;
    engine.setSpectralShape (input, editorShapes[(size_t) input].toValueTree());

    // The engine's four models now match the window's, so its publication carries the current
    // curves of all four inputs. It runs under the engine's shape lock, which keeps it from
    // interleaving with the publication of a state load on the host's thread.
    engine.publishShapeCurves (audioProcessor.shapeCurves);
}

void VandrellAudioProcessorEditor::pushAllSpectralShapesToProcessor()
{
    // All four models first, then one publication.
    auto& engine = audioProcessor.spectralEngine;

    for (int input = 0; input < (int) editorShapes.size(); ++input)
        engine.setSpectralShape (input, editorShapes[(size_t) input].toValueTree());

    engine.publishShapeCurves (audioProcessor.shapeCurves);
}

//==============================================================================
void VandrellAudioProcessorEditor::timerCallback()
{
    if (statusCountdown > 0)
    {
        --statusCountdown;
        repaint();
    }

    // A state loaded while the window is open brings its own names.
    if (const auto loads = audioProcessor.stateLoadCount.load(); loads != seenStateLoadCount)
    {
        seenStateLoadCount = loads;
        sidechainSelector.cancelLabelEdits(); // a name being typed must not overwrite the loaded one
        reloadSidechainLabels();
        copySpectralShapesFromProcessor(); // the load has published its curves already
        shapeEditor.repaint();
    }

    updateSidechainButtons();

    updateSpectralButton();

    // "spectralMode" mirrors the band modes for the host, and the shape editor edits only
    // while some input ducks spectrally.
    bool anySpectral = false;
    for (int i = 0; i < numSidechainInputs && ! anySpectral; ++i)
        anySpectral = rawParameterValue (ParamIDs::inputBandMode (i), 1.0f) < 0.5f;

    if (auto* spectralMode = audioProcessor.parameters.getParameter (ParamIDs::spectralMode))
        if ((spectralMode->getValue() > 0.5f) != anySpectral)
            setParameterNotifyingHost (ParamIDs::spectralMode, anySpectral ? 1.0f : 0.0f);

    shapeEditor.setActive (anySpectral);
}

void VandrellAudioProcessorEditor::updateSidechainButtons()
{
    const auto snapshot = audioProcessor.meters.read();

    for (int i = 0; i < SidechainSelector::numButtons; ++i)
    {
        const bool enabled = rawParameterValue (ParamIDs::inputEnabled (i)) > 0.5f;

        sidechainSelector.setConnected (i, audioProcessor.inputConnected[i].load());
        sidechainSelector.setInputEnabled (i, enabled);
        sidechainSelector.setActive (i, enabled && audioProcessor.inputSignalPresent[i].load());
        sidechainSelector.setLevel (i, enabled ? snapshot.inputReduction[(size_t) i] : 0.0f);
    }
}

void VandrellAudioProcessorEditor::reloadSidechainLabels()
{
    for (int i = 0; i < SidechainSelector::numButtons; ++i)
        sidechainSelector.setLabel (i, audioProcessor.getSidechainLabel (i));
}

//==============================================================================
bool VandrellAudioProcessorEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    auto c = key.getTextCharacter();
    if (c >= 'a' && c <= 'z')
        c = c - 'a' + 'A';

    // Anything but a letter goes on to whoever else wants it.
    if (c < 'A' || c > 'Z')
        return false;

    typedKeys += juce::String::charToString (c);
    if (typedKeys.length() > 4)
        typedKeys = typedKeys.getLastCharacters (4);

    if (typedKeys.endsWith ("PUMP"))
    {
        if (auto* pump = audioProcessor.parameters.getParameter (ParamIDs::pumpEnabled))
        {
            const bool wasOn = pump->getValue() > 0.5f;
            setParameterNotifyingHost (ParamIDs::pumpEnabled, wasOn ? 0.0f : 1.0f);
            showStatusMessage (wasOn ? "PUMP MODE DEACTIVATED" : "PUMP MODE ACTIVATED");
        }

        typedKeys.clear();
    }

    return true;
}

void VandrellAudioProcessorEditor::showStatusMessage (const juce::String& text)
{
    statusMessage = text;
    statusCountdown = statusMessageTicks;
    repaint();
}

//==============================================================================
void VandrellAudioProcessorEditor::setUIScale (float scale)
{
    // The window is resized, not scaled: the transform is the host's content scale, which the
    // window keeps on top of its own.
    uiScale = juce::jlimit (0.5f, 1.5f, scale);
    setSize ((int) ((float) designWidth * uiScale), (int) ((float) designHeight * uiScale));
}

void VandrellAudioProcessorEditor::resized()
{
    uiScale = juce::jlimit (0.5f, 1.5f, (float) getWidth() / (float) designWidth);
    const auto scaled = [this] (int length) { return (int) ((float) length * uiScale); };

    scaleSelector.setSelectedId (uiScale < 0.65f ? 3 : (uiScale < 0.9f ? 2 : 1), juce::dontSendNotification);

    auto bounds = getLocalBounds();
    const auto header = bounds.removeFromTop (scaled (64));
    auto row = header.reduced (scaled (24), scaled (6));

    titleLabel.setBounds (row.removeFromLeft (scaled (100)));
    titleLabel.setFont (juce::Font (16.0f * uiScale, juce::Font::bold));

    auto knobArea = row.removeFromRight (scaled (140));

    // Below 0.85 the scaled width would not fit "75%": the box keeps 38 pixels.
    scaleSelector.setBounds (row.removeFromRight (juce::jmax (scaled (45), 38)).reduced (0, scaled (14)));

    row.removeFromLeft (scaled (12));
    spectralButton.setBounds (row.removeFromLeft (scaled (75)).reduced (0, scaled (12)));

    auto lookaheadArea = knobArea.removeFromLeft (knobArea.getWidth() / 2);
    auto outputArea = knobArea;

    const auto placeKnob = [&] (juce::Rectangle<int> area, juce::Slider& knob, juce::Label& caption)
    {
        caption.setBounds (area.removeFromBottom (scaled (14)));
        caption.setFont (juce::Font (9.0f * uiScale, juce::Font::plain));
        knob.setBounds (area.withSizeKeepingCentre (scaled (38), scaled (38)));
    };
    placeKnob (lookaheadArea, lookaheadKnob, lookaheadLabel);
    placeKnob (outputArea, outputKnob, outputLabel);

    auto body = bounds.reduced (scaled (24), 0);

    auto strip = body.removeFromBottom (scaled (56)).reduced (0, scaled (10));
    meter.setBounds (strip.removeFromRight (scaled (28)).reduced (0, scaled (4)));
    strip.removeFromRight (scaled (14));
    sidechainSelector.setBounds (strip);

    parameterPanel.setBounds (body.removeFromBottom (scaled (165)).reduced (0, scaled (12)));

    body.removeFromTop (scaled (10));
    body.removeFromBottom (scaled (8));

    const auto spectrumArea = body.removeFromTop ((int) ((float) body.getHeight() * 0.7f));
    spectrumAnalyzer.setBounds (spectrumArea);
    shapeEditor.setBounds (spectrumArea);

    body.removeFromTop (scaled (10));
    envelopeVisualizer.setBounds (body);
}

//==============================================================================
void VandrellAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto s = uiScale;

    g.fillAll (backgroundColour);

    const auto headerHeight = juce::jmin (h, 64.0f * s);
    g.setColour (surfaceColour);
    g.fillRect (0.0f, 0.0f, w, headerHeight);
    g.setGradientFill (juce::ColourGradient (raisedColour.withAlpha ((juce::uint8) 0x66), 0.0f, 0.0f,
                                             surfaceColour.withAlpha ((juce::uint8) 0x1a), 0.0f, headerHeight, false));
    g.fillRect (0.0f, 0.0f, w, headerHeight);

    g.setColour (textColour.withAlpha ((juce::uint8) 0x0f));
    g.drawHorizontalLine (0, 0.0f, w);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.drawHorizontalLine ((int) headerHeight, 0.0f, w);
    g.setColour (raisedColour.withAlpha ((juce::uint8) 0x1a));
    g.drawHorizontalLine ((int) (headerHeight + 1.0f), 0.0f, w);

    const juce::Font footerFont (9.0f * s, juce::Font::plain);
    const auto footer = "Vandrell " + juce::String::formatted ("v%d.%d.%d", 1, 0, 0);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (footerFont, footer, 0.0f, 0.0f);
    const auto textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();

    g.setFont (footerFont);
    g.setColour (dimTextColour.withAlpha ((juce::uint8) 0x99));
    g.drawText (footer, (int) (w - textWidth - 12.0f * s), (int) (h - 16.0f * s), (int) (textWidth + 4.0f), 14,
                juce::Justification::centredRight, true);
}

// Over the children: the analyser and the envelope display fill the middle of the window.
void VandrellAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (statusCountdown <= 0 || statusMessage.isEmpty())
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto s = uiScale;
    const auto fade = juce::jmin ((float) statusCountdown / (float) statusFadeTicks, 1.0f);
    const juce::Rectangle<float> box { (w - 320.0f * s) / 2.0f, (h - 60.0f * s) / 2.0f, 320.0f * s, 60.0f * s };

    g.setColour (juce::Colours::black.withAlpha (0.85f * fade));
    g.fillRoundedRectangle (box, 8.0f * s);
    g.setColour (accentColour.withAlpha (0.6f * fade));
    g.drawRoundedRectangle (box, 8.0f * s, 2.0f * s);
    g.setColour (accentColour.withAlpha (fade));
    g.setFont (juce::Font (18.0f * s, juce::Font::bold));
    g.drawText (statusMessage, box, juce::Justification::centred, true);
}
} // namespace Vandrell
