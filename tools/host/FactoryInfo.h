#pragma once

#include <juce_core/juce_core.h>

namespace Vandrell::Host
{
// One class as a VST3 module's factory describes it.
struct FactoryClass
{
    juce::String category, name, subCategories, vendor, version, sdkVersion;
    juce::StringArray cidWords; // the 16-byte class ID as four 32-bit words in hex, e.g. "ABCDEF01"
};

struct FactoryInfo
{
    juce::String vendor, url, email;
    juce::Array<FactoryClass> classes;
    juce::StringArray exportedEntryPoints; // GetPluginFactory, ModuleEntry, ModuleExit where present
};

// Opens the bundle's shared object directly and reads its factory, as a host's scanner does.
// Returns an error message, or an empty string on success.
juce::String readFactoryInfo (const juce::File& bundle, FactoryInfo& result);

juce::File findModuleBinary (const juce::File& bundle);
} // namespace Vandrell::Host
