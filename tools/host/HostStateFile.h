#pragma once

#include <juce_core/juce_core.h>

// The state a host saves for a VST3 plug-in through JUCE's hosting, as the tool's save-state
// writes it: "VC2!", the text's byte count, then the XML text
//     <VST3PluginState><IComponent>n.base64</IComponent><IEditController>n.base64</IEditController></VST3PluginState>
// where each payload is JUCE's base64: its byte count, a dot, then JUCE's own alphabet.
namespace Vandrell::Host
{
// The largest state file the tool reads. A state of this plug-in is 4 to 20 KB.
constexpr juce::int64 maxStateFileBytes = juce::int64 { 1 } << 20;

// The largest payload a state may carry: what the largest file holds at most.
constexpr juce::int64 maxStatePayloadBytes = maxStateFileBytes / 4 * 3;

// Checks a whole state before any of it reaches JUCE's hosting: the outer document is read by
// the bounded reader (no document type, bounded size, depth and counts), must have exactly the
// shape above (an <IComponent>, an optional <IEditController>, text only, no attributes), and
// every payload's byte count must agree with its characters. The payloads are then decoded and
// written again by the tool into `rewritten`, so that JUCE only ever parses text the tool wrote,
// while the plug-in still receives its payload bytes unchanged.
//
// Returns why the state is refused, or an empty string when `rewritten` holds it.
juce::String rewriteHostState (const void* data, size_t numBytes, juce::MemoryBlock& rewritten);
} // namespace Vandrell::Host
