#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vandrell
{
/** The window's look: puts the palette into JUCE's colour ids and draws the framework
    controls (labels, popup menus, combo boxes, toggle buttons, rotary sliders) in the
    plug-in's style. The editor installs it on itself, so every child inherits it. */
class VandrellLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VandrellLookAndFeel();

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrellLookAndFeel)
};
} // namespace Vandrell
