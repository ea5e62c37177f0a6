// Both engines take a duck amount by one rule: limited to 0..1, and a value that is not
// finite becomes the parameter's default (100 %), so the two engines never disagree.

#include "engine/BroadbandDuckingEngine.h"
#include "engine/SpectralDuckingEngine.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Vandrell;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Engines
{
    Engines()
    {
        broadband.prepare (rate, blockSize);
        spectral.prepare (rate, blockSize);
    }

    // Input 0 enabled, instant attack; the spectral input ducks the whole band.
    void setAmount (float amount)
    {
        DuckingInputSettings s;
        s.enabled = true;
        s.duckAmount = amount;
        s.attackTime = 0.0f;
        s.releaseTime = 100.0f;
        broadband.setInputSettings (0, s);
        broadband.updateLookahead();

        spectral.setInputSettings (0, amount, 0.0f, 100.0f, 0.0f, 1, true, false, 5.0f, 1, 200.0f, 500.0f, 0.0f);
        spectral.updateLookahead();
    }

    // A loud sidechain under a silent main signal, long enough for the spectral engine's
    // whole-band follower, which hears the sidechain in step with the main audio leaving its
    // frames (2048 samples later).
    void processLoudBlocks()
    {
        const auto kick = std::vector<float> ((size_t) blockSize, 0.8f);
        std::array<const float*, numSidechainInputs> sidechains { kick.data(), nullptr, nullptr, nullptr };

        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int n = 0; n < 6; ++n)
        {
            buffer.clear();
            broadband.process (buffer, sidechains, blockSize);
            buffer.clear();
            spectral.process (buffer, sidechains, blockSize);
        }
    }

    BroadbandDuckingEngine broadband;
    SpectralDuckingEngine spectral;
};
} // namespace

TEST (DuckAmountRule, BothEnginesTakeTheSameAmount)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float given, taken; };
    const Case cases[] {
        { std::numeric_limits<float>::quiet_NaN(), defaultDuckAmount },
        { inf, defaultDuckAmount },
        { -inf, defaultDuckAmount },
        { 1.5f, 1.0f },
        { -0.25f, 0.0f },
        { 0.4f, 0.4f },
    };
    ASSERT_EQ (defaultDuckAmount, 1.0f);

    for (const auto& c : cases)
    {
        Engines engines;
        engines.setAmount (c.given);

        EXPECT_EQ (engines.broadband.getInputSettings (0).duckAmount, c.taken) << c.given;
        EXPECT_EQ (engines.spectral.getInputSettings (0).duckAmount, c.taken) << c.given;

        // And both duck by it.
        engines.processLoudBlocks();
        EXPECT_NEAR (engines.broadband.getInputGainReduction (0), c.taken, 1.0e-6f) << c.given;
        EXPECT_NEAR (engines.spectral.getInputGainReduction (0), c.taken, 1.0e-6f) << c.given;
    }
}
