// States a host hands the built plug-in that it accepts must come back from the host's next
// save as states that reopen the same: the project saved after such a load reopens as it was.

#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

using namespace Vandrell::Host;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

// A host state with the plug-in's chunk inside it replaced by `chunk`: the component's data is
// the plug-in's chunk followed by the VST3 wrapper's own trailer.
juce::MemoryBlock withPluginChunk (const juce::MemoryBlock& hostState, const juce::MemoryBlock& chunk)
{
    // JUCE's parser is safe on this text: JUCE has just written it.
    auto root = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = root->getChildByName ("IComponent");
    juce::MemoryBlock data;
    data.fromBase64Encoding (component->getAllSubText());
    const auto oldSize = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + 4) + 9;

    juce::MemoryBlock replaced (chunk);
    replaced.append (static_cast<const char*> (data.getData()) + oldSize, data.getSize() - oldSize);
    component->deleteAllTextElements();
    component->addTextElement (replaced.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*root, result);
    return result;
}

juce::MemoryBlock chunkOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string repeated (const std::string& piece, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}
} // namespace

TEST (StateReload, AcceptedStatesReopenFromTheHostsNextSave)
{
    struct Case { const char* what; std::string text; };
    const Case cases[] {
        { "410 elements the format does not define",
          "<Parameters><PARAM id=\"outputGain\" value=\"-7\"/>" + repeated ("<Unknown/>", 410) + "</Parameters>" },
        { "a label of 30000 x U+00E9",
          "<Parameters><PARAM id=\"outputGain\" value=\"-7\"/><SidechainLabels label0=\"" + repeated ("\xc3\xa9", 30000)
              + "\"/></Parameters>" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        auto first = LoadedPlugin::load (bundle, 48000.0, 512, error);
        ASSERT_NE (first, nullptr) << error;
        ASSERT_TRUE (first->loadState (withPluginChunk (first->saveState(), chunkOf (c.text)))) << c.what;
        ASSERT_EQ (first->findParameter ("Output Gain")->getCurrentValueAsText(), "-7.0") << c.what;

        // The project saved after the load, reopened in a fresh instance.
        const auto project = first->saveState();
        auto second = LoadedPlugin::load (bundle, 48000.0, 512, error);
        ASSERT_NE (second, nullptr) << error;
        ASSERT_TRUE (second->loadState (project)) << c.what;
        EXPECT_EQ (second->findParameter ("Output Gain")->getCurrentValueAsText(), "-7.0") << c.what;
        EXPECT_EQ (second->saveState(), project) << c.what;
    }
}
