// What the window costs to draw: the whole editor and each of its busy components painted
// into an image, after a few hundred blocks of the demo (a music bed ducked by a kick on
// sidechain 1, shown spectrally with a drawn shape and the high-pass filter on), in
// milliseconds per paint. The first paint of each run, which fills any cached layers, is
// left out of the timing; resizing is not what the window does every frame.
//
// With VANDRELL_EDITOR_PICTURES set to a folder, the benchmark also writes the window it
// paints there as PNG files (window-780.png for 100 %, window-585.png, window-390.png,
// window-1170.png and window-fullscale-780.png), so that two builds can be compared pixel for pixel
// (scripts/compare-editor-pictures.sh). Components are not written alone: one that covers its
// bounds carries the window's background under its corners, which only the window shows.

#include "editor/VandrellAudioProcessorEditor.h"
#include "processor/VandrellAudioProcessor.h"
#include "tools/host/DemoSignals.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace Vandrell
{
// The editor's own timer keeps the sidechain buttons and the shape editor's activity in step.
struct EditorBenchAccess
{
    static void tick (VandrellAudioProcessorEditor& editor) { editor.timerCallback(); }
};
} // namespace Vandrell

namespace
{
using namespace Vandrell;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int warmUpBlocks = 300; // about 3.2 s of audio, one analyser tick per block

template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<ComponentType*> (child))
            return found;
    return nullptr;
}

struct Rig
{
    // Spectral: input 1 ducks spectrally with a drawn shape, so the analyser shows both spectra;
    // otherwise every input keeps its default Fullscale mode and the analyser shows input 1's
    // reduction as a bar.
    explicit Rig (int width, bool spectral = true) : processor (std::make_unique<VandrellAudioProcessor>())
    {
        auto set = [this] (const juce::String& id, float value)
        {
            auto* p = processor->parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        };

        if (spectral)
        {
            set (ParamIDs::inputBandMode (0), 0.0f);
            set (ParamIDs::inputHpEnabled (0), 1.0f);
            set (ParamIDs::inputHpFreq (0), 80.0f);

            SpectralShape shape;
            shape.addPoint (120.0f, 6.0f, 1.0f, Bell);
            shape.addPoint (2500.0f, 4.0f, 0.7f, HighShelf);
            processor->spectralEngine.setSpectralShape (0, shape.toValueTree());
        }

        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        editor.reset (dynamic_cast<VandrellAudioProcessorEditor*> (processor->createEditor()));
        editor->setSize (width, juce::roundToInt (width * 740.0 / 780.0));
        analyser = findChild<SpectrumAnalyzer> (*editor);
        envelope = findChild<EnvelopeVisualizer> (*editor);
        meter = findChild<MeterComponent> (*editor);

        for (int b = 0; b < warmUpBlocks; ++b)
            advance();
    }

    // One block of the demo through the plug-in (looping), then the displays' timers: the
    // analyser's on every block (16 ms ticks against 10.7 ms blocks is close enough), the
    // slower ones every few blocks, as the window sees them at the real rate.
    void advance()
    {
        if ((position + 1) * blockSize > bed.getNumSamples())
            position = 0;

        block.clear();
        for (int c = 0; c < 2; ++c)
        {
            block.copyFrom (c, 0, bed, c, position * blockSize, blockSize);
            block.copyFrom (2 + c, 0, kick, c, position * blockSize, blockSize);
        }
        processor->processBlock (block, midi);

        analyser->timerCallback();
        if (blocks % 3 == 0)
        {
            envelope->timerCallback();
            meter->timerCallback();
        }
        if (blocks % 6 == 0)
            EditorBenchAccess::tick (*editor);

        ++position;
        ++blocks;
    }

    ~Rig()
    {
        editor.reset();
        processor->releaseResources();
    }

    juce::AudioBuffer<float> bed = Host::makeMusicBed (sampleRate, warmUpBlocks * blockSize);
    juce::AudioBuffer<float> kick = Host::makeKickPattern (sampleRate, warmUpBlocks * blockSize);
    juce::AudioBuffer<float> block { 2 + 2 * numSidechainInputs, blockSize };
    juce::MidiBuffer midi;
    int position = 0, blocks = 0;

    std::unique_ptr<VandrellAudioProcessor> processor;
    std::unique_ptr<VandrellAudioProcessorEditor> editor;
    SpectrumAnalyzer* analyser = nullptr;
    EnvelopeVisualizer* envelope = nullptr;
    MeterComponent* meter = nullptr;
};

juce::Image paintIntoImage (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

void writePicture (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VANDRELL_EDITOR_PICTURES", {});
    if (folder.isEmpty())
        return;

    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// Paints the component into an image per iteration, as a repaint of its whole area does, each
// time after another block of audio and the timers' ticks (not timed), so that every paint
// shows a new frame.
void paintRepeatedly (benchmark::State& state, Rig& rig, juce::Component& component, const juce::String& pictureName = {})
{
    if (pictureName.isNotEmpty())
        writePicture (paintIntoImage (component), pictureName);
    else
        paintIntoImage (component); // fills any cached layers

    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.advance();
        state.ResumeTiming();

        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

// The framework's GUI side, set up on first use and kept until the process ends: shutting it
// down from a static destructor, after the benchmark library's own, is not safe.
void gui()
{
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
}

void Window (benchmark::State& state)
{
    gui();
    const int width = (int) state.range (0);
    Rig rig (width);
    paintRepeatedly (state, rig, *rig.editor, "window-" + juce::String (width));
}
BENCHMARK (Window)->Arg (780)->Arg (585)->Arg (390)->Arg (1170)->Unit (benchmark::kMillisecond);

// The window as it opens with the default settings: every input in Fullscale mode.
void WindowFullscale (benchmark::State& state)
{
    gui();
    Rig rig (780, false);
    paintRepeatedly (state, rig, *rig.editor, "window-fullscale-780");
}
BENCHMARK (WindowFullscale)->Unit (benchmark::kMillisecond);

// The window's own painting alone, behind its children.
void WindowBackground (benchmark::State& state)
{
    gui();
    Rig rig (780);
    juce::Image image (juce::Image::ARGB, rig.editor->getWidth(), rig.editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.editor->paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (WindowBackground)->Unit (benchmark::kMillisecond);

template <typename ComponentType>
juce::Component* pick (juce::Component& parent)
{
    return findChild<ComponentType> (parent);
}

void PaintComponent (benchmark::State& state, juce::Component* (*find) (juce::Component&))
{
    gui();
    Rig rig (780);
    auto* component = find (*rig.editor);
    if (component == nullptr)
    {
        state.SkipWithError ("no such component in the window");
        return;
    }
    paintRepeatedly (state, rig, *component);
}
BENCHMARK_CAPTURE (PaintComponent, SpectrumAnalyzer, &pick<SpectrumAnalyzer>)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (PaintComponent, SpectralShapeEditor, &pick<SpectralShapeEditor>)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (PaintComponent, EnvelopeVisualizer, &pick<EnvelopeVisualizer>)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (PaintComponent, ParameterPanel, &pick<ParameterPanel>)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (PaintComponent, SidechainSelector, &pick<SidechainSelector>)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (PaintComponent, MeterComponent, &pick<MeterComponent>)->Unit (benchmark::kMillisecond);
} // namespace
