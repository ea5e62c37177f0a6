#include "tools/host/EditorScreenshot.h"

#include "tools/host/DemoSignals.h"

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace Vandrell::Host
{
namespace
{
juce::String windowIdOf (juce::Component& window)
{
    return juce::String ((juce::int64) (juce::pointer_sized_int) window.getWindowHandle());
}
} // namespace

void tolerateXErrors()
{
   #if JUCE_LINUX
    // The framework installs its own handler when it first opens the display: open it first.
    juce::ignoreUnused (juce::Desktop::getInstance().getDisplays());

    using Handler = int (*) (void*, void*);
    using SetErrorHandler = Handler (*) (Handler);

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto* setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
   #endif
}

void runMessagesFor (int milliseconds, const std::function<void()>& eachTurn)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if (eachTurn)
            eachTurn();

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
}

bool hasDisplay (juce::String& error)
{
   #if ! JUCE_LINUX
    error = "pictures and clicks need an X display and ImageMagick (Linux build)";
    return false;
   #endif

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        return true;

    error = "no X display (run under xvfb-run)";
    return false;
}

std::unique_ptr<juce::AudioProcessorEditor> openEditorWindow (juce::AudioPluginInstance& instance, int width)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor == nullptr)
        return nullptr;

    tolerateXErrors();
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->setSize (width, juce::roundToInt (width * 740.0 / 780.0));
    return editor;
}

DemoPlayer::DemoPlayer (juce::AudioPluginInstance& p, double rate, int size, double seconds, bool loop)
    : instance (p),
      sampleRate (rate),
      blockSize (size),
      length ((int) (rate * seconds)),
      looping (loop),
      bed (makeMusicBed (rate, length)),
      kick (makeKickPattern (rate, length)),
      block (juce::jmax (4, p.getTotalNumInputChannels()), size),
      nextBlockAt (juce::Time::getMillisecondCounterHiRes())
{
}

void DemoPlayer::playDueBlock()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now < nextBlockAt)
        return;

    if (position + blockSize > length)
    {
        if (! looping || length < blockSize)
            return;
        position = 0;
    }

    // Blocks are due on a fixed grid, so that a block played late does not slow the rate down;
    // after a stall the grid catches up at most the last 100 ms, not the whole stall at once.
    nextBlockAt = juce::jmax (nextBlockAt, now - 100.0) + 1000.0 * blockSize / sampleRate;
    block.clear();
    for (int c = 0; c < 2; ++c)
    {
        block.copyFrom (c, 0, bed, c, position, blockSize);
        block.copyFrom (2 + c, 0, kick, c, position, blockSize);
    }
    instance.processBlock (block, midi);
    position += blockSize;
}

double DemoPlayer::millisecondsUntilDue() const
{
    return juce::jmax (0.0, nextBlockAt - juce::Time::getMillisecondCounterHiRes());
}

void prepareForDemo (LoadedPlugin& plugin)
{
    plugin.setSidechainChannels ({ 2, 0, 0, 0 });
    plugin.instance().setRateAndBufferSizeDetails (plugin.getSampleRate(), plugin.getBlockSize());
    plugin.instance().prepareToPlay (plugin.getSampleRate(), plugin.getBlockSize());
}

bool screenshotEditor (LoadedPlugin& plugin, int width, const juce::File& png, juce::String& error)
{
    if (! hasDisplay (error))
        return false;

    prepareForDemo (plugin);
    auto& instance = plugin.instance();
    const double rate = plugin.getSampleRate();
    const int blockSize = plugin.getBlockSize();

    auto editor = openEditorWindow (instance, width);
    if (editor == nullptr)
    {
        instance.releaseResources();
        error = "the plug-in has no editor";
        return false;
    }

    // Two seconds of the demo, one block per turn of the message loop at about the real rate.
    DemoPlayer demo (instance, rate, blockSize, 2.0, false);
    runMessagesFor (2000, [&] { demo.playDueBlock(); });

    const auto bounds = editor->getScreenBounds();
    png.deleteFile();

    // The window by its X id, so that nothing else on the display gets into the picture.
    juce::ChildProcess import;
    const juce::StringArray command { "import", "-window", windowIdOf (*editor), "-crop",
                                      juce::String (bounds.getWidth()) + "x" + juce::String (bounds.getHeight()) + "+0+0",
                                      "+repage", png.getFullPathName() };
    const bool started = import.start (command);
    const auto output = started ? import.readAllProcessOutput() : juce::String();
    // Until it is reaped, a child's exit code reads as 0.
    const bool finished = started && import.waitForProcessToFinish (30000);

    editor.reset();
    runMessagesFor (100);
    instance.releaseResources();

    if (! finished || import.getExitCode() != 0 || ! png.existsAsFile())
    {
        error = "ImageMagick's import failed: " + output;
        return false;
    }

    return true;
}
bool clickInEditor (LoadedPlugin& plugin, const juce::Array<juce::Point<int>>& points, juce::String& error)
{
    if (! hasDisplay (error))
        return false;

    auto editor = openEditorWindow (plugin.instance(), 780);
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return false;
    }

    // Let the window settle and its timers decide which controls are active.
    runMessagesFor (500);

    for (auto point : points)
    {
        juce::ChildProcess xdotool;
        const juce::StringArray command { "xdotool", "mousemove", "--window", windowIdOf (*editor),
                                          juce::String (point.x), juce::String (point.y), "click", "1" };
        if (! xdotool.start (command))
        {
            error = "cannot run xdotool";
            return false;
        }

        // Pump while the click travels through the X server into the plug-in's window.
        while (xdotool.isRunning())
            runMessagesFor (10);
        runMessagesFor (300);

        if (xdotool.getExitCode() != 0)
        {
            error = "xdotool failed: " + xdotool.readAllProcessOutput();
            return false;
        }
    }

    editor.reset();
    runMessagesFor (100);
    return true;
}
} // namespace Vandrell::Host
