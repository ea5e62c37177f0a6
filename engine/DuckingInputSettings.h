#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace Vandrell
{
// Sidechain inputs of both engines; index 0 to 3 everywhere in code.
constexpr int numSidechainInputs = 4;

// The "Duck Amount" parameter's default, as a depth from 0 to 1 (100 %).
constexpr float defaultDuckAmount = 1.0f;

// The one rule by which both engines take a duck amount: limited to 0 to 1, and a value
// that is not finite becomes the parameter's default.
inline float sanitisedDuckAmount (float amount) noexcept
{
    return std::isfinite (amount) ? juce::jlimit (0.0f, 1.0f, amount) : defaultDuckAmount;
}

// One sidechain input's settings as the engines take them. The processor fills all
// four records from the parameters before an engine uses them, so these defaults only
// describe a freshly built engine.
struct DuckingInputSettings
{
    bool enabled = false;
    float duckAmount = defaultDuckAmount; // 0 to 1
    float attackTime = 0.0f;  // ms
    float releaseTime = 100.0f; // ms, already converted from the tempo when synced
    float holdTime = 0.0f;    // ms
    juce::int32 releaseShape = 1; // ReleaseShape index
    bool muteEnabled = false;
    float muteLength = 5.0f;  // ms
    float lookahead = 0.0f;   // ms, 0 to 25
};
} // namespace Vandrell
