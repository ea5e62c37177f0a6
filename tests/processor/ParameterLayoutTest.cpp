/*
 * Checks the processor's parameter list against a hand-written table: seven global rows, then the
 * per-input rows repeated for four inputs, each expanded into a full ID and display name. The
 * layout test walks the processor's parameters and the table rows in step, so a parameter that is
 * added, removed or moved in the processor fails at the first index that no longer matches, and
 * the table must be edited in the same order. Further tests check the string form of the ID
 * builders, that indices outside 0 to 3 name no parameter, and that the global and per-input
 * spectral mode parameters are distinct.
 */
#include "processor/VandrellAudioProcessor.h"

#include <gtest/gtest.h>

using namespace Vandrell;

namespace
{
// Selects which JUCE parameter class a row must be; the switch in the layout test has one case for
// each value.
enum class Kind { Float, Bool, Choice };

// One expected parameter; rows in perInput are templates that expectedRows turns into four
// concrete rows.
struct Expected
{
    const char* id;       // for per-input rows: the suffix
    const char* name;     // for per-input rows: the name after "Input N "
    Kind kind;
    // These are compared with the reported range for every row, not only floats, which is why
    // bools give 0 to 1 with interval 1 and choices give 0 to count minus 1, e.g. end 5 for the
    // six release shapes.
    float start, end, interval, skew; // float ranges only
    // Checked twice: against the normalised default mapped back through the range, and against the
    // tree's raw value.
    float defaultValue;   // in the parameter's own units (index for choices, 0/1 for bools)
    const char* label;
    // Empty for non-choice rows; for choice rows the count and each string are compared in order.
    std::vector<const char*> choices;
};

// Expected as the first seven parameters, in this order.
const std::vector<Expected> globals {
    { "outputGain", "Output Gain", Kind::Float, -12, 12, 0.1f, 1, 0, "dB", {} },
    { "spectralMode", "Spectral Mode", Kind::Bool, 0, 1, 1, 1, 0, "", {} },
    { "pumpEnabled", "Pump", Kind::Bool, 0, 1, 1, 1, 0, "", {} },
    { "absoluteZero", "Absolute Zero", Kind::Bool, 0, 1, 1, 1, 0, "", {} },
    { "envelopeMode", "Envelope Mode", Kind::Bool, 0, 1, 1, 1, 0, "", {} },
    { "envelopeTriggerDb", "Envelope Trigger", Kind::Float, -60, -10, 0.1f, 1, -50, "dB", {} },
    { "envelopeLengthMs", "Envelope Length", Kind::Float, 10, 1000, 1, 0.4f, 200, "ms", {} },
};

// Shared by the HP and LP slope rows, so both choice lists must stay identical.
const std::vector<const char*> slopes { "12 dB/oct", "24 dB/oct", "48 dB/oct" };

// Each row's id is appended to "inputN" and its name to "Input N+1 " for all four inputs.
const std::vector<Expected> perInput {
    { "_enabled", "Enabled", Kind::Bool, 0, 1, 1, 1, 1, "", {} },
    { "_duckAmount", "Duck Amount", Kind::Float, 0, 100, 0.1f, 1, 100, "%", {} },
    { "_attackTime", "Attack", Kind::Float, 0, 10, 0.1f, 1, 0, "ms", {} },
    { "_releaseTime", "Release", Kind::Float, 10, 2000, 1, 0.3f, 35, "ms", {} },
    { "_releaseShape", "Shape", Kind::Choice, 0, 5, 1, 1, 5, "", { "Linear", "Exponential", "Logarithmic", "S-Curve", "Hold+Release", "Punch" } },
    { "_holdTime", "Hold", Kind::Float, 0, 50, 0.1f, 1, 0, "ms", {} },
    { "_absoluteZero", "0K Mode", Kind::Bool, 0, 1, 1, 1, 0, "", {} },
    { "_muteEnabled", "Mute", Kind::Bool, 0, 1, 1, 1, 0, "", {} },
    { "_muteLength", "Mute Length", Kind::Float, 1, 50, 0.1f, 1, 5, "ms", {} },
    { "_bandMode", "Spectral Mode", Kind::Choice, 0, 1, 1, 1, 1, "", { "Spectral", "Fullscale" } },
    { "_bandLowFreq", "Band Low Freq", Kind::Float, 20, 20000, 1, 0.3f, 200, "Hz", {} },
    { "_bandHighFreq", "Band High Freq", Kind::Float, 20, 20000, 1, 0.3f, 500, "Hz", {} },
    { "_releaseSyncEnabled", "Release Sync", Kind::Bool, 0, 1, 1, 1, 0, "", {} },
    { "_releaseSyncDivision", "Release Division", Kind::Choice, 0, 11, 1, 1, 7, "",
      { "1/32T", "1/32", "1/16T", "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/4D" } },
    { "_lookahead", "Lookahead", Kind::Float, 0, 25, 0.1f, 1, 0, "ms", {} },
    { "_hpEnabled", "HP Enabled", Kind::Bool, 0, 1, 1, 1, 0, "", {} },
    { "_hpFreq", "HP Freq", Kind::Float, 20, 2000, 1, 0.3f, 100, "Hz", {} },
    { "_hpSlope", "HP Slope", Kind::Choice, 0, 2, 1, 1, 0, "", slopes },
    { "_lpEnabled", "LP Enabled", Kind::Bool, 0, 1, 1, 1, 0, "", {} },
    { "_lpFreq", "LP Freq", Kind::Float, 20, 20000, 1, 0.3f, 10000, "Hz", {} },
    { "_lpSlope", "LP Slope", Kind::Choice, 0, 2, 1, 1, 0, "", slopes },
};

// A concrete expected parameter: full ID and display name, plus a pointer back to its table entry.
struct Row
{
    juce::String id, name;
    // Points into the namespace-scope tables, which outlive every Row.
    const Expected* expected;
};

// Gives 7 globals plus 4 × 21 per-input rows, 91 in all, in the order the processor must create
// them.
std::vector<Row> expectedRows()
{
    std::vector<Row> rows;
    for (auto& g : globals)
        rows.push_back ({ g.id, g.name, &g });

    // IDs use the zero-based index and names the one-based one: input 0 with "_duckAmount" becomes
    // "input0_duckAmount" named "Input 1 Duck Amount".
    for (int i = 0; i < 4; ++i)
        for (auto& p : perInput)
            rows.push_back ({ "input" + juce::String (i) + p.id, "Input " + juce::String (i + 1) + " " + p.name, &p });

    return rows;
}
} // namespace

TEST (ParameterLayout, EveryParameterMatchesTheTableInCreationOrder)
{
    VandrellAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto rows = expectedRows();
    // Checked first so the indexed loop never reads past either list.
    ASSERT_EQ ((size_t) parameters.size(), rows.size());

    for (size_t index = 0; index < rows.size(); ++index)
    {
        const auto& row = rows[index];
        const auto& e = *row.expected;
        // Tags every failure in this iteration with the row's ID.
        SCOPED_TRACE (row.id.toStdString());

        // A parameter that is not ranged ends the test here, since every later check needs its
        // range.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) index]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // 100 characters is longer than any expected name, so the comparison sees the name
        // untruncated.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), juce::String (e.label));
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is held normalised, so it is mapped back into the range first; the tolerance
        // is the larger of 1e-4 and a relative 1e-6, e.g. 0.01 for the LP default of 10000 Hz.
        EXPECT_NEAR (range.convertFrom0to1 (ranged->getDefaultValue()), e.defaultValue, std::max (1.0e-4f, std::abs (e.defaultValue) * 1.0e-6f));

        switch (e.kind)
        {
            case Kind::Float: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr); break;
            case Kind::Bool:  EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
            case Kind::Choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (choice, nullptr);
                // Stops the test on a count mismatch before the loop indexes into the choices.
                ASSERT_EQ ((size_t) choice->choices.size(), e.choices.size());
                for (size_t c = 0; c < e.choices.size(); ++c)
                    EXPECT_EQ (choice->choices[(int) c], juce::String (e.choices[c]));
                break;
            }
        }

        // The tree's raw value is the default in the parameter's own units.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (row.id)->load(), e.defaultValue, 1.0e-4f);
    }
}

// The builders must give "input" + index + suffix, the same form expectedRows builds.
TEST (ParameterIDs, BuildersFormInputIndexAndSuffix)
{
    struct Case { juce::String built, expected; };
    const Case cases[] {
        { ParamIDs::inputDuckAmount (0), "input0_duckAmount" },
        { ParamIDs::inputReleaseSyncDivision (3), "input3_releaseSyncDivision" },
        { ParamIDs::inputLpSlope (2), "input2_lpSlope" },
        { ParamIDs::inputEnabled (1), "input1_enabled" },
        { ParamIDs::inputBandMode (3), "input3_bandMode" },
    };
    for (auto& c : cases)
        EXPECT_EQ (c.built, c.expected);
}

// The builders accept any int, so -1, 4 and 100 still yield strings; the tree must answer null for
// them from both lookups.
TEST (ParameterIDs, OutOfRangeIndexNamesNoParameter)
{
    VandrellAudioProcessor processor;
    for (int index : { -1, 4, 100 })
    {
        EXPECT_EQ (processor.parameters.getParameter (ParamIDs::inputDuckAmount (index)), nullptr);
        EXPECT_EQ (processor.parameters.getRawParameterValue (ParamIDs::inputHpFreq (index)), nullptr);
    }
}

// Both tables name these "Spectral Mode", so only the "Input N " prefix separates them by name;
// they must also be different objects.
TEST (ParameterIDs, GlobalSpectralModeAndPerInputBandModeAreDistinct)
{
    VandrellAudioProcessor processor;
    auto* global = processor.parameters.getParameter (ParamIDs::spectralMode);
    auto* bandMode = processor.parameters.getParameter (ParamIDs::inputBandMode (1));
    ASSERT_NE (global, nullptr);
    ASSERT_NE (bandMode, nullptr);
    EXPECT_NE (global, bandMode);
    EXPECT_EQ (global->getName (100), "Spectral Mode");
    EXPECT_EQ (bandMode->getName (100), "Input 2 Spectral Mode");
}
