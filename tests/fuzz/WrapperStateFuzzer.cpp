// libFuzzer target: any bytes a host hands to the plug-in's VST3 component as its state (the
// processor's chunk followed by the VST3 wrapper's own private section, holding the bypass) go
// through the wrapper's IComponent::setState, built into this program as into the module. Each
// input is refused or loaded within the per-input timeout and memory limit; a refused one
// changes nothing the component saves, the bypass included; a loaded one saves a state that
// loads back to itself, and leaves the processor whole (see FuzzSupport.h).

#include "tests/fuzz/FuzzSupport.h"

// The SDK's interfaces only: JUCE's hosting code already holds their definitions.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <atomic>
#include <cstring>

using namespace Steinberg;

namespace
{
Vandrell::VandrellAudioProcessor* createdProcessor = nullptr;

// A host's state stream over bytes in memory, with its size known (as most hosts give it).
class HostStream final : public IBStream, public ISizeableStream
{
public:
    HostStream() = default;
    HostStream (const void* bytes, size_t size)
        : data (static_cast<const char*> (bytes), static_cast<const char*> (bytes) + size) {}

    const std::vector<char>& bytes() const { return data; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IBStream*> (this);
        else if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            *obj = static_cast<ISizeableStream*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }

    // Lives on the caller's stack: references are counted, never released to zero by a delete.
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto count = (size_t) juce::jlimit<int64> (0, (int64) data.size() - position, numBytes);
        if (count > 0)
            std::memcpy (buffer, data.data() + position, count);
        position += (int64) count;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) count;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        if ((size_t) position + (size_t) numBytes > data.size())
            data.resize ((size_t) position + (size_t) numBytes);
        std::memcpy (data.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) data.size();
        if (base + pos < 0 || base + pos > (int64) data.size())
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) data.size();
        return kResultTrue;
    }

    tresult PLUGIN_API setStreamSize (int64) override { return kNotImplemented; }

private:
    std::vector<char> data;
    int64 position = 0;
    std::atomic<uint32> references { 1 };
};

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

void load (const void* bytes, size_t size)
{
    HostStream stream (bytes, size);
    component().setState (&stream);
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

    auto& processor = (component(), *createdProcessor);
    const auto before = savedState();
    const int loads = processor.stateLoadCount.load();

    load (data, size);

    const auto after = savedState();
    if (processor.stateLoadCount.load() == loads)
    {
        require (after == before, "a refused state changed the component's state");
        return 0;
    }

    checkModels (processor);
    load (after.data(), after.size());
    require (processor.stateLoadCount.load() == loads + 2, "the component refused a state it saved");
    require (savedState() == after, "a saved component state did not load back to itself");
    return 0;
}
