#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// What the tool does to the files a user names before it trusts them: inputs must be regular
// files of a bounded size, an output must not be one of the inputs, and a temporary output is
// removed however the tool ends, a signal included.
namespace Vandrell::Host
{
// Opens a file for reading if it is a regular file of at most `maxBytes`; anything else (a
// folder, a device, a FIFO, a socket) is refused before it is opened for reading, so that
// neither an endless device nor a FIFO without a writer can stall or flood the tool. The
// stream reads no further than the size the file had when it was opened. On failure returns
// null and sets `why` to a reason such as "no such file" or "it is a FIFO, not a regular file".
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::int64 maxBytes, juce::String& why);

// The whole of a regular file of at most `maxBytes`, through openRegularFile.
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data, juce::String& why);

// Why an existing file cannot be replaced by an output: "it is a folder", "it is a FIFO (a named
// pipe), not a regular file", ...; empty when it is a regular file or does not exist.
juce::String whyNotReplaceable (const juce::File& file);

// Whether the two names lead to one existing file: the same device and inode (on Windows the
// same volume and file index), so that a symbolic or hard link or another spelling of the
// path is seen through.
bool isSameFile (const juce::File& a, const juce::File& b);

// "12 MB", "1 KB": a byte count as a user reads it.
juce::String describeBytes (juce::int64 bytes);

// A file the tool is writing under a temporary name: registered here, it is deleted if the tool
// is interrupted or terminated (SIGINT, SIGTERM, SIGHUP) before it is unregistered; the signal
// then takes its usual course. The first registration installs the handlers.
class TemporaryOutputGuard
{
public:
    // Registers `file`; false if it cannot be (too many at once, or a path too long).
    bool registerFile (const juce::File& file);
    void unregister();
    ~TemporaryOutputGuard() { unregister(); }

    TemporaryOutputGuard() = default;
    TemporaryOutputGuard (const TemporaryOutputGuard&) = delete;
    TemporaryOutputGuard& operator= (const TemporaryOutputGuard&) = delete;

private:
    int slot = -1;
};
} // namespace Vandrell::Host
