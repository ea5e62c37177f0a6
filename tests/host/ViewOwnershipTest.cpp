// Two and three views of one controller, created, framed, attached, removed and released in the
// orders hosts use, through the built module: every order ends with nothing read after it was
// freed (the sanitized build reports any), nothing freed twice and nothing left behind. Each
// attached view shows an editor of its own in its own window; the processor has one editor at a
// time, so a view that cannot be given one refuses to attach (kResultFalse) and the view that
// has it goes on working. getSize answers the window a view has, and once the views are gone the
// controller opens a view as it did before.
//
// Needs an X display (scripts/test.sh runs the tests under Xvfb).

#include "tests/support/ModuleFactory.h"

#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/PluginWindow.h" // last: the X headers' macros

using namespace Steinberg;
using namespace Vandrell::Testing;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

// The enumerators' order is the order of the names in describe, which indexes its table by (int)
// what, so a new action needs its name at the same place there.
enum class Do { create, setFrame, takeFrame, attach, remove, release };

struct Step
{
    int view; // 0, 1 or 2: A, B or C
    Do what;
    // Tables write the constant refused (false) as this third member; perform reads it only for
    // create and attach, though describe marks any refused step.
    bool succeeds = true; // create: a view is made; attach: kResultOk (else kResultFalse)
};

// For { 1, Do::attach, false } this gives "B attached (refused)", the text each step's
// SCOPED_TRACE shows when a check fails.
std::string describe (const Step& step)
{
    static const char* const names[] { "create", "setFrame", "setFrame (null)", "attached", "removed", "release" };
    return std::string (1, (char) ('A' + step.view)) + " " + names[(int) step.what] + (step.succeeds ? "" : " (refused)");
}

// What a host's window shows of a view: the mapped windows inside its own, and their size.
struct ShownWindows
{
    // Only children whose map_state is IsViewable count, so an unmapped editor window shows as
    // nothing.
    int count = 0;
    int width = 0, height = 0; // of the last one
};

// One fixture holds a single plug-in, run loop and set of host windows for every case of a test,
// so each case starts from what the one before it left.
class ViewOwnership : public ::testing::Test
{
protected:
    // Sizes every per-view array, so a Step's view must be 0, 1 or 2.
    static constexpr int views = 3;

    // The test skips before touching X when DISPLAY is empty; display is the test's own
    // connection, used only by shownIn, and each view gets a parent window of its own.
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display: run under xvfb-run (scripts/test.sh does)";
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);

        auto& module = ModuleFactory::open (bundle);
        ASSERT_TRUE (module.error().isEmpty()) << module.error();
        plugin = std::make_unique<ConnectedPlugin> (module, &hostContext);
        ASSERT_TRUE (plugin->isReady());
        for (auto& parent : parents)
            parent = std::make_unique<HostParentWindow>();
    }

    // Views are closed first, while the plug-in and their parent windows still exist, then the
    // plug-in, then the windows, then the display.
    void TearDown() override
    {
        for (int i = 0; i < views; ++i)
            closeView (i);
        plugin.reset();
        for (auto& parent : parents)
            parent.reset();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The attached flag is read before it is cleared and handed to the helper with the view; the
    // host's run loop then runs briefly so whatever closing queued is handled before the next
    // check.
    void closeView (int i)
    {
        bool wasAttached = attached[(size_t) i];
        Vandrell::Testing::closeView (view[(size_t) i], wasAttached);
        attached[(size_t) i] = framed[(size_t) i] = false;
        frame.run (20);
    }

    // An ASSERT inside this method only leaves perform, so the caller must check HasFatalFailure
    // after each call.
    void perform (const Step& step)
    {
        auto& v = view[(size_t) step.view];
        switch (step.what)
        {
            case Do::create:
                ASSERT_EQ (v, nullptr) << "the table creates a view it still holds";
                // owned adopts the reference createView returns without adding one, so the array
                // holds the only reference the test has.
                v = owned (plugin->controller->createView (Vst::ViewType::kEditor));
                // A refused create is one that returns null.
                EXPECT_EQ (v != nullptr, step.succeeds);
                break;
            case Do::setFrame:
                ASSERT_NE (v, nullptr);
                EXPECT_EQ (v->setFrame (&frame), kResultTrue);
                framed[(size_t) step.view] = true;
                break;
            case Do::takeFrame:
                ASSERT_NE (v, nullptr);
                EXPECT_EQ (v->setFrame (nullptr), kResultTrue);
                framed[(size_t) step.view] = false;
                break;
            case Do::attach:
            {
                ASSERT_NE (v, nullptr);
                const auto result = v->attached (parents[(size_t) step.view]->handle(), kPlatformTypeX11EmbedWindowID);
                EXPECT_EQ (result, step.succeeds ? kResultOk : kResultFalse);
                // The flags follow the result the view gave, not the step's expectation, so a
                // wrong answer still leaves later checks looking at the real state.
                attached[(size_t) step.view] = result == kResultOk;
                // Only an attach that succeeds with the frame already set counts; attaching before
                // setFrame does not, even once the frame comes later.
                servedByRunLoop[(size_t) step.view] = result == kResultOk && framed[(size_t) step.view];
                break;
            }
            case Do::remove:
                ASSERT_NE (v, nullptr);
                EXPECT_EQ (v->removed(), kResultOk);
                // The flag is cleared for any removed call, including one on a view whose attach
                // was refused or that was never attached.
                attached[(size_t) step.view] = false;
                break;
            case Do::release:
                ASSERT_NE (v, nullptr);
                // Dropping the IPtr releases the test's reference without calling removed, as a
                // host does when it lets go of a view still attached.
                v = nullptr;
                attached[(size_t) step.view] = framed[(size_t) step.view] = false;
                break;
        }
    }

    // XSync first, so the query sees what the server holds after the plug-in's requests; if
    // XQueryTree fails the answer is no windows. Two viewable children of 780 x 740 and then 390 x
    // 370 give count 2 and 390 x 370.
    ShownWindows shownIn (int i)
    {
        XSync (display, False);
        ShownWindows shown;
        ::Window root {}, parent {};
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, parents[(size_t) i]->xWindow(), &root, &parent, &children, &count) == 0)
            return shown;
        for (unsigned int c = 0; c < count; ++c)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[c], &attributes) != 0 && attributes.map_state == IsViewable)
            {
                ++shown.count;
                shown.width = attributes.width;
                shown.height = attributes.height;
            }
        }
        if (children != nullptr)
            XFree (children);
        return shown;
    }

    // Every attached view shows one window in its host window, of the size its getSize
    // answers; no other host window shows one; and while a view attached in its frame is, the
    // host's run loop serves the plug-in.
    void expectEachAttachedViewShowsItsOwnEditor()
    {
        // Settled means every host window shows exactly one viewable child when its view is
        // attached and none when not, and getSize matches that child's size.
        const auto settled = [this]
        {
            for (int i = 0; i < views; ++i)
            {
                const auto shown = shownIn (i);
                if (shown.count != (attached[(size_t) i] ? 1 : 0))
                    return false;
                ViewRect r {};
                if (attached[(size_t) i]
                    && (view[(size_t) i]->getSize (&r) != kResultTrue || r.right - r.left != shown.width || r.bottom - r.top != shown.height))
                    return false;
            }
            return true;
        };
        // If the state never settles, nothing fails here; the checks below then fail with their
        // own messages.
        frame.runUntil (settled, 5000);

        bool anyServed = false;
        for (int i = 0; i < views; ++i)
        {
            SCOPED_TRACE (std::string ("view ") + (char) ('A' + i));
            const auto shown = shownIn (i);
            if (! attached[(size_t) i])
            {
                EXPECT_EQ (shown.count, 0) << "a view that is not attached shows a window";
                continue;
            }
            // Only views attached while framed make the host's run loop expected to have handlers.
            anyServed = anyServed || servedByRunLoop[(size_t) i];
            EXPECT_EQ (shown.count, 1) << "an attached view shows no window of its own";
            ViewRect r {};
            ASSERT_EQ (view[(size_t) i]->getSize (&r), kResultTrue);
            EXPECT_EQ (r.right - r.left, shown.width) << "getSize answers another window";
            EXPECT_EQ (r.bottom - r.top, shown.height) << "getSize answers another window";
        }
        if (anyServed)
        {
            // With no view attached inside its frame there is nothing to check here.
            EXPECT_FALSE (frame.eventHandlers().empty()) << "the host's run loop no longer serves an attached view";
        }
    }

    Vst::HostApplication hostContext;
    // Every view is given this same frame, so all of them run on one host run loop.
    HostViewFrame frame; // one run loop, the host's, for every view
    std::unique_ptr<ConnectedPlugin> plugin;
    std::array<std::unique_ptr<HostParentWindow>, views> parents;
    std::array<IPtr<IPlugView>, views> view;
    // The braces start all three flag arrays false.
    std::array<bool, views> attached {}, framed {}, servedByRunLoop {};
    ::Display* display = nullptr;
};
} // namespace

// The cases run one after another on the same plug-in; each ends with every view closed and a new
// view opened and closed, so the next case starts with no views.
TEST_F (ViewOwnership, EveryOrderOfTwoOrThreeViewsGivesEachShownViewAnEditorOfItsOwn)
{
    constexpr int A = 0, B = 1, C = 2;
    // Named so a table entry reads { A, Do::attach, refused } for the third member of Step.
    constexpr bool refused = false;
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "the first view attached again after a second opened",
          { { A, Do::create }, { A, Do::setFrame }, { A, Do::attach }, { A, Do::remove },
            { B, Do::create }, { B, Do::setFrame }, { B, Do::attach },
            { A, Do::attach, refused }, { A, Do::release }, { B, Do::remove }, { B, Do::release } } },
        { "a second view released without being attached",
          { { A, Do::create }, { A, Do::setFrame }, { A, Do::attach }, { A, Do::remove },
            { B, Do::create }, { A, Do::attach, refused }, { B, Do::release },
            { A, Do::attach }, { A, Do::remove }, { A, Do::release } } },
        { "three views, each attached in turn",
          { { A, Do::create }, { A, Do::setFrame }, { A, Do::attach }, { A, Do::remove },
            { B, Do::create }, { B, Do::setFrame }, { B, Do::attach }, { B, Do::remove },
            { C, Do::create }, { C, Do::setFrame },
            { A, Do::attach, refused }, { B, Do::attach, refused }, { C, Do::attach }, { C, Do::remove },
            { A, Do::attach }, { B, Do::attach, refused }, { C, Do::attach, refused }, { C, Do::release },
            { A, Do::remove }, { B, Do::attach }, { A, Do::release }, { B, Do::remove }, { B, Do::release } } },
        { "a second view while the first is attached, then while it is removed",
          { { A, Do::create }, { A, Do::setFrame }, { A, Do::attach }, { B, Do::create, refused },
            { A, Do::remove }, { B, Do::create }, { B, Do::setFrame }, { A, Do::attach, refused },
            { B, Do::attach }, { C, Do::create, refused }, { B, Do::release }, { A, Do::attach },
            { A, Do::remove }, { A, Do::release } } },
        { "a view released while attached, another opened after it",
          { { A, Do::create }, { A, Do::setFrame }, { A, Do::attach }, { A, Do::release },
            { B, Do::create }, { B, Do::setFrame }, { B, Do::attach }, { B, Do::remove }, { B, Do::release } } },
        { "views attached before their frame",
          { { A, Do::create }, { A, Do::attach }, { A, Do::setFrame }, { A, Do::remove },
            { B, Do::create }, { B, Do::attach }, { A, Do::attach, refused }, { B, Do::setFrame },
            { A, Do::release }, { B, Do::remove }, { B, Do::release } } },
        { "frames taken away before removed",
          { { A, Do::create }, { A, Do::setFrame }, { A, Do::attach }, { A, Do::takeFrame }, { A, Do::remove },
            { B, Do::create }, { B, Do::setFrame }, { B, Do::attach }, { A, Do::setFrame }, { A, Do::attach, refused },
            { A, Do::takeFrame }, { A, Do::release }, { B, Do::takeFrame }, { B, Do::remove }, { B, Do::release } } },
        { "removed without ever being attached",
          { { A, Do::create }, { A, Do::remove }, { B, Do::create }, { B, Do::setFrame }, { A, Do::setFrame },
            { A, Do::attach, refused }, { B, Do::attach }, { B, Do::release }, { A, Do::attach },
            { A, Do::remove }, { A, Do::remove }, { A, Do::release } } },
        { "a refused view removed as if it were attached",
          { { A, Do::create }, { A, Do::setFrame }, { A, Do::attach }, { A, Do::remove },
            { B, Do::create }, { B, Do::setFrame }, { B, Do::attach }, { A, Do::attach, refused },
            { A, Do::remove }, { A, Do::attach, refused }, { A, Do::remove }, { A, Do::takeFrame }, { A, Do::release },
            { B, Do::remove }, { B, Do::attach }, { B, Do::remove }, { B, Do::release } } },
        { "the view holding the editor released first, the others attach in turn",
          { { A, Do::create }, { A, Do::setFrame }, { A, Do::attach }, { A, Do::remove },
            { B, Do::create }, { B, Do::setFrame }, { B, Do::attach }, { B, Do::remove },
            { C, Do::create }, { C, Do::setFrame }, { C, Do::release },
            { B, Do::attach }, { A, Do::attach, refused }, { B, Do::release }, { A, Do::attach },
            { A, Do::remove }, { A, Do::release } } },
    };

    // SCOPED_TRACE names the case, so a failure deep in the table says which order it came from.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            SCOPED_TRACE ("step " + std::to_string (i + 1) + ": " + describe (c.steps[i]));
            perform (c.steps[i]);
            // Stops the whole test when perform met a fatal failure, such as a step on a view that
            // does not exist.
            ASSERT_FALSE (HasFatalFailure());
            // The run loop runs after each step so the plug-in's queued work happens before the
            // windows are checked.
            frame.run (30);
            expectEachAttachedViewShowsItsOwnEditor();
        }

        // Closing uses the attached flags, so a view left attached by the table is closed as
        // attached.
        for (int i = 0; i < views; ++i)
            closeView (i);

        // The controller opens a view as it did before any of this.
        SCOPED_TRACE ("a new view afterwards");
        // Built with the Step defaults, so these steps expect the create and the attach to
        // succeed.
        perform ({ A, Do::create });
        perform ({ A, Do::setFrame });
        perform ({ A, Do::attach });
        ASSERT_FALSE (HasFatalFailure());
        // Longer than after a table step: the new view must open and show its window before the
        // check.
        frame.run (100);
        expectEachAttachedViewShowsItsOwnEditor();
        ViewRect r {};
        ASSERT_EQ (view[A]->getSize (&r), kResultTrue);
        // A new view answers 780 x 740 whatever sizes the earlier views were given.
        EXPECT_EQ (r.right - r.left, 780);
        EXPECT_EQ (r.bottom - r.top, 740);
        // Leaves no view for the next case, whose own create would otherwise fail its ASSERT_EQ on
        // a view still held.
        closeView (A);
    }
}
