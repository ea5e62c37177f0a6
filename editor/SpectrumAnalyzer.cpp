#include "editor/SpectrumAnalyzer.h"

#include "editor/Palette.h"
#include "processor/ParamIDs.h"

#include <algorithm>
#include <cmath>

namespace Vandrell
{
namespace
{
const float logMinHz = std::log10 (20.0f);
const float logSpan = std::log10 (20000.0f) - std::log10 (20.0f);

float frequencyAtFraction (float fraction) noexcept
{
    return std::pow (10.0f, fraction * logSpan + logMinHz);
}

float levelToDb (float level) noexcept
{
    return level > SpectrumAnalyzer::displayFloor ? 20.0f * std::log10 (level) : -90.0f;
}

// 0 at -90 dB, 1 at 0 dB.
float dbToFraction (float db) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (db + 90.0f) / 90.0f);
}

const juce::PathStrokeType spectrumStroke { 1.5f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt };
} // namespace

//==============================================================================
SpectrumAnalyzer::SpectrumAnalyzer()
{
    setupSlopeBox (hpSlopeBox, true);
    setupSlopeBox (lpSlopeBox, false);
    addAndMakeVisible (hpSlopeBox);
    addAndMakeVisible (lpSlopeBox);

    // The display's own background covers every pixel (the window behind it has the same
    // colour), so the window is not painted again under each of its 16 ms repaints.
    setOpaque (true);
    startTimer (16);
}

SpectrumAnalyzer::~SpectrumAnalyzer()
{
    stopTimer();
    endFrequencyDrag(); // a window closed in the middle of a drag ends its gesture
}

void SpectrumAnalyzer::setParameterState (juce::AudioProcessorValueTreeState* state)
{
    endFrequencyDrag();
    parameterState = state;
    updateAttachments();
}

void SpectrumAnalyzer::setSelectedInput (int input)
{
    if (input == selectedInput || input < 0 || input >= numSidechainInputs)
        return;

    endFrequencyDrag();
    selectedInput = input;
    clearSidechain();
    updateAttachments();
}

//==============================================================================
void SpectrumAnalyzer::rebuildFrequencyMap (double sampleRate)
{
    const auto binWidth = (float) sampleRate / (float) fftSize;
    const auto top = (float) sampleRate * 0.5f < 20000.0f ? (float) sampleRate * 0.5f : 20000.0f;
    const int lastBin = numBins - 1;

    for (int i = 0; i < numDisplayPoints; ++i)
    {
        auto& point = displayPoints[(size_t) i];
        const auto last = (float) (numDisplayPoints - 1);
        const float lower = i == 0 ? 0.0f : ((float) i - 0.5f) / last;
        const float upper = i == numDisplayPoints - 1 ? 1.0f : ((float) i + 0.5f) / last;

        point.centreHz = frequencyAtFraction ((float) i / last);
        point.lowHz = juce::jmax (20.0f, frequencyAtFraction (lower));
        point.highHz = juce::jmin (top, frequencyAtFraction (upper));
        point.lowBin = juce::jmax (1, juce::jmin (lastBin, (int) std::floor (point.lowHz / binWidth)));
        point.highBin = juce::jmax (point.lowBin, juce::jmin (lastBin, (int) std::ceil (point.highHz / binWidth)));
    }

    lastSampleRate = (float) sampleRate;
}

const SpectrumAnalyzer::DisplayPoint& SpectrumAnalyzer::getDisplayPoint (int index) const noexcept
{
    return displayPoints[(size_t) juce::jlimit (0, numDisplayPoints - 1, index)];
}

float SpectrumAnalyzer::levelAtPoint (const float* spectrum, int point) const noexcept
{
    const auto& p = displayPoints[(size_t) point];

    if (p.lowBin >= p.highBin)
        return spectrum[p.lowBin];

    float sumOfSquares = 0.0f;

    for (int bin = p.lowBin; bin <= p.highBin; ++bin)
        sumOfSquares += spectrum[bin] * spectrum[bin];

    return std::sqrt (sumOfSquares / (float) (p.highBin - p.lowBin + 1));
}

float SpectrumAnalyzer::frequencyToX (float hz, float width) noexcept
{
    return (std::log10 (juce::jmax (20.0f, hz)) - logMinHz) / logSpan * width;
}

float SpectrumAnalyzer::xToFrequency (float x, float width) noexcept
{
    return std::pow (10.0f, logSpan * x / width + logMinHz);
}

float SpectrumAnalyzer::filterWeight (float hz) const noexcept
{
    float weight = 1.0f;

    if (hpEnabled)
    {
        const float r4 = std::pow (hz / hpFreq, 4.0f);
        weight *= std::sqrt (r4 / (r4 + 1.0f));
    }

    if (lpEnabled)
    {
        const float r4 = std::pow (hz / lpFreq, 4.0f);
        weight *= std::sqrt (1.0f / (r4 + 1.0f));
    }

    return weight;
}

void SpectrumAnalyzer::smoothToward (float& value, float target, float rise, float fall) noexcept
{
    value += (target - value) * (target > value ? rise : fall);

    if (value < 0.0001f)
        value = 0.0f;
}

float SpectrumAnalyzer::reductionToDb (float reduction) noexcept
{
    return reduction > 0.001f ? -20.0f * std::log10 (1.0f - reduction + 0.0001f) : 0.0f;
}

juce::String SpectrumAnalyzer::formatReduction (float reduction)
{
    return juce::String (reductionToDb (reduction), 1) + " dB";
}

//==============================================================================
void SpectrumAnalyzer::timerCallback()
{
    if (analyserData == nullptr)
        return;

    // Read before the take, so the snapshot taken is at least as new as the count.
    const int frameCounter = analyserData->getFrameCounter();
    analyserData->takeLatest();

    // The frequency axis follows the rate of the snapshot drawn.
    const auto& current = analyserData->readableSnapshot();

    if (std::abs (current.sampleRate - lastSampleRate) > 0.1f && current.sampleRate > 0.0f)
        rebuildFrequencyMap (current.sampleRate);

    if (lastSampleRate > 0.0f)
    {
        if (frameCounter != lastFrameCounter)
        {
            lastFrameCounter = frameCounter;
            staleTicks = 0;

            const auto& snapshot = current;

            for (int i = 0; i < numDisplayPoints; ++i)
                smoothToward (outputTrace[(size_t) i], levelAtPoint (snapshot.outputSpectrum.data(), i), 0.5f, 0.3f);

            for (int b = 0; b < numLowBins; ++b)
                smoothToward (outputLowBins[(size_t) b], snapshot.outputSpectrum[(size_t) b], 0.5f, 0.3f);

            if (snapshot.analysedInput >= 0 && snapshot.analysedInput == selectedInput)
                updateSidechain (snapshot);
            else if (snapshot.analysedInput >= 0)
                decaySidechain(); // frames of the previous input, until the processor follows
        }
        else
        {
            ++staleTicks;

            if (staleTicks > staleTickLimit)
            {
                for (auto& value : outputTrace)
                    smoothToward (value, 0.0f, 0.5f, 0.4f);

                for (auto& value : outputLowBins)
                    smoothToward (value, 0.0f, 0.5f, 0.4f);

                decaySidechain();
            }
            else if (current.analysedInput >= 0 && current.analysedInput != selectedInput)
            {
                decaySidechain();
            }
        }

        smoothToward (smoothedReduction, analyserData->totalReduction.load (std::memory_order_relaxed), 0.2f, 0.15f);
        readFilterParameters();
    }

    // A display at rest (the host stopped, the traces settled, nothing moved) shows the same
    // pixels again: the tick asks for no repaint. Anything it draws from that changed does.
    const auto state = currentFrameState();

    if (repaintRequested && state == requestedFrame)
        return;

    requestedFrame = state;
    repaintRequested = true;
    ++repaintRequests;
    repaint();
}

void SpectrumAnalyzer::updateSidechain (const AnalyserSnapshot& snapshot)
{
    const float* in = snapshot.inputSpectrum.data();
    const float ref = sidechainPeak;

    float peak = 0.0f;

    for (int i = 0; i < numDisplayPoints; ++i)
        peak = juce::jmax (peak, levelAtPoint (in, i));

    for (int b = 0; b < numLowBins; ++b)
        peak = juce::jmax (peak, in[b]);

    // A frame well below the tracked peak (or near silence) only lets the peak sink, so the
    // trace keeps its shape through short gaps instead of being rescaled to noise.
    const bool significant = (peak > 0.9f * ref && peak > 0.01f) || peak > 0.049999997f;

    if (! significant)
    {
        sidechainPeak = ref * 0.65f;
        return;
    }

    const float m = juce::jmax (0.001f, peak);
    const float carry = ref / m; // older levels rescaled to the new peak

    for (int i = 0; i < numDisplayPoints; ++i)
        sidechainTrace[(size_t) i] = juce::jmax (levelAtPoint (in, i) / peak, carry * sidechainTrace[(size_t) i]);

    for (int b = 0; b < numLowBins; ++b)
        sidechainLowBins[(size_t) b] = juce::jmax (in[b] / peak, carry * sidechainLowBins[(size_t) b]);

    smoothToward (sidechainPeak, peak, 0.5f, 0.35f);
}

void SpectrumAnalyzer::decaySidechain()
{
    smoothToward (sidechainPeak, 0.0f, 0.5f, 0.4f);

    if (sidechainPeak < 0.001f)
    {
        sidechainTrace.fill (0.0f);
        sidechainLowBins.fill (0.0f);
    }
}

void SpectrumAnalyzer::clearSidechain()
{
    sidechainTrace.fill (0.0f);
    sidechainLowBins.fill (0.0f);
    sidechainPeak = 0.0f;
}

void SpectrumAnalyzer::readFilterParameters()
{
    if (parameterState == nullptr)
        return;

    hpEnabled = readRaw (ParamIDs::inputHpEnabled (selectedInput), hpEnabled ? 1.0f : 0.0f) > 0.5f;
    lpEnabled = readRaw (ParamIDs::inputLpEnabled (selectedInput), lpEnabled ? 1.0f : 0.0f) > 0.5f;
    hpFreq = readRaw (ParamIDs::inputHpFreq (selectedInput), hpFreq);
    lpFreq = readRaw (ParamIDs::inputLpFreq (selectedInput), lpFreq);
    hpSlope = (int) readRaw (ParamIDs::inputHpSlope (selectedInput), (float) hpSlope);
    lpSlope = (int) readRaw (ParamIDs::inputLpSlope (selectedInput), (float) lpSlope);
}

float SpectrumAnalyzer::readRaw (const juce::String& parameterId, float fallback) const noexcept
{
    if (parameterState != nullptr)
        if (auto* value = parameterState->getRawParameterValue (parameterId))
            return value->load (std::memory_order_relaxed);

    return fallback;
}

//==============================================================================
SpectrumAnalyzer::TracePosition SpectrumAnalyzer::tracePosition (float hz, const float* lowBins, const float* trace) const noexcept
{
    if (hz < 300.0f && lastSampleRate > 0.0f)
        return { hz / (lastSampleRate / (float) fftSize), lowBins, numLowBins - 1 };

    return { (std::log10 (juce::jmax (20.0f, hz)) - logMinHz) / logSpan * (float) (numDisplayPoints - 1),
             trace, numDisplayPoints - 1 };
}

float SpectrumAnalyzer::sampleSidechain (float hz) const noexcept
{
    const auto [pos, values, last] = tracePosition (hz, sidechainLowBins.data(), sidechainTrace.data());

    const int i0 = juce::jlimit (0, last, (int) pos);
    const int i1 = juce::jlimit (0, last, i0 + 1);
    const float t = pos - (float) i0;
    return t * values[i1] + (1.0f - t) * values[i0];
}

float SpectrumAnalyzer::sampleOutput (float hz) const noexcept
{
    // Named copies rather than a structured binding: the sample lambda below captures them.
    const auto position = tracePosition (hz, outputLowBins.data(), outputTrace.data());
    const float pos = position.pos;
    const float* values = position.values;
    const int last = position.last;

    const int i = (int) std::floor (pos);
    const float t = pos - (float) i;
    const int i0 = juce::jlimit (0, last, i);
    const int i1 = juce::jlimit (0, last, i + 1);

    // Doubled so that a full-scale sine (bin magnitude 0.5 after the window) reads 0 dB.
    auto sample = [values] (int index)
    {
        const float doubled = 2.0f * values[index];
        return doubled < displayFloor ? 0.0f : doubled;
    };

    const float pm1 = sample (juce::jmax (i0 - 1, 0));
    const float p0 = sample (i0);
    const float p1 = sample (i1);
    const float p2 = sample (juce::jmin (i1 + 1, last));

    // Catmull-Rom through the four neighbours.
    const float value = 0.5f * (2.0f * p0 + (p1 - pm1) * t + (2.0f * pm1 - 5.0f * p0 + 4.0f * p1 - p2) * t * t
                                + (-pm1 + 3.0f * p0 - 3.0f * p1 + p2) * t * t * t);
    return juce::jmax (0.0f, value);
}

//==============================================================================
SpectrumAnalyzer::FrameState SpectrumAnalyzer::currentFrameState() const noexcept
{
    const bool haveData = analyserData != nullptr && lastSampleRate > 0.0f;
    const bool validInput = selectedInput >= 0 && selectedInput < numSidechainInputs;

    int mode = 0;
    bool enabled = false;
    float reduction = 0.0f;

    if (analyserData != nullptr && parameterState != nullptr && validInput)
    {
        mode = analyserData->inputBandMode[(size_t) selectedInput].load (std::memory_order_relaxed);
        enabled = readRaw (ParamIDs::inputEnabled (selectedInput), 0.0f) > 0.5f;
    }

    if (analyserData != nullptr && validInput)
        reduction = analyserData->inputReduction[(size_t) selectedInput].load (std::memory_order_relaxed);

    return { { getWidth(), getHeight(), haveData, mode, enabled, reduction, sidechainPeak, smoothedReduction,
               lastSampleRate, hpEnabled, lpEnabled, hpFreq, lpFreq, hpSlope, lpSlope },
             outputTrace, sidechainTrace, outputLowBins, sidechainLowBins };
}

void SpectrumAnalyzer::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto state = currentFrameState();
    const auto& inputs = state.inputs;

    // Any paint of a picture seen before (a repaint of the window, a slope box's area) copies it:
    // from the second paint with the same picture on.
    if (state == shownFrame.state && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && getWidth() > 0 && getHeight() > 0)
    {
        if (! shownFrame.imageValid)
        {
            if (shownFrame.image.getWidth() != getWidth() || shownFrame.image.getHeight() != getHeight())
                shownFrame.image = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false, juce::SoftwareImageType());

            juce::Graphics frame (shownFrame.image);
            paintFrame (frame, w, h, inputs.haveData, inputs.mode, inputs.enabled, inputs.reduction);
            shownFrame.imageValid = true;
        }

        g.drawImageAt (shownFrame.image, 0, 0);
        return;
    }

    shownFrame.state = state;
    shownFrame.imageValid = false;

    paintFrame (g, w, h, inputs.haveData, inputs.mode, inputs.enabled, inputs.reduction);
}

void SpectrumAnalyzer::paintFrame (juce::Graphics& g, float w, float h, bool haveData, int mode, bool enabled, float reduction)
{
    // The rounded background over the window's own background of the same colour: one fill,
    // which leaves out the rows of a Fullscale reduction bar below, filled opaque over the
    // background's colour, as long as those rows fall on whole pixels.
    int barRows = 0;
    if (mode == 1 && enabled && reduction > 0.001f)
        if (const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor(); scale == std::floor (scale))
            barRows = juce::jlimit (0, getHeight(), (int) (juce::jmin (1.0f, reduction) * h));

    if (barRows > 0)
    {
        g.setColour (Palette::backgroundColour);
        g.fillRect (0, barRows, getWidth(), getHeight() - barRows);
    }
    else
    {
        g.fillAll (Palette::backgroundColour);
    }

    plainFrom.assign ((size_t) juce::jmax (0, getWidth()), 0);

    if (mode == 1)
    {
        // A Fullscale input ducks the whole band: show its reduction instead of its spectrum.
        if (enabled && reduction > 0.001f)
        {
            const float barH = juce::jmin (1.0f, reduction) * h;
            paintReductionBar (g, w, barH);
            std::fill (plainFrom.begin(), plainFrom.end(), juce::jmin (getHeight(), (int) barH + 1));

            if (w > 0.0f)
            {
                g.setColour (Palette::secondaryColour.withAlpha ((juce::uint8) 0x80));
                g.drawHorizontalLine ((int) barH, 0.0f, w);
            }
        }
    }
    else if (haveData && enabled && sidechainPeak > 0.0001f)
    {
        paintSidechainSpectrum (g, w, h);
    }

    if (haveData)
        paintOutputSpectrum (g, w, h);

    paintReadout (g);

    if (hpEnabled)
        drawFilterCurve (g, true, hpFreq, w, h);

    if (lpEnabled)
        drawFilterCurve (g, false, lpFreq, w, h);

    drawFilterToggle (g, hpToggleBounds, true, hpEnabled);
    drawFilterToggle (g, lpToggleBounds, false, lpEnabled);

    g.setColour (Palette::surfaceColour.withAlpha ((juce::uint8) 0x14));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 0.5f);
}

void SpectrumAnalyzer::paintReductionBar (juce::Graphics& g, float w, float barH) const
{
    const juce::ColourGradient gradient (Palette::secondaryColour.withAlpha ((juce::uint8) 0x26), 0.0f, 0.0f,
                                         Palette::secondaryColour.withAlpha ((juce::uint8) 0), 0.0f, barH, false);

    // The gradient runs down the rows, so every whole row of the bar is one colour: that colour
    // laid over the background, filled as a plain colour, costs far less than blending the
    // gradient into every pixel. Rows of the same colour are filled together.
    const int width = getWidth();
    const int wholeRows = (int) barH;
    const auto background = Palette::backgroundColour.getPixelARGB();

    const auto rowColour = [&] (int y)
    {
        auto pixel = background;
        pixel.blend (gradient.getColourAtPosition ((double) y / (double) barH).getPixelARGB());
        return juce::Colour (pixel.getInARGBMaskOrder());
    };

    for (int y = 0; y < wholeRows;)
    {
        const auto colour = rowColour (y);
        int end = y + 1;
        while (end < wholeRows && rowColour (end) == colour)
            ++end;

        g.setColour (colour);
        g.fillRect (0, y, width, end - y);
        y = end;
    }

    // The last row, partly covered, with the gradient itself.
    if (barH > (float) wholeRows)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, wholeRows, width, 1);
        g.setGradientFill (gradient);
        g.fillRect (0.0f, 0.0f, w, barH);
    }
}

void SpectrumAnalyzer::paintSidechainSpectrum (juce::Graphics& g, float w, float h)
{
    const int width = getWidth();

    if (width <= 0)
        return;

    auto& stroke = tracePaths.stroke;
    tracePaths.clear();
    columnY.resize ((size_t) width);

    for (int x = 0; x < width; ++x)
    {
        const float hz = frequencyAtFraction ((float) x / w);
        const float v = sampleSidechain (hz) * sidechainPeak * 3.0f * filterWeight (hz);
        const float y = h * dbToFraction (levelToDb (v));
        columnY[(size_t) x] = y;

        if (x == 0)
            stroke.startNewSubPath ((float) x, y);
        else
            stroke.lineTo ((float) x, y);
    }

    fillUnderTrace (g, true, Palette::secondaryColour.withAlpha ((juce::uint8) 0x40), w, h);

    // The output spectrum shows the plain background only below the sidechain's fill and line
    // (the line is 1.5 pixels wide, so it reaches into the next columns and just below).
    const int height = getHeight();
    for (int x = 0; x < width; ++x)
    {
        float lowest = 0.0f;
        for (int n = juce::jmax (0, x - 2); n <= juce::jmin (width - 1, x + 3); ++n)
            lowest = juce::jmax (lowest, columnY[(size_t) n]);
        plainFrom[(size_t) x] = juce::jmin (height, (int) std::ceil (lowest) + 2);
    }

    g.setColour (Palette::secondaryColour.withAlpha ((juce::uint8) 0xe6));
    tracePaths.strokeInto (g, spectrumStroke);
}

void SpectrumAnalyzer::paintOutputSpectrum (juce::Graphics& g, float w, float h)
{
    const int width = getWidth();

    if (width <= 0)
        return;

    auto& stroke = tracePaths.stroke;
    tracePaths.clear();
    columnY.resize ((size_t) width);

    for (int x = 0; x < width; ++x)
    {
        const float hz = frequencyAtFraction ((float) x / w);
        const float y = (1.0f - dbToFraction (levelToDb (sampleOutput (hz)))) * h;
        columnY[(size_t) x] = y;

        if (x == 0)
            stroke.startNewSubPath ((float) x, y);
        else
            stroke.lineTo ((float) x, y);
    }

    fillUnderTrace (g, false, Palette::accentColour.withAlpha ((juce::uint8) 0x33), w, h);
    g.setColour (Palette::accentColour);
    tracePaths.strokeInto (g, spectrumStroke);
}

void SpectrumAnalyzer::fillUnderTrace (juce::Graphics& g, bool fromTop, juce::Colour colour, float w, float h)
{
    // The area between the trace in columnY and the top (or bottom) edge, in a colour that is
    // not opaque. Where a whole pixel lies inside the area and the display still shows its
    // plain background there, the pixel takes the one colour that the colour laid over the
    // background gives: filled as an opaque rectangle per column, which costs far less than
    // blending each pixel. The path then covers only the rest, which gives the same pixels as
    // filling the whole area, since the cut runs along whole pixels. At a scale that is not a
    // whole number the cut would not, and the area is filled as it stands.
    const int width = (int) columnY.size();
    const int height = getHeight();
    const float edge = fromTop ? 0.0f : h;
    auto& fill = tracePaths.fill;
    fill.clear();

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool split = scale == std::floor (scale) && width > 1;

    // The rows of column x kept for the path: from the edge up to cut(x) (from the top) or
    // from cut(x) down to the edge (from the bottom).
    const auto cut = [&] (int x) -> float
    {
        if (! split || x >= width - 1)
            return edge; // the last column's edge runs to the corner, not along a pixel
        const float a = columnY[(size_t) x], b = columnY[(size_t) x + 1];
        if (fromTop)
            return (float) juce::jlimit (0, height, (int) std::floor (juce::jmin (a, b)));
        return (float) juce::jlimit (0, height, juce::jmax ((int) std::ceil (juce::jmax (a, b)), plainFrom[(size_t) x]));
    };

    if (split)
    {
        auto pixel = Palette::backgroundColour.getPixelARGB();
        pixel.blend (colour.getPixelARGB());
        g.setColour (juce::Colour (pixel.getInARGBMaskOrder()));

        for (int x = 0; x < width - 1; ++x)
        {
            const auto c = (int) cut (x);
            if (fromTop && c > 0)
                g.fillRect (x, 0, 1, c);
            else if (! fromTop && c < height)
                g.fillRect (x, c, 1, height - c);
        }
    }

    fill.startNewSubPath (0.0f, cut (0));
    for (int x = 0; x < width; ++x)
        fill.lineTo ((float) x, columnY[(size_t) x]);
    fill.lineTo (w, edge);

    // Back along the cut, a step at each column's left edge.
    for (int x = width - 1; x >= 1; --x)
    {
        fill.lineTo ((float) x, cut (x));
        fill.lineTo ((float) x, cut (x - 1));
    }
    fill.lineTo (0.0f, cut (0));
    fill.closeSubPath();

    g.setColour (colour);
    g.fillPath (fill);
}

void SpectrumAnalyzer::paintReadout (juce::Graphics& g) const
{
    const float db = reductionToDb (smoothedReduction);

    auto area = getLocalBounds().toFloat().reduced (8.0f);
    area = area.removeFromBottom (20.0f).removeFromRight (60.0f);

    const auto box = area.expanded (4.0f, 2.0f);
    g.setColour (Palette::surfaceColour.withAlpha ((juce::uint8) 0x66));
    g.fillRoundedRectangle (box.withSize (juce::jmax (0.0f, box.getWidth()), juce::jmax (0.0f, box.getHeight())), 4.0f);

    g.setColour (db > 0.5f ? Palette::accentColour.withAlpha ((juce::uint8) 0xe6)
                           : Palette::textColour.withAlpha ((juce::uint8) 0xb2));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (formatReduction (smoothedReduction), area, juce::Justification::centred, true);
}
} // namespace Vandrell
