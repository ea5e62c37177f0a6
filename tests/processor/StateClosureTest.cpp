// Every state the processor accepts saves back to a state that it accepts again and that loads
// to the same state; what a load keeps, and the values it gives the parameters.

#include "processor/StateXmlReader.h"
#include "tests/processor/ProcessorTesting.h"
#include "tests/support/StateChunks.h"

#include <algorithm>
#include <functional>
#include <string>

using namespace Vandrell;
using namespace Vandrell::ProcessorTesting;
using namespace Vandrell::Testing;

namespace
{
juce::MemoryBlock chunkOf (const juce::XmlElement& document)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (document, block);
    return block;
}

juce::MemoryBlock save (VandrellAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

bool load (VandrellAudioProcessor& processor, const juce::MemoryBlock& block)
{
    return processor.restoreState (block.getData(), (int) block.getSize());
}

std::string textOf (const juce::MemoryBlock& block)
{
    return block.getSize() > 9 ? std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9) : std::string();
}

// The chunk is accepted; the save right after it is accepted and loads to a save of the same
// bytes. Returns that save.
juce::MemoryBlock expectClosure (VandrellAudioProcessor& processor, const juce::MemoryBlock& chunk, const std::string& what)
{
    EXPECT_TRUE (load (processor, chunk)) << what;
    const auto first = save (processor);
    EXPECT_TRUE (load (processor, first)) << what << ": the plug-in refused its own save, " << first.getSize() << " bytes";
    const auto second = save (processor);
    EXPECT_EQ (textOf (second), textOf (first)) << what;
    return first;
}

juce::XmlElement parametersWith (std::initializer_list<std::pair<const char*, const char*>> params)
{
    juce::XmlElement document ("Parameters");
    for (auto [id, value] : params)
    {
        auto* param = document.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        if (value != nullptr)
            param->setAttribute ("value", value);
    }
    return document;
}

juce::String repeated (juce::juce_wchar c, int count)
{
    return juce::String::repeatedString (juce::String::charToString (c), count);
}

struct Shape
{
    int elements = 0, attributes = 0, mostAttributes = 0, depth = 0;
};

Shape shapeOf (const juce::XmlElement& element, int depth = 1)
{
    Shape s { 1, element.getNumAttributes(), element.getNumAttributes(), depth };
    for (auto* child : element.getChildIterator())
    {
        const auto c = shapeOf (*child, depth + 1);
        s.elements += c.elements;
        s.attributes += c.attributes;
        s.mostAttributes = juce::jmax (s.mostAttributes, c.mostAttributes);
        s.depth = juce::jmax (s.depth, c.depth);
    }
    return s;
}

float storedValue (const juce::MemoryBlock& block, const juce::String& id)
{
    auto xml = StateXmlReader::readChunk (block.getData(), (int) block.getSize());
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return (float) child->getDoubleAttribute ("value");
    ADD_FAILURE() << "no PARAM for " << id;
    return 0.0f;
}

using StateClosure = ProcessorFixture;
} // namespace

// A state with 410 elements the format does not define was once kept whole by the parameter
// tree: its save, with the plug-in's own 98 elements added, passed the reader's element limit.
TEST_F (StateClosure, ElementsTheFormatDoesNotDefineAreDroppedAtLoad)
{
    auto document = parametersWith ({ { "outputGain", "3" } });
    for (int i = 0; i < 410; ++i)
        document.createNewChildElement ("Unknown");
    expectClosure (*processor, chunkOf (document), "410 unknown elements");
    EXPECT_FLOAT_EQ (value (ParamIDs::outputGain), 3.0f);

    // Strays of every kind: attributes of the root and of a PARAM, PARAM elements of no
    // parameter or without an id, other elements, text, elements that only look like ours.
    const std::string strays = "<Parameters version=\"2\"><PARAM id=\"outputGain\" value=\"-4\" extra=\"x\"/>"
                               "<PARAM id=\"noSuchParameter\" value=\"1\"/><PARAM value=\"5\"/>"
                               "<Param id=\"pumpEnabled\" value=\"1\"/><Other id=\"envelopeMode\" value=\"1\"><PARAM id=\"a\"/></Other>"
                               "text<SidechainLabels label0=\"A\" label7=\"stray\" colour=\"red\"/></Parameters>";
    const auto saved = expectClosure (*processor, rawChunk (strays), "strays");

    EXPECT_FLOAT_EQ (value (ParamIDs::outputGain), -4.0f);
    EXPECT_FLOAT_EQ (value (ParamIDs::pumpEnabled), 0.0f);  // only PARAM elements give values
    EXPECT_FLOAT_EQ (value (ParamIDs::envelopeMode), 0.0f);
    EXPECT_EQ (processor->getSidechainLabel (0), "A");

    const auto text = textOf (saved);
    for (const char* stray : { "version=\"2", "extra", "noSuchParameter", "Param ", "Other", "text", "label7", "colour" })
        EXPECT_EQ (text.find (stray), std::string::npos) << stray;

    EXPECT_EQ (processor->parameters.state.getNumChildren(), 91);
    EXPECT_EQ (processor->parameters.state.getNumProperties(), 0);
    for (const auto& child : processor->parameters.state)
    {
        EXPECT_TRUE (child.hasType ("PARAM"));
        EXPECT_EQ (child.getNumProperties(), 2);
    }
}

// Labels enter bounded: a label of characters that XML writes several times longer once made a
// save that the reader refused.
TEST_F (StateClosure, LongLabelsAreCutToTheBoundWhereverTheyEnter)
{
    constexpr int bound = VandrellAudioProcessor::maxSidechainLabelLength;

    // Written as UTF-8 by another tool, the labels take a fraction of what JUCE writes for them.
    {
        const auto chunk = rawChunk ("<Parameters><SidechainLabels label0=\"" + repeated (0xe9, 30000).toStdString() + "\"/></Parameters>");
        EXPECT_GT (chunk.getSize(), 60000u);
        expectClosure (*processor, chunk, "30000 x U+00E9");
        EXPECT_EQ (processor->getSidechainLabel (0), repeated (0xe9, bound));
        EXPECT_EQ (processor->getSidechainLabel (1), "2");
    }

    {
        std::string text = "<Parameters><SidechainLabels";
        for (int i = 0; i < numSidechainInputs; ++i)
            text += " label" + std::to_string (i) + "=\"" + std::string (30000, '>') + "\"";
        const auto chunk = rawChunk (text + "/></Parameters>");
        EXPECT_GT (chunk.getSize(), 120000u);
        expectClosure (*processor, chunk, "four labels of 30000 x '>'");
        for (int i = 0; i < numSidechainInputs; ++i)
            EXPECT_EQ (processor->getSidechainLabel (i), repeated ('>', bound)) << i;
    }

    // Typed or pasted: the bound counts characters, not bytes.
    processor->setSidechainLabel (2, repeated (0x1f941, bound + 1));
    EXPECT_EQ (processor->getSidechainLabel (2), repeated (0x1f941, bound));
    processor->setSidechainLabel (2, repeated ('x', bound));
    EXPECT_EQ (processor->getSidechainLabel (2), repeated ('x', bound));
}

// Every parameter away from its default, every shape at six bands, a full envelope and four
// labels at the bound, of characters written as ten bytes each ("&#1114111;") and from a
// different block of code points each, with a control character among them (the reader's
// slowest text). It fits every limit of the reader at least twice over, and loads back.
TEST_F (StateClosure, LargestStateFitsTheReaderTwiceOverAndLoadsBack)
{
    VandrellAudioProcessor source;
    juce::Random random (3);
    for (auto* p : source.getParameters())
        p->setValueNotifyingHost (random.nextFloat());

    for (int input = 0; input < numSidechainInputs; ++input)
    {
        SpectralShape shape;
        for (int band = 0; band < SpectralShape::maxPoints; ++band)
            shape.addPoint (19.9f + 3331.7f * (float) band + 0.37f * (float) input, 11.71f - 0.013f * (float) band,
                            0.1013f + 1.717f * (float) band, band % 3);
        source.loadSpectralShape (input, shape.toValueTree());
    }

    juce::ValueTree envelope (GainEnvelope::elementType);
    envelope.setProperty ("length", 999.7, nullptr);
    for (int i = 0; i < GainEnvelope::maxPoints; ++i)
        envelope.appendChild (juce::ValueTree ("Point", { { "time", 61.37 * i + 0.013 }, { "gain", 0.0617 * i + 0.00013 } }), nullptr);
    juce::ValueTree withEnvelope ("Parameters");
    withEnvelope.appendChild (envelope, nullptr);
    ASSERT_TRUE (load (source, chunkOf (*withEnvelope.createXml())));
    for (auto* p : source.getParameters())
        p->setValueNotifyingHost (random.nextFloat());
    source.updateParameters();

    constexpr int bound = VandrellAudioProcessor::maxSidechainLabelLength;
    for (int i = 0; i < numSidechainInputs; ++i)
    {
        juce::String label = i == 0 ? juce::String::charToString (1) : juce::String();
        while (label.length() < bound)
            label += juce::String::charToString ((juce::juce_wchar) (0xf4240 + 32 * (i * bound + label.length())));
        source.setSidechainLabel (i, label + "more");
        ASSERT_EQ (source.getSidechainLabel (i).length(), bound);
    }

    const auto largest = save (source);
    const StateXmlReader::Limits limits;
    auto xml = StateXmlReader::readChunk (largest.getData(), (int) largest.getSize());
    ASSERT_NE (xml, nullptr);
    const auto s = shapeOf (*xml);

    EXPECT_EQ (s.elements, 1 + 91 + 1 + 4 + 4 * 6 + 1 + 16 + 1);
    EXPECT_LE (largest.getSize() - 9, limits.maxTextBytes / 2);
    EXPECT_LE (s.elements, limits.maxElements / 2);
    EXPECT_LE (s.attributes, limits.maxAttributes / 2);
    EXPECT_LE (s.mostAttributes, limits.maxAttributesPerElement / 2);
    EXPECT_LE (s.depth, limits.maxDepth / 2);
    std::printf ("largest state: %zu bytes, %d elements, %d attributes\n", largest.getSize(), s.elements, s.attributes);

    EXPECT_TRUE (load (*processor, largest));
    EXPECT_EQ (textOf (save (*processor)), textOf (largest));
    expectClosure (*processor, largest, "largest state");
}

// A value that does not read as a finite number takes the parameter's default, as a missing
// one does; it once read as 0, which switched every input off.
TEST_F (StateClosure, TextThatIsNoFiniteNumberTakesTheDefault)
{
    struct Case { const char* text; float length; float enabled; };
    const Case cases[] {
        { "", 200.0f, 1.0f },       { "abc", 200.0f, 1.0f },      { "0x10", 200.0f, 1.0f },
        { "3,5", 200.0f, 1.0f },    { "12ms", 200.0f, 1.0f },     { "nan", 200.0f, 1.0f },
        { "-inf", 200.0f, 1.0f },   { "1e39", 200.0f, 1.0f },     { "1e", 200.0f, 1.0f },
        { ".", 200.0f, 1.0f },      { "--1", 200.0f, 1.0f },      { " ", 200.0f, 1.0f },
        { "350", 350.0f, 1.0f },    { " 350\t", 350.0f, 1.0f },   { "+3.5e2", 350.0f, 1.0f },
        { "0", 10.0f, 0.0f },       { "0.0", 10.0f, 0.0f },       { "-0", 10.0f, 0.0f },
        { ".75", 10.0f, 1.0f },     { "1.", 10.0f, 1.0f },        { "1e-3", 10.0f, 0.0f },
        { "5000", 1000.0f, 1.0f },  { "-5", 10.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        set (ParamIDs::envelopeLengthMs, 700.0f);
        set (ParamIDs::inputEnabled (2), 0.0f);
        ASSERT_TRUE (load (*processor, chunkOf (parametersWith ({ { "envelopeLengthMs", c.text }, { "input2_enabled", c.text } }))));
        EXPECT_EQ (value (ParamIDs::envelopeLengthMs), c.length) << '"' << c.text << '"';
        EXPECT_EQ (value (ParamIDs::inputEnabled (2)), c.enabled) << '"' << c.text << '"';
    }
}

// The same rule holds inside the spectral shapes and the gain envelope, whose values that are
// missing take their defaults: 1000 Hz, 0 dB and Q 1 for a band, the band's position for its
// input, gain 1 for an envelope point.
TEST_F (StateClosure, ModelValuesThatAreNoNumbersTakeTheirDefaults)
{
    const std::string text = "<Parameters><SpectralShapers>"
                             "<SpectralShape inputIndex=\"1\"/><SpectralShape inputIndex=\"3\"/>"
                             "<SpectralShape inputIndex=\"abc\"><Point frequency=\"abc\" gainDb=\"6\" q=\"3,5\" filterType=\"0x1\"/>"
                             "</SpectralShape></SpectralShapers>"
                             "<GainEnvelope length=\"1e39\"><Point time=\"10\" gain=\"\"/><Point time=\"x\" gain=\"0.5\"/></GainEnvelope>"
                             "</Parameters>";
    expectClosure (*processor, rawChunk (text), "model values that are no numbers");

    const auto& shape = processor->spectralEngine.getSpectralShape (2);
    ASSERT_EQ (shape.getNumPoints(), 1);
    EXPECT_EQ (shape.getPoint (0).frequency, 1000.0f);
    EXPECT_EQ (shape.getPoint (0).gainDb, 6.0f);
    EXPECT_EQ (shape.getPoint (0).q, 1.0f);
    EXPECT_EQ (shape.getPoint (0).filterType, Bell);
    EXPECT_EQ (processor->spectralEngine.getSpectralShape (0).getNumPoints(), 0);

    processor->updateParameters();
    const auto& envelope = processor->broadbandEngine.getGainEnvelope();
    EXPECT_EQ (envelope.getLengthMs(), 200.0f);
    ASSERT_EQ (envelope.getNumPoints(), 2);
    EXPECT_EQ (envelope.getPoint (0).time, 0.0f);
    EXPECT_EQ (envelope.getPoint (0).gain, 0.5f);
    EXPECT_EQ (envelope.getPoint (1).time, 10.0f);
    EXPECT_EQ (envelope.getPoint (1).gain, 1.0f);
}

// Of several PARAM elements for one parameter the first counts, whatever it holds.
TEST_F (StateClosure, FirstParamElementOfAParameterCounts)
{
    struct Case { const char* what; const char* first; const char* second; float expected; };
    const Case cases[] {
        { "two values", "3", "-3", 3.0f },
        { "first without a value", nullptr, "-3", 0.0f },
        { "first no number", "abc", "-3", 0.0f },
    };

    for (const auto& c : cases)
    {
        set (ParamIDs::outputGain, 6.0f);
        const auto saved = expectClosure (*processor, chunkOf (parametersWith ({ { "outputGain", c.first }, { "outputGain", c.second } })), c.what);
        EXPECT_EQ (value (ParamIDs::outputGain), c.expected) << c.what;
        EXPECT_EQ (storedValue (saved, ParamIDs::outputGain), c.expected) << c.what;
    }
}

// A host reads every parameter back after a load: each gives exactly the value of the state,
// switches included, which otherwise keep a raw value a host gave them while it reads the same.
TEST_F (StateClosure, EveryParameterReadsBackExactlyTheValueOfTheState)
{
    VandrellAudioProcessor source;
    juce::Random random (11);
    for (auto* p : source.getParameters())
        p->setValueNotifyingHost (random.nextFloat());
    const auto state = save (source);

    // The same switches on and off as in the state, by raw values that are neither 0 nor 1.
    for (auto* p : processor->getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const float stored = storedValue (state, ranged->paramID);
        p->setValueNotifyingHost (p->isBoolean() ? (stored > 0.5f ? 0.72f : 0.28f) : random.nextFloat());
    }

    ASSERT_TRUE (load (*processor, state));
    for (auto* p : processor->getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const float stored = storedValue (state, ranged->paramID);
        EXPECT_EQ (p->getValue(), ranged->convertTo0to1 (stored)) << ranged->paramID;
        EXPECT_EQ (value (ranged->paramID), stored) << ranged->paramID;
        if (! p->isBoolean())
        {
            EXPECT_EQ (p->getValue(), source.getParameters()[p->getParameterIndex()]->getValue()) << ranged->paramID;
        }
    }
    EXPECT_EQ (textOf (save (*processor)), textOf (state));
}

TEST_F (StateClosure, ByteOrderMarkAndWhitespaceBeforeTheDeclarationAreAccepted)
{
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters><PARAM id=\"outputGain\" value=\"-7\"/></Parameters>";
    for (const std::string lead : { "\xef\xbb\xbf", " ", "\r\n\t ", "\xef\xbb\xbf\n  ", " \xef\xbb\xbf" })
    {
        set (ParamIDs::outputGain, 0.0f);
        EXPECT_TRUE (load (*processor, rawChunk (lead + document))) << juce::String (lead).quoted();
        EXPECT_EQ (value (ParamIDs::outputGain), -7.0f);
    }

    // Only there: text or a stray mark after the start is still no document.
    EXPECT_FALSE (load (*processor, rawChunk ("x" + document)));
    EXPECT_FALSE (load (*processor, rawChunk (document + "\xef\xbb\xbf")));
}

// A block may run while a load replaces the parameters. The loaded envelope reaches the audio
// thread only after them, so the block that takes it scales it from its own length to the
// loaded length parameter alone, never through the length the processor had before.
TEST_F (StateClosure, LoadedEnvelopeIsScaledByTheLoadedLengthAlone)
{
    prepare();
    set (ParamIDs::envelopeLengthMs, 1000.0f);
    processor->updateParameters();

    // As the audio thread would, a block in the middle of the load.
    struct BlockDuringLoad : juce::AudioProcessorValueTreeState::Listener
    {
        std::function<void()> run;
        void parameterChanged (const juce::String&, float) override { run(); }
    } blockDuringLoad;
    blockDuringLoad.run = [this] { processor->updateParameters(); };
    processor->parameters.addParameterListener (ParamIDs::outputGain, &blockDuringLoad);

    juce::ValueTree state ("Parameters");
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "outputGain" }, { "value", 3.0 } }), nullptr);
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "envelopeLengthMs" }, { "value", 300.0 } }), nullptr);
    juce::ValueTree envelope (GainEnvelope::elementType);
    envelope.setProperty ("length", 300.0, nullptr);
    for (auto [time, gain] : { std::pair { 0.0, 1.0 }, { 30.0, 0.25 }, { 57.0, 0.0 }, { 300.0, 1.0 } })
        envelope.appendChild (juce::ValueTree ("Point", { { "time", time }, { "gain", gain } }), nullptr);
    state.appendChild (envelope, nullptr);

    ASSERT_TRUE (load (*processor, chunkOf (*state.createXml())));
    processor->parameters.removeParameterListener (ParamIDs::outputGain, &blockDuringLoad);
    processor->updateParameters();

    const auto& playing = processor->broadbandEngine.getGainEnvelope();
    ASSERT_EQ (playing.getNumPoints(), 4);
    EXPECT_EQ (playing.getLengthMs(), 300.0f);
    EXPECT_EQ (playing.getPoint (1).time, 30.0f);
    EXPECT_EQ (playing.getPoint (2).time, 57.0f);

    const auto block = save (*processor);
    auto saved = StateXmlReader::readChunk (block.getData(), (int) block.getSize());
    EXPECT_TRUE (saved->getChildByName ("GainEnvelope")->isEquivalentTo (envelope.createXml().get(), false))
        << saved->getChildByName ("GainEnvelope")->toString();
}

// A stored envelope length outside the range of the length parameter is limited to it, and the
// point times to that length. A length too short for the rescale to the parameter (below about
// 5.9e-37 ms at 200 ms) once gave a NaN time, which a save wrote as "-nan" and loaded as 0.
TEST_F (StateClosure, EnvelopeOfAnyStoredLengthSavesFiniteNumbersAndLoadsBack)
{
    struct Case { const char* length; float limited; };
    const Case cases[] {
        { "1e-45", 10.0f }, { "5.8e-37", 10.0f }, { "0", 200.0f },       { "-1", 200.0f },
        { "9.99", 10.0f },  { "1000.01", 1000.0f }, { "1e30", 1000.0f },
    };
    const float storedTimes[] { 0.0f, 5.0f, 9.99f, 5000.0f };

    prepare();
    for (const float parameterLength : { 200.0f, 1000.0f, 10.0f })
    {
        for (const auto& c : cases)
        {
            const auto what = std::string ("length ") + c.length + " at " + juce::String (parameterLength).toStdString() + " ms";
            std::string text = "<Parameters><PARAM id=\"envelopeLengthMs\" value=\"" + juce::String (parameterLength).toStdString() + "\"/>"
                               "<GainEnvelope length=\"" + c.length + "\">";
            for (const float time : storedTimes)
                text += "<Point time=\"" + juce::String (time).toStdString() + "\" gain=\"0.5\"/>";
            const auto chunk = rawChunk (text + "</GainEnvelope></Parameters>");

            ASSERT_TRUE (load (*processor, chunk)) << what;
            const auto beforeBlock = save (*processor);

            // The block takes the loaded envelope and scales it to the parameter, as the save did.
            process();
            const auto& playing = processor->broadbandEngine.getGainEnvelope();
            EXPECT_EQ (playing.getLengthMs(), parameterLength) << what;
            ASSERT_EQ (playing.getNumPoints(), 4) << what;
            for (int i = 0; i < 4; ++i)
            {
                const float kept = std::min (storedTimes[i], c.limited);
                EXPECT_FLOAT_EQ (playing.getPoint (i).time, kept * (parameterLength / c.limited)) << what << ", point " << i;
            }
            EXPECT_EQ (textOf (save (*processor)), textOf (beforeBlock)) << what << ": the block and the save scaled it differently";

            auto xml = StateXmlReader::readChunk (beforeBlock.getData(), (int) beforeBlock.getSize());
            ASSERT_NE (xml, nullptr) << what;
            const auto* envelope = xml->getChildByName ("GainEnvelope");
            ASSERT_NE (envelope, nullptr) << what;
            const auto saved = juce::String (textOf (beforeBlock)).toLowerCase();
            EXPECT_FALSE (saved.contains ("nan") || saved.contains ("inf")) << what << ": " << envelope->toString();
            for (auto* point : envelope->getChildIterator())
            {
                const auto time = point->getDoubleAttribute ("time", -1.0);
                EXPECT_TRUE (time >= 0.0 && time <= parameterLength) << what << ": " << point->toString();
            }

            expectClosure (*processor, chunk, what);
        }
    }
}
