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
    juce::StringArray exportedEntryPoints; // GetPluginFactory, ModuleEntry/ModuleExit (Linux), InitDll/ExitDll (Windows)
};

// Opens the bundle's shared object directly and reads its factory, as a host's scanner does.
// Returns an error message, or an empty string on success.
juce::String readFactoryInfo (const juce::File& bundle, FactoryInfo& result);

// The module's binary inside a bundle folder (Contents/x86_64-linux/<name>.so on Linux,
// Contents/x86_64-win/<name>.vst3 on Windows); a file given directly is returned as it is.
juce::File findModuleBinary (const juce::File& bundle);
} // namespace Vandrell::Host
