#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Vandrell
{
/** The paths of one trace (its filled area and its line) and the outline that stroking the
    line makes, kept between paints: clearing a path keeps its storage, so a trace redrawn
    every frame allocates nothing once the paths have grown to its size. */
struct TracePaths
{
    juce::Path fill, stroke, outline;

    void clear()
    {
        fill.clear();
        stroke.clear();
    }

    /** Draws `stroke` with the given style in the current colour, as Graphics::strokePath
        does, building the outline in the kept path. */
    void strokeInto (juce::Graphics& g, const juce::PathStrokeType& style)
    {
        if (stroke.isEmpty())
            return;

        style.createStrokedPath (outline, stroke, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
        g.fillPath (outline);
    }
};
} // namespace Vandrell
