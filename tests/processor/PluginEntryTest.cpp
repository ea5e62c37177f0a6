/*
 * Checks the processor's fixed answers to a host: which bus layouts it accepts, the five input
 * buses and one output it declares, its name, tail, MIDI flags and its single program. Each test
 * builds its own processor and only queries it, except the last one, which also tries to rename
 * and switch programs.
 */
#include "processor/VandrellAudioProcessor.h"

#include <gtest/gtest.h>

using namespace Vandrell;

namespace
{
using Set = juce::AudioChannelSet;

// Main input first, then the sidechains in order, then one output; an empty list leaves only the
// main input bus.
juce::AudioProcessor::BusesLayout makeLayout (Set main, Set output, std::vector<Set> sidechains)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (main);
    for (auto& s : sidechains)
        layout.inputBuses.add (s);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST (BusLayout, AcceptsStereoMainWithSidechainsOfUpToTwoChannels)
{
    struct Case { const char* what; juce::AudioProcessor::BusesLayout layout; bool accepted; };
    const auto stereo = Set::stereo();
    const auto mono = Set::mono();
    const auto off = Set::disabled();

    // Accepted: stereo main and output with either no sidechains or four, each mono, stereo or
    // disabled; rejected: a mono main or output, a sidechain of three or four channels, and a
    // surround main.
    const Case cases[] {
        { "default: all stereo", makeLayout (stereo, stereo, { stereo, stereo, stereo, stereo }), true },
        { "main only", makeLayout (stereo, stereo, {}), true },
        { "one mono sidechain", makeLayout (stereo, stereo, { mono, stereo, stereo, stereo }), true },
        { "sidechains switched off", makeLayout (stereo, stereo, { off, off, off, off }), true },
        { "mixed", makeLayout (stereo, stereo, { off, mono, stereo, off }), true },
        { "mono main input", makeLayout (mono, stereo, { stereo, stereo, stereo, stereo }), false },
        { "mono output", makeLayout (stereo, mono, { stereo, stereo, stereo, stereo }), false },
        { "three-channel sidechain", makeLayout (stereo, stereo, { stereo, Set::createLCR(), stereo, stereo }), false },
        { "quad sidechain 4", makeLayout (stereo, stereo, { stereo, stereo, stereo, Set::quadraphonic() }), false },
        { "surround main", makeLayout (Set::create5point1(), Set::create5point1(), {}), false },
    };

    VandrellAudioProcessor processor;
    for (auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.what;
}

TEST (PluginEntry, DeclaresMainFourSidechainsAndOutput)
{
    VandrellAudioProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 5);
    ASSERT_EQ (processor.getBusCount (false), 1);

    // Expected in bus order, main first.
    const char* inputs[] { "Main", "Sidechain 1", "Sidechain 2", "Sidechain 3", "Sidechain 4" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (processor.getBus (true, i)->getName(), inputs[i]);
        EXPECT_EQ (processor.getBus (true, i)->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (processor.getBus (true, i)->isEnabledByDefault());
    }
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST (PluginEntry, FixedAnswers)
{
    VandrellAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Vandrell");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST (PluginEntry, TheOneProgramIsNamedDefaultAndCannotBeRenamed)
{
    VandrellAudioProcessor processor;
    // Every index, out of range ones included, gives "Default".
    for (int index : { 0, 1, -1, 99 })
        EXPECT_EQ (processor.getProgramName (index), "Default");

    // Renaming and selecting another program are both ignored: the name stays "Default" and the
    // current program stays 0.
    processor.changeProgramName (0, "Mine");
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}
