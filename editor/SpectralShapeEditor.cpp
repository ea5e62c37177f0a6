/*
 * Edits the selected input's spectral shape in the lower half of the overlay and draws it over the
 * analyser. The mouse handlers find a band by its handle's distance or by its width bar, then add,
 * move, re-Q or remove points in the SpectralShape the owner lends through setShapes, and call
 * onShapeChanged after each change. mouseDown sets the drag state (dragIndex, draggingBand,
 * draggingQ and the start values), mouseDrag uses it, and mouseUp clears it. mouseMove keeps
 * hoverIndex and hoverOnQ, which drive the highlighting, cursor and tooltip. paint draws every
 * band's response curve, cached per index in bandPaths, and then every handle on top of the
 * curves.
 */
#include "editor/SpectralShapeEditor.h"

#include "editor/Palette.h"
#include "processor/ParamIDs.h"

#include <cmath>

namespace Vandrell
{
namespace
{
// Log-frequency axis: x = 0 is 20 Hz and the full width is 20 kHz, so logSpan covers 3 decades.
const float logMinHz = std::log10 (20.0f);
const float logSpan = std::log10 (20000.0f) - std::log10 (20.0f);

constexpr float handleRadius = 15.0f;      // a press this close grabs a band
constexpr float barRadius = 12.0f;         // slack around a width bar away from any handle
constexpr float barRadiusOnBand = 8.0f;    // the same, for a press that found a band
constexpr float wheelRadius = 20.0f;
constexpr float qPerPixel = 0.02f;         // 50 px of distance change Q by 1
constexpr float qPerWheelUnit = 0.5f;

float limitFrequency (float hz) noexcept { return juce::jlimit (SpectralShape::minFrequency, SpectralShape::maxFrequency, hz); }
float limitGain (float db) noexcept { return juce::jlimit (SpectralShape::minGainDb, SpectralShape::maxGainDb, db); }
float limitQ (float q) noexcept { return juce::jlimit (SpectralShape::minQ, SpectralShape::maxQ, q); }

/** Where a point lands when its frequency changes to newFrequency and the list is stably
    sorted by frequency again: behind every other point of lower frequency, and behind those of
    equal frequency that stood before it. */
int indexAfterMove (const std::vector<ShapePoint>& points, int index, float newFrequency) noexcept
{
    // Example: points at 100, 500 and 2000 Hz, and index 0 moves to 1000 Hz. Only 500 counts as
    // lower, so the band lands at index 1. An equal frequency counts only for a point that stood
    // before the moved one, as a stable sort would order them.
    int newIndex = 0;

    for (int i = 0; i < (int) points.size(); ++i)
    {
        if (i == index)
            continue;

        const float f = points[(size_t) i].frequency;

        if (f < newFrequency || (f == newFrequency && i < index))
            ++newIndex;
    }

    return newIndex;
}

/** One band's share of the ducking at hz, in dB: the same curve the model sums. */
float bandResponse (const ShapePoint& point, float hz) noexcept
{
    // u is the distance from the band's centre in octaves, and c = 1 / q is the half-width of the
    // shelf transition in octaves. With q = 1, a shelf fades across the two octaves around its
    // frequency and gives 0.5 at the centre.
    const float u = std::log2 (hz / point.frequency);
    const float c = 1.0f / point.q;
    float e;

    switch (point.filterType)
    {
        case LowShelf:
            // Low shelf: a raised cosine that is 1 at u <= -c (below the band) and falls to 0 at u
            // >= c.
            e = u <= -c ? 1.0f : (u >= c ? 0.0f : (std::cos ((c + u) / (2.0f * c) * juce::MathConstants<float>::pi) + 1.0f) / 2.0f);
            break;
        case HighShelf:
            e = u >= c ? 1.0f : (u <= -c ? 0.0f : (1.0f - std::cos ((c + u) / (2.0f * c) * juce::MathConstants<float>::pi)) / 2.0f);
            break;
        default:
        {
            // Bell: a Gaussian in octaves with sigma c / 2. With q = 1, half an octave off the
            // centre gives z = 1 and e = exp(-0.5), about 0.61.
            const float z = u / (0.5f * c);
            e = std::exp (-0.5f * z * z);
            break;
        }
    }

    // The contribution is clamped to 0..maxGainDb, so a negative gain adds nothing.
    return juce::jmin (SpectralShape::maxGainDb, juce::jmax (0.0f, e * point.gainDb));
}
} // namespace

//==============================================================================
SpectralShapeEditor::SpectralShapeEditor()
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
}

SpectralShapeEditor::~SpectralShapeEditor() = default;

void SpectralShapeEditor::setSelectedInput (int input)
{
    if (input < 0 || input >= numInputs)
        return;

    selectedInput = input;
    repaint();
}

void SpectralShapeEditor::setActive (bool shouldBeActive)
{
    // Called on every tick of the window's timer: a repaint here would repaint the spectrum
    // display under this overlay each time, for the same picture.
    if (active == shouldBeActive)
        return;

    active = shouldBeActive;
    // Clicks are taken only while active, and hitTest narrows them further to the lower half.
    setInterceptsMouseClicks (shouldBeActive, false);
    repaint();
}

SpectralShape* SpectralShapeEditor::getSelectedShape() const noexcept
{
    if (shapes == nullptr || selectedInput < 0 || selectedInput >= numInputs)
        return nullptr;

    // Points into the owner's array, so it stays valid only as long as the array passed to
    // setShapes does.
    return &(*shapes)[(size_t) selectedInput];
}

//==============================================================================
float SpectralShapeEditor::frequencyToX (float hz) const noexcept
{
    // The jmax pins anything below 20 Hz to x = 0 and keeps log10 away from zero or negative
    // input.
    return (std::log10 (juce::jmax (20.0f, hz)) - logMinHz) / logSpan * (float) getWidth();
}

float SpectralShapeEditor::xToFrequency (float x) const noexcept
{
    // There is no clamp here, so x outside the width gives frequencies outside 20 Hz..20 kHz.
    // Callers pass the result through limitFrequency.
    return std::pow (10.0f, logSpan * (x / (float) getWidth()) + logMinHz);
}

float SpectralShapeEditor::gainToY (float gainDb) const noexcept
{
    // 0 dB sits on the middle line and each 12 dB adds half the height. With h = 200, 6 dB maps to
    // (0.25 + 0.5) * 200 = 150.
    return (limitGain (gainDb) / 24.0f + 0.5f) * (float) getHeight();
}

float SpectralShapeEditor::yToGain (float y) const noexcept
{
    const auto h = (float) getHeight();

    // The upper half reads as 0 dB, so a band added or dragged there sits on the middle line.
    if (y <= h / 2.0f)
        return 0.0f;

    // Inverse of gainToY for the lower half. With h = 200 and y = 150: 50 / 100 * 12 = 6 dB.
    return limitGain ((y - h / 2.0f) / (h - h / 2.0f) * 12.0f);
}

float SpectralShapeEditor::qToBarWidth (float q) noexcept
{
    // Q 0.1 gives a 150 px bar and Q 10 gives 20 px, log-spaced in between. Q 1 gives 150 - 0.5 *
    // 130 = 85 px, and values outside the range are clamped.
    return 150.0f - juce::jlimit (0.0f, 1.0f, std::log10 (q / 0.1f) / std::log10 (100.0f)) * 130.0f;
}

int SpectralShapeEditor::findBandAt (float x, float y, float radius) const noexcept
{
    const auto* shape = getSelectedShape();

    if (shape == nullptr)
        return -1;

    int found = -1;
    // The search starts at radius and uses a strict <, so a handle exactly radius away is missed.
    // On a tie the lower index wins.
    float nearest = radius;

    for (int i = 0; i < shape->getNumPoints(); ++i)
    {
        const auto& p = shape->getPoint (i);
        const float distance = std::hypot (x - frequencyToX (p.frequency), y - gainToY (p.gainDb));

        if (distance < nearest)
        {
            nearest = distance;
            found = i;
        }
    }

    return found;
}

bool SpectralShapeEditor::isOnQHandle (float x, float y, int band, float radius) const noexcept
{
    const auto* shape = getSelectedShape();

    if (shape == nullptr)
        return false;

    // band must be a valid index of the selected shape; every caller passes one found in its own
    // loop.
    const auto& p = shape->getPoint (band);
    const float fx = frequencyToX (p.frequency);
    const float gy = gainToY (p.gainDb);
    const float half = qToBarWidth (p.q) / 2.0f;

    // The bar zone spans the bar's width plus radius on each side, and radius + 6 vertically. For
    // Q 1 and radius 12 that is fx ± 54.5 px, with the core |x - fx| < 12 cut out so the handle
    // itself stays a move target.
    const bool onBar = x >= fx - half - radius && x <= fx + half + radius && std::abs (y - gy) <= radius + 6.0f;
    const bool onHandle = std::abs (x - fx) < 12.0f && std::abs (y - gy) < radius;
    return onBar && ! onHandle;
}

juce::String SpectralShapeEditor::formatBandValues (const ShapePoint& point)
{
    // 1000 Hz and above shows as kHz with one decimal; below that the value is truncated to whole
    // hertz.
    const auto frequencyText = point.frequency >= 1000.0f ? juce::String (point.frequency / 1000.0f, 1) + "k"
                                                          : juce::String ((int) point.frequency);
    return frequencyText + " / " + juce::String (point.gainDb, 1) + "dB" + " / Q" + juce::String (point.q, 1);
}

//==============================================================================
bool SpectralShapeEditor::hitTest (int, int y)
{
    // The upper half belongs to the analyser's filter controls underneath.
    return active && y >= (int) ((float) getHeight() / 2.0f);
}

void SpectralShapeEditor::notifyShapeChanged()
{
    if (onShapeChanged)
        onShapeChanged (selectedInput);
}

void SpectralShapeEditor::removeBand (SpectralShape& shape, int index)
{
    // Indices shift after a removal, so drag and hover are reset. A stale dragIndex would
    // otherwise move the neighbour.
    shape.removePoint (index);
    notifyShapeChanged();
    dragIndex = -1;
    hoverIndex = -1;
    repaint();
}

void SpectralShapeEditor::startQDrag (const SpectralShape& shape, int index, float x)
{
    dragIndex = index;
    draggingQ = true;
    draggingBand = false;
    // A Q drag measures how far the pointer's distance from the handle's x has moved since this
    // start x.
    dragStartQ = shape.getPoint (index).q;
    dragStartX = x;
}

void SpectralShapeEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto x = (float) e.x;
    const auto y = (float) e.y;
    const auto w = (float) getWidth();
    auto* shape = getSelectedShape();

    if (! active || y <= (float) getHeight() / 2.0f || shape == nullptr)
        return;

    // Hit order: a handle first, then any width bar, then empty space, which adds a band.
    const int band = findBandAt (x, y, handleRadius);

    if (band < 0)
    {
        for (int i = 0; i < shape->getNumPoints(); ++i)
        {
            if (isOnQHandle (x, y, i, barRadius))
            {
                startQDrag (*shape, i, x);
                repaint();
                return;
            }
        }

        // Only the left button adds, and only below maxPoints. A right-click on empty space does
        // nothing.
        if (! e.mods.isLeftButtonDown() || shape->getNumPoints() >= SpectralShape::maxPoints)
            return;

        // The band type follows the quarter clicked, matching the hints in updateCursorAndTooltip.
        const auto type = x < w * 0.25f ? LowShelf : (x > w * 0.75f ? HighShelf : Bell);
        const int added = shape->addPoint (limitFrequency (xToFrequency (x)), limitGain (yToGain (y)), 1.0f, type);
        notifyShapeChanged();
        // The new band's index becomes the drag target, so the same press can go on to move it.
        dragIndex = added;
        draggingBand = true;
        repaint();
        return;
    }

    // A right-click on a band removes it before any drag can start.
    if (e.mods.isRightButtonDown())
    {
        removeBand (*shape, band);
        return;
    }

    // A found band uses the smaller slack, so a press near its handle moves the band rather than
    // changing its Q.
    if (isOnQHandle (x, y, band, barRadiusOnBand))
    {
        startQDrag (*shape, band, x);
    }
    else
    {
        dragIndex = band;
        draggingBand = true;
        draggingQ = false;
    }

    repaint();
}

void SpectralShapeEditor::mouseDrag (const juce::MouseEvent& e)
{
    auto* shape = getSelectedShape();

    if (! active || dragIndex < 0 || ! (draggingBand || draggingQ) || shape == nullptr)
        return;

    const auto x = (float) e.x;
    const auto y = (float) e.y;
    const auto p = shape->getPoint (dragIndex); // a copy: setPoint re-sorts the list

    if (draggingQ)
    {
        const float fx = frequencyToX (p.frequency);
        // Moving outward lowers Q, which widens the band, at 0.02 per pixel. Example: start Q 2 at
        // 40 px from the centre, now at 90 px, gives 2 - 50 * 0.02 = 1.
        const float q = limitQ (dragStartQ - (std::abs (x - fx) - std::abs (dragStartX - fx)) * qPerPixel);
        // Frequency is unchanged, so the band keeps its place in the sorted list and dragIndex
        // stays valid.
        shape->setPoint (dragIndex, p.frequency, p.gainDb, q);
    }
    else
    {
        const float frequency = limitFrequency (xToFrequency (x));
        const bool valid = dragIndex < shape->getNumPoints();
        // The new index is computed before setPoint, because after the re-sort the old index may
        // name another band.
        const int newIndex = valid ? indexAfterMove (shape->getPoints(), dragIndex, frequency) : dragIndex;

        shape->setPoint (dragIndex, frequency, limitGain (yToGain (y)), p.q);

        // The list is sorted by frequency: follow the band when it passes a neighbour, so
        // the next event moves it again and never the neighbour.
        dragIndex = newIndex;
    }

    notifyShapeChanged();
    repaint();
}

void SpectralShapeEditor::mouseUp (const juce::MouseEvent&)
{
    draggingBand = false;
    draggingQ = false;
    // Ends either kind of drag; the repaint drops the drag highlight and the larger handle.
    dragIndex = -1;
    repaint();
}

void SpectralShapeEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* shape = getSelectedShape();

    if (! active || shape == nullptr)
        return;

    const int band = findBandAt ((float) e.x, (float) e.y, handleRadius);

    if (band >= 0)
        removeBand (*shape, band);
}

void SpectralShapeEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto* shape = getSelectedShape();

    if (! active || shape == nullptr)
        return;

    // The wheel uses a wider 20 px radius. Each unit of deltaY changes Q by 0.5, clamped.
    const int band = findBandAt ((float) e.x, (float) e.y, wheelRadius);

    if (band < 0)
        return;

    const auto p = shape->getPoint (band);
    shape->setPoint (band, p.frequency, p.gainDb, limitQ (p.q + wheel.deltaY * qPerWheelUnit));
    notifyShapeChanged();
    repaint();
}

void SpectralShapeEditor::mouseExit (const juce::MouseEvent&)
{
    // Repaints only when there was a hover to clear.
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void SpectralShapeEditor::mouseMove (const juce::MouseEvent& e)
{
    if (! active)
    {
        // While inactive, any left-over hover is cleared so no band stays highlighted.
        if (hoverIndex != -1)
        {
            hoverIndex = -1;
            repaint();
        }

        return;
    }

    const auto x = (float) e.x;
    const auto y = (float) e.y;
    int band = findBandAt (x, y, handleRadius);
    bool onQ = false;

    if (const auto* shape = getSelectedShape())
    {
        // Same hit order as mouseDown, so the hover shows what a press would grab. A bar hover
        // also sets hoverIndex to that band.
        if (band < 0)
        {
            for (int i = 0; i < shape->getNumPoints(); ++i)
            {
                if (isOnQHandle (x, y, i, barRadius))
                {
                    band = i;
                    onQ = true;
                    break;
                }
            }
        }
        else
        {
            onQ = isOnQHandle (x, y, band, barRadiusOnBand);
        }
    }

    // Repaints only when the hovered band or the bar state changed.
    if (band != hoverIndex || onQ != hoverOnQ)
    {
        hoverIndex = band;
        hoverOnQ = onQ;
        repaint();
    }

    updateCursorAndTooltip (x, y);
}

void SpectralShapeEditor::updateCursorAndTooltip (float x, float y)
{
    const auto w = (float) getWidth();

    if (y > (float) getHeight() / 2.0f)
    {
        if (hoverOnQ)
        {
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            setTooltip ("Drag horizontally to adjust Q/bandwidth. Pull outward for wider, push inward for narrower.");
        }
        else if (hoverIndex < 0)
        {
            setMouseCursor (juce::MouseCursor::NormalCursor);

            if (x < w * 0.25f)
                setTooltip ("Click to add LOW SHELF (boosts ducking below this frequency). Drag to adjust. Scroll wheel adjusts slope.");
            else if (x > w * 0.75f)
                setTooltip ("Click to add HIGH SHELF (boosts ducking above this frequency). Drag to adjust. Scroll wheel adjusts slope.");
            else
                setTooltip ("Click to add BELL EQ (boosts ducking at this frequency). Drag to adjust. Scroll wheel adjusts Q. Right-click to delete.");
        }
        else
        {
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            setTooltip ("Drag to move. Right-click or double-click to delete. Scroll wheel adjusts Q.");
        }

        return;
    }

    // Only the row on the middle line gets here: hint at the analyser's filter lines.
    if (parameters == nullptr)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        setTooltip ({});
        return;
    }

    // Reads a parameter's current value, or 0 when the parameter does not exist.
    auto raw = [this] (const juce::String& id)
    {
        const auto* value = parameters->getRawParameterValue (id);
        return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    };

    // X positions of the selected input's high-pass and low-pass lines.
    const float hx = frequencyToX (raw (ParamIDs::inputHpFreq (selectedInput)));
    const float lx = frequencyToX (raw (ParamIDs::inputLpFreq (selectedInput)));

    // The HP zone is 30 px either side of its line plus 80 px to its left. The LP zone mirrors
    // this, extending 80 px to the right.
    if (raw (ParamIDs::inputHpEnabled (selectedInput)) > 0.5f && (std::abs (x - hx) < 30.0f || (hx - 80.0f < x && x < hx)))
    {
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        setTooltip ("HP Filter: Drag to adjust frequency. Double-click to type value.");
    }
    else if (raw (ParamIDs::inputLpEnabled (selectedInput)) > 0.5f && (std::abs (x - lx) < 30.0f || (lx < x && x < lx + 80.0f)))
    {
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        setTooltip ("LP Filter: Drag to adjust frequency. Double-click to type value.");
    }
    else
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        setTooltip ({});
    }
}

//==============================================================================
void SpectralShapeEditor::paint (juce::Graphics& g)
{
    if (! active)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (Palette::textColour.withAlpha (0.2f));
    // The middle line marks 0 dB, and the fainter line at three quarters of the height marks 6 dB.
    g.drawHorizontalLine ((int) (h / 2.0f), 0.0f, w);
    g.setColour (Palette::textColour.withAlpha (0.08f));
    g.drawHorizontalLine ((int) (3.0f * h / 4.0f), 0.0f, w);

    const auto* shape = getSelectedShape();

    if (shape == nullptr || shape->getNumPoints() == 0)
        return;

    // Every curve is drawn first and every handle after, so no later band's area covers an earlier
    // handle. The dragged or hovered band is highlighted.
    for (int i = 0; i < shape->getNumPoints(); ++i)
        paintBand (g, i, shape->getPoint (i), i == dragIndex || i == hoverIndex);

    for (int i = 0; i < shape->getNumPoints(); ++i)
        paintHandle (g, i, shape->getPoint (i), i == dragIndex || i == hoverIndex);
}

void SpectralShapeEditor::paintBand (juce::Graphics& g, int index, const ShapePoint& point, bool highlighted)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    constexpr int numSteps = 200;

    // Only maxPoints cache slots exist; an index beyond them draws no curve.
    if (index < 0 || index >= (int) bandPaths.size())
        return;

    // A band's curve is evaluated again only when the band or the size changed.
    auto& cached = bandPaths[(size_t) index];
    // Exact float comparison: any change to the band, however small, rebuilds its paths.
    const bool same = cached.valid && cached.width == w && cached.height == h && cached.point.frequency == point.frequency
                      && cached.point.gainDb == point.gainDb && cached.point.q == point.q
                      && cached.point.filterType == point.filterType;

    auto& curve = cached.paths.stroke;
    auto& area = cached.paths.fill;

    if (! same)
    {
        cached.paths.clear();

        for (int j = 0; j <= numSteps; ++j)
        {
            // 201 samples across the width, using the same mappings as xToFrequency and gainToY.
            const float x = (float) j / (float) numSteps * w;
            const float hz = std::pow (10.0f, x / w * logSpan + logMinHz);
            const float y = (bandResponse (point, hz) / 24.0f + 0.5f) * h;

            if (j == 0)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }

        // The area follows the curve and then closes back along the middle line, so it fills
        // between 0 dB and the response.
        area = curve;
        area.lineTo (w, h / 2.0f);
        area.lineTo (0.0f, h / 2.0f);
        area.closeSubPath();

        cached.point = point;
        cached.width = w;
        cached.height = h;
        cached.valid = true;
    }

    auto fillColour = Palette::secondaryColour.withAlpha (0.15f);
    // A highlighted fill gets 1.5 times the alpha, 0.225 instead of 0.15.
    g.setColour (highlighted ? fillColour.withMultipliedAlpha (1.5f) : fillColour);
    g.fillPath (area);

    g.setColour (Palette::secondaryColour.withAlpha (highlighted ? 0.9f : 0.6f));
    cached.paths.strokeInto (g, juce::PathStrokeType (highlighted ? 2.0f : 1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void SpectralShapeEditor::paintHandle (juce::Graphics& g, int index, const ShapePoint& point, bool highlighted) const
{
    const float hx = frequencyToX (point.frequency);
    const float hy = gainToY (point.gainDb);

    if (highlighted)
    {
        // A highlighted band shows its width bar with end dots and a 20 px halo, brighter while
        // the bar itself is hovered.
        const float bw = qToBarWidth (point.q);
        g.setColour (Palette::accentColour.withAlpha (hoverOnQ ? 0.5f : 0.25f));
        g.fillRoundedRectangle (hx - bw / 2.0f, hy - 3.0f, bw, 6.0f, 3.0f);

        for (const float cx : { hx - bw / 2.0f, hx + bw / 2.0f })
        {
            g.setColour (hoverOnQ ? Palette::accentColour : Palette::accentColour.withAlpha (0.7f));
            g.fillEllipse (cx - 4.0f, hy - 4.0f, 8.0f, 8.0f);
            g.setColour (Palette::textColour.withAlpha (0.8f));
            g.drawEllipse (cx - 4.0f, hy - 4.0f, 8.0f, 8.0f, 1.0f);
        }

        g.setColour (Palette::accentColour.withAlpha (0.3f));
        g.fillEllipse (hx - 10.0f, hy - 10.0f, 20.0f, 20.0f);
    }

    // Handle radius is 7 px while dragged, 6 px while hovered and 5 px otherwise.
    const float r = index == dragIndex ? 7.0f : (index == hoverIndex ? 6.0f : 5.0f);
    g.setColour (index == dragIndex ? Palette::secondaryColour : Palette::secondaryColour.withAlpha (0.8f));
    g.fillEllipse (hx - r, hy - r, 2.0f * r, 2.0f * r);
    g.setColour (Palette::textColour.withAlpha (0.9f));
    g.drawEllipse (hx - r, hy - r, 2.0f * r, 2.0f * r, 1.5f);

    if (! highlighted)
        return;

    const float lx = hx - 50.0f;
    // The 100 px value box sits 25 px above the handle, unless its top would fall above 5 px. Then
    // it sits 12 px below.
    const float ly = hy - 25.0f < 5.0f ? hy + 12.0f : hy - 25.0f;
    const juce::Rectangle<float> box (lx, ly, 100.0f, 16.0f);

    g.setColour (Palette::surfaceColour.withAlpha (0.85f));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (Palette::textColour.withAlpha (0.4f));
    g.drawRoundedRectangle (box, 3.0f, 0.5f);

    g.setColour (Palette::textColour);
    g.setFont (juce::Font (9.0f, juce::Font::plain));
    g.drawText (formatBandValues (point), box.toNearestInt(), juce::Justification::centred, true);
}
} // namespace Vandrell
