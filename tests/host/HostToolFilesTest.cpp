// The host tool against the files a careless or hostile command line hands it: devices, FIFOs,
// sockets, folders and oversized files as inputs, an output that is one of the inputs, state
// files built to make a trusting reader slow or greedy, a render cut short by a signal or a full
// disk. Each is refused or cleaned up in one line, quickly, and leaves the folder as it was.

#include "tests/host/ToolProcess.h"
#include "tests/support/StateChunks.h"
#include "tools/host/HostStateFile.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using Vandrell::Testing::ToolProcess;
using Vandrell::Testing::ToolResult;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

juce::AudioBuffer<float> tone (int length, double rate)
{
    juce::AudioBuffer<float> buffer (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (c + 1) * i / rate));
    return buffer;
}

// A state chunk as copyXmlToBinary frames it, around any text: the count takes in the zero byte.
juce::MemoryBlock chunkOf (const juce::String& text)
{
    const auto bytes = text.toStdString();
    return Vandrell::Testing::rawChunk (Vandrell::Testing::chunkMagic, (juce::uint32) bytes.size() + 1, bytes);
}

juce::String repeated (const juce::String& piece, int times)
{
    juce::MemoryOutputStream text;
    for (int i = 0; i < times; ++i)
        text << piece;
    return text.toString();
}

class HostToolFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vandrell-files", {}, false);
        ASSERT_TRUE (folder.createDirectory().wasOk());

        juce::String error;
        ASSERT_TRUE (Vandrell::Host::writeWav (file ("a48k.wav"), tone (48000, 48000.0), 48000.0, error)) << error;
        // Long enough that a render is still running when a signal comes.
        ASSERT_TRUE (Vandrell::Host::writeWav (file ("long.wav"), tone (48000 * 40, 48000.0), 48000.0, error)) << error;

        auto plugin = Vandrell::Host::LoadedPlugin::load (bundle, 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (plugin->setParameterFromText ("Output Gain", "-6", error)) << error;
        savedState = plugin->saveState();
        ASSERT_TRUE (file ("s.bin").replaceWithData (savedState.getData(), savedState.getSize()));

        const auto path = [] (const char* name) { return file (name).getFullPathName().toStdString(); };
        ASSERT_EQ (::mkfifo (path ("fifo").c_str(), 0600), 0);
        ASSERT_EQ (::mkfifo (path ("pipe.vst3").c_str(), 0600), 0);
        ASSERT_TRUE (file ("piped.vst3/Contents/x86_64-linux").createDirectory().wasOk());
        ASSERT_EQ (::mkfifo (path ("piped.vst3/Contents/x86_64-linux/piped.so").c_str(), 0600), 0);
        ASSERT_EQ (::symlink ("a48k.wav", path ("link.wav").c_str()), 0);
        ASSERT_EQ (::link (path ("a48k.wav").c_str(), path ("hard.wav").c_str()), 0);
        ASSERT_TRUE (file ("sub").createDirectory().wasOk());

        const int unixSocket = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto socketPath = path ("sock");
        ASSERT_LT (socketPath.size(), sizeof (address.sun_path));
        std::copy (socketPath.begin(), socketPath.end(), address.sun_path);
        ASSERT_EQ (::bind (unixSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ::close (unixSocket);

        // Sparse files past the size limits: nothing of them may be read.
        for (auto [name, size] : { std::pair { "huge.wav", Vandrell::Host::maxWavFileBytes + 1 },
                                   std::pair { "huge.bin", Vandrell::Host::maxStateFileBytes + 1 } })
        {
            ASSERT_TRUE (file (name).create().wasOk());
            ASSERT_EQ (::truncate (path (name).c_str(), (off_t) size), 0);
        }
    }

    static void TearDownTestSuite() { folder.deleteRecursively(); }

    static juce::File file (const juce::String& name) { return folder.getChildFile (name); }

    static ToolResult run (const std::vector<juce::String>& args, const ToolProcess::Options& extra = {})
    {
        juce::StringArray command { VANDRELL_HOST_TOOL };
        for (auto& arg : args)
            command.add (arg == "{bundle}" ? bundle.getFullPathName() : arg);
        auto options = extra;
        options.folder = folder;
        return ToolProcess::run (command, options);
    }

    static juce::StringArray listing() { return Vandrell::Testing::folderListing (folder); }

    // Runs the tool on a bad input and checks the common outcome: it ends with exit code 1
    // within a few seconds, says what is wrong in one line that holds every one of `messages`,
    // and the folder is left exactly as it was.
    static ToolResult expectRefused (const std::vector<juce::String>& args, const std::vector<juce::String>& messages)
    {
        juce::StringArray shown;
        for (auto& a : args)
            shown.add (a);
        SCOPED_TRACE (shown.joinIntoString (" ").toStdString());

        const auto before = listing();
        const auto result = run (args);
        EXPECT_TRUE (result.finished);
        EXPECT_EQ (result.signal, 0) << result.output;
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_LT (result.seconds, 10.0); // only against a hang: each takes milliseconds
        EXPECT_EQ (result.lines.size(), 1) << result.output;
        EXPECT_TRUE (result.output.startsWith ("vandrell-host: ")) << result.output;
        for (auto& message : messages)
            EXPECT_TRUE (result.lines[0].contains (message)) << "wanted: " << message << "\ngot: " << result.output;
        EXPECT_EQ (listing(), before) << "left a file behind or took one away";
        return result;
    }

    static juce::File folder;
    static juce::MemoryBlock savedState;
};

juce::File HostToolFiles::folder;
juce::MemoryBlock HostToolFiles::savedState;

const std::vector<juce::String> renderArgs { "render", "{bundle}", "--main", "a48k.wav", "--out", "o.wav" };

std::vector<juce::String> renderWith (std::vector<juce::String> extra)
{
    auto args = renderArgs;
    args.insert (args.end(), extra.begin(), extra.end());
    return args;
}
} // namespace

TEST_F (HostToolFiles, DevicesFifosSocketsFoldersAndOversizedFilesAreRefusedBeforeTheyAreRead)
{
    struct Case
    {
        std::vector<juce::String> args;
        std::vector<juce::String> messages;
    };

    const Case cases[] {
        { { "load-state", "{bundle}", "/dev/zero" }, { "cannot read state file /dev/zero", "device, not a regular file" } },
        { { "load-state", "{bundle}", "/dev/urandom" }, { "cannot read state file /dev/urandom", "device" } },
        { { "load-state", "{bundle}", "fifo" }, { "cannot read state file fifo", "FIFO" } },
        { { "load-state", "{bundle}", "sock" }, { "cannot read state file sock", "socket" } },
        { { "load-state", "{bundle}", "huge.bin" }, { "cannot read state file huge.bin", "more than the 1 MB" } },
        { { "render", "{bundle}", "--main", "fifo", "--out", "o.wav" }, { "cannot read WAV file fifo", "FIFO" } },
        { { "render", "{bundle}", "--main", "/dev/zero", "--out", "o.wav" }, { "cannot read WAV file /dev/zero", "device" } },
        { { "render", "{bundle}", "--main", "/dev/urandom", "--out", "o.wav" }, { "WAV file /dev/urandom", "device" } },
        { { "render", "{bundle}", "--main", "sock", "--out", "o.wav" }, { "cannot read WAV file sock", "socket" } },
        { { "render", "{bundle}", "--main", "huge.wav", "--out", "o.wav" }, { "cannot read WAV file huge.wav", "more than" } },
        { renderWith ({ "--sc1", "fifo" }), { "cannot read WAV file fifo", "FIFO" } },
        { renderWith ({ "--sc4", "/dev/zero" }), { "cannot read WAV file /dev/zero", "device" } },
        { renderWith ({ "--state", "fifo" }), { "cannot read state file fifo", "FIFO" } },
        { renderWith ({ "--state", "/dev/urandom" }), { "cannot read state file /dev/urandom", "device" } },
        { renderWith ({ "--state", "sub" }), { "cannot read state file sub", "folder" } },
        { { "render", "pipe.vst3", "--main", "a48k.wav", "--out", "o.wav" }, { "cannot use bundle pipe.vst3", "FIFO" } },
        { { "info", "pipe.vst3" }, { "cannot use bundle pipe.vst3", "FIFO" } },
        { { "load-state", "piped.vst3", "s.bin" }, { "cannot use bundle piped.vst3", "piped.so", "FIFO" } },
        // Outputs that a finished file would replace rather than fill.
        { { "render", "{bundle}", "--main", "a48k.wav", "--out", "fifo" }, { "cannot write fifo", "FIFO" } },
        { { "render", "{bundle}", "--main", "a48k.wav", "--out", "sock" }, { "cannot write sock", "socket" } },
        { { "save-state", "{bundle}", "/dev/null" }, { "cannot write /dev/null", "device" } },
    };

    for (auto& c : cases)
        expectRefused (c.args, c.messages);
}

TEST_F (HostToolFiles, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsRendered)
{
    struct Case
    {
        std::vector<juce::String> args;
        std::vector<juce::String> messages;
    };

    const Case cases[] {
        { { "render", "{bundle}", "--main", "a48k.wav", "--out", "a48k.wav" }, { "cannot write a48k.wav", "same file as --main a48k.wav" } },
        { { "render", "{bundle}", "--main", "a48k.wav", "--out", "./a48k.wav" }, { "cannot write ./a48k.wav", "--main a48k.wav" } },
        { { "render", "{bundle}", "--main", "a48k.wav", "--out", "sub/../a48k.wav" }, { "cannot write sub/../a48k.wav", "--main a48k.wav" } },
        { { "render", "{bundle}", "--main", "a48k.wav", "--out", "link.wav" }, { "cannot write link.wav", "--main a48k.wav" } },
        { { "render", "{bundle}", "--main", "link.wav", "--out", "hard.wav" }, { "cannot write hard.wav", "--main link.wav" } },
        { { "render", "{bundle}", "--main", "long.wav", "--sc3", "hard.wav", "--out", "a48k.wav" }, { "cannot write a48k.wav", "same file as --sc3 hard.wav" } },
        { { "render", "{bundle}", "--main", "a48k.wav", "--state", "s.bin", "--out", "s.bin" }, { "cannot write s.bin", "same file as --state s.bin" } },
        { { "render", "{bundle}", "--main", "a48k.wav", "--out", bundle.getFullPathName() }, { "cannot write " + bundle.getFullPathName() } },
    };

    juce::MemoryBlock wav, state;
    ASSERT_TRUE (file ("a48k.wav").loadFileAsData (wav));
    ASSERT_TRUE (file ("s.bin").loadFileAsData (state));

    for (auto& c : cases)
    {
        expectRefused (c.args, c.messages);

        juce::MemoryBlock wavAfter, stateAfter;
        ASSERT_TRUE (file ("a48k.wav").loadFileAsData (wavAfter));
        ASSERT_TRUE (file ("s.bin").loadFileAsData (stateAfter));
        EXPECT_EQ (wavAfter, wav) << "an input was overwritten";
        EXPECT_EQ (stateAfter, state) << "an input was overwritten";
        EXPECT_TRUE (file ("link.wav").isSymbolicLink());
    }
}

namespace
{
// The <IComponent> text of a state the hosting saved ("4469.VMjLg..."): JUCE's parser is safe
// on a text JUCE has just written.
juce::String componentText (const juce::MemoryBlock& hostState)
{
    const auto root = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    return root != nullptr && root->getChildByName ("IComponent") != nullptr
             ? root->getChildByName ("IComponent")->getAllSubText()
             : juce::String();
}

juce::String stateText (const juce::String& inner, const juce::String& rootAttributes = {})
{
    return "<VST3PluginState" + rootAttributes + ">" + inner + "</VST3PluginState>";
}

juce::String component (const juce::String& text) { return "<IComponent>" + text + "</IComponent>"; }
} // namespace

TEST_F (HostToolFiles, HostileStateFilesAreRefusedQuicklyAndCheaply)
{
    const auto payload = componentText (savedState);
    ASSERT_TRUE (payload.isNotEmpty());
    const auto count = payload.upToFirstOccurrenceOf (".", false, false);
    const auto characters = payload.fromFirstOccurrenceOf (".", false, false);
    const auto holding = [&] (int numCharacters) { return "says " + count + " bytes but holds " + juce::String (numCharacters * 6 / 8); };

    const auto attributes = [] (int howMany)
    {
        juce::MemoryOutputStream text;
        for (int i = 0; i < howMany; ++i)
            text << " a" << i << "=\"\"";
        return text.toString();
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        std::vector<juce::String> messages;
    };

    const Case cases[] {
        // What a trusting reader spends seconds or gigabytes on.
        { "amp-1m.bin", chunkOf (stateText (component (payload), " a=\"" + repeated ("&amp;", 1000000) + "\"")), { "more than the 1 MB" } },
        { "amp-attribute.bin", chunkOf (stateText (component (payload), " a=\"" + repeated ("&amp;", 150000) + "\"")), { "without attributes" } },
        { "amp-payload.bin", chunkOf (stateText (component (payload + repeated ("&amp;", 150000)))), { "<IComponent>", "not base64" } },
        { "size-prefix.bin", chunkOf (stateText (component ("2147483647." + characters))), { "says 2147483647 bytes" } },
        { "attributes-1e6.bin", chunkOf (stateText (component (payload), attributes (1000000))), { "more than the 1 MB" } },
        { "attributes-1e5.bin", chunkOf (stateText (component (payload), attributes (100000))), { "within the tool's limits" } },
        { "doctype.bin", chunkOf ("<!DOCTYPE VST3PluginState [<!ENTITY a \"" + repeated ("a", 1000) + "\"><!ENTITY b \""
                                  + repeated ("&a;", 1000) + "\"><!ENTITY c \"" + repeated ("&b;", 1000) + "\">]>"
                                  + stateText (component ("&c;"))), { "within the tool's limits" } },
        { "deep.bin", chunkOf (stateText (repeated ("<a>", 100000) + repeated ("</a>", 100000) + component (payload))), { "within the tool's limits" } },
        // Payloads whose byte count is no count, or not the count of their characters.
        { "negative.bin", chunkOf (stateText (component ("-5." + characters))), { "not a number" } },
        { "uncounted.bin", chunkOf (stateText (component (characters))), { "byte count that is not a number" } },
        { "empty-payload.bin", chunkOf (stateText (component (""))), { "no byte count" } },
        { "short.bin", chunkOf (stateText (component (payload.dropLastCharacters (8)))), { holding (characters.length() - 8) } },
        { "long.bin", chunkOf (stateText (component (payload + "ABCDEFGH"))), { holding (characters.length() + 8) } },
        // Documents of another shape.
        { "other-root.bin", chunkOf ("<PluginState>" + component (payload) + "</PluginState>"), { "not a <VST3PluginState>" } },
        { "no-component.bin", chunkOf (stateText ("<IEditController>" + payload + "</IEditController>")), { "no <IComponent>" } },
        { "twice.bin", chunkOf (stateText (component (payload) + component (payload))), { "<IComponent> twice" } },
        { "nested.bin", chunkOf (stateText ("<IComponent><b/>" + payload + "</IComponent>")), { "holds an element" } },
        { "stranger.bin", chunkOf (stateText (component (payload) + "<Extra/>")), { "<Extra>" } },
        { "loose-text.bin", chunkOf (stateText (component (payload) + "hello")), { "text of its own" } },
    };

    for (auto& c : cases)
    {
        ASSERT_TRUE (file (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        for (const auto& args : { std::vector<juce::String> { "load-state", "{bundle}", c.name }, renderWith ({ "--state", c.name }) })
        {
            auto messages = c.messages;
            messages.push_back (c.name);
            expectRefused (args, messages);
        }
        file (c.name).deleteFile();
    }
}

TEST_F (HostToolFiles, StatesTheHostingWritesPassThroughWithTheirPayloadsUnchanged)
{
    using Vandrell::Host::rewriteHostState;
    const auto payload = componentText (savedState);

    // The hosting's own state is written again exactly as it was.
    juce::MemoryBlock rewritten;
    ASSERT_EQ (rewriteHostState (savedState.getData(), savedState.getSize(), rewritten), "");
    EXPECT_EQ (rewritten, savedState);

    // Spelled otherwise, the same payload: pretty-printed, wrapped, or padded with a character
    // an encoder may add, whose bits fall past the byte count.
    juce::String wrapped;
    for (int i = 0; i < payload.length(); i += 76)
        wrapped << payload.substring (i, i + 76) << "\n";

    const juce::String variants[] {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + stateText ("\n  " + component (payload) + "\n"),
        stateText (component ("\n" + wrapped)),
        stateText (component (payload + ".")),
    };
    for (auto& variant : variants)
    {
        const auto bytes = chunkOf (variant);
        EXPECT_EQ (rewriteHostState (bytes.getData(), bytes.getSize(), rewritten), "") << variant.substring (0, 200);
        EXPECT_EQ (rewritten, savedState) << variant.substring (0, 200);
    }

    // A controller payload goes along, also unchanged.
    juce::MemoryBlock controller ("controller bytes", 16);
    const auto withController = chunkOf (stateText (component (payload) + "<IEditController>" + controller.toBase64Encoding() + "</IEditController>"));
    ASSERT_EQ (rewriteHostState (withController.getData(), withController.getSize(), rewritten), "");
    const auto root = juce::AudioProcessor::getXmlFromBinary (rewritten.getData(), (int) rewritten.getSize());
    ASSERT_NE (root, nullptr);
    juce::MemoryBlock decoded;
    ASSERT_TRUE (decoded.fromBase64Encoding (root->getChildByName ("IEditController")->getAllSubText()));
    EXPECT_EQ (decoded, controller);
    EXPECT_EQ (root->getChildByName ("IComponent")->getAllSubText(), payload);

    // Through the tool: the wrapped and padded spelling restores the saved settings.
    const auto padded = chunkOf (stateText (component (wrapped + ".")));
    ASSERT_TRUE (file ("padded.bin").replaceWithData (padded.getData(), padded.getSize()));
    const auto loaded = run ({ "load-state", "{bundle}", "padded.bin" });
    file ("padded.bin").deleteFile();
    EXPECT_EQ (loaded.exitCode, 0) << loaded.output;
    EXPECT_TRUE (loaded.lines.contains ("Output Gain=-6.0")) << loaded.output;
}

TEST_F (HostToolFiles, ASignalDuringARenderLeavesNoTemporaryFile)
{
    for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP })
    {
        SCOPED_TRACE (signalNumber);
        const auto before = listing();

        ToolProcess tool;
        ASSERT_TRUE (tool.start ({ VANDRELL_HOST_TOOL, "render", bundle.getFullPathName(), "--main", "long.wav", "--out", "killed.wav" },
                                 { folder }));

        // The temporary output appears once the command line and the inputs have been checked,
        // before the plug-in is loaded; the signal comes as soon as it is there.
        bool temporaryMade = false;
        for (int waited = 0; waited < 20000 && ! temporaryMade; ++waited)
        {
            for (auto& name : listing())
                temporaryMade = temporaryMade || name.startsWith ("killed_temp");
            if (! temporaryMade)
                juce::Thread::sleep (1);
        }
        ASSERT_TRUE (temporaryMade) << "no temporary output appeared";
        ASSERT_TRUE (tool.sendSignal (signalNumber));

        const auto result = tool.wait (20000);
        EXPECT_TRUE (result.finished);
        EXPECT_EQ (result.signal, signalNumber) << "exit code " << result.exitCode << "\n" << result.output;
        EXPECT_EQ (listing(), before) << "left a file behind";
    }
}

TEST_F (HostToolFiles, AFullDiskIsReportedUnderTheOutputsOwnNameAndLeavesNoTemporaryFile)
{
    // A file size limit stands in for a full disk: the 384 KB render cannot be written.
    ToolProcess::Options options;
    options.maxFileBytes = 64 * 1024;
    const auto before = listing();
    const auto result = run (renderArgs, options);

    EXPECT_EQ (result.exitCode, 1) << result.output;
    ASSERT_EQ (result.lines.size(), 1) << result.output;
    EXPECT_TRUE (result.lines[0].startsWith ("vandrell-host: cannot write o.wav")) << result.output;
    EXPECT_TRUE (result.lines[0].contains ("disk full")) << result.output;
    EXPECT_FALSE (result.output.contains ("_temp")) << result.output;
    EXPECT_EQ (listing(), before) << "left a file behind";
}
