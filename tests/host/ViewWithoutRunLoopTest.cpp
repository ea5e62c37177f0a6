// The view in a host whose frame offers no run loop, through the built module: the plug-in then
// keeps its own message thread, which runs the editor's timers, its parameter updates and its
// mouse events, while the host calls the view on its own thread. Every view call (attached,
// removed, onSize, getSize, checkSizeConstraint, canResize, setFrame, setContentScaleFactor,
// release) waits for that thread, so nothing the host does to the window runs beside it: the
// ThreadSanitizer build reports no race over any of the scenarios, and opening and closing the
// view many times while the host plays never brings the host down.
//
// Needs an X display (scripts/test.sh runs the tests under Xvfb); the pointer is moved over the
// window where the server has XTEST.

#include "tests/support/ModuleFactory.h"

#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PluginWindow.h" // last: the X headers' macros

using namespace Steinberg;
using namespace Vandrell::Testing;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };
constexpr int32 int32Max = std::numeric_limits<int32>::max();
constexpr int32 int32Min = std::numeric_limits<int32>::min();

// A host's frame with no run loop: it takes the sizes the view asks for and answers them inside
// the call, whichever thread asks (the plug-in's own message thread may, when the editor resizes
// itself).
class FrameWithoutRunLoop final : public IPlugFrame
{
public:
    tresult PLUGIN_API queryInterface (const TUID targetIid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (targetIid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (targetIid, FUnknown::iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++requests;
        }
        view->onSize (newSize);
        return kResultOk;
    }

private:
    std::mutex mutex;
    int requests = 0;
};

// The host playing on a thread of its own, automating parameters the window shows, so that the
// plug-in's message thread is busy updating the controls while the host calls the view.
class PlayingHost
{
public:
    explicit PlayingHost (ConnectedPlugin& plugin) : calls (*plugin.component), titles (*plugin.controller)
    {
        for (const char* title : { "Input 1 Duck Amount", "Input 1 Release", "Output Gain", "Input 2 Attack" })
            automated.push_back (titles.id (title));
    }
    ~PlayingHost() { stop(); }

    bool isReady() const
    {
        for (auto id : automated)
            if (id == Vst::kNoParamId)
                return false;
        return calls.isReady();
    }

    void start()
    {
        thread = std::thread ([this]
        {
            int block = 0;
            while (! stopping.load())
            {
                calls.automateInNextBlock (automated[(size_t) block % automated.size()], (block / (int) automated.size()) % 2 == 0 ? 0.2 : 0.8);
                calls.processBlock();
                ++block;
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        });
    }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

private:
    TempoProcessCalls calls;
    ParameterTitles titles;
    std::vector<Vst::ParamID> automated;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

class ViewWithoutRunLoop : public ::testing::Test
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
        host = std::make_unique<PlayingHost> (*plugin);
        ASSERT_TRUE (host->isReady());
        parent = std::make_unique<HostParentWindow>();
        if (pointer.isReady())
            pointer.moveTo (pointer.originOf (parent->xWindow()) + juce::Point<int> (300, 300));
        host->start();
    }

    void TearDown() override
    {
        closeView (view, attached);
        if (host != nullptr)
            host->stop();
        host.reset();
        plugin.reset();
        parent.reset();
    }

    // The pointer moved over the window while the plug-in's thread runs for a while.
    void hover (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        const auto origin = pointer.isReady() ? pointer.originOf (parent->xWindow()) : juce::Point<int>();
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i)
        {
            if (pointer.isReady())
                pointer.moveTo (origin + juce::Point<int> (100 + (i * 37) % 600, 100 + (i * 53) % 500));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    Vst::HostApplication hostContext;
    FrameWithoutRunLoop frame;
    std::unique_ptr<ConnectedPlugin> plugin;
    std::unique_ptr<PlayingHost> host;
    std::unique_ptr<HostParentWindow> parent;
    ScreenPointer pointer;
    IPtr<IPlugView> view;
    bool attached = false;
};

enum class Do { setFrame, takeFrame, attach, remove, scale, size, check, getSize, canResize, hover, release };

struct Step
{
    Do what;
    float factor = 1.0f; // scale
    ViewRect rect {};    // size, check
};

Step scale (float factor) { return { Do::scale, factor, {} }; }
Step size (int32 l, int32 t, int32 r, int32 b) { return { Do::size, 1.0f, { l, t, r, b } }; }
Step check (int32 l, int32 t, int32 r, int32 b) { return { Do::check, 1.0f, { l, t, r, b } }; }
} // namespace

// Each scenario starts from a new view and runs while the host plays and the pointer moves over
// the window; the ThreadSanitizer build stops the test at the first race. A view still attached
// at the end shows a window of the size getSize answers.
TEST_F (ViewWithoutRunLoop, ViewCallsFromTheHostsThreadWaitForThePluginsOwnMessageThread)
{
    const Step setFrame { Do::setFrame }, takeFrame { Do::takeFrame }, attach { Do::attach }, remove { Do::remove },
        getSize { Do::getSize }, canResize { Do::canResize }, hover { Do::hover }, release { Do::release };

    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "attach", { setFrame, attach, hover } },
        { "attach, remove", { setFrame, attach, hover, remove } },
        { "attach before setFrame", { attach, hover, setFrame, hover, remove } },
        { "reattach", { setFrame, attach, hover, remove, hover, attach, hover } },
        { "reattach three times", { setFrame, attach, remove, attach, hover, remove, attach, remove, attach, hover } },
        { "released while attached", { setFrame, attach, hover, release } },
        { "removed twice", { setFrame, attach, hover, remove, remove, attach, hover } },
        { "scale 1.5", { setFrame, attach, scale (1.5f), hover } },
        { "scale 2 then 1", { setFrame, attach, scale (2.0f), hover, scale (1.0f), hover } },
        { "scale 1.25, 1.5, 1.75 then 1", { setFrame, attach, scale (1.25f), scale (1.5f), hover, scale (1.75f), scale (1.0f), hover } },
        { "scale 0.01 then 1", { setFrame, attach, scale (0.01f), hover, scale (1.0f), hover } },
        { "scale 1e-6 then 1", { setFrame, attach, scale (1e-6f), hover, scale (1.0f), hover } },
        { "scale 3 then 1", { setFrame, attach, scale (3.0f), hover, scale (1.0f), hover } },
        { "scale before attached", { setFrame, scale (1.5f), attach, hover, scale (1.0f) } },
        { "scale while removed", { setFrame, attach, hover, remove, scale (1.5f), attach, hover, scale (1.0f), hover } },
        { "scale 1e6 and back while removed", { setFrame, attach, remove, scale (1e6f), scale (1.0f), attach, hover } },
        { "scale 1e-6 while removed", { setFrame, attach, remove, scale (1e-6f), attach, hover, scale (1.0f), hover } },
        { "sizes within the limits", { setFrame, attach, size (0, 0, 600, 570), hover, size (0, 0, 1170, 1110), hover, size (0, 0, 780, 740) } },
        { "sizes beyond the limits", { setFrame, attach, size (0, 0, 100000, 100000), hover, size (0, 0, 1, 1), hover, size (0, 0, 0, 0) } },
        { "sizes at the ends of int",
          { setFrame, attach, size (int32Min, int32Min, int32Max, int32Max), hover,
            size (int32Max - 100, int32Max - 100, int32Max, int32Max), hover, size (int32Max, int32Max, int32Min, int32Min) } },
        { "size checks at the ends of int",
          { setFrame, attach, check (int32Min, int32Min, int32Max, int32Max), check (int32Max - 100, int32Max - 100, int32Max, int32Max),
            check (int32Max, int32Max, int32Min, int32Min), hover, canResize, getSize } },
        { "size checks at host scale 2", { setFrame, attach, scale (2.0f), check (0, 0, 878, 833), check (int32Min, int32Min, int32Max, int32Max), hover, scale (1.0f) } },
        { "sizes at host scale 1.5", { setFrame, attach, scale (1.5f), size (0, 0, 878, 833), hover, getSize, scale (1.0f), hover } },
        { "the frame set to null while attached", { setFrame, attach, hover, takeFrame, hover, scale (1.5f), hover, remove } },
        { "the frame set to null, then back", { setFrame, attach, takeFrame, scale (1.5f), hover, setFrame, scale (1.0f), hover } },
        { "the frame set to null before removed, then released", { setFrame, attach, hover, takeFrame, remove, release } },
        { "sizes with no frame", { attach, size (0, 0, 900, 854), hover, check (0, 0, 1, 1), getSize, remove } },
        { "getSize and canResize while the window works", { setFrame, attach, getSize, hover, getSize, canResize, hover, getSize } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
        ASSERT_NE (view, nullptr);
        FUnknownPtr<IPlugViewContentScaleSupport> scaling (view);
        ASSERT_NE (scaling, nullptr);

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            SCOPED_TRACE ("step " + std::to_string (i + 1));
            switch (step.what)
            {
                case Do::setFrame: EXPECT_EQ (view->setFrame (&frame), kResultTrue); break;
                case Do::takeFrame: EXPECT_EQ (view->setFrame (nullptr), kResultTrue); break;
                case Do::attach:
                    ASSERT_EQ (view->attached (parent->handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
                    attached = true;
                    break;
                case Do::remove:
                    EXPECT_EQ (view->removed(), kResultOk);
                    attached = false;
                    break;
                case Do::scale: EXPECT_EQ (scaling->setContentScaleFactor (step.factor), kResultOk); break;
                case Do::size:
                {
                    auto r = step.rect;
                    const auto empty = (int64) r.right - r.left <= 0 || (int64) r.bottom - r.top <= 0;
                    EXPECT_EQ (view->onSize (&r), empty ? kInvalidArgument : kResultTrue);
                    break;
                }
                case Do::check:
                {
                    auto r = step.rect;
                    view->checkSizeConstraint (&r);
                    EXPECT_LE ((int64) r.right - r.left, 16384);
                    break;
                }
                case Do::getSize:
                {
                    ViewRect r {};
                    EXPECT_EQ (view->getSize (&r), attached ? kResultTrue : kResultFalse);
                    break;
                }
                case Do::canResize: EXPECT_EQ (view->canResize(), kResultTrue); break;
                case Do::hover: this->hover (150); break;
                case Do::release:
                    scaling = nullptr;
                    view = nullptr;
                    attached = false;
                    break;
            }
        }

        if (attached)
        {
            // The window is the one getSize answers (the X server takes it a moment later).
            ::Display* display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
            const auto windowSize = [&]
            {
                ::Window root {}, parentWindow {};
                ::Window* children = nullptr;
                unsigned int count = 0;
                juce::Point<int> found;
                if (XQueryTree (display, parent->xWindow(), &root, &parentWindow, &children, &count) != 0 && count > 0)
                {
                    XWindowAttributes attributes {};
                    if (XGetWindowAttributes (display, children[count - 1], &attributes) != 0)
                        found = { attributes.width, attributes.height };
                }
                if (children != nullptr)
                    XFree (children);
                return found;
            };
            ViewRect r {};
            juce::Point<int> window;
            for (int tries = 0; tries < 200; ++tries)
            {
                ASSERT_EQ (view->getSize (&r), kResultTrue);
                if ((window = windowSize()) == juce::Point<int> (r.right - r.left, r.bottom - r.top))
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (25));
            }
            EXPECT_EQ (window, juce::Point<int> (r.right - r.left, r.bottom - r.top)) << "getSize answers another window";
            XCloseDisplay (display);
        }
        scaling = nullptr;
        closeView (view, attached);
    }
}

// Opening and closing the view again and again while the host plays: the window's peer is made
// and destroyed while the plug-in's message thread updates the controls the host's automation
// moves, and the host never goes down. Bounded in time: a slow build opens it fewer times.
TEST_F (ViewWithoutRunLoop, OpeningAndClosingTheViewWhileTheHostPlaysNeverBringsTheHostDown)
{
    view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    ASSERT_EQ (view->setFrame (&frame), kResultTrue);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (4);
    int opened = 0;
    while (opened < 400 && std::chrono::steady_clock::now() < end)
    {
        ASSERT_EQ (view->attached (parent->handle(), kPlatformTypeX11EmbedWindowID), kResultOk) << "open " << opened + 1;
        attached = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (opened % 3));
        ASSERT_EQ (view->removed(), kResultOk);
        attached = false;
        ++opened;

        // Now and then the host lets the view go and opens another.
        if (opened % 50 == 0)
        {
            closeView (view, attached);
            view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
            ASSERT_NE (view, nullptr);
            ASSERT_EQ (view->setFrame (&frame), kResultTrue);
        }
    }
    RecordProperty ("opened", opened);
}
