/*
 * Tests for the plug-in window, each built on a real processor and a real editor. EditorFixture
 * prepares the processor at 48 kHz with 256-sample blocks before it builds the editor, and tears
 * down in the reverse order. EditorTestAccess reads the editor's own children, so the tests can
 * check their bounds and run the editor's timer one tick at a time without a message loop. The
 * tests cover the size-to-scale rules, the layout and fonts at each preset, the resize
 * constrainer, and the sidechain buttons' selection, enabling and renaming. They also check labels
 * after state loads, the meter and envelope readings and painted pixels, and they write one PNG
 * per preset.
 */
#include "editor/Palette.h"
#include "editor/VandrellAudioProcessorEditor.h"
#include "processor/VandrellAudioProcessor.h"
#include "tests/support/ComponentTesting.h"

#include <gtest/gtest.h>

#include <map>

namespace Vandrell
{
// Reaches into the window for the tests below.
struct EditorTestAccess
{
    // Holds only a reference, so the editor must outlive this object; the fixture resets access
    // before the editor for that reason.
    explicit EditorTestAccess (VandrellAudioProcessorEditor& e) : editor (e) {}

    // Always returns all thirteen names, in the editor's own coordinates. A case that lists a name
    // outside them makes map::at throw rather than fail quietly.
    std::map<juce::String, juce::Rectangle<int>> layout() const
    {
        return { { "titleLabel", editor.titleLabel.getBounds() },
                 { "spectralButton", editor.spectralButton.getBounds() },
                 { "scaleSelector", editor.scaleSelector.getBounds() },
                 { "lookaheadKnob", editor.lookaheadKnob.getBounds() },
                 { "lookaheadLabel", editor.lookaheadLabel.getBounds() },
                 { "outputKnob", editor.outputKnob.getBounds() },
                 { "outputLabel", editor.outputLabel.getBounds() },
                 { "meter", editor.meter.getBounds() },
                 { "sidechainSelector", editor.sidechainSelector.getBounds() },
                 { "parameterPanel", editor.parameterPanel.getBounds() },
                 { "spectrumAnalyzer", editor.spectrumAnalyzer.getBounds() },
                 { "shapeEditor", editor.shapeEditor.getBounds() },
                 { "envelopeVisualizer", editor.envelopeVisualizer.getBounds() } };
    }

    juce::ComboBox& scaleSelector() { return editor.scaleSelector; }
    SidechainSelector& selector() { return editor.sidechainSelector; }
    MeterComponent& meter() { return editor.meter; }
    EnvelopeVisualizer& envelope() { return editor.envelopeVisualizer; }
    juce::Slider& lookaheadKnob() { return editor.lookaheadKnob; }
    juce::Label& titleLabel() { return editor.titleLabel; }
    // Runs one tick of the editor's timer directly: tests that expect the window to follow the
    // processor call this after changing it.
    void tick() { editor.timerCallback(); }
    void showStatus (const juce::String& text, int countdown)
    {
        editor.showStatusMessage (text);
        // Set after showStatusMessage so that whatever countdown that call starts is replaced; the
        // test thereby picks any point of the fade, 0 meaning already over.
        editor.statusCountdown = countdown;
    }

    VandrellAudioProcessorEditor& editor;
};
} // namespace Vandrell

using namespace Vandrell;
using namespace Vandrell::ComponentTesting;

namespace
{
struct EditorFixture : ::testing::Test
{
    EditorFixture()
    {
        // The editor is built on a processor that has been prepared, as it would be inside a
        // running host.
        processor.prepareToPlay (48000.0, 256);
        editor = std::make_unique<VandrellAudioProcessorEditor> (processor);
        access = std::make_unique<EditorTestAccess> (*editor);
    }

    ~EditorFixture() override
    {
        // access refers to the editor and goes first; the processor is a member and is destroyed
        // only after this body has run.
        access.reset();
        editor.reset();
        processor.releaseResources();
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // An ASSERT inside a helper ends only the helper, not the test; the streamed id names the
        // parameter that was not found.
        ASSERT_NE (parameter, nullptr) << id;
        // setValueNotifyingHost takes a normalised value, so the plain value (for example 12.5 ms
        // of lookahead) is converted through the parameter's range first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The raw value is in the parameter's plain units, not 0..1, so it compares directly with what
    // setParameter was given.
    float parameterValue (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    void clickButton (int i)
    {
        auto& button = *access->selector().getButton (i);
        // A press at the button's centre selects that input.
        button.mouseDown (mouseEventAt (button, button.getLocalBounds().getCentre().toFloat()));
    }

    void clickDot (int i)
    {
        auto& button = *access->selector().getButton (i);
        // A press at (10, 10) inside the button lands on its enable dot:
        // EnableDotWritesTheInputsParameter expects it to toggle the input without changing the
        // selection.
        button.mouseDown (mouseEventAt (button, { 10.0f, 10.0f }));
    }

    // Declared before editor so that, even without the destructor's resets, it would be destroyed
    // after the editor that refers to it.
    VandrellAudioProcessor processor;
    std::unique_ptr<VandrellAudioProcessorEditor> editor;
    std::unique_ptr<EditorTestAccess> access;
};

using Rect = juce::Rectangle<int>;
} // namespace

TEST_F (EditorFixture, OpensAtDesignSizeWithScaleOne)
{
    // The design size, 780 x 740, is the 100% preset.
    EXPECT_EQ (editor->getWidth(), 780);
    EXPECT_EQ (editor->getHeight(), 740);
    EXPECT_FLOAT_EQ (editor->getUIScale(), 1.0f);
    EXPECT_EQ (access->scaleSelector().getSelectedId(), 1);
    EXPECT_EQ (access->scaleSelector().getText(), "100%");
}

TEST_F (EditorFixture, LayoutAtEverySize)
{
    struct Case { int width, height; float scale; int presetId; std::map<juce::String, Rect> expected; };
    // The scale is width / 780: 585 gives 0.75, 390 gives 0.5 and 1170 gives 1.5. Preset ids 1, 2
    // and 3 stand for 100%, 75% and 50%, so 1.5 shows 1. Rectangles scale with it: the title's {
    // 24, 6, 100, 52 } becomes { 36, 9, 150, 78 } at 1.5.
    const Case cases[] {
        { 780, 740, 1.0f, 1,
          { { "titleLabel", { 24, 6, 100, 52 } }, { "spectralButton", { 136, 18, 75, 28 } },
            { "scaleSelector", { 571, 20, 45, 24 } }, { "lookaheadKnob", { 632, 6, 38, 38 } },
            { "lookaheadLabel", { 616, 44, 70, 14 } }, { "outputKnob", { 702, 6, 38, 38 } },
            { "outputLabel", { 686, 44, 70, 14 } }, { "meter", { 728, 698, 28, 28 } },
            { "sidechainSelector", { 24, 694, 690, 36 } }, { "parameterPanel", { 24, 531, 732, 141 } },
            { "spectrumAnalyzer", { 24, 74, 732, 305 } }, { "shapeEditor", { 24, 74, 732, 305 } },
            { "envelopeVisualizer", { 24, 389, 732, 122 } } } },
        { 585, 555, 0.75f, 2,
          { { "scaleSelector", { 424, 14, 38, 20 } }, { "spectralButton", { 102, 13, 56, 22 } },
            { "meter", { 546, 523, 21, 22 } }, { "spectrumAnalyzer", { 18, 55, 549, 230 } },
            { "shapeEditor", { 18, 55, 549, 230 } }, { "envelopeVisualizer", { 18, 292, 549, 92 } } } },
        { 390, 370, 0.5f, 3,
          { { "lookaheadKnob", { 316, 3, 19, 19 } }, { "parameterPanel", { 12, 266, 366, 70 } },
            { "spectrumAnalyzer", { 12, 37, 366, 153 } } } },
        { 1170, 1110, 1.5f, 1,
          { { "titleLabel", { 36, 9, 150, 78 } }, { "envelopeVisualizer", { 36, 585, 1098, 182 } } } },
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.width, c.height);
        EXPECT_FLOAT_EQ (editor->getUIScale(), c.scale) << c.width;
        EXPECT_EQ (access->scaleSelector().getSelectedId(), c.presetId) << c.width;

        const auto actual = access->layout();
        // Each case checks only the rectangles it lists.
        for (const auto& [name, rect] : c.expected)
            EXPECT_EQ (actual.at (name), rect) << name << " at " << c.width << " x " << c.height;

        // Fonts follow the scale.
        EXPECT_FLOAT_EQ (access->titleLabel().getFont().getHeight(), 16.0f * c.scale) << c.width;
    }
}

TEST_F (EditorFixture, PresetShownBetweenSizesAndScaleHeldInRange)
{
    struct Case { int width; float scale; int presetId; };
    // These pin the preset boundaries. 507 / 780 is exactly 0.65 and shows 75%, while 506 (about
    // 0.649) shows 50%. 702 / 780 is 0.9 and shows 100%, while 701 shows 75%. Widths of 300 and
    // 2000 clamp the scale to 0.5 and 1.5.
    const Case cases[] {
        { 507, 0.65f, 2 }, { 506, 506.0f / 780.0f, 3 }, { 702, 0.9f, 1 }, { 701, 701.0f / 780.0f, 2 },
        { 300, 0.5f, 3 }, { 2000, 1.5f, 1 },
    };

    for (const auto& c : cases)
    {
        // Integer division keeps the height on the design aspect, e.g. 507 * 740 / 780 = 481.
        editor->setSize (c.width, c.width * 740 / 780);
        EXPECT_FLOAT_EQ (editor->getUIScale(), c.scale) << c.width;
        EXPECT_EQ (access->scaleSelector().getSelectedId(), c.presetId) << c.width;
    }
}

TEST_F (EditorFixture, ScaleMenuResizesTheWindowToThePreset)
{
    auto& menu = access->scaleSelector();
    EXPECT_EQ (menu.getNumItems(), 3);
    EXPECT_EQ (menu.getItemText (0), "100%");
    EXPECT_EQ (menu.getItemText (1), "75%");
    EXPECT_EQ (menu.getItemText (2), "50%");

    struct Case { int id; int width, height; };
    // Going 3, 1, 2 and back to 1 shows that each choice resizes from any other preset, not only
    // from the design size.
    for (const auto& c : { Case { 3, 390, 370 }, Case { 1, 780, 740 }, Case { 2, 585, 555 }, Case { 1, 780, 740 } })
    {
        // With a synchronous notification the resize has happened by the time the call returns.
        menu.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (editor->getWidth(), c.width) << c.id;
        EXPECT_EQ (editor->getHeight(), c.height) << c.id;
        EXPECT_EQ (menu.getSelectedId(), c.id);
    }
}

TEST_F (EditorFixture, ConstrainerHoldsLimitsAndAspect)
{
    struct Case { Rect requested; Rect expected; };
    // Requests are clamped to 390 x 370 at the low end and 1170 x 1110 at the high end, the 50%
    // and 150% sizes; requests already on a limit pass unchanged.
    const Case cases[] {
        { { 0, 0, 4000, 4000 }, { 0, 0, 1170, 1110 } },
        { { 0, 0, 100, 100 }, { 0, 0, 390, 370 } },
        { { 0, 0, 1170, 1110 }, { 0, 0, 1170, 1110 } },
        { { 0, 0, 390, 370 }, { 0, 0, 390, 370 } },
    };

    for (const auto& c : cases)
    {
        editor->setBoundsConstrained (c.requested);
        EXPECT_EQ (editor->getBounds(), c.expected) << c.requested.toString();
    }

    // A free drag of the corner keeps 780 : 740.
    for (int width : { 500, 640, 900, 1100 })
    {
        editor->setBounds (0, 0, 780, 740);
        // Only the width is changed; the constrainer moves the height with it.
        editor->setBoundsConstrained ({ 0, 0, width, 740 });
        const auto ratio = (double) editor->getWidth() / (double) editor->getHeight();
        EXPECT_NEAR (ratio, 780.0 / 740.0, 0.005) << width;
        EXPECT_TRUE (editor->isResizable());
    }
}

//==============================================================================
TEST (EditorConstruction, TellsTheProcessorWhichInputItShows)
{
    VandrellAudioProcessor processor;
    // Set before the editor exists. The expectation below is that building the editor resets it to
    // the input the editor starts on.
    processor.requestedAnalyserInput = 2; // left over from a previous window
    VandrellAudioProcessorEditor editor (processor);
    EXPECT_EQ (processor.requestedAnalyserInput.load(), 0);
}

TEST (EditorConstruction, ButtonsShowStoredNamesAndEnableStates)
{
    VandrellAudioProcessor processor;
    processor.setSidechainLabel (1, "Kick");
    // A normalised 0 switches input 3's enable parameter off before the editor reads it.
    processor.parameters.getParameter (ParamIDs::inputEnabled (3))->setValueNotifyingHost (0.0f);

    VandrellAudioProcessorEditor editor (processor);
    EditorTestAccess access (editor);

    const char* names[] { "1", "Kick", "3", "4" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (access.selector().getButton (i)->getLabel(), names[i]);
        EXPECT_EQ (access.selector().getButton (i)->isInputEnabled(), i != 3);
    }
}

TEST (EditorConstruction, OpensAndClosesWithAProcessorThatIsRunning)
{
    VandrellAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);

    // The buffer has every input channel, the main pair and each sidechain's, so processBlock runs
    // with all buses present; cleared, it carries silence.
    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    for (int round = 0; round < 3; ++round)
    {
        // createEditorIfNeeded records the editor as the processor's active one. The unique_ptr
        // owns it for the round.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EditorTestAccess access (dynamic_cast<VandrellAudioProcessorEditor&> (*editor));

        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            access.tick();
            access.meter().timerCallback();
            access.envelope().timerCallback();
        }

        // Tells the processor this editor is going before the unique_ptr deletes it, so the next
        // round's createEditorIfNeeded builds a fresh window.
        processor.editorBeingDeleted (editor.get());
    }

    processor.releaseResources();
    // Three open/close rounds with blocks running in between must leave the processor able to give
    // an editor.
    EXPECT_TRUE (processor.hasEditor());
}

//==============================================================================
TEST_F (EditorFixture, SelectionRebindsTheLookaheadKnobAndTheAnalysedInput)
{
    setParameter (ParamIDs::inputLookahead (3), 12.5f);
    // Input 0 is the selection at start, so the knob shows 3, not input 3's 12.5.
    setParameter (ParamIDs::inputLookahead (0), 3.0f);
    EXPECT_NEAR (access->lookaheadKnob().getValue(), 3.0, 1.0e-6);

    clickButton (3);
    EXPECT_EQ (access->selector().getSelectedInput(), 3);
    EXPECT_EQ (processor.requestedAnalyserInput.load(), 3);
    EXPECT_NEAR (access->lookaheadKnob().getValue(), 12.5, 1.0e-6);

    // The knob now edits input 3 only.
    access->lookaheadKnob().setValue (20.0, juce::sendNotificationSync);
    // The knob's edit lands on the selected input's parameter only; input 0 keeps its 3 ms.
    EXPECT_NEAR (parameterValue (ParamIDs::inputLookahead (3)), 20.0f, 1.0e-4f);
    EXPECT_NEAR (parameterValue (ParamIDs::inputLookahead (0)), 3.0f, 1.0e-4f);

    // Clicking the selected button again keeps everything on input 3.
    clickButton (3);
    EXPECT_EQ (processor.requestedAnalyserInput.load(), 3);
    EXPECT_NEAR (access->lookaheadKnob().getValue(), 20.0, 1.0e-4);
}

TEST_F (EditorFixture, EnableDotWritesTheInputsParameter)
{
    clickDot (1);
    // Asserts the parameter is fully off, not merely below half.
    EXPECT_EQ (parameterValue (ParamIDs::inputEnabled (1)), 0.0f);
    EXPECT_FALSE (access->selector().getButton (1)->isInputEnabled());
    EXPECT_EQ (access->selector().getSelectedInput(), 0);

    // The timer keeps the button in step with the parameter afterwards.
    setParameter (ParamIDs::inputEnabled (1), 1.0f);
    access->tick();
    EXPECT_TRUE (access->selector().getButton (1)->isInputEnabled());
}

TEST_F (EditorFixture, RenameIsStoredInTheProcessorAndBadIndexIgnored)
{
    auto& selector = access->selector();
    // onLabelChanged is the callback the editor installs on the selector; it stores the name in
    // the processor.
    selector.onLabelChanged (0, "Vox");
    EXPECT_EQ (processor.getSidechainLabel (0), "Vox");

    // Indices 4 and -1 fall outside 0..3 and change no label; inputs 1 to 3 keep their defaults
    // "2", "3", "4".
    selector.onLabelChanged (4, "Nope");
    selector.onLabelChanged (-1, "Nope");
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (processor.getSidechainLabel (i), juce::String (i + 1));
}

TEST_F (EditorFixture, LabelsFollowAStateLoadedWhileTheWindowIsOpen)
{
    // Another session's state: names of its own.
    juce::MemoryBlock state;
    {
        VandrellAudioProcessor other;
        other.setSidechainLabel (0, "Kick");
        other.setSidechainLabel (2, "Bass");
        // A second processor writes a full state chunk whose only differences from the defaults
        // are two labels.
        other.getStateInformation (state);
    }

    processor.setStateInformation (state.getData(), (int) state.getSize());
    // The load raises stateLoadCount; on its next tick the editor sees the count move and re-reads
    // every label.
    access->tick();

    const char* names[] { "Kick", "2", "Bass", "4" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (access->selector().getButton (i)->getLabel(), names[i]) << i;

    // A corrupt state is not a load: names typed since stay.
    access->selector().setLabel (1, "Typed");
    // Not a state chunk: it lacks the chunk's magic number, so the load is refused and
    // stateLoadCount does not move.
    const char junk[] { 'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e' };
    processor.setStateInformation (junk, (int) sizeof (junk));
    access->tick();
    // "Typed" was set on the button only. The refused load left the count unchanged, so the editor
    // had no cause to overwrite it.
    EXPECT_EQ (access->selector().getButton (1)->getLabel(), "Typed");
}

TEST_F (EditorFixture, AStateLoadClosesAnOpenRenameWithoutWritingIt)
{
    // The user is renaming input 1 when a state arrives with a name of its own.
    auto& button = *access->selector().getButton (0);
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    // The third argument gives the event a click count of 2, which opens the rename field.
    button.mouseDoubleClick (mouseEventAt (button, centre, 2));
    auto* field = button.getLabelEditor();
    ASSERT_NE (field, nullptr);
    ASSERT_TRUE (field->isVisible());
    field->setText ("Typed", false);

    juce::MemoryBlock state;
    {
        VandrellAudioProcessor other;
        other.setSidechainLabel (0, "Kick");
        other.getStateInformation (state);
    }
    processor.setStateInformation (state.getData(), (int) state.getSize());
    access->tick();

    // The tick that took in the load also closed the open field.
    EXPECT_FALSE (field->isVisible());

    // Whatever ends the edit afterwards finds nothing to commit.
    field->onReturnKey();
    field->onFocusLost();
    // The loaded "Kick" survives both commit paths: the field's own text, "Typed", is never
    // written to the button or the processor.
    EXPECT_EQ (button.getLabel(), "Kick");
    EXPECT_EQ (processor.getSidechainLabel (0), "Kick");

    // The next rename starts from the loaded name.
    button.mouseDoubleClick (mouseEventAt (button, centre, 2));
    EXPECT_TRUE (field->isVisible());
    // The field reopens holding the loaded name, not the text it had when it closed.
    EXPECT_EQ (field->getText(), "Kick");
}

TEST_F (EditorFixture, TimerMirrorsEachInputsStateIntoItsButton)
{
    struct Case { bool enabled, connected, signal; float reduction; bool active; float level; };
    // An input is active only when enabled, connected and carrying signal; its level is the
    // published reduction, except when the input is disabled, where it shows zero.
    const Case cases[] {
        { true, true, true, 0.6f, true, 0.6f },
        { true, true, false, 0.3f, false, 0.3f },
        { true, false, false, 0.0f, false, 0.0f },
        { false, true, true, 0.9f, false, 0.0f }, // a disabled input shows no signal and no level
    };

    std::array<float, 4> reductions {};
    for (size_t i = 0; i < 4; ++i)
        reductions[i] = cases[i].reduction;
    // Four per-input reductions and a total; the buttons read the reductions.
    processor.meters.publish (reductions, 0.9f);

    for (int i = 0; i < 4; ++i)
    {
        const auto& c = cases[(size_t) i];
        setParameter (ParamIDs::inputEnabled (i), c.enabled ? 1.0f : 0.0f);
        // These are set directly: the flags are plain atomics the audio thread would otherwise
        // write.
        processor.inputConnected[i] = c.connected;
        processor.inputSignalPresent[i] = c.signal;
    }

    access->tick();

    for (int i = 0; i < 4; ++i)
    {
        const auto& c = cases[(size_t) i];
        const auto& button = *access->selector().getButton (i);
        EXPECT_EQ (button.isInputEnabled(), c.enabled) << i;
        EXPECT_EQ (button.isConnected(), c.connected) << i;
        EXPECT_EQ (button.isActive(), c.active) << i;
        EXPECT_FLOAT_EQ (button.getLevel(), c.level) << i;
    }
}

TEST_F (EditorFixture, MeterAndEnvelopeReadTheProcessorsValues)
{
    processor.meters.publish ({}, 0.7f);
    processor.currentGain = 0.3f;
    processor.selectedInputPeak = 0.9f;

    access->meter().timerCallback();
    access->envelope().timerCallback();

    // The meter shows the published total at once. The envelope display moves half way per tick
    // from its starting values (gain 1, peak 0): (1 + 0.3) / 2 = 0.65 and (0 + 0.9) / 2 = 0.45.
    EXPECT_FLOAT_EQ (access->meter().getDisplayLevel(), 0.7f);
    EXPECT_FLOAT_EQ (access->envelope().getSmoothedGain(), 0.65f);
    EXPECT_FLOAT_EQ (access->envelope().getSmoothedPeak(), 0.45f);
}

//==============================================================================
TEST_F (EditorFixture, StatusBoxIsDrawnOverTheChildrenUntilItsCountdownEnds)
{
    // Inside the box, clear of its text, over the envelope display.
    const juce::Point<int> insideBox { 390 - 150, 370 + 25 };
    ASSERT_TRUE (access->envelope().getBounds().contains (insideBox));
    const auto background = snapshot (*editor).getPixelAt (insideBox.x, insideBox.y);

    struct Case { juce::String text; int countdown; bool drawn; };
    // A countdown of 0 ends the box, and empty text draws nothing whatever the countdown.
    const Case cases[] { { "PUMP MODE ACTIVATED", 90, true }, { "PUMP MODE ACTIVATED", 15, true },
                         { "PUMP MODE ACTIVATED", 0, false }, { "", 60, false } };

    std::map<int, juce::Colour> drawn;
    for (const auto& c : cases)
    {
        access->showStatus (c.text, c.countdown);
        const auto pixel = snapshot (*editor).getPixelAt (insideBox.x, insideBox.y);
        EXPECT_EQ (pixel != background, c.drawn) << c.countdown << " '" << c.text << "'";
        if (c.drawn)
            drawn[c.countdown] = pixel;
    }

    // Full strength darkens most; half way through the fade lets more of the window through.
    EXPECT_LT (drawn[90].getBrightness(), drawn[15].getBrightness());
    EXPECT_LT (drawn[15].getBrightness(), background.getBrightness());

    // The tick counts the message down.
    access->showStatus ("PUMP MODE ACTIVATED", 2);
    access->tick();
    access->tick();
    EXPECT_EQ (snapshot (*editor).getPixelAt (insideBox.x, insideBox.y), background);
}

TEST_F (EditorFixture, PaintsHeaderBandAndBackgroundAtEveryScale)
{
    for (int width : { 390, 585, 780, 1170 })
    {
        editor->setSize (width, width * 740 / 780);
        const auto image = snapshot (*editor);
        const auto s = editor->getUIScale();

        // Header band (surface with its gradient) is lighter than the window below it.
        const auto header = image.getPixelAt (width / 2 - 40, (int) (3.0f * s));
        // Two pixels in from the left edge, half way down, touches no child, so the window's own
        // background shows there.
        const auto body = image.getPixelAt (2, editor->getHeight() / 2);
        EXPECT_EQ (body, Palette::backgroundColour) << width;
        EXPECT_GT (header.getBrightness(), body.getBrightness()) << width;
    }
}

TEST_F (EditorFixture, WholeWindowSnapshotAtEveryPreset)
{
    processor.setSidechainLabel (1, "Kick");
    access->selector().setLabel (1, "Kick");
    processor.meters.publish ({ 0.0f, 0.6f, 0.0f, 0.0f }, 0.6f);
    processor.inputConnected[1] = true;
    processor.inputSignalPresent[1] = true;
    processor.currentGain = 0.4f;
    processor.selectedInputPeak = 0.7f;
    // Sixty ticks let the smoothed meter, envelope and button displays settle on the values above
    // before the pictures are taken.
    for (int i = 0; i < 60; ++i)
    {
        access->tick();
        access->meter().timerCallback();
        access->envelope().timerCallback();
    }

    // One picture per preset, next to the test binary.
    for (int width : { 780, 585, 390 })
    {
        editor->setSize (width, width * 740 / 780);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        ASSERT_EQ (image.getWidth(), width);
        ASSERT_EQ (image.getHeight(), width * 740 / 780);

        // Away from every child: the window's own background and header band.
        EXPECT_EQ (image.getPixelAt (width / 2, editor->getHeight() - 3), Palette::backgroundColour);
        // Four pixels down is inside the header band at every preset, so it differs from the plain
        // background.
        EXPECT_NE (image.getPixelAt (width / 2 - 40, 4), Palette::backgroundColour);

        const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                              .getSiblingFile ("editor-" + juce::String (width) + "x" + juce::String (editor->getHeight()) + ".png");
        // The old picture is removed first because juce::FileOutputStream writes after the end of
        // an existing file rather than replacing it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}
