/*
 * Checks how the editor connects its spectral display to the processor. Opening copies the
 * engine's four spectral shapes and publishes their curves in one bank, and edits in the shape
 * editor reach both the engine and that bank. State loaded while the editor is open is taken in on
 * the next timer tick, selecting an input rebinds the analyser and shape editor, and the shape
 * editor is active only while some input is spectral. An access struct exposes the editor's
 * internals, and the fixture compares published curves and engine shapes with the editor's copies.
 * Two tests run audio to check that a drawn band deepens ducking and that the window paints
 * spectra and bands.
 */
#include "editor/VandrellAudioProcessorEditor.h"
#include "tests/processor/ProcessorTesting.h"
#include "tests/support/ComponentTesting.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace Vandrell
{
// Holds a reference to one editor, so the editor must outlive it; after reopening an editor a test
// builds a new Access.
struct SpectralDisplayTestAccess
{
    explicit SpectralDisplayTestAccess (VandrellAudioProcessorEditor& e) : editor (e) {}

    std::array<SpectralShape, 4>& shapes() { return editor.editorShapes; }
    SpectralShapeEditor& shapeEditor() { return editor.shapeEditor; }
    SpectrumAnalyzer& analyser() { return editor.spectrumAnalyzer; }
    // Runs one editor timer pass by hand; tests use it to take in loaded state and to decide
    // whether the shape editor is active.
    void tick() { editor.timerCallback(); }
    void select (int input) { editor.selectInput (input); }

    VandrellAudioProcessorEditor& editor;
};
} // namespace Vandrell

using namespace Vandrell;
using namespace Vandrell::ProcessorTesting;
using Access = SpectralDisplayTestAccess;
using ComponentTesting::mouseEventAt;

namespace
{
// A one-band shape in the value-tree form that setSpectralShape takes.
juce::ValueTree bellTree (float frequency, float gainDb)
{
    SpectralShape shape;
    shape.addPoint (frequency, gainDb, 1.0f, Bell);
    return shape.toValueTree();
}

class SpectralDisplayWiringTest : public ProcessorFixture
{
protected:
    std::unique_ptr<VandrellAudioProcessorEditor> openEditor()
    {
        // Each call builds a new editor on the fixture's processor; constructing it is what copies
        // and publishes the shapes.
        return std::make_unique<VandrellAudioProcessorEditor> (*processor);
    }

    // Adds a band to the selected input's shape the way the user does.
    void drawBand (Access& access, float frequency, float y)
    {
        auto& shapeEditor = access.shapeEditor();
        // Forced active so the click counts whatever the band modes are. A down and up at one spot
        // adds one band whose gain depends on y; the bottom row gives the 12 dB bell used later.
        shapeEditor.setActive (true);
        shapeEditor.mouseDown (mouseEventAt (shapeEditor, { shapeEditor.frequencyToX (frequency), y }));
        shapeEditor.mouseUp (mouseEventAt (shapeEditor, { shapeEditor.frequencyToX (frequency), y }));
    }

    static bool sameCurve (const float* a, const float* b)
    {
        // Compares all numBins values exactly, so the published curve must match the editor's copy
        // bit for bit.
        return std::equal (a, a + SpectralShape::numBins, b);
    }

    void expectPublished (Access& access)
    {
        for (int input = 0; input < 4; ++input)
        {
            const auto& shape = access.shapes()[(size_t) input];
            // Both views must match the editor's copy for every input: the curve bank the audio
            // side reads and the engine's stored shape.
            EXPECT_TRUE (sameCurve (processor->shapeCurves.getActiveCurve (input), shape.getCurve())) << "input " << input;
            EXPECT_TRUE (processor->spectralEngine.getSpectralShape (input).toValueTree().isEquivalentTo (shape.toValueTree()))
                << "input " << input;
        }
    }
};

//==============================================================================
TEST_F (SpectralDisplayWiringTest, OpeningCopiesAndPublishesAllFourShapes)
{
    prepare (44100.0, 512);
    const float frequencies[] = { 100.0f, 500.0f, 2000.0f, 8000.0f };

    for (int input = 0; input < 4; ++input)
        processor->spectralEngine.setSpectralShape (input, bellTree (frequencies[input], 9.0f));

    // Four nulls leave a flat bank, so any later match with the bells can only come from the
    // editor's own publication.
    processor->shapeCurves.publish ({ nullptr, nullptr, nullptr, nullptr }); // flat: the editor must publish
    const int publications = processor->shapeCurves.getPublicationCount();
    auto editor = openEditor();
    Access access (*editor);

    // All four in one bank: the engine never takes a bank with only some of them.
    EXPECT_EQ (processor->shapeCurves.getPublicationCount(), publications + 1);

    for (int input = 0; input < 4; ++input)
    {
        ASSERT_EQ (access.shapes()[(size_t) input].getNumPoints(), 1);
        EXPECT_FLOAT_EQ (access.shapes()[(size_t) input].getPoint (0).frequency, frequencies[input]);
        // The copies carry the rate the processor was prepared with.
        EXPECT_EQ (access.shapes()[(size_t) input].getSampleRate(), 44100.0);
    }

    expectPublished (access);
}

TEST_F (SpectralDisplayWiringTest, ShapesOfAnUnpreparedProcessorUseFortyFourPointOneKilohertz)
{
    auto editor = openEditor();
    Access access (*editor);

    // Without prepare the copies fall back to 44100 Hz; reopening after prepare at 48000 picks up
    // the new rate.
    for (auto& shape : access.shapes())
        EXPECT_EQ (shape.getSampleRate(), 44100.0);

    editor.reset();
    prepare (48000.0, 512);
    editor = openEditor();
    Access prepared (*editor);
    EXPECT_EQ (prepared.shapes()[3].getSampleRate(), 48000.0);
}

TEST_F (SpectralDisplayWiringTest, EditingOneInputPublishesAllFourAndRewritesOnlyItsModel)
{
    prepare (44100.0, 512);
    processor->spectralEngine.setSpectralShape (0, bellTree (300.0f, 6.0f));
    processor->spectralEngine.setSpectralShape (3, bellTree (5000.0f, 12.0f));

    auto editor = openEditor();
    Access access (*editor);

    std::array<juce::ValueTree, 4> before;
    // Snapshots of every input, so the test can show that the edit rewrote only input 2's model.
    for (int input = 0; input < 4; ++input)
        before[(size_t) input] = processor->spectralEngine.getSpectralShape (input).toValueTree();

    const int publicationsBefore = processor->shapeCurves.getPublicationCount();

    access.select (2);
    // The band goes to input 2 because select made it the shape editor's input.
    drawBand (access, 1000.0f, 290.0f);

    ASSERT_EQ (access.shapes()[2].getNumPoints(), 1);
    EXPECT_GT (processor->shapeCurves.getPublicationCount(), publicationsBefore);
    expectPublished (access);

    for (int input : { 0, 1, 3 })
        EXPECT_TRUE (processor->spectralEngine.getSpectralShape (input).toValueTree().isEquivalentTo (before[(size_t) input]))
            << "input " << input;

    // Both curves are read from the bank. The edited input dips, and input 3 keeps its own bell,
    // so the publication carried all four shapes and not only the edited one.
    EXPECT_LT (processor->shapeCurves.getActiveCurve (2)[46], 0.5f);   // about 1 kHz, ducked deeper
    EXPECT_LT (processor->shapeCurves.getActiveCurve (3)[232], 0.5f);  // about 5 kHz, still there
}

TEST_F (SpectralDisplayWiringTest, StateLoadedWhileOpenIsNotOverwrittenByTheNextEdit)
{
    prepare (44100.0, 512);
    auto editor = openEditor();
    Access access (*editor);

    // A state whose input 1 has a bell at 500 Hz, made by another instance.
    juce::MemoryBlock state;
    {
        // A separate processor makes the state, so its input 1 differs from what the open editor
        // holds.
        VandrellAudioProcessor other;
        other.spectralEngine.setSpectralShape (1, bellTree (500.0f, 12.0f));
        other.getStateInformation (state);
    }

    processor->setStateInformation (state.getData(), (int) state.getSize());
    // The tick brings the loaded shapes into the editor's copies. The test then checks that the
    // following edit of input 0 keeps input 1's loaded bell in both the engine and the bank.
    access.tick();

    ASSERT_EQ (access.shapes()[1].getNumPoints(), 1);
    EXPECT_FLOAT_EQ (access.shapes()[1].getPoint (0).frequency, 500.0f);

    drawBand (access, 3000.0f, 280.0f); // an edit of input 0

    expectPublished (access);
    EXPECT_EQ (processor->spectralEngine.getSpectralShape (1).getNumPoints(), 1);
    EXPECT_LT (processor->shapeCurves.getActiveCurve (1)[23], 0.5f); // about 500 Hz
}

TEST_F (SpectralDisplayWiringTest, SelectionRebindsTheAnalyserAndTheShapeEditor)
{
    auto editor = openEditor();
    Access access (*editor);

    // Slope values 2 and 1 show as combo-box ids 3 and 2, one above the value.
    set (ParamIDs::inputHpSlope (3), 2.0f);
    set (ParamIDs::inputLpSlope (3), 1.0f);
    access.select (3);

    EXPECT_EQ (access.analyser().getSelectedInput(), 3);
    EXPECT_EQ (access.shapeEditor().getSelectedInput(), 3);
    EXPECT_EQ (access.analyser().getHighPassSlopeBox().getSelectedId(), 3);
    EXPECT_EQ (access.analyser().getLowPassSlopeBox().getSelectedId(), 2);
    // Selection also asks the processor to analyse that input, through the atomic it reads.
    EXPECT_EQ (processor->requestedAnalyserInput.load(), 3);
}

TEST_F (SpectralDisplayWiringTest, ShapeEditorIsActiveWhileSomeInputIsSpectral)
{
    auto editor = openEditor();
    Access access (*editor);

    EXPECT_FALSE (access.shapeEditor().isActive()); // until the first tick decides
    access.tick();
    EXPECT_FALSE (access.shapeEditor().isActive()); // all inputs Fullscale by default

    // One spectral input is enough to activate the editor, and only the tick switches it; setting
    // the mode back to 1 turns it off again.
    set (ParamIDs::inputBandMode (2), 0.0f);
    access.tick();
    EXPECT_TRUE (access.shapeEditor().isActive());

    set (ParamIDs::inputBandMode (2), 1.0f);
    access.tick();
    EXPECT_FALSE (access.shapeEditor().isActive());
}

TEST_F (SpectralDisplayWiringTest, ShapeDrawnInTheWindowDeepensTheSpectralDucking)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    constexpr int blocksPerRun = 120; // about 1.4 s

    prepare (rate, blockSize);
    set (ParamIDs::inputBandMode (0), 0.0f); // Spectral
    set (ParamIDs::inputDuckAmount (0), 50.0f);

    // Two runs of 120 blocks: the first measures ducking with a flat shape, the second after the
    // band is drawn, and each run writes its own half of output.
    const int length = 2 * blocksPerRun * blockSize;
    const auto main = TestSignals::sine (1000.0, rate, length, 0.5f);
    // The sidechain carries the same 1 kHz tone, so the spectral ducking acts at the frequency
    // being measured.
    const auto sidechain = TestSignals::sine (1000.0, rate, length, 0.5f);

    auto editor = openEditor();
    Access access (*editor);
    access.tick();
    ASSERT_TRUE (access.shapeEditor().isActive());

    std::vector<float> output ((size_t) length);
    auto run = [&] (int firstBlock)
    {
        for (int b = firstBlock; b < firstBlock + blocksPerRun; ++b)
        {
            fill (&main, &sidechain, 0, b * blockSize);
            process();
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize, output.begin() + b * blockSize);
        }
    };

    // 16384 samples, about 0.37 s at 44.1 kHz, measured at the end of each run, after the ducking
    // has settled.
    const int window = 16384;
    run (0);
    const float plain = TestSignals::toneAmplitude (output, blocksPerRun * blockSize - window, window, 1000.0, rate);

    drawBand (access, 1000.0f, (float) access.shapeEditor().getHeight() - 1.0f); // a 12 dB bell
    ASSERT_EQ (access.shapes()[0].getNumPoints(), 1);

    run (blocksPerRun);
    const float shaped = TestSignals::toneAmplitude (output, length - window, window, 1000.0, rate);

    ASSERT_GT (plain, 0.0f);
    // The shaped tone must be more than 3 dB quieter than the plain one.
    EXPECT_LT (TestSignals::toDb (shaped), TestSignals::toDb (plain) - 3.0f)
        << "plain " << TestSignals::toDb (plain) << " dB, shaped " << TestSignals::toDb (shaped) << " dB";
}
} // namespace

namespace
{
// Runs noise plus a 440 Hz tone against a kick-pattern sidechain, with both filters on and two
// bands drawn. It then counts colours in the analyser area and writes the picture beside the test
// executable.
TEST_F (SpectralDisplayWiringTest, WindowShowsLiveSpectraFiltersAndDrawnBands)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    constexpr int blocks = 120;

    prepare (rate, blockSize);
    set (ParamIDs::inputBandMode (0), 0.0f);
    set (ParamIDs::inputHpEnabled (0), 1.0f);
    set (ParamIDs::inputHpFreq (0), 60.0f);
    set (ParamIDs::inputLpEnabled (0), 1.0f);
    set (ParamIDs::inputLpFreq (0), 6000.0f);
    set (ParamIDs::inputDuckAmount (0), 70.0f);

    const int length = blocks * blockSize;
    auto main = TestSignals::noise (length, 0.2f);
    const auto tone = TestSignals::sine (440.0, rate, length, 0.3f);
    for (size_t i = 0; i < main.size(); ++i)
        main[i] += tone[i];

    const auto sidechain = TestSignals::kickPattern (rate, length, 11025);

    auto editor = openEditor();
    Access access (*editor);
    access.tick();

    for (int b = 0; b < blocks; ++b)
    {
        fill (&main, &sidechain, 0, b * blockSize);
        process();
        // The analyser's timer runs after each block so it takes in the spectra that block
        // produced.
        access.analyser().timerCallback();
    }

    auto& shapeEditor = access.shapeEditor();
    drawBand (access, 120.0f, 260.0f);
    drawBand (access, 3000.0f, 240.0f);
    ASSERT_EQ (access.shapes()[0].getNumPoints(), 2);

    // Hover the second band so that its value box shows.
    const auto& band = access.shapes()[0].getPoint (1);
    shapeEditor.mouseMove (mouseEventAt (shapeEditor, { shapeEditor.frequencyToX (band.frequency), shapeEditor.gainToY (band.gainDb) }));

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    const auto area = access.analyser().getBounds();

    int outputPixels = 0, shapePixels = 0;
    // Every second pixel in each direction is sampled, so the counts cover about a quarter of the
    // pixels drawn.
    for (int y = area.getY(); y < area.getBottom(); y += 2)
    {
        for (int x = area.getX(); x < area.getRight(); x += 2)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getBlue() > 150 && c.getGreen() > 150 && c.getRed() < 60)
                ++outputPixels; // the accent stroke of the output spectrum
            if (c.getRed() > 60 && c.getBlue() > c.getRed() + 40 && c.getGreen() > c.getRed() + 20 && c.getBlue() < 220)
                ++shapePixels;  // the bands' secondary colour
        }
    }

    EXPECT_GT (outputPixels, 100);
    EXPECT_GT (shapePixels, 50);

    // Written on every run, replacing the previous picture.
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("spectral-display.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
} // namespace
