#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vandrell
{
/** A picture that does not change from frame to frame (a background, a panel body, a dial's
    body), painted once into an image and then copied into each paint. The image is painted
    again when the area's size changes, when the drawing scale changes, or after `invalidate`.
    Drawn at a scale other than 1 (a high-density display), the layer is painted straight into
    the context instead, so that it stays sharp. */
class LayerCache
{
public:
    /** Draws the layer with its top-left corner at `origin`; `paintLayer` (called with a
        Graphics whose origin is the layer's top-left corner) paints it when the cache is stale. */
    template <typename PaintLayer>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, PaintLayer&& paintLayer)
    {
        draw (g, area, juce::Image::ARGB, paintLayer);
    }

    /** As above, in the given pixel format: RGB for a layer that covers its whole area, which
        copies faster than one with transparency. */
    template <typename PaintLayer>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, juce::Image::PixelFormat format, PaintLayer&& paintLayer)
    {
        if (area.isEmpty())
            return;

        if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (area.getPosition());
            paintLayer (g);
            return;
        }

        if (image.getWidth() != area.getWidth() || image.getHeight() != area.getHeight() || image.getFormat() != format)
        {
            image = juce::Image (format, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
            valid = false;
        }

        if (! valid)
        {
            image.clear (image.getBounds());
            juce::Graphics layer (image);
            paintLayer (layer);
            valid = true;
        }

        g.drawImageAt (image, area.getX(), area.getY());
    }

    /** Like draw, for a layer over a backdrop that does not change either: the image holds the
        backdrop with the layer painted over it, so that the copy gives exactly the pixels that
        painting the layer over the backdrop gives. `paintBackdrop` paints the backdrop under the
        layer's area into a Graphics whose origin is the layer's top-left corner.
        `backdropAlreadyThere` says whether the context holds the backdrop already (the
        component is not opaque, so its parent painted behind it): painting straight into the
        context at a scale other than 1 then leaves the backdrop out. `backdropIsOpaque` says
        that the backdrop covers the whole area. */
    template <typename PaintBackdrop, typename PaintLayer>
    void drawOverBackdrop (juce::Graphics& g, juce::Rectangle<int> area, bool backdropAlreadyThere, bool backdropIsOpaque,
                           PaintBackdrop&& paintBackdrop, PaintLayer&& paintLayer)
    {
        if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f && backdropAlreadyThere)
        {
            draw (g, area, paintLayer);
            return;
        }

        // With an opaque backdrop (a parent that covers its bounds) the image has no transparency.
        draw (g, area, backdropIsOpaque ? juce::Image::RGB : juce::Image::ARGB, [&] (juce::Graphics& layer)
        {
            {
                juce::Graphics::ScopedSaveState state (layer);
                paintBackdrop (layer);
            }
            paintLayer (layer);
        });
    }

    /** Whether paintParentUnder paints an opaque backdrop for the component. */
    static bool parentIsOpaque (const juce::Component& component)
    {
        const auto* parent = component.getParentComponent();
        return parent != nullptr && parent->isOpaque();
    }

    /** A backdrop painter for a component's layer: what the component's parent paints under
        the given area of the component (nothing without a parent). Only for parents whose own
        painting changes with their size alone. */
    static void paintParentUnder (juce::Component& component, juce::Rectangle<int> area, juce::Graphics& g)
    {
        if (auto* parent = component.getParentComponent())
        {
            g.setOrigin (-(component.getPosition() + area.getPosition()));
            parent->paint (g);
        }
    }

    void invalidate() noexcept { valid = false; }

private:
    juce::Image image;
    bool valid = false;
};
} // namespace Vandrell
