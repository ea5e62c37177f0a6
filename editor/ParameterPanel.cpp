#include "editor/ParameterPanel.h"

#include "editor/Palette.h"
#include "editor/ParameterGesture.h"
#include "editor/ReleaseShapeMenuItem.h"
#include "processor/VandrellAudioProcessor.h"

#include <utility>

namespace Vandrell
{
using namespace Palette;

namespace
{
constexpr int lastDivision = 11;     // twelve divisions, 0..11
constexpr int fallbackDivision = 7;  // "1/8"
constexpr int lastReleaseShape = 5;  // six shapes, 0..5
} // namespace

ParameterPanel::ParameterPanel (juce::AudioProcessorValueTreeState& parametersToUse, VandrellAudioProcessor& processorToUse)
    : parameters (parametersToUse),
      processor (processorToUse)
{
    amountKnob.setTextValueSuffix ("%");
    amountKnob.setTooltip ("Amount: How much to duck the main signal when this sidechain triggers (0-100%). Higher values create deeper dips.");
    addAndMakeVisible (amountKnob);

    attackKnob.setTextValueSuffix (" ms");
    attackKnob.setTooltip ("Attack: How quickly ducking reaches full depth (0-10ms). 0ms = instant/sample-accurate for punchy transients.");
    addAndMakeVisible (attackKnob);

    releaseKnob.setTextValueSuffix (" ms");
    releaseKnob.setTooltip ("Release: How long it takes for the signal to return to normal after the sidechain stops (10-2000ms). Click 'RELEASE' to choose curve shape. Click the value to toggle tempo sync.");
    releaseKnob.setCaptionClickable (true);
    releaseKnob.onCaptionClick = [this] { showReleaseShapePopup(); };
    releaseKnob.setValueClickable (true);
    releaseKnob.onValueClick = [this] { toggleReleaseSync(); };
    addAndMakeVisible (releaseKnob);

    holdKnob.setTextValueSuffix (" ms");
    holdKnob.setTooltip ("Hold: Keeps the signal ducked at full depth for this duration before release begins (0-50ms). Useful for sustained hits.");
    addAndMakeVisible (holdKnob);

    muteKnob.setTextValueSuffix (" ms");
    muteKnob.setTooltip ("Mute: Adds a brief silence window (1-50ms) at peak ducking for hard transient gating. Click 'MUTE' label to toggle on/off.");
    muteKnob.setToggleable (true);
    muteKnob.onToggle = [this] (bool on) { setParameter (ParamIDs::inputMuteEnabled (selectedInput), on ? 1.0f : 0.0f); };
    addAndMakeVisible (muteKnob);

    updateAttachments();
    setOpaque (true); // the body and the window's background under its corners cover it
    startTimer (33);
}

ParameterPanel::~ParameterPanel()
{
    stopTimer();
    endHeldDrags(); // a knob held while the window closes ends its gesture
    stopShowingDivisions();
}

//==============================================================================
void ParameterPanel::setSelectedInput (int index)
{
    if (index < 0 || index >= numSidechainInputs || index == selectedInput)
        return;

    selectedInput = index;
    updateAttachments();
    repaint();
}

juce::String ParameterPanel::divisionText (int index)
{
    return juce::isPositiveAndBelow (index, releaseDivisionNames.size()) ? releaseDivisionNames[index]
                                                                          : releaseDivisionNames[fallbackDivision];
}

void ParameterPanel::setParameter (const juce::String& id, float normalisedValue)
{
    if (auto* parameter = parameters.getParameter (id))
        setAsOneGesture (*parameter, normalisedValue);
}

const std::atomic<float>* ParameterPanel::rawValue (const juce::String& id) const
{
    return parameters.getRawParameterValue (id);
}

std::unique_ptr<ParameterPanel::Attachment> ParameterPanel::attach (juce::String (*builder) (int), VandrellKnob& knob)
{
    // A missing parameter gives no attachment; the knob then simply edits nothing.
    if (parameters.getParameter (builder (selectedInput)) == nullptr)
        return nullptr;

    return std::make_unique<Attachment> (parameters, builder (selectedInput), knob);
}

//==============================================================================
void ParameterPanel::endHeldDrags()
{
    // Each knob's release ends the gesture its binding began: the attachment's, or the division's.
    for (auto* knob : { &amountKnob, &attackKnob, &releaseKnob, &holdKnob, &muteKnob })
        endHeldDrag (*knob);
}

void ParameterPanel::updateAttachments()
{
    // A drag on the input shown until now ends with its gesture, and the division handler
    // belongs to that input too: both go before the new attachments set the knobs, so that
    // setting them writes nothing anywhere.
    endHeldDrags();
    stopShowingDivisions();

    amountAttachment.reset();
    attackAttachment.reset();
    releaseAttachment.reset();
    holdAttachment.reset();
    muteLengthAttachment.reset();

    amountAttachment = attach (ParamIDs::inputDuckAmount, amountKnob);
    attackAttachment = attach (ParamIDs::inputAttackTime, attackKnob);
    releaseAttachment = attach (ParamIDs::inputReleaseTime, releaseKnob);
    holdAttachment = attach (ParamIDs::inputHoldTime, holdKnob);
    muteLengthAttachment = attach (ParamIDs::inputMuteLength, muteKnob);

    updateMuteDisplay();
    updateReleaseSyncDisplay();
}

void ParameterPanel::updateMuteDisplay()
{
    // The caption shows the input's Mute however it was set (a click, the host's automation, a
    // loaded state), so that a click switches it from what it shows.
    if (auto* muteEnabled = rawValue (ParamIDs::inputMuteEnabled (selectedInput)))
        if (const bool on = muteEnabled->load() > 0.5f; on != muteKnob.getToggleState())
            muteKnob.setToggleState (on);
}

void ParameterPanel::updateReleaseSyncDisplay()
{
    const auto* syncEnabled = rawValue (ParamIDs::inputReleaseSyncEnabled (selectedInput));
    const bool synced = syncEnabled != nullptr && syncEnabled->load() > 0.5f && processor.hostTempoKnown.load();

    // A wheel notch holds the division's gesture too, from its start to its end, though the
    // slider marks no thumb as dragged for it: the division it sets calls here in between.
    const bool dragging = releaseKnob.getThumbBeingDragged() >= 0 || divisionDragParameter != nullptr;

    // What RELEASE edits changes only between gestures: a drag or a wheel notch keeps its
    // gesture on the parameter it began on to its end, and the switch (sync turned on or off by
    // the host, or its tempo gone) follows at the first refresh after it.
    if (synced != showingDivisions && dragging)
    {
        if (showingDivisions) // the drag goes on picking divisions, and shows what it picks
            releaseKnob.setValueTextOverride (divisionText ((int) releaseKnob.getValue()));
        return;
    }

    // Setting the range replaces the mapping the attachment gave the knob, which moves its
    // pointer without changing its value: the knob then repaints, as nothing else would tell it.
    const auto shownAt = releaseKnob.valueToProportionOfLength (releaseKnob.getValue());
    const juce::ScopeGuard repaintIfMoved { [this, shownAt]
    {
        if (releaseKnob.valueToProportionOfLength (releaseKnob.getValue()) != shownAt)
            releaseKnob.repaint();
    } };

    if (synced)
    {
        const auto* division = rawValue (ParamIDs::inputReleaseSyncDivision (selectedInput));
        const int index = division != nullptr ? (int) division->load() : fallbackDivision;

        releaseKnob.setValueTextOverride (divisionText (index));
        releaseKnob.setShowSyncMarker (true);

        // setRange keeps the knob's skew, so the twelve steps sit where that skew puts them.
        releaseKnob.setRange (0.0, (double) lastDivision, 1.0);

        if (! showingDivisions)
            showDivisionsOnRelease (index);
        else if (! dragging && (int) releaseKnob.getValue() != index)
            releaseKnob.setValue ((double) index, juce::dontSendNotification); // the host moved it
    }
    else
    {
        releaseKnob.setValueTextOverride ({});
        releaseKnob.setShowSyncMarker (false);
        stopShowingDivisions();

        // 100 ms at the middle of the travel.
        releaseKnob.setRange (10.0, 2000.0, 1.0);
        releaseKnob.setSkewFactorFromMidPoint (100.0);

        if (releaseAttachment == nullptr)
            releaseAttachment = attach (ParamIDs::inputReleaseTime, releaseKnob);
    }
}

void ParameterPanel::showDivisionsOnRelease (int index)
{
    // The knob leaves the release time and picks the division of the input shown now. A drag,
    // or a wheel notch, is one gesture on the division from its start to its end; any other
    // change is a whole gesture of its own.
    releaseAttachment.reset();
    releaseKnob.setValue ((double) index, juce::dontSendNotification);
    showingDivisions = true;

    releaseKnob.onDragStart = [this]
    {
        if (divisionDragParameter == nullptr)
            if ((divisionDragParameter = parameters.getParameter (ParamIDs::inputReleaseSyncDivision (selectedInput))) != nullptr)
                divisionDragParameter->beginChangeGesture();
    };
    releaseKnob.onValueChange = [this] { divisionChosen(); };
    releaseKnob.onDragEnd = [this]
    {
        if (auto* parameter = std::exchange (divisionDragParameter, nullptr))
            parameter->endChangeGesture();
    };
}

void ParameterPanel::stopShowingDivisions()
{
    releaseKnob.onDragStart = nullptr;
    releaseKnob.onValueChange = nullptr;
    releaseKnob.onDragEnd = nullptr;
    showingDivisions = false;

    if (auto* parameter = std::exchange (divisionDragParameter, nullptr))
        parameter->endChangeGesture();
}

void ParameterPanel::divisionChosen()
{
    const int chosen = juce::jlimit (0, lastDivision, (int) releaseKnob.getValue());
    const auto value = (float) chosen / (float) lastDivision;

    if (divisionDragParameter != nullptr)
        divisionDragParameter->setValueNotifyingHost (value);
    else
        setParameter (ParamIDs::inputReleaseSyncDivision (selectedInput), value);

    updateReleaseSyncDisplay();
}

void ParameterPanel::toggleReleaseSync()
{
    // Divisions mean nothing without a tempo from the host.
    if (! processor.hostTempoKnown.load())
        return;

    if (auto* parameter = parameters.getParameter (ParamIDs::inputReleaseSyncEnabled (selectedInput)))
        setParameter (parameter->paramID, parameter->getValue() > 0.5f ? 0.0f : 1.0f);

    updateReleaseSyncDisplay();
}

void ParameterPanel::setReleaseShape (int shapeIndex)
{
    setParameter (ParamIDs::inputReleaseShape (selectedInput), (float) shapeIndex / (float) lastReleaseShape);
}

//==============================================================================
void ParameterPanel::showReleaseShapePopup()
{
    const auto* shape = rawValue (ParamIDs::inputReleaseShape (selectedInput));
    const int current = shape != nullptr ? (int) shape->load() : 0;

    // A menu is a window of its own, not a child: it takes the window's look explicitly.
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    for (int j = 0; j <= lastReleaseShape; ++j)
    {
        juce::PopupMenu::Item item;
        item.itemID = j + 1;
        item.isEnabled = true;
        item.isTicked = false;
        item.customComponent = new ReleaseShapeMenuItem (j, releaseShapeNames[j], j == current);
        menu.addItem (std::move (item));
    }

    // The target component replaces the target area with its own bounds, so the mouse
    // position is set after it: the menu opens where the caption was clicked.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&releaseKnob)
                            .withMousePosition()
                            .withMinimumWidth (140)
                            .withDeletionCheck (*this),
                        makeReleaseShapeResultHandler (this));
}

std::function<void (int)> ParameterPanel::makeReleaseShapeResultHandler (juce::Component::SafePointer<ParameterPanel> panel)
{
    return [panel] (int id)
    {
        if (panel == nullptr || id < 1 || id > lastReleaseShape + 1)
            return;

        panel->setReleaseShape (id - 1);
    };
}

void ParameterPanel::timerCallback()
{
    updateMuteDisplay();
    updateReleaseSyncDisplay();
}

//==============================================================================
void ParameterPanel::paint (juce::Graphics& g)
{
    // The body with the window's background under its rounded corners: painted once per size,
    // and it covers the whole panel.
    const auto area = getLocalBounds();
    body.drawOverBackdrop (g, area, false, LayerCache::parentIsOpaque (*this),
                           [this, area] (juce::Graphics& layer) { LayerCache::paintParentUnder (*this, area, layer); },
                           [this] (juce::Graphics& layer) { paintBody (layer); });
}

void ParameterPanel::paintBody (juce::Graphics& g) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto sized = [] (float x, float y, float width, float height)
    {
        return juce::Rectangle<float> { x, y, juce::jmax (0.0f, width), juce::jmax (0.0f, height) };
    };

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (sized (-1.0f, 1.0f, w + 2.0f, h + 2.0f), 7.0f);

    g.setColour (surfaceColour);
    g.fillRoundedRectangle (sized (0.0f, 0.0f, w, h), 6.0f);

    g.setGradientFill (juce::ColourGradient (raisedColour.withAlpha (0.5f), 0.0f, 0.0f,
                                             surfaceColour.withAlpha (0.1f), w, h, false));
    g.fillRoundedRectangle (sized (1.0f, 1.0f, w - 2.0f, h - 2.0f), 5.0f);

    if (w - 6.0f > 6.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillRect (sized (6.0f, 1.0f, w - 12.0f, 1.0f));
    }

    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (sized (0.5f, 0.5f, w - 1.0f, h - 1.0f), 6.0f, 1.0f);

    g.setColour (raisedColour.withAlpha (0.2f));
    g.drawRoundedRectangle (sized (2.0f, 2.0f, w - 4.0f, h - 4.0f), 5.0f, 0.5f);
}

void ParameterPanel::resized()
{
    auto area = getLocalBounds().reduced (24, 10);
    const int columnWidth = (area.getWidth() - 40) / 5;
    const int knobSize = juce::jmin (area.getHeight() - 8, columnWidth - 4, 110);
    const int knobTop = (area.getHeight() - knobSize) / 2 + 10;

    // On screen, left to right: AMOUNT, ATTACK, HOLD, RELEASE, then MUTE in what is left.
    for (auto* knob : { &amountKnob, &attackKnob, &holdKnob, &releaseKnob })
    {
        const auto column = area.removeFromLeft (juce::jlimit (0, area.getWidth(), columnWidth));
        knob->setBounds (column.getX() + (column.getWidth() - knobSize) / 2, knobTop, knobSize, knobSize);
        area.removeFromLeft (juce::jmin (10, area.getWidth()));
    }

    muteKnob.setBounds (area.getX() + (area.getWidth() - knobSize) / 2, knobTop, knobSize, knobSize);
}
} // namespace Vandrell
