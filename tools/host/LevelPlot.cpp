/*
 * Draws a fixed 1200 by 700 PNG with two panels. The upper panel holds peak levels for the main
 * input, the first sidechain and the output. The lower panel holds gain reduction, taken from the
 * RMS ratio of output to main. windowLevels and windowReduction reduce channel 0 of each buffer to
 * one dB value per 5 ms window. drawTrace spreads those values evenly across a panel's width and
 * maps dB to height. The target file is replaced only after the whole picture has been drawn.
 */
#include "tools/host/LevelPlot.h"

#include <juce_graphics/juce_graphics.h>

namespace Vandrell::Host
{
namespace
{
// Levels below -60 dB are reported as -60, so silence sits on the level panel's bottom edge
// instead of at minus infinity.
constexpr float floorDb = -60.0f;

// Peak level in dB of every `window` samples of the first channel.
std::vector<float> windowLevels (const juce::AudioBuffer<float>& audio, int window)
{
    std::vector<float> levels;
    for (int start = 0; start < audio.getNumSamples(); start += window)
    {
        // The last window may be short: 1000 samples with a window of 240 give windows of 240,
        // 240, 240, 240 and 40.
        const int count = juce::jmin (window, audio.getNumSamples() - start);
        // A buffer with no channels counts as level 0, which gainToDecibels turns into floorDb.
        const float level = audio.getNumChannels() > 0 ? audio.getMagnitude (0, start, count) : 0.0f;
        levels.push_back (juce::Decibels::gainToDecibels (level, floorDb));
    }
    return levels;
}

// RMS ratio of output to main per window, as gain reduction in dB (0 = none).
std::vector<float> windowReduction (const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& output, int window)
{
    std::vector<float> reduction;
    for (int start = 0; start < main.getNumSamples(); start += window)
    {
        const int count = juce::jmin (window, main.getNumSamples() - start);
        const float in = main.getRMSLevel (0, start, count);
        const float out = output.getRMSLevel (0, start, count);
        // Below an input RMS of 1e-5 the ratio means nothing and counts as no reduction. For
        // example, in 0.5 and out 0.25 give a ratio of 0.5, about -6.02 dB.
        const float db = in > 1.0e-5f ? juce::Decibels::gainToDecibels (out / in, floorDb) : 0.0f;
        // An output louder than main would give a positive dB value, which is clamped to 0.
        reduction.push_back (juce::jlimit (floorDb, 0.0f, db));
    }
    return reduction;
}

void drawTrace (juce::Graphics& g, const std::vector<float>& values, juce::Rectangle<float> area, juce::Colour colour, float minDb, float maxDb)
{
    if (values.empty())
        return;

    juce::Path path;
    for (size_t i = 0; i < values.size(); ++i)
    {
        // The first value lands on the left edge and the last on the right; 3 values sit at 0, w/2
        // and w. The jmax keeps a single value from dividing by zero.
        const float x = area.getX() + area.getWidth() * (float) i / (float) juce::jmax<size_t> (1, values.size() - 1);
        // minDb maps to the panel's bottom and maxDb to its top.
        const float y = juce::jmap (values[i], minDb, maxDb, area.getBottom(), area.getY());
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.5f));
}
} // namespace

bool writeLevelPlot (const juce::File& file,
                     const juce::AudioBuffer<float>& main,
                     const juce::AudioBuffer<float>& sidechain,
                     const juce::AudioBuffer<float>& output,
                     double sampleRate,
                     const juce::String& title)
{
    constexpr int width = 1200, height = 700;
    // At 48 kHz this is 240 samples; the jmax keeps at least one sample, so the window loops
    // always advance.
    const int window = juce::jmax (1, (int) (sampleRate * 0.005)); // 5 ms

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff0a0a0c));

    const juce::Font font (14.0f);
    g.setFont (font);
    g.setColour (juce::Colour (0xfff0f2f4));
    g.drawText (title, 20, 8, width - 40, 22, juce::Justification::centredLeft);

    auto levelsArea = juce::Rectangle<float> (60.0f, 40.0f, (float) width - 80.0f, 380.0f);
    auto reductionArea = juce::Rectangle<float> (60.0f, 460.0f, (float) width - 80.0f, 200.0f);

    for (auto area : { levelsArea, reductionArea })
    {
        g.setColour (juce::Colour (0xff1a1c20));
        g.fillRect (area);
    }

    // Grid with dB labels.
    g.setColour (juce::Colour (0xff707580));
    // Grid lines at -60, -48, -36, -24, -12 and 0 dB.
    for (float db = floorDb; db <= 0.0f; db += 12.0f)
    {
        const float y = juce::jmap (db, floorDb, 0.0f, levelsArea.getBottom(), levelsArea.getY());
        g.drawHorizontalLine ((int) y, levelsArea.getX(), levelsArea.getRight());
        g.drawText (juce::String ((int) db) + " dB", 4, (int) y - 8, 52, 16, juce::Justification::centredRight);
    }
    // The reduction panel has its own scale: -24, -18, -12, -6 and 0 dB.
    for (float db = -24.0f; db <= 0.0f; db += 6.0f)
    {
        const float y = juce::jmap (db, -24.0f, 0.0f, reductionArea.getBottom(), reductionArea.getY());
        g.drawHorizontalLine ((int) y, reductionArea.getX(), reductionArea.getRight());
        g.drawText (juce::String ((int) db) + " dB", 4, (int) y - 8, 52, 16, juce::Justification::centredRight);
    }
    const double seconds = main.getNumSamples() / sampleRate;
    for (int s = 0; s <= (int) seconds; ++s)
    {
        // One label per whole second: 2.5 s of audio puts 0, 1 and 2 at 0, 0.4 and 0.8 of the
        // width.
        const float x = reductionArea.getX() + reductionArea.getWidth() * (float) (s / seconds);
        g.drawText (juce::String (s) + " s", (int) x - 20, height - 36, 40, 16, juce::Justification::centred);
    }

    drawTrace (g, windowLevels (main, window), levelsArea, juce::Colour (0xff60a0c0), floorDb, 0.0f);
    // An empty sidechain yields no windows, and drawTrace then draws nothing.
    drawTrace (g, windowLevels (sidechain, window), levelsArea, juce::Colour (0xffff80b0), floorDb, 0.0f);
    drawTrace (g, windowLevels (output, window), levelsArea, juce::Colour (0xff00d4ff), floorDb, 0.0f);
    drawTrace (g, windowReduction (main, output, window), reductionArea, juce::Colour (0xff00d4ff), -24.0f, 0.0f);

    g.setColour (juce::Colour (0xfff0f2f4));
    g.drawText ("Levels (peak per 5 ms): main (blue-grey), sidechain 1 (pink), output (cyan)", 60, 422, 900, 18, juce::Justification::centredLeft);
    g.drawText ("Gain reduction: output against main", 60, 440, 900, 18, juce::Justification::centredLeft);

    // JUCE's FileOutputStream writes after the end of an existing file, so an old file is removed
    // first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}
} // namespace Vandrell::Host
