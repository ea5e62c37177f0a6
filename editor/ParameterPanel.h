#pragma once

#include "editor/LayerCache.h"
#include "editor/VandrellKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace Vandrell
{
class VandrellAudioProcessor;

/** The row of knobs that edits the envelope of the selected sidechain input: AMOUNT,
    ATTACK, HOLD, RELEASE and MUTE. The RELEASE caption opens the release-shape menu and its
    value text switches tempo sync; while synced (and the host reports a tempo) the knob
    picks one of twelve note divisions instead of milliseconds, and follows the division when
    the host moves it. The MUTE caption follows the input's Mute as the host sets it. A drag or
    a wheel notch stays on the parameter it began on: a switch between the two waits for its
    end, and closing the window or showing another input ends a drag. */
class ParameterPanel : public juce::Component,
                       private juce::Timer
{
public:
    ParameterPanel (juce::AudioProcessorValueTreeState& parameters, VandrellAudioProcessor& processor);
    ~ParameterPanel() override;

    /** Rebinds every knob to input 0..3; another index, or the current one, changes nothing. */
    void setSelectedInput (int index);
    int getSelectedInput() const noexcept { return selectedInput; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The text RELEASE shows for a division index while synced. */
    static juce::String divisionText (int index);

private:
    friend struct ParameterPanelTestAccess;

    void timerCallback() override;
    void paintBody (juce::Graphics&) const;

    void endHeldDrags();
    void updateAttachments();
    void updateMuteDisplay();
    void updateReleaseSyncDisplay();
    void showDivisionsOnRelease (int index);
    void stopShowingDivisions();
    void divisionChosen();
    void showReleaseShapePopup();
    void toggleReleaseSync();
    void setReleaseShape (int shapeIndex);

    /** The menu's result handler. It holds a safe pointer: the window may close while the
        menu is open, and a result arriving after that writes nothing. It reads the selected
        input when the result arrives, not when the menu opened. */
    static std::function<void (int)> makeReleaseShapeResultHandler (juce::Component::SafePointer<ParameterPanel>);

    /** Sets a parameter as one whole gesture (begin, value, end), as a click does. */
    void setParameter (const juce::String& id, float normalisedValue);
    const std::atomic<float>* rawValue (const juce::String& id) const;

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<Attachment> attach (juce::String (*builder) (int), VandrellKnob&);

    juce::AudioProcessorValueTreeState& parameters;
    VandrellAudioProcessor& processor;
    int selectedInput = 0;
    LayerCache body; // the panel's shadow, body and rims, painted again only on resize

    VandrellKnob amountKnob { "AMOUNT" };
    VandrellKnob attackKnob { "ATTACK" };
    VandrellKnob releaseKnob { "RELEASE" };
    VandrellKnob holdKnob { "HOLD" };
    VandrellKnob muteKnob { "MUTE" };

    // Declared after the knobs, so they go before the knobs they drive.
    std::unique_ptr<Attachment> amountAttachment;
    std::unique_ptr<Attachment> attackAttachment;
    std::unique_ptr<Attachment> releaseAttachment; // empty while RELEASE picks divisions
    std::unique_ptr<Attachment> holdAttachment;
    std::unique_ptr<Attachment> muteLengthAttachment;

    // While RELEASE picks divisions: the division parameter whose gesture a drag of the knob
    // holds open, from its start to its end.
    bool showingDivisions = false;
    juce::RangedAudioParameter* divisionDragParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterPanel)
};
} // namespace Vandrell
