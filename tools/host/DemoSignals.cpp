/*
 * Builds the demo's two stereo signals in memory, the same on every call: a chord pad with an
 * off-beat noise shaker for the main input, and a pitch-swept kick once per beat for a sidechain.
 */
#include "tools/host/DemoSignals.h"

#include <cmath>

namespace Vandrell::Host
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
}

juce::AudioBuffer<float> makeMusicBed (double sampleRate, int numSamples)
{
    // A sustained pad (A minor, F major, C major, G major, two beats each at 120 BPM) with a
    // soft noise shaker on the off-beats: steady material that makes every duck audible.
    static constexpr double chords[4][3] = { { 220.0, 261.63, 329.63 },
                                             { 174.61, 220.0, 261.63 },
                                             { 261.63, 329.63, 392.0 },
                                             { 196.0, 246.94, 293.66 } };
    // The lengths scale with the rate: at 48000 Hz a chord lasts 48000 samples and a beat 24000.
    const int chordLength = (int) sampleRate; // two beats at 120 BPM
    const int beat = chordLength / 2;

    juce::AudioBuffer<float> bed (2, numSamples);
    // A fixed seed makes the shaker's noise identical on every call.
    juce::Random random (42);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto& chord = chords[(i / chordLength) % 4];
        const double t = i / sampleRate;
        double pad = 0.0;
        for (double f : chord)
            pad += std::sin (twoPi * f * t) + 0.3 * std::sin (twoPi * 2.0 * f * t) + 0.15 * std::sin (twoPi * 3.0 * f * t);
        pad *= 0.12;

        // At 48000 Hz inBeat is 0 at samples 12000, 36000 and so on, halfway through each beat,
        // where the burst starts and then decays with a 0.03 s time constant.
        const int inBeat = (i + beat / 2) % beat; // off-beat shaker
        const double shaker = (random.nextFloat() * 2.0 - 1.0) * 0.08 * std::exp (-inBeat / (0.03 * sampleRate));

        bed.setSample (0, i, (float) (pad + shaker));
        bed.setSample (1, i, (float) (pad * 0.95 + shaker * 0.8));
    }

    return bed;
}

juce::AudioBuffer<float> makeKickPattern (double sampleRate, int numSamples, double bpm)
{
    juce::AudioBuffer<float> kick (2, numSamples);
    kick.clear();

    // At 48000 Hz and 120 BPM a hit starts every 24000 samples and lasts 14400; a hit near the end
    // is cut off at numSamples.
    const int interval = (int) std::lround (sampleRate * 60.0 / bpm);
    const int hitLength = (int) (0.3 * sampleRate);

    for (int start = 0; start < numSamples; start += interval)
    {
        double phase = 0.0;
        for (int i = 0; i < hitLength && start + i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            // The phase is summed sample by sample because the pitch falls from 155 Hz toward 45
            // Hz during the hit.
            phase += twoPi * (45.0 + 110.0 * std::exp (-t * 35.0)) / sampleRate;
            const float s = (float) (0.9 * std::exp (-t * 11.0) * std::sin (phase));
            kick.setSample (0, start + i, s);
            kick.setSample (1, start + i, s);
        }
    }

    return kick;
}
} // namespace Vandrell::Host
