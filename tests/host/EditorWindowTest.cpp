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
        ASSERT_TRUE (tool.waitForProcessToFinish (60000)); // unreaped, it reads as 0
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

namespace
{
juce::File writeTone (const juce::String& name, double frequency)
{
    const double rate = 48000.0;
    const int length = (int) (3.0 * rate);
    juce::AudioBuffer<float> tone (2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    juce::String error;
    EXPECT_TRUE (Vandrell::Host::writeWav (file, tone, rate, error)) << error;
    return file;
}

// Level of the rendered output's last two seconds against the 0.5-amplitude input, in dB.
float renderedLevelDb (const juce::StringArray& extraArguments)
{
    const auto main = writeTone ("vandrell-main-1k.wav", 1000.0);
    const auto sidechain = writeTone ("vandrell-sidechain-1k.wav", 1000.0);
    const auto out = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vandrell-out.wav");

    juce::StringArray command { VANDRELL_HOST_TOOL, "render", bundle.getFullPathName(),
                                "--main", main.getFullPathName(), "--sc1", sidechain.getFullPathName(),
                                "--out", out.getFullPathName(), "--compensate",
                                "--set", "Input 1 Spectral Mode=Spectral", "--set", "Input 1 Duck Amount=50" };
    command.addArray (extraArguments);

    juce::ChildProcess tool;
    if (! tool.start (command))
        return 1000.0f;
    const auto output = tool.readAllProcessOutput();
    EXPECT_TRUE (tool.waitForProcessToFinish (60000)); // unreaped, it reads as 0
    EXPECT_EQ (tool.getExitCode(), 0u) << output;

    Vandrell::Host::Audio rendered;
    juce::String error;
    EXPECT_TRUE (Vandrell::Host::readWav (out, rendered, error)) << error;
    const int start = (int) rendered.sampleRate;
    const float level = rendered.buffer.getRMSLevel (0, start, rendered.buffer.getNumSamples() - start);
    return juce::Decibels::gainToDecibels (level / (0.5f / std::sqrt (2.0f)), -200.0f);
}
} // namespace

TEST (EditorWindow, BandDrawnWithTheMouseDeepensSpectralDucking)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display: run under xvfb-run (scripts/test.sh does)";

    // A click in the lower half of the spectral display, at about 1 kHz, draws a bell of about
    // +11 dB there: the 1 kHz tone that its own sidechain ducks is then ducked deeper.
    const float plain = renderedLevelDb ({});
    const float shaped = renderedLevelDb ({ "--click", "438,370" });

    RecordProperty ("plainDb", juce::String (plain, 2).toStdString());
    RecordProperty ("shapedDb", juce::String (shaped, 2).toStdString());
    EXPECT_LT (plain, -3.0f);
    EXPECT_LT (shaped, plain - 2.0f) << "plain " << plain << " dB, with the drawn band " << shaped << " dB";
}
