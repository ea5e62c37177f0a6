// The window used with the mouse, as a user does, through the built module's view in a host
// that plays with a tempo and records every edit the window sends: each control kind changes
// only what it shows, as one gesture (begin, perform..., end) per change, with values in 0..1;
// showing another sidechain input changes no parameter, whether the release is synced or not;
// and every gesture begun ends, whatever the user or the host does in its middle.
//
// Needs an X display with the XTEST extension (scripts/test.sh runs the tests under Xvfb).

#include "tests/support/HostStream.h"
#include "tests/support/ModuleFactory.h"

#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/support/PluginWindow.h" // last: the X headers' macros

#include <X11/keysym.h>

using namespace Steinberg;
using namespace Vandrell::Testing;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };
using Kind = RecordingComponentHandler::Kind;

// Where the window's controls are at 780 x 740 (window coordinates).
namespace At
{
const juce::Point<int> amountKnob { 112, 601 }, releaseKnob { 526, 601 };
const juce::Point<int> releaseCaption { 526, 556 }, releaseValue { 526, 648 }, muteCaption { 666, 556 };
const juce::Point<int> highPassSwitch { 40, 90 }, highPassStrip { 224, 104 }, highPassLabel { 217, 89 };
const juce::Point<int> spectralButton { 173, 32 }, bandEditor { 400, 330 };
const juce::Point<int> lookaheadKnob { 651, 25 }, outputKnob { 721, 25 };
juce::Point<int> sidechainButton (int index) { return { 24 + 8 + index * 169 + 100, 712 }; }
juce::Point<int> sidechainDot (int index) { return { 24 + 8 + index * 169 + 11, 709 }; }
} // namespace At

class WindowGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display: run under xvfb-run (scripts/test.sh does)";
        if (! pointer.isReady())
            GTEST_SKIP() << "the X server has no XTEST extension";
        pointer.press (false); // a test process that died with the button held left it down

        auto& module = ModuleFactory::open (bundle);
        ASSERT_TRUE (module.error().isEmpty()) << module.error();
        plugin = std::make_unique<ConnectedPlugin> (module, &hostContext);
        ASSERT_TRUE (plugin->isReady());
        titles = std::make_unique<ParameterTitles> (*plugin->controller);
        ASSERT_NE (titles->id ("Input 1 Release Division"), Vst::kNoParamId);

        ASSERT_EQ (plugin->controller->setComponentHandler (&handler), kResultOk);

        // The host plays at 120 BPM, so the window offers tempo sync.
        processing = std::make_unique<TempoProcessCalls> (*plugin->component);
        ASSERT_TRUE (processing->isReady());
        frame.eachTurn = [this] { processing->processBlock(); };

        parent = std::make_unique<HostParentWindow>();
        openView();
    }

    // The host opens the plug-in's view in its window.
    void openView()
    {
        view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
        ASSERT_NE (view, nullptr);
        ASSERT_EQ (view->setFrame (&frame), kResultOk);
        ASSERT_EQ (view->attached (parent->handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        attached = true;
        frame.run (600); // the window settles and its timers decide what the controls show
        origin = pointer.originOf (parent->xWindow());
        moveTo ({ 400, 450 }); // the pointer enters the window
        frame.run (100);
        handler.edits.clear();
    }

    void TearDown() override
    {
        Vandrell::Testing::closeView (view, attached);
        if (plugin != nullptr)
            plugin->controller->setComponentHandler (nullptr);
        processing.reset();
        plugin.reset();
        parent.reset();
    }

    // The pointer moved in steps, so that the plug-in sees a drag and not a jump.
    void moveTo (juce::Point<int> target, int steps = 1)
    {
        const auto from = current;
        for (int i = 1; i <= steps; ++i)
        {
            current = from + (target - from) * i / steps;
            pointer.moveTo (origin + current);
            frame.run (20);
        }
    }
    void click (juce::Point<int> at)
    {
        moveTo (at);
        pointer.click();
        frame.run (150);
    }
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        moveTo (from);
        frame.run (60);
        pointer.press (true);
        frame.run (60);
        moveTo (to, 6);
        frame.run (60);
        pointer.press (false);
        frame.run (150);
    }
    // Picks the item of a menu the last click opened: the menu's items share its height.
    void pickMenuItem (int item, int items, int minHeight)
    {
        juce::Rectangle<int> menu;
        frame.runUntil ([&] { return ! (menu = pointer.topmostWindow (parent->xWindow(), minHeight)).isEmpty(); }, 5000);
        ASSERT_FALSE (menu.isEmpty()) << "no menu opened";
        frame.run (300); // a menu takes no click in its first moments
        const auto at = menu.getPosition() - origin
                        + juce::Point<int> (menu.getWidth() / 2, menu.getHeight() * (2 * item + 1) / (2 * items));
        moveTo (at, 3);
        frame.run (100);
        click (at);
        frame.run (200);
    }

    double value (const juce::String& title) { return plugin->controller->getParamNormalized (titles->id (title)); }

    // A click in the window that sets a parameter, done once the host has it.
    void clickToSet (juce::Point<int> at, const char* title, double to)
    {
        click (at);
        EXPECT_TRUE (frame.runUntil ([&] { return std::abs (value (title) - to) < 1e-6; }, 5000)) << title << " was not set";
    }

    std::vector<double> parameterValues() const
    {
        std::vector<double> values;
        for (const auto& [title, id] : titles->ids)
            values.push_back (plugin->controller->getParamNormalized (id));
        return values;
    }

    // Runs the host until every parameter in `changes` was performed on and no gesture is open (a
    // slow build takes longer), then a while for the window's timers to follow the change.
    void runUntilGesturesClose (const std::set<juce::String>& changes)
    {
        frame.runUntil ([&]
        {
            std::map<Vst::ParamID, int> open;
            std::set<juce::String> performed;
            for (const auto& edit : handler.edits)
            {
                open[edit.id] += edit.kind == Kind::begin ? 1 : (edit.kind == Kind::end ? -1 : 0);
                if (edit.kind == Kind::perform)
                    performed.insert (titles->title (edit.id));
            }
            return std::includes (performed.begin(), performed.end(), changes.begin(), changes.end())
                   && std::all_of (open.begin(), open.end(), [] (auto& o) { return o.second == 0; });
        }, 5000);
        frame.run (300);
    }

    // Nothing changed since `before` but the parameters the window or the host was meant to change.
    void expectOnlyChanged (const std::vector<double>& before, const std::set<juce::String>& allowed) const
    {
        size_t i = 0;
        for (const auto& [title, id] : titles->ids)
        {
            const bool changed = plugin->controller->getParamNormalized (id) != before[i++];
            if (changed)
            {
                EXPECT_TRUE (allowed.count (title) > 0) << title << " changed";
            }
        }
    }

    Vst::HostApplication hostContext;
    ScreenPointer pointer;
    HostViewFrame frame;
    RecordingComponentHandler handler;
    std::unique_ptr<ConnectedPlugin> plugin;
    std::unique_ptr<ParameterTitles> titles;
    std::unique_ptr<TempoProcessCalls> processing;
    std::unique_ptr<HostParentWindow> parent;
    IPtr<IPlugView> view;
    bool attached = false;
    juce::Point<int> origin, current;
};

// What the window sent during one action: every perform inside an open gesture on its
// parameter, every gesture closed, every value in 0..1. Returns the parameters performed on.
std::set<juce::String> checkGestures (const std::vector<RecordingComponentHandler::Edit>& edits, const ParameterTitles& titles)
{
    std::map<Vst::ParamID, int> open;
    std::set<juce::String> performed;
    for (const auto& edit : edits)
    {
        const auto title = titles.title (edit.id);
        switch (edit.kind)
        {
            case Kind::begin: ++open[edit.id]; break;
            case Kind::end:
                EXPECT_GT (open[edit.id], 0) << "endEdit without beginEdit on " << title;
                --open[edit.id];
                break;
            case Kind::perform:
                performed.insert (title);
                EXPECT_GT (open[edit.id], 0) << "performEdit outside a gesture on " << title << " (" << edit.value << ")";
                EXPECT_TRUE (edit.value >= 0.0 && edit.value <= 1.0) << title << " sent " << edit.value;
                break;
        }
    }
    for (const auto& [id, count] : open)
        EXPECT_EQ (count, 0) << "gesture left open on " << titles.title (id);
    return performed;
}

double lastValue (const std::vector<RecordingComponentHandler::Edit>& edits, Vst::ParamID id)
{
    double last = -1.0;
    for (const auto& edit : edits)
        if (edit.kind == Kind::perform && edit.id == id)
            last = edit.value;
    return last;
}
} // namespace

// Each kind of control, used once with the mouse: the parameters it changes, each in one
// gesture, and the value the last perform sends where the action decides it.
TEST_F (WindowGestures, EveryControlSendsWholeGesturesWithValuesInRange)
{
    struct Action
    {
        const char* what;
        std::function<void()> act;
        std::set<juce::String> changes; // the parameters performed on, no other
        const char* decided;            // a parameter whose last value is known, or nullptr
        double expected;
    };

    const Action actions[] = {
        { "drag the AMOUNT knob down", [this] { drag (At::amountKnob, At::amountKnob + juce::Point<int> (0, 40)); },
          { "Input 1 Duck Amount" }, nullptr, 0.0 },
        { "click the high-pass switch", [this] { click (At::highPassSwitch); }, { "Input 1 HP Enabled" }, "Input 1 HP Enabled", 1.0 },
        { "drag the high-pass frequency", [this] { drag (At::highPassStrip, At::highPassStrip + juce::Point<int> (80, 0)); },
          { "Input 1 HP Freq" }, nullptr, 0.0 },
        { "click the MUTE caption", [this] { click (At::muteCaption); }, { "Input 1 Mute" }, "Input 1 Mute", 1.0 },
        { "click the enable dot of input 2", [this] { click (At::sidechainDot (1)); }, { "Input 2 Enabled" }, "Input 2 Enabled", 0.0 },
        { "pick the third release shape", [this] { click (At::releaseCaption); pickMenuItem (2, 6, 100); },
          { "Input 1 Shape" }, "Input 1 Shape", 0.4 },
        { "click the RELEASE value: tempo sync on", [this] { click (At::releaseValue); },
          { "Input 1 Release Sync" }, "Input 1 Release Sync", 1.0 },
        { "drag the RELEASE knob over the divisions", [this] { drag (At::releaseKnob, At::releaseKnob - juce::Point<int> (0, 60)); },
          { "Input 1 Release Division" }, nullptr, 0.0 },
        { "show input 3 with input 1 synced", [this] { click (At::sidechainButton (2)); }, {}, nullptr, 0.0 },
        { "show input 1 again", [this] { click (At::sidechainButton (0)); }, {}, nullptr, 0.0 },
        { "click the RELEASE value: tempo sync off", [this] { click (At::releaseValue); },
          { "Input 1 Release Sync" }, "Input 1 Release Sync", 0.0 },
        { "show input 4 with nothing synced", [this] { click (At::sidechainButton (3)); }, {}, nullptr, 0.0 },
        { "click SPECTRAL", [this] { click (At::spectralButton); }, { "Input 4 Spectral Mode", "Spectral Mode" }, "Input 4 Spectral Mode", 0.0 },
        // A band is the input's spectral shape, no parameter. Over its handle the pointer shows
        // the framework's dragging hand, decoded from its built-in image.
        { "draw a band in the band editor and hover it", [this]
          {
              frame.run (200);
              click (At::bandEditor);
              moveTo (At::bandEditor + juce::Point<int> (60, 0), 3);
              moveTo (At::bandEditor, 3);
              frame.run (200);
          },
          {}, nullptr, 0.0 },
    };

    for (const auto& action : actions)
    {
        SCOPED_TRACE (action.what);
        const auto before = parameterValues();

        handler.edits.clear();
        action.act();
        runUntilGesturesClose (action.changes);
        const auto edits = handler.edits;

        const auto performed = checkGestures (edits, *titles);
        EXPECT_EQ (performed, action.changes);
        if (action.decided != nullptr)
        {
            EXPECT_NEAR (lastValue (edits, titles->id (action.decided)), action.expected, 1e-6);
        }

        // Nothing changes that the window did not tell the host about.
        expectOnlyChanged (before, action.changes);
    }

    // The division drag picked divisions: twelfths of the range, and the release time kept.
    EXPECT_NE (value ("Input 1 Release Division"), 7.0 / 11.0);
    const auto steps = value ("Input 1 Release Division") * 11.0;
    EXPECT_NEAR (steps, std::round (steps), 1e-6);
    EXPECT_NEAR (value ("Input 3 Release Division"), 7.0 / 11.0, 1e-6) << "input 3's division was rewritten";
}

// A host whose loop is busy (each turn does 150 ms of its own work, as a loaded session's may):
// a drag's release still ends the gesture, without the user moving the mouse again. While the
// window paints, the plug-in waits for the X server, and the release arriving meanwhile is read
// off the connection with the answer, after which the connection no longer signals it.
TEST_F (WindowGestures, ADragEndsOnItsReleaseWhileTheHostIsBusy)
{
    frame.eachTurn = [this]
    {
        processing->processBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
    };
    const auto amount = titles->id ("Input 1 Duck Amount");

    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE ("drag " + juce::String (i + 1));
        handler.edits.clear();
        drag (At::amountKnob, At::amountKnob + juce::Point<int> (0, i % 2 == 0 ? 40 : -40));

        const auto ended = [&]
        {
            return std::any_of (handler.edits.begin(), handler.edits.end(),
                                [&] (auto& e) { return e.kind == Kind::end && e.id == amount; });
        };
        EXPECT_TRUE (frame.runUntil (ended, 4000)) << "the drag's gesture is still open after its release";
        checkGestures (handler.edits, *titles);
    }
}

// The paths through the middle of a gesture, as a user and a host take them: the view closed
// while a drag is held on each kind of control or while a menu is open, tempo sync switched by
// the host (or its tempo gone) while RELEASE is dragged, the host moving the division, and arrow
// keys pressed while the release-shape menu is open. Each path: every gesture the window began
// ends, nothing is performed outside one, and the window changes only what the user touched.
class WindowMidGesture : public WindowGestures,
                         public ::testing::WithParamInterface<std::string>
{
protected:
    // The button pressed at `at` and the pointer moved on by `by`: a drag under way, which has
    // sent its first value when it edits a parameter (a slow build takes longer).
    void hold (juce::Point<int> at, juce::Point<int> by, bool editsAParameter = true)
    {
        moveTo (at);
        frame.run (60);
        pointer.press (true);
        frame.run (60);
        moveTo (at + by, 4);
        frame.run (100);
        if (editsAParameter)
        {
            ASSERT_TRUE (frame.runUntil ([this]
            {
                return std::any_of (handler.edits.begin(), handler.edits.end(), [] (auto& e) { return e.kind == Kind::perform; });
            }, 5000)) << "the drag sent nothing";
        }
    }
    // The drag goes on by `by`, then the button is released.
    void letGo (juce::Point<int> by)
    {
        moveTo (current + by, 4);
        frame.run (60);
        pointer.press (false);
        frame.run (200);
    }
    void closeTheView() { Vandrell::Testing::closeView (view, attached); }
    // The host's automation moves a parameter (in its next process call, as it plays).
    void hostSets (const char* title, double value)
    {
        processing->automateInNextBlock (titles->id (title), value);
        frame.run (500); // the window's timers see it
    }
    void waitForMenu()
    {
        juce::Rectangle<int> menu;
        frame.runUntil ([&] { return ! (menu = pointer.topmostWindow (parent->xWindow(), 100)).isEmpty(); }, 5000);
        ASSERT_FALSE (menu.isEmpty()) << "no menu opened";
        frame.run (300);
    }
};

TEST_P (WindowMidGesture, EveryGestureBegunEndsAndNothingLiesOutsideOne)
{
    struct Path
    {
        std::string name;
        std::function<void()> prepare; // before the recording starts
        std::function<void()> act;     // the path; the button is up at its end
        std::set<juce::String> changes;     // the parameters the window performs on, no other
        std::set<juce::String> hostChanges; // the parameters the host sets itself
        const char* decided;                // a parameter whose last value is known, or nullptr
        double expected;
        const char* releaseEditsNext = nullptr; // what a drag on RELEASE edits afterwards, if checked
    };

    const auto nothing = [] {};
    const auto syncOn = [this] { clickToSet (At::releaseValue, "Input 1 Release Sync", 1.0); };
    const auto up = juce::Point<int> (0, -30), down = juce::Point<int> (0, 30);

    const Path paths[] = {
        { "CloseDuringAmountDrag", nothing, [&] { hold (At::amountKnob, down); closeTheView(); letGo (down); },
          { "Input 1 Duck Amount" }, {}, nullptr, 0.0 },
        { "CloseDuringOutputDrag", nothing, [&] { hold (At::outputKnob, up); closeTheView(); letGo (up); },
          { "Output Gain" }, {}, nullptr, 0.0 },
        { "CloseDuringLookaheadDrag", nothing, [&] { hold (At::lookaheadKnob, up); closeTheView(); letGo (up); },
          { "Input 1 Lookahead" }, {}, nullptr, 0.0 },
        { "CloseDuringDivisionDrag", syncOn, [&] { hold (At::releaseKnob, up); closeTheView(); letGo (up); },
          { "Input 1 Release Division" }, {}, nullptr, 0.0 },
        { "CloseDuringFrequencyDrag", [this] { clickToSet (At::highPassSwitch, "Input 1 HP Enabled", 1.0); },
          [&] { hold (At::highPassStrip, juce::Point<int> (40, 0)); closeTheView(); letGo (juce::Point<int> (40, 0)); },
          { "Input 1 HP Freq" }, {}, nullptr, 0.0 },
        { "CloseDuringBandDrag", [this] { clickToSet (At::spectralButton, "Input 1 Spectral Mode", 0.0); frame.run (300); click (At::bandEditor); },
          [&] { hold (At::bandEditor, juce::Point<int> (30, -20), false); closeTheView(); letGo (juce::Point<int> (30, 0)); },
          {}, {}, nullptr, 0.0 },
        { "CloseWithFrequencyFieldOpen", [this] { clickToSet (At::highPassSwitch, "Input 1 HP Enabled", 1.0); },
          [&]
          {
              click (At::highPassLabel);
              for (const auto key : { XK_2, XK_5, XK_0 })
              {
                  pointer.key ((KeySym) key);
                  frame.run (100);
              }
              closeTheView();
              frame.run (300);
          },
          {}, {}, nullptr, 0.0 },
        { "CloseWithShapeMenuOpen", nothing, [&] { click (At::releaseCaption); waitForMenu(); closeTheView(); frame.run (300); },
          {}, {}, nullptr, 0.0 },
        { "HostTurnsSyncOffDuringDivisionDrag", syncOn,
          [&] { hold (At::releaseKnob, up); hostSets ("Input 1 Release Sync", 0.0); letGo (up); },
          { "Input 1 Release Division" }, { "Input 1 Release Sync" }, nullptr, 0.0, "Input 1 Release" },
        { "HostTurnsSyncOnDuringMsDrag", nothing,
          [&] { hold (At::releaseKnob, up); hostSets ("Input 1 Release Sync", 1.0); letGo (up); },
          { "Input 1 Release" }, { "Input 1 Release Sync" }, nullptr, 0.0, "Input 1 Release Division" },
        { "TempoGoesDuringDivisionDrag", syncOn,
          [&] { hold (At::releaseKnob, up); processing->setTempoKnown (false); frame.run (500); letGo (up); },
          { "Input 1 Release Division" }, {}, nullptr, 0.0, "Input 1 Release" },
        // The host puts the division at "1/2T": one wheel notch down then picks "1/2", the
        // first, and not the neighbour of where the knob was.
        { "HostMovesTheDivisionAndTheWheelStepsFromThere", syncOn,
          [&] { hostSets ("Input 1 Release Division", 1.0 / 11.0); moveTo (At::releaseKnob); frame.run (100); pointer.wheel (false); frame.run (300); },
          { "Input 1 Release Division" }, { "Input 1 Release Division" }, "Input 1 Release Division", 0.0 },
        { "ArrowKeysWithShapeMenuOpen", nothing,
          [&]
          {
              click (At::releaseCaption);
              waitForMenu();
              for (const auto key : { XK_Right, XK_Right, XK_Left, XK_Right })
              {
                  pointer.key ((KeySym) key);
                  frame.run (100);
              }
              pointer.key (XK_Escape);
              frame.run (300);
          },
          {}, {}, nullptr, 0.0 },
    };

    const auto path = std::find_if (std::begin (paths), std::end (paths), [] (auto& p) { return p.name == GetParam(); });
    ASSERT_NE (path, std::end (paths));

    path->prepare();
    frame.run (300);
    const auto before = parameterValues();
    handler.edits.clear();

    path->act();
    runUntilGesturesClose (path->changes);
    const auto edits = handler.edits;

    EXPECT_EQ (checkGestures (edits, *titles), path->changes);
    if (path->decided != nullptr)
    {
        EXPECT_NEAR (lastValue (edits, titles->id (path->decided)), path->expected, 1e-6);
    }

    auto allowed = path->changes;
    allowed.insert (path->hostChanges.begin(), path->hostChanges.end());
    expectOnlyChanged (before, allowed);

    // The switch the drag held back has happened at its release.
    if (path->releaseEditsNext != nullptr)
    {
        handler.edits.clear();
        drag (At::releaseKnob, At::releaseKnob + up);
        frame.runUntil ([&] { return lastValue (handler.edits, titles->id (path->releaseEditsNext)) >= 0.0; }, 5000);
        EXPECT_EQ (checkGestures (handler.edits, *titles), std::set<juce::String> { path->releaseEditsNext });
    }

    // A view opened again in the same process takes a drag as one whole gesture.
    if (view == nullptr)
    {
        openView();
        const auto amount = titles->id ("Input 1 Duck Amount");
        drag (At::amountKnob, At::amountKnob + down);
        EXPECT_TRUE (frame.runUntil ([&]
        {
            return std::any_of (handler.edits.begin(), handler.edits.end(), [&] (auto& e) { return e.kind == Kind::end && e.id == amount; });
        }, 4000)) << "the reopened view took no drag";
        EXPECT_EQ (checkGestures (handler.edits, *titles), std::set<juce::String> { "Input 1 Duck Amount" });
    }
}

INSTANTIATE_TEST_SUITE_P (Paths, WindowMidGesture,
                          ::testing::Values ("CloseDuringAmountDrag", "CloseDuringOutputDrag", "CloseDuringLookaheadDrag",
                                             "CloseDuringDivisionDrag", "CloseDuringFrequencyDrag", "CloseDuringBandDrag",
                                             "CloseWithFrequencyFieldOpen", "CloseWithShapeMenuOpen", "HostTurnsSyncOffDuringDivisionDrag",
                                             "HostTurnsSyncOnDuringMsDrag", "TempoGoesDuringDivisionDrag",
                                             "HostMovesTheDivisionAndTheWheelStepsFromThere", "ArrowKeysWithShapeMenuOpen"),
                          [] (const ::testing::TestParamInfo<std::string>& row) { return row.param; });

// The host hides its window (unmaps it) while the user holds a control; the button is released
// while the window is hidden, or held on until it is back. The drag ends with its gesture, and
// the pointer's moves over the window shown again edit nothing: nothing moves without a press.
class WindowHiddenMidDrag : public WindowMidGesture
{
};

TEST_P (WindowHiddenMidDrag, TheDragEndsAndLaterMovesEditNothing)
{
    struct Row
    {
        std::string name;
        std::function<void()> prepare;
        juce::Point<int> at, by;  // where the drag starts, and how far it goes before the window is hidden
        const char* edits;        // the parameter the drag edits
        bool releasedWhileHidden; // else the button is held until the window is back, and moved
        bool endsWhileHidden;     // the pointer was over the window when it was hidden
    };

    const auto nothing = [] {};
    const auto down = juce::Point<int> (0, 30);
    const Row rows[] = {
        { "AmountReleasedWhileHidden", nothing, At::amountKnob, down, "Input 1 Duck Amount", true, true },
        { "OutputReleasedWhileHidden", nothing, At::outputKnob, down, "Output Gain", true, true },
        { "DivisionReleasedWhileHidden", [this] { clickToSet (At::releaseValue, "Input 1 Release Sync", 1.0); },
          At::releaseKnob, -down, "Input 1 Release Division", true, true },
        { "FrequencyReleasedWhileHidden", [this] { clickToSet (At::highPassSwitch, "Input 1 HP Enabled", 1.0); },
          At::highPassStrip, juce::Point<int> (40, 0), "Input 1 HP Freq", true, true },
        { "AmountHeldWhileHiddenAndShown", nothing, At::amountKnob, down, "Input 1 Duck Amount", false, true },
        // Dragged below the view (still over the host's window): hiding it tells the view nothing,
        // and the drag ends when the pointer comes back over it with the button up.
        { "AmountDraggedOutOfTheViewThenHidden", nothing, At::amountKnob, juce::Point<int> (0, 200), "Input 1 Duck Amount", true, false },
    };

    const auto row = std::find_if (std::begin (rows), std::end (rows), [] (auto& r) { return r.name == GetParam(); });
    ASSERT_NE (row, std::end (rows));

    row->prepare();
    frame.run (300);
    const auto before = parameterValues();
    handler.edits.clear();

    const auto id = titles->id (row->edits);
    const auto ended = [&]
    {
        return std::any_of (handler.edits.begin(), handler.edits.end(), [&] (auto& e) { return e.kind == Kind::end && e.id == id; });
    };

    hold (row->at, row->by);
    frame.run (300);
    parent->hide();
    frame.run (300);
    if (row->releasedWhileHidden)
    {
        pointer.press (false);
        frame.run (300);
    }
    if (row->endsWhileHidden)
    {
        EXPECT_TRUE (frame.runUntil (ended, 5000)) << "the gesture is still open with the window hidden";
    }

    parent->show();
    frame.run (500);
    const auto shownAt = handler.edits.size();

    // Over the control and away, as a user finding the window again; then any held button goes up.
    moveTo (row->at - juce::Point<int> (0, 80), 8);
    moveTo (row->at + juce::Point<int> (0, 60), 8);
    frame.run (300);
    if (! row->releasedWhileHidden)
    {
        pointer.press (false);
        frame.run (300);
    }
    EXPECT_TRUE (frame.runUntil (ended, 5000)) << "the gesture is still open";
    runUntilGesturesClose ({ row->edits });
    const auto edits = handler.edits;

    EXPECT_EQ (checkGestures (edits, *titles), std::set<juce::String> { row->edits });
    for (auto edit = edits.begin() + (std::ptrdiff_t) std::min (shownAt, edits.size()); edit != edits.end(); ++edit)
    {
        EXPECT_EQ (edit->kind, Kind::end) << "the window shown again sent " << (edit->kind == Kind::begin ? "beginEdit" : "performEdit")
                                          << " on " << titles->title (edit->id) << " (" << edit->value << ") with no press";
    }
    expectOnlyChanged (before, { row->edits });

    // The mouse is not left in a drag: the next one is a whole gesture of its own.
    handler.edits.clear();
    const auto amount = titles->id ("Input 1 Duck Amount");
    drag (At::amountKnob, At::amountKnob + down);
    EXPECT_TRUE (frame.runUntil ([&]
    {
        return std::any_of (handler.edits.begin(), handler.edits.end(), [&] (auto& e) { return e.kind == Kind::end && e.id == amount; });
    }, 5000)) << "the next drag's gesture did not end";
    EXPECT_EQ (checkGestures (handler.edits, *titles), std::set<juce::String> { "Input 1 Duck Amount" });
}

INSTANTIATE_TEST_SUITE_P (Rows, WindowHiddenMidDrag,
                          ::testing::Values ("AmountReleasedWhileHidden", "OutputReleasedWhileHidden", "DivisionReleasedWhileHidden",
                                             "FrequencyReleasedWhileHidden", "AmountHeldWhileHiddenAndShown",
                                             "AmountDraggedOutOfTheViewThenHidden"),
                          [] (const ::testing::TestParamInfo<std::string>& row) { return row.param; });

// Wheel notches over a knob, some of them while the host switches what RELEASE edits (sync
// turned off or on, or its tempo gone) just before the window's next refresh. Each notch is one
// whole gesture on the parameter it began on, whichever that was, and gestures never overlap.
class WindowWheel : public WindowMidGesture
{
};

TEST_P (WindowWheel, EachNotchIsOneWholeGestureOnWhatItBeganOn)
{
    struct Row
    {
        std::string name;
        std::function<void()> prepare;
        juce::Point<int> over;
        bool up;
        std::function<void()> hostSwitch;       // just before the first notch, or nothing
        std::set<juce::String> notchEdits;      // the parameters a notch may edit, no other
        std::set<juce::String> hostChanges;     // the parameters the host sets itself
    };

    const auto nothing = [] {};
    const auto syncOn = [this] { clickToSet (At::releaseValue, "Input 1 Release Sync", 1.0); };
    // The host's next block carries the change, processed now: the window has not refreshed yet.
    const auto hostSetsSync = [this] (double to)
    {
        return [this, to]
        {
            processing->automateInNextBlock (titles->id ("Input 1 Release Sync"), to);
            processing->processBlock();
        };
    };
    const std::set<juce::String> eitherRelease { "Input 1 Release Division", "Input 1 Release" };

    const Row rows[] = {
        { "Amount", nothing, At::amountKnob, false, nullptr, { "Input 1 Duck Amount" }, {} },
        { "ReleaseTime", nothing, At::releaseKnob, true, nullptr, { "Input 1 Release" }, {} },
        { "Division", syncOn, At::releaseKnob, true, nullptr, { "Input 1 Release Division" }, {} },
        { "HostTurnsSyncOffAsTheNotchesCome", syncOn, At::releaseKnob, true, hostSetsSync (0.0), eitherRelease, { "Input 1 Release Sync" } },
        { "HostTurnsSyncOnAsTheNotchesCome", nothing, At::releaseKnob, true, hostSetsSync (1.0), eitherRelease, { "Input 1 Release Sync" } },
        { "TempoGoesAsTheNotchesCome", syncOn, At::releaseKnob, true,
          [this]
          {
              processing->setTempoKnown (false);
              processing->processBlock();
          },
          eitherRelease, {} },
    };

    const auto row = std::find_if (std::begin (rows), std::end (rows), [] (auto& r) { return r.name == GetParam(); });
    ASSERT_NE (row, std::end (rows));

    row->prepare();
    moveTo (row->over);
    frame.run (300);
    const auto before = parameterValues();
    handler.edits.clear();

    // Three notches a little apart: the window's refresh falls before, between or after them.
    constexpr int notches = 3;
    if (row->hostSwitch)
        row->hostSwitch();
    for (int i = 0; i < notches; ++i)
    {
        pointer.wheel (row->up);
        frame.run (15);
    }

    const auto begins = [&]
    {
        return std::count_if (handler.edits.begin(), handler.edits.end(), [] (auto& e) { return e.kind == Kind::begin; });
    };
    EXPECT_TRUE (frame.runUntil ([&] { return begins() >= notches; }, 5000)) << "the window took " << begins() << " notches";
    runUntilGesturesClose ({});
    const auto edits = handler.edits;

    const auto performed = checkGestures (edits, *titles);
    EXPECT_FALSE (performed.empty());
    for (const auto& title : performed)
        EXPECT_TRUE (row->notchEdits.count (title) > 0) << "a notch edited " << title;
    EXPECT_EQ (begins(), notches);

    // One gesture at a time, each on one parameter from its begin to its end.
    int open = 0;
    Vst::ParamID openOn = Vst::kNoParamId;
    for (const auto& edit : edits)
    {
        if (edit.kind == Kind::begin)
        {
            EXPECT_EQ (open++, 0) << "a gesture on " << titles->title (edit.id) << " began inside another";
            openOn = edit.id;
        }
        else
        {
            EXPECT_EQ (edit.id, openOn) << titles->title (edit.id) << " edited inside the gesture on " << titles->title (openOn);
            if (edit.kind == Kind::end)
                --open;
        }
    }

    auto allowed = row->notchEdits;
    allowed.insert (row->hostChanges.begin(), row->hostChanges.end());
    expectOnlyChanged (before, allowed);
}

INSTANTIATE_TEST_SUITE_P (Rows, WindowWheel,
                          ::testing::Values ("Amount", "ReleaseTime", "Division", "HostTurnsSyncOffAsTheNotchesCome",
                                             "HostTurnsSyncOnAsTheNotchesCome", "TempoGoesAsTheNotchesCome"),
                          [] (const ::testing::TestParamInfo<std::string>& row) { return row.param; });

// The host turns input 1's Mute on or off (its automation as it plays, or a state it loads): the
// MUTE caption shows it, and one click switches it from what it shows.
TEST_F (WindowGestures, MuteCaptionFollowsTheHostAndAClickSwitchesFromWhatItShows)
{
    const auto mute = titles->id ("Input 1 Mute");
    // (The controller's own value does not follow what the host plays: the click's edit tells.)
    const auto hostPuts = [this, mute] (double to)
    {
        processing->automateInNextBlock (mute, to);
        frame.run (300);
    };
    HostStream savedWithMuteOn;

    struct Row
    {
        const char* what;
        std::function<void()> host; // leaves Mute at 1 - clickSends
        double clickSends;
    };
    const Row rows[] = {
        { "host automation turns it on", [&] { hostPuts (1.0); }, 0.0 },
        { "a click turns it on, host automation off", [&]
          {
              click (At::muteCaption);
              frame.run (300);
              hostPuts (0.0);
          },
          1.0 },
        { "a state loaded with it on", [&]
          {
              ASSERT_EQ (plugin->component->getState (&savedWithMuteOn), kResultOk);
              hostPuts (0.0);
              frame.run (300);
              HostStream load (savedWithMuteOn.bytes().data(), savedWithMuteOn.bytes().size());
              ASSERT_EQ (plugin->component->setState (&load), kResultOk);
          },
          0.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        row.host();
        frame.run (500); // the window's timers see it

        handler.edits.clear();
        click (At::muteCaption);
        runUntilGesturesClose ({ "Input 1 Mute" });

        EXPECT_EQ (checkGestures (handler.edits, *titles), std::set<juce::String> { "Input 1 Mute" });
        EXPECT_EQ (lastValue (handler.edits, mute), row.clickSends);
        EXPECT_EQ (value ("Input 1 Mute"), row.clickSends);
    }
}
