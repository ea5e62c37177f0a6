/*
 * Tests saving and loading the processor's state through getStateInformation and
 * setStateInformation. Small helpers turn a save into a MemoryBlock, turn XML text into a chunk
 * through rawChunk, and build ValueTrees for shapes, envelopes and labels. observe first lets a
 * pending load reach the engines and the announced latency, then takes a comparable snapshot, so
 * two processors, or one processor at two moments, can be compared. StateFixture.customise moves
 * the processor away from its fresh state: the envelope comes in by a load, and the parameters, a
 * shape and labels come after it.
 */
#include "tests/processor/ProcessorTesting.h"
#include "tests/support/StateChunks.h"

using namespace Vandrell;
using namespace Vandrell::ProcessorTesting;
using namespace Vandrell::Testing;

namespace
{
// Everything a state holds, in comparable form.
struct Observed
{
    // Normalised 0..1 values from getValue, in the order of getParameters.
    std::vector<float> parameters;
    juce::String shapes, envelope;
    juce::StringArray labels;
    int latency = 0;

    // All five parts must match, so RejectedChunksChangeNothing can check each case with a single
    // comparison.
    bool operator== (const Observed& other) const
    {
        return parameters == other.parameters && shapes == other.shapes && envelope == other.envelope
               && labels == other.labels && latency == other.latency;
    }
};

// After the next block (which brings a load into the engines) and the next latency
// announcement, as a host would see the processor.
Observed observe (VandrellAudioProcessor& processor)
{
    processor.updateParameters();
    processor.announceEngineLatency();

    Observed o;
    for (auto* p : processor.getParameters())
        o.parameters.push_back (p->getValue());
    // Shapes and envelope are compared as XML text, so a change to any property or child shows up
    // as a difference.
    o.shapes = processor.spectralEngine.spectralShapersToValueTree().toXmlString();
    o.envelope = processor.broadbandEngine.getGainEnvelope().toValueTree().toXmlString();
    for (int i = 0; i < numSidechainInputs; ++i)
        o.labels.add (processor.getSidechainLabel (i));
    o.latency = processor.getLatencySamples();
    return o;
}

// A chunk around a document's UTF-8 text.
juce::MemoryBlock chunk (const juce::String& text)
{
    return rawChunk (text.toStdString());
}

juce::MemoryBlock save (VandrellAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void load (VandrellAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    // Parses the chunk back into XML as the framework reads it; returns null when the block is not
    // a readable chunk.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::ValueTree shapeWithPoint (float frequency, float gainDb)
{
    SpectralShape shape;
    // One Bell point with Q 1 at the given frequency and gain.
    shape.addPoint (frequency, gainDb, 1.0f, Bell);
    return shape.toValueTree();
}

juce::ValueTree envelopeTree (float length, std::initializer_list<std::pair<float, float>> points)
{
    juce::ValueTree tree (GainEnvelope::elementType);
    // The envelope's own length; a loaded envelope is scaled from this length to the length
    // parameter.
    tree.setProperty ("length", length, nullptr);
    for (auto [time, gain] : points)
        tree.appendChild (juce::ValueTree ("Point", { { "time", time }, { "gain", gain } }), nullptr);
    return tree;
}

juce::ValueTree labelsTree (std::initializer_list<std::pair<const char*, const char*>> labels)
{
    juce::ValueTree tree ("SidechainLabels");
    for (auto [name, text] : labels)
        tree.setProperty (name, juce::String (text), nullptr);
    return tree;
}

class StateFixture : public ProcessorFixture
{
protected:
    // A processor that differs from a fresh one in every part of its state.
    void customise (VandrellAudioProcessor& target)
    {
        // The envelope reaches the processor the way a state load brings it; the parameters
        // come after, as that load gives every parameter missing from it its default.
        juce::ValueTree withEnvelope ("Parameters");
        // Both the stored length (400) and the envelopeLengthMs set below are 400 ms. The point
        // times therefore stay at 0, 40 and 400 when the envelope is scaled.
        withEnvelope.appendChild (envelopeTree (400.0f, { { 0.0f, 1.0f }, { 40.0f, 0.25f }, { 400.0f, 1.0f } }), nullptr);
        // A load resets every parameter it does not name to its default, so parameter changes made
        // before this line would be lost.
        load (target, chunk (withEnvelope.toXmlString()));

        auto setOn = [&] (const juce::String& id, float v)
        {
            auto* p = target.parameters.getParameter (id);
            // Converts from the parameter's own units to 0..1 before it goes through the
            // host-facing setter.
            p->setValueNotifyingHost (p->convertTo0to1 (v));
        };
        setOn (ParamIDs::outputGain, -3.5f);
        setOn (ParamIDs::envelopeLengthMs, 400.0f);
        setOn (ParamIDs::inputReleaseShape (2), 3.0f);
        setOn (ParamIDs::inputLookahead (1), 7.5f);
        setOn (ParamIDs::inputBandMode (3), 0.0f);

        target.loadSpectralShape (1, shapeWithPoint (2500.0f, 9.0f));
        // The surrounding spaces are kept: the round trip below expects them back untrimmed.
        target.setSidechainLabel (0, "  Kick  ");
        // 250 characters. The round trip below expects all of them back unchanged.
        target.setSidechainLabel (3, juce::String::repeatedString ("Long name ", 25));
    }
};
} // namespace

// A fresh processor has labels "1" to "4", 120 BPM with the tempo not known, and every curve value
// at 1.0.
TEST_F (StateFixture, FreshProcessorHasDefaultLabelsTempoAndFlatCurves)
{
    for (int i = 0; i < numSidechainInputs; ++i)
        EXPECT_EQ (processor->getSidechainLabel (i), juce::String (i + 1));

    EXPECT_EQ (processor->hostBpm.load(), 120.0f);
    EXPECT_FALSE (processor->hostTempoKnown.load());

    for (const auto& bank : processor->shapeCurves.allBanks())
        for (const auto& curve : bank)
            for (float v : curve)
                ASSERT_EQ (v, 1.0f);
}

TEST_F (StateFixture, LabelAccessorsIgnoreInputsOutsideTheFour)
{
    // Indices -1 and 4 lie outside 0..numSidechainInputs-1. Setting them changes nothing, and
    // reading them gives an empty string.
    processor->setSidechainLabel (-1, "x");
    processor->setSidechainLabel (4, "x");
    EXPECT_EQ (processor->getSidechainLabel (-1), "");
    EXPECT_EQ (processor->getSidechainLabel (4), "");
    for (int i = 0; i < numSidechainInputs; ++i)
        EXPECT_EQ (processor->getSidechainLabel (i), juce::String (i + 1));
}

TEST_F (StateFixture, FreshAndCustomisedStatesRoundTripIntoFreshProcessors)
{
    // The first pass compares fresh states. The second customises the same processor and compares
    // again.
    for (bool customised : { false, true })
    {
        if (customised)
            customise (*processor);
        // Lets the processor's own engines take in the customised envelope before it is saved and
        // observed.
        processor->updateParameters();

        VandrellAudioProcessor second;
        load (second, save (*processor));
        const auto expected = observe (*processor), actual = observe (second);
        EXPECT_EQ (actual.parameters, expected.parameters);
        EXPECT_EQ (actual.shapes, expected.shapes);
        EXPECT_EQ (actual.envelope, expected.envelope);
        EXPECT_EQ (actual.labels, expected.labels);
        EXPECT_EQ (actual.latency, expected.latency);
    }

    // observe alone would also pass if both processors had lost the custom values, so specific
    // values are checked here.
    VandrellAudioProcessor second;
    load (second, save (*processor));
    EXPECT_EQ (second.getSidechainLabel (0), "  Kick  ");
    EXPECT_EQ (second.getSidechainLabel (3), juce::String::repeatedString ("Long name ", 25));
    EXPECT_EQ (second.spectralEngine.getSpectralShape (1).getNumPoints(), 1);
    // The loaded envelope reaches the broadband engine only at the next update, so its point count
    // is read after one.
    second.updateParameters();
    EXPECT_EQ (second.broadbandEngine.getGainEnvelope().getNumPoints(), 3);
}


TEST_F (StateFixture, ChunkHasCountTerminatorAndChildrenInOrder)
{
    const auto block = save (*processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // Layout: bytes 0..3 hold the magic, bytes 4..7 the text length, then the text, then a zero
    // byte. For example, 100 bytes of text make a 109-byte block with a count of 100.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), chunkMagic);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");

    juce::StringArray order;
    // Runs of one tag collapse into one entry, so the 91 PARAM elements appear once in the order.
    for (auto* child : xml->getChildIterator())
        if (order.isEmpty() || order[order.size() - 1] != child->getTagName())
            order.add (child->getTagName());

    EXPECT_EQ (order.joinIntoString (" "), "PARAM SpectralShapers GainEnvelope SidechainLabels");
    // The 91 parameters plus the three model children.
    EXPECT_EQ (xml->getNumChildElements(), 91 + 3);
}

TEST_F (StateFixture, RejectedChunksChangeNothing)
{
    prepare();
    customise (*processor);
    processor->updateParameters();
    const auto before = observe (*processor);
    // Counts accepted loads only; a rejected chunk must leave it unchanged.
    const int loadsBefore = processor->stateLoadCount.load();

    // A valid-looking document for a chunk whose header is what is wrong.
    const std::string document = "<Parameters><PARAM id=\"outputGain\" value=\"6\"/>"
                                 "<SidechainLabels label0=\"changed\"/></Parameters>";
    const auto documentBytes = (juce::uint32) document.size();

    struct Case { const char* what; juce::MemoryBlock block; };
    // The first five cases break the header: empty, a header alone, a magic other than chunkMagic,
    // a zero count, and a count with its top bit set. The rest carry text that cannot load as this
    // state.
    const Case cases[] {
        { "empty", {} },
        { "8 bytes", rawChunk (chunkMagic, 0, {}, false) },
        { "other magic", rawChunk (0x21324357, documentBytes, document) },
        { "count 0", rawChunk (chunkMagic, 0, document) },
        { "count with its top bit set", rawChunk (chunkMagic, 0x80000000u | documentBytes, document) },
        { "text that is not XML", chunk ("this is not a document at all") },
        { "unclosed element", chunk ("<Parameters><PARAM id=\"outputGain\" value=\"6\">") },
        { "another root", chunk ("<Settings><PARAM id=\"outputGain\" value=\"6\"/></Settings>") },
        { "root with a longer name", chunk ("<ParametersX><PARAM id=\"outputGain\" value=\"6\"/></ParametersX>") },
        // Bytes that are not UTF-8 once led JUCE's parser past the end of the text.
        { "text that is not UTF-8", rawChunk ("<Parameters><PARAM id=\"outputGain\" value=\"6\"/><a>"
                                              + std::string (300, '\xdb') + "Component></Parameters>") },
    };

    for (auto& c : cases)
    {
        // Every case loads into the same processor; since none is accepted, before stays the
        // reference.
        load (*processor, c.block);
        EXPECT_TRUE (observe (*processor) == before) << c.what;
        EXPECT_EQ (processor->stateLoadCount.load(), loadsBefore) << c.what;
    }
}

TEST_F (StateFixture, RootInAnotherLetterCaseIsAcceptedAndSavedAsParameters)
{
    // The lowercase root is accepted, and the following save writes the root as "Parameters".
    load (*processor, chunk ("<parameters><PARAM id=\"outputGain\" value=\"6\"/></parameters>"));
    EXPECT_FLOAT_EQ (value (ParamIDs::outputGain), 6.0f);
    EXPECT_EQ (processor->stateLoadCount.load(), 1);
    EXPECT_EQ (xmlOf (save (*processor))->getTagName(), "Parameters");
}

TEST_F (StateFixture, CountLargerThanTheDataIsCutToIt)
{
    const std::string document = "<Parameters><PARAM id=\"outputGain\" value=\"-6\"/></Parameters>";
    // The count claims far more bytes than follow; the test expects the document that is actually
    // there to load.
    load (*processor, rawChunk (chunkMagic, 100000, document, false));
    EXPECT_FLOAT_EQ (value (ParamIDs::outputGain), -6.0f);
}

TEST_F (StateFixture, MissingOrNonFiniteParameterValuesTakeTheirDefaults)
{
    // Non-default values are set first, so the defaults coming back from the load are visible.
    set (ParamIDs::outputGain, 6.0f);
    set (ParamIDs::inputAttackTime (0), 5.0f);
    set (ParamIDs::inputLookahead (2), 10.0f);

    load (*processor, chunk ("<Parameters>"
                             "<PARAM id=\"inputAttackTime0\" value=\"nan\"/>"
                             "<PARAM id=\"input0_attackTime\" value=\"nan\"/>"
                             "<PARAM id=\"input2_lookahead\" value=\"inf\"/>"
                             "<PARAM id=\"input1_holdTime\" value=\"20\"/>"
                             "</Parameters>"));

    EXPECT_FLOAT_EQ (value (ParamIDs::outputGain), 0.0f);            // no PARAM element
    EXPECT_FLOAT_EQ (value (ParamIDs::inputAttackTime (0)), 0.0f);   // "nan"
    EXPECT_FLOAT_EQ (value (ParamIDs::inputLookahead (2)), 0.0f);    // "inf"
    EXPECT_FLOAT_EQ (value (ParamIDs::inputHoldTime (1)), 20.0f);
    // The latency the test expects after these parameters load.
    EXPECT_EQ (processor->getLatencySamples(), 2048);
}

TEST_F (StateFixture, ChunkWithoutModelChildrenKeepsShapesEnvelopeAndLabels)
{
    customise (*processor);
    const auto before = observe (*processor);

    // envelopeLengthMs is included because, if it were missing, it would fall to its default.
    // observe would then rescale the envelope, and the envelope comparison would fail for a reason
    // that has nothing to do with model children.
    load (*processor, chunk ("<Parameters><PARAM id=\"outputGain\" value=\"2\"/>"
                             "<PARAM id=\"envelopeLengthMs\" value=\"400\"/></Parameters>"));

    const auto after = observe (*processor);
    EXPECT_FLOAT_EQ (value (ParamIDs::outputGain), 2.0f);
    EXPECT_EQ (after.shapes, before.shapes);
    EXPECT_EQ (after.envelope, before.envelope);
    EXPECT_EQ (after.labels, before.labels);
}

TEST_F (StateFixture, LabelsTakeTheirTextsOrTheirNumbers)
{
    auto root = juce::ValueTree ("Parameters");
    // label0 is stored as empty text and is kept empty. Labels the chunk omits go back to their
    // numbers, replacing the customised ones.
    root.appendChild (labelsTree ({ { "label0", "" } }), nullptr);
    customise (*processor);
    load (*processor, chunk (root.toXmlString()));

    EXPECT_EQ (processor->getSidechainLabel (0), "");
    EXPECT_EQ (processor->getSidechainLabel (1), "2");
    EXPECT_EQ (processor->getSidechainLabel (2), "3");
    EXPECT_EQ (processor->getSidechainLabel (3), "4");
}

TEST_F (StateFixture, DuplicateModelChildrenAreAllRemovedAndTheFirstWins)
{
    // Two of each model child, with different contents, so the test can tell which one is used.
    juce::ValueTree root ("Parameters");
    root.appendChild (labelsTree ({ { "label0", "first" } }), nullptr);
    root.appendChild (labelsTree ({ { "label0", "second" } }), nullptr);
    root.appendChild (envelopeTree (200.0f, { { 0.0f, 0.5f }, { 200.0f, 1.0f } }), nullptr);
    root.appendChild (envelopeTree (200.0f, { { 0.0f, 0.1f }, { 200.0f, 1.0f } }), nullptr);
    juce::ValueTree shapers ("SpectralShapers");
    shapers.appendChild (shapeWithPoint (500.0f, 6.0f), nullptr);
    root.appendChild (shapers, nullptr);
    root.appendChild (shapers.createCopy(), nullptr);
    load (*processor, chunk (root.toXmlString()));

    EXPECT_EQ (processor->getSidechainLabel (0), "first");
    processor->updateParameters(); // as the next block does
    // 0.5 comes from the first envelope; the second one's first point has gain 0.1.
    EXPECT_FLOAT_EQ (processor->broadbandEngine.getGainEnvelope().getPoint (0).gain, 0.5f);

    // The parameter tree holds none of them, so a save writes each exactly once.
    EXPECT_EQ (processor->parameters.state.getNumChildren(), 91);
    auto xml = xmlOf (save (*processor));
    for (auto* type : { "SidechainLabels", "GainEnvelope", "SpectralShapers" })
    {
        int count = 0;
        for (auto* child : xml->getChildWithTagNameIterator (type))
            count += child != nullptr ? 1 : 0;
        EXPECT_EQ (count, 1) << type;
    }
}

TEST_F (StateFixture, LoadedShapesReachTheCurveExchangeWithoutAnEditor)
{
    VandrellAudioProcessor source;
    source.loadSpectralShape (2, shapeWithPoint (1000.0f, 12.0f));
    const auto block = save (source);

    load (*processor, block);

    // Read straight after the load, with no editor and no block run in between.
    const float* active = processor->shapeCurves.getActiveCurve (2);
    const auto shape = processor->spectralEngine.getSpectralShape (2);
    const float* expected = shape.getCurve();
    // 1000 * 2048 / 44100 is about 46.4, which rounds to bin 46.
    const int bin1k = (int) std::round (1000.0 * 2048.0 / 44100.0);
    // The test expects the loaded shape to take the curve well away from its flat 1.0 at this bin.
    EXPECT_LT (active[bin1k], 0.5f);
    for (int bin = 0; bin < ShapeCurveExchange::numBins; ++bin)
        ASSERT_EQ (active[bin], expected[bin]) << bin;
    // Input 0 had no shape in the source, so it stays flat.
    EXPECT_EQ (processor->shapeCurves.getActiveCurve (0)[bin1k], 1.0f);
}

TEST_F (StateFixture, LoadThenPrepareThenSaveGivesTheLoadedModelsBack)
{
    VandrellAudioProcessor source;
    customise (source);
    source.updateParameters();
    const auto first = save (source);

    load (*processor, first);
    // A different sample rate and block size after the load must not change the saved shapes or
    // envelope.
    prepare (96000.0, 256);
    const auto second = save (*processor);

    EXPECT_EQ (xmlOf (second)->getChildByName ("SpectralShapers")->toString(),
               xmlOf (first)->getChildByName ("SpectralShapers")->toString());
    EXPECT_EQ (xmlOf (second)->getChildByName ("GainEnvelope")->toString(),
               xmlOf (first)->getChildByName ("GainEnvelope")->toString());
}

TEST_F (StateFixture, LoadAnnouncesItsLatencyAtOnceAndTheEnginesFollowFromTheNextBlock)
{
    prepare();
    VandrellAudioProcessor source;
    auto* lookahead = source.parameters.getParameter (ParamIDs::inputLookahead (0));
    // A 10 ms lookahead on input 0. At the 48000 Hz rate from prepare(), that is 10 * 48 = 480
    // samples of latency.
    lookahead->setValueNotifyingHost (lookahead->convertTo0to1 (10.0f));
    auto* mode = source.parameters.getParameter (ParamIDs::envelopeMode);
    mode->setValueNotifyingHost (1.0f);

    load (*processor, save (source));
    // Announced by the load itself, before any block runs.
    EXPECT_EQ (processor->getLatencySamples(), 480);
    EXPECT_EQ (processor->stateLoadCount.load(), 1);

    process();
    EXPECT_FALSE (processor->isSpectralEngineActive());
    EXPECT_FLOAT_EQ (processor->broadbandEngine.getInputSettings (0).lookahead, 10.0f);
    EXPECT_EQ (processor->getEngineLatencySamples(), 480);
    EXPECT_EQ (announcedLatency(), 480);
}

TEST_F (StateFixture, TruncatedAndRandomChunksNeverCrash)
{
    prepare();
    customise (*processor);
    const auto valid = save (*processor);

    // Prefixes of the valid save at lengths 0, 7, 14 and so on, cutting the header and the text at
    // many points.
    for (size_t length = 0; length < valid.getSize(); length += 7)
        processor->setStateInformation (valid.getData(), (int) length);

    // A fixed seed, so every run feeds the same bytes.
    juce::Random random (42);
    for (int round = 0; round < 200; ++round)
    {
        juce::MemoryBlock block (valid);
        for (int flips = 0; flips < 8; ++flips)
            block[(size_t) random.nextInt ((int) block.getSize())] = (char) random.nextInt (256);
        processor->setStateInformation (block.getData(), (int) block.getSize());

        // Pure noise of 0 to 511 bytes.
        juce::MemoryBlock noise ((size_t) random.nextInt (512));
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);
        processor->setStateInformation (noise.getData(), (int) noise.getSize());
    }

    // After all of these loads, one block is run and every output sample must be a finite number.
    process();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
}
