#pragma once

// What the state fuzzers share: one processor, prepared once and reused for every input (a load
// must be safe to repeat anyway), and the checks every accepted load must pass.

#include "processor/StateXmlReader.h"
#include "processor/VandrellAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace Vandrell::Fuzzing
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

inline void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzzer: %s\n", what);
        std::abort();
    }
}

// Made once and never destroyed: libFuzzer leaves through exit(), and JUCE's shutdown must not
// run after the statics it relies on are gone.
inline VandrellAudioProcessor& preparedProcessor()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = []
    {
        auto* p = new VandrellAudioProcessor();
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
        return p;
    }();
    juce::ignoreUnused (juceInitialiser);
    return *instance;
}

inline juce::MemoryBlock save (VandrellAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void checkModels (VandrellAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float value = parameter->getValue();
        require (! parameter->isBoolean() || value == 0.0f || value == 1.0f, "a switch reads neither 0 nor 1");
        if (! (std::isfinite (value) && value >= 0.0f && value <= 1.0f))
            std::fprintf (stderr, "state fuzzer: %s = %g\n", parameter->getName (64).toRawUTF8(), (double) value);
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "parameter outside 0..1");
    }

    for (int input = 0; input < numSidechainInputs; ++input)
    {
        const auto& shape = p.spectralEngine.getSpectralShape (input);
        require (shape.getNumPoints() <= 6, "more than six shape points");
        for (int i = 0; i < shape.getNumPoints(); ++i)
        {
            const auto& point = shape.getPoint (i);
            require (point.frequency >= 20.0f && point.frequency <= 20000.0f, "shape frequency out of range");
            require (point.gainDb >= 0.0f && point.gainDb <= 12.0f, "shape gain out of range");
            require (point.q >= 0.1f && point.q <= 10.0f, "shape Q out of range");
            require (point.filterType >= 0 && point.filterType <= 2, "unknown shape filter type");
            require (i == 0 || shape.getPoint (i - 1).frequency <= point.frequency, "shape points not sorted");
        }
    }

    const auto& envelope = p.broadbandEngine.getGainEnvelope();
    const float length = envelope.getLengthMs();
    require (std::isfinite (length) && length > 0.0f, "envelope length not positive");
    require (envelope.getNumPoints() >= 1 && envelope.getNumPoints() <= 16, "envelope point count");
    for (int i = 0; i < envelope.getNumPoints(); ++i)
    {
        const auto point = envelope.getPoint (i);
        require (point.time >= 0.0f && point.time <= length * 1.0001f, "envelope time outside its length");
        require (point.gain >= 0.0f && point.gain <= 1.0f, "envelope gain outside 0..1");
        require (i == 0 || envelope.getPoint (i - 1).time <= point.time, "envelope points not sorted");
    }
}

// After an accepted load: the models are whole, every switch reads exactly 0 or 1, the state
// saves and loads back to the same chunk, and a block of audio comes out finite.
inline void checkAcceptedLoad (VandrellAudioProcessor& p)
{
    checkModels (p);

    // Any save fits the reader's limits with room to spare, so it always loads again.
    const auto saved = save (p);
    const StateXmlReader::Limits limits;
    require (saved.getSize() - 9 <= limits.maxTextBytes / 2, "a saved state takes more than half the reader's text limit");
    require (p.restoreState (saved.getData(), (int) saved.getSize()), "a saved state was refused");
    const auto again = save (p);
    if (again != saved)
    {
        const juce::String first (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
        const juce::String second (static_cast<const char*> (again.getData()) + 8, again.getSize() - 9);
        int at = 0;
        while (at < first.length() && first[at] == second[at])
            ++at;
        std::fprintf (stderr, "state fuzzer: saved   ...%s\nstate fuzzer: reloaded ...%s\n", first.substring (at - 80, at + 80).toRawUTF8(),
                      second.substring (at - 80, at + 80).toRawUTF8());
    }
    require (again == saved, "a saved state did not load back to itself");

    static juce::AudioBuffer<float> buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), blockSize);
    static juce::MidiBuffer midi;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) (i * (c + 1))));
    p.processBlock (buffer, midi);
    for (int c = 0; c < p.getTotalNumOutputChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            require (std::isfinite (buffer.getSample (c, i)), "output not finite");
}
} // namespace Vandrell::Fuzzing
