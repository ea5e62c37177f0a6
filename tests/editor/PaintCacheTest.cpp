// Pictures the editor keeps between paints (the analyser's last frame, the panel's and knobs'
// bodies) must never show a stale picture: a change that the display draws shows at the next
// paint, and a kept picture equals the one that painting afresh gives.

#include "editor/MeterComponent.h"
#include "editor/SpectrumAnalyzer.h"
#include "editor/VandrellAudioProcessorEditor.h"
#include "processor/VandrellAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace Vandrell;

namespace
{
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs ((int) p.getRed() - (int) q.getRed()),
                                  std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                  std::abs ((int) p.getBlue() - (int) q.getBlue()),
                                  std::abs ((int) p.getAlpha() - (int) q.getAlpha()) });
        }
    return largest;
}

juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds());
}

class AnalyserPictureTest : public ::testing::Test
{
public:
    AnalyserPictureTest()
    {
        analyser.stopTimer();
        analyser.setAnalyserData (&exchange);
        analyser.setParameterState (&processor.parameters);
        analyser.setSize (732, 305);
        setRaw (ParamIDs::inputEnabled (0), 1.0f);
        setRaw (ParamIDs::inputBandMode (0), 0.0f); // "Spectral": both spectra are drawn
        publish (0.05f, 0.2f);
        analyser.timerCallback();
    }

    void publish (float outputLevel, float inputLevel)
    {
        auto& frame = exchange.inactiveSnapshot();
        for (size_t bin = 0; bin < frame.outputSpectrum.size(); ++bin)
        {
            // A sloping spectrum, so that every column of the traces has its own height.
            const float tilt = 1.0f / (1.0f + 0.01f * (float) bin);
            frame.outputSpectrum[bin] = outputLevel * tilt;
            frame.inputSpectrum[bin] = inputLevel * tilt;
        }
        frame.analysedInput = 0;
        exchange.publish();
    }

    void setRaw (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    VandrellAudioProcessor processor;
    AnalyserExchange exchange;
    SpectrumAnalyzer analyser;
};
} // namespace

TEST_F (AnalyserPictureTest, UnchangedDisplayPaintsTheSamePictureEveryTime)
{
    // The first paint draws, the second keeps its picture, the third copies it.
    const auto drawn = snapshot (analyser);
    EXPECT_TRUE (samePixels (drawn, snapshot (analyser)));
    EXPECT_TRUE (samePixels (drawn, snapshot (analyser)));
}

TEST_F (AnalyserPictureTest, EveryChangeItDrawsShowsAtTheNextPaint)
{
    struct Case
    {
        const char* what;
        std::function<void (AnalyserPictureTest&)> change;
    };

    const Case cases[] {
        { "a new output frame", [] (AnalyserPictureTest& t) { t.publish (0.2f, 0.2f); } },
        { "a quieter sidechain", [] (AnalyserPictureTest& t) { t.publish (0.05f, 0.005f); } },
        { "the high-pass switched on", [] (AnalyserPictureTest& t) { t.setRaw (ParamIDs::inputHpEnabled (0), 1.0f); } },
        { "the low-pass moved", [] (AnalyserPictureTest& t) { t.setRaw (ParamIDs::inputLpEnabled (0), 1.0f);
                                                             t.setRaw (ParamIDs::inputLpFreq (0), 2000.0f); } },
        { "a Fullscale reduction", [] (AnalyserPictureTest& t) { t.exchange.inputBandMode[0] = 1;
                                                                t.exchange.inputReduction[0] = 0.6f; } },
        { "the total reduction", [] (AnalyserPictureTest& t) { t.exchange.totalReduction = 0.5f; } },
        { "the input switched off", [] (AnalyserPictureTest& t) { t.setRaw (ParamIDs::inputEnabled (0), 0.0f); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Settle until a tick changes nothing, as with the host stopped; the picture is then
        // painted twice, so that it is kept.
        for (int i = 0; i < 200; ++i)
            analyser.timerCallback();
        const auto settled = snapshot (analyser);
        const auto requests = analyser.getRepaintRequests();
        analyser.timerCallback();
        ASSERT_TRUE (samePixels (settled, snapshot (analyser)));
        EXPECT_EQ (analyser.getRepaintRequests(), requests) << "a settled display asked for a repaint";

        c.change (*this);
        analyser.timerCallback();
        EXPECT_EQ (analyser.getRepaintRequests(), requests + 1) << "the change asked for no repaint";

        const auto changed = snapshot (analyser);
        EXPECT_FALSE (samePixels (settled, changed));
        EXPECT_TRUE (samePixels (changed, snapshot (analyser))) << "the kept picture differs from the drawn one";
    }
}

TEST (MeterPicture, SkipsOnlyRepaintsThatWouldChangeNoPixel)
{
    // A reduction burst, then silence: the bar glows, falls and hides, the peak holds and sinks.
    float level = 0.9f;
    MeterComponent meter;
    meter.stopTimer(); // the test ticks it
    meter.setLevelSource ([&level] { return level; });
    meter.setSize (12, 160);

    meter.timerCallback();
    auto onScreen = snapshot (meter);
    int skipped = 0;
    level = 0.0f;

    for (int i = 0; i < 300; ++i)
    {
        const auto requests = meter.getRepaintRequests();
        meter.timerCallback();
        if (meter.getRepaintRequests() != requests)
        {
            onScreen = snapshot (meter);
            continue;
        }

        ++skipped;
        ASSERT_LE (largestDifference (onScreen, snapshot (meter)), 1) << "tick " << i << " skipped a visible change";
    }

    EXPECT_GT (skipped, 100) << "a meter at rest still repaints";
    const auto requests = meter.getRepaintRequests();
    for (int i = 0; i < 30; ++i)
        meter.timerCallback();
    EXPECT_EQ (meter.getRepaintRequests(), requests);

    level = 0.3f;
    meter.timerCallback();
    EXPECT_EQ (meter.getRepaintRequests(), requests + 1) << "a new reduction asked for no repaint";
}

TEST (EditorPictures, ResizingAndComingBackGivesTheSamePicture)
{
    VandrellAudioProcessor processor;
    VandrellAudioProcessorEditor editor (processor);
    editor.setSize (780, 740);
    const auto first = snapshot (editor);

    // Every size in between paints its own layers; none may leak into the picture at 100 %.
    for (const int width : { 390, 1170, 585 })
    {
        editor.setSize (width, width * 740 / 780);
        const auto scaled = snapshot (editor);
        EXPECT_EQ (scaled.getWidth(), width);
    }

    editor.setSize (780, 740);
    EXPECT_TRUE (samePixels (first, snapshot (editor)));
}
