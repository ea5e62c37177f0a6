#include "processor/StateXmlReader.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Vandrell::StateXmlReader
{
namespace
{
constexpr juce::uint32 chunkMagic = 0x21324356; // "VC2!", as copyXmlToBinary writes it

// JUCE writes every character outside its small set of plain ASCII as a character reference,
// control characters included ("&#1;"), and XML 1.0 forbids those. Before expat sees such a
// text, each of those references is rewritten to a stand-in from a block of 32 code points that
// XML allows and that the text uses nowhere, and the stand-ins are turned back afterwards. The
// block is the noncharacters U+FDD0..U+FDEF, or else the first free block of 32 in the private
// use planes 15 and 16. Slot c stands for control character c, slot 0 for U+FFFE and slot 9 for
// U+FFFF, the two other code points XML refuses that JUCE can write.
constexpr juce::uint32 standInSlots = 32;
constexpr juce::uint32 privateUseStart = 0xf0000;
constexpr int numStandInBlocks = 1 + (int) ((0x110000 - privateUseStart) / standInSlots);

juce::uint32 standInBlockStart (int block)
{
    return block == 0 ? 0xfdd0 : privateUseStart + standInSlots * (juce::uint32) (block - 1);
}

int standInBlockOf (juce::uint32 c)
{
    if (c >= 0xfdd0 && c < 0xfdd0 + standInSlots)
        return 0;
    return c >= privateUseStart && c < 0x110000 ? 1 + (int) ((c - privateUseStart) / standInSlots) : -1;
}

bool isForbiddenInXml (juce::uint32 c)
{
    return (c >= 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff;
}

juce::uint32 slotFor (juce::uint32 c)
{
    return c == 0xfffe ? 0u : c == 0xffff ? 9u : c;
}

juce::uint32 characterForSlot (juce::uint32 slot)
{
    return slot == 0 ? 0xfffe : slot == 9 ? 0xffff : slot;
}

// Parses "&#123;" or "&#x7B;" at text[i]; returns the reference's length, 0 when there is none.
size_t parseCharacterReference (const std::string_view text, size_t i, juce::uint32& value)
{
    if (text.compare (i, 2, "&#") != 0)
        return 0;

    size_t j = i + 2;
    const bool hex = j < text.size() && text[j] == 'x';
    if (hex)
        ++j;

    const size_t firstDigit = j;
    juce::uint64 v = 0;
    for (; j < text.size() && j - firstDigit < 10; ++j)
    {
        const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[j])
                              : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
        if (digit < 0)
            break;
        v = v * (hex ? 16u : 10u) + (juce::uint64) digit;
    }

    if (j == firstDigit || j >= text.size() || text[j] != ';' || v > 0x10ffff)
        return 0;

    value = (juce::uint32) v;
    return j + 1 - i;
}

// The first code point of the stand-in block, when the text holds references that XML forbids
// and they were rewritten into `rewritten`; 0 when the text is parsed as it stands; -1 when the
// text is refused because it leaves no block free.
juce::int64 replaceForbiddenReferences (const std::string_view text, std::string& rewritten)
{
    bool forbidden = false;
    for (size_t i = text.find ("&#"); i != std::string_view::npos && ! forbidden; i = text.find ("&#", i + 2))
    {
        juce::uint32 value = 0;
        forbidden = parseCharacterReference (text, i, value) > 0 && isForbiddenInXml (value);
    }

    // Inside a CDATA section a reference is plain text; such a text is left to expat.
    if (! forbidden || text.find ("<![") != std::string_view::npos)
        return 0;

    std::vector<bool> used ((size_t) numStandInBlocks, false);
    auto markUsed = [&used] (juce::uint32 c)
    {
        if (const auto block = standInBlockOf (c); block >= 0)
            used[(size_t) block] = true;
    };

    const auto* const end = text.data() + text.size();
    for (size_t i = 0; i < text.size();)
    {
        juce::uint32 value = 0;
        if (const auto length = parseCharacterReference (text, i, value); length > 0)
        {
            markUsed (value);
            i += length;
            continue;
        }

        juce::CharPointer_UTF8 p (text.data() + i);
        markUsed ((juce::uint32) p.getAndAdvance());
        const char* next = p.getAddress();
        i = (size_t) (std::min (next, end) - text.data());
    }

    int block = 0;
    while (block < numStandInBlocks && used[(size_t) block])
        ++block;
    if (block == numStandInBlocks)
        return -1;

    const auto base = standInBlockStart (block);
    rewritten.clear();
    rewritten.reserve (text.size() + 16);
    for (size_t i = 0; i < text.size();)
    {
        juce::uint32 value = 0;
        const size_t length = parseCharacterReference (text, i, value);
        if (length > 0 && isForbiddenInXml (value))
        {
            rewritten += "&#x";
            const auto standIn = base + slotFor (value);
            for (int shift = 20; shift >= 0; shift -= 4)
                rewritten += "0123456789abcdef"[(standIn >> shift) & 0xf];
            rewritten += ';';
            i += length;
        }
        else
        {
            rewritten += text[i++];
        }
    }
    return base;
}

class TreeBuilder
{
public:
    TreeBuilder (const Limits& l, juce::uint32 firstStandIn) : limits (l), standInBase (firstStandIn) {}

    std::unique_ptr<juce::XmlElement> parse (const char* text, size_t length)
    {
        // The encoding is UTF-8 whatever the declaration says, as it is for JUCE's reader.
        auto* parser = XML_ParserCreate ("UTF-8");
        if (parser == nullptr)
            return {};

        this->xmlParser = parser;
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetCharacterDataHandler (parser, characters);
        // A state never declares a document type: that is where entities (and their
        // expansion attacks) and external references would come from.
        XML_SetStartDoctypeDeclHandler (parser, startDoctype);

        const bool parsed = XML_Parse (parser, text, (int) length, XML_TRUE) == XML_STATUS_OK;
        XML_ParserFree (parser);

        if (! parsed || refused || root == nullptr)
            return {};

        return std::move (root);
    }

private:
    static void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (user)->start (name, attributes);
    }

    static void XMLCALL endElement (void* user, const XML_Char*)
    {
        auto& self = *static_cast<TreeBuilder*> (user);
        self.addPendingText();
        if (! self.open.empty())
        {
            self.open.back().attachChildren();
            self.open.pop_back();
        }
    }

    static void XMLCALL characters (void* user, const XML_Char* s, int length)
    {
        auto& self = *static_cast<TreeBuilder*> (user);
        if (! self.open.empty())
            self.pendingText.append (s, (size_t) length);
    }

    static void XMLCALL startDoctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (user)->refuse();
    }

    void refuse()
    {
        refused = true;
        XML_StopParser (xmlParser, XML_FALSE);
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if (refused)
            return;

        addPendingText();

        int numAttributes = 0;
        while (attributes[2 * numAttributes] != nullptr)
            ++numAttributes;

        numElements += 1;
        totalAttributes += numAttributes;
        const auto tagName = juce::String::fromUTF8 (name);
        if (numElements > limits.maxElements || (int) open.size() >= limits.maxDepth
            || numAttributes > limits.maxAttributesPerElement || totalAttributes > limits.maxAttributes
            || ! juce::XmlElement::isValidXmlName (tagName))
        {
            refuse();
            return;
        }

        auto element = std::make_unique<juce::XmlElement> (tagName);

        for (int i = 0; i < numAttributes; ++i)
        {
            const auto attributeName = juce::String::fromUTF8 (attributes[2 * i]);
            if (! juce::XmlElement::isValidXmlName (attributeName))
            {
                refuse();
                return;
            }

            // expat has refused duplicates, so each call appends, in document order.
            element->setAttribute (juce::Identifier (attributeName), toString (attributes[2 * i + 1], std::strlen (attributes[2 * i + 1])));
        }

        auto* raw = element.get();
        if (open.empty())
            root = std::move (element);
        else
            open.back().children.push_back (std::move (element));
        open.push_back ({ raw, {} });
    }

    // Text between tags becomes a text element unless it is only whitespace, as in JUCE.
    void addPendingText()
    {
        if (pendingText.empty() || open.empty())
        {
            pendingText.clear();
            return;
        }

        auto text = toString (pendingText.data(), pendingText.size());
        pendingText.clear();
        if (text.containsNonWhitespaceChars())
            open.back().children.emplace_back (juce::XmlElement::createTextElement (text));
    }

    juce::String toString (const char* utf8, size_t length) const
    {
        if (length == 0)
            return {};

        if (standInBase == 0)
            return juce::String::fromUTF8 (utf8, (int) length);

        // A stand-in takes at least as many bytes as the character it stands for.
        std::string mapped (length, '\0');
        juce::CharPointer_UTF8 out (mapped.data());
        for (juce::CharPointer_UTF8 in (utf8); in.getAddress() < utf8 + length;)
        {
            const auto c = (juce::uint32) in.getAndAdvance();
            out.write ((juce::juce_wchar) (c - standInBase < standInSlots ? characterForSlot (c - standInBase) : c));
        }
        return juce::String::fromUTF8 (mapped.data(), (int) (out.getAddress() - mapped.data()));
    }

    const Limits& limits;
    const juce::uint32 standInBase; // 0: no stand-ins in the text
    XML_Parser xmlParser = nullptr;
    std::unique_ptr<juce::XmlElement> root;
    // An element being read, and its children so far: XmlElement's own append walks the whole
    // list of children each time, so they are attached, first to last, when the element ends.
    struct OpenElement
    {
        juce::XmlElement* element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;

        void attachChildren()
        {
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                element->prependChildElement (child->release());
            children.clear();
        }
    };

    std::vector<OpenElement> open;
    std::string pendingText;
    int numElements = 0, totalAttributes = 0;
    bool refused = false;
};
} // namespace

std::unique_ptr<juce::XmlElement> readText (const char* utf8, size_t numBytes, const Limits& limits)
{
    if (utf8 == nullptr)
        return {};

    // The text ends at its first zero byte, as a juce::String made from it would.
    if (const auto* zero = static_cast<const char*> (std::memchr (utf8, 0, numBytes)))
        numBytes = (size_t) (zero - utf8);

    // Text written by other tools may begin with a byte-order mark or with whitespace, which
    // XML allows nowhere before a declaration: both are skipped, in any mix.
    for (;;)
    {
        if (numBytes >= 3 && std::memcmp (utf8, "\xef\xbb\xbf", 3) == 0)
        {
            utf8 += 3;
            numBytes -= 3;
        }
        else if (numBytes > 0 && (*utf8 == ' ' || *utf8 == '\t' || *utf8 == '\n' || *utf8 == '\r'))
        {
            ++utf8;
            --numBytes;
        }
        else
        {
            break;
        }
    }

    if (numBytes == 0 || numBytes > limits.maxTextBytes
        || ! juce::CharPointer_UTF8::isValidString (utf8, (int) numBytes))
        return {};

    std::string rewritten;
    const auto standInBase = replaceForbiddenReferences ({ utf8, numBytes }, rewritten);
    if (standInBase < 0)
        return {};

    TreeBuilder builder (limits, (juce::uint32) standInBase);
    return standInBase > 0 ? builder.parse (rewritten.data(), rewritten.size()) : builder.parse (utf8, numBytes);
}

std::unique_ptr<juce::XmlElement> readChunk (const void* data, int sizeInBytes, const Limits& limits)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != chunkMagic)
        return {};

    const auto count = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (count <= 0)
        return {};

    return readText (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, count), limits);
}
} // namespace Vandrell::StateXmlReader
