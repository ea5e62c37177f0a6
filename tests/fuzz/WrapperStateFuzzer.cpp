// libFuzzer target: any bytes a host hands to the plug-in's VST3 component as its state (the
// processor's chunk followed by the VST3 wrapper's own private section, holding the bypass) go
// through the wrapper's IComponent::setState, built into this program as into the module, on a
// host stream that behaves as the input's first byte says: its reads may return as few bytes
// as the input says, it may have no size, report counts it never delivered, or go on with
// zeros after the bytes; and the component's state is saved into a stream that may take only a
// few bytes a write, or break its word: fail a write from the start or once it has taken some
// bytes, report more than it was asked to take, or take nothing (getState must then answer
// kResultFalse, and a save into a sound stream is as before). Each input is refused or loaded within the per-input timeout and memory
// limit; setState's answer says which; a refused one changes nothing the component saves, the
// bypass included; a stream that delivers every byte it reports loads what a whole read of the
// same bytes loads, and one that does not gets the same answer every time; a loaded one saves
// a state that loads back to itself, whole into any stream, and leaves the processor whole (see
// FuzzSupport.h).

#include "tests/fuzz/WrapperFuzzSupport.h"

#include "tests/support/HostStream.h"

#include <algorithm>
#include <optional>
#include <vector>

using namespace Steinberg;
using Vandrell::Testing::HostStream;

namespace
{
// The audio component, created once through the module's factory like a host creates it.
Vst::IComponent& component()
{
    static Vst::IComponent& instance = []() -> Vst::IComponent&
    {
        auto& created = Vandrell::Fuzzing::createFromFactory<Vst::IComponent> (kVstAudioEffectClass);
        created.initialize (nullptr);
        return created;
    }();
    return instance;
}

std::vector<char> savedState (int32 writeLimit = 0)
{
    Vandrell::Testing::StreamBehaviour behaviour;
    behaviour.writeLimit = writeLimit;
    HostStream stream (behaviour);
    Vandrell::Fuzzing::require (component().getState (&stream) == kResultOk, "getState failed");
    return stream.bytes();
}

tresult load (const void* bytes, size_t size, const Vandrell::Testing::StreamBehaviour& behaviour = {})
{
    HostStream stream (bytes, size, behaviour);
    return component().setState (&stream);
}

// The input's first byte says how the host's streams behave:
//   bits 0-1  how many read sizes follow (0 to 3, two bytes each, 0 for "as many as asked"):
//             the stream returns at most that many bytes on each read, cycling through them;
//   bit 2     the stream has no size;
//   bit 3     each read reports the count asked, whatever it delivered (up to 4 KiB past the
//             stream's end, where a real one might go on for ever);
//   bit 4     zeros follow the state, 1 + 64 times the next byte;
//   bits 5-6  the save's stream takes every byte of a write, or at most 1, 7 or 1000;
//   bit 7     unless the save's stream breaks its word, as bits 5-6 then say: its writes fail,
//             or fail once it has taken as many bytes as the next two bytes say (at most 1000
//             a write, and no byte past that count), or each reports one byte more than asked,
//             or each takes nothing.
// The rest is the component state.
struct Streams
{
    Vandrell::Testing::StreamBehaviour load;
    int32 writeLimit = 0;
    // A save into a stream that breaks its word: set when bit 7 is.
    std::optional<Vandrell::Testing::StreamBehaviour> brokenSave;
};

Streams streamsFrom (const uint8_t*& data, size_t& size)
{
    Streams streams;
    if (size == 0)
        return streams;

    const auto how = data[0];
    ++data;
    --size;
    for (int i = 0; i < (how & 3) && size >= 2; ++i, data += 2, size -= 2)
        streams.load.readSizes.push_back ((int32) (data[0] | data[1] << 8));

    streams.load.sized = (how & 4) == 0;
    streams.load.reportsCountAsked = (how & 8) != 0;
    if ((how & 16) != 0 && size >= 1)
    {
        streams.load.zerosAfter = 1 + 64 * (int64) data[0];
        ++data;
        --size;
    }
    streams.load.reportedLimit = (int64) size + streams.load.zerosAfter + 4096;

    if ((how & 128) == 0)
    {
        constexpr int32 writeLimits[] { 0, 1, 7, 1000 };
        streams.writeLimit = writeLimits[(how >> 5) & 3];
        return streams;
    }

    Vandrell::Testing::StreamBehaviour save;
    switch ((how >> 5) & 3)
    {
        case 0: save.writesFail = true; break;
        case 1:
            save.writesFailAfter = 0;
            save.writeLimit = 1000; // several writes before it fails
            if (size >= 2)
            {
                save.writesFailAfter = (int64) (data[0] | data[1] << 8);
                data += 2;
                size -= 2;
            }
            break;
        case 2: save.writeOverReport = 1; break;
        default: save.writeLimit = -1; break;
    }
    streams.brokenSave = save;
    return streams;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace Vandrell::Fuzzing;

    const auto streams = streamsFrom (data, size);
    const auto& stream = streams.load;
    auto& processor = (component(), *createdProcessor);
    const auto before = savedState();
    const int loads = processor.stateLoadCount.load();

    const auto answer = load (data, size, stream);
    const bool accepted = processor.stateLoadCount.load() != loads;
    require ((answer == kResultTrue) == accepted, "setState's answer does not say whether the state was taken");

    const auto after = savedState();
    if (! accepted)
        require (after == before, "a refused state changed the component's state");

    if (streams.brokenSave.has_value())
    {
        // A save the stream does not take whole is answered as failed, and changes nothing; a
        // stream that fails part way holds the start of the state, and only one that fails
        // after the state's last byte takes it whole.
        const auto& broken = *streams.brokenSave;
        HostStream saveStream (broken);
        const bool takesAll = broken.writesFailAfter >= (int64) after.size();
        require (component().getState (&saveStream) == (takesAll ? kResultOk : kResultFalse),
                 "getState's answer does not say whether the stream took the state");
        const auto& taken = saveStream.bytes();
        require (taken.size() <= after.size() && std::equal (taken.begin(), taken.end(), after.begin()),
                 "a save's stream holds other bytes than the start of the state");
        if (takesAll)
            require (taken == after, "a save into a stream that took it whole differs");
        require (savedState() == after, "a failed save changed the component's state");
    }

    const bool plainStream = stream.readSizes.empty() && stream.sized && ! stream.reportsCountAsked;
    if (! plainStream)
    {
        require (load (before.data(), before.size()) == kResultTrue, "the component refused a state it saved");
        if (stream.reportsCountAsked)
        {
            // Bytes the stream never delivered are never taken from the heap: the same stream,
            // right after the same state was saved, gets the same answer and loads the same.
            require (load (data, size, stream) == answer, "the same stream got another answer");
        }
        else
        {
            // Whatever the reads return, and with or without a size, the stream's bytes arrive
            // whole: a whole read of the same bytes gives the same answer and the same state.
            Vandrell::Testing::StreamBehaviour whole;
            whole.zerosAfter = stream.zerosAfter;
            require (load (data, size, whole) == answer, "the stream's behaviour changed setState's answer");
        }
        require (savedState() == after, "the stream's behaviour changed the state loaded");
    }

    if (! accepted)
        return 0;

    checkModels (processor);
    if (streams.writeLimit != 0)
        require (savedState (streams.writeLimit) == after, "a save into short writes differs from a whole one");

    const int loadsBefore = processor.stateLoadCount.load();
    require (load (after.data(), after.size()) == kResultTrue, "the component refused a state it saved");
    require (processor.stateLoadCount.load() == loadsBefore + 1, "the component refused a state it saved");
    require (savedState() == after, "a saved component state did not load back to itself");
    return 0;
}
