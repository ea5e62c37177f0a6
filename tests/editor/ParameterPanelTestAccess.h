/*
 * Gives tests direct access to a ParameterPanel's knobs, attachments, timer callback and
 * release-shape menu handler. Tests can then drive and inspect the panel without real mouse, timer
 * or menu events.
 */
#pragma once

#include "editor/ParameterPanel.h"

#include <functional>
#include <vector>

namespace Vandrell
{
// Reaches into the parameter panel for the tests.
struct ParameterPanelTestAccess
{
    static VandrellKnob& amount (ParameterPanel& p) { return p.amountKnob; }
    static VandrellKnob& attack (ParameterPanel& p) { return p.attackKnob; }
    static VandrellKnob& release (ParameterPanel& p) { return p.releaseKnob; }
    static VandrellKnob& hold (ParameterPanel& p) { return p.holdKnob; }
    static VandrellKnob& mute (ParameterPanel& p) { return p.muteKnob; }

    static std::vector<const void*> attachments (ParameterPanel& p)
    {
        // Returned as const void* so attachments of any type fit in one vector; an unbound
        // attachment appears as nullptr.
        return { p.amountAttachment.get(), p.attackAttachment.get(), p.releaseAttachment.get(),
                 p.holdAttachment.get(), p.muteLengthAttachment.get() };
    }

    static bool releaseBound (ParameterPanel& p) { return p.releaseAttachment != nullptr; }
    static void tick (ParameterPanel& p) { p.timerCallback(); }

    static std::function<void (int)> menuResultHandler (ParameterPanel& p)
    {
        // Builds the same handler the panel gives its release-shape menu, bound to this panel, so
        // a test can feed it a chosen result.
        return ParameterPanel::makeReleaseShapeResultHandler (&p);
    }
};
} // namespace Vandrell
