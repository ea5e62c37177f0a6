#pragma once

// The module's own IComponent behind a VST3 plug-in that JUCE's hosting loaded, for the tests and
// benchmarks that call it directly as a host does (setState and getState on streams of their
// own, process on an audio thread of their own).
//
// Include the VST3 SDK's pluginterfaces/vst/ivstcomponent.h before this header.

#include <juce_audio_processors/juce_audio_processors.h>

namespace Vandrell::Testing
{
// Null when the instance is not a hosted VST3 plug-in.
inline Steinberg::Vst::IComponent* moduleComponent (juce::AudioPluginInstance& instance)
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            found = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
        }

        Steinberg::Vst::IComponent* found = nullptr;
    } finder;
    instance.getExtensions (finder);
    return finder.found;
}
} // namespace Vandrell::Testing
