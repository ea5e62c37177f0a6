// The editor as a host shows it: opened by the host tool in a real window under X, with the
// demo playing, and photographed with ImageMagick.

#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

struct ColourCount
{
    juce::Colour colour;
    int count = 0;
};

bool isClose (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST (EditorWindow, OpensInTheHostAtEveryScaleWithThePalette)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display: run under xvfb-run (scripts/test.sh does)";

    struct Case { int width, height; };
    const Case cases[] { { 780, 740 }, { 585, 555 }, { 390, 370 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto png = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("vandrell-editor-" + juce::String (c.width) + ".png");

        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (juce::StringArray { VANDRELL_HOST_TOOL, "screenshot", bundle.getFullPathName(),
                                                     png.getFullPathName(), "--width", juce::String (c.width) }));
        const auto output = tool.readAllProcessOutput();
        ASSERT_EQ (tool.getExitCode(), 0u) << output;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        // The window is drawn in the plug-in's palette: mostly its dark background and
        // surfaces, with the cyan accent of the title, the arcs and the traces.
        ColourCount counts[] { { juce::Colour (0xff0a0a0c) }, { juce::Colour (0xff00d4ff) } };
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                for (auto& count : counts)
                    if (isClose (image.getPixelAt (x, y), count.colour, 6))
                        ++count.count;

        const int sampled = (image.getWidth() / 2) * (image.getHeight() / 2);
        EXPECT_GT (counts[0].count, sampled / 10) << "background";
        EXPECT_GT (counts[1].count, 20) << "accent";

        // The header band sits at the top on the background-to-surface gradient, never white.
        EXPECT_LT (image.getPixelAt (2, 2).getBrightness(), 0.3f);
    }
}
