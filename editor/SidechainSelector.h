#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace Vandrell
{
/** One sidechain input in the bottom strip: its name, an enable dot, whether its bus is
    connected and carries signal, and its gain reduction as a thin bar while it ducks.
    A click selects the input, a click on the dot switches it on or off, a double click on
    the name opens a small field to rename it. */
class SidechainButton : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    explicit SidechainButton (int inputIndex);
    ~SidechainButton() override;

    std::function<void (int index)> onSelect;
    std::function<void (int index, bool enabled)> onEnableToggle;
    std::function<void (int index, const juce::String& name)> onRename;

    // Each stores the value and repaints only when it changed.
    void setSelected (bool shouldBeSelected);
    void setInputEnabled (bool shouldBeEnabled);
    void setConnected (bool isConnected);
    void setActive (bool isActive);

    /** Changes of 0.01 or less are dropped, so a steady reduction costs no repaints. */
    void setLevel (float newLevel);

    /** Shows a stored name; an empty one becomes the default ("1" to "4"). Calls no callback. */
    void setLabel (const juce::String& name);

    /** Ends a rename: stores the trimmed text (or the default name when it is empty) and
        reports it when it changed. Does nothing while no rename is open. */
    void commitLabelEdit();

    /** Closes an open rename without storing or reporting its text, so that a name that
        arrived meanwhile (a state load) is not overwritten by the one being typed. */
    void cancelLabelEdit();

    int getIndex() const noexcept { return index; }
    const juce::String& getLabel() const noexcept { return label; }
    bool isSelected() const noexcept { return selected; }
    bool isInputEnabled() const noexcept { return enabled; }
    bool isConnected() const noexcept { return connected; }
    bool isActive() const noexcept { return active; }
    float getLevel() const noexcept { return level; }

    /** The rename field, or null before the first double click. */
    juce::TextEditor* getLabelEditor() const noexcept { return labelEditor.get(); }

    juce::Rectangle<float> getDotArea() const noexcept;
    juce::Rectangle<float> getLabelArea() const noexcept;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void showLabelEditor();
    juce::String defaultLabel() const { return juce::String (index + 1); }

    const int index;
    juce::String label;
    bool selected = false;
    bool enabled = true;
    bool connected = false;
    bool active = false;
    bool hovered = false;
    bool dotHovered = false;
    float level = 0.0f;
    std::unique_ptr<juce::TextEditor> labelEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainButton)
};

/** The row of four sidechain buttons. Holds which input is selected; everything else it
    learns from its owner, and it reports clicks, dot toggles and renames back through the
    three callbacks. */
class SidechainSelector : public juce::Component,
                          private juce::Timer
{
public:
    static constexpr int numButtons = 4;

    SidechainSelector();
    ~SidechainSelector() override;

    std::function<void (int index)> onSelectionChanged;
    std::function<void (int index, bool enabled)> onEnableChanged;
    std::function<void (int index, const juce::String& name)> onLabelChanged;

    /** The input being edited, 0 to 3. */
    int getSelectedInput() const noexcept { return selectedInput; }

    /** Closes every open rename field without writing: a state load brings its own names. */
    void cancelLabelEdits();

    // Forwarders to the button of that input; an index outside 0 to 3 is ignored.
    void setLabel (int index, const juce::String& name);
    void setLevel (int index, float level);
    void setActive (int index, bool isActive);
    void setConnected (int index, bool isConnected);
    void setInputEnabled (int index, bool isEnabled);

    /** Button of an input, or null for an index outside 0 to 3. */
    SidechainButton* getButton (int index) const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override {}
    void select (int index);

    std::array<std::unique_ptr<SidechainButton>, numButtons> buttons;
    int selectedInput = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainSelector)
};
} // namespace Vandrell
