// States a host hands the built plug-in that it accepts must come back from the host's next
// save as states that reopen the same: the project saved after such a load reopens as it was.

#include "tests/host/HostStates.h"
#include "tests/support/StateChunks.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

using namespace Vandrell::Host;
using namespace Vandrell::Testing;

namespace
{
const juce::File bundle { VANDRELL_TEST_BUNDLE };

std::string repeated (const std::string& piece, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}
} // namespace

TEST (StateReload, AcceptedStatesReopenFromTheHostsNextSave)
{
    struct Case { const char* what; std::string text; };
    const Case cases[] {
        { "410 elements the format does not define",
          "<Parameters><PARAM id=\"outputGain\" value=\"-7\"/>" + repeated ("<Unknown/>", 410) + "</Parameters>" },
        { "a label of 30000 x U+00E9",
          "<Parameters><PARAM id=\"outputGain\" value=\"-7\"/><SidechainLabels label0=\"" + repeated ("\xc3\xa9", 30000)
              + "\"/></Parameters>" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        auto first = LoadedPlugin::load (bundle, 48000.0, 512, error);
        ASSERT_NE (first, nullptr) << error;
        ASSERT_TRUE (first->loadState (withPluginChunk (first->saveState(), rawChunk (c.text)))) << c.what;
        ASSERT_EQ (first->findParameter ("Output Gain")->getCurrentValueAsText(), "-7.0") << c.what;

        // The project saved after the load, reopened in a fresh instance.
        const auto project = first->saveState();
        auto second = LoadedPlugin::load (bundle, 48000.0, 512, error);
        ASSERT_NE (second, nullptr) << error;
        ASSERT_TRUE (second->loadState (project)) << c.what;
        EXPECT_EQ (second->findParameter ("Output Gain")->getCurrentValueAsText(), "-7.0") << c.what;
        EXPECT_EQ (second->saveState(), project) << c.what;
    }
}
