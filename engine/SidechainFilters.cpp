/*
 * Conditions each sidechain input before detection. Samples are clamped and their peak is
 * recorded, then they pass through the enabled high-pass stages, the low-pass stages and a DC
 * blocker, and are finally raised toward the recorded input peak. The setters store per-input
 * settings and recompute coefficients only on a real change, and processBlock cuts blocks into
 * runs for processRun. Inputs with no filter enabled, or with no channel, pass through untouched.
 */
#include "engine/SidechainFilters.h"

#include "engine/PeakFollower.h"

#include <cmath>

namespace Vandrell
{
float SidechainDcBlocker::coefficientFor (double sampleRate) noexcept
{
    // A one-pole coefficient for about 10 Hz: at 48 kHz, 1 - 2π·10/48000 ≈ 0.99869. The clamp
    // holds it at 0.9 for very low rates and at 0.9999 for very high ones.
    const auto c = 1.0 - juce::MathConstants<double>::twoPi * 10.0 / sampleRate;
    return (float) juce::jlimit (0.9, 0.9999, c);
}

//==============================================================================
void SidechainFilters::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        // Filter states are cleared and coefficients recomputed for the new rate; DC-blocker state
        // and peak followers are left to reset().
        hpFilters[(size_t) i].reset();
        lpFilters[(size_t) i].reset();
    }

    updateAllSidechainFilters();

    for (auto& blocker : dcBlockers)
        blocker.coefficient = SidechainDcBlocker::coefficientFor (sampleRate);

    // Both peak followers share this 50 ms release factor.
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
    // Out-of-range inputs are ignored. Coefficients are rebuilt only for a move beyond 0.1 Hz, and
    // then for both of the input's filters.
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
    // A slope change alters how many cascade stages processRun chains in, through
    // stageCountForSlope.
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
    // Both filters are rebuilt whichever setting changed; neither depends on the enabled flags.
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
    // Only this input's channel is set, so the other inputs' filter and follower states are left
    // untouched by the single-sample call.
    Channels channels {};
    channels[(size_t) input] = &x;
    processBlock (channels, 1);
    return x;
}

void SidechainFilters::processBlock (const Channels& channels, int numSamples) noexcept
{
    // A block two and a half runs long is processed as two full runs and a half run.
    for (int start = 0; start < numSamples; start += runLength)
    {
        Channels run {};

        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i] != nullptr)
                run[i] = channels[i] + start;

        processRun (run, juce::jmin (runLength, numSamples - start));
    }
}

namespace
{
// One stage of each of N independent chains over the same run. The chains are interleaved
// sample by sample so that their recursions overlap instead of each waiting on its own
// previous output.
template <size_t N>
void runStages (FilterCascade::Filter* const* stages, float* const* data, int numSamples) noexcept
{
    for (int n = 0; n < numSamples; ++n)
        for (size_t k = 0; k < N; ++k)
            data[k][n] = stages[k]->processSample (data[k][n]);
}
} // namespace

void SidechainFilters::processRun (const Channels& channels, int numSamples) noexcept
{
    // Each filtered input's stages in the order a sample meets them: high-pass, then low-pass.
    std::array<std::array<Filter*, 2 * FilterCascade::maxStages>, numSidechainInputs> chains {};
    std::array<int, numSidechainInputs> chainLength {};
    int longestChain = 0;

    for (size_t i = 0; i < (size_t) numSidechainInputs; ++i)
    {
        auto* data = channels[i];

        // Such an input keeps a chain length of 0, so it is neither clamped, filtered, DC-blocked
        // nor restored.
        if (data == nullptr || ! (hpEnabled[i] || lpEnabled[i]))
            continue;

        auto& length = chainLength[i];

        // Example: a high-pass of two stages and a low-pass of one give the chain hp0, hp1, lp0,
        // of length 3.
        if (hpEnabled[i])
            for (int s = 0; s < FilterCascade::stageCountForSlope (hpSlope[i]); ++s)
                chains[i][(size_t) length++] = &hpFilters[i].getStage (s);

        if (lpEnabled[i])
            for (int s = 0; s < FilterCascade::stageCountForSlope (lpSlope[i]); ++s)
                chains[i][(size_t) length++] = &lpFilters[i].getStage (s);

        longestChain = juce::jmax (longestChain, length);

        // The limit is far beyond any real signal, but it keeps a huge finite sample from
        // overflowing a stage (or the restore) into infinity and latching the state.
        auto* prePeaks = prePeakRun[i].data();
        auto pre = prePeak[i];

        for (int n = 0; n < numSamples; ++n)
        {
            const auto x = juce::jlimit (-maxInputLevel, maxInputLevel, data[n]);
            data[n] = x;
            pre = followPeak (pre, std::abs (x), peakRelease);
            // The peak is kept per sample so that the restore can compare each filtered sample
            // with the input level at that same instant.
            prePeaks[n] = pre;
        }

        prePeak[i] = pre;
    }

    // Stage by stage over the whole run, the inputs side by side.
    for (int depth = 0; depth < longestChain; ++depth)
    {
        // Example: input 0 with three stages and input 2 with one. Depth 0 runs both through
        // runStages<2>, and depths 1 and 2 run input 0 alone. A depth below longestChain always
        // has at least one input, so count is never 0, and the default case covers four.
        std::array<Filter*, numSidechainInputs> stages {};
        std::array<float*, numSidechainInputs> data {};
        size_t count = 0;

        for (size_t i = 0; i < (size_t) numSidechainInputs; ++i)
        {
            if (chainLength[i] > depth)
            {
                stages[count] = chains[i][(size_t) depth];
                data[count] = channels[i];
                ++count;
            }
        }

        switch (count)
        {
            case 1:  runStages<1> (stages.data(), data.data(), numSamples); break;
            case 2:  runStages<2> (stages.data(), data.data(), numSamples); break;
            case 3:  runStages<3> (stages.data(), data.data(), numSamples); break;
            default: runStages<4> (stages.data(), data.data(), numSamples); break;
        }
    }

    for (size_t i = 0; i < (size_t) numSidechainInputs; ++i)
    {
        if (chainLength[i] == 0)
            continue;

        auto* data = channels[i];
        const auto* prePeaks = prePeakRun[i].data();
        // The blocker and the follower are copied to locals for the loop and written back
        // afterward, carrying their state into the next run.
        auto blocker = dcBlockers[i];
        auto post = postPeak[i];

        for (int n = 0; n < numSamples; ++n)
        {
            auto x = blocker.process (data[n]);
            // The restore scales by the input peak over this filtered peak. An input peak of 0.5
            // against 0.1 gives gain 5; against 0.02 it would ask for 25 and is held at 10. A
            // filtered peak at or below 0.000001 gets no gain.
            post = followPeak (post, std::abs (x), peakRelease);

            // Level restore: never lowers, raises by at most 20 dB.
            if (post > 0.000001f)
                x *= juce::jlimit (1.0f, 10.0f, prePeaks[n] / post);

            data[n] = x;
        }

        dcBlockers[i] = blocker;
        postPeak[i] = post;
    }
}
} // namespace Vandrell
