// The host tool's window-cpu command, as a user runs it: it measures and prints, and it answers
// bad options with one line and a failure. The figures themselves are not checked: timing
// belongs to measurements, not to tests.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

struct Run
{
    juce::uint32 exitCode = 1000;
    juce::String output;
};

Run runTool (const juce::StringArray& arguments)
{
    juce::StringArray command { VANDRELL_HOST_TOOL, "window-cpu" };
    command.addArray (arguments);

    Run run;
    juce::ChildProcess tool;
    if (tool.start (command))
    {
        run.output = tool.readAllProcessOutput();
        // The pipe closes a moment before the process can be reaped; until then it reads as 0.
        tool.waitForProcessToFinish (30000);
        run.exitCode = tool.getExitCode();
    }
    return run;
}
} // namespace

TEST (WindowCpu, PrintsTheWindowsShareWhilePlayingAndStopped)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display: run under xvfb-run (scripts/test.sh does)";

    const auto run = runTool ({ bundle.getFullPathName(), "--seconds", "0.5", "--width", "390" });
    ASSERT_EQ (run.exitCode, 0u) << run.output;

    for (const char* line : { "window 390 x 370", "audio thread", "the host's own empty window",
                              "window while playing, beyond the audio and the empty window: ",
                              "window with the host stopped, beyond the empty window: ", "wake-up of a thread costs" })
        EXPECT_TRUE (run.output.contains (line)) << line << "\n" << run.output;
}

TEST (WindowCpu, RefusesBadOptionsWithOneLine)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] {
        { { bundle.getFullPathName(), "--seconds", "0.1" }, "--seconds takes a number from 0.5 to 600 s" },
        { { bundle.getFullPathName(), "--seconds", "soon" }, "--seconds takes a number from 0.5 to 600 s" },
        { { bundle.getFullPathName(), "--width", "2000" }, "--width takes a whole number from 390 to 1170" },
        { { "/nonexistent/Vandrell.vst3" }, "no such bundle /nonexistent/Vandrell.vst3" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto run = runTool (c.arguments);
        EXPECT_NE (run.exitCode, 0u);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output;
    }
}
