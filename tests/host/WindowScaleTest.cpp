// The window's size as a host scales it, through the built module's view: the window is the
// editor's own size, times the window's own scale (its scale box), times the host's content
// scale; a host scale changes the window's pixels and never the editor's own size, so any
// sequence of scales ending at 1 gives back the window it started with, and no factor makes the
// window larger than any screen or the editor unpaintable. And the window, opened on an X
// server without a window manager in a host that installs no X error handler, causes no X error.
//
// Needs an X display (and XTEST for the scale box); scripts/test.sh runs the tests under Xvfb.

#include "tests/support/ModuleFactory.h"

#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/PluginWindow.h" // last: the X headers' macros

using namespace Steinberg;
using namespace Vandrell::Testing;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

struct Size
{
    int32 width, height;
    bool operator== (const Size& other) const { return width == other.width && height == other.height; }
};

std::ostream& operator<< (std::ostream& out, const Size& s) { return out << s.width << " x " << s.height; }

Size sizeOf (const ViewRect& r) { return { r.right - r.left, r.bottom - r.top }; }

constexpr Size design { 780, 740 };
constexpr int32 largestSide = 16384;

class WindowScale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display: run under xvfb-run (scripts/test.sh does)";

        auto& module = ModuleFactory::open (bundle);
        ASSERT_TRUE (module.error().isEmpty()) << module.error();
        plugin = std::make_unique<ConnectedPlugin> (module, &hostContext);
        ASSERT_TRUE (plugin->isReady());
        parent = std::make_unique<HostParentWindow>();
    }

    void TearDown() override
    {
        closeView();
        plugin.reset();
        parent.reset();
    }

    void openView()
    {
        view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
        ASSERT_NE (view, nullptr);
        scaling = FUnknownPtr<IPlugViewContentScaleSupport> (view);
        ASSERT_NE (scaling, nullptr);
        ASSERT_EQ (view->setFrame (&frame), kResultOk);
        ASSERT_EQ (view->attached (parent->handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        attached = true;
        frame.run (300);
    }

    void closeView()
    {
        frame.forgetPendingResizes();
        scaling = nullptr;
        Vandrell::Testing::closeView (view, attached);
    }

    Size currentSize()
    {
        ViewRect r {};
        EXPECT_EQ (view->getSize (&r), kResultOk);
        return sizeOf (r);
    }

    // Once the frame has answered every size the view asked for: the view's window on the X
    // server is the size getSize answers, and a size check of that size answers it unchanged.
    void expectWindowIsTheViewsSize()
    {
        ASSERT_TRUE (frame.runUntil ([this] { return ! frame.hasPendingResizes(); }, 5000));
        const auto size = currentSize();
        const auto onTheServer = [this]
        {
            const auto window = parent->viewWindow();
            return Size { window.getWidth(), window.getHeight() };
        };
        // The X server takes the window's new size when the plug-in's connection is next flushed.
        frame.runUntil ([&] { return onTheServer() == size; }, 5000);
        EXPECT_EQ (onTheServer(), size) << "the view's X window, against its getSize";

        ViewRect checked { 0, 0, size.width, size.height };
        EXPECT_EQ (view->checkSizeConstraint (&checked), kResultTrue);
        EXPECT_EQ (sizeOf (checked), size) << "the size check of the view's own size";
    }

    // The view sizes itself at once; the run lets the window paint at that size.
    void scaleTo (float factor, int paintMilliseconds = 120)
    {
        SCOPED_TRACE (factor);
        EXPECT_EQ (scaling->setContentScaleFactor (factor), kResultOk);
        frame.run (paintMilliseconds);
    }

    Vst::HostApplication hostContext;
    HostViewFrame frame;
    std::unique_ptr<ConnectedPlugin> plugin;
    std::unique_ptr<HostParentWindow> parent;
    IPtr<IPlugView> view;
    FUnknownPtr<IPlugViewContentScaleSupport> scaling;
    bool attached = false;
};
} // namespace

// How the host's frame answers the view's resizeView with onSize: inside the call; on its run
// loop's next turn (after the window has painted at the factor); or on a turn after the last of
// several factors set at once, so that the sizes asked for at the earlier ones arrive at the last.
enum class Answers { inside, nextTurn, afterTheLastFactor };

const char* describe (Answers answers)
{
    switch (answers)
    {
        case Answers::inside: return "the frame answers inside resizeView";
        case Answers::nextTurn: return "the frame answers on its next turn";
        case Answers::afterTheLastFactor: return "the frame answers after the last factor";
    }
    return "";
}

// Each sequence starts from a new window at 780 x 740, for each way a frame answers. Realistic
// factors give the window the editor's size times the factor; sequences ending at 1 give back
// 780 x 740, however far they went; the window the host is asked for is the one the view reports;
// and once the frame has answered, the view's window on the X server is the size getSize answers,
// which its size check answers unchanged. The frame is never asked for a window smaller than the
// editor's smallest (390 x 370) at the factor it was asked at, a part of a pixel left out.
TEST_F (WindowScale, HostScalesScaleTheWindowAndNeverTheEditorsOwnSize)
{
    struct Case
    {
        const char* what;
        std::vector<float> factors;
        Size expected;
    };
    const Case cases[] = {
        { "1.25", { 1.25f }, { 975, 925 } },
        { "1.5", { 1.5f }, { 1170, 1110 } },
        { "2", { 2.0f }, { 1560, 1480 } },
        { "3", { 3.0f }, { 2340, 2220 } },
        { "1.333", { 1.333f }, { 1039, 986 } },
        { "0.01", { 0.01f }, { 7, 7 } },
        { "1.333 then 1", { 1.333f, 1.0f }, design },
        { "1.5 then 1.333", { 1.5f, 1.333f }, { 1039, 986 } },
        { "0.5 then 0.01", { 0.5f, 0.01f }, { 7, 7 } },
        { "0.01 then 1", { 0.01f, 1.0f }, design },
        { "1.5, 1.75, 1.333 then 1", { 1.5f, 1.75f, 1.333f, 1.0f }, design },
        { "1.1 to 1.4 then 1", { 1.1f, 1.2f, 1.3f, 1.4f, 1.0f }, design },
        { "1e-6 then 1", { 1e-6f, 1.0f }, design },
        { "100 then 1", { 100.0f, 1.0f }, design },
        { "1.5, 3, 0.5, 2 then 1", { 1.5f, 3.0f, 0.5f, 2.0f, 1.0f }, design },
        { "0.3, 0.01, 1e-6 then 1", { 0.3f, 0.01f, 1e-6f, 1.0f }, design },
    };

    // The smallest window at a factor: the editor's smallest size times the factor the view holds
    // it at (where 370 pixels are at least one and 1170 at most 16384), a part of a pixel left
    // out, and at least a pixel.
    const auto smallestAt = [] (float factor)
    {
        const auto held = (double) std::clamp (factor, 1.0f / 370.0f, 16384.0f / 1170.0f);
        const auto side = [held] (int editorSide) { return std::max (1, (int) std::floor (editorSide * held + 1.0e-3)); };
        return Size { side (390), side (370) };
    };

    for (const auto answers : { Answers::inside, Answers::nextTurn, Answers::afterTheLastFactor })
    {
        SCOPED_TRACE (describe (answers));
        frame.answerLater = answers != Answers::inside;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            openView();
            ASSERT_EQ (currentSize(), design);

            for (const auto factor : c.factors)
            {
                SCOPED_TRACE (factor);
                const auto asked = frame.requests.size();
                EXPECT_EQ (scaling->setContentScaleFactor (factor), kResultOk);

                const auto smallest = smallestAt (factor);
                for (auto i = asked; i < frame.requests.size(); ++i)
                {
                    const auto size = sizeOf (frame.requests[i]);
                    EXPECT_TRUE (size.width >= smallest.width && size.height >= smallest.height)
                        << "the frame was asked for " << size << ", less than " << smallest;
                }

                if (answers != Answers::afterTheLastFactor)
                {
                    frame.run (120);
                    expectWindowIsTheViewsSize();
                }
            }
            frame.run (120);
            expectWindowIsTheViewsSize();

            EXPECT_EQ (currentSize(), c.expected);
            ASSERT_FALSE (frame.requests.empty());
            EXPECT_EQ (sizeOf (frame.requests.back()), c.expected) << "the size the frame was asked for";

            // The controller reopens its next view at the last factor: back to 1 for the next case.
            scaleTo (1.0f);
            frame.requests.clear();
            closeView();
        }
    }
}

// However large the factor, the window stays within 16384 pixels a side and within what the
// editor's limits allow at that scale; however small, it keeps at least a pixel and the editor
// keeps its size, which it paints when the factor comes back.
TEST_F (WindowScale, AbsurdHostScalesKeepTheWindowWithinItsBounds)
{
    bool painted = false;
    for (const float factor : { 100.0f, 1e6f, 3.0e38f, 1e-6f, 1e-30f })
    {
        SCOPED_TRACE (factor);
        openView();
        // The largest window (some 10000 pixels a side) is painted once: that takes a while.
        scaleTo (factor, factor > 1.0f && std::exchange (painted, true) ? 10 : 120);

        const auto size = currentSize();
        EXPECT_GE (size.width, 1);
        EXPECT_GE (size.height, 1);
        EXPECT_LE (size.width, largestSide);
        EXPECT_LE (size.height, largestSide);
        for (const auto& request : frame.requests)
        {
            EXPECT_GE (sizeOf (request).width, 1);
            EXPECT_LE (sizeOf (request).width, largestSide);
            EXPECT_LE (sizeOf (request).height, largestSide);
        }

        // The window is one the editor's limits allow: checking it changes nothing.
        ViewRect checked { 0, 0, size.width, size.height };
        EXPECT_EQ (view->checkSizeConstraint (&checked), kResultTrue);
        EXPECT_EQ (sizeOf (checked), size);

        scaleTo (1.0f);
        EXPECT_EQ (currentSize(), design);
        frame.requests.clear();
        closeView();
    }
}

// Every path a host scale can take to the window: set before the view is attached, while it is
// removed, on a view the controller opens again (at the factor it last had), and mixed. The
// window is the one the same factor gives an attached view: 780 x 740 times the factor, held
// where every size the editor can take stays within 1 to 16384 pixels a side (10922 x 10362 at
// most, 2 x 2 at least). getSize answers that window whenever the view has one, the frame is
// asked for no other size on the way, and the editor keeps its own size: the path then ending
// at 1 gives back 780 x 740. Each path runs with a frame that answers inside resizeView, one
// that answers after each step (the host's next turn) and one that answers once the whole path
// is done; the window's size check answers it unchanged. The window is not drawn at the largest
// sizes (nothing runs the frame's loop here), so the paths are quick.
TEST_F (WindowScale, EveryPathAHostScaleTakesGivesAWindowWithinTheBounds)
{
    enum class Step { attach, remove, reopen, scale };
    struct Do
    {
        Step step;
        float factor = 0.0f;
    };
    const auto scale = [] (float factor) { return Do { Step::scale, factor }; };
    const Do attach { Step::attach }, remove { Step::remove }, reopen { Step::reopen };

    constexpr Size largestWindow { 10922, 10362 }; // 780 x 740 at 16384 / 1170 (the editor's largest width)
    constexpr Size smallestWindow { 2, 2 };        // 780 x 740 at 1 / 370 (the editor's smallest height)

    struct Case
    {
        const char* what;
        std::vector<Do> steps; // from a new view with its frame set, not attached
        Size expected;         // the window once attached at the end
    };
    const Case cases[] = {
        { "1e6 before attached", { scale (1e6f), attach }, largestWindow },
        { "1e-6 before attached", { scale (1e-6f), attach }, smallestWindow },
        { "1e6 then 1 before attached", { scale (1e6f), scale (1.0f), attach }, design },
        { "1e6 while removed", { attach, remove, scale (1e6f), attach }, largestWindow },
        { "1e-6 while removed", { attach, remove, scale (1e-6f), attach }, smallestWindow },
        { "1.5 while removed", { attach, remove, scale (1.5f), attach }, { 1170, 1110 } },
        { "3e38 while removed", { attach, remove, scale (3.0e38f), attach }, largestWindow },
        { "1e-30 while removed", { attach, remove, scale (1e-30f), attach }, smallestWindow },
        { "1e6 then 1 while removed", { attach, remove, scale (1e6f), scale (1.0f), attach }, design },
        { "1e6 attached, removed, attached", { attach, scale (1e6f), remove, attach }, largestWindow },
        { "1e6 while removed, then 1 while removed again",
          { attach, remove, scale (1e6f), attach, remove, scale (1.0f), attach },
          design },
        { "1e-6 while removed, then 2 attached", { attach, remove, scale (1e-6f), attach, scale (2.0f) }, { 1560, 1480 } },
        { "a view opened again after 1e6", { attach, scale (1e6f), reopen, attach }, largestWindow },
        { "a view opened again after 1e-6", { attach, scale (1e-6f), reopen, attach }, smallestWindow },
        { "a view opened again after 1e6 while removed", { attach, remove, scale (1e6f), reopen, attach }, largestWindow },
        { "a view opened again after 1e6, 1 before attached", { attach, scale (1e6f), reopen, scale (1.0f), attach }, design },
    };

    const auto withinBounds = [] (const ViewRect& r)
    {
        const auto s = sizeOf (r);
        return s.width >= 1 && s.height >= 1 && s.width <= largestSide && s.height <= largestSide;
    };

    for (const auto answers : { Answers::inside, Answers::nextTurn, Answers::afterTheLastFactor })
    {
        SCOPED_TRACE (describe (answers));
        frame.answerLater = answers != Answers::inside;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
            ASSERT_NE (view, nullptr);
            scaling = FUnknownPtr<IPlugViewContentScaleSupport> (view);
            ASSERT_NE (scaling, nullptr);
            ASSERT_EQ (view->setFrame (&frame), kResultOk);

            for (size_t i = 0; i < c.steps.size(); ++i)
            {
                const auto& step = c.steps[i];
                SCOPED_TRACE ("step " + std::to_string (i + 1));
                switch (step.step)
                {
                    case Step::attach:
                        ASSERT_EQ (view->attached (parent->handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
                        attached = true;
                        break;
                    case Step::remove:
                        ASSERT_EQ (view->removed(), kResultOk);
                        attached = false;
                        frame.forgetPendingResizes(); // the host's window went with it
                        break;
                    case Step::reopen:
                        closeView();
                        view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
                        ASSERT_NE (view, nullptr);
                        scaling = FUnknownPtr<IPlugViewContentScaleSupport> (view);
                        ASSERT_EQ (view->setFrame (&frame), kResultOk);
                        break;
                    case Step::scale:
                        EXPECT_EQ (scaling->setContentScaleFactor (step.factor), kResultOk) << step.factor;
                        break;
                }
                if (answers == Answers::nextTurn)
                    frame.answerPendingResizes();

                // Whenever the view has a window, it is one within the bounds.
                ViewRect r {};
                if (view->getSize (&r) == kResultOk)
                {
                    EXPECT_TRUE (withinBounds (r)) << "getSize answered " << sizeOf (r);
                }
            }

            frame.answerPendingResizes();
            EXPECT_EQ (currentSize(), c.expected);
            ASSERT_FALSE (frame.requests.empty());
            EXPECT_EQ (sizeOf (frame.requests.back()), c.expected) << "the size the frame was last asked for";
            for (const auto& request : frame.requests)
                EXPECT_TRUE (withinBounds (request)) << "the frame was asked for " << sizeOf (request);
            ViewRect checked { 0, 0, c.expected.width, c.expected.height };
            EXPECT_EQ (view->checkSizeConstraint (&checked), kResultTrue);
            EXPECT_EQ (sizeOf (checked), c.expected) << "the size check of the view's own size";

            // The editor kept its size: back at 1, the window is the one it started with. (The
            // controller opens its next view at the last factor: 1 for the next case.)
            EXPECT_EQ (scaling->setContentScaleFactor (1.0f), kResultOk);
            frame.answerPendingResizes();
            EXPECT_EQ (currentSize(), design);
            frame.requests.clear();
            closeView();
        }
    }
}

// The window's own scale box, used with the mouse at host scales 1 and 1.5: the window is the
// editor's size at the chosen scale times the host's, and 100 % gives back the full window.
TEST_F (WindowScale, ScaleBoxChoicesKeepTheHostScale)
{
    ScreenPointer pointer;
    if (! pointer.isReady())
        GTEST_SKIP() << "the X server has no XTEST extension";

    // The scale box's centre in the editor's own coordinates at each of its scales.
    const std::map<int, juce::Point<int>> boxAt { { 100, { 593, 32 } }, { 75, { 443, 24 } }, { 50, { 289, 16 } } };
    const int itemOf[] { 0, 1, 2 }; // "100%", "75%", "50%"

    struct Case
    {
        float host;
        int choice; // per cent
        Size expected;
    };
    const std::vector<std::vector<Case>> sequences {
        { { 1.0f, 75, { 585, 555 } }, { 1.0f, 50, { 390, 370 } }, { 1.0f, 100, design } },
        { { 1.5f, 75, { 877, 832 } }, { 1.5f, 100, { 1170, 1110 } }, { 1.5f, 50, { 585, 555 } }, { 1.5f, 100, { 1170, 1110 } } },
    };

    for (const auto& sequence : sequences)
    {
        openView();
        const auto host = sequence.front().host;
        scaleTo (host);
        frame.run (200);
        const auto origin = pointer.originOf (parent->xWindow());
        int shown = 100;

        for (const auto& c : sequence)
        {
            SCOPED_TRACE ("host " + juce::String (c.host) + ", " + juce::String (c.choice) + " %");
            const auto box = boxAt.at (shown).toFloat() * host;
            const auto boxOnScreen = origin + box.roundToInt();
            pointer.moveTo (boxOnScreen + juce::Point<int> (0, 60)); // the pointer enters the window first
            frame.run (100);
            pointer.moveTo (boxOnScreen);
            frame.run (100);
            pointer.click();

            juce::Rectangle<int> menu;
            frame.runUntil ([&] { return ! (menu = pointer.topmostWindow (parent->xWindow(), 30)).isEmpty(); }, 5000);
            ASSERT_FALSE (menu.isEmpty()) << "the scale box opened no menu";
            frame.run (300); // a menu takes no click in its first moments
            const int item = itemOf[c.choice == 100 ? 0 : (c.choice == 75 ? 1 : 2)];
            const auto itemAt = menu.getPosition() + juce::Point<int> (menu.getWidth() / 2, menu.getHeight() * (2 * item + 1) / 6);
            pointer.moveTo (itemAt);
            frame.run (100);
            pointer.click();
            frame.runUntil ([&] { return pointer.topmostWindow (parent->xWindow(), 30).isEmpty(); }, 5000);
            frame.run (300);

            EXPECT_EQ (currentSize(), c.expected);
            ASSERT_FALSE (frame.requests.empty());
            EXPECT_EQ (sizeOf (frame.requests.back()), c.expected) << "the size the frame was asked for";
            shown = c.choice;
        }
        scaleTo (1.0f);
        frame.requests.clear();
        closeView();
    }
}

// A host that installs no X error handler: the window opened, scaled, resized, hovered and
// closed on a server without a window manager (Xvfb) causes no X error at all.
TEST_F (WindowScale, WindowCausesNoXErrors)
{
    XErrorCounter errors;
    ScreenPointer pointer;

    openView();
    frame.run (500);
    scaleTo (1.5f);
    ViewRect size { 0, 0, 900, 854 };
    EXPECT_EQ (view->onSize (&size), kResultTrue);
    frame.run (200);
    if (pointer.isReady())
    {
        const auto origin = pointer.originOf (parent->xWindow());
        for (const auto at : { juce::Point<int> { 200, 200 }, juce::Point<int> { 600, 700 }, juce::Point<int> { 100, 800 } })
        {
            pointer.moveTo (origin + at);
            frame.run (100);
        }
    }
    scaleTo (1.0f);
    closeView();
    frame.run (100);

    EXPECT_TRUE (errors.isInPlace()) << "something replaced the host's X error handler";
    EXPECT_EQ (errors.errors(), 0) << "last: " << XErrorCounter::lastError();
}
