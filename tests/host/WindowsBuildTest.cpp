// The Windows build of the module and the host tool, run under Wine beside this build: both
// render the same audio, and a state saved on either side loads on the other.
// scripts/test-windows.sh names the Windows build through the environment; without it these
// tests are skipped.

#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

using namespace Vandrell::Host;

namespace
{
// Returns an empty string when the variable is unset, so callers test isEmpty() to choose a
// default or to skip.
juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// exitCode starts at 1, so a process that could not be started reads as a failure, and output then
// says which command it was.
struct ToolRun
{
    juce::uint32 exitCode = 1;
    juce::String output;
};

class WindowsBuild : public ::testing::Test
{
protected:
    // Reads the Windows build's paths and the Wine command from the environment; an unset
    // VANDRELL_WINE falls back to the plain command name "wine".
    void SetUp() override
    {
        windowsTool = environment ("VANDRELL_WINDOWS_HOST_TOOL");
        windowsBundle = environment ("VANDRELL_WINDOWS_BUNDLE");
        wine = environment ("VANDRELL_WINE");
        if (wine.isEmpty())
            wine = "wine";

        // The skip comes before the temporary folder is made, so a skipped test leaves folder as a
        // default File.
        if (windowsTool.isEmpty() || windowsBundle.isEmpty())
            GTEST_SKIP() << "no Windows build named: scripts/test-windows.sh sets VANDRELL_WINDOWS_HOST_TOOL and VANDRELL_WINDOWS_BUNDLE";

        // getNonexistentChildFile gives a name no file has yet, so each test writes into its own
        // fresh folder.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vandrell-windows-build", {});
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp; the comparison with a default File keeps it
        // from deleting anything SetUp did not create.
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    // Wine maps the root of the Linux file system to drive Z:.
    static juce::String windowsPath (const juce::File& file) { return "Z:" + file.getFullPathName(); }

    // Starts the command and collects its output with carriage returns removed. A command that
    // cannot start returns at once with exit code 1.
    static ToolRun run (const juce::StringArray& command)
    {
        ToolRun result;
        juce::ChildProcess process;
        if (! process.start (command))
        {
            result.output = "cannot start " + command.joinIntoString (" ");
            return result;
        }

        // Windows programs end their lines with CR LF.
        result.output = process.readAllProcessOutput().removeCharacters ("\r");
        // The output has already been read in full, so this wait only reaps the process, for up to
        // 120 seconds.
        process.waitForProcessToFinish (120000); // reaped, so the exit code is the real one
        result.exitCode = process.getExitCode();
        return result;
    }

    // VANDRELL_HOST_TOOL becomes argument 0, ahead of the subcommand.
    ToolRun runLinux (juce::StringArray arguments) const
    {
        arguments.insert (0, VANDRELL_HOST_TOOL);
        return run (arguments);
    }

    // Arguments that are files are given as File objects' Linux paths and translated here.
    ToolRun runWindows (const juce::StringArray& arguments, const juce::Array<int>& fileArguments) const
    {
        // fileArguments holds indices into arguments. For example, { "demo", bundle, folder } with
        // { 1, 2 } passes "demo" unchanged and turns /tmp/x into Z:/tmp/x.
        juce::StringArray command { wine, windowsTool };
        for (int i = 0; i < arguments.size(); ++i)
            command.add (fileArguments.contains (i) ? windowsPath (juce::File (arguments[i])) : arguments[i]);
        return run (command);
    }

    juce::String windowsTool, windowsBundle, wine;
    juce::File folder;
    const juce::File linuxBundle { VANDRELL_TEST_BUNDLE };
};

Audio readOutput (const juce::File& file)
{
    Audio audio;
    juce::String error;
    EXPECT_TRUE (readWav (file, audio, error)) << error;
    return audio;
}
} // namespace

TEST_F (WindowsBuild, InfoListsTheWindowsEntryPoints)
{
    // Index 1 is the bundle's Linux path, which Wine needs as a Z: path.
    const auto info = runWindows ({ "info", windowsBundle }, { 1 });
    ASSERT_EQ (info.exitCode, 0u) << info.output;

    for (auto* expected : { "GetPluginFactory", "InitDll", "ExitDll", "input 4: \"Sidechain 4\"", "parameters: 92" })
        EXPECT_TRUE (info.output.contains (expected)) << expected << "\n" << info.output;
    // The Windows build must not report ModuleEntry.
    EXPECT_FALSE (info.output.contains ("ModuleEntry")) << info.output;
}

TEST_F (WindowsBuild, DemoRendersTheSameAudioAsThisBuild)
{
    const auto linuxFolder = folder.getChildFile ("linux");
    const auto windowsFolder = folder.getChildFile ("windows");

    const auto linuxRun = runLinux ({ "demo", linuxBundle.getFullPathName(), linuxFolder.getFullPathName() });
    ASSERT_EQ (linuxRun.exitCode, 0u) << linuxRun.output;
    // Both the bundle and the output folder are translated. The demo writes output.wav and
    // main.wav into the folder it is given.
    const auto windowsRun = runWindows ({ "demo", windowsBundle, windowsFolder.getFullPathName() }, { 1, 2 });
    ASSERT_EQ (windowsRun.exitCode, 0u) << windowsRun.output;

    const auto linux = readOutput (linuxFolder.getChildFile ("output.wav"));
    const auto windows = readOutput (windowsFolder.getChildFile ("output.wav"));

    ASSERT_GT (linux.buffer.getNumSamples(), 0);
    ASSERT_EQ (windows.buffer.getNumChannels(), linux.buffer.getNumChannels());
    ASSERT_EQ (windows.buffer.getNumSamples(), linux.buffer.getNumSamples());
    EXPECT_EQ (windows.sampleRate, linux.sampleRate);

    // Takes the largest absolute sample difference over every channel and sample; both builds must
    // agree to within 1e-5.
    float largestDifference = 0.0f;
    for (int c = 0; c < linux.buffer.getNumChannels(); ++c)
        for (int i = 0; i < linux.buffer.getNumSamples(); ++i)
            largestDifference = juce::jmax (largestDifference, std::abs (windows.buffer.getSample (c, i) - linux.buffer.getSample (c, i)));
    EXPECT_LE (largestDifference, 1.0e-5f);

    // The demo really ducks: the output is not the main input passed through.
    const auto main = readOutput (linuxFolder.getChildFile ("main.wav"));
    // Compares only channel 0: the output's RMS level must be below 95 % of the main input's RMS
    // level.
    ASSERT_EQ (main.buffer.getNumSamples(), linux.buffer.getNumSamples());
    EXPECT_LT (linux.buffer.getRMSLevel (0, 0, linux.buffer.getNumSamples()),
               0.95f * main.buffer.getRMSLevel (0, 0, main.buffer.getNumSamples()));
}

TEST_F (WindowsBuild, StateSavedOnEitherSideLoadsOnTheOther)
{
    const auto linuxState = folder.getChildFile ("linux.state");
    const auto windowsState = folder.getChildFile ("windows.state");

    // Different settings on each side, so that a load that changes nothing shows.
    const auto savedOnLinux = runLinux ({ "save-state", linuxBundle.getFullPathName(), linuxState.getFullPathName(),
                                          "--set", "Output Gain=-3.5", "--set", "Input 3 Shape=S-Curve" });
    // A failed save stops the test, because every load below needs both state files.
    ASSERT_EQ (savedOnLinux.exitCode, 0u) << savedOnLinux.output;
    const auto savedOnWindows = runWindows ({ "save-state", windowsBundle, windowsState.getFullPathName(),
                                              "--set", "Output Gain=-7", "--set", "Input 2 Release=240" }, { 1, 2 });
    ASSERT_EQ (savedOnWindows.exitCode, 0u) << savedOnWindows.output;

    // Each state file is loaded by both builds, and each load prints the parameters it ends up
    // with.
    const auto linuxLoadsLinux = runLinux ({ "load-state", linuxBundle.getFullPathName(), linuxState.getFullPathName() });
    const auto linuxLoadsWindows = runLinux ({ "load-state", linuxBundle.getFullPathName(), windowsState.getFullPathName() });
    const auto windowsLoadsLinux = runWindows ({ "load-state", windowsBundle, linuxState.getFullPathName() }, { 1, 2 });
    const auto windowsLoadsWindows = runWindows ({ "load-state", windowsBundle, windowsState.getFullPathName() }, { 1, 2 });

    // Collects pointers to the four results, so one loop checks all their exit codes.
    for (auto* loaded : { &linuxLoadsLinux, &linuxLoadsWindows, &windowsLoadsLinux, &windowsLoadsWindows })
        ASSERT_EQ (loaded->exitCode, 0u) << loaded->output;

    // Each side's own load shows the values it set, which proves the --set options took effect
    // before saving.
    EXPECT_TRUE (linuxLoadsLinux.output.contains ("Output Gain=-3.5")) << linuxLoadsLinux.output;
    EXPECT_TRUE (linuxLoadsLinux.output.contains ("Input 3 Shape=S-Curve")) << linuxLoadsLinux.output;
    EXPECT_TRUE (windowsLoadsWindows.output.contains ("Output Gain=-7")) << windowsLoadsWindows.output;
    EXPECT_TRUE (windowsLoadsWindows.output.contains ("Input 2 Release=240")) << windowsLoadsWindows.output;

    // Every parameter, as each side reads the other's state.
    EXPECT_EQ (windowsLoadsLinux.output, linuxLoadsLinux.output);
    // Whole outputs are compared. A build reading the other's state prints exactly what that build
    // printed for it, so every parameter crosses over, not only the ones that were set.
    EXPECT_EQ (linuxLoadsWindows.output, windowsLoadsWindows.output);
}
