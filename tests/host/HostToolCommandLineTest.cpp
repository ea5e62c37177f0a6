// The host tool as a hurried user meets it: every bad command line, file or value gets a
// one-line message naming what is wrong and a non-zero exit, and leaves no file behind.

#include "tests/host/ToolProcess.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Path of the built bundle; `run` puts it in place of any argument that is exactly "{bundle}".
const juce::File bundle { VANDRELL_TEST_BUNDLE };

// What one run of the tool gives back. `exitCode` stays -1 and `lines` stays empty when the shell
// cannot be started, so the `ASSERT_FALSE (lines.isEmpty())` check in the table test fails for
// that case.
struct ToolRun
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
    juce::StringArray lines;
};

// A sine at 0.25 amplitude whose frequency rises with the channel: channel c plays 440 × (c + 1)
// Hz, so a six-channel buffer runs from 440 Hz up to 2640 Hz. No two channels hold the same
// signal.
juce::AudioBuffer<float> tone (int channels, int length, double rate)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (c + 1) * i / rate));
    return buffer;
}

// A folder of inputs, good and bad, in which the tool runs, so that files are named as a user
// types them.
class HostToolCommandLine : public ::testing::Test
{
protected:
    // Builds the folder once for every test in the suite. `getNonexistentChildFile` picks a name
    // that does not exist yet, so files left by an earlier run cannot leak into this one.
    static void SetUpTestSuite()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vandrell-cli", {}, false);
        ASSERT_TRUE (folder.createDirectory().wasOk());

        struct Wav { const char* name; int channels; int length; double rate; };
        // Each entry is written with `writeWav` at its own rate. a48k.wav and b44k.wav both last
        // 0.25 s but differ in rate. empty.wav has zero samples. slow.wav's 4000 Hz is below the
        // tool's 8000 Hz floor. six.wav has more channels than the tool takes.
        for (auto& wav : { Wav { "a48k.wav", 2, 12000, 48000.0 }, Wav { "b44k.wav", 2, 11025, 44100.0 },
                           Wav { "mono.wav", 1, 12000, 48000.0 }, Wav { "six.wav", 6, 4800, 48000.0 },
                           Wav { "empty.wav", 2, 0, 48000.0 }, Wav { "slow.wav", 2, 4000, 4000.0 } })
        {
            juce::String error;
            ASSERT_TRUE (Vandrell::Host::writeWav (folder.getChildFile (wav.name), tone (wav.channels, wav.length, wav.rate), wav.rate, error)) << error;
        }

        // A file cut off in the middle of its samples, as an interrupted copy leaves it.
        juce::MemoryBlock whole;
        // truncated.wav keeps only the first 1000 bytes of a48k.wav. The header is whole but the
        // samples it announces stop early.
        ASSERT_TRUE (folder.getChildFile ("a48k.wav").loadFileAsData (whole));
        ASSERT_TRUE (folder.getChildFile ("truncated.wav").replaceWithData (whole.getData(), 1000));

        ASSERT_TRUE (folder.getChildFile ("notes.wav").replaceWithText ("not audio at all"));
        juce::MemoryBlock noise;
        // 1024 bytes in a pattern that repeats every 256 bytes.
        for (int i = 0; i < 1024; ++i)
            noise.append (&i, 1); // the low byte of each: 0, 1, 2 ... as a chunk no plug-in takes
        ASSERT_TRUE (folder.getChildFile ("random.bin").replaceWithData (noise.getData(), noise.getSize()));
        // A state file of zero bytes, which the tool must report as empty rather than as refused.
        ASSERT_TRUE (folder.getChildFile ("zero.bin").create().wasOk());
        ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());
        // fake.vst3 is only an empty folder with the bundle suffix. broken.vst3 has the Linux
        // bundle layout with a text file where the shared object belongs, so the tool gets as far
        // as trying to open the module.
        ASSERT_TRUE (folder.getChildFile ("fake.vst3").createDirectory().wasOk());
        // JUCE's `File::create` also makes the missing parent folders, which builds the whole
        // bundle tree here.
        const auto binary = folder.getChildFile ("broken.vst3/Contents/x86_64-linux/broken.so");
        ASSERT_TRUE (binary.create().wasOk() && binary.replaceWithText ("not a shared object"));
    }

    // Removes the folder and everything left in it after the last test of the suite.
    static void TearDownTestSuite() { folder.deleteRecursively(); }

    // Runs the tool in the folder; "{bundle}" stands for the built bundle's path.
    static ToolRun run (const std::vector<juce::String>& args)
    {
        // The shell reports the exit status itself, so a crash shows as 128 + its signal.
        juce::StringArray command { "/bin/sh", "-c", "cd \"$0\" && \"$@\"; echo \"[exit $?]\"", folder.getFullPathName(), VANDRELL_HOST_TOOL };
        // Everything after the script's `$0` reaches the tool through "$@". Each argument stays
        // one word, so values with spaces such as "Input 1 Shape=Bouncy" arrive intact. If `cd`
        // fails, the tool is not run and the marker carries `cd`'s status instead.
        for (auto& arg : args)
            command.add (arg == "{bundle}" ? bundle.getFullPathName() : arg);

        // The child inherits no working folder from the test; the `cd` in the script is what makes
        // relative names resolve inside `folder`.
        juce::ChildProcess process;
        if (! process.start (command))
            return {};

        ToolRun result;
        result.output = process.readAllProcessOutput();
        // The marker is searched from the end, so tool text that happens to contain "[exit " does
        // not confuse it. `getIntValue` reads the leading digits: "2]\n" gives 2.
        const auto status = result.output.fromLastOccurrenceOf ("[exit ", false, false);
        result.exitCode = status.getIntValue();
        // Drops the marker so `output` holds only what the tool itself printed on stdout and
        // stderr.
        result.output = result.output.upToLastOccurrenceOf ("[exit ", false, false);
        // `trimEnd` removes the final newline, so a one-line message yields exactly one entry in
        // `lines` and not a trailing empty one.
        result.lines = juce::StringArray::fromLines (result.output.trimEnd());
        return result;
    }

    // Names relative to `folder`, compared before and after each case to catch files the tool
    // leaves behind.
    static juce::StringArray listing() { return Vandrell::Testing::folderListing (folder); }

    // Shared by every test in the suite and defined out of the class below.
    static juce::File folder;
};

juce::File HostToolCommandLine::folder;

// Space-joined arguments, used only to label failure messages; arguments containing spaces are not
// quoted.
juce::String joined (const std::vector<juce::String>& args)
{
    juce::StringArray a;
    for (auto& s : args)
        a.add (s);
    return a.joinIntoString (" ");
}
} // namespace

// Each case runs in the same folder, and its first output line must carry every listed fragment.
TEST_F (HostToolCommandLine, EveryBadInputGetsAOneLineMessageAndLeavesNoFile)
{
    // Exit code 1 covers files, bundles, values and states that the tool rejects. Exit code 2
    // covers mistakes in the command line itself.
    struct Case
    {
        std::vector<juce::String> args;
        int exitCode;
        std::vector<const char*> messages; // all in the first line
    };

    // A render that would succeed on its own, writing o.wav. Any failure built on it comes from
    // the extra arguments alone.
    const std::vector<juce::String> render { "render", "{bundle}", "--main", "a48k.wav", "--out", "o.wav" };
    // Takes `extra` by value and appends it to a copy, so `render` is never changed between cases.
    auto renderWith = [&] (std::vector<juce::String> extra)
    {
        auto args = render;
        args.insert (args.end(), extra.begin(), extra.end());
        return args;
    };

    // Messages are matched as fragments, so a case pins only the words a user needs, such as the
    // file name and the limit broken. Example: slow.wav must name both its own 4000 Hz and the
    // allowed 8000 to 384000 Hz.
    const Case cases[] {
        // Input files.
        { { "render", "{bundle}", "--main", "missing.wav", "--out", "o.wav" }, 1, { "cannot read WAV file missing.wav" } },
        { { "render", "{bundle}", "--main", "sub", "--out", "o.wav" }, 1, { "cannot read WAV file sub", "folder" } },
        { { "render", "{bundle}", "--main", "empty.wav", "--out", "o.wav" }, 1, { "empty.wav", "no samples" } },
        { { "render", "{bundle}", "--main", "notes.wav", "--out", "o.wav" }, 1, { "notes.wav", "not a WAV file" } },
        { { "render", "{bundle}", "--main", "truncated.wav", "--out", "o.wav" }, 1, { "truncated.wav", "truncated" } },
        { { "render", "{bundle}", "--main", "six.wav", "--out", "o.wav" }, 1, { "six.wav", "6 channels" } },
        { { "render", "{bundle}", "--main", "slow.wav", "--out", "o.wav" }, 1, { "slow.wav", "4000 Hz", "8000 to 384000 Hz" } },
        { renderWith ({ "--sc1", "b44k.wav" }), 1, { "b44k.wav", "44100 Hz", "48000 Hz" } },
        { renderWith ({ "--sc3", "six.wav" }), 1, { "--sc3 six.wav", "6 channels" } },
        { renderWith ({ "--sc2", "missing.wav" }), 1, { "cannot read WAV file missing.wav" } },
        { renderWith ({ "--rate", "44100" }), 1, { "--rate 44100", "48000 Hz" } },
        { renderWith ({ "--state", "random.bin" }), 1, { "nothing changed", "random.bin" } },
        { renderWith ({ "--state", "zero.bin" }), 1, { "zero.bin", "empty" } },
        { renderWith ({ "--state", "missing.bin" }), 1, { "cannot read state file missing.bin" } },

        // Outputs that cannot be written.
        { { "render", "{bundle}", "--main", "a48k.wav", "--out", "nowhere/o.wav" }, 1, { "cannot write nowhere/o.wav" } },
        { { "render", "{bundle}", "--main", "a48k.wav", "--out", "sub" }, 1, { "cannot write sub", "folder" } },
        { { "save-state", "{bundle}", "nowhere/s.bin" }, 1, { "cannot write nowhere/s.bin" } },
        { { "demo", "{bundle}", "notes.wav" }, 1, { "notes.wav", "is a file" } },

        // Bundles.
        { { "render", "nothing.vst3", "--main", "a48k.wav", "--out", "o.wav" }, 1, { "no such bundle nothing.vst3" } },
        { { "render", "a48k.wav", "--main", "a48k.wav", "--out", "o.wav" }, 1, { "a48k.wav is not a VST3 bundle" } },
        { { "render", "fake.vst3", "--main", "a48k.wav", "--out", "o.wav" }, 1, { "no VST3 plug-in found", "fake.vst3" } },
        { { "render", "broken.vst3", "--main", "a48k.wav", "--out", "o.wav" }, 1, { "no VST3 plug-in found", "broken.vst3" } },
        { { "info", "notes.wav" }, 1, { "notes.wav is not a VST3 bundle" } },
        { { "info", "broken.vst3" }, 1, { "cannot open module", "broken.so" } },

        // Parameters: a name the plug-in lacks, a number out of range, a text not its own.
        { renderWith ({ "--set", "Loudness=3" }), 1, { "no parameter named Loudness" } },
        { renderWith ({ "--set", "Output Gain=30" }), 1, { "Output Gain", "-12.0 to 12.0", "\"30\"" } },
        { renderWith ({ "--set", "Output Gain=loud" }), 1, { "Output Gain", "\"loud\"" } },
        { renderWith ({ "--set", "Input 1 Shape=Bouncy" }), 1, { "Input 1 Shape", "Punch", "\"Bouncy\"" } },
        { { "demo", "{bundle}", "demo-out", "--seconds", "1", "--set", "Bypass=maybe" }, 1, { "Bypass", "Off, On" } },

        // States the plug-in does not take.
        { { "load-state", "{bundle}", "random.bin" }, 1, { "nothing changed", "refused random.bin" } },
        { { "load-state", "{bundle}", "zero.bin" }, 1, { "state file zero.bin is empty" } },
        { { "load-state", "{bundle}", "missing.bin" }, 1, { "cannot read state file missing.bin" } },
        { { "load-state", "{bundle}", "sub" }, 1, { "cannot read state file sub", "folder" } },

        // The command line itself.
        { renderWith ({ "--sc5", "a48k.wav" }), 2, { "unknown option --sc5" } },
        { renderWith ({ "--seconds", "3" }), 2, { "unknown option --seconds" } },
        { { "render", "{bundle}", "-o", "o.wav" }, 2, { "unknown option -o" } },
        { renderWith ({ "--block", "100000" }), 2, { "--block", "1 to 8192 samples", "\"100000\"" } },
        { renderWith ({ "--block", "0" }), 2, { "--block", "1 to 8192" } },
        { renderWith ({ "--block", "12.5" }), 2, { "--block", "whole number" } },
        { renderWith ({ "--block", "256k" }), 2, { "--block", "\"256k\"" } },
        { renderWith ({ "--block=" }), 2, { "--block", "\"\"" } },
        { renderWith ({ "--rate", "8000000" }), 2, { "--rate", "8000 to 384000 Hz" } },
        { renderWith ({ "--rate", "4.8e4" }), 2, { "--rate", "\"4.8e4\"" } },
        { renderWith ({ "--rate", "nan" }), 2, { "--rate", "\"nan\"" } },
        { renderWith ({ "--rate", "0x10000" }), 2, { "--rate", "\"0x10000\"" } },
        { renderWith ({ "--main", "mono.wav" }), 2, { "--main is given twice" } },
        { renderWith ({ "--compensate=yes" }), 2, { "--compensate takes no value" } },
        { renderWith ({ "--set", "Output Gain" }), 2, { "--set", "<name>=<value>" } },
        { renderWith ({ "--set", "=3" }), 2, { "--set", "\"=3\"" } },
        { renderWith ({ "--click", "900,10" }), 2, { "--click", "x 0 to 779, y 0 to 739" } },
        { renderWith ({ "--click", "10" }), 2, { "--click", "\"10\"" } },
        { renderWith ({ "extra.wav" }), 2, { "unexpected argument \"extra.wav\"" } },
        { renderWith ({ "--set" }), 2, { "--set needs" } },
        { { "render", "{bundle}", "--main", "a48k.wav" }, 2, { "render needs --out <out.wav>" } },
        { { "render", "{bundle}", "--out", "o.wav" }, 2, { "render needs --main <in.wav>" } },
        { { "render" }, 2, { "render needs <bundle.vst3>" } },
        { { "load-state", "{bundle}" }, 2, { "load-state needs <file>" } },
        { { "save-state", "{bundle}", "s.bin", "--rate", "48000" }, 2, { "unknown option --rate" } },
        { { "demo", "{bundle}", "demo-out", "--seconds", "0" }, 2, { "--seconds", "0.5 to 60 s" } },
        { { "demo", "{bundle}", "demo-out", "--seconds", "1000" }, 2, { "--seconds", "0.5 to 60 s" } },
        { { "demo", "{bundle}", "demo-out", "--rate", "-48000" }, 2, { "--rate", "8000 to 384000 Hz" } },
        { { "screenshot", "{bundle}", "shot.png", "--width", "100" }, 2, { "--width", "390 to 1170 pixels" } },
        { { "rendr", "{bundle}" }, 2, { "unknown command rendr" } },
    };

    // Taken once; every case is compared against this same listing.
    const auto before = listing();
    for (auto& c : cases)
    {
        const auto what = joined (c.args);
        const auto result = run (c.args);

        // The exit code is checked before the lines, so a mismatch still reports the tool's full
        // output.
        EXPECT_EQ (result.exitCode, c.exitCode) << what << "\n" << result.output;
        ASSERT_FALSE (result.lines.isEmpty()) << what;
        // Every message, whichever check fails, starts with the tool's name and a colon.
        EXPECT_TRUE (result.lines[0].startsWith ("vandrell-host: ")) << what << "\n" << result.output;
        for (auto* message : c.messages)
            EXPECT_TRUE (result.lines[0].contains (message)) << what << "\nwanted: " << message << "\ngot: " << result.output;

        // A usage mistake shows the command's usage; any other failure is the one line alone.
        if (c.exitCode == 2 && result.lines[0].contains ("unknown"))
        {
            // Only exit-2 messages with "unknown" in them, such as "unknown option -o" or "unknown
            // command rendr", must show the usage. The other exit-2 cases are not checked for it
            // either way.
            EXPECT_TRUE (result.output.contains ("usage")) << what << "\n" << result.output;
        }
        if (c.exitCode == 1)
        {
            // Failures other than usage mistakes must print exactly the one message line and
            // nothing more.
            EXPECT_EQ (result.lines.size(), 1) << what << "\n" << result.output;
        }

        // A render that fails must not leave o.wav or any temporary file in the folder.
        const auto after = listing();
        EXPECT_EQ (after, before) << what << ": left a file behind";
        // Deleting the stray entries means a leak is reported once, by the case that caused it,
        // and not again by every later case.
        for (auto& name : after) // so that the next case starts from the same folder
            if (! before.contains (name))
                folder.getChildFile (name).deleteRecursively();
    }
}

// With no arguments at all the tool fails with the usage as its very first text, and exits 2.
TEST_F (HostToolCommandLine, NoArgumentsShowTheUsageAndHelpShowsItOnStdout)
{
    const auto bare = run ({});
    EXPECT_EQ (bare.exitCode, 2);
    EXPECT_TRUE (bare.output.startsWith ("usage: vandrell-host")) << bare.output;

    // The limits the parser enforces are the ones the usage states.
    const auto help = run ({ "render", "--help" });
    // The phrases match limits the table test enforces; for example, "1 to 8192 samples" is the
    // range `--block 0` and `--block 100000` break.
    EXPECT_EQ (help.exitCode, 0) << help.output;
    for (auto* expected : { "--block <samples>", "1 to 8192 samples", "8000 to 384000 Hz", "mono --main is played on",
                            "files are never resampled" })
        EXPECT_TRUE (help.output.contains (expected)) << expected << "\n" << help.output;
}

// A mono main together with a mono sidechain must render, and the main must come out on both
// channels.
TEST_F (HostToolCommandLine, MonoMainIsPlayedOnBothChannelsAndAMonoSidechainIsTaken)
{
    const auto result = run ({ "render", "{bundle}", "--main", "mono.wav", "--sc1", "mono.wav", "--out", "mono-out.wav",
                               "--rate", "48000", "--block", "100", "--compensate" });
    const auto out = folder.getChildFile ("mono-out.wav");
    // Asserted, not expected: without a successful run there is no mono-out.wav to read.
    ASSERT_EQ (result.exitCode, 0) << result.output;

    Vandrell::Host::Audio rendered;
    juce::String error;
    ASSERT_TRUE (Vandrell::Host::readWav (out, rendered, error)) << error;
    // Removed right after reading, so later tests see the folder as the suite built it.
    out.deleteFile();

    EXPECT_EQ (rendered.sampleRate, 48000.0);
    ASSERT_EQ (rendered.buffer.getNumChannels(), 2);
    // The output length equals mono.wav's 12000 samples.
    ASSERT_EQ (rendered.buffer.getNumSamples(), 12000);
    // A nonzero level rules out silence, which would pass the channel-equality loop trivially.
    EXPECT_GT (rendered.buffer.getRMSLevel (0, 0, 12000), 0.0f);
    // Exact float equality: both channels must come from the same mono input through the same
    // processing.
    for (int i = 0; i < 12000; ++i)
        ASSERT_EQ (rendered.buffer.getSample (0, i), rendered.buffer.getSample (1, i)) << "sample " << i;
}

TEST_F (HostToolCommandLine, AFailedRenderKeepsThePreviousOutputAndASuccessfulOneReplacesIt)
{
    const auto out = folder.getChildFile ("kept.wav");
    // A placeholder that is not a WAV file, so any change to it shows in its text.
    ASSERT_TRUE (out.replaceWithText ("the previous render"));
    const auto before = listing();

    // Fails after the output was checked and its temporary file made: neither may change.
    const auto failed = run ({ "render", "{bundle}", "--main", "a48k.wav", "--out", "kept.wav", "--set", "Output Gain=99" });
    // Output Gain=99 lies outside the -12 to 12 range, so the run fails with exit code 1, after
    // the output was checked.
    EXPECT_EQ (failed.exitCode, 1) << failed.output;
    EXPECT_EQ (out.loadFileAsString(), "the previous render");
    // The same listing also proves that no temporary file remains beside kept.wav.
    EXPECT_EQ (listing(), before);

    const auto done = run ({ "render", "{bundle}", "--main", "a48k.wav", "--out", "kept.wav" });
    EXPECT_EQ (done.exitCode, 0) << done.output;
    Vandrell::Host::Audio rendered;
    juce::String error;
    EXPECT_TRUE (Vandrell::Host::readWav (out, rendered, error)) << error;
    // kept.wav was already in `before`, so replacing it leaves the listing unchanged.
    EXPECT_EQ (listing(), before);
    out.deleteFile();
}

// Saves two states, then checks what `load-state` reports for each and what `render` does with
// one.
TEST_F (HostToolCommandLine, LoadStateSaysWhatChangedAndRenderAppliesSettingsOverTheState)
{
    const auto quieter = folder.getChildFile ("quieter.bin");
    const auto plain = folder.getChildFile ("plain.bin");
    // Saves a state with Output Gain at -6, and one with the defaults for comparison.
    ASSERT_EQ (run ({ "save-state", "{bundle}", "quieter.bin", "--set", "Output Gain=-6" }).exitCode, 0);
    ASSERT_EQ (run ({ "save-state", "{bundle}", "plain.bin" }).exitCode, 0);

    const auto changed = run ({ "load-state", "{bundle}", "quieter.bin" });
    EXPECT_EQ (changed.exitCode, 0) << changed.output;
    // Each changed parameter appears as a line of its own, in the form "name=value" with one
    // decimal.
    EXPECT_TRUE (changed.lines.contains ("Output Gain=-6.0")) << changed.output;
    EXPECT_FALSE (changed.output.contains ("nothing changed")) << changed.output;

    // The defaults loaded into a plug-in that holds them: fine, and said plainly.
    const auto same = run ({ "load-state", "{bundle}", "plain.bin" });
    EXPECT_EQ (same.exitCode, 0) << same.output;
    // Loading settings the plug-in already holds is a success (exit 0), reported with its own
    // wording.
    EXPECT_TRUE (same.output.contains ("nothing changed: plain.bin holds exactly the settings")) << same.output;

    // The main's level through the plug-in with nothing on the sidechains: the state's gain,
    // unless --set says otherwise.
    auto gainDb = [&] (std::vector<juce::String> extra)
    {
        // `--compensate` is passed on every render, so the measured level reflects only the
        // plug-in's gain.
        std::vector<juce::String> args { "render", "{bundle}", "--main", "a48k.wav", "--out", "level.wav", "--compensate" };
        args.insert (args.end(), extra.begin(), extra.end());
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;

        Vandrell::Host::Audio in, out;
        juce::String error;
        EXPECT_TRUE (Vandrell::Host::readWav (folder.getChildFile ("a48k.wav"), in, error)) << error;
        EXPECT_TRUE (Vandrell::Host::readWav (folder.getChildFile ("level.wav"), out, error)) << error;
        folder.getChildFile ("level.wav").deleteFile();
        // Compares channel-0 RMS over samples 4000 to 12000 of input and output, skipping the
        // first twelfth of a second at 48 kHz. An output at half the input's RMS reads as about
        // -6.02 dB.
        return juce::Decibels::gainToDecibels (out.buffer.getRMSLevel (0, 4000, 8000) / in.buffer.getRMSLevel (0, 4000, 8000));
    };

    // The state's -6 dB is applied when nothing overrides it.
    EXPECT_NEAR (gainDb ({ "--state", "quieter.bin" }), -6.0f, 0.05f);
    // `--set` after `--state` wins: the same state with Output Gain=0 measures 0 dB.
    EXPECT_NEAR (gainDb ({ "--state", "quieter.bin", "--set", "Output Gain=0" }), 0.0f, 0.05f);
    // A value typed with its unit, "3 dB", is accepted as 3.
    EXPECT_NEAR (gainDb ({ "--set", "Output Gain=3 dB" }), 3.0f, 0.05f);

    // Removes both state files so the folder returns to how the suite built it.
    quieter.deleteFile();
    plain.deleteFile();
}
