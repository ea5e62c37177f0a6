#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/TracePaths.h"
#include "processor/ExchangeAreas.h"

#include <array>
#include <memory>
#include <vector>

namespace Vandrell
{
/** The large display: the output spectrum rising from the bottom and the selected sidechain's
    spectrum hanging from the top (or, for a Fullscale input, its gain reduction as a bar), on a
    log axis from 20 Hz to 20 kHz over 90 dB, with the total reduction in the lower right corner.

    It doubles as the editor of the selected input's sidechain high-pass and low-pass filters:
    shaded response curves with frequency labels that can be dragged or typed into, on/off
    squares in the upper corners and a slope box beside each square. The filter controls live
    in SpectrumAnalyzerFilters.cpp.

    Everything runs on the message thread; the spectra come from the processor's
    AnalyserExchange, polled every 16 ms. */
class SpectrumAnalyzer : public juce::Component,
                         public juce::SettableTooltipClient,
                         public juce::Timer
{
public:
    static constexpr int numDisplayPoints = 256;
    static constexpr int numLowBins = 32; // the lowest bins, drawn bin by bin below 300 Hz
    static constexpr int numBins = AnalyserSnapshot::numBins;
    static constexpr int fftSize = 2048;
    static constexpr int staleTickLimit = 50; // ticks without a frame before the traces fall
    static constexpr float displayFloor = 0.000018f; // about -95 dB: drawn as silence
    static constexpr juce::uint32 clickTimeMs = 300; // a square press shorter than this toggles

    struct DisplayPoint
    {
        float centreHz = 0.0f;
        float lowHz = 0.0f;
        float highHz = 0.0f;
        int lowBin = 1;  // 1..1024
        int highBin = 1; // lowBin..1024
    };

    enum class DragTarget
    {
        none = 0,
        highPass = 1,
        lowPass = 2
    };

    SpectrumAnalyzer();
    ~SpectrumAnalyzer() override;

    //==============================================================================
    /** The processor's spectra; without them the ticks do nothing. */
    // The analyser is the exchange's one reader.
    void setAnalyserData (AnalyserExchange* exchange) noexcept { analyserData = exchange; }

    /** The processor's parameter tree; binds the slope boxes to the selected input. */
    void setParameterState (juce::AudioProcessorValueTreeState* state);

    /** A new input (0 to 3) clears the sidechain trace and rebinds the slope boxes; the
        output stays. Other values are ignored. */
    void setSelectedInput (int input);
    int getSelectedInput() const noexcept { return selectedInput; }

    /** Re-creates both slope attachments for the selected input. */
    void updateAttachments();

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================
    void rebuildFrequencyMap (double sampleRate);
    const DisplayPoint& getDisplayPoint (int index) const noexcept;
    float getLastSampleRate() const noexcept { return lastSampleRate; }

    /** The RMS of a display point's bins (or its one bin) in a spectrum of numBins values. */
    float levelAtPoint (const float* spectrum, int point) const noexcept;

    static float frequencyToX (float hz, float width) noexcept;
    static float xToFrequency (float x, float width) noexcept;

    /** The enabled sidechain filters as a 12 dB/oct response, whatever their slope. */
    float filterWeight (float hz) const noexcept;

    /** Moves value toward target by the rise or fall fraction; tiny results snap to 0. */
    static void smoothToward (float& value, float target, float rise, float fall) noexcept;

    /** The readout's dB for a reduction fraction: 0 for 0.001 or less, about 80 for 1. */
    static float reductionToDb (float reduction) noexcept;
    /** "6.0 dB" for a reduction of 0.5. */
    static juce::String formatReduction (float reduction);
    /** The filter label: "2.5k" from 1 kHz up, whole hertz below. */
    static juce::String formatFilterLabel (float hz);
    /** The text field's starting text: "10.00k" from 1 kHz up, whole hertz below. */
    static juce::String formatTypedFrequency (float hz);
    /** Hz from typed text ("1.5k", "250"); 0 or less when the text gives no frequency. */
    static float parseTypedFrequency (const juce::String& text);

    //==============================================================================
    void showFrequencyEditor (bool highPass);
    void applyTypedFrequency();

    const std::array<float, numDisplayPoints>& getOutputTrace() const noexcept { return outputTrace; }
    const std::array<float, numLowBins>& getOutputLowBins() const noexcept { return outputLowBins; }
    const std::array<float, numDisplayPoints>& getSidechainTrace() const noexcept { return sidechainTrace; }
    const std::array<float, numLowBins>& getSidechainLowBins() const noexcept { return sidechainLowBins; }
    float getSidechainPeak() const noexcept { return sidechainPeak; }
    float getSmoothedReduction() const noexcept { return smoothedReduction; }
    int getStaleTicks() const noexcept { return staleTicks; }
    /** How many repaints the ticks have asked for: none while nothing drawn has changed. */
    int getRepaintRequests() const noexcept { return repaintRequests; }

    bool isHighPassEnabled() const noexcept { return hpEnabled; }
    bool isLowPassEnabled() const noexcept { return lpEnabled; }
    float getHighPassFrequency() const noexcept { return hpFreq; }
    float getLowPassFrequency() const noexcept { return lpFreq; }
    int getHighPassSlope() const noexcept { return hpSlope; }
    int getLowPassSlope() const noexcept { return lpSlope; }

    juce::Rectangle<int> getHighPassToggleBounds() const noexcept { return hpToggleBounds; }
    juce::Rectangle<int> getLowPassToggleBounds() const noexcept { return lpToggleBounds; }
    juce::Rectangle<int> getHighPassLabelBounds() const noexcept { return hpLabelBounds; }
    juce::Rectangle<int> getLowPassLabelBounds() const noexcept { return lpLabelBounds; }
    int getDragStripHeight() const noexcept { return dragStripHeight; }
    DragTarget getDragTarget() const noexcept { return dragTarget; }

    juce::ComboBox& getHighPassSlopeBox() noexcept { return hpSlopeBox; }
    juce::ComboBox& getLowPassSlopeBox() noexcept { return lpSlopeBox; }

    /** The frequency field, or null before it is first opened. */
    juce::TextEditor* getFrequencyEditor() const noexcept { return frequencyEditor.get(); }
    bool isEditingHighPass() const noexcept { return editingHighPass; }

private:
    void updateSidechain (const AnalyserSnapshot& snapshot);
    void decaySidechain();
    void clearSidechain();
    void readFilterParameters();

    // Where a frequency falls in a trace: below 300 Hz in the raw low bins, above it in the
    // logarithmic display points.
    struct TracePosition
    {
        float pos;
        const float* values;
        int last;
    };
    TracePosition tracePosition (float hz, const float* lowBins, const float* trace) const noexcept;

    float sampleSidechain (float hz) const noexcept;
    float sampleOutput (float hz) const noexcept;
    void paintSidechainSpectrum (juce::Graphics&, float w, float h);
    void paintOutputSpectrum (juce::Graphics&, float w, float h);
    void paintReadout (juce::Graphics&) const;
    void paintReductionBar (juce::Graphics&, float w, float barH) const;
    void paintFrame (juce::Graphics&, float w, float h, bool haveData, int mode, bool enabled, float reduction);

    // Filter controls.
    void setupSlopeBox (juce::ComboBox& box, bool highPass);
    void drawFilterCurve (juce::Graphics&, bool highPass, float frequency, float w, float h);
    void drawFilterToggle (juce::Graphics&, juce::Rectangle<int> bounds, bool highPass, bool enabled) const;
    bool hitsFilterLine (bool highPass, float x, float w) const noexcept;
    juce::RangedAudioParameter* frequencyParameter (bool highPass) const;
    static float frequencyValue (const juce::RangedAudioParameter&, bool highPass, float hz);
    void endFrequencyDrag();
    void writeFrequency (bool highPass, float hz);
    void writeSwitch (const juce::String& parameterId, bool on);
    float readRaw (const juce::String& parameterId, float fallback) const noexcept;

    //==============================================================================
    AnalyserExchange* analyserData = nullptr;
    juce::AudioProcessorValueTreeState* parameterState = nullptr;
    int selectedInput = 0;

    std::array<DisplayPoint, numDisplayPoints> displayPoints {};
    float lastSampleRate = 0.0f;

    std::array<float, numDisplayPoints> outputTrace {};
    std::array<float, numLowBins> outputLowBins {};
    float smoothedReduction = 0.0f;

    std::array<float, numDisplayPoints> sidechainTrace {};
    std::array<float, numLowBins> sidechainLowBins {};
    float sidechainPeak = 0.0f;

    int lastFrameCounter = 0;
    int staleTicks = 0;

    bool hpEnabled = false, lpEnabled = false;
    float hpFreq = 100.0f, lpFreq = 10000.0f;
    int hpSlope = 0, lpSlope = 0;

    juce::Rectangle<int> hpToggleBounds, lpToggleBounds, hpLabelBounds, lpLabelBounds;
    int dragStripHeight = 40;

    juce::ComboBox hpSlopeBox, lpSlopeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> hpSlopeAttachment, lpSlopeAttachment;

    bool hpTogglePressed = false, lpTogglePressed = false;
    juce::uint32 togglePressTime = 0;
    DragTarget dragTarget = DragTarget::none;
    juce::RangedAudioParameter* dragParameter = nullptr; // its gesture is open while set

    std::unique_ptr<juce::TextEditor> frequencyEditor;
    bool editingHighPass = false;

    // Reused by every paint, so that drawing a trace allocates nothing once they have grown.
    TracePaths tracePaths;

    // Per pixel column, kept between paints: the trace's height at the column's left edge, and
    // the first row from which the display still shows its plain background when the output
    // spectrum is filled (below the sidechain trace or the reduction bar).
    std::vector<float> columnY;
    std::vector<int> plainFrom;
    void fillUnderTrace (juce::Graphics&, bool fromTop, juce::Colour colour, float w, float h);

    // Everything a paint draws from, as the last paint saw it, and that paint's picture once a
    // second paint found the same.
    struct FrameInputs
    {
        int width = -1, height = -1;
        bool haveData = false;
        int mode = 0;
        bool enabled = false;
        float reduction = 0.0f, sidechainPeak = 0.0f, smoothedReduction = 0.0f, sampleRate = 0.0f;
        bool hpEnabled = false, lpEnabled = false;
        float hpFreq = 0.0f, lpFreq = 0.0f;
        int hpSlope = 0, lpSlope = 0;

        bool operator== (const FrameInputs& o) const noexcept
        {
            return width == o.width && height == o.height && haveData == o.haveData && mode == o.mode
                   && enabled == o.enabled && reduction == o.reduction && sidechainPeak == o.sidechainPeak
                   && smoothedReduction == o.smoothedReduction && sampleRate == o.sampleRate
                   && hpEnabled == o.hpEnabled && lpEnabled == o.lpEnabled && hpFreq == o.hpFreq
                   && lpFreq == o.lpFreq && hpSlope == o.hpSlope && lpSlope == o.lpSlope;
        }
    };

    // The inputs with the traces: two equal states give the same picture.
    struct FrameState
    {
        FrameInputs inputs;
        std::array<float, numDisplayPoints> outputTrace {}, sidechainTrace {};
        std::array<float, numLowBins> outputLowBins {}, sidechainLowBins {};

        bool operator== (const FrameState& o) const noexcept
        {
            return inputs == o.inputs && outputTrace == o.outputTrace && outputLowBins == o.outputLowBins
                   && sidechainTrace == o.sidechainTrace && sidechainLowBins == o.sidechainLowBins;
        }
    };

    /** What a paint would draw from now. */
    FrameState currentFrameState() const noexcept;

    struct ShownFrame
    {
        FrameState state;
        juce::Image image;
        bool imageValid = false;
    };
    ShownFrame shownFrame;

    // The state of the last repaint the timer asked for: a tick that finds the same state asks
    // for none, since the pixels on screen would not change.
    FrameState requestedFrame;
    bool repaintRequested = false;
    int repaintRequests = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyzer)
};
} // namespace Vandrell
