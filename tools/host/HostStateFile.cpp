#include "tools/host/HostStateFile.h"

#include "processor/StateXmlReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iterator>

namespace Vandrell::Host
{
namespace
{
constexpr const char* payloadNames[] { "IComponent", "IEditController" };

bool isBase64Character (juce::juce_wchar c)
{
    // JUCE's alphabet: '.', the letters, the digits and '+'.
    return c == '.' || c == '+' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isXmlSpace (juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decodes "<byte count>.<characters>" after checking that the count is a plain number within
// the bounds and that the characters that follow hold exactly that many bytes.
juce::String decodePayload (const juce::String& name, const juce::String& text, juce::MemoryBlock& payload)
{
    const auto what = "its " + name + " data";
    const auto trimmed = text.trim();
    const auto dot = trimmed.indexOfChar ('.');
    if (dot <= 0)
        return what + " has no byte count";

    const auto count = trimmed.substring (0, dot);
    if (! count.containsOnly ("0123456789") || count.length() > 12)
        return what + " has a byte count that is not a number (\"" + count.substring (0, 20) + "\")";

    const auto bytes = count.getLargeIntValue();
    if (bytes > maxStatePayloadBytes)
        return what + " says " + count + " bytes, more than a state file can hold";

    juce::int64 numCharacters = 0;
    for (auto p = trimmed.getCharPointer() + (dot + 1); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (isXmlSpace (c))
            continue;
        if (! isBase64Character (c))
            return what + " holds a character that is not base64";
        ++numCharacters;
    }

    // Six bits a character: the whole bytes they hold must be the count (JUCE writes just
    // enough characters; an encoder that pads with one more writes the same bytes).
    const auto held = numCharacters * 6 / 8;
    if (held != bytes)
        return what + " says " + count + " bytes but holds " + juce::String (held);

    // Checked above: the count is within bounds and every character is one JUCE writes.
    if (! payload.fromBase64Encoding (trimmed.removeCharacters (" \t\r\n")) || (juce::int64) payload.getSize() != bytes)
        return what + " cannot be decoded";
    return {};
}
} // namespace

juce::String rewriteHostState (const void* data, size_t numBytes, juce::MemoryBlock& rewritten)
{
    if (numBytes > (size_t) maxStateFileBytes)
        return "it is larger than " + juce::String (maxStateFileBytes) + " bytes";

    // The plug-in's own limits on depth and counts; the text may be as large as the file.
    StateXmlReader::Limits limits;
    limits.maxTextBytes = (size_t) maxStateFileBytes;
    const auto root = StateXmlReader::readChunk (data, (int) numBytes, limits);
    if (root == nullptr)
        return "it is not a well-formed state document within the tool's limits";

    if (! root->hasTagName ("VST3PluginState") || root->getNumAttributes() > 0)
        return "its document is not a <VST3PluginState> without attributes";

    juce::MemoryBlock payloads[std::size (payloadNames)];
    bool present[std::size (payloadNames)] {};

    for (auto* child : root->getChildIterator())
    {
        if (child->isTextElement())
            return "its <VST3PluginState> holds text of its own";

        size_t which = 0;
        while (which < std::size (payloadNames) && ! child->hasTagName (payloadNames[which]))
            ++which;

        const auto name = child->getTagName();
        if (which == std::size (payloadNames))
            return "it holds an element <" + name.substring (0, 40) + "> that a state has not";
        if (present[which])
            return "it holds <" + name + "> twice";
        if (child->getNumAttributes() > 0)
            return "its <" + name + "> has attributes";
        for (auto* grandChild : child->getChildIterator())
            if (! grandChild->isTextElement())
                return "its <" + name + "> holds an element";

        if (const auto why = decodePayload ("<" + name + ">", child->getAllSubText(), payloads[which]); why.isNotEmpty())
            return why;
        present[which] = true;
    }

    if (! present[0])
        return "it holds no <IComponent> data";

    // Text only the tool wrote: the two payloads in JUCE's base64, nothing else.
    juce::XmlElement canonical ("VST3PluginState");
    for (size_t i = 0; i < std::size (payloadNames); ++i)
        if (present[i])
            canonical.createNewChildElement (payloadNames[i])->addTextElement (payloads[i].toBase64Encoding());

    rewritten.reset();
    juce::AudioProcessor::copyXmlToBinary (canonical, rewritten);
    return {};
}
} // namespace Vandrell::Host
