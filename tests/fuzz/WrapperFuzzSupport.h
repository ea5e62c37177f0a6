#pragma once

// What the fuzzers built with the plug-in's VST3 wrapper share: the processor the wrapper
// makes, remembered as it is made so that each input can check it, and the module's factory
// used as a host uses it. Include it in one source file of a program: it defines
// createPluginFilter, which replaces the plug-in's own (it makes the same processor).

#include "tests/fuzz/FuzzSupport.h"

// The SDK's interfaces only: JUCE's hosting code already holds their definitions.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <cstring>

namespace Vandrell::Fuzzing
{
// The processor the wrapper made last.
inline VandrellAudioProcessor* createdProcessor = nullptr;

// An instance of the module's first class of a category (kVstAudioEffectClass,
// kVstComponentControllerClass), made through its factory; the processor the wrapper made for
// it must be there too.
template <typename Interface>
Interface& createFromFactory (const char* category)
{
    auto* factory = GetPluginFactory();
    require (factory != nullptr, "no plug-in factory");

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info {};
        void* object = nullptr;
        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, category) == 0
            && factory->createInstance (info.cid, Interface::iid, &object) == Steinberg::kResultOk && object != nullptr)
        {
            require (createdProcessor != nullptr, "the factory made no processor");
            return *static_cast<Interface*> (object);
        }
    }
    require (false, "the factory has no class of the category");
    std::abort();
}
} // namespace Vandrell::Fuzzing

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    Vandrell::Fuzzing::createdProcessor = new Vandrell::VandrellAudioProcessor();
    return Vandrell::Fuzzing::createdProcessor;
}
