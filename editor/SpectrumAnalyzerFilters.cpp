// The analyser's sidechain filter controls: slope boxes, filter curves with labels, on/off
// squares, and the mouse and keyboard editing of the selected input's high-pass and low-pass.

#include "editor/SpectrumAnalyzer.h"

#include "editor/Palette.h"
#include "editor/ParameterGesture.h"
#include "processor/ParamIDs.h"

#include <cmath>
#include <utility>

namespace Vandrell
{
namespace
{
// Used by both hitsFilterLine and mouseMove, but mouseMove checks only this distance and not
// lineReach, so the resize cursor shows on a narrower zone than the one a press can grab.
constexpr float lineGrabDistance = 30.0f; // px either side of a filter line
constexpr float lineReach = 80.0f;        // px on the filtered side of a line
// These limits are applied in frequencyValue before normalising, so the high-pass can never be set
// above 2 kHz and neither filter below 20 Hz, whatever the parameter's own range allows.
constexpr float maxHighPassHz = 2000.0f;
constexpr float maxLowPassHz = 20000.0f;
constexpr float minFilterHz = 20.0f;
} // namespace

//==============================================================================
void SpectrumAnalyzer::setupSlopeBox (juce::ComboBox& box, bool highPass)
{
    box.addItem ("12", 1);
    box.addItem ("24", 2);
    box.addItem ("48", 3);
    // Selecting without notification keeps setup from firing onChange; once updateAttachments
    // binds the box, the attachment sets the real selection.
    box.setSelectedId (1, juce::dontSendNotification);
    box.setTooltip (highPass ? "HP Filter Slope (dB/oct)" : "LP Filter Slope (dB/oct)");
    box.setJustificationType (juce::Justification::centred);
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::ComboBox::textColourId, Palette::dimTextColour.withAlpha ((juce::uint8) 0xb2));
    box.setColour (juce::ComboBox::arrowColourId, Palette::dimTextColour.withAlpha ((juce::uint8) 0x66));
}

// Both attachments are dropped first, so the boxes are released before they are bound to the newly
// selected input's slope parameters. With no parameter state, the boxes are left unbound.
void SpectrumAnalyzer::updateAttachments()
{
    hpSlopeAttachment.reset();
    lpSlopeAttachment.reset();

    if (parameterState == nullptr)
        return;

    // The framework's attachment needs a parameter that exists.
    auto attach = [this] (const juce::String& id, juce::ComboBox& box)
    {
        using Attachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
        // A missing parameter yields an empty pointer, which leaves that box unbound rather than
        // failing.
        return parameterState->getParameter (id) != nullptr ? std::make_unique<Attachment> (*parameterState, id, box) : nullptr;
    };

    hpSlopeAttachment = attach (ParamIDs::inputHpSlope (selectedInput), hpSlopeBox);
    lpSlopeAttachment = attach (ParamIDs::inputLpSlope (selectedInput), lpSlopeBox);
}

// The toggles are fixed 24 px squares in the top corners, and each slope box sits beside its
// toggle on the side facing the middle.
void SpectrumAnalyzer::resized()
{
    hpToggleBounds = { 4, 4, 24, 24 };
    hpSlopeBox.setBounds (hpToggleBounds.getX() + 26, 7, 32, 18);

    lpToggleBounds = { getWidth() - 28, 4, 24, 24 };
    lpSlopeBox.setBounds (lpToggleBounds.getX() - 34, 7, 32, 18);

    // mouseDown treats presses above this many pixels as the strip where either filter can be
    // grabbed without finding its line.
    dragStripHeight = 38;
}

//==============================================================================
juce::String SpectrumAnalyzer::formatFilterLabel (float hz)
{
    // One decimal in kHz from 1000 Hz upward, so 2500 shows as "2.5k". Below that the value is
    // truncated, so 99.7 shows as "99".
    return hz >= 1000.0f ? juce::String (hz / 1000.0f, 1) + "k" : juce::String ((int) hz);
}

juce::String SpectrumAnalyzer::formatTypedFrequency (float hz)
{
    // Two decimals so the typed field round-trips: 2500 becomes "2.50k", which parseTypedFrequency
    // reads back as 2500.
    return hz >= 1000.0f ? juce::String (hz / 1000.0f, 2) + "k" : juce::String ((int) hz);
}

// Trims and lowercases the text, and a trailing k multiplies by 1000, so " 2.5K " gives 2500. Text
// with no number reads as 0, which applyTypedFrequency rejects.
float SpectrumAnalyzer::parseTypedFrequency (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();

    if (t.endsWithChar ('k'))
        return t.dropLastCharacters (1).getFloatValue() * 1000.0f;

    return t.getFloatValue();
}

// Samples the response at 101 evenly spaced x positions, turns each into dB and maps 0 dB to the
// top and -90 dB or lower to the bottom.
void SpectrumAnalyzer::drawFilterCurve (juce::Graphics& g, bool highPass, float frequency, float w, float h)
{
    const float xLine = frequencyToX (frequency, w);
    const int slope = highPass ? hpSlope : lpSlope;
    // A slope of 1 uses order 4, 2 uses order 8, and any other value uses order 2.
    const float order = slope == 1 ? 4.0f : (slope == 2 ? 8.0f : 2.0f);

    constexpr int numSteps = 100;
    std::array<juce::Point<float>, numSteps + 1> points;

    for (int i = 0; i <= numSteps; ++i)
    {
        const float x = (float) i / (float) numSteps * w;
        const float hz = xToFrequency (x, w);
        const float r = std::pow (hz / frequency, order);
        const float magnitude = highPass ? r * r / (r * r + 1.0f) : 1.0f / (r * r + 1.0f);
        // The floor of 1e-9 keeps log10 away from zero. It also bottoms out at -90 dB, exactly the
        // lowest value the mapping below shows.
        const float db = 10.0f * std::log10 (juce::jmax (1.0e-9f, magnitude));
        // At the cutoff r is 1, so the magnitude is 0.5 and db is about -3.01, giving y = (1 -
        // 86.99/90) * h ≈ 0.033h, just below the top.
        points[(size_t) i] = { x, (1.0f - juce::jlimit (0.0f, 1.0f, (db + 90.0f) / 90.0f)) * h };
    }

    // Shade what the filter removes: the part of the display above the response.
    juce::Path fill, stroke;

    // The high-pass polygon runs from the top-left corner down the left edge, along the curve left
    // to right, then back up to the top-right corner. The low-pass one mirrors this starting from
    // the right edge.
    if (highPass)
    {
        fill.startNewSubPath (0.0f, 0.0f);
        fill.lineTo (0.0f, h);

        for (const auto& p : points)
            fill.lineTo (p);

        fill.lineTo (w, 0.0f);

        stroke.startNewSubPath (points.front());

        for (size_t i = 1; i < points.size(); ++i)
            stroke.lineTo (points[i]);
    }
    else
    {
        fill.startNewSubPath (w, 0.0f);
        fill.lineTo (w, h);

        for (auto it = points.rbegin(); it != points.rend(); ++it)
            fill.lineTo (*it);

        fill.lineTo (0.0f, 0.0f);

        stroke.startNewSubPath (points.back());

        // std::next skips the last point, which already started the path.
        for (auto it = std::next (points.rbegin()); it != points.rend(); ++it)
            stroke.lineTo (*it);
    }

    fill.closeSubPath();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xbf));
    g.fillPath (fill);
    g.setColour (Palette::textColour.withAlpha ((juce::uint8) 0xb2));
    g.strokePath (stroke, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    // The high-pass label sits 8 px right of the line and the low-pass label ends 8 px left of it.
    // The stored bounds are what mouseDown hit-tests and where showFrequencyEditor opens, so they
    // only update when a curve is painted.
    const float labelX = highPass ? xLine + 8.0f : xLine - 38.0f;
    const juce::Rectangle<int> labelBounds ((int) std::lrint (labelX), 8, 30, 14);
    (highPass ? hpLabelBounds : lpLabelBounds) = labelBounds;

    g.setColour (Palette::surfaceColour.withAlpha ((juce::uint8) 0xb2));
    // The backing is 2 px larger than the 30x14 label bounds on each side.
    g.fillRoundedRectangle (labelX - 2.0f, 7.0f, 34.0f, 16.0f, 4.0f);

    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.setColour (Palette::textColour.withAlpha ((juce::uint8) 0xcc));
    g.drawText (formatFilterLabel (frequency), labelBounds, juce::Justification::centred, true);
}

void SpectrumAnalyzer::drawFilterToggle (juce::Graphics& g, juce::Rectangle<int> bounds, bool highPass, bool enabled) const
{
    const auto x = (float) bounds.getX();
    const auto y = (float) bounds.getY();
    const auto w = (float) bounds.getWidth();
    const auto h = (float) bounds.getHeight();

    if (enabled)
    {
        g.setColour (Palette::accentColour.withAlpha ((juce::uint8) 0x26));
        g.fillRoundedRectangle (bounds.toFloat(), 5.0f);
    }

    g.setColour (enabled ? Palette::accentColour.withAlpha ((juce::uint8) 0x80)
                         : Palette::dimTextColour.withAlpha ((juce::uint8) 0x40));
    // The half-pixel inset keeps the 1 px outline inside the bounds. jmax stops bounds smaller
    // than 1 px from giving negative sizes.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 5.0f, 1.0f);

    // The filter's shape as an icon: flat pass band, sloped stop band.
    const float x0 = x + 7.0f, y0 = y + 7.0f;
    // The icon is inset 7 px on each side. The high-pass icon is flat over the right half and
    // falls to the bottom-left, and the low-pass icon mirrors it.
    const float iw = juce::jmax (w - 14.0f, 0.0f), ih = juce::jmax (h - 14.0f, 0.0f);
    const float mid = x0 + iw / 2.0f;

    juce::Path icon;

    if (highPass)
    {
        icon.startNewSubPath (x0 + iw, y0);
        icon.lineTo (mid, y0);
        icon.lineTo (x0, y0 + ih);
    }
    else
    {
        icon.startNewSubPath (x0, y0);
        icon.lineTo (mid, y0);
        icon.lineTo (x0 + iw, y0 + ih);
    }

    g.setColour (enabled ? Palette::accentColour.withAlpha ((juce::uint8) 0xe6)
                         : Palette::dimTextColour.withAlpha ((juce::uint8) 0x66));
    g.strokePath (icon, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}

//==============================================================================
bool SpectrumAnalyzer::hitsFilterLine (bool highPass, float x, float w) const noexcept
{
    // With a high-pass line at x = 200, x between 170 and 230 hits by distance and x between 120
    // and 200 by reach, so the grab zone is 120 to 230.
    const float lineX = frequencyToX (highPass ? hpFreq : lpFreq, w);

    if (std::abs (x - lineX) < lineGrabDistance)
        return true;

    // The line can also be taken from inside the band it removes.
    return highPass ? (x < lineX && x > lineX - lineReach)
                    : (x > lineX && x < lineX + lineReach);
}

// Checks run in order: the toggles, then the lines in the upper half only. The high-pass is tested
// first, so it wins where both lines are within reach.
void SpectrumAnalyzer::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    const auto x = (float) pos.x;
    const auto w = (float) getWidth();

    if (hpToggleBounds.contains (pos))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setTooltip ("High-Pass Filter: Click to toggle.");
        return;
    }

    if (lpToggleBounds.contains (pos))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setTooltip ("Low-Pass Filter: Click to toggle.");
        return;
    }

    if ((float) pos.y < (float) getHeight() * 0.5f)
    {
        if (hpEnabled && std::abs (x - frequencyToX (hpFreq, w)) < lineGrabDistance)
        {
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            setTooltip ("HP Filter: Drag to adjust frequency. Double-click to type value.");
            return;
        }

        if (lpEnabled && std::abs (x - frequencyToX (lpFreq, w)) < lineGrabDistance)
        {
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            setTooltip ("LP Filter: Drag to adjust frequency. Double-click to type value.");
            return;
        }
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
    setTooltip ("Spectrum Analyzer");
}

void SpectrumAnalyzer::mouseDown (const juce::MouseEvent& e)
{
    if (parameterState == nullptr)
        return;

    // Any open frequency field is committed and closed before the click does anything else.
    applyTypedFrequency();

    const auto pos = e.getPosition();
    const auto x = (float) pos.x;
    const auto w = (float) getWidth();

    if (hpToggleBounds.contains (pos) || lpToggleBounds.contains (pos))
    {
        // A right-button press on a toggle is swallowed without arming it. A left press only
        // records which toggle and when, and mouseUp decides whether it toggles.
        if (! e.mods.isRightButtonDown())
        {
            hpTogglePressed = hpToggleBounds.contains (pos);
            // One of the two squares contains pos here, so the low-pass is pressed exactly when
            // the high-pass is not.
            lpTogglePressed = ! hpTogglePressed;
            togglePressTime = juce::Time::getMillisecondCounter();
        }

        return;
    }

    // A label opens its editor only while its filter is on, because a disabled filter draws no
    // curve to refresh the stored bounds.
    if (hpEnabled && hpLabelBounds.contains (pos))
    {
        showFrequencyEditor (true);
        return;
    }

    if (lpEnabled && lpLabelBounds.contains (pos))
    {
        showFrequencyEditor (false);
        return;
    }

    // The lower half of the display never grabs a line.
    if ((float) pos.y >= (float) getHeight() * 0.5f)
        return;

    // The high-pass is tried first, so where both zones overlap it takes the press. A double-click
    // opens the typed editor instead of starting a drag.
    for (const bool highPass : { true, false })
    {
        if ((highPass ? hpEnabled : lpEnabled) && hitsFilterLine (highPass, x, w))
        {
            if (e.getNumberOfClicks() >= 2)
                showFrequencyEditor (highPass);
            else
                dragTarget = highPass ? DragTarget::highPass : DragTarget::lowPass;

            return;
        }
    }

    if (pos.y >= dragStripHeight)
        return;

    // Along the top strip either filter can be taken without finding its line.
    if (x < w * 0.5f)
        dragTarget = hpEnabled ? DragTarget::highPass : (lpEnabled ? DragTarget::lowPass : DragTarget::none);
    else
        dragTarget = lpEnabled ? DragTarget::lowPass : (hpEnabled ? DragTarget::highPass : DragTarget::none);
}

void SpectrumAnalyzer::mouseDrag (const juce::MouseEvent& e)
{
    if (parameterState == nullptr || dragTarget == DragTarget::none)
        return;

    // The drag is one gesture on the filter's frequency, from its first move to the release.
    const bool highPass = dragTarget == DragTarget::highPass;
    // The gesture begins on the first move rather than on the press, so a click without movement
    // opens no gesture. If the parameter is missing, the lookup is retried on each move.
    if (dragParameter == nullptr)
        if ((dragParameter = frequencyParameter (highPass)) != nullptr)
            dragParameter->beginChangeGesture();

    if (dragParameter != nullptr)
    {
        // The pointer's x maps straight to a frequency. frequencyValue then clamps it, so dragging
        // past the limits holds at 20 Hz, 2 kHz or 20 kHz.
        const float hz = xToFrequency ((float) e.getPosition().x, (float) getWidth());
        dragParameter->setValueNotifyingHost (frequencyValue (*dragParameter, highPass, hz));
    }
}

void SpectrumAnalyzer::endFrequencyDrag()
{
    dragTarget = DragTarget::none;

    // Clearing the pointer before ending means the next drag starts a fresh gesture, and the
    // gesture is ended only if one was begun.
    if (auto* parameter = std::exchange (dragParameter, nullptr))
        parameter->endChangeGesture();
}

void SpectrumAnalyzer::mouseUp (const juce::MouseEvent&)
{
    endFrequencyDrag();

    if (! hpTogglePressed && ! lpTogglePressed)
        return;

    // Only a short click toggles, so a press that turns into a drag does not.
    if (juce::Time::getMillisecondCounter() - togglePressTime < clickTimeMs && parameterState != nullptr)
    {
        if (hpTogglePressed)
            writeSwitch (ParamIDs::inputHpEnabled (selectedInput), ! hpEnabled);
        else
            writeSwitch (ParamIDs::inputLpEnabled (selectedInput), ! lpEnabled);
    }

    // The flags are reset even when the press was too long or there is no state, so a later
    // release cannot toggle.
    hpTogglePressed = false;
    lpTogglePressed = false;
    togglePressTime = 0;
}

//==============================================================================
void SpectrumAnalyzer::showFrequencyEditor (bool highPass)
{
    editingHighPass = highPass;

    // The field is created once and reused. Return and focus loss both commit through
    // applyTypedFrequency, which reads editingHighPass to know which filter it edits.
    if (frequencyEditor == nullptr)
    {
        frequencyEditor = std::make_unique<juce::TextEditor>();
        frequencyEditor->setJustification (juce::Justification::centred);
        frequencyEditor->setFont (juce::Font (9.0f, juce::Font::plain));
        frequencyEditor->setColour (juce::TextEditor::backgroundColourId, Palette::surfaceColour);
        frequencyEditor->setColour (juce::TextEditor::textColourId, Palette::textColour);
        frequencyEditor->setColour (juce::TextEditor::outlineColourId, Palette::accentColour);
        frequencyEditor->setColour (juce::TextEditor::focusedOutlineColourId, Palette::accentColour);
        frequencyEditor->setSelectAllWhenFocused (true);
        frequencyEditor->onReturnKey = [this] { applyTypedFrequency(); };
        frequencyEditor->onFocusLost = [this] { applyTypedFrequency(); };
        addAndMakeVisible (*frequencyEditor);
    }

    const auto labelBounds = highPass ? hpLabelBounds : lpLabelBounds;
    // Expanding the 30x14 label bounds by 10 and 4 gives a 50x22 field centred on the label.
    frequencyEditor->setBounds (labelBounds.expanded (10, 4));
    frequencyEditor->setText (formatTypedFrequency (highPass ? hpFreq : lpFreq), juce::dontSendNotification);
    frequencyEditor->setVisible (true);

    if (frequencyEditor->isShowing()) // only a field on screen can take the keyboard
        frequencyEditor->grabKeyboardFocus();
}

void SpectrumAnalyzer::applyTypedFrequency()
{
    // An absent or hidden field means there is nothing pending, so repeated calls from mouseDown,
    // Return and focus loss commit at most once.
    if (frequencyEditor == nullptr || ! frequencyEditor->isVisible())
        return;

    const float hz = parseTypedFrequency (frequencyEditor->getText());

    // Letters, 0 and negative numbers give nothing to set; the field closes all the same.
    if (hz > 0.0f && parameterState != nullptr)
        writeFrequency (editingHighPass, hz);

    frequencyEditor->setVisible (false);
}

juce::RangedAudioParameter* SpectrumAnalyzer::frequencyParameter (bool highPass) const
{
    const auto id = highPass ? ParamIDs::inputHpFreq (selectedInput) : ParamIDs::inputLpFreq (selectedInput);
    return parameterState != nullptr ? parameterState->getParameter (id) : nullptr;
}

float SpectrumAnalyzer::frequencyValue (const juce::RangedAudioParameter& parameter, bool highPass, float hz)
{
    // A high-pass typed as 5000 becomes 2000, and a low-pass of 30000 becomes 20000. The second
    // clamp keeps the result within 0 to 1 even if the parameter's range is narrower than these
    // limits.
    const float limited = juce::jlimit (minFilterHz, highPass ? maxHighPassHz : maxLowPassHz, hz);
    return juce::jlimit (0.0f, 1.0f, parameter.convertTo0to1 (limited));
}

void SpectrumAnalyzer::writeFrequency (bool highPass, float hz)
{
    // A typed value is written as a single change through setAsOneGesture, unlike a drag, which
    // holds one gesture across all its moves. A missing parameter writes nothing.
    if (auto* parameter = frequencyParameter (highPass))
        setAsOneGesture (*parameter, frequencyValue (*parameter, highPass, hz));
}

void SpectrumAnalyzer::writeSwitch (const juce::String& parameterId, bool on)
{
    // A missing state or parameter id writes nothing. Otherwise on writes 1 and off writes 0.
    if (auto* parameter = parameterState != nullptr ? parameterState->getParameter (parameterId) : nullptr)
        setAsOneGesture (*parameter, on ? 1.0f : 0.0f);
}
} // namespace Vandrell
