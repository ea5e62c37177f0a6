/*
 * Builds a row of sidechain input buttons. Each button paints its state (selected, enabled,
 * connected, active and ducking level) and reports what the user does through callbacks. A click
 * on a button's dot toggles the input, a click elsewhere selects it, and a double click on its
 * name opens a text field for renaming it. SidechainSelector owns the buttons and moves the
 * selection mark from the old button to the new one. It forwards the buttons' enable and rename
 * callbacks to its own handlers and passes its indexed state setters on through getButton. Setters
 * called from outside change only what is drawn and fire none of the callbacks.
 */
#include "editor/SidechainSelector.h"

#include "editor/Palette.h"

namespace Vandrell
{
using namespace Palette;

SidechainButton::SidechainButton (int inputIndex)
    : index (inputIndex),
      label (defaultLabel())
{
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

SidechainButton::~SidechainButton() = default;

//==============================================================================
void SidechainButton::setSelected (bool shouldBeSelected)
{
    if (selected != shouldBeSelected)
    {
        selected = shouldBeSelected;
        repaint();
    }
}

void SidechainButton::setInputEnabled (bool shouldBeEnabled)
{
    if (enabled != shouldBeEnabled)
    {
        enabled = shouldBeEnabled;
        repaint();
    }
}

void SidechainButton::setConnected (bool isConnected)
{
    if (connected != isConnected)
    {
        connected = isConnected;
        repaint();
    }
}

void SidechainButton::setActive (bool isActive)
{
    if (active != isActive)
    {
        active = isActive;
        repaint();
    }
}

void SidechainButton::setLevel (float newLevel)
{
    // Changes of 0.01 or less are dropped, so a level that barely moves causes no repaint; going
    // from 0.300 to 0.305 keeps the old value.
    if (std::abs (newLevel - level) > 0.01f)
    {
        level = newLevel;
        repaint();
    }
}

void SidechainButton::setLabel (const juce::String& name)
{
    // Unlike a rename from the field, this never calls onRename, so a label set from outside is
    // not reported back.
    if (name == label)
        return;

    label = name.isEmpty() ? defaultLabel() : name;
    repaint();
}

//==============================================================================
juce::Rectangle<float> SidechainButton::getDotArea() const noexcept
{
    return { 4.0f, 4.0f, 14.0f, 14.0f };
}

juce::Rectangle<float> SidechainButton::getLabelArea() const noexcept
{
    // Insets 2 pixels on every side, then 18 more left and right and 4 more top and bottom. A 100
    // by 40 button gives a 60 by 28 area at (20, 6), clear of the dot area, which ends at x = 18.
    return getLocalBounds().toFloat().reduced (2.0f).reduced (18.0f, 4.0f);
}

void SidechainButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SidechainButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    // Leaving the button also drops the dot's hover ring, since no mouseMove arrives after the
    // exit to clear it.
    dotHovered = false;
    repaint();
}

void SidechainButton::mouseMove (const juce::MouseEvent& e)
{
    const bool overDot = getDotArea().contains (e.position);
    if (overDot != dotHovered)
    {
        dotHovered = overDot;
        repaint();
    }
}

void SidechainButton::mouseDown (const juce::MouseEvent& e)
{
    // A press on the dot flips the enabled flag locally before reporting it, and it does not
    // select the input.
    if (getDotArea().contains (e.position))
    {
        enabled = ! enabled;
        if (onEnableToggle)
            onEnableToggle (index, enabled);
        repaint();
        return;
    }

    if (onSelect)
        onSelect (index);
}

void SidechainButton::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Both presses of a double click have already reached mouseDown: a double click on the
    // dot toggled the input twice and renames nothing.
    if (getLabelArea().contains (e.position) && ! getDotArea().contains (e.position))
        showLabelEditor();
}

//==============================================================================
void SidechainButton::showLabelEditor()
{
    if (labelEditor == nullptr)
    {
        // The field is built on first use and kept; later calls only reposition it, refill it with
        // the current label and show it.
        labelEditor = std::make_unique<juce::TextEditor>();
        labelEditor->setJustification (juce::Justification::centred);
        labelEditor->setFont (juce::Font (9.0f, juce::Font::bold));
        labelEditor->setColour (juce::TextEditor::backgroundColourId, surfaceColour);
        labelEditor->setColour (juce::TextEditor::textColourId, textColour);
        labelEditor->setColour (juce::TextEditor::outlineColourId, accentColour);
        labelEditor->setColour (juce::TextEditor::focusedOutlineColourId, accentColour);
        // With all the text selected on focus, typing replaces the old name outright.
        labelEditor->setSelectAllWhenFocused (true);
        // Limits the typed name to 8 characters.
        labelEditor->setInputRestrictions (8);
        labelEditor->onReturnKey = [this] { commitLabelEdit(); };
        labelEditor->onFocusLost = [this] { commitLabelEdit(); };
        addAndMakeVisible (*labelEditor);
    }

    labelEditor->setBounds (getLabelArea().toNearestInt());
    labelEditor->setText (label, false);
    labelEditor->setVisible (true);
    labelEditor->grabKeyboardFocus();
}

void SidechainButton::commitLabelEdit()
{
    // The focus loss that follows a Return-key commit finds the field hidden.
    if (labelEditor == nullptr || ! labelEditor->isVisible())
        return;

    // A name made only of spaces falls back to the default label, and onRename fires only when the
    // result differs from the current label.
    auto text = labelEditor->getText().trim();
    if (text.isEmpty())
        text = defaultLabel();

    if (text != label)
    {
        label = text;
        if (onRename)
            onRename (index, label);
    }

    labelEditor->setVisible (false);
    repaint();
}

void SidechainButton::cancelLabelEdit()
{
    // Hidden first: the focus loss that hiding causes then finds nothing to commit.
    if (labelEditor == nullptr || ! labelEditor->isVisible())
        return;

    labelEditor->setVisible (false);
    repaint();
}

//==============================================================================
void SidechainButton::paint (juce::Graphics& g)
{
    const auto w6 = juce::jmax (0.0f, (float) getWidth() - 6.0f);
    const auto h6 = juce::jmax (0.0f, (float) getHeight() - 6.0f);
    const juce::Rectangle<float> r { 3.0f, 3.0f, w6, h6 };
    // lit needs the input to be both enabled and active; ducking also needs a level above 0.02, so
    // a button can be lit without showing its level bar.
    const bool lit = enabled && active;
    const bool ducking = lit && level > 0.02f;

    g.setColour (surfaceColour.withAlpha (selected ? 0.6f : (hovered ? 0.45f : 0.3f)));
    g.fillRoundedRectangle (r, 6.0f);

    if (ducking || lit)
    {
        g.setColour (ducking ? accentColour.withAlpha (0.08f) : textColour.withAlpha (0.04f));
        g.fillRoundedRectangle (r, 6.0f);
    }

    juce::Colour border;
    // Only the first condition that holds sets the border, in this order: selected, ducking, lit,
    // hovered, then the plain rim.
    if (selected)       border = accentColour.withAlpha (0.5f);
    else if (ducking)   border = accentColour.withAlpha (0.25f);
    else if (lit)       border = textColour.withAlpha (0.15f);
    else if (hovered)   border = accentColour.withAlpha (0.2f);
    else                border = raisedColour.withAlpha (0.15f);
    g.setColour (border);
    g.drawRoundedRectangle ({ 3.5f, 3.5f, juce::jmax (0.0f, w6 - 1.0f), juce::jmax (0.0f, h6 - 1.0f) }, 6.0f, 1.0f);

    juce::Colour nameColour;
    // A disabled input dims its name whatever else holds, even when it is selected.
    if (! enabled)      nameColour = dimTextColour.withAlpha (0.3f);
    else if (selected)  nameColour = accentColour.withAlpha (0.85f);
    else if (lit)       nameColour = textColour.withAlpha (0.85f);
    else if (connected) nameColour = textColour.withAlpha (0.7f);
    else                nameColour = dimTextColour.withAlpha (0.7f);
    g.setColour (nameColour);
    // Names longer than two characters use the 9-point font so that they fit; names of one or two
    // characters use 12 points.
    g.setFont (juce::Font (label.length() > 2 ? 9.0f : 12.0f, juce::Font::bold));
    g.drawText (label, r, juce::Justification::centred, true);

    const auto dotColour = enabled ? accentColour.withAlpha (lit ? 0.9f : (connected ? 0.7f : 0.5f))
                                   : dimTextColour.withAlpha (0.2f);

    if (dotHovered)
    {
        g.setColour (enabled ? accentColour.withAlpha (0.2f) : dimTextColour.withAlpha (0.15f));
        g.fillEllipse (6.0f, 6.0f, 13.0f, 13.0f);
    }

    if (lit)
    {
        g.setColour (accentColour.withAlpha (0.3f));
        g.fillEllipse (7.0f, 7.0f, 11.0f, 11.0f);
    }

    g.setColour (dotColour);
    if (enabled)
        g.fillEllipse (9.0f, 9.0f, 7.0f, 7.0f);
    else
        g.drawEllipse (9.0f, 9.0f, 7.0f, 7.0f, 1.0f);

    if (ducking)
    {
        // The track starts at x = 9 and is 12 pixels shorter than the inner width. A
        // 100-pixel-wide button gives w6 = 94 and a track of 82, so a level of 0.25 fills 20.5
        // pixels; levels above 1 fill the whole track and no more.
        const auto trackLength = juce::jmax (0.0f, w6 - 12.0f);

        g.setColour (surfaceColour.withAlpha (0.4f));
        g.fillRoundedRectangle ({ 9.0f, h6 - 2.0f, trackLength, 2.0f }, 1.0f);

        // Above half depth the fill switches to the heavy-duck colour.
        g.setColour (level > 0.5f ? heavyDuckColour.withAlpha (0.8f) : accentColour.withAlpha (0.7f));
        g.fillRoundedRectangle ({ 9.0f, h6 - 2.0f, juce::jmin (1.0f, level) * trackLength, 2.0f }, 1.0f);
    }
}

//==============================================================================
SidechainSelector::SidechainSelector()
{
    for (int i = 0; i < numButtons; ++i)
    {
        auto& button = buttons[(size_t) i];
        button = std::make_unique<SidechainButton> (i);

        // Each button passes its own index through the callbacks, so one lambda of each kind
        // serves every button.
        button->onSelect = [this] (int index) { select (index); };
        button->onEnableToggle = [this] (int index, bool isEnabled)
        {
            if (onEnableChanged)
                onEnableChanged (index, isEnabled);
        };
        button->onRename = [this] (int index, const juce::String& name)
        {
            if (onLabelChanged)
                onLabelChanged (index, name);
        };

        button->setTooltip ("Sidechain " + juce::String (i + 1)
                            + ": Click to select. Double-click to rename. Click dot to enable/disable.");
        addAndMakeVisible (*button);
    }

    // The first button starts marked as selected.
    buttons[0]->setSelected (true);
    startTimer (66);
}

SidechainSelector::~SidechainSelector() = default;

SidechainButton* SidechainSelector::getButton (int index) const noexcept
{
    // An index out of range gives nullptr, so each indexed setter below ignores it.
    return juce::isPositiveAndBelow (index, numButtons) ? buttons[(size_t) index].get() : nullptr;
}

void SidechainSelector::select (int index)
{
    if (juce::isPositiveAndBelow (index, numButtons) && index != selectedInput)
    {
        buttons[(size_t) selectedInput]->setSelected (false);
        selectedInput = index;
        buttons[(size_t) selectedInput]->setSelected (true);
    }

    // Also for the button already selected: the owner re-applies the selection.
    if (onSelectionChanged)
        onSelectionChanged (index);
}

void SidechainSelector::cancelLabelEdits()
{
    // Hides any open name field without committing its text.
    for (auto& button : buttons)
        button->cancelLabelEdit();
}

void SidechainSelector::setLabel (int index, const juce::String& name)
{
    if (auto* button = getButton (index))
        button->setLabel (name);
}

void SidechainSelector::setLevel (int index, float level)
{
    if (auto* button = getButton (index))
        button->setLevel (level);
}

void SidechainSelector::setActive (int index, bool isActive)
{
    if (auto* button = getButton (index))
        button->setActive (isActive);
}

void SidechainSelector::setConnected (int index, bool isConnected)
{
    if (auto* button = getButton (index))
        button->setConnected (isConnected);
}

void SidechainSelector::setInputEnabled (int index, bool isEnabled)
{
    if (auto* button = getButton (index))
        button->setInputEnabled (isEnabled);
}

//==============================================================================
void SidechainSelector::paint (juce::Graphics& g)
{
    g.setColour (surfaceColour.withAlpha (0.08f));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
}

void SidechainSelector::resized()
{
    const int innerWidth = juce::jmax (0, getWidth() - 16);
    const int innerHeight = juce::jmax (0, getHeight() - 8);
    // The width splits into four columns with three 4-pixel gaps inside an 8-pixel margin. A
    // 416-pixel width gives an inner width of 400 and buttons 97 pixels wide at x = 8, 109, 210
    // and 311, the last ending at 408; any rounding remainder falls on the right.
    const int buttonWidth = (innerWidth - 12) / 4;

    for (int i = 0; i < numButtons; ++i)
        buttons[(size_t) i]->setBounds (8 + i * (buttonWidth + 4), 4, buttonWidth, innerHeight);
}
} // namespace Vandrell
