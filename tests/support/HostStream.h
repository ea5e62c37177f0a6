#pragma once

// A host's state stream over bytes in memory, as a host hands one to IComponent::setState and
// getState, and the ways a host's stream may break its word:
// - it reports its size (ISizeableStream) unless told not to;
// - it may return fewer bytes than asked on each read: the read sizes cycle through a pattern,
//   where 0 stands for "as many as asked";
// - it may report the count asked whatever it delivered, and go on reporting it after its
//   bytes end (an endless stream; `reportedLimit`, the test's own bound, ends it at last);
// - its bytes may go on after the data with zeros, made as they are read, never stored;
// - a read may fail once the data is read;
// - a write may take at most a few bytes, or none, or fail (from the start, or once it has taken
//   a given number of bytes, of which it takes no more), or report more than it was asked.
//
// Include the VST3 SDK's interfaces (or JUCE's juce_VST3Headers.h) before this header.

#include <pluginterfaces/base/ibstream.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

namespace Vandrell::Testing
{
struct StreamBehaviour
{
    // Read sizes, cycled through; 0 reads as many as asked. Empty: every read as many as asked.
    std::vector<Steinberg::int32> readSizes;
    // Whether the stream answers ISizeableStream (the data and the zeros after it).
    bool sized = true;
    // Each read reports the count asked, whatever it delivered, and keeps reporting it after
    // the bytes end, until `reportedLimit` bytes have been reported in all.
    bool reportsCountAsked = false;
    Steinberg::int64 reportedLimit = std::numeric_limits<Steinberg::int64>::max();
    // Zero bytes that follow the data.
    Steinberg::int64 zerosAfter = 0;
    // Reads from the end of the data on fail (the zeros after it, if any, are never delivered).
    bool failsAfterData = false;
    // The most bytes a write takes (it reports what it took); 0 takes all, -1 takes none.
    Steinberg::int32 writeLimit = 0;
    // Writes fail, taking nothing.
    bool writesFail = false;
    // The stream takes this many bytes in all and no more (-1: no limit): a write that would go
    // past it takes the bytes up to it, and every write after that fails, taking nothing.
    Steinberg::int64 writesFailAfter = -1;
    // Each write reports this many bytes more than it was asked to take (at most INT32_MAX in
    // all), whatever it took.
    Steinberg::int64 writeOverReport = 0;
};

class HostStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    HostStream() = default;

    explicit HostStream (StreamBehaviour how) : behaviour (std::move (how)) {}

    HostStream (const void* bytes, size_t size, StreamBehaviour how = {})
        : data (static_cast<const char*> (bytes), static_cast<const char*> (bytes) + size),
          behaviour (std::move (how)) {}

    HostStream (const void* bytes, size_t size, std::vector<Steinberg::int32> readSizes, bool knowsItsSize = true)
        : HostStream (bytes, size, StreamBehaviour { std::move (readSizes), knowsItsSize }) {}

    const std::vector<char>& bytes() const { return data; }

    // What the reads reported in all, and what they delivered.
    Steinberg::int64 bytesReported() const { return reported; }
    Steinberg::int64 bytesDelivered() const { return delivered; }

    // Where each write that took bytes began: the positions where a save's writes part.
    const std::vector<Steinberg::int64>& writeStarts() const { return starts; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IBStream*> (this);
        else if (behaviour.sized && FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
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
        const auto asked = std::max<int32> (numBytes, 0);
        if (behaviour.failsAfterData && position >= (int64) data.size())
        {
            if (numBytesRead != nullptr)
                *numBytesRead = 0;
            return kResultFalse;
        }
        const auto end = behaviour.failsAfterData ? (int64) data.size() : length();
        int64 count = std::clamp<int64> (end - position, 0, asked);
        if (! behaviour.readSizes.empty())
        {
            const auto limit = behaviour.readSizes[(size_t) reads % behaviour.readSizes.size()];
            if (limit > 0)
                count = std::min<int64> (count, limit);
        }
        if (count > 0)
        {
            const auto fromData = std::clamp<int64> ((int64) data.size() - position, 0, count);
            if (fromData > 0)
                std::memcpy (buffer, data.data() + position, (size_t) fromData);
            std::memset (static_cast<char*> (buffer) + fromData, 0, (size_t) (count - fromData));
            ++reads;
        }
        position += count;
        delivered += count;

        auto report = count;
        if (behaviour.reportsCountAsked)
            report = std::min<int64> (asked, std::max<int64> (behaviour.reportedLimit - reported, 0));
        reported += report;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) report;
        return kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        using namespace Steinberg;
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        if (numBytes < 0)
            return kInvalidArgument;
        const auto asked = numBytes;
        if (behaviour.writesFail || (behaviour.writesFailAfter >= 0 && written >= behaviour.writesFailAfter))
            return kResultFalse;
        if (behaviour.writeLimit != 0)
            numBytes = std::min (numBytes, std::max<int32> (behaviour.writeLimit, 0));
        if (behaviour.writesFailAfter >= 0)
            numBytes = (int32) std::min<int64> (numBytes, behaviour.writesFailAfter - written);
        if ((size_t) position + (size_t) numBytes > data.size())
            data.resize ((size_t) position + (size_t) numBytes);
        if (numBytes > 0)
        {
            std::memcpy (data.data() + position, buffer, (size_t) numBytes);
            starts.push_back (position);
        }
        position += numBytes;
        written += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = behaviour.writeOverReport > 0
                                   ? (int32) std::min<int64> ((int64) asked + behaviour.writeOverReport, std::numeric_limits<int32>::max())
                                   : numBytes;
        return kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        using namespace Steinberg;
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : length();
        if (base + pos < 0 || base + pos > length())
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
        size = length();
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kNotImplemented; }

private:
    Steinberg::int64 length() const { return (Steinberg::int64) data.size() + behaviour.zerosAfter; }

    std::vector<char> data;
    std::vector<Steinberg::int64> starts;
    StreamBehaviour behaviour;
    Steinberg::int64 position = 0, reported = 0, delivered = 0, written = 0;
    int reads = 0;
    std::atomic<Steinberg::uint32> references { 1 };
};
} // namespace Vandrell::Testing
