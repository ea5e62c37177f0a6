#include "engine/SidechainFilters.h"

#include "engine/PeakFollower.h"

#include <cmath>

namespace Vandrell
{
float SidechainDcBlocker::coefficientFor (double sampleRate) noexcept
{
    const auto c = 1.0 - juce::MathConstants<double>::twoPi * 10.0 / sampleRate;
    return (float) juce::jlimit (0.9, 0.9999, c);
}

//==============================================================================
void SidechainFilters::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        hpFilters[(size_t) i].reset();
        lpFilters[(size_t) i].reset();
    }

    updateAllSidechainFilters();

    for (auto& blocker : dcBlockers)
        blocker.coefficient = SidechainDcBlocker::coefficientFor (sampleRate);

    peakRelease = std::exp (-1.0f / (0.05f * (float) sampleRate)); // 50 ms
}

void SidechainFilters::reset() noexcept
{
    for (int i = 0; i < numSidechainInputs; ++i)
    {
        hpFilters[(size_t) i].reset();
        lpFilters[(size_t) i].reset();
        dcBlockers[(size_t) i].reset();
    }

    prePeak.fill (0.0f);
    postPeak.fill (0.0f);
}

void SidechainFilters::setHighPassEnabled (int input, bool on) noexcept
{
    if (isValid (input))
        hpEnabled[(size_t) input] = on;
}

void SidechainFilters::setLowPassEnabled (int input, bool on) noexcept
{
    if (isValid (input))
        lpEnabled[(size_t) input] = on;
}

void SidechainFilters::setHighPassFrequency (int input, float hz) noexcept
{
    if (isValid (input) && std::abs (hz - hpFreq[(size_t) input]) > 0.1f)
    {
        hpFreq[(size_t) input] = hz;
        updateSidechainFilters (input);
    }
}

void SidechainFilters::setLowPassFrequency (int input, float hz) noexcept
{
    if (isValid (input) && std::abs (hz - lpFreq[(size_t) input]) > 0.1f)
    {
        lpFreq[(size_t) input] = hz;
        updateSidechainFilters (input);
    }
}

void SidechainFilters::setHighPassSlope (int input, int slope) noexcept
{
    if (isValid (input) && slope != hpSlope[(size_t) input])
    {
        hpSlope[(size_t) input] = slope;
        updateSidechainFilters (input);
    }
}

void SidechainFilters::setLowPassSlope (int input, int slope) noexcept
{
    if (isValid (input) && slope != lpSlope[(size_t) input])
    {
        lpSlope[(size_t) input] = slope;
        updateSidechainFilters (input);
    }
}

void SidechainFilters::updateSidechainFilters (int input) noexcept
{
    if (! isValid (input))
        return;

    const auto i = (size_t) input;
    hpFilters[i].setCoefficients (makeButterworthHighPass (sampleRate, (double) hpFreq[i]));
    lpFilters[i].setCoefficients (makeButterworthLowPass (sampleRate, (double) lpFreq[i]));
}

void SidechainFilters::updateAllSidechainFilters() noexcept
{
    for (int i = 0; i < numSidechainInputs; ++i)
        updateSidechainFilters (i);
}

int SidechainFilters::getFilterStageCount (int input, bool highPass) const noexcept
{
    if (! isValid (input))
        return 0;

    return FilterCascade::stageCountForSlope (highPass ? hpSlope[(size_t) input] : lpSlope[(size_t) input]);
}

float SidechainFilters::process (int input, float x) noexcept
{
    const auto i = (size_t) input;
    const auto hp = hpEnabled[i];
    const auto lp = lpEnabled[i];

    if (! hp && ! lp)
        return x;

    // Far beyond any real signal, but it keeps a huge finite sample from overflowing a
    // stage (or the restore) into infinity and latching the state.
    x = juce::jlimit (-maxInputLevel, maxInputLevel, x);

    prePeak[i] = followPeak (prePeak[i], std::abs (x), peakRelease);

    if (hp)
        x = hpFilters[i].processSample (x, FilterCascade::stageCountForSlope (hpSlope[i]));

    if (lp)
        x = lpFilters[i].processSample (x, FilterCascade::stageCountForSlope (lpSlope[i]));

    x = dcBlockers[i].process (x);

    postPeak[i] = followPeak (postPeak[i], std::abs (x), peakRelease);

    // Level restore: never lowers, raises by at most 20 dB.
    if (postPeak[i] > 0.000001f)
        x *= juce::jlimit (1.0f, 10.0f, prePeak[i] / postPeak[i]);

    return x;
}
} // namespace Vandrell
