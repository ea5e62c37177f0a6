#pragma once

// A plug-in loaded through JUCE's hosting and prepared for process calls that the tests and
// benchmarks make themselves, as a host makes them: every sidechain stereo, the rate and the
// block size set, and the module's own IAudioProcessor behind it.
//
// Include the VST3 SDK's pluginterfaces/vst/ivstaudioprocessor.h and ivstcomponent.h before
// this header.

#include "tests/support/ModuleComponent.h"
#include "tools/host/PluginHost.h"

namespace Vandrell::Testing
{
// The prepared plug-in's IAudioProcessor, with a reference the caller releases; null, with
// `error` saying why, when the plug-in does not take the layout or has none.
inline Steinberg::Vst::IAudioProcessor* preparedModuleProcessor (Host::LoadedPlugin& plugin, double sampleRate,
                                                                int blockSize, juce::String& error)
{
    if (! plugin.setSidechainChannels ({ 2, 2, 2, 2 }))
    {
        error = "the sidechains did not take a stereo layout";
        return nullptr;
    }

    auto& instance = plugin.instance();
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);

    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    auto* component = moduleComponent (instance);
    if (component == nullptr
        || component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) != Steinberg::kResultOk
        || processor == nullptr)
    {
        error = "the module's component has no IAudioProcessor";
        return nullptr;
    }
    return processor;
}
} // namespace Vandrell::Testing
