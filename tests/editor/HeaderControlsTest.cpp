/*
 * Tests the plug-in window's header: typing the word PUMP toggles "pumpEnabled" and sets a status
 * message with a tick countdown, and the lookahead and output knobs show their value in their
 * caption only while dragged. They also check that the spectral button writes the selected input's
 * band mode, that the timer derives "spectralMode" and forwards meter levels past a dead band,
 * that selection rebinds the parameter panel, and that ticks repaint only on a change.
 * HeaderControlsTestAccess exposes the editor's private members, and the fixture simulates clicks,
 * drags and host automation on a prepared processor.
 */
#include "editor/VandrellAudioProcessorEditor.h"
#include "processor/VandrellAudioProcessor.h"
#include "tests/editor/ParameterPanelTestAccess.h"
#include "tests/support/ComponentTesting.h"

#include <gtest/gtest.h>

namespace Vandrell
{
// Reaches into the window for the header controls, the timer and the typed word.
struct HeaderControlsTestAccess
{
    explicit HeaderControlsTestAccess (VandrellAudioProcessorEditor& e) : editor (e) {}

    // Each accessor returns the editor's own member by reference, so a test acts on the live
    // control and not on a copy.
    juce::Slider& lookaheadKnob() { return editor.lookaheadKnob; }
    juce::Slider& outputKnob() { return editor.outputKnob; }
    juce::String lookaheadCaption() const { return editor.lookaheadLabel.getText(); }
    juce::String outputCaption() const { return editor.outputLabel.getText(); }
    juce::TextButton& spectralButton() { return editor.spectralButton; }
    SidechainSelector& selector() { return editor.sidechainSelector; }
    SpectralShapeEditor& shapeEditor() { return editor.shapeEditor; }
    ParameterPanel& panel() { return editor.parameterPanel; }

    // Sends one character through the editor's keyPressed as a keyboard would, and returns whether
    // the editor consumed it.
    bool type (juce::juce_wchar character)
    {
        // The key code is always upper case. Shift is added only when the character was already an
        // upper-case letter: 'P' gives code 'P' with shift, 'p' gives code 'P' with no modifier,
        // and '3' gives no modifier because it is not a letter.
        const auto upper = juce::CharacterFunctions::toUpperCase (character);
        const auto mods = upper == character && juce::CharacterFunctions::isLetter (character)
                            ? juce::ModifierKeys::shiftModifier : 0;
        return editor.keyPressed (juce::KeyPress ((int) upper, juce::ModifierKeys (mods), character), &editor);
    }

    // The countdown is the number of timer ticks the status message has left, and tick() runs one
    // timer callback by hand so tests need no message loop.
    const juce::String& typedKeys() const { return editor.typedKeys; }
    const juce::String& statusMessage() const { return editor.statusMessage; }
    int statusCountdown() const { return editor.statusCountdown; }
    void tick() { editor.timerCallback(); }

    VandrellAudioProcessorEditor& editor;
};
} // namespace Vandrell

using namespace Vandrell;
using namespace Vandrell::ComponentTesting;

namespace
{
// Each test gets a processor prepared at 48 kHz with 256-sample blocks and releases it afterwards.
struct HeaderControlsTest : ::testing::Test
{
    HeaderControlsTest() { processor.prepareToPlay (48000.0, 256); }
    ~HeaderControlsTest() override { processor.releaseResources(); }

    // Converts a plain value to the normalised range and sets it with host notification, which is
    // how automation from a host arrives.
    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the parameter's plain (unnormalised) value.
    float value (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    // A click on the input's sidechain button, as the user selects it.
    void select (int input)
    {
        // A mouse press at the button's centre is enough to select. The ASSERT only ends this
        // helper on failure, and the calling test then goes on.
        auto& button = *access.selector().getButton (input);
        button.mouseDown (mouseEventAt (button, button.getLocalBounds().getCentre().toFloat()));
        ASSERT_EQ (access.selector().getSelectedInput(), input);
    }

    // What a click on a toggling button does: flip its state, then run its handler.
    void clickSpectralButton()
    {
        auto& button = access.spectralButton();
        // The state is flipped without notification, so the only handler that runs is the explicit
        // onClick call below.
        button.setToggleState (! button.getToggleState(), juce::dontSendNotification);
        button.onClick();
    }

    // A mouse drag on a header knob: press, the knob moves to each value, release.
    void drag (juce::Slider& knob, std::initializer_list<double> values, std::function<void()> whileDragging)
    {
        // Every value is set with synchronous notification, so the knob's listeners have run
        // before whileDragging checks the captions and before the mouse is released.
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        knob.mouseDown (mouseEventAt (knob, centre));
        for (auto v : values)
            knob.setValue (v, juce::sendNotificationSync);
        whileDragging();
        knob.mouseUp (mouseEventAt (knob, centre));
    }

    // Members are built in declaration order: the processor first, then the editor that uses it,
    // then the access that wraps the editor.
    VandrellAudioProcessor processor;
    VandrellAudioProcessorEditor editor { processor };
    HeaderControlsTestAccess access { editor };
};
} // namespace

//==============================================================================
TEST_F (HeaderControlsTest, TypedWordTogglesPumpAndSaysSo)
{
    struct Case
    {
        const char* what;
        const char* keys;
        // One character per key typed; 'n' means the editor passed the key on.
        const char* consumed;   // 'y' where keyPressed returns true
        bool pumpOn;            // "pumpEnabled" afterwards, from off
        const char* typedAfter;
        const char* status;
    };

    // A space or a digit is passed on and does not break the word. "PUMPUMP" toggles once and
    // keeps "UMP" as a new start. "PUMPPUMP" toggles twice and so ends off. "PUMXP" leaves "UMXP",
    // so only the last four typed letters are kept.
    const Case cases[] {
        { "the word", "PUMP", "yyyy", true, "", "PUMP MODE ACTIVATED" },
        { "lower case", "pump", "yyyy", true, "", "PUMP MODE ACTIVATED" },
        { "mixed case", "pUmP", "yyyy", true, "", "PUMP MODE ACTIVATED" },
        { "a leading letter", "XPUMP", "yyyyy", true, "", "PUMP MODE ACTIVATED" },
        { "a space is passed on", "PU MP", "yynyy", true, "", "PUMP MODE ACTIVATED" },
        { "twice in a row: once", "PUMPUMP", "yyyyyyy", true, "UMP", "PUMP MODE ACTIVATED" },
        { "the word twice: back off", "PUMPPUMP", "yyyyyyyy", false, "", "PUMP MODE DEACTIVATED" },
        { "not yet", "PUM", "yyy", false, "PUM", "" },
        { "digits are not letters", "PU3MP", "yynyy", true, "", "PUMP MODE ACTIVATED" },
        { "only the last four count", "PUMXP", "yyyyy", false, "UMXP", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh processor and window per case make pump start off, with no typed letters and no
        // status.
        VandrellAudioProcessor freshProcessor;
        VandrellAudioProcessorEditor freshEditor { freshProcessor };
        HeaderControlsTestAccess window { freshEditor };

        juce::String consumed;
        for (auto* k = c.keys; *k != 0; ++k)
            consumed << (window.type ((juce::juce_wchar) *k) ? "y" : "n");

        EXPECT_EQ (consumed, c.consumed);
        EXPECT_EQ (freshProcessor.parameters.getRawParameterValue (ParamIDs::pumpEnabled)->load(), c.pumpOn ? 1.0f : 0.0f);
        EXPECT_EQ (window.typedKeys(), c.typedAfter);
        EXPECT_EQ (window.statusMessage(), c.status);
        // A new status message starts the countdown at 90, and with no message it stays at 0.
        EXPECT_EQ (window.statusCountdown(), juce::String (c.status).isEmpty() ? 0 : 90);
    }
}

TEST_F (HeaderControlsTest, NewStatusMessageReplacesTheOldAndRestartsItsTicks)
{
    for (auto k : { 'P', 'U', 'M', 'P' })
        access.type ((juce::juce_wchar) k);

    // Each tick takes one from the countdown: 90 less 40 ticks gives 50.
    for (int i = 0; i < 40; ++i)
        access.tick();
    EXPECT_EQ (access.statusCountdown(), 50);

    // Typing the word again in lower case still matches, replaces the message and restarts the
    // countdown at 90.
    for (auto k : { 'p', 'u', 'm', 'p' })
        access.type ((juce::juce_wchar) k);
    EXPECT_EQ (access.statusMessage(), "PUMP MODE DEACTIVATED");
    EXPECT_EQ (access.statusCountdown(), 90);
    EXPECT_EQ (value (ParamIDs::pumpEnabled), 0.0f);
}

//==============================================================================
TEST_F (HeaderControlsTest, KnobCaptionsShowTheValueOnlyWhileDragged)
{
    struct Case
    {
        // Pointers to member functions let one table cover both knobs and their captions.
        juce::Slider& (HeaderControlsTestAccess::*knob)();
        juce::String (HeaderControlsTestAccess::*caption)() const;
        double dragTo;
        const char* shown;
        const char* rest;
    };

    const Case cases[] {
        { &HeaderControlsTestAccess::lookaheadKnob, &HeaderControlsTestAccess::lookaheadCaption, 12.5, "12.5 ms", "Lookahead" },
        { &HeaderControlsTestAccess::lookaheadKnob, &HeaderControlsTestAccess::lookaheadCaption, 0.0, "0.0 ms", "Lookahead" },
        { &HeaderControlsTestAccess::outputKnob, &HeaderControlsTestAccess::outputCaption, 0.0, "+0.0 dB", "Output" },
        { &HeaderControlsTestAccess::outputKnob, &HeaderControlsTestAccess::outputCaption, 6.2, "+6.2 dB", "Output" },
        { &HeaderControlsTestAccess::outputKnob, &HeaderControlsTestAccess::outputCaption, -3.5, "-3.5 dB", "Output" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        auto& knob = (access.*c.knob)();

        // The knob first goes to 1.0 so that a target equal to the current value, such as 0.0,
        // still counts as a change during the drag.
        drag (knob, { 1.0, c.dragTo }, [&] { EXPECT_EQ ((access.*c.caption)(), c.shown); });
        EXPECT_EQ ((access.*c.caption)(), c.rest);
    }

    // The drags reached the parameters of the selected input and the output.
    EXPECT_NEAR (value (ParamIDs::inputLookahead (0)), 0.0f, 1.0e-4f);
    // The last output case dragged to -3.5, and the last lookahead case to 0.0 for input 0, which
    // is the selected input at start.
    EXPECT_NEAR (value (ParamIDs::outputGain), -3.5f, 1.0e-4f);
}

TEST_F (HeaderControlsTest, AutomationMovesTheKnobsButNotTheirCaptions)
{
    // Values written as host automation must move the knobs but leave the captions at their names.
    setParameter (ParamIDs::outputGain, 4.0f);
    setParameter (ParamIDs::inputLookahead (0), 7.5f);

    EXPECT_NEAR (access.outputKnob().getValue(), 4.0, 1.0e-4);
    EXPECT_NEAR (access.lookaheadKnob().getValue(), 7.5, 1.0e-4);
    EXPECT_EQ (access.outputCaption(), "Output");
    EXPECT_EQ (access.lookaheadCaption(), "Lookahead");

    // Re-binding the lookahead knob on a selection leaves its caption too.
    setParameter (ParamIDs::inputLookahead (2), 20.0f);
    // After selection the lookahead knob shows input 2's value, 20, so it has been bound to the
    // newly selected input.
    select (2);
    EXPECT_NEAR (access.lookaheadKnob().getValue(), 20.0, 1.0e-4);
    EXPECT_EQ (access.lookaheadCaption(), "Lookahead");
}

//==============================================================================
TEST_F (HeaderControlsTest, SpectralButtonFlipsTheSelectedInputsBandMode)
{
    // One tick first, so the starting state the timer derives is checked: no spectral input,
    // "spectralMode" off, overlay inactive.
    access.tick();
    EXPECT_FALSE (access.spectralButton().getToggleState());
    EXPECT_EQ (value (ParamIDs::spectralMode), 0.0f);
    EXPECT_FALSE (access.shapeEditor().isActive());

    // The click writes the band mode at once, but "spectralMode" and the overlay change only on
    // the next tick.
    clickSpectralButton();
    EXPECT_EQ (value (ParamIDs::inputBandMode (0)), 0.0f); // "Spectral"
    EXPECT_TRUE (access.spectralButton().getToggleState());

    access.tick();
    EXPECT_EQ (value (ParamIDs::spectralMode), 1.0f);
    EXPECT_TRUE (access.shapeEditor().isActive());

    // Another input shows its own band mode at once.
    select (3);
    // Input 3 is still Fullscale, so the button shows off as soon as it is selected, with no tick.
    EXPECT_FALSE (access.spectralButton().getToggleState());

    clickSpectralButton();
    EXPECT_EQ (value (ParamIDs::inputBandMode (3)), 0.0f);
    clickSpectralButton();
    // Clicking twice returns input 3 to Fullscale and leaves input 0 Spectral.
    EXPECT_EQ (value (ParamIDs::inputBandMode (3)), 1.0f); // "Fullscale"
    EXPECT_EQ (value (ParamIDs::inputBandMode (0)), 0.0f);

    // Host automation of the band mode reaches the button within a tick.
    setParameter (ParamIDs::inputBandMode (3), 0.0f);
    access.tick();
    EXPECT_TRUE (access.spectralButton().getToggleState());
}

TEST_F (HeaderControlsTest, SpectralModeFollowsTheInputsBandModes)
{
    // "spectralMode" must be on exactly when at least one of the four inputs is Spectral. The last
    // case returns to all Fullscale, checking that it turns off again.
    struct Case { std::array<int, 4> bandModes; bool anySpectral; }; // 0 "Spectral", 1 "Fullscale"
    const Case cases[] {
        { { 1, 1, 1, 1 }, false },
        { { 0, 1, 1, 1 }, true },
        { { 1, 1, 1, 0 }, true },
        { { 0, 0, 0, 0 }, true },
        { { 1, 1, 1, 1 }, false },
    };

    for (const auto& c : cases)
    {
        // Prints the four band modes, so a failure shows which case failed.
        SCOPED_TRACE (::testing::PrintToString (c.bandModes));
        for (int i = 0; i < 4; ++i)
            setParameter (ParamIDs::inputBandMode (i), (float) c.bandModes[(size_t) i]);

        // A host that writes "spectralMode" the other way is set back within one tick.
        setParameter (ParamIDs::spectralMode, c.anySpectral ? 0.0f : 1.0f);
        access.tick();

        EXPECT_EQ (value (ParamIDs::spectralMode), c.anySpectral ? 1.0f : 0.0f);
        EXPECT_EQ (access.shapeEditor().isActive(), c.anySpectral);
    }
}

TEST_F (HeaderControlsTest, TimerPassesLevelsOnlyBeyondTheirDeadBand)
{
    const auto& button = *access.selector().getButton (0);
    const auto publish = [this] (float reduction)
    {
        // Only input 0 gets a nonzero reduction, and the same value is passed as the second
        // argument.
        processor.meters.publish ({ reduction, 0.0f, 0.0f, 0.0f }, reduction);
        access.tick();
    };

    publish (0.5f);
    EXPECT_FLOAT_EQ (button.getLevel(), 0.5f);

    // A change of 0.005 from the shown 0.5 is inside the dead band, so the button keeps 0.5.
    publish (0.505f);
    EXPECT_FLOAT_EQ (button.getLevel(), 0.5f);

    // A change of 0.02 is beyond the dead band and is passed on.
    publish (0.52f);
    EXPECT_FLOAT_EQ (button.getLevel(), 0.52f);
}

//==============================================================================
TEST_F (HeaderControlsTest, SelectionRebindsThePanelButReClickingLeavesItAlone)
{
    auto& panel = access.panel();
    setParameter (ParamIDs::inputDuckAmount (3), 40.0f);

    // Selecting input 3 rebinds the panel and also asks the processor to analyse that input.
    select (3);
    EXPECT_EQ (panel.getSelectedInput(), 3);
    EXPECT_EQ (processor.requestedAnalyserInput.load(), 3);

    auto& amount = ParameterPanelTestAccess::amount (panel);
    EXPECT_DOUBLE_EQ (amount.getValue(), 40.0);
    // The panel's amount slider now writes input 3's parameter, and input 0 keeps 100.
    amount.setValue (55.0, juce::sendNotificationSync);
    EXPECT_NEAR (value ("input3_duckAmount"), 55.0f, 1.0e-4f);
    EXPECT_EQ (value (ParamIDs::inputDuckAmount (0)), 100.0f);

    // Selecting the already-selected input must leave the panel's attachments as they were rather
    // than rebuild them.
    const auto bound = ParameterPanelTestAccess::attachments (panel);
    select (3);
    EXPECT_EQ (ParameterPanelTestAccess::attachments (panel), bound);
    EXPECT_EQ (processor.requestedAnalyserInput.load(), 3);
}

//==============================================================================
namespace
{
// Counts the repaints a component asks for: the framework tells a component's image cache of
// each one before anything else.
struct RepaintCounter : juce::CachedComponentImage
{
    // Counts every full or partial invalidation and reports each as handled.
    int repaints = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++repaints; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return true; }
    void releaseResources() override {}
};

RepaintCounter& countRepaints (juce::Component& component)
{
    auto* counter = new RepaintCounter();
    // From this call the component owns the counter, and the returned reference stays valid as
    // long as the component does.
    component.setCachedComponentImage (counter); // owned by the component from here on
    // Counting restarts here, so anything set off by installing the counter is not counted.
    counter->repaints = 0;
    return *counter;
}
} // namespace

TEST_F (HeaderControlsTest, TicksRepaintTheShapeOverlayAndReleaseKnobOnlyForAChange)
{
    // A repaint of the overlay repaints the spectrum display under it, for the same picture.
    auto& panel = access.panel();
    auto& release = ParameterPanelTestAccess::release (panel);
    // One tick of each timer first lets both settle before counting starts.
    access.tick();
    ParameterPanelTestAccess::tick (panel);

    auto& overlay = countRepaints (access.shapeEditor());
    auto& knob = countRepaints (release);

    for (int i = 0; i < 10; ++i)
    {
        access.tick();
        ParameterPanelTestAccess::tick (panel);
    }

    // Ten ticks with nothing changed must cause no repaint of either component.
    EXPECT_EQ (overlay.repaints, 0);
    EXPECT_EQ (knob.repaints, 0);

    // The overlay turns active with the first spectral input: it shows its shape then.
    setParameter (ParamIDs::inputBandMode (0), 0.0f);
    access.tick();
    EXPECT_GT (overlay.repaints, 0);

    // Leaving tempo sync binds the release knob to its parameter again, which gives the knob the
    // parameter's own mapping until the next tick sets the knob's range and skew: the pointer
    // moves without a change of value, so the knob repaints.
    processor.hostTempoKnown = true;
    // Turning release sync on and off again for input 0 rebinds the release knob. hostTempoKnown
    // is set first, before the switch.
    setParameter (ParamIDs::inputReleaseSyncEnabled (0), 1.0f);
    ParameterPanelTestAccess::tick (panel);
    setParameter (ParamIDs::inputReleaseSyncEnabled (0), 0.0f);
    ParameterPanelTestAccess::tick (panel);

    // The pointer position is taken before the tick that sets the knob's range and skew.
    const auto boundAt = release.valueToProportionOfLength (release.getValue());
    knob.repaints = 0;
    ParameterPanelTestAccess::tick (panel);
    // This checks the premise: if the tick no longer moves the pointer, the repaint check below
    // would prove nothing.
    ASSERT_NE (release.valueToProportionOfLength (release.getValue()), boundAt) << "the tick no longer moves the pointer";
    EXPECT_GT (knob.repaints, 0);
}
