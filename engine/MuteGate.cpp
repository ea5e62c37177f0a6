/*
 * Steps one input's mute window per sample. processBroadband follows the sidechain level, arms on
 * a rising onset, opens the window through tryOpenWindow and ramps it through advanceWindow, then
 * starts the hold-off when a window ends. prepare and setSettings supply the decay and window
 * length that it reads.
 */
#include "engine/MuteGate.h"

#include "engine/PeakFollower.h"
#include "engine/SampleCount.h"

#include <cmath>

namespace Vandrell
{
int MuteGate::fadeSamplesFor (double sampleRate) noexcept
{
    // At 44.1 kHz, 22.05 samples truncate to 22.
    return SampleCount::truncated (SampleCount::fromMs (0.5, sampleRate));
}

int MuteGate::holdoffSamplesFor (double sampleRate) noexcept
{
    return juce::jmin (maxLengthSamples, SampleCount::truncated (SampleCount::fromMs (50.0, sampleRate)));
}

void MuteGate::prepare (double sampleRate) noexcept
{
    // A per-sample factor: at 48 kHz the level falls to 1/e after 480 samples.
    levelDecay = std::exp (-1.0f / (0.01f * (float) sampleRate)); // 10 ms
}

void MuteGate::reset() noexcept
{
    muting = false;
    remaining = 0;
    gain = 1.0f;
    level = 0.0f;
    previousLevel = 0.0f;
    onsetPending = false;
    onsetCountdown = 0;
    armed = false;
    crossingWait = 0;
    holdoffRemaining = 0;
    rearmed = true;
}

void MuteGate::setSettings (bool muteEnabled, float lookaheadMs, float muteLengthMs, double sampleRate) noexcept
{
    const auto wasEnabled = enabled;
    enabled = muteEnabled;

    const auto windowMs = lookaheadMs + muteLengthMs;
    // A 5 ms lookahead plus a 20 ms mute at 48 kHz gives 1200 samples.
    lengthSamples = juce::jlimit (0, maxLengthSamples, SampleCount::truncated (SampleCount::fromMs (windowMs, sampleRate)));

    if (! muteEnabled)
    {
        reset();
    }
    else if (! wasEnabled)
    {
        level = 0.0f;
        previousLevel = 0.0f;
    }
}

void MuteGate::followLevel (float x) noexcept
{
    level = followPeak (level, std::abs (x), levelDecay);
}

bool MuteGate::tryOpenWindow (float previousMain, float main) noexcept
{
    const auto crossed = (previousMain >= 0.0f && main < 0.0f) || (previousMain < 0.0f && main >= 0.0f);
    --crossingWait;

    if (crossed || std::abs (main) < quietMainLevel || crossingWait <= 0)
    {
        remaining = lengthSamples;
        armed = false;
        muting = true;
        return true;
    }

    return false;
}

bool MuteGate::advanceWindow (int fadeSamples) noexcept
{
    const auto length = lengthSamples;
    const auto left = remaining;
    const auto fade = (float) juce::jmax (1, fadeSamples);
    const auto fadeLength = juce::jmax (1, fadeSamples);

    // Trace with length 100 and fade 22: left 100 gives 1, left 79 gives 1/22, left 78 down to 22
    // give 0, and left 1 gives 21/22, after which the window ends. A length of 0 ends at once at
    // gain 1.
    if (left > length - fadeLength)
        gain = 1.0f - (float) (length - left) / fade;   // fade down, 1 on the first sample
    else if (left > fadeLength)
        gain = 0.0f;
    else
        gain = 1.0f - (float) left / fade;              // fade up

    remaining = left - 1;

    if (remaining <= 0)
    {
        muting = false;
        gain = 1.0f;
        return true;
    }

    return false;
}

float MuteGate::processBroadband (float x, float main, float previousMain, int fadeSamples, int holdoffSamples) noexcept
{
    if (holdoffRemaining > 0)
        --holdoffRemaining;

    followLevel (x);

    // Only the upward crossing of the onset level arms the gate, so a sidechain that stays loud
    // opens one window, not one per sample.
    if (level >= onsetLevel && previousLevel < onsetLevel && ! muting && ! armed && holdoffRemaining == 0)
    {
        armed = true;
        crossingWait = maxCrossingWait;
    }

    previousLevel = level;

    // Arming and opening can fall on the same sample, and an opened window takes its first gain
    // step just below.
    if (armed)
        tryOpenWindow (previousMain, main);

    if (muting && advanceWindow (fadeSamples))
        holdoffRemaining = holdoffSamples;

    return gain;
}
} // namespace Vandrell
