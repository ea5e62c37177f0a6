/*
 * Tests a SpectrumAnalyzer whose timer is stopped, so each explicit timerCallback is one tick that
 * reads the exchange's current snapshot and caches the selected input's filter parameters. publish
 * fills the inactive snapshot and swaps it in, so the next tick sees a new frame; ticks run
 * without a publish see no new frame and count as stale. The tests cover the bin map, the
 * smoothing, hold and decay of the output and sidechain traces, the reduction readout, filter
 * weighting, corner toggles and slope boxes, typed and dragged filter frequencies, hover text and
 * painting. Pointer handlers are called directly with events built by mouseEventAt.
 */
#include "editor/SpectrumAnalyzer.h"
#include "processor/VandrellAudioProcessor.h"
#include "tests/support/ComponentTesting.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Vandrell;
using ComponentTesting::mouseEventAt;

namespace
{
// An analyser wired to a parameter tree and an exchange that the test publishes into, sized
// as in the window at 100 %. The timer is driven by hand.
class SpectrumAnalyzerTest : public ::testing::Test
{
protected:
    SpectrumAnalyzerTest()
    {
        // With the timer stopped, only the ticks a test runs can change the analyser's state.
        analyser.stopTimer();
        analyser.setAnalyserData (&exchange);
        analyser.setParameterState (&processor.parameters);
        analyser.setSize (732, 305);
        // After this first tick getLastSampleRate reads 44100, which the rate tests start from.
        analyser.timerCallback(); // builds the map at the exchange's 44.1 kHz
    }

    // Every bin of both spectra gets one level. analysedInput names the input the sidechain frame
    // belongs to, and -1 means none.
    void publish (float outputLevel, float inputLevel, int analysedInput)
    {
        auto& snapshot = exchange.inactiveSnapshot();
        snapshot.outputSpectrum.fill (outputLevel);
        snapshot.inputSpectrum.fill (inputLevel);
        snapshot.analysedInput = analysedInput;
        exchange.publish();
    }

    // All snapshots get the rate, so the next tick sees it whichever snapshot is active.
    void setSampleRate (float rate)
    {
        for (auto& snapshot : exchange.allSnapshots())
            snapshot.sampleRate = rate;
    }

    // raw reads a parameter in its own units. setRaw converts to the normalised range and notifies
    // the host, so the tree holds the real value, as in 250 Hz.
    float raw (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    void setRaw (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Sets a parameter and lets one tick bring it into the analyser's cache.
    void setAndTick (const juce::String& id, float value)
    {
        setRaw (id, value);
        analyser.timerCallback();
    }

    // Line positions in pixels for the 732 px width the fixture sets.
    float hpLineX() const { return SpectrumAnalyzer::frequencyToX (analyser.getHighPassFrequency(), 732.0f); }
    float lpLineX() const { return SpectrumAnalyzer::frequencyToX (analyser.getLowPassFrequency(), 732.0f); }

    void press (float x, float y, int clicks = 1, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        analyser.mouseDown (mouseEventAt (analyser, { x, y }, clicks, mods));
    }

    void release (float x, float y) { analyser.mouseUp (mouseEventAt (analyser, { x, y })); }

    VandrellAudioProcessor processor;
    AnalyserExchange exchange;
    SpectrumAnalyzer analyser;
};

//==============================================================================
TEST_F (SpectrumAnalyzerTest, BinMapCoversTheExpectedBinsAtEachRate)
{
    struct Case
    {
        double sampleRate;
        int point, lowBin, highBin;
    };

    // Each of the 256 display points reads a range of FFT bins. At 44.1 kHz, point 128 near 641 Hz
    // reads bins 29..31 and point 255 at 20 kHz reads 916..929. At 32 kHz the top points lie above
    // half the rate and read only the top bin, 1024.
    const Case cases[] = {
        { 44100.0, 0, 1, 1 },       // 20 Hz lies in bin 0..1: read bin 1 alone
        { 44100.0, 1, 1, 1 },
        { 44100.0, 128, 29, 31 },   // about 641 Hz
        { 44100.0, 255, 916, 929 }, // 20 kHz
        { 48000.0, 255, 841, 854 },
        { 32000.0, 250, 1024, 1024 }, // above Nyquist: only the top bin
        { 32000.0, 255, 1024, 1024 },
    };

    for (const auto& c : cases)
    {
        analyser.rebuildFrequencyMap (c.sampleRate);
        const auto& point = analyser.getDisplayPoint (c.point);
        EXPECT_EQ (point.lowBin, c.lowBin) << c.sampleRate << " Hz, point " << c.point;
        EXPECT_EQ (point.highBin, c.highBin) << c.sampleRate << " Hz, point " << c.point;
    }

    analyser.rebuildFrequencyMap (44100.0);
    EXPECT_NEAR (analyser.getDisplayPoint (128).centreHz, 641.0f, 1.0f);
    EXPECT_NEAR (analyser.getDisplayPoint (0).centreHz, 20.0f, 0.01f);
    EXPECT_NEAR (analyser.getDisplayPoint (255).centreHz, 20000.0f, 1.0f);

    // Across the map the low bins never go down, and each range has its low bin at or below its
    // high bin.
    for (int i = 1; i < SpectrumAnalyzer::numDisplayPoints; ++i)
    {
        EXPECT_GE (analyser.getDisplayPoint (i).lowBin, analyser.getDisplayPoint (i - 1).lowBin);
        EXPECT_LE (analyser.getDisplayPoint (i).lowBin, analyser.getDisplayPoint (i).highBin);
    }
}

TEST_F (SpectrumAnalyzerTest, MapIsRebuiltOnlyWhenTheRateMovesByMoreThanATenthOfAHertz)
{
    EXPECT_FLOAT_EQ (analyser.getLastSampleRate(), 44100.0f);

    // A new rate rebuilds the map on the next tick; at 48 kHz, point 255 then starts at bin 841.
    setSampleRate (48000.0f);
    analyser.timerCallback();
    EXPECT_FLOAT_EQ (analyser.getLastSampleRate(), 48000.0f);
    EXPECT_EQ (analyser.getDisplayPoint (255).lowBin, 841);

    // A change of 0.0625 Hz is below the tenth-of-a-hertz limit and is ignored, while 0.25 Hz
    // rebuilds the map. A rate of 0 is ignored outright.
    setSampleRate (48000.0625f); // 0.0625 Hz: kept
    analyser.timerCallback();
    EXPECT_FLOAT_EQ (analyser.getLastSampleRate(), 48000.0f);

    setSampleRate (48000.25f);
    analyser.timerCallback();
    EXPECT_FLOAT_EQ (analyser.getLastSampleRate(), 48000.25f);

    setSampleRate (0.0f); // not prepared: the old map stays
    analyser.timerCallback();
    EXPECT_FLOAT_EQ (analyser.getLastSampleRate(), 48000.25f);
}

TEST_F (SpectrumAnalyzerTest, WithoutExchangeTicksDoNothing)
{
    // Without an exchange, a tick reads no rate and the last rate stays 0.
    SpectrumAnalyzer unwired;
    unwired.stopTimer();
    unwired.timerCallback();
    EXPECT_EQ (unwired.getLastSampleRate(), 0.0f);
}

TEST_F (SpectrumAnalyzerTest, SmoothingTableForOneStep)
{
    struct Case
    {
        float value, target, expected;
    };

    // With rise 0.5 and fall 0.3, a value moves up by half the gap to its target and down by 30 %
    // of itself. 0.00014 falls to 0.000098, which snaps to 0, while 0.00015 falls to 0.000105,
    // which is kept, so the snap threshold lies between the two.
    const Case cases[] = {
        { 0.0f, 1.0f, 0.5f },         // rises by half the gap
        { 1.0f, 0.0f, 0.7f },         // falls by 30 %
        { 0.00014f, 0.0f, 0.0f },     // 0.000098 snaps to 0
        { 0.00015f, 0.0f, 0.000105f },
        { 0.0f, 0.00019f, 0.0f },     // 0.000095 snaps to 0
    };

    for (const auto& c : cases)
    {
        float value = c.value;
        SpectrumAnalyzer::smoothToward (value, c.target, 0.5f, 0.3f);
        EXPECT_FLOAT_EQ (value, c.expected) << c.value << " toward " << c.target;
    }
}

TEST_F (SpectrumAnalyzerTest, SteadyOutputSpectrumConvergesToItsLevel)
{
    // The first frame moves the trace and the low bins from 0 halfway to 0.2, giving 0.1. After 40
    // more ticks the gap is 0.1 * 0.5^40, far inside the tolerance.
    publish (0.2f, 0.0f, -1);
    analyser.timerCallback();
    EXPECT_FLOAT_EQ (analyser.getOutputTrace()[100], 0.1f);
    EXPECT_FLOAT_EQ (analyser.getOutputLowBins()[5], 0.1f);

    for (int i = 0; i < 40; ++i)
    {
        publish (0.2f, 0.0f, -1);
        analyser.timerCallback();
    }

    for (float value : analyser.getOutputTrace())
        EXPECT_NEAR (value, 0.2f, 1.0e-5f);
}

TEST_F (SpectrumAnalyzerTest, OutputHoldsFiftyTicksWithoutFramesThenFalls)
{
    for (int i = 0; i < 40; ++i)
    {
        publish (0.2f, 0.0f, -1);
        analyser.timerCallback();
    }

    const float held = analyser.getOutputTrace()[128];

    // For 50 ticks without a frame the trace holds its value. The 51st tick multiplies it by 0.6,
    // and the low bins fall with it.
    for (int tick = 1; tick <= 50; ++tick)
        analyser.timerCallback();

    EXPECT_EQ (analyser.getStaleTicks(), 50);
    EXPECT_FLOAT_EQ (analyser.getOutputTrace()[128], held);

    analyser.timerCallback();
    EXPECT_FLOAT_EQ (analyser.getOutputTrace()[128], held * 0.6f);
    EXPECT_FLOAT_EQ (analyser.getOutputLowBins()[3], analyser.getOutputTrace()[128]);

    for (int tick = 0; tick < 40; ++tick)
        analyser.timerCallback();

    // After 41 falls the value would be about 0.2 * 0.6^41 ≈ 1e-10, which the snap threshold turns
    // into an exact 0.
    EXPECT_EQ (analyser.getOutputTrace()[128], 0.0f);

    // A new frame resets the stale count, and the trace rises from 0 halfway to the frame's level.
    publish (0.2f, 0.0f, -1); // a new frame ends the fall
    analyser.timerCallback();
    EXPECT_EQ (analyser.getStaleTicks(), 0);
    EXPECT_FLOAT_EQ (analyser.getOutputTrace()[128], 0.1f);
}

TEST_F (SpectrumAnalyzerTest, SidechainIsNormalisedToItsTrackedPeak)
{
    // The tracked peak rises halfway, from 0 to 0.1. The trace is divided by that peak, so a flat
    // frame reads 1.0.
    publish (0.0f, 0.2f, 0); // input 0 is selected
    analyser.timerCallback();

    EXPECT_FLOAT_EQ (analyser.getSidechainPeak(), 0.1f); // rises half way toward 0.2
    EXPECT_FLOAT_EQ (analyser.getSidechainTrace()[100], 1.0f);
    EXPECT_FLOAT_EQ (analyser.getSidechainLowBins()[10], 1.0f);

    // A frame far below the tracked peak is insignificant: the peak sinks by 35 %.
    publish (0.0f, 0.01f, 0);
    analyser.timerCallback();
    // 0.1 * 0.65 = 0.065, and the trace keeps reading 1.0.
    EXPECT_FLOAT_EQ (analyser.getSidechainPeak(), 0.065f);
    EXPECT_FLOAT_EQ (analyser.getSidechainTrace()[100], 1.0f);

    // Silence can never pass the test, so nothing divides by zero.
    publish (0.0f, 0.0f, 0);
    analyser.timerCallback();
    // A silent frame lowers the peak by the same 35 %, giving 0.065 * 0.65 = 0.04225. Every trace
    // value must stay finite.
    EXPECT_FLOAT_EQ (analyser.getSidechainPeak(), 0.065f * 0.65f);

    for (float value : analyser.getSidechainTrace())
        EXPECT_TRUE (std::isfinite (value));
}

TEST_F (SpectrumAnalyzerTest, NewSelectionClearsTheSidechainAtOnceAndKeepsTheOutput)
{
    for (int i = 0; i < 5; ++i)
    {
        publish (0.2f, 0.2f, 0);
        analyser.timerCallback();
    }

    ASSERT_GT (analyser.getSidechainPeak(), 0.1f);
    const float output = analyser.getOutputTrace()[50];

    // Selecting another input zeroes the sidechain peak and every trace value at once, without a
    // tick, and leaves the output trace untouched.
    analyser.setSelectedInput (2);

    EXPECT_EQ (analyser.getSidechainPeak(), 0.0f);
    for (float value : analyser.getSidechainTrace())
        EXPECT_EQ (value, 0.0f);
    EXPECT_EQ (analyser.getOutputTrace()[50], output);

    // Indices outside 0..3 are rejected, so the selection stays on 2.
    analyser.setSelectedInput (4); // no such input: nothing changes
    analyser.setSelectedInput (-1);
    EXPECT_EQ (analyser.getSelectedInput(), 2);
}

TEST_F (SpectrumAnalyzerTest, FramesOfAnotherInputMakeTheSidechainDecay)
{
    for (int i = 0; i < 5; ++i)
    {
        publish (0.0f, 0.2f, 0);
        analyser.timerCallback();
    }

    const float peak = analyser.getSidechainPeak();

    // While input 0 is selected, frames that name input 1 make the peak fall by 40 % per tick. A
    // tick without a new frame still counts, because the active snapshot goes on naming input 1.
    publish (0.0f, 0.2f, 1); // still the previous input's frames
    analyser.timerCallback();
    EXPECT_FLOAT_EQ (analyser.getSidechainPeak(), peak * 0.6f);

    analyser.timerCallback(); // no new frame, but the snapshot still names input 1
    EXPECT_FLOAT_EQ (analyser.getSidechainPeak(), peak * 0.36f);

    // After 22 falls the peak is about 0.19 * 0.6^22 ≈ 2e-6, which snaps to 0, and the trace is
    // cleared with it.
    for (int i = 0; i < 20; ++i)
        analyser.timerCallback();

    EXPECT_EQ (analyser.getSidechainPeak(), 0.0f);
    EXPECT_EQ (analyser.getSidechainTrace()[100], 0.0f); // cleared below 0.001

    // Frames without an analysed input leave the sidechain alone.
    publish (0.0f, 0.2f, 0);
    analyser.timerCallback();
    const float fresh = analyser.getSidechainPeak();
    // A frame with analysedInput -1 leaves the peak exactly where the previous frame put it.
    publish (0.0f, 0.0f, -1);
    analyser.timerCallback();
    EXPECT_EQ (analyser.getSidechainPeak(), fresh);
}

TEST_F (SpectrumAnalyzerTest, ReductionReadout)
{
    struct Case
    {
        float reduction;
        const char* text;
    };

    // The expected text fits -20 * log10 (1 - r) with one decimal. 0.5 gives 6.0 dB, 0.9 gives
    // 20.0 dB, and 0.001 gives 0.009, shown as 0.0. r = 1 is shown as 80.0 dB.
    const Case cases[] = {
        { 0.0f, "0.0 dB" },
        { 0.001f, "0.0 dB" },
        { 0.5f, "6.0 dB" },
        { 0.9f, "20.0 dB" },
        { 1.0f, "80.0 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SpectrumAnalyzer::formatReduction (c.reduction), juce::String (c.text)) << c.reduction;

    // The smoothed readout rises by a fifth of the gap, 0 to 0.1 toward 0.5, and falls by 15 %,
    // 0.1 to 0.085.
    exchange.totalReduction = 0.5f;
    analyser.timerCallback();
    EXPECT_FLOAT_EQ (analyser.getSmoothedReduction(), 0.1f);
    exchange.totalReduction = 0.0f;
    analyser.timerCallback();
    EXPECT_FLOAT_EQ (analyser.getSmoothedReduction(), 0.085f);
}

TEST_F (SpectrumAnalyzerTest, FilterWeightIsATwelveDbPerOctaveShape)
{
    // With both filters off the weight is 1 everywhere.
    EXPECT_FLOAT_EQ (analyser.filterWeight (1000.0f), 1.0f); // both filters off

    setAndTick (ParamIDs::inputHpEnabled (0), 1.0f);
    setAndTick (ParamIDs::inputHpSlope (0), 2.0f); // the slope does not change the weight
    // With the high-pass at its 100 Hz default, the values fit 1 / sqrt (1 + (fc / f)^4). At 100
    // Hz that is sqrt (0.5), at 50 Hz (ratio 2, 2^4 = 16) sqrt (1/17), and at 10 kHz almost 1.
    EXPECT_NEAR (analyser.filterWeight (100.0f), std::sqrt (0.5f), 1.0e-5f);
    EXPECT_NEAR (analyser.filterWeight (50.0f), std::sqrt (1.0f / 17.0f), 1.0e-5f);
    EXPECT_NEAR (analyser.filterWeight (10000.0f), 1.0f, 1.0e-5f);
}

TEST_F (SpectrumAnalyzerTest, TickCachesTheSelectedInputsFilterParameters)
{
    // Input 1's filter parameters change without a tick while input 0 is selected, so the first
    // tick leaves the cache on input 0's values.
    setRaw (ParamIDs::inputHpEnabled (1), 1.0f);
    setRaw (ParamIDs::inputHpFreq (1), 250.0f);
    setRaw (ParamIDs::inputLpSlope (1), 2.0f);

    analyser.timerCallback();
    EXPECT_FALSE (analyser.isHighPassEnabled()); // input 0 is still selected

    analyser.setSelectedInput (1);
    // Only after input 1 is selected does a tick cache its high-pass state and frequency, and its
    // low-pass slope as the whole number 2.
    analyser.timerCallback();
    EXPECT_TRUE (analyser.isHighPassEnabled());
    EXPECT_NEAR (analyser.getHighPassFrequency(), 250.0f, 0.01f);
    EXPECT_EQ (analyser.getLowPassSlope(), 2);
}

//==============================================================================
TEST_F (SpectrumAnalyzerTest, SlopeBoxesFollowTheSelectedInput)
{
    // The box ids are the slope value plus 1. Changing input 2's slope leaves the box on id 1
    // while input 0 is selected, and selecting input 2 updates both boxes without a tick.
    setRaw (ParamIDs::inputHpSlope (2), 2.0f);
    EXPECT_EQ (analyser.getHighPassSlopeBox().getSelectedId(), 1);

    analyser.setSelectedInput (2);
    EXPECT_EQ (analyser.getHighPassSlopeBox().getSelectedId(), 3);
    EXPECT_EQ (analyser.getLowPassSlopeBox().getSelectedId(), 1);

    // Choosing id 2 writes slope 1 to the selected input only; input 0's slope stays 0.
    analyser.getLowPassSlopeBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (raw (ParamIDs::inputLpSlope (2)), 1.0f);
    EXPECT_EQ (raw (ParamIDs::inputLpSlope (0)), 0.0f);
}

TEST_F (SpectrumAnalyzerTest, CornerLayout)
{
    // The two toggles mirror each other: 732 - 4 - 24 = 704. The slope boxes sit just inside them,
    // at 30 and at 670, where 670 + 32 = 702.
    EXPECT_EQ (analyser.getHighPassToggleBounds(), juce::Rectangle<int> (4, 4, 24, 24));
    EXPECT_EQ (analyser.getLowPassToggleBounds(), juce::Rectangle<int> (704, 4, 24, 24));
    EXPECT_EQ (analyser.getHighPassSlopeBox().getBounds(), juce::Rectangle<int> (30, 7, 32, 18));
    EXPECT_EQ (analyser.getLowPassSlopeBox().getBounds(), juce::Rectangle<int> (670, 7, 32, 18));
    EXPECT_EQ (analyser.getDragStripHeight(), 38);
}

TEST_F (SpectrumAnalyzerTest, FrequencyTextTables)
{
    // The label shows one decimal with a k from 1000 up and a cut-off whole number below. The
    // typed form shows two decimals with a k.
    EXPECT_EQ (SpectrumAnalyzer::formatFilterLabel (1000.0f), "1.0k");
    EXPECT_EQ (SpectrumAnalyzer::formatFilterLabel (2500.0f), "2.5k");
    EXPECT_EQ (SpectrumAnalyzer::formatFilterLabel (999.9f), "999");
    EXPECT_EQ (SpectrumAnalyzer::formatTypedFrequency (10000.0f), "10.00k");
    EXPECT_EQ (SpectrumAnalyzer::formatTypedFrequency (100.0f), "100");
}

TEST_F (SpectrumAnalyzerTest, TypedFrequenciesAreLimitedToTheFilterRange)
{
    struct Case
    {
        const char* text;
        bool highPass;
        float expectedHz; // 0: nothing is written
    };

    // Text is trimmed, a trailing k or K multiplies by 1000, and the result is limited to 20..2000
    // Hz for the high-pass and 20..20000 Hz for the low-pass. "2khz" parses as 2 and is raised to
    // 20. Text that is not a number, zero, negative or empty writes nothing, and the field closes
    // in every case.
    const Case cases[] = {
        { "1.5k", true, 1500.0f },
        { " 1.5K ", true, 1500.0f },
        { "250", true, 250.0f },
        { "250", false, 250.0f },
        { "2khz", true, 20.0f }, // does not end in k: the number is 2
        { "30000", true, 2000.0f },
        { "30000", false, 20000.0f },
        { "5", false, 20.0f },
        { "abc", true, 0.0f },
        { "0", false, 0.0f },
        { "-300", true, 0.0f },
        { "", false, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto id = c.highPass ? ParamIDs::inputHpFreq (0) : ParamIDs::inputLpFreq (0);
        // Starting each case at 440 Hz makes an ignored entry show up as an unchanged 440.
        setRaw (id, 440.0f);

        analyser.showFrequencyEditor (c.highPass);
        auto* field = analyser.getFrequencyEditor();
        ASSERT_NE (field, nullptr);
        ASSERT_TRUE (field->isVisible());

        field->setText (c.text, juce::dontSendNotification);
        analyser.applyTypedFrequency();

        EXPECT_FALSE (field->isVisible()) << c.text;
        EXPECT_NEAR (raw (id), c.expectedHz > 0.0f ? c.expectedHz : 440.0f, 0.05f) << c.text;
    }
}

TEST_F (SpectrumAnalyzerTest, PressElsewhereCommitsTheOpenField)
{
    analyser.showFrequencyEditor (false);
    analyser.getFrequencyEditor()->setText ("3k", juce::dontSendNotification);

    // A press in the plot while the field is open commits its text first, so "3k" lands as 3000 Hz
    // on the low-pass.
    press (366.0f, 250.0f);

    EXPECT_FALSE (analyser.getFrequencyEditor()->isVisible());
    EXPECT_NEAR (raw (ParamIDs::inputLpFreq (0)), 3000.0f, 0.05f);
}

TEST_F (SpectrumAnalyzerTest, DoubleClickOnALineOpensTheFieldWithItsFrequency)
{
    setAndTick (ParamIDs::inputHpEnabled (0), 1.0f);
    setAndTick (ParamIDs::inputLpEnabled (0), 1.0f);

    // A double-click on the high-pass line opens the field with the line's current 100 Hz and
    // starts no drag.
    press (hpLineX(), 100.0f, 2);
    ASSERT_NE (analyser.getFrequencyEditor(), nullptr);
    EXPECT_TRUE (analyser.getFrequencyEditor()->isVisible());
    EXPECT_TRUE (analyser.isEditingHighPass());
    EXPECT_EQ (analyser.getFrequencyEditor()->getText(), "100");
    EXPECT_EQ (analyser.getDragTarget(), SpectrumAnalyzer::DragTarget::none);

    // The second double-click commits the unchanged "100" and reopens the field for the low-pass
    // at its 10 kHz value.
    press (lpLineX(), 100.0f, 2); // commits the first field (unchanged text) and opens the other
    EXPECT_FALSE (analyser.isEditingHighPass());
    EXPECT_EQ (analyser.getFrequencyEditor()->getText(), "10.00k");
    EXPECT_NEAR (raw (ParamIDs::inputHpFreq (0)), 100.0f, 0.05f);
}

TEST_F (SpectrumAnalyzerTest, PressZonesPickTheFilterToDrag)
{
    using Target = SpectrumAnalyzer::DragTarget;

    struct Case
    {
        bool hp, lp;
        float x, y; // x as an offset from the HP line when hpRelative
        bool hpRelative;
        Target expected;
    };

    // Around the high-pass line, a press 40 px into the side it removes or up to 30 px on the
    // other side takes it, but 40 px on that other side does not, and the lower half never does.
    // In the 38 px top strip the right half goes to the low-pass when it is on and otherwise to
    // the high-pass. The left half goes to the low-pass when it is the only filter on, and nothing
    // is taken when both are off.
    const Case cases[] = {
        { true, false, -40.0f, 100.0f, true, Target::highPass }, // inside the band it removes
        { true, false, 40.0f, 100.0f, true, Target::none },
        { true, false, 25.0f, 100.0f, true, Target::highPass },   // within the 30 px zone
        { true, false, 0.0f, 200.0f, true, Target::none },        // lower half belongs to shapes
        { false, true, 100.0f, 20.0f, false, Target::lowPass },   // top strip, left half, LP only
        { true, true, 600.0f, 20.0f, false, Target::lowPass },    // top strip, right half
        { true, false, 600.0f, 20.0f, false, Target::highPass },  // right half falls back to HP
        { false, false, 100.0f, 20.0f, false, Target::none },
        { false, true, 100.0f, 39.0f, false, Target::none },      // below the 38 px strip
    };

    for (const auto& c : cases)
    {
        // A tick after each change brings the enabled state into the analyser's cache before the
        // press.
        setAndTick (ParamIDs::inputHpEnabled (0), c.hp ? 1.0f : 0.0f);
        setAndTick (ParamIDs::inputLpEnabled (0), c.lp ? 1.0f : 0.0f);
        const float x = c.hpRelative ? hpLineX() + c.x : c.x;

        press (x, c.y);
        EXPECT_EQ (analyser.getDragTarget(), c.expected) << "x " << x << " y " << c.y;
        // A release always clears the drag target, whatever the press chose.
        release (x, c.y);
        EXPECT_EQ (analyser.getDragTarget(), Target::none);
    }
}

TEST_F (SpectrumAnalyzerTest, DraggingALineWritesItsLimitedFrequency)
{
    setAndTick (ParamIDs::inputHpEnabled (0), 1.0f);
    setAndTick (ParamIDs::inputLpEnabled (0), 1.0f);

    // While dragging the high-pass line, x alone sets the frequency. The left edge gives 20 Hz, 5
    // kHz is held at the 2 kHz ceiling and 500 Hz lands within 2 Hz. A y of 250 in the lower half
    // does not stop the drag.
    press (hpLineX(), 100.0f);
    analyser.mouseDrag (mouseEventAt (analyser, { 0.0f, 250.0f }));
    EXPECT_NEAR (raw (ParamIDs::inputHpFreq (0)), 20.0f, 0.01f);
    analyser.mouseDrag (mouseEventAt (analyser, { SpectrumAnalyzer::frequencyToX (5000.0f, 732.0f), 100.0f }));
    EXPECT_NEAR (raw (ParamIDs::inputHpFreq (0)), 2000.0f, 0.01f);
    analyser.mouseDrag (mouseEventAt (analyser, { SpectrumAnalyzer::frequencyToX (500.0f, 732.0f), 100.0f }));
    EXPECT_NEAR (raw (ParamIDs::inputHpFreq (0)), 500.0f, 2.0f);
    release (0.0f, 0.0f);

    press (lpLineX(), 100.0f);
    // The right edge takes the low-pass to its 20 kHz limit.
    analyser.mouseDrag (mouseEventAt (analyser, { 732.0f, 100.0f }));
    EXPECT_NEAR (raw (ParamIDs::inputLpFreq (0)), 20000.0f, 0.5f);
    release (0.0f, 0.0f);

    analyser.mouseDrag (mouseEventAt (analyser, { 0.0f, 100.0f })); // no drag after release
    EXPECT_NEAR (raw (ParamIDs::inputLpFreq (0)), 20000.0f, 0.5f);
}

TEST_F (SpectrumAnalyzerTest, ShortClickOnASquareTogglesItsFilter)
{
    const auto hpSquare = analyser.getHighPassToggleBounds().getCentre().toFloat();
    const auto lpSquare = analyser.getLowPassToggleBounds().getCentre().toFloat();

    // A left press on a square toggles its filter on release, wherever the release happens.
    press (hpSquare.x, hpSquare.y);
    release (300.0f, 200.0f); // where the release happens does not matter
    EXPECT_EQ (raw (ParamIDs::inputHpEnabled (0)), 1.0f);
    EXPECT_EQ (raw (ParamIDs::inputLpEnabled (0)), 0.0f);

    analyser.timerCallback();
    press (hpSquare.x, hpSquare.y);
    release (hpSquare.x, hpSquare.y);
    EXPECT_EQ (raw (ParamIDs::inputHpEnabled (0)), 0.0f);

    // A right press toggles nothing.
    press (lpSquare.x, lpSquare.y, 1, juce::ModifierKeys::rightButtonModifier);
    release (lpSquare.x, lpSquare.y);
    EXPECT_EQ (raw (ParamIDs::inputLpEnabled (0)), 0.0f); // a right press switches nothing

    press (lpSquare.x, lpSquare.y);
    // A press held for 320 ms toggles nothing, so the short-click limit lies below that hold.
    std::this_thread::sleep_for (std::chrono::milliseconds (320));
    release (lpSquare.x, lpSquare.y);
    EXPECT_EQ (raw (ParamIDs::inputLpEnabled (0)), 0.0f); // held too long

    press (lpSquare.x, lpSquare.y);
    release (lpSquare.x, lpSquare.y);
    EXPECT_EQ (raw (ParamIDs::inputLpEnabled (0)), 1.0f);
}

TEST_F (SpectrumAnalyzerTest, WithoutParameterTreeThePointerChangesNothing)
{
    // An analyser without a parameter tree takes no drag target from a toggle click or from a
    // strip press, and the fixture's own parameters stay as they were.
    SpectrumAnalyzer unbound;
    unbound.stopTimer();
    unbound.setSize (732, 305);

    const auto square = unbound.getHighPassToggleBounds().getCentre().toFloat();
    unbound.mouseDown (mouseEventAt (unbound, square));
    unbound.mouseUp (mouseEventAt (unbound, square));
    unbound.mouseDown (mouseEventAt (unbound, { 100.0f, 20.0f }));

    EXPECT_EQ (unbound.getDragTarget(), SpectrumAnalyzer::DragTarget::none);
    EXPECT_EQ (raw (ParamIDs::inputHpEnabled (0)), 0.0f);
}

TEST_F (SpectrumAnalyzerTest, HoverNamesWhatAClickWouldDo)
{
    setAndTick (ParamIDs::inputHpEnabled (0), 1.0f);

    struct Case
    {
        float x, y;
        const char* tooltip;
    };

    // The squares name their toggles, and near the enabled high-pass line the upper half offers
    // the drag hint. Elsewhere, including just below that line in the lower half, the general name
    // is shown.
    const Case cases[] = {
        { 16.0f, 16.0f, "High-Pass Filter: Click to toggle." },
        { 716.0f, 16.0f, "Low-Pass Filter: Click to toggle." },
        { hpLineX() + 10.0f, 100.0f, "HP Filter: Drag to adjust frequency. Double-click to type value." },
        { hpLineX() + 10.0f, 200.0f, "Spectrum Analyzer" },
        { 600.0f, 100.0f, "Spectrum Analyzer" },
    };

    for (const auto& c : cases)
    {
        analyser.mouseMove (mouseEventAt (analyser, { c.x, c.y }));
        EXPECT_EQ (analyser.getTooltip(), juce::String (c.tooltip)) << c.x << ", " << c.y;
    }
}

//==============================================================================
TEST_F (SpectrumAnalyzerTest, PaintsSpectraOnlyWithData)
{
    // The output's fill is the accent at 20 %: it tints the background toward cyan.
    auto tinted = [] (juce::Colour c) { return c.getBlue() > c.getRed() + 30 && c.getGreen() > c.getRed() + 20; };

    // Neither an analyser without an exchange nor one that has seen no frame yet tints the plot.
    SpectrumAnalyzer empty;
    empty.stopTimer();
    empty.setSize (732, 305);
    EXPECT_FALSE (tinted (ComponentTesting::paintOnly (empty).getPixelAt (366, 250)));
    EXPECT_FALSE (tinted (ComponentTesting::paintOnly (analyser).getPixelAt (366, 250))); // no frame yet

    for (int i = 0; i < 20; ++i)
    {
        // After 20 frames the trace is within about 2.5e-7 of 0.25, close enough for the fill to
        // reach the centre of row 250 but not row 5.
        publish (0.25f, 0.0f, -1); // doubled: -6 dB, the fill reaches most of the height
        analyser.timerCallback();
    }

    const auto image = ComponentTesting::paintOnly (analyser);
    EXPECT_TRUE (tinted (image.getPixelAt (366, 250)));
    EXPECT_FALSE (tinted (image.getPixelAt (366, 5))); // above -6 dB
}

TEST_F (SpectrumAnalyzerTest, FullscaleInputShowsItsReductionAsABar)
{
    // Band mode 1 with full reduction on input 0 paints a bar that reaches row 40.
    exchange.inputBandMode[0] = 1;
    exchange.inputReduction[0] = 1.0f;
    analyser.timerCallback();

    auto image = ComponentTesting::paintOnly (analyser);
    const auto top = image.getPixelAt (366, 40);

    // No tick runs between the two paints, so the change at row 40 comes only from the reduction
    // the exchange holds when paint runs.
    exchange.inputReduction[0] = 0.001f;
    auto none = ComponentTesting::paintOnly (analyser);
    EXPECT_NE (top, none.getPixelAt (366, 40));
}

TEST_F (SpectrumAnalyzerTest, PaintsAtAnySizeWithFiltersShown)
{
    setAndTick (ParamIDs::inputHpEnabled (0), 1.0f);
    setAndTick (ParamIDs::inputLpEnabled (0), 1.0f);
    publish (0.1f, 0.2f, 0);
    analyser.timerCallback();

    // A full snapshot, not just this component's paint, must still produce a valid image at zero
    // size, a tiny size and a larger size, with both filter lines shown.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (3, 2), juce::Point<int> (1098, 458) })
    {
        analyser.setSize (size.x, size.y);
        const auto image = ComponentTesting::snapshot (analyser);
        EXPECT_TRUE (image.isValid());
    }
}
} // namespace
