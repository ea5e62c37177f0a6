#include "processor/VandrellAudioProcessor.h"

#include <fftw3.h>

// The VST3 wrapper calls this once per plug-in instance and owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Vandrell::VandrellAudioProcessor();
}

namespace
{
// FFTW lives inside the module, and its planner keeps its tables until fftwf_cleanup. They are
// freed when the host unloads the module, after every plug-in instance and its plans are gone;
// otherwise each load and unload would leave them behind in the host's process.
struct FftwCleanupOnUnload
{
    ~FftwCleanupOnUnload() { fftwf_cleanup(); }
} fftwCleanupOnUnload;
} // namespace
