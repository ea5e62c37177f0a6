#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The processor, its parameter tree and the editor need JUCE's message manager, as they
// have inside a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
