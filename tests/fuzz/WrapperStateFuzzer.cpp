// libFuzzer target: any bytes a host hands to the plug-in's VST3 component as its state (the
// processor's chunk followed by the VST3 wrapper's own private section, holding the bypass) go
// through the wrapper's IComponent::setState, built into this program as into the module, on a
// host stream whose reads return as few bytes as the input says. Each input is refused or
// loaded within the per-input timeout and memory limit; setState's answer says which; a
// refused one changes nothing the component saves, the bypass included; short reads load what
// a whole read loads; a loaded one saves a state that loads back to itself, and leaves the
// processor whole (see FuzzSupport.h).

#include "tests/fuzz/FuzzSupport.h"

// The SDK's interfaces only: JUCE's hosting code already holds their definitions.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "tests/support/HostStream.h"

#include <cstring>
#include <vector>

using namespace Steinberg;
using Vandrell::Testing::HostStream;

namespace
{
Vandrell::VandrellAudioProcessor* createdProcessor = nullptr;

// The audio component, created once through the module's factory like a host creates it.
Vst::IComponent& component()
{
    static Vst::IComponent* instance = []
    {
        auto* factory = GetPluginFactory();
        Vandrell::Fuzzing::require (factory != nullptr, "no plug-in factory");

        Vst::IComponent* created = nullptr;
        for (int32 i = 0; i < factory->countClasses() && created == nullptr; ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&created));
        }
        Vandrell::Fuzzing::require (created != nullptr && createdProcessor != nullptr, "the factory made no audio component");
        created->initialize (nullptr);
        return created;
    }();
    return *instance;
}

std::vector<char> savedState()
{
    HostStream stream;
    Vandrell::Fuzzing::require (component().getState (&stream) == kResultOk, "getState failed");
    return stream.bytes();
}

tresult load (const void* bytes, size_t size, const std::vector<int32>& readSizes = {})
{
    HostStream stream (bytes, size, readSizes);
    return component().setState (&stream);
}

// The first byte of an input says how many read sizes follow (0 to 3, two bytes each, 0 for
// "as many as asked"): the host's stream returns at most that many bytes on each read, cycling
// through them. The rest is the component state.
std::vector<int32> readSizesFrom (const uint8_t*& data, size_t& size)
{
    std::vector<int32> readSizes;
    if (size == 0)
        return readSizes;

    const int count = data[0] % 4;
    ++data;
    --size;
    for (int i = 0; i < count && size >= 2; ++i, data += 2, size -= 2)
        readSizes.push_back ((int32) (data[0] | data[1] << 8));
    return readSizes;
}
} // namespace

// The wrapper constructs the processor through this; here it is also remembered, so that each
// input can tell whether the processor took its chunk in. (It replaces the plug-in's own, which
// makes the same processor.)
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    createdProcessor = new Vandrell::VandrellAudioProcessor();
    return createdProcessor;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace Vandrell::Fuzzing;

    const auto readSizes = readSizesFrom (data, size);
    auto& processor = (component(), *createdProcessor);
    const auto before = savedState();
    const int loads = processor.stateLoadCount.load();

    const auto answer = load (data, size, readSizes);
    const bool accepted = processor.stateLoadCount.load() != loads;
    require ((answer == kResultTrue) == accepted, "setState's answer does not say whether the state was taken");

    const auto after = savedState();
    if (! accepted)
        require (after == before, "a refused state changed the component's state");

    // Whatever the reads return, the stream's bytes arrive whole: a whole read from the same
    // starting point gives the same answer and the same state.
    if (! readSizes.empty())
    {
        require (load (before.data(), before.size()) == kResultTrue, "the component refused a state it saved");
        require (load (data, size) == answer, "short reads changed setState's answer");
        require (savedState() == after, "short reads loaded another state than a whole read");
    }

    if (! accepted)
        return 0;

    checkModels (processor);
    const int loadsBefore = processor.stateLoadCount.load();
    require (load (after.data(), after.size()) == kResultTrue, "the component refused a state it saved");
    require (processor.stateLoadCount.load() == loadsBefore + 1, "the component refused a state it saved");
    require (savedState() == after, "a saved component state did not load back to itself");
    return 0;
}
