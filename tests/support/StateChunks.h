#pragma once

#include <juce_core/juce_core.h>

#include <string>

// State chunks framed by hand, for tests that hand the processor, the plug-in or the host tool
// a chunk no save would write: the magic word, a byte count, the text and a closing zero byte.
namespace Vandrell::Testing
{
// The processor's chunk magic: "VC2!" read as a little-endian word.
constexpr juce::uint32 chunkMagic = 0x21324356;

// Any magic, any count and any bytes (valid UTF-8 or not), with or without the zero byte.
inline juce::MemoryBlock rawChunk (juce::uint32 magic, juce::uint32 count, const std::string& bytes, bool terminate = true)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) count);
    out.write (bytes.data(), bytes.size());
    if (terminate)
        out.writeByte (0);
    return out.getMemoryBlock();
}

// The chunk a processor save frames around `bytes`: the count is the text's length.
inline juce::MemoryBlock rawChunk (const std::string& bytes)
{
    return rawChunk (chunkMagic, (juce::uint32) bytes.size(), bytes);
}

// The size of the plug-in's chunk at the start of a component's data (the chunk followed by the
// VST3 wrapper's own section): header, text, zero byte.
inline size_t pluginChunkSize (const juce::MemoryBlock& component)
{
    return (size_t) juce::ByteOrder::littleEndianInt (component.begin() + 4) + 9;
}

// The plug-in's chunk at the start of a component's data.
inline juce::MemoryBlock pluginChunk (const juce::MemoryBlock& component)
{
    return { component.getData(), pluginChunkSize (component) };
}
} // namespace Vandrell::Testing
