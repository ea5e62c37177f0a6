#pragma once

#include "editor/LayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Vandrell
{
/** The parameter panel's rotary control: caption on top, a dial in the middle, value text
    below, all painted here. Optional behaviours the owner switches on: a caption that toggles
    the knob on and off (inert while off), a caption that acts as a button, a value text that
    acts as a button, and a text plus note mark shown in place of the value. It is turned with
    the mouse only; keys do not move it. */
class VandrellKnob : public juce::Slider
{
public:
    explicit VandrellKnob (const juce::String& name);
    ~VandrellKnob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void setToggleable (bool);
    void setToggleState (bool);
    void setCaptionClickable (bool);
    void setValueClickable (bool);
    void setShowSyncMarker (bool);
    void setValueTextOverride (const juce::String&);

    bool isToggleable() const noexcept { return toggleable; }
    bool getToggleState() const noexcept { return toggleState; }
    bool isShowingSyncMarker() const noexcept { return showSyncMarker; }
    const juce::String& getCaptionText() const noexcept { return captionText; }
    const juce::String& getValueTextOverride() const noexcept { return valueTextOverride; }

    /** Not toggleable, or toggled on. An inactive knob is dimmed and ignores presses on its body. */
    bool isActive() const noexcept { return ! toggleable || toggleState; }

    /** The text under the dial: the override when set, else the value with its suffix. */
    juce::String getDisplayedValueText();

    /** Hit areas of caption and value text, as the last paint laid them out (empty before). */
    juce::Rectangle<float> getCaptionArea() const noexcept { return captionArea; }
    juce::Rectangle<float> getValueArea() const noexcept { return valueArea; }

    std::function<void (bool)> onToggle;
    std::function<void()> onCaptionClick;
    std::function<void()> onValueClick;

private:
    juce::String captionText;
    bool hovered = false;
    bool toggleable = false;
    bool toggleState = false;
    bool captionClickable = false;
    bool valueClickable = false;
    bool showSyncMarker = false;
    juce::String valueTextOverride;
    juce::Rectangle<float> captionArea;
    juce::Rectangle<float> valueArea;
    LayerCache dialBody;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrellKnob)
};
} // namespace Vandrell
