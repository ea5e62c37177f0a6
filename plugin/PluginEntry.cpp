#include "processor/VandrellAudioProcessor.h"

// The VST3 wrapper calls this once per plug-in instance and owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Vandrell::VandrellAudioProcessor();
}
