#pragma once

// The VST3 wrapper's own part of a component state, framed by hand: after the plug-in's chunk
// come a zero word, a "JUCEPrivateData" tree in ValueTree's binary form (the wrapper writes one
// property, the bypass), the tree's size as a 64-bit word and the marker "JUCEPrivateData".
// The pieces of the tree format are here too, for trees no save would write.

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <initializer_list>
#include <optional>

namespace Vandrell::Testing
{
inline const char* const privateMarker = "JUCEPrivateData";

inline juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
    {
        const auto byte = (char) v;
        block.append (&byte, 1);
    }
    return block;
}

inline juce::MemoryBlock operator+ (juce::MemoryBlock a, const juce::MemoryBlock& b)
{
    a.append (b.getData(), b.getSize());
    return a;
}

// A terminated name, as the tree format writes types and property names.
inline juce::MemoryBlock text (const char* s) { return { s, std::strlen (s) + 1 }; }

// A count as the tree format writes it (InputStream::readCompressedInt's form).
inline juce::MemoryBlock count (int n)
{
    juce::MemoryOutputStream out;
    out.writeCompressedInt (n);
    return out.getMemoryBlock();
}

// The tree the wrapper writes: its marker type and the bypass.
inline juce::MemoryBlock bypassTree (bool on)
{
    juce::ValueTree tree { privateMarker };
    tree.setProperty ("Bypass", on, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// A private section around `tree`, whose size word says `claimedSize` (the tree's size unless given).
inline juce::MemoryBlock privateSection (const juce::MemoryBlock& tree, std::optional<juce::uint64> claimedSize = {})
{
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    out << tree;
    out.writeInt64 ((juce::int64) claimedSize.value_or (tree.getSize()));
    out.write (privateMarker, std::strlen (privateMarker));
    return out.getMemoryBlock();
}

// A well-formed private tree of about `size` bytes that says bypass on, then holds nothing but
// properties with distinct names of one to three printable characters and empty values (three
// to five bytes each): every name is new to the tree it joins.
inline juce::MemoryBlock manyNamesTree (size_t size)
{
    juce::MemoryOutputStream names;
    int numNames = 0;
    char name[4] {};
    for (int length = 1; length <= 3 && names.getDataSize() < size; ++length)
    {
        const int combinations = length == 1 ? 94 : length == 2 ? 94 * 94 : 94 * 94 * 94;
        for (int n = 0; n < combinations && names.getDataSize() < size; ++n)
        {
            for (int i = 0, rest = n; i < length; ++i, rest /= 94)
                name[i] = (char) ('!' + rest % 94);
            name[length] = 0;
            names.write (name, (size_t) length + 1);
            names.writeByte (0); // an empty value
            ++numNames;
        }
    }

    return text (privateMarker) + count (numNames + 1) + text ("Bypass") + count (1) + bytes ({ 2 })
           + names.getMemoryBlock() + count (0);
}

// A well-formed private tree that says bypass on, then holds `numChildren` empty child trees of
// four bytes each (a one-character type, its terminator, no properties, no children).
inline juce::MemoryBlock manyChildrenTree (int numChildren)
{
    juce::MemoryOutputStream out;
    out << text (privateMarker) << count (1) << text ("Bypass") << count (1) << bytes ({ 2 }) << count (numChildren);
    const char child[] { 'x', 0, 0, 0 };
    out.preallocate ((size_t) numChildren * sizeof (child) + out.getDataSize());
    for (int i = 0; i < numChildren; ++i)
        out.write (child, sizeof (child));
    return out.getMemoryBlock();
}
} // namespace Vandrell::Testing
