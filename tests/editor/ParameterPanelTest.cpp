/*
 * Tests the parameter panel against a real processor's parameter state. The panel's knobs are
 * reached through a test-access class, and the host's view is recorded through processor
 * listeners. The tests cover knob layout at several sizes, and rebinding the knobs when another
 * input is selected. They also cover the release knob switching between milliseconds and tempo
 * divisions, and the begin/value/end gesture order reported for each edit. The rest checks the
 * mute caption, the release-shape menu result, the division texts, and the shape preview curves
 * and menu item painting.
 */
#include "editor/ParameterPanel.h"
#include "editor/ReleaseShapeMenuItem.h"
#include "processor/VandrellAudioProcessor.h"
#include "tests/editor/ParameterPanelTestAccess.h"
#include "tests/support/ComponentTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace Vandrell;
using Access = ParameterPanelTestAccess;

namespace
{
// Gives each test a fresh processor and a panel bound to its parameters. Helpers read and write
// parameters in their real units, not 0..1.
class ParameterPanelTest : public ::testing::Test
{
protected:
    // Reads the raw value in the parameter's own units, for example milliseconds.
    float raw (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    void setRaw (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // Converts the real value to 0..1 and notifies the host, the same path host automation
        // takes.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    VandrellAudioProcessor processor;
    ParameterPanel panel { processor.parameters, processor };
};

// The release knob's skew with 100 ms at the middle of 10..2000 ms.
const double msSkew = std::log (0.5) / std::log (90.0 / 1990.0);
} // namespace

//==============================================================================
TEST_F (ParameterPanelTest, KnobsSitInFiveColumnsCappedAt110)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> amount, release, mute;
    };

    // Expected bounds of three knobs. At small sizes a knob shrinks to 0 × 0 and sits at its
    // cell's centre; at 732 × 28 the amount knob's x = 88 is 33 + 110 / 2.
    const Case cases[] {
        { 732, 141, { 33, 15, 110, 110 }, { 447, 15, 110, 110 }, { 587, 15, 110, 110 } }, // the window at 100%
        { 658, 138, { 26, 14, 110, 110 }, { 398, 14, 110, 110 }, { 522, 14, 110, 110 } }, // smallest with the cap
        { 366, 70, { 30, 14, 42, 42 }, { 225, 14, 42, 42 }, { 292, 14, 42, 42 } },        // the window at 50%
        { 112, 141, { 26, 70, 0, 0 }, { 68, 70, 0, 0 }, { 84, 70, 0, 0 } },                // too narrow: empty knobs
        { 732, 28, { 88, 14, 0, 0 }, { 502, 14, 0, 0 }, { 642, 14, 0, 0 } },               // too low: empty knobs
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        panel.setSize (c.width, c.height);

        // Only three knobs have exact rectangles; the order check below covers all five.
        EXPECT_EQ (Access::amount (panel).getBounds(), c.amount);
        EXPECT_EQ (Access::release (panel).getBounds(), c.release);
        EXPECT_EQ (Access::mute (panel).getBounds(), c.mute);

        // On screen: AMOUNT, ATTACK, HOLD, RELEASE, MUTE from left to right.
        EXPECT_LE (Access::amount (panel).getX(), Access::attack (panel).getX());
        EXPECT_LE (Access::attack (panel).getX(), Access::hold (panel).getX());
        EXPECT_LE (Access::hold (panel).getX(), Access::release (panel).getX());
        EXPECT_LE (Access::release (panel).getX(), Access::mute (panel).getX());
    }
}

// The window shows another input while a knob is held (a second pointer, or the host's own
// doing): the held gesture ends on the parameter it began on, and the rest of the drag edits
// nothing, neither there nor on the input now shown.
TEST_F (ParameterPanelTest, AnotherInputShownMidDragEndsTheHeldGesture)
{
    struct GestureLog final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ({ 'p', index }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index }); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index }); }
        std::vector<std::pair<char, int>> events;
    } log;

    panel.setSize (732, 141);
    auto& amount = Access::amount (panel);
    const auto pressAt = amount.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // Builds a mouse event moved `down` pixels below the press point; any nonzero offset is marked
    // as a drag.
    const auto at = [&] (float down)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pressAt.translated (0.0f, down), {},
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &amount, &amount, now, pressAt, now, 1, down != 0.0f);
    };
    // Index of input 0's amount parameter, the one the gesture begins on.
    const auto first = processor.parameters.getParameter (ParamIDs::inputDuckAmount (0))->getParameterIndex();

    processor.addListener (&log);
    amount.mouseDown (at (0.0f));
    amount.mouseDrag (at (20.0f));
    const auto heldAt = raw (ParamIDs::inputDuckAmount (0));
    // Switches input while the button is still held, between two drag steps.
    panel.setSelectedInput (1);
    amount.mouseDrag (at (40.0f));
    amount.mouseUp (at (40.0f));
    processor.removeListener (&log);

    ASSERT_GE (log.events.size(), 3u);
    // The first event begins the gesture on input 0's amount and the last event ends it there.
    EXPECT_EQ (log.events.front(), std::make_pair ('b', first));
    EXPECT_EQ (log.events.back(), std::make_pair ('e', first));
    // Every event between begin and end is a value change on that same parameter, never on input
    // 1.
    for (auto event = log.events.begin() + 1; event + 1 != log.events.end(); ++event)
        EXPECT_EQ (*event, std::make_pair ('p', first));
    // Dragging down lowered the amount from its default of 100.
    EXPECT_LT (heldAt, 100.0f) << "the drag edited nothing before the switch";
    // The drag after the switch left input 0's value where it was when the switch happened.
    EXPECT_EQ (raw (ParamIDs::inputDuckAmount (0)), heldAt);
    EXPECT_EQ (raw (ParamIDs::inputDuckAmount (1)), 100.0f) << "the input shown now was edited";
}

TEST_F (ParameterPanelTest, PaintsAtAnySize)
{
    // Includes one-pixel and empty sizes; any fault while painting fails the test.
    for (auto size : { juce::Point<int> { 732, 141 }, { 12, 12 }, { 1, 1 }, { 0, 0 } })
    {
        panel.setSize (size.x, size.y);
        ComponentTesting::snapshot (panel);
    }
}

//==============================================================================
TEST_F (ParameterPanelTest, KnobsEditTheSelectedInput)
{
    struct Case
    {
        // Each case pairs a knob accessor with the ID function for its parameter, so the same loop
        // checks all five knobs.
        VandrellKnob& (*knob) (ParameterPanel&);
        juce::String (*id) (int);
        float value;
        const char* shown;
    };

    const Case cases[] {
        { Access::amount, ParamIDs::inputDuckAmount, 42.5f, "42.5%" },
        { Access::attack, ParamIDs::inputAttackTime, 3.2f, "3.2 ms" },
        { Access::release, ParamIDs::inputReleaseTime, 250.0f, "250 ms" },
        { Access::hold, ParamIDs::inputHoldTime, 12.0f, "12.0 ms" },
        { Access::mute, ParamIDs::inputMuteLength, 20.5f, "20.5 ms" },
    };

    // Uses input 3 so a write to the wrong input shows up as a change on input 0.
    panel.setSelectedInput (3);
    ASSERT_EQ (panel.getSelectedInput(), 3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id (3));
        const auto before = raw (c.id (0));

        // A synchronous notification writes to the parameter before the next line reads it.
        c.knob (panel).setValue (c.value, juce::sendNotificationSync);

        EXPECT_NEAR (raw (c.id (3)), c.value, 1.0e-3f);
        EXPECT_EQ (raw (c.id (0)), before);
        // Each knob formats its own value text; the expected strings include the unit.
        EXPECT_EQ (c.knob (panel).getDisplayedValueText(), c.shown);
    }
}

TEST_F (ParameterPanelTest, KnobsShowTheNewInputsValuesAndItsAutomation)
{
    setRaw (ParamIDs::inputDuckAmount (2), 60.0f);
    setRaw (ParamIDs::inputReleaseTime (2), 500.0f);
    setRaw (ParamIDs::inputMuteEnabled (2), 1.0f);

    // Input 0 is still shown, so input 2's mute does not appear yet.
    EXPECT_FALSE (Access::mute (panel).getToggleState());
    panel.setSelectedInput (2);

    EXPECT_DOUBLE_EQ (Access::amount (panel).getValue(), 60.0);
    EXPECT_DOUBLE_EQ (Access::release (panel).getValue(), 500.0);
    EXPECT_TRUE (Access::mute (panel).getToggleState());

    // Automation while bound moves the knob.
    setRaw (ParamIDs::inputDuckAmount (2), 25.0f);
    // While input 2 is shown, automation on it moves the knob at once, without a tick.
    EXPECT_DOUBLE_EQ (Access::amount (panel).getValue(), 25.0);

    // The previous input's automation no longer does.
    setRaw (ParamIDs::inputDuckAmount (0), 10.0f);
    // The old binding to input 0 is gone, so its change leaves the knob at 25.
    EXPECT_DOUBLE_EQ (Access::amount (panel).getValue(), 25.0);
}

TEST_F (ParameterPanelTest, SameOrInvalidSelectionLeavesTheBindingsAlone)
{
    panel.setSelectedInput (1);
    // The attachments are recorded so the loop can confirm they were not rebuilt.
    const auto bound = Access::attachments (panel);

    // Input 1 is already selected, and -1, 4 and 100 lie outside inputs 0..3. Each call must leave
    // both the selection and the attachments as they were.
    for (int index : { 1, -1, 4, 100 })
    {
        SCOPED_TRACE (index);
        panel.setSelectedInput (index);
        EXPECT_EQ (panel.getSelectedInput(), 1);
        EXPECT_EQ (Access::attachments (panel), bound);
    }
}

TEST_F (ParameterPanelTest, MuteCaptionSwitchesTheSelectedInputsSilenceWindow)
{
    panel.setSize (732, 141);
    panel.setSelectedInput (2);
    auto& mute = Access::mute (panel);
    ComponentTesting::paintOnly (mute); // lays out the caption area

    // A press at y = 5 hits the caption strip laid out by the paint above; each press toggles
    // input 2's mute.
    mute.mouseDown (ComponentTesting::mouseEventAt (mute, { mute.getWidth() / 2.0f, 5.0f }));
    EXPECT_EQ (raw (ParamIDs::inputMuteEnabled (2)), 1.0f);
    EXPECT_EQ (raw (ParamIDs::inputMuteEnabled (0)), 0.0f);

    mute.mouseDown (ComponentTesting::mouseEventAt (mute, { mute.getWidth() / 2.0f, 5.0f }));
    EXPECT_EQ (raw (ParamIDs::inputMuteEnabled (2)), 0.0f);
}

//==============================================================================
TEST_F (ParameterPanelTest, WithoutHostTempoReleaseStaysInMilliseconds)
{
    auto& release = Access::release (panel);

    for (float syncEnabled : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (syncEnabled);
        // Both sync settings must show milliseconds while the host reports no tempo.
        setRaw (ParamIDs::inputReleaseSyncEnabled (0), syncEnabled);
        Access::tick (panel);

        release.onValueClick(); // does nothing without a tempo
        Access::tick (panel);

        // The click wrote nothing, so the sync parameter keeps the value set above.
        EXPECT_EQ (raw (ParamIDs::inputReleaseSyncEnabled (0)), syncEnabled);
        EXPECT_TRUE (Access::releaseBound (panel));
        // 35 ms is the default release time.
        EXPECT_EQ (release.getDisplayedValueText(), "35 ms");
        EXPECT_FALSE (release.isShowingSyncMarker());
        EXPECT_EQ (release.getMinimum(), 10.0);
        EXPECT_EQ (release.getMaximum(), 2000.0);
        // The milliseconds skew puts 100 ms at the knob's midpoint.
        EXPECT_NEAR (release.getSkewFactor(), msSkew, 1.0e-9);
    }
}

TEST_F (ParameterPanelTest, ReleaseSyncSwitchesBetweenDivisionsAndMilliseconds)
{
    processor.hostTempoKnown = true;
    auto& release = Access::release (panel);

    // Value click: sync on, the default division "1/8" on a twelve-step knob.
    release.onValueClick();
    // With a tempo known, the value click switches sync on and unbinds the knob from the release
    // time.
    EXPECT_EQ (raw (ParamIDs::inputReleaseSyncEnabled (0)), 1.0f);
    EXPECT_FALSE (Access::releaseBound (panel));
    EXPECT_EQ (release.getDisplayedValueText(), "1/8");
    EXPECT_TRUE (release.isShowingSyncMarker());
    EXPECT_EQ (release.getMinimum(), 0.0);
    EXPECT_EQ (release.getMaximum(), 11.0);
    EXPECT_EQ (release.getInterval(), 1.0);
    // The default division is index 7 of 0..11, shown as "1/8".
    EXPECT_EQ (release.getValue(), 7.0);
    EXPECT_NEAR (release.getSkewFactor(), msSkew, 1.0e-9); // kept from milliseconds mode

    // Turning the knob writes the division at index / 11 and shows it at once.
    release.setValue (3.0, juce::sendNotificationSync);
    auto* division = processor.parameters.getParameter (ParamIDs::inputReleaseSyncDivision (0));
    // The division parameter stores index / 11 in its 0..1 value: 3 gives 3/11, shown as "1/32D".
    EXPECT_FLOAT_EQ (division->getValue(), 3.0f / 11.0f);
    EXPECT_EQ (raw (ParamIDs::inputReleaseSyncDivision (0)), 3.0f);
    EXPECT_EQ (release.getDisplayedValueText(), "1/32D");
    EXPECT_EQ (raw (ParamIDs::inputReleaseTime (0)), 35.0f); // the milliseconds are left alone

    // A division set elsewhere shows at the next tick, the knob turned to it, and nothing is
    // written back.
    setRaw (ParamIDs::inputReleaseSyncDivision (0), 10.0f);
    Access::tick (panel);
    // After the tick the knob follows the external value 10, "1/4", and writes nothing back.
    EXPECT_EQ (release.getDisplayedValueText(), "1/4");
    EXPECT_EQ (release.getValue(), 10.0);
    EXPECT_EQ (raw (ParamIDs::inputReleaseSyncDivision (0)), 10.0f);

    // Value click again: back to milliseconds, bound to the release time with its midpoint skew.
    release.onValueClick();
    Access::tick (panel);
    EXPECT_EQ (raw (ParamIDs::inputReleaseSyncEnabled (0)), 0.0f);
    // Back in milliseconds, the knob is bound again and shows the release time untouched during
    // sync.
    EXPECT_TRUE (Access::releaseBound (panel));
    EXPECT_FALSE (release.isShowingSyncMarker());
    EXPECT_EQ (release.getDisplayedValueText(), "35 ms");
    EXPECT_EQ (release.getMinimum(), 10.0);
    EXPECT_EQ (release.getMaximum(), 2000.0);
    EXPECT_NEAR (release.getSkewFactor(), msSkew, 1.0e-9);

    release.setValue (400.0, juce::sendNotificationSync);
    // The rebound knob writes the release time directly.
    EXPECT_EQ (raw (ParamIDs::inputReleaseTime (0)), 400.0f);
}

TEST_F (ParameterPanelTest, InputAlreadySyncedIsShownInDivisionsWithTheParameterSkew)
{
    processor.hostTempoKnown = true;
    setRaw (ParamIDs::inputReleaseSyncEnabled (1), 1.0f);
    setRaw (ParamIDs::inputReleaseSyncDivision (1), 2.0f);

    panel.setSelectedInput (1);
    auto& release = Access::release (panel);

    // Index 2 of the divisions is "1/16T".
    EXPECT_EQ (release.getDisplayedValueText(), "1/16T");
    EXPECT_EQ (release.getValue(), 2.0);
    // The expected skew is 0.3, not the milliseconds skew kept when sync is switched on from the
    // knob.
    EXPECT_NEAR (release.getSkewFactor(), 0.3, 1.0e-6);

    // The host stops reporting a tempo: milliseconds again at the next tick.
    processor.hostTempoKnown = false;
    // Dropping the tempo is noticed only on the next tick, which rebinds the knob to milliseconds.
    Access::tick (panel);
    EXPECT_TRUE (Access::releaseBound (panel));
    EXPECT_EQ (release.getDisplayedValueText(), "35 ms");
}

namespace
{
// Every change and gesture the processor reports to its host, in order.
struct HostRecord final : public juce::AudioProcessorListener
{
    enum class Kind { begin, value, end };
    struct Event
    {
        Kind kind;
        juce::String id;
        float value;
    };

    // Registers on construction and unregisters in the destructor, so events are recorded only
    // while the object lives.
    explicit HostRecord (VandrellAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecord() override { processor.removeListener (this); }

    juce::String idOf (int index) const
    {
        // Maps the listener's parameter index to its string ID. The number itself is used when the
        // parameter has no ID.
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
        return parameter != nullptr ? parameter->paramID : juce::String (index);
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        // The listener receives the 0..1 value, so the expected values below are normalised.
        events.push_back ({ Kind::value, idOf (index), value });
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::begin, idOf (index), 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::end, idOf (index), 0.0f });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    VandrellAudioProcessor& processor;
    std::vector<Event> events;
};
} // namespace

// Each edit the panel makes is one gesture around its values, each value in 0..1, and only on
// the parameter the user touched; showing another input, synced or not, changes nothing.
TEST_F (ParameterPanelTest, EditsAreWholeGesturesAndShowingAnotherInputWritesNothing)
{
    processor.hostTempoKnown = true;
    setRaw (ParamIDs::inputReleaseTime (2), 35.0f);
    auto& release = Access::release (panel);
    using Kind = HostRecord::Kind;

    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::vector<HostRecord::Event> expected;
    };
    // Each case runs with a fresh record, and the panel is ticked afterwards. Selection changes
    // must produce no events, and edits must produce exactly begin, the values, and end on one
    // parameter.
    const Case cases[] = {
        { "sync on", [&] { release.onValueClick(); },
          { { Kind::begin, ParamIDs::inputReleaseSyncEnabled (0), 0.0f }, { Kind::value, ParamIDs::inputReleaseSyncEnabled (0), 1.0f },
            { Kind::end, ParamIDs::inputReleaseSyncEnabled (0), 0.0f } } },
        { "a division by the wheel", [&] { release.setValue (3.0, juce::sendNotificationSync); },
          { { Kind::begin, ParamIDs::inputReleaseSyncDivision (0), 0.0f }, { Kind::value, ParamIDs::inputReleaseSyncDivision (0), 3.0f / 11.0f },
            { Kind::end, ParamIDs::inputReleaseSyncDivision (0), 0.0f } } },
        { "a division dragged over two steps", [&]
          {
              // What the slider calls at the start and end of a mouse drag.
              if (release.onDragStart)
                  release.onDragStart();
              // A drag over two steps reports two values inside one gesture: 4/11 and 5/11.
              release.setValue (4.0, juce::sendNotificationSync);
              release.setValue (5.0, juce::sendNotificationSync);
              if (release.onDragEnd)
                  release.onDragEnd();
          },
          { { Kind::begin, ParamIDs::inputReleaseSyncDivision (0), 0.0f }, { Kind::value, ParamIDs::inputReleaseSyncDivision (0), 4.0f / 11.0f },
            { Kind::value, ParamIDs::inputReleaseSyncDivision (0), 5.0f / 11.0f }, { Kind::end, ParamIDs::inputReleaseSyncDivision (0), 0.0f } } },
        { "show input 2 while input 0 is synced", [&] { panel.setSelectedInput (2); }, {} },
        { "back to input 0", [&] { panel.setSelectedInput (0); }, {} },
        { "a shape from the menu", [&] { Access::menuResultHandler (panel) (3); },
          { { Kind::begin, ParamIDs::inputReleaseShape (0), 0.0f }, { Kind::value, ParamIDs::inputReleaseShape (0), 0.4f },
            { Kind::end, ParamIDs::inputReleaseShape (0), 0.0f } } },
        { "mute on", [&] { Access::mute (panel).onToggle (true); },
          { { Kind::begin, ParamIDs::inputMuteEnabled (0), 0.0f }, { Kind::value, ParamIDs::inputMuteEnabled (0), 1.0f },
            { Kind::end, ParamIDs::inputMuteEnabled (0), 0.0f } } },
        { "show input 3 with nothing synced there", [&] { panel.setSelectedInput (3); }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostRecord record (processor);
        c.act();
        Access::tick (panel);
        EXPECT_EQ (record.events.size(), c.expected.size());
        for (size_t i = 0; i < std::min (c.expected.size(), record.events.size()); ++i)
        {
            EXPECT_EQ (record.events[i].kind, c.expected[i].kind) << i;
            EXPECT_EQ (record.events[i].id, c.expected[i].id) << i;
            EXPECT_FLOAT_EQ (record.events[i].value, c.expected[i].value) << i;
        }
    }
    // Index 7 is the default division; showing input 2 while input 0 was synced must not write it.
    EXPECT_EQ (raw (ParamIDs::inputReleaseSyncDivision (2)), 7.0f) << "input 2's division was rewritten";
}

// A wheel notch on RELEASE after the host switched what it edits (sync off or on, or its tempo
// gone) and before the panel's refresh: the notch is one whole gesture on the parameter the
// knob showed, and the next notch, after the refresh, edits the other.
TEST_F (ParameterPanelTest, AWheelNotchIsOneGestureOnWhatTheKnobShowed)
{
    struct Case
    {
        const char* what;
        bool syncedBefore;
        std::function<void()> hostSwitch;
        juce::String (*notchEdits) (int);
        juce::String (*nextEdits) (int);
    };
    // Each case names what the notch should edit before the panel's tick notices the switch, and
    // what the next notch edits after it.
    const Case cases[] = {
        { "the host turns sync off", true, [&] { setRaw (ParamIDs::inputReleaseSyncEnabled (0), 0.0f); },
          ParamIDs::inputReleaseSyncDivision, ParamIDs::inputReleaseTime },
        { "the host's tempo goes", true, [&] { processor.hostTempoKnown = false; },
          ParamIDs::inputReleaseSyncDivision, ParamIDs::inputReleaseTime },
        { "the host turns sync on", false, [&] { setRaw (ParamIDs::inputReleaseSyncEnabled (0), 1.0f); },
          ParamIDs::inputReleaseTime, ParamIDs::inputReleaseSyncDivision },
        { "nothing switched, synced", true, [] {}, ParamIDs::inputReleaseSyncDivision, ParamIDs::inputReleaseSyncDivision },
    };

    panel.setSize (732, 141);
    auto& release = Access::release (panel);
    auto eventTime = juce::Time::getCurrentTime();
    // Each notch sends one wheel event with deltaY = 50/256 at the knob's centre.
    const auto notch = [&]
    {
        // A wheel event of its own time: the slider takes two of one time as one.
        eventTime += juce::RelativeTime::milliseconds (10);
        const auto centre = release.getLocalBounds().getCentre().toFloat();
        const juce::MouseEvent wheelEvent { juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                            &release, &release, eventTime, centre, eventTime, 0, false };
        release.mouseWheelMove (wheelEvent, juce::MouseWheelDetails { 0.0f, 50.0f / 256.0f, false, false, false });
    };
    using Kind = HostRecord::Kind;
    const auto expectOneGesture = [] (const HostRecord& record, const juce::String& id)
    {
        // One notch is exactly begin, value and end, all on the same parameter ID.
        ASSERT_EQ (record.events.size(), 3u);
        EXPECT_EQ (record.events[0].kind, Kind::begin);
        EXPECT_EQ (record.events[1].kind, Kind::value);
        EXPECT_EQ (record.events[2].kind, Kind::end);
        for (const auto& event : record.events)
            EXPECT_EQ (event.id, id);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor.hostTempoKnown = true;
        // Division 5 is set in both sync states so each case starts with the same values.
        setRaw (ParamIDs::inputReleaseSyncEnabled (0), c.syncedBefore ? 1.0f : 0.0f);
        setRaw (ParamIDs::inputReleaseSyncDivision (0), 5.0f);
        Access::tick (panel);
        // The knob is bound to the release time only when sync is off.
        ASSERT_EQ (Access::releaseBound (panel), ! c.syncedBefore);

        c.hostSwitch();
        {
            HostRecord record (processor);
            // The switch has not been picked up by a tick yet, so this notch must still edit the
            // parameter the knob showed.
            notch();
            expectOneGesture (record, c.notchEdits (0));
        }

        Access::tick (panel);
        {
            HostRecord record (processor);
            notch();
            // After the tick, the notch edits whatever the host switched to.
            expectOneGesture (record, c.nextEdits (0));
        }
    }
}

// The MUTE caption shows the input's Mute however it changes (the host's automation on another
// thread, a loaded state), and a click switches it from what it shows.
TEST_F (ParameterPanelTest, MuteCaptionFollowsTheParameterAndAClickSwitchesFromIt)
{
    panel.setSize (732, 141);
    auto& mute = Access::mute (panel);
    ComponentTesting::paintOnly (mute); // lays out the caption area
    const auto clickCaption = [&] { mute.mouseDown (ComponentTesting::mouseEventAt (mute, { mute.getWidth() / 2.0f, 5.0f })); };

    const auto fromAnotherThread = [&] (float value)
    {
        // Writes on a separate thread and joins it, so the value is set before the panel's tick
        // reads it.
        std::thread host ([&] { setRaw (ParamIDs::inputMuteEnabled (0), value); });
        host.join();
    };
    const auto loadState = [&] (bool muted)
    {
        juce::MemoryBlock state;
        {
            // A second processor with only input 0's mute changed produces the state that is
            // loaded.
            VandrellAudioProcessor other;
            auto* parameter = other.parameters.getParameter (ParamIDs::inputMuteEnabled (0));
            parameter->setValueNotifyingHost (muted ? 1.0f : 0.0f);
            other.getStateInformation (state);
        }
        // Loading replaces all parameters at once, including input 0's mute.
        processor.setStateInformation (state.getData(), (int) state.getSize());
    };

    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool shown;
    };
    // Cases run in order, and each ends where it began. The last case starts with input 0's mute
    // off, so input 1's automation must leave the caption off.
    const Case cases[] = {
        { "automation on", [&] { fromAnotherThread (1.0f); }, true },
        { "automation off", [&] { fromAnotherThread (0.0f); }, false },
        { "a state with it on", [&] { loadState (true); }, true },
        { "a state with it off", [&] { loadState (false); }, false },
        { "another input's automation", [&] { setRaw (ParamIDs::inputMuteEnabled (1), 1.0f); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();
        Access::tick (panel);
        EXPECT_EQ (mute.getToggleState(), c.shown);
        // The caption's active look follows the same value as its toggle state.
        EXPECT_EQ (mute.isActive(), c.shown);

        // One click switches it, as one gesture; the caption shows the result.
        HostRecord record (processor);
        clickCaption();
        Access::tick (panel);
        EXPECT_EQ (raw (ParamIDs::inputMuteEnabled (0)), c.shown ? 0.0f : 1.0f);
        EXPECT_EQ (mute.getToggleState(), ! c.shown);
        // The click reports one gesture: begin, value, end.
        EXPECT_EQ (record.events.size(), 3u);

        // Restores the state the case began with, so the next case starts from `c.shown`.
        clickCaption(); // back to where the case began
        Access::tick (panel);
    }
}

TEST (ParameterPanelDivisions, TextsFollowTheDivisionIndex)
{
    // The twelve division texts in index order, from shortest to longest note.
    const char* texts[] { "1/32T", "1/32", "1/16T", "1/32D", "1/16", "1/8T",
                          "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/4D" };

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (ParameterPanel::divisionText (i), texts[i]);

    for (int outside : { -1, 12, 1000 })
        EXPECT_EQ (ParameterPanel::divisionText (outside), "1/8");
}

//==============================================================================
TEST_F (ParameterPanelTest, MenuResultWritesTheShapeOfTheInputSelectedWhenItArrives)
{
    // The handler is taken before the selection changes, the same way a menu opened on input 0
    // would hold it.
    auto onResult = Access::menuResultHandler (panel);

    // The selection changes while the menu is open.
    panel.setSelectedInput (2);
    // Menu result 4 means shape 3, written to input 2, the input selected when the result arrives.
    onResult (4);

    EXPECT_EQ (raw (ParamIDs::inputReleaseShape (2)), 3.0f); // "S-Curve"
    EXPECT_EQ (raw (ParamIDs::inputReleaseShape (0)), 5.0f); // untouched default "Punch"

    // 0 means the menu was dismissed; -1 and 7 map to no shape in 0..5. All three leave the shape
    // as it is.
    for (int dismissedOrUnknown : { 0, -1, 7 })
    {
        onResult (dismissedOrUnknown);
        EXPECT_EQ (raw (ParamIDs::inputReleaseShape (2)), 3.0f);
    }

    onResult (1);
    EXPECT_EQ (raw (ParamIDs::inputReleaseShape (2)), 0.0f); // "Linear"
}

TEST (ParameterPanelMenu, ResultAfterThePanelIsGoneDoesNothing)
{
    VandrellAudioProcessor processor;
    auto panel = std::make_unique<ParameterPanel> (processor.parameters, processor);
    auto onResult = Access::menuResultHandler (*panel);

    panel.reset();
    // The handler outlives the panel; calling it must not write the shape.
    onResult (2);

    EXPECT_EQ (processor.parameters.getRawParameterValue (ParamIDs::inputReleaseShape (0))->load(), 5.0f);
}

//==============================================================================
TEST (ReleaseShapeMenuItem, PreviewCurvesRiseFromZeroToOne)
{
    struct Case { int shape; float atHalf; };
    // Expected values at 0.5 for each shape, from 0 to 5. Shape 4 holds at 0 until 0.3 and then
    // rises exponentially over the remaining 0.7, so at 0.5 it has risen for 0.2 / 0.7 of that
    // span.
    const Case cases[] {
        { 0, 0.5f },
        { 1, (1.0f - std::exp (-2.5f)) / (1.0f - std::exp (-5.0f)) },
        { 2, std::log (6.0f) / std::log (11.0f) },
        { 3, 0.5f },
        { 4, (1.0f - std::exp (-5.0f * 0.2f / 0.7f)) / (1.0f - std::exp (-5.0f)) },
        { 5, std::pow ((1.0f - std::exp (-6.0f)) / (1.0f - std::exp (-12.0f)), 0.7f) },
        { 9, 0.5f }, // unknown shapes draw a line
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        // Every curve starts at 0 and ends at 1.
        EXPECT_NEAR (releaseShapePreview (c.shape, 0.0f), 0.0f, 1.0e-6f);
        EXPECT_NEAR (releaseShapePreview (c.shape, 0.5f), c.atHalf, 1.0e-5f);
        EXPECT_NEAR (releaseShapePreview (c.shape, 1.0f), 1.0f, 1.0e-5f);
    }

    // Hold+Release stays at 0 through its hold.
    EXPECT_EQ (releaseShapePreview (4, 0.29f), 0.0f);
}

TEST (ReleaseShapeMenuItem, CurrentShapeIsTintedNotTicked)
{
    ReleaseShapeMenuItem current (2, "Logarithmic", true);
    ReleaseShapeMenuItem other (3, "S-Curve", false);

    int w = 0, h = 0;
    current.getIdealSize (w, h);
    // The ideal size of a menu item is 140 × 28.
    EXPECT_EQ (w, 140);
    EXPECT_EQ (h, 28);

    for (auto* item : { &current, &other })
        item->setSize (140, 28);

    // A corner away from the preview and the name: tinted only for the current shape.
    const auto currentCorner = ComponentTesting::paintOnly (current).getPixelAt (138, 1);
    const auto otherCorner = ComponentTesting::paintOnly (other).getPixelAt (138, 1);

    EXPECT_GT (currentCorner.getAlpha(), 0);
    // The tint is checked for colour at full alpha, since it is drawn partly transparent.
    EXPECT_TRUE (ComponentTesting::isCyanish (currentCorner.withAlpha (1.0f)));
    EXPECT_EQ (otherCorner.getAlpha(), 0);

    // Both draw their preview curve inside the 28 x 20 box.
    for (auto* item : { &current, &other })
    {
        const auto image = ComponentTesting::paintOnly (*item);
        int curvePixels = 0;
        // Counts strongly opaque cyan pixels in x 4..31 and y 4..23, the 28 × 20 preview box.
        for (int y = 4; y < 24; ++y)
            for (int x = 4; x < 32; ++x)
                if (ComponentTesting::isCyanish (image.getPixelAt (x, y)) && image.getPixelAt (x, y).getAlpha() > 100)
                    ++curvePixels;

        EXPECT_GT (curvePixels, 20);
    }
}
