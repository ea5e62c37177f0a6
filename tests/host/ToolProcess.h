#pragma once

// Runs the built host tool in a child process the test controls: its exit status as the kernel
// reports it (an exit code, or the signal that ended it), how long it ran and everything it
// printed. Unlike juce::ChildProcess it gives the process id, so that a test can signal it, and
// never reports a crash as success. Linux only, as are the host tests.

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Vandrell::Testing
{
struct ToolResult
{
    bool started = false;
    bool finished = false;   // false: still running at the deadline, then killed
    int exitCode = -1;       // when it exited
    int signal = 0;          // when a signal ended it
    double seconds = 0.0;    // from start to end
    juce::String output;     // stdout and stderr together
    juce::StringArray lines; // the output's lines
};

struct ToolOptions
{
    juce::File folder;             // the working folder; the test's own when empty
    juce::int64 maxFileBytes = -1; // RLIMIT_FSIZE for the child, with SIGXFSZ ignored
};

class ToolProcess
{
public:
    using Options = ToolOptions;

    ToolProcess() = default;
    ToolProcess (const ToolProcess&) = delete;
    ToolProcess& operator= (const ToolProcess&) = delete;

    ~ToolProcess()
    {
        if (pid > 0 && ! reaped)
        {
            ::kill (pid, SIGKILL);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
        outputFile.deleteFile();
    }

    bool start (const juce::StringArray& arguments, const Options& options = {})
    {
        outputFile = juce::File::createTempFile (".tool-output");

        // Everything the child needs is made before the fork: after it, only system calls.
        std::vector<std::string> strings;
        for (auto& argument : arguments)
            strings.push_back (argument.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);
        const auto folder = options.folder.getFullPathName().toStdString();
        const auto outputPath = outputFile.getFullPathName().toStdString();
        const auto maxFileBytes = options.maxFileBytes;

        began = std::chrono::steady_clock::now();
        pid = ::fork();
        if (pid < 0)
            return false;

        if (pid == 0)
        {
            const int out = ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = ::open ("/dev/null", O_RDONLY);
            if (out < 0 || in < 0 || (! folder.empty() && ::chdir (folder.c_str()) != 0))
                ::_exit (126);
            ::dup2 (in, 0);
            ::dup2 (out, 1);
            ::dup2 (out, 2);
            if (maxFileBytes >= 0)
            {
                ::signal (SIGXFSZ, SIG_IGN);
                const rlimit limit { (rlim_t) maxFileBytes, (rlim_t) maxFileBytes };
                ::setrlimit (RLIMIT_FSIZE, &limit);
            }
            // The test runner may block or ignore signals; the tool starts as a shell starts it.
            sigset_t none;
            sigemptyset (&none);
            ::sigprocmask (SIG_SETMASK, &none, nullptr);
            for (int s : { SIGINT, SIGTERM, SIGHUP })
                ::signal (s, SIG_DFL);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }
        return true;
    }

    int processId() const { return pid; }

    bool sendSignal (int signalNumber) const { return pid > 0 && ! reaped && ::kill (pid, signalNumber) == 0; }

    // Waits for the end, killing the process at the deadline.
    ToolResult wait (int timeoutMs)
    {
        ToolResult result;
        if (pid <= 0)
            return result;
        result.started = true;

        int status = 0;
        const auto deadline = began + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            const auto done = ::waitpid (pid, &status, WNOHANG);
            if (done == pid)
            {
                result.finished = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        reaped = true;

        result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
        if (WIFEXITED (status))
            result.exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            result.signal = WTERMSIG (status);

        result.output = outputFile.loadFileAsString();
        result.lines = juce::StringArray::fromLines (result.output.trimEnd());
        return result;
    }

    // Starts, waits and reports in one call.
    static ToolResult run (const juce::StringArray& arguments, const Options& options = {}, int timeoutMs = 60000)
    {
        ToolProcess process;
        if (! process.start (arguments, options))
            return {};
        return process.wait (timeoutMs);
    }

private:
    int pid = -1;
    bool reaped = false;
    std::chrono::steady_clock::time_point began;
    juce::File outputFile;
};

// Every file and folder below `folder`, as sorted relative paths: what a run left behind.
inline juce::StringArray folderListing (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}
} // namespace Vandrell::Testing
