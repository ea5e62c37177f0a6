/*
 * Opens files named by the user only when they are regular files within a size limit, and tracks
 * temporary output files so that an interrupting signal deletes them. openRegularFile checks the
 * path's kind and size before opening it and, on POSIX, checks again on the opened descriptor; the
 * stream it returns never reads past the size it checked. readRegularFile reads that stream into
 * memory. whyNotReplaceable and isSameFile answer questions about an output path.
 * TemporaryOutputGuard writes paths into fixed slots shared with signal handlers, which are
 * installed once, on the first registration.
 */
#include "tools/host/FileChecks.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <iterator>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
 #include <cstdio>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace Vandrell::Host
{
// The largest exact unit is used: 3145728 gives "3 MB", 2048 gives "2 KB", and 1536 gives "1536
// bytes" because it is not a whole number of KB.
juce::String describeBytes (juce::int64 bytes)
{
    if (bytes >= (juce::int64 { 1 } << 20) && bytes % (juce::int64 { 1 } << 20) == 0)
        return juce::String (bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return juce::String (bytes >> 10) + " KB";
    return juce::String (bytes) + " bytes";
}

namespace
{
juce::String tooLarge (juce::int64 size, juce::int64 maxBytes)
{
    return "it is " + juce::String (size) + " bytes, more than the " + describeBytes (maxBytes) + " taken";
}

#if ! JUCE_WINDOWS
juce::String kindOf (mode_t mode)
{
    if (S_ISDIR (mode))
        return "it is a folder";
    if (S_ISFIFO (mode))
        return "it is a FIFO (a named pipe), not a regular file";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "it is a device, not a regular file";
    if (S_ISSOCK (mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// ENOTDIR counts as missing, since it means a component of the path is a file rather than a
// folder.
juce::String systemError (int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return "no such file";
    if (error == EACCES)
        return "permission denied";
    return juce::String (std::strerror (error));
}

// Reads an open descriptor from its start up to the size it had when it was checked.
class DescriptorInputStream final : public juce::InputStream
{
public:
    // Takes ownership of the descriptor and closes it on destruction; length is the size checked
    // at open, so a file that grows later is read only up to that size.
    DescriptorInputStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}
    ~DescriptorInputStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Positions are clamped into [0, length]: -5 seeks to 0, and length + 10 seeks to length.
        newPosition = juce::jlimit ((juce::int64) 0, length, newPosition);
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        // Reads at most the bytes left before length, and never a negative count: with length 100,
        // position 90 and maxBytes 50, wanted is 10.
        const auto wanted = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) juce::jmax (0, maxBytes), length - position);
        size_t done = 0;
        while (done < wanted)
        {
            const auto got = ::read (fd, static_cast<char*> (destination) + done, wanted - done);
            // A read interrupted by a signal is retried; end of file or an error ends the loop
            // early, and the short count is returned.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += (size_t) got;
        }
        position += (juce::int64) done;
        return (int) done;
    }

private:
    const int fd;
    const juce::int64 length;
    juce::int64 position = 0;
};
#endif
} // namespace

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::int64 maxBytes, juce::String& why)
{
#if JUCE_WINDOWS
    if (file.isDirectory())
    {
        why = "it is a folder";
        return nullptr;
    }

    // A device or a pipe opens as something other than a disk file.
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        why = GetLastError() == ERROR_ACCESS_DENIED ? "permission denied" : "no such file";
        return nullptr;
    }

    LARGE_INTEGER size {};
    // The handle is opened only to learn its type and size and is then closed; the data is read
    // through a second open below.
    const bool isDiskFile = GetFileType (handle) == FILE_TYPE_DISK && GetFileSizeEx (handle, &size);
    CloseHandle (handle);
    if (! isDiskFile)
    {
        why = "it is a device or a pipe, not a regular file";
        return nullptr;
    }
    if (size.QuadPart > maxBytes)
    {
        why = tooLarge (size.QuadPart, maxBytes);
        return nullptr;
    }

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
    {
        why = "cannot open it: " + stream->getStatus().getErrorMessage();
        return nullptr;
    }
    // The subregion owns the file stream and ends at the size checked above, so bytes appended
    // later are not read.
    return std::make_unique<juce::SubregionStream> (stream.release(), 0, size.QuadPart, true);
#else
    const auto path = file.getFullPathName().toStdString();

    // Looked at first, so that nothing but a regular file is ever opened for reading ...
    struct stat before {};
    if (::stat (path.c_str(), &before) != 0)
    {
        why = systemError (errno);
        return nullptr;
    }
    if (! S_ISREG (before.st_mode))
    {
        why = kindOf (before.st_mode);
        return nullptr;
    }
    if ((juce::int64) before.st_size > maxBytes)
    {
        why = tooLarge ((juce::int64) before.st_size, maxBytes);
        return nullptr;
    }

    // ... and looked at again once open: a FIFO put in its place meanwhile would not block an
    // open without a wait, and is refused here.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        why = "cannot open it: " + systemError (errno);
        return nullptr;
    }

    struct stat opened {};
    // The check runs on the descriptor itself, so it covers the object actually opened, whatever
    // now sits at the path.
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode) || (juce::int64) opened.st_size > maxBytes)
    {
        why = ! S_ISREG (opened.st_mode) ? kindOf (opened.st_mode) : tooLarge ((juce::int64) opened.st_size, maxBytes);
        ::close (fd);
        return nullptr;
    }

    // Regular files never block; reads go back to blocking for good measure.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    // The stream's length is the size from fstat on the opened descriptor, and the stream owns the
    // descriptor from here on.
    return std::make_unique<DescriptorInputStream> (fd, (juce::int64) opened.st_size);
#endif
}

// Returns false with a reason in why; data may already be resized when the read then fails. An
// empty file succeeds with an empty block.
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data, juce::String& why)
{
    auto stream = openRegularFile (file, maxBytes, why);
    if (stream == nullptr)
        return false;

    const auto size = stream->getTotalLength();
    data.setSize ((size_t) size);
    if (size > 0 && stream->read (data.getData(), (int) size) != (int) size)
    {
        why = "it could not be read to its end";
        return false;
    }
    return true;
}

// An empty result means the path may be written over: either nothing exists there or it is a
// regular file. On Windows only folders are refused.
juce::String whyNotReplaceable (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.isDirectory() ? "it is a folder" : juce::String();
#else
    struct stat status {};
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || S_ISREG (status.st_mode))
        return {};
    return kindOf (status.st_mode);
#endif
}

// Compares identities, not paths, so a link and its target, or a relative and an absolute path to
// one file, match. The result is false if either file cannot be examined.
bool isSameFile (const juce::File& a, const juce::File& b)
{
#if JUCE_WINDOWS
    struct Identity
    {
        bool valid = false;
        BY_HANDLE_FILE_INFORMATION info {};
    };
    auto identify = [] (const juce::File& file)
    {
        Identity identity;
        // Access 0 only queries metadata, and FILE_FLAG_BACKUP_SEMANTICS lets folders be opened as
        // well.
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
        {
            identity.valid = GetFileInformationByHandle (handle, &identity.info) != 0;
            CloseHandle (handle);
        }
        return identity;
    };
    const auto first = identify (a), second = identify (b);
    return first.valid && second.valid && first.info.dwVolumeSerialNumber == second.info.dwVolumeSerialNumber
        && first.info.nFileIndexHigh == second.info.nFileIndexHigh && first.info.nFileIndexLow == second.info.nFileIndexLow;
#else
    struct stat first {}, second {};
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
}

//==============================================================================
namespace
{
// What the signal handler reads: fixed storage, written before its slot is marked in use.
constexpr int maxTemporaries = 8;
// Counted in PathChar units, so on Windows this is wide characters rather than bytes; the path
// storage is fixed, so the handler never allocates.
constexpr size_t maxPathBytes = 4096;

#if JUCE_WINDOWS
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

PathChar temporaryPaths[maxTemporaries][maxPathBytes];
// A slot's path is valid only while its flag is true; registerFile writes the path before setting
// the flag.
std::atomic<bool> temporaryInUse[maxTemporaries];
static_assert (std::atomic<bool>::is_always_lock_free, "read from a signal handler");

constexpr int cleanupSignals[] {
    SIGINT, SIGTERM,
#if ! JUCE_WINDOWS
    SIGHUP,
#endif
};

// The acquire load pairs with the release store in registerFile, so a slot seen as in use holds a
// complete, zero-terminated path.
void removeTemporaries()
{
    for (int i = 0; i < maxTemporaries; ++i)
        if (temporaryInUse[i].load (std::memory_order_acquire))
        {
#if JUCE_WINDOWS
            _wremove (temporaryPaths[i]);
#else
            ::unlink (temporaryPaths[i]);
#endif
        }
}

#if JUCE_WINDOWS
void removeTemporariesAndRaise (int signalNumber)
{
    // The runtime has already put back the default action.
    removeTemporaries();
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

void installHandlers()
{
    for (auto signalNumber : cleanupSignals)
        std::signal (signalNumber, removeTemporariesAndRaise);
}
#else
// Indexed like cleanupSignals, and filled in by installHandlers before any handler is set.
struct sigaction previousActions[std::size (cleanupSignals)];

void removeTemporariesAndRaise (int signalNumber)
{
    removeTemporaries();

    // The action there was before, usually the default one, then takes the signal as if the
    // tool had never caught it (it stays blocked until this handler returns).
    for (size_t i = 0; i < std::size (cleanupSignals); ++i)
        if (cleanupSignals[i] == signalNumber)
            ::sigaction (signalNumber, &previousActions[i], nullptr);
    ::raise (signalNumber);
}

void installHandlers()
{
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndRaise;
    // While the handler runs, all the cleanup signals are blocked, so a second signal cannot
    // interrupt the removal halfway.
    sigemptyset (&action.sa_mask);
    for (auto signalNumber : cleanupSignals)
        sigaddset (&action.sa_mask, signalNumber);

    for (size_t i = 0; i < std::size (cleanupSignals); ++i)
    {
        ::sigaction (cleanupSignals[i], nullptr, &previousActions[i]);
        // A signal the tool was started to ignore (nohup) stays ignored.
        if (previousActions[i].sa_handler != SIG_IGN)
            ::sigaction (cleanupSignals[i], &action, nullptr);
    }
}
#endif
} // namespace

// Unregisters first, so a guard holds at most one slot; returns false when the path is too long or
// all eight slots are taken.
bool TemporaryOutputGuard::registerFile (const juce::File& file)
{
    unregister();

    // The handlers are installed once per process, by the initializer of a function-local static
    // on the first registration.
    static const bool installed = [] { installHandlers(); return true; }();
    juce::ignoreUnused (installed);

    const auto fullPath = file.getFullPathName();
#if JUCE_WINDOWS
    const auto* path = fullPath.toWideCharPointer();
    const auto length = std::wcslen (path);
#else
    const auto* path = fullPath.toRawUTF8();
    const auto length = std::strlen (path);
#endif
    // One unit is kept for the terminating zero, so a path of 4095 units fits and one of 4096 does
    // not.
    if (length + 1 > maxPathBytes)
        return false;

    for (int i = 0; i < maxTemporaries; ++i)
    {
        if (temporaryInUse[i].load (std::memory_order_relaxed))
            continue;

        std::copy (path, path + length, temporaryPaths[i]);
        temporaryPaths[i][length] = 0;
        // The release store publishes the copied path before the handler can see the slot as in
        // use.
        temporaryInUse[i].store (true, std::memory_order_release);
        slot = i;
        return true;
    }
    return false;
}

// The slot is reset to -1, so a second call does nothing, and a later registerFile starts from a
// guard with no slot.
void TemporaryOutputGuard::unregister()
{
    if (slot >= 0)
        temporaryInUse[slot].store (false, std::memory_order_release);
    slot = -1;
}
} // namespace Vandrell::Host
