#include "processor/StateXmlReader.h"
#include "tests/processor/ProcessorTesting.h"
#include "tests/support/StateChunks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

using namespace Vandrell;
using namespace Vandrell::ProcessorTesting;
using namespace Vandrell::Testing;

namespace
{
std::unique_ptr<juce::XmlElement> read (const juce::MemoryBlock& block, const StateXmlReader::Limits& limits = {})
{
    return StateXmlReader::readChunk (block.getData(), (int) block.getSize(), limits);
}

std::unique_ptr<juce::XmlElement> read (const std::string& text, const StateXmlReader::Limits& limits = {})
{
    return StateXmlReader::readText (text.data(), text.size(), limits);
}

juce::MemoryBlock save (VandrellAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Both trees, attribute order included, and the text each would be written back as.
void expectSameTree (const juce::XmlElement* actual, const juce::XmlElement* expected, const std::string& what)
{
    ASSERT_NE (expected, nullptr) << what;
    ASSERT_NE (actual, nullptr) << what;
    EXPECT_TRUE (actual->isEquivalentTo (expected, false)) << what << "\n  read:  " << actual->toString()
                                                           << "\n  JUCE:  " << expected->toString();
    EXPECT_EQ (actual->toString(), expected->toString()) << what;
}

juce::File fixture (const char* name) { return juce::File (VANDRELL_TEST_DATA).getChildFile (name); }

// Labels a user can type or paste: non-ASCII, XML's own characters, control characters.
const juce::String awkwardLabels[] {
    juce::String::fromUTF8 ("Kick dr\xc3\xbc""m \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\xa5\x81"),
    "<a href=\"x\">&amp; 'quoted' & more</a> ]]> ?>",
    juce::String ("tab\there, line\nbreak\r\nand ") + juce::String::charToString (1) + juce::String::charToString (0x1f)
        + juce::String::charToString (0xfffe) + juce::String::charToString (0xffff),
    "   spaces at both ends   ",
};
} // namespace

class StateXmlReaderSavedStates : public ProcessorFixture
{
protected:
    // Every parameter away from its default, full shapes of every band type, a full envelope.
    void customiseEverything()
    {
        juce::Random random (7);
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost (random.nextFloat());

        for (int input = 0; input < numSidechainInputs; ++input)
        {
            SpectralShape shape;
            for (int band = 0; band < 6; ++band)
                shape.addPoint (30.0f * std::pow (2.0f, (float) band + 0.37f * (float) input), 0.5f + 1.7f * (float) band,
                                0.15f + 1.3f * (float) band, band % 3);
            processor->loadSpectralShape (input, shape.toValueTree());
        }

        juce::ValueTree envelope (GainEnvelope::elementType);
        envelope.setProperty ("length", 333.3, nullptr);
        for (int i = 0; i < 16; ++i)
            envelope.appendChild (juce::ValueTree ("Point", { { "time", 20.7 * i }, { "gain", std::fmod (0.31 * i, 1.0) } }), nullptr);
        processor->broadbandEngine.getGainEnvelope().fromValueTree (envelope);

        for (int i = 0; i < numSidechainInputs; ++i)
            processor->setSidechainLabel (i, awkwardLabels[i]);
    }
};

TEST_F (StateXmlReaderSavedStates, SavedStatesReadToTheTreeJucesParserBuilds)
{
    // JUCE's parser is trusted here: the text is the one JUCE itself has just written.
    const auto fresh = save (*processor);
    expectSameTree (read (fresh).get(), juce::AudioProcessor::getXmlFromBinary (fresh.getData(), (int) fresh.getSize()).get(), "fresh");

    customiseEverything();
    processor->updateParameters();
    const auto block = save (*processor);
    expectSameTree (read (block).get(), juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()).get(), "customised");

    // The labels come back character for character through the whole load.
    VandrellAudioProcessor second;
    second.setStateInformation (block.getData(), (int) block.getSize());
    for (int i = 0; i < numSidechainInputs; ++i)
        EXPECT_EQ (second.getSidechainLabel (i), awkwardLabels[i]) << i;
    EXPECT_EQ (save (second), block);
}

TEST (StateXmlReader, ReadsDocumentsAsJucesParserDoes)
{
    const std::string documents[] {
        "<a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <a/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a b=\"\xc3\xa9\"/>", // UTF-8 whatever it declares
        "<a z=\"1\" b=\"2\" m=\"3\" a=\"4\"/>",
        "<a v=\"&amp;&lt;&gt;&quot;&apos;\" w='single \"quoted\"'/>",
        "<a v=\"&#65;&#x42;&#233;&#x1F941;&#9;&#10;&#13;\"/>",
        "<a v=\"&#1;&#31;&#65534;&#xFFFF;\"/>",
        // Control characters next to the code points the reader could stand them in with.
        "<a v=\"\xef\xb7\x90&#1;&#xFDD9;\" w=\"&#xF0000;\xf3\xb0\x80\x9f&#x10FFFF;\">&#2;</a>",
        "<a>\n  <b/>\n\t<c> </c>\n</a>",
        "<a>before<b/>after &amp; more</a>",
        "<a><!-- a comment --><b c=\"d\"/><?target data?></a>",
        "<e-1 attr-x=\"x\" ns:n=\"y\" _u.v=\"z\"/>",
    };

    for (const auto& document : documents)
        expectSameTree (read (document).get(), juce::parseXML (juce::String::fromUTF8 (document.data(), (int) document.size())).get(), document);
}

TEST (StateXmlReader, ChunkHeaderRules)
{
    const std::string document = "<Parameters><PARAM id=\"a\" value=\"1\"/></Parameters>";
    const auto size = (juce::uint32) document.size();

    struct Case { const char* what; juce::MemoryBlock block; bool accepted; };
    const Case cases[] {
        { "empty", {}, false },
        { "header only", juce::MemoryBlock (rawChunk (chunkMagic, size, document).getData(), 8), false },
        { "other magic", rawChunk (0x21324357, size, document), false },
        { "count 0", rawChunk (chunkMagic, 0, document), false },
        { "negative count", rawChunk (chunkMagic, 0x80000000u | size, document), false },
        { "count cuts the document short", rawChunk (chunkMagic, size - 1, document), false },
        { "count past the data is cut to it", rawChunk (chunkMagic, 1000000, document), true },
        { "count that takes in the zero byte", rawChunk (chunkMagic, size + 1, document), true },
        { "exact count", rawChunk (document), true },
        { "text ends at a zero byte", rawChunk (document + std::string (1, '\0') + "<junk"), true },
        { "text that is not UTF-8", rawChunk ("<Parameters a=\"\xdb\xdb\"/>"), false },
    };

    for (const auto& c : cases)
    {
        const auto xml = read (c.block);
        EXPECT_EQ (xml != nullptr, c.accepted) << c.what;
        if (xml != nullptr)
        {
            EXPECT_EQ (xml->getChildByName ("PARAM")->getStringAttribute ("value"), "1") << c.what;
        }
    }

    EXPECT_EQ (StateXmlReader::readChunk (nullptr, 100), nullptr);
}

TEST (StateXmlReader, RefusesWhatNoSavedStateHolds)
{
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                               "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]><a v=\"&d;\">&d;</a>";
    struct Case { const char* what; std::string text; };
    const Case cases[] {
        { "entity expansion", laughs },
        { "plain DOCTYPE", "<!DOCTYPE Parameters><Parameters/>" },
        { "external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>" },
        { "undeclared entity", "<a v=\"&nbsp;\"/>" },
        { "unclosed element", "<Parameters><PARAM>" },
        { "two roots", "<a/><b/>" },
        { "junk after the root", "<a/>junk" },
        { "duplicate attribute", "<a v=\"1\" v=\"2\"/>" },
        { "unquoted attribute", "<a v=1/>" },
        { "no element at all", "<?xml version=\"1.0\"?>" },
        { "only whitespace", " \n " },
        { "NUL as a reference", "<a v=\"&#0;\"/>" },
        { "surrogate as a reference", "<a v=\"&#xD800;\"/>" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (read (c.text), nullptr) << c.what;

    // Inside CDATA a reference is plain text.
    EXPECT_EQ (read (std::string ("<a><![CDATA[&#1;]]></a>"))->getAllSubText(), "&#1;");
}

TEST (StateXmlReader, LimitsHoldAtTheirBounds)
{
    const StateXmlReader::Limits limits { 200, 4, 6, 3 };

    auto nested = [] (int depth)
    {
        std::string open, close;
        for (int i = 0; i < depth; ++i)
        {
            open += "<e>";
            close = "</e>" + close;
        }
        return open + close;
    };
    auto siblings = [] (int count) { std::string s = "<r>"; for (int i = 1; i < count; ++i) s += "<e/>"; return s + "</r>"; };
    auto attributes = [] (int count) { std::string s = "<r"; for (int i = 0; i < count; ++i) s += " a" + std::to_string (i) + "=\"\""; return s + "/>"; };
    auto sized = [] (size_t bytes) { return "<r v=\"" + std::string (bytes - 9, 'x') + "\"/>"; };

    struct Case { const char* what; std::string text; bool accepted; };
    const Case cases[] {
        { "depth at the limit", nested (4), true },          { "one level deeper", nested (5), false },
        { "elements at the limit", siblings (6), true },     { "one element more", siblings (7), false },
        { "attributes at the limit", attributes (3), true }, { "one attribute more", attributes (4), false },
        { "text at the limit", sized (200), true },          { "one byte more", sized (201), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (read (c.text, limits) != nullptr, c.accepted) << c.what;
}

class StateXmlReaderHostileChunks : public ProcessorFixture
{
};

// A chunk that once sent JUCE's parser into an endless loop. Loaded on a worker thread with a
// deadline, so that a hang fails the test run instead of blocking it.
TEST_F (StateXmlReaderHostileChunks, HangingChunkIsRefusedWithinItsDeadline)
{
    juce::MemoryBlock block;
    ASSERT_TRUE (fixture ("state-chunk-hang.bin").loadFileAsData (block));

    prepare();
    processor->setSidechainLabel (2, "kept");
    const auto before = save (*processor);

    std::promise<void> done;
    auto finished = done.get_future();
    std::thread ([&block, done = std::move (done), p = processor.get()]() mutable
                 {
                     p->setStateInformation (block.getData(), (int) block.getSize());
                     done.set_value();
                 }).detach();

    if (finished.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        ADD_FAILURE() << "state-chunk-hang.bin did not load or fail within 10 seconds";
        std::fflush (stdout);
        std::_Exit (1); // the worker cannot be stopped, and the fixture must not wait on it
    }

    EXPECT_EQ (processor->stateLoadCount.load(), 0);
    EXPECT_EQ (save (*processor), before);
}

// Only PARAM elements give parameters their values, and a value that is no number must not
// get through in any element.
TEST_F (StateXmlReaderHostileChunks, ValuesThatAreNoNumberNeverReachAParameter)
{
    for (const char* type : { "PARAM", "Point", "Other" })
        for (const char* text : { "nan", "inf", "-inf", "1e400" })
        {
            juce::XmlElement document ("Parameters");
            auto* child = document.createNewChildElement (type);
            child->setAttribute ("id", ParamIDs::outputGain);
            child->setAttribute ("value", text);
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (document, block);

            VandrellAudioProcessor target;
            target.setStateInformation (block.getData(), (int) block.getSize());
            const float value = target.parameters.getParameter (ParamIDs::outputGain)->getValue();
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << type << " " << text << ": " << value;
        }
}
