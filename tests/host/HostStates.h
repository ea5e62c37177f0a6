#pragma once

// Host states as the host tool saves them (a <VST3PluginState> document whose <IComponent>
// holds the component's data in base64), taken apart and put back with one piece replaced,
// and loaded by the built tool in a process of its own.
//
// The component's data is the plug-in's chunk (magic word, little-endian count, text, zero
// byte) followed by the VST3 wrapper's own private section.

#include "tests/host/ToolProcess.h"
#include "tests/support/StateChunks.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Vandrell::Testing
{
// The component's data inside a host state. JUCE's parser is safe on the document: JUCE has
// just written it.
inline juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    auto root = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock data;
    data.fromBase64Encoding (root->getChildByName ("IComponent")->getAllSubText());
    return data;
}

// The host state with the component's data replaced by `component`.
inline juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    auto root = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* element = root->getChildByName ("IComponent");
    element->deleteAllTextElements();
    element->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*root, result);
    return result;
}

// The host state with the plug-in's chunk replaced by `chunk`, the wrapper's section kept.
inline juce::MemoryBlock withPluginChunk (const juce::MemoryBlock& hostState, const juce::MemoryBlock& chunk)
{
    const auto component = componentState (hostState);
    const auto oldSize = pluginChunkSize (component);
    juce::MemoryBlock replaced (chunk);
    replaced.append (component.begin() + oldSize, component.getSize() - oldSize);
    return withComponentState (hostState, replaced);
}

// The built host tool's `load-state` on the built bundle and `state`, written to a file, in a
// process of its own: a crash reads as its signal, never as success, and a hang is killed
// after `seconds`.
inline ToolResult runLoadState (const juce::MemoryBlock& state, int seconds)
{
    juce::TemporaryFile file (".bin");
    if (! file.getFile().replaceWithData (state.getData(), state.getSize()))
        return {};
    return ToolProcess::run ({ VANDRELL_HOST_TOOL, "load-state", VANDRELL_TEST_BUNDLE, file.getFile().getFullPathName() }, {}, seconds * 1000);
}
} // namespace Vandrell::Testing
