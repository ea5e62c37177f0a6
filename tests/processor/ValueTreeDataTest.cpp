// juce::ValueTree::readFromData as this project builds it: the binary form is checked whole
// before it is read. Every tree that writeToStream writes reads back; data that is not such a
// tree, whatever its counts claim, reads as an invalid tree.

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock written (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::ValueTree read (const juce::MemoryBlock& block) { return juce::ValueTree::readFromData (block.getData(), block.getSize()); }

juce::ValueTree chain (int depth)
{
    juce::ValueTree root { "level" };
    auto node = root;
    for (int i = 1; i < depth; ++i)
    {
        juce::ValueTree child { "level" };
        node.appendChild (child, nullptr);
        node = child;
    }
    return root;
}

// Every kind of value a tree stores, arrays nested, and children with children.
juce::ValueTree everyKindOfValue()
{
    juce::ValueTree tree { "Root" };
    tree.setProperty ("int", -123456, nullptr);
    tree.setProperty ("int64", juce::int64 { 1 } << 40, nullptr);
    tree.setProperty ("double", 0.1, nullptr);
    tree.setProperty ("true", true, nullptr);
    tree.setProperty ("false", false, nullptr);
    tree.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f dich \xe2\x82\xac")), nullptr);
    tree.setProperty ("empty", juce::String(), nullptr);
    tree.setProperty ("void", juce::var(), nullptr);
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("\0\1\2\3", 4)), nullptr);

    juce::Array<juce::var> inner { 1, "two", juce::var() };
    juce::Array<juce::var> outer { juce::var (inner), 3.5, juce::var (juce::Array<juce::var>()) };
    tree.setProperty ("array", outer, nullptr);

    juce::ValueTree child { "Child" };
    child.setProperty ("x", 1, nullptr);
    child.appendChild (juce::ValueTree { "Grandchild" }, nullptr);
    tree.appendChild (child, nullptr);
    tree.appendChild (juce::ValueTree { "Empty" }, nullptr);
    return tree;
}
} // namespace

TEST (ValueTreeData, EveryTreeItWritesReadsBack)
{
    for (const auto& tree : { everyKindOfValue(), juce::ValueTree { "Alone" }, chain (200) })
    {
        const auto back = read (written (tree));
        ASSERT_TRUE (back.isValid());
        EXPECT_TRUE (back.isEquivalentTo (tree)) << tree.toXmlString();
    }

    // An empty binary value (compared apart: JUCE compares empty blocks through a null pointer).
    juce::ValueTree withEmptyBinary { "Root" };
    withEmptyBinary.setProperty ("noBytes", juce::var (juce::MemoryBlock()), nullptr);
    const auto emptyBinary = read (written (withEmptyBinary))["noBytes"];
    ASSERT_TRUE (emptyBinary.isBinaryData());
    EXPECT_EQ (emptyBinary.getBinaryData()->getSize(), 0u);

    // Bytes after the tree are not part of it.
    auto trailing = written (everyKindOfValue());
    trailing.append ("junk", 4);
    EXPECT_TRUE (read (trailing).isEquivalentTo (everyKindOfValue()));
}

TEST (ValueTreeData, EveryCutOfATreeReadsAsInvalid)
{
    const auto whole = written (everyKindOfValue());
    for (size_t size = 0; size < whole.getSize(); ++size)
        EXPECT_FALSE (juce::ValueTree::readFromData (whole.getData(), size).isValid()) << size << " of " << whole.getSize() << " bytes";
}

TEST (ValueTreeData, CountsBeyondTheBytesReadAsInvalid)
{
    auto block = [] (std::initializer_list<int> values)
    {
        juce::MemoryBlock b;
        for (auto v : values)
        {
            const auto byte = (char) v;
            b.append (&byte, 1);
        }
        return b;
    };

    // "T", then property and child counts and values in the form writeToStream uses: a count
    // is a byte giving its length, then that many little-endian bytes, the top bit of the
    // first byte marking it negative.
    const struct
    {
        const char* what;
        juce::MemoryBlock data;
    } cases[] = {
        { "2^31-1 properties", block ({ 'T', 0, 4, 0xff, 0xff, 0xff, 0x7f, 'a', 0, 0, 0 }) },
        { "a count of -2^31, which cannot be negated", block ({ 'T', 0, 0x84, 0, 0, 0, 0x80, 0 }) },
        { "a count five bytes long", block ({ 'T', 0, 5, 1, 0, 0, 0, 0, 0 }) },
        { "2^31-1 children", block ({ 'T', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f, 'C', 0, 0, 0 }) },
        { "an array claiming 10^8 elements", block ({ 'T', 0, 1, 1, 'a', 0, 1, 6, 7, 4, 0, 0xe1, 0xf5, 0x05, 0 }) },
        { "an array whose elements overrun its value", block ({ 'T', 0, 1, 1, 'a', 0, 1, 3, 7, 1, 1, 1, 5, 0 }) },
        { "a value longer than the data", block ({ 'T', 0, 1, 1, 'a', 0, 2, 0x10, 0x27, 8, 0, 0 }) },
        { "an int value of three bytes", block ({ 'T', 0, 1, 1, 'a', 0, 1, 3, 1, 0, 0, 0 }) },
        { "a string without its terminator", block ({ 'T', 0, 1, 1, 'a', 0, 1, 3, 5, 'h', 'i', 0 }) },
        { "a property without a name", block ({ 'T', 0, 1, 1, 0, 1, 1, 2, 0 }) },
        { "a tree without a type", block ({ 0, 0, 0 }) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (read (c.data).isValid()) << c.what;

    // Nesting, of children or of arrays, stops at 256 levels.
    EXPECT_FALSE (read (written (chain (300))).isValid());

    juce::var nested { juce::Array<juce::var>() };
    for (int i = 0; i < 300; ++i)
        nested = juce::Array<juce::var> { nested };
    juce::ValueTree holder { "Holder" };
    holder.setProperty ("nested", nested, nullptr);
    EXPECT_FALSE (read (written (holder)).isValid());
}
