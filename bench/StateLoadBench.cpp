// What a state chunk costs: reading its XML alone ("Read") and the whole setStateInformation
// ("Load"), for a saved state, for the largest chunks the reader accepts (a label of nearly the
// whole text limit; every element, or every attribute, the limits allow, filling the text) and
// for a malformed chunk that once hung JUCE's parser.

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

juce::MemoryBlock chunkFor (int which)
{
    switch (which)
    {
        case 0: return savedState();
        case 1: return longestLabels();
        case 2: return filled (StateXmlReader::Limits().maxElements - 1);
        case 3: return filled (StateXmlReader::Limits().maxAttributes / StateXmlReader::Limits().maxAttributesPerElement);
        default: return hangingChunk();
    }
}

const char* const chunkNames[] { "saved state", "longest labels", "most elements", "most attributes", "hanging chunk" };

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

BENCHMARK (StateRead)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (StateLoad)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
