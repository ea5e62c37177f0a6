#pragma once

// The built module's editor view as a Linux host shows it, for the tests that use the window as
// a user does: the host's frame with the run loop that serves the plug-in's descriptors and
// timers on the test's thread (which is then the plug-in's message thread), a top-level window
// for the view to sit in, a component handler that records every edit the window sends, the
// mouse moved and pressed through the X server (XTest) so that the plug-in's own window system
// receives real events, and process calls that tell the plug-in the host's tempo.
//
// Linux only (X11 and XTest); the module comes from tests/support/ModuleFactory.h.

#include "tests/support/ModuleFactory.h"
#include "tests/support/ParameterChange.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace Vandrell::Testing
{
// The host's window frame and its run loop. Each turn of run() serves the plug-in's file
// descriptors and timers, then calls eachTurn (the host's own work, such as a process call).
class HostViewFrame final : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID targetIid, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (targetIid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (targetIid, FUnknown::iid))
            *obj = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (targetIid, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override
    {
        if (newSize == nullptr)
            return Steinberg::kInvalidArgument;
        requests.push_back (*newSize);
        // As a host does: the frame takes the size and tells the view, inside this call or (as a
        // host that resizes its window asynchronously does) on its run loop's next turn.
        if (view != nullptr && answerResizes)
        {
            if (answerLater)
                pendingAnswers.push_back ({ view, *newSize });
            else
                view->onSize (newSize);
        }
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override
    {
        handlers.push_back ({ handler, fd });
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (auto& h) { return h.handler == handler; }),
                        handlers.end());
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval ms) override
    {
        timers.push_back ({ handler, ms, std::chrono::steady_clock::now() });
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (auto& t) { return t.handler == handler; }), timers.end());
        return Steinberg::kResultOk;
    }

    void run (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            answerPendingResizes();

            std::vector<pollfd> fds;
            for (auto& h : handlers)
                fds.push_back ({ h.fd, POLLIN, 0 });
            poll (fds.data(), (nfds_t) fds.size(), 5);

            // A callback may register or unregister handlers: each is looked up again.
            for (auto& fd : fds)
                if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                    for (size_t i = 0; i < handlers.size(); ++i)
                        if (handlers[i].fd == fd.fd)
                        {
                            handlers[i].handler->onFDIsSet (fd.fd);
                            break;
                        }

            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < timers.size(); ++i)
                if (now - timers[i].last >= std::chrono::milliseconds (timers[i].interval))
                {
                    timers[i].last = now;
                    timers[i].handler->onTimer();
                }

            if (eachTurn)
                eachTurn();
        }
    }

    // Runs until the condition holds, or at most the given time; says whether it held.
    bool runUntil (const std::function<bool()>& condition, int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            run (20);
        }
        return true;
    }

    // Tells each view every size it asked for since the last turn, in order.
    void answerPendingResizes()
    {
        for (auto& answer : std::exchange (pendingAnswers, {}))
            answer.view->onSize (&answer.size);
    }

    // A host closing a view drops the answers it still owed it.
    void forgetPendingResizes() { pendingAnswers.clear(); }
    bool hasPendingResizes() const { return ! pendingAnswers.empty(); }

    std::vector<Steinberg::ViewRect> requests; // every size the view asked for
    bool answerResizes = true;
    bool answerLater = false; // answers on the run loop's next turn, not inside resizeView
    std::function<void()> eachTurn;

    // The event handlers the plug-in registered, one per descriptor.
    std::vector<Steinberg::Linux::IEventHandler*> eventHandlers() const
    {
        std::vector<Steinberg::Linux::IEventHandler*> found;
        for (auto& h : handlers)
            found.push_back (h.handler);
        return found;
    }

private:
    struct Handler
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        Steinberg::Linux::TimerInterval interval;
        std::chrono::steady_clock::time_point last;
    };
    struct Answer
    {
        Steinberg::IPtr<Steinberg::IPlugView> view;
        Steinberg::ViewRect size;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    std::vector<Answer> pendingAnswers;
};

// Takes the view down as a host closes its window: removed from the parent (when it was
// attached), its frame taken away, then released.
inline void closeView (Steinberg::IPtr<Steinberg::IPlugView>& view, bool& attached)
{
    if (view != nullptr && attached)
        view->removed();
    if (view != nullptr)
        view->setFrame (nullptr);
    attached = false;
    view = nullptr;
}

// Every begin, perform and end the window sends, in order.
class RecordingComponentHandler final : public Steinberg::Vst::IComponentHandler
{
public:
    enum class Kind { begin, perform, end };
    struct Edit
    {
        Kind kind;
        Steinberg::Vst::ParamID id;
        double value;
    };

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID targetIid, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (targetIid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (targetIid, FUnknown::iid))
        {
            *obj = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override { return record ({ Kind::begin, id, 0.0 }); }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        return record ({ Kind::perform, id, value });
    }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override { return record ({ Kind::end, id, 0.0 }); }
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32) override { return Steinberg::kResultOk; }

    std::vector<Edit> edits;

private:
    Steinberg::tresult record (Edit edit)
    {
        edits.push_back (edit);
        return Steinberg::kResultOk;
    }
};

// The pointer on the X server, moved and pressed as a user does (XTest), on a connection of
// its own. Positions are in the coordinates of the given window.
class ScreenPointer
{
public:
    ScreenPointer() : display (XOpenDisplay (nullptr)) {}
    ~ScreenPointer()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    ScreenPointer (const ScreenPointer&) = delete;
    ScreenPointer& operator= (const ScreenPointer&) = delete;

    bool isReady() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    // Where the window's origin is on the screen.
    juce::Point<int> originOf (::Window window) const
    {
        int x = 0, y = 0;
        ::Window child {};
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y };
    }

    void moveTo (juce::Point<int> screen)
    {
        XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime);
        XFlush (display);
    }
    void press (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
    }
    // A press and its release sent together: the plug-in reads both in one go, so no timer of
    // its own can see the button held, however slowly its thread runs. (A menu opened by the
    // press takes a release it saw after its first quarter second as the pick of the item under
    // the pointer, as it would for a user who held the button that long.)
    void click()
    {
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }
    // One notch of the mouse wheel, away from the user (up) or towards them.
    void wheel (bool up)
    {
        const unsigned int button = up ? 4 : 5;
        XTestFakeButtonEvent (display, button, True, CurrentTime);
        XTestFakeButtonEvent (display, button, False, CurrentTime);
        XFlush (display);
    }
    // A key pressed and released, as the X server's keyboard sends it to the focused window.
    void key (KeySym symbol)
    {
        const auto code = XKeysymToKeycode (display, symbol);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XFlush (display);
    }

    // The topmost mapped top-level window that is not `except` and is taller than minHeight (a
    // menu the plug-in opened), as a rectangle on the screen; empty when there is none.
    juce::Rectangle<int> topmostWindow (::Window except, int minHeight) const
    {
        ::Window root {}, parent {};
        ::Window* children = nullptr;
        unsigned int count = 0;
        juce::Rectangle<int> found;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return found;
        for (unsigned int i = count; i-- > 0 && found.isEmpty();)
        {
            XWindowAttributes attributes {};
            if (children[i] == except || XGetWindowAttributes (display, children[i], &attributes) == 0)
                continue;
            if (attributes.map_state == IsViewable && attributes.height > minHeight)
                found = { attributes.x, attributes.y, attributes.width, attributes.height };
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

private:
    ::Display* display = nullptr;
};

// Counts the X errors of every connection in the process while it lives, in place of any
// other handler (with none installed, Xlib's own ends the process at the first error).
class XErrorCounter
{
public:
    XErrorCounter()
    {
        count() = 0;
        previous = XSetErrorHandler (&handle);
    }
    ~XErrorCounter() { XSetErrorHandler (previous); }
    XErrorCounter (const XErrorCounter&) = delete;
    XErrorCounter& operator= (const XErrorCounter&) = delete;

    int errors() const { return count().load(); }
    // Still the handler in place (the plug-in may not install one of its own over it).
    bool isInPlace() const
    {
        const auto current = XSetErrorHandler (&handle);
        return current == &handle;
    }
    static juce::String lastError() { return description(); }

private:
    static std::atomic<int>& count()
    {
        static std::atomic<int> errors { 0 };
        return errors;
    }
    static juce::String& description()
    {
        static juce::String text;
        return text;
    }
    static int handle (::Display*, XErrorEvent* event)
    {
        ++count();
        description() = "error " + juce::String ((int) event->error_code) + " in request " + juce::String ((int) event->request_code)
                        + " (resource " + juce::String ((juce::int64) event->resourceid) + ")";
        return 0;
    }

    XErrorHandler previous = nullptr;
};

// A top-level X window of the host's own, made with Xlib on a connection of its own, for the
// view to sit in, at the screen's top left.
class HostParentWindow
{
public:
    HostParentWindow() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1600, 1200, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }
    ~HostParentWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }
    HostParentWindow (const HostParentWindow&) = delete;
    HostParentWindow& operator= (const HostParentWindow&) = delete;

    void* handle() const { return (void*) (juce::pointer_sized_int) window; }
    ::Window xWindow() const { return window; }

    // The size of the window the view put in this one (its only child) as the X server has it;
    // empty when there is none.
    juce::Rectangle<int> viewWindow() const
    {
        ::Window root {}, parentOfThis {};
        ::Window* children = nullptr;
        unsigned int count = 0;
        juce::Rectangle<int> found;
        if (display == nullptr || XQueryTree (display, window, &root, &parentOfThis, &children, &count) == 0)
            return found;
        XWindowAttributes attributes {};
        if (count == 1 && XGetWindowAttributes (display, children[0], &attributes) != 0)
            found = { attributes.x, attributes.y, attributes.width, attributes.height };
        if (children != nullptr)
            XFree (children);
        return found;
    }

    // The host hides its window (unmaps it, and with it the view inside) and shows it again.
    void hide()
    {
        XUnmapWindow (display, window);
        XSync (display, False);
    }
    void show()
    {
        XMapWindow (display, window);
        XSync (display, False);
    }

private:
    ::Display* display = nullptr;
    ::Window window {};
};

// The component's audio processor, set up and processing stereo blocks of silence at 48 kHz
// with a host tempo of 120 BPM, as a playing host calls it; the tempo can be taken away, as a
// host does when its transport no longer gives one, and a parameter automated in the next block
// (while the host plays, a value set on the controller does not reach the processor).
class TempoProcessCalls
{
public:
    explicit TempoProcessCalls (Steinberg::Vst::IComponent& componentToUse)
        : component (componentToUse), processor (Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> (&componentToUse))
    {
        using namespace Steinberg;
        if (processor == nullptr)
            return;
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
        ready = processor->setupProcessing (setup) == kResultOk && component.setActive (true) == kResultOk;
        if (ready)
            processor->setProcessing (true);
    }

    ~TempoProcessCalls()
    {
        if (ready)
        {
            processor->setProcessing (false);
            component.setActive (false);
        }
    }

    bool isReady() const { return ready; }
    void setTempoKnown (bool known) { tempoKnown = known; }
    void automateInNextBlock (Steinberg::Vst::ParamID id, double value) { automation.emplace_back (id, value); }

    void processBlock()
    {
        using namespace Steinberg;
        if (! ready)
            return;
        float* inputs[2] { input[0].data(), input[1].data() };
        float* outputs[2] { output[0].data(), output[1].data() };
        Vst::AudioBusBuffers in {}, out {};
        in.numChannels = 2;
        in.channelBuffers32 = inputs;
        out.numChannels = 2;
        out.channelBuffers32 = outputs;

        Vst::ProcessContext context {};
        context.state = Vst::ProcessContext::kPlaying;
        if (tempoKnown)
            context.state |= Vst::ProcessContext::kTempoValid;
        context.tempo = 120.0;
        context.sampleRate = 48000.0;
        context.projectTimeSamples = position;
        position += blockSize;

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.processContext = &context;
        if (! automation.empty())
            data.inputParameterChanges = &automation.front();
        processor->process (data);
        if (! automation.empty())
            automation.erase (automation.begin());
    }

private:
    static constexpr Steinberg::int32 blockSize = 512;
    Steinberg::Vst::IComponent& component;
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor;
    bool ready = false;
    bool tempoKnown = true;
    std::vector<OneParameterChange> automation; // one a block, in order
    Steinberg::int64 position = 0;
    std::vector<float> input[2] { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    std::vector<float> output[2] { std::vector<float> (blockSize), std::vector<float> (blockSize) };
};

// The controller's parameters by title ("Input 1 Release") and by ID.
struct ParameterTitles
{
    explicit ParameterTitles (Steinberg::Vst::IEditController& controller)
    {
        for (Steinberg::int32 i = 0; i < controller.getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo info {};
            if (controller.getParameterInfo (i, info) != Steinberg::kResultOk)
                continue;
            const juce::String title (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title));
            ids[title] = info.id;
            titles[info.id] = title;
        }
    }

    Steinberg::Vst::ParamID id (const juce::String& title) const
    {
        const auto found = ids.find (title);
        return found != ids.end() ? found->second : Steinberg::Vst::kNoParamId;
    }
    juce::String title (Steinberg::Vst::ParamID id) const
    {
        const auto found = titles.find (id);
        return found != titles.end() ? found->second : "parameter " + juce::String (id);
    }

    std::map<juce::String, Steinberg::Vst::ParamID> ids;
    std::map<Steinberg::Vst::ParamID, juce::String> titles;
};
} // namespace Vandrell::Testing
