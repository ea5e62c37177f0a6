#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace Vandrell
{
// Reads state text that comes from outside (a host, a project, a preset, a file) into the
// juce::XmlElement tree that juce::AudioProcessor::copyXmlToBinary's text stands for, with a
// parser made for untrusted input (expat) instead of JUCE's own.
//
// Whatever the input, a call finishes in bounded time: the document's size, nesting depth,
// element count and attribute counts are limited, and a document that declares a DOCTYPE (and
// with it entities) is refused. Every document JUCE writes for a ValueTree is read to the same
// tree JUCE's parser builds: attributes in document order, entity and character references
// decoded (control characters included, which JUCE writes as references that XML 1.0 itself
// does not allow), the XML declaration skipped, whitespace-only text between elements dropped.
namespace StateXmlReader
{
// A saved state is 4 to 15 kilobytes for labels of the editor's 8 characters, about 140
// elements four deep and about 320 attributes; with four labels of the longest the processor
// keeps, made of characters that XML writes as ten bytes each, it is about 18 KB. The limits
// leave room for several times that while keeping the worst document they allow to a few
// milliseconds.
struct Limits
{
    size_t maxTextBytes = size_t (128) << 10;
    int maxDepth = 16;
    int maxElements = 512;
    int maxAttributes = 2048;
    int maxAttributesPerElement = 64;
};

// The chunk as copyXmlToBinary writes it: the magic number "VC2!", the text's byte count
// (a count larger than the bytes that follow is cut to them), the UTF-8 text, a zero byte.
// Returns nothing for a chunk that is too short, has another magic number or a count of zero
// or less, whose text is not valid UTF-8, not well-formed XML or beyond the limits.
std::unique_ptr<juce::XmlElement> readChunk (const void* data, int sizeInBytes, const Limits& limits = {});

// The same for bare UTF-8 text; the text ends at numBytes or at its first zero byte. Byte-order
// marks and whitespace before the document are skipped.
std::unique_ptr<juce::XmlElement> readText (const char* utf8, size_t numBytes, const Limits& limits = {});
} // namespace StateXmlReader
} // namespace Vandrell
