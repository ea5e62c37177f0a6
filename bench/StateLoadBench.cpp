// What a state chunk costs: reading its XML alone ("Read") and the whole setStateInformation
// ("Load"), for a saved state, for the largest chunks the reader accepts (a label of nearly the
// whole text limit; every element, or every attribute, the limits allow, filling the text) and
// for a malformed chunk that once hung JUCE's parser, and for the largest state the plug-in
// itself writes.

#include "processor/StateXmlReader.h"
#include "processor/VandrellAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
using namespace Vandrell;

juce::MemoryBlock chunkOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock savedState()
{
    VandrellAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

std::string savedText()
{
    const auto block = savedState();
    return { static_cast<const char*> (block.getData()) + 8, block.getSize() - 9 };
}

// The saved state with its labels grown to fill the text limit but for a few bytes.
juce::MemoryBlock longestLabels()
{
    auto text = savedText();
    const auto limit = StateXmlReader::Limits().maxTextBytes;
    const auto at = text.find ("label0=\"") + 8;
    text.insert (at, std::string (limit - text.size() - 16, 'x'));
    return chunkOf (text);
}

// `elements` elements under the root, the attributes allowed spread over them, every value a
// run of control-character references (the slowest text to read) filling the text limit.
juce::MemoryBlock filled (int elements)
{
    const StateXmlReader::Limits limits;
    const int perElement = juce::jmin (limits.maxAttributesPerElement, limits.maxAttributes / elements);
    const auto valueLength = (limits.maxTextBytes - 64) / (size_t) (elements * perElement) - 16;

    std::string element = "<PARAM";
    for (int a = 0; a < perElement; ++a)
    {
        std::string value;
        while (value.size() + 4 <= valueLength)
            value += "&#1;";
        element += " a" + std::to_string (a) + "=\"" + value + "\"";
    }
    element += "/>";

    std::string text = "<Parameters>";
    for (int i = 0; i < elements; ++i)
        text += element;
    return chunkOf (text + "</Parameters>");
}

juce::MemoryBlock hangingChunk()
{
    juce::MemoryBlock block;
    juce::File (VANDRELL_TEST_DATA).getChildFile ("state-chunk-hang.bin").loadFileAsData (block);
    return block;
}

// The largest state the plug-in writes: every shape at six bands, a full envelope and four
// labels at their longest, of characters written as ten bytes each.
juce::MemoryBlock largestSave()
{
    VandrellAudioProcessor processor;
    for (int input = 0; input < numSidechainInputs; ++input)
    {
        SpectralShape shape;
        for (int band = 0; band < SpectralShape::maxPoints; ++band)
            shape.addPoint (21.3f + 3331.7f * (float) band, 11.71f, 0.1013f + 1.717f * (float) band, band % 3);
        processor.loadSpectralShape (input, shape.toValueTree());
    }

    juce::ValueTree envelope (GainEnvelope::elementType);
    envelope.setProperty ("length", 200.0, nullptr);
    for (int i = 0; i < GainEnvelope::maxPoints; ++i)
        envelope.appendChild (juce::ValueTree ("Point", { { "time", 12.37 * i + 0.013 }, { "gain", 0.0617 * i + 0.00013 } }), nullptr);
    processor.broadbandEngine.getGainEnvelope().fromValueTree (envelope);

    for (int i = 0; i < numSidechainInputs; ++i)
        processor.setSidechainLabel (i, juce::String::repeatedString (juce::String::charToString (0x10ffff),
                                                                      VandrellAudioProcessor::maxSidechainLabelLength));

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock chunkFor (int which)
{
    switch (which)
    {
        case 0: return savedState();
        case 1: return longestLabels();
        case 2: return filled (StateXmlReader::Limits().maxElements - 1);
        case 3: return filled (StateXmlReader::Limits().maxAttributes / StateXmlReader::Limits().maxAttributesPerElement);
        case 4: return hangingChunk();
        default: return largestSave();
    }
}

const char* const chunkNames[] { "saved state", "longest labels", "most elements", "most attributes", "hanging chunk", "largest save" };

void StateRead (benchmark::State& state)
{
    const auto chunk = chunkFor ((int) state.range (0));
    const bool accepted = StateXmlReader::readChunk (chunk.getData(), (int) chunk.getSize()) != nullptr;
    const auto label = juce::String (chunkNames[state.range (0)]) + ", " + juce::String (chunk.getSize()) + " bytes, "
                       + (accepted ? "accepted" : "refused");
    state.SetLabel (label.toStdString());
    for (auto _ : state)
        benchmark::DoNotOptimize (StateXmlReader::readChunk (chunk.getData(), (int) chunk.getSize()));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) chunk.getSize());
}

void StateLoad (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    VandrellAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    const auto chunk = chunkFor ((int) state.range (0));
    state.SetLabel (chunkNames[state.range (0)]);
    for (auto _ : state)
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
}
} // namespace

BENCHMARK (StateRead)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
BENCHMARK (StateLoad)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
