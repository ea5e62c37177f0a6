#pragma once

// A host's state stream over bytes in memory, as a host hands one to IComponent::setState and
// getState. It reports its size (ISizeableStream) unless told not to, and it may return fewer
// bytes than asked on each read, as some hosts' streams do: the read sizes cycle through a
// pattern, where 0 stands for "as many as asked".
//
// Include the VST3 SDK's interfaces (or JUCE's juce_VST3Headers.h) before this header.

#include <pluginterfaces/base/ibstream.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace Vandrell::Testing
{
class HostStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    HostStream() = default;

    HostStream (const void* bytes, size_t size, std::vector<Steinberg::int32> readSizes = {}, bool knowsItsSize = true)
        : data (static_cast<const char*> (bytes), static_cast<const char*> (bytes) + size),
          pattern (std::move (readSizes)),
          sized (knowsItsSize) {}

    const std::vector<char>& bytes() const { return data; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IBStream*> (this);
        else if (sized && FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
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
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        using namespace Steinberg;
        int64 count = std::clamp<int64> ((int64) data.size() - position, 0, std::max<int32> (numBytes, 0));
        if (! pattern.empty())
        {
            const auto limit = pattern[(size_t) reads % pattern.size()];
            if (limit > 0)
                count = std::min<int64> (count, limit);
        }
        if (count > 0)
        {
            std::memcpy (buffer, data.data() + position, (size_t) count);
            ++reads;
        }
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) count;
        return kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        using namespace Steinberg;
        if (numBytes < 0)
            return kInvalidArgument;
        if ((size_t) position + (size_t) numBytes > data.size())
            data.resize ((size_t) position + (size_t) numBytes);
        if (numBytes > 0)
            std::memcpy (data.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        using namespace Steinberg;
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) data.size();
        if (base + pos < 0 || base + pos > (int64) data.size())
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos == nullptr)
            return Steinberg::kInvalidArgument;
        *pos = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64) data.size();
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kNotImplemented; }

private:
    std::vector<char> data;
    std::vector<Steinberg::int32> pattern;
    bool sized = true;
    Steinberg::int64 position = 0;
    int reads = 0;
    std::atomic<Steinberg::uint32> references { 1 };
};
} // namespace Vandrell::Testing
