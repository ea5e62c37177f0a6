// libFuzzer target: any byte string handed to setStateInformation must leave the processor
// whole, its parameters in range, and able to save and restore itself again.

#include "processor/VandrellAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>

namespace
{
// Made once and never destroyed: libFuzzer leaves through exit(), and JUCE's shutdown must not
// run after the statics it relies on are gone.
Vandrell::VandrellAudioProcessor& processor()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new Vandrell::VandrellAudioProcessor();
    juce::ignoreUnused (juceInitialiser);
    return *instance;
}

void checkParametersInRange (Vandrell::VandrellAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float value = parameter->getValue();
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();
    p.setStateInformation (data, (int) juce::jmin<size_t> (size, 1 << 20));
    checkParametersInRange (p);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    checkParametersInRange (p);
    return 0;
}
