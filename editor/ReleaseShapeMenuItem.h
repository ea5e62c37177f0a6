#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vandrell
{
/** The release-shape menu's own picture of a shape: progress t (0..1) to level (0..1).
    A sketch for the menu, not the envelope follower's curve; an unknown index draws a line. */
float releaseShapePreview (int shapeIndex, float t) noexcept;

/** One item of the release-shape menu: a small curve preview and the shape's name, tinted
    when it is the input's current shape. Clicking it chooses it and closes the menu. */
class ReleaseShapeMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    ReleaseShapeMenuItem (int shapeIndex, const juce::String& shapeName, bool isCurrentShape);
    ~ReleaseShapeMenuItem() override;

    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    int getShapeIndex() const noexcept { return shapeIndex; }
    bool isCurrent() const noexcept { return isCurrentShape; }

private:
    int shapeIndex;
    juce::String shapeName;
    bool isCurrentShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReleaseShapeMenuItem)
};
} // namespace Vandrell
