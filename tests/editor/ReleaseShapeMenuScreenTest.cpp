#include "editor/ParameterPanel.h"
#include "editor/ReleaseShapeMenuItem.h"
#include "editor/VandrellAudioProcessorEditor.h"
#include "processor/VandrellAudioProcessor.h"
#include "tests/support/ComponentTesting.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

// Opens the real release-shape menu in the real window. Needs a display (the test scripts
// give it Xvfb); writes the picture to $VANDRELL_SCREENSHOT_DIR when that is set.

namespace juce
{
// JUCE's own message pump (its modal loops are switched off in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace Vandrell;

namespace
{
// JUCE installs a forgiving X error handler only in standalone apps. Under a bare Xvfb there
// is no window manager, so atoms such as WM_STATE do not exist and Xlib's default handler
// would end the process on the first window; this test process forgives them as JUCE does.
void forgiveXErrors()
{
   #if JUCE_LINUX
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
   #endif
}

void runMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

template <typename Type>
void findAll (juce::Component& parent, std::vector<Type*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<Type*> (child))
            found.push_back (match);

        findAll (*child, found);
    }
}

// The desktop window holding release-shape items, or nullptr.
juce::Component* findMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->isVisible())
        {
            std::vector<ReleaseShapeMenuItem*> items;
            findAll (*c, items);
            if (! items.empty())
                return c;
        }

    return nullptr;
}
} // namespace

TEST (ReleaseShapeMenuOnScreen, ReleaseCaptionOpensSixShapePreviews)
{
   #if ! JUCE_LINUX
    GTEST_SKIP() << "needs a real window that repaints; the Windows build runs under Wine, which paints a "
                    "window once and then stops, so the menu is checked in the Linux build";
   #endif
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    forgiveXErrors();

    VandrellAudioProcessor processor;
    processor.parameters.getParameter (ParamIDs::inputReleaseShape (0))->setValueNotifyingHost (2.0f / 5.0f);

    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);

    std::vector<ParameterPanel*> panels;
    findAll (*editor, panels);
    ASSERT_EQ (panels.size(), 1u);

    std::vector<VandrellKnob*> knobs;
    findAll (*panels.front(), knobs);
    auto release = std::find_if (knobs.begin(), knobs.end(), [] (auto* k) { return k->getCaptionText() == "RELEASE"; });
    ASSERT_NE (release, knobs.end());
    ASSERT_TRUE ((*release)->onCaptionClick != nullptr);

    // The pointer far from the knob: the menu must open where the pointer is.
    const auto pointer = editor->getScreenPosition() + juce::Point<int> (120, 160);
    juce::Desktop::setMousePosition (pointer);
    runMessagesFor (100);
    ASSERT_EQ (juce::Desktop::getMousePosition(), pointer);
    (*release)->onCaptionClick(); // the menu window opens at once

    auto* menu = findMenuWindow();
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (menu->getScreenBounds().expanded (2).contains (pointer))
        << menu->getScreenBounds().toString() << " does not reach " << pointer.toString();
    EXPECT_FALSE (menu->getScreenBounds().intersects ((*release)->getScreenBounds()));

    std::vector<ReleaseShapeMenuItem*> items;
    findAll (*menu, items);
    ASSERT_EQ (items.size(), 6u);

    // The window with the menu where the screen shows it.
    const auto windowArea = editor->getScreenBounds();
    const auto menuArea = menu->getScreenBounds();
    const auto area = windowArea.getUnion (menuArea);
    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colours::black);
        g.drawImageAt (editor->createComponentSnapshot (editor->getLocalBounds()),
                       windowArea.getX() - area.getX(), windowArea.getY() - area.getY());
        g.drawImageAt (menu->createComponentSnapshot (menu->getLocalBounds()),
                       menuArea.getX() - area.getX(), menuArea.getY() - area.getY());
    }

    for (int j = 0; j < 6; ++j)
    {
        SCOPED_TRACE (j);
        auto* item = items[(size_t) j];
        EXPECT_EQ (item->getShapeIndex(), j);
        EXPECT_EQ (item->isCurrent(), j == 2);
        EXPECT_TRUE (item->isShowing());
        EXPECT_GE (item->getWidth(), 140);
        EXPECT_EQ (item->getHeight(), 28);

        // Its preview curve is on screen.
        const auto box = item->getScreenBounds().withSize (32, 24).translated (-area.getX(), -area.getY());
        int curvePixels = 0;
        for (int y = box.getY() + 4; y < box.getBottom(); ++y)
            for (int x = box.getX() + 4; x < box.getRight(); ++x)
                if (ComponentTesting::isCyanish (picture.getPixelAt (x, y)) && picture.getPixelAt (x, y).getBlue() > 120)
                    ++curvePixels;

        EXPECT_GT (curvePixels, 15);
    }

    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("VANDRELL_SCREENSHOT_DIR", {}); dir.isNotEmpty())
    {
        const auto file = juce::File (dir).getChildFile ("release-shape-menu.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    // The host closes the window while the menu is open: the menu goes too, and its late
    // result writes nothing.
    editor.reset();
    runMessagesFor (150);
    EXPECT_EQ (findMenuWindow(), nullptr);
    EXPECT_EQ (processor.parameters.getRawParameterValue (ParamIDs::inputReleaseShape (0))->load(), 2.0f);
}
