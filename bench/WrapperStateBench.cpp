// What a component state costs the host through the built module's own IComponent::setState:
// a saved state, and saved chunks followed by private sections a hostile project could hold
// (distinct property names of 1 and 2 MB, whose reading once grew with the square of their
// size; 16 MB of empty child trees, once a hundred bytes of heap for every four of state; and
// the largest section the wrapper still reads, filled with distinct names).

#include "tests/support/PrivateSections.h"
#include "tests/support/StateChunks.h"
#include "tools/host/PluginHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include "tests/support/HostStream.h"
#include "tests/support/ModuleComponent.h"

#include <benchmark/benchmark.h>

using namespace Steinberg;
using namespace Vandrell::Testing;

namespace
{
enum Section
{
    savedSection,
    distinctNames,
    emptyChildren
};

void WrapperStateLoad (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::String error;
    auto plugin = Vandrell::Host::LoadedPlugin::load (juce::File (VANDRELL_BENCH_BUNDLE), 48000.0, 512, error);
    auto* component = plugin != nullptr ? moduleComponent (plugin->instance()) : nullptr;
    if (component == nullptr)
    {
        state.SkipWithError (("cannot load the bundle: " + error).toRawUTF8());
        return;
    }

    HostStream saved;
    component->getState (&saved);
    const juce::MemoryBlock savedState (saved.bytes().data(), saved.bytes().size());

    const auto kind = (Section) state.range (0);
    const auto sectionBytes = (size_t) state.range (1);
    juce::MemoryBlock componentState = savedState;
    if (kind != savedSection)
    {
        const auto tree = kind == distinctNames ? manyNamesTree (sectionBytes) : manyChildrenTree ((int) (sectionBytes / 4));
        componentState = pluginChunk (savedState) + privateSection (tree);
    }

    const char* const names[] { "saved state", "distinct names", "empty children" };
    state.SetLabel ((juce::String (names[kind]) + ", " + juce::String (componentState.getSize()) + " bytes").toStdString());

    for (auto _ : state)
    {
        HostStream stream (componentState.getData(), componentState.getSize());
        benchmark::DoNotOptimize (component->setState (&stream));
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) componentState.getSize());
}
} // namespace

BENCHMARK (WrapperStateLoad)
    ->Args ({ savedSection, 0 })
    ->Args ({ distinctNames, 4 * 1024 - 64 })
    ->Args ({ distinctNames, 1 << 20 })
    ->Args ({ distinctNames, 2 << 20 })
    ->Args ({ emptyChildren, 16 << 20 })
    ->Args ({ emptyChildren, 48 << 20 })
    ->Unit (benchmark::kMillisecond);
