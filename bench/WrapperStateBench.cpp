// What a component state costs the host through the built module's own IComponent::setState:
// a saved state, and saved chunks followed by private sections a hostile project could hold
// (distinct property names of 1 and 2 MB, whose reading once grew with the square of their
// size; 16 MB of empty child trees, once a hundred bytes of heap for every four of state; and
// the largest section the wrapper still reads, filled with distinct names); and streams of a
// host's that break their word: one that never ends (no size, each read delivers at most 1000
// bytes and reports the 4096 asked, for ever after its bytes end; here it stops at 8 GiB), and
// saved states followed by 600 MB of zeros, with and without a size. The lying streams report
// the peak resident memory of their run (the high-water mark is reset before it) in MB.

#include "tests/support/PrivateSections.h"
#include "tests/support/StateChunks.h"
#include "tools/host/PluginHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include "tests/support/HostStream.h"
#include "tests/support/ModuleComponent.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

using namespace Steinberg;
using namespace Vandrell::Testing;

namespace
{
// The built module, loaded as a host loads it, and its own IComponent; null (the benchmark
// marked as failed) when the bundle does not load.
struct LoadedComponent
{
    Vst::IComponent* load (benchmark::State& state)
    {
        juce::String error;
        plugin = Vandrell::Host::LoadedPlugin::load (juce::File (VANDRELL_BENCH_BUNDLE), 48000.0, 512, error);
        auto* component = plugin != nullptr ? moduleComponent (plugin->instance()) : nullptr;
        if (component == nullptr)
            state.SkipWithError (("cannot load the bundle: " + error).toRawUTF8());
        return component;
    }

    // The component's state as it saves it now.
    static juce::MemoryBlock savedState (Vst::IComponent& component)
    {
        HostStream saved;
        component.getState (&saved);
        return { saved.bytes().data(), saved.bytes().size() };
    }

    std::unique_ptr<Vandrell::Host::LoadedPlugin> plugin;
};

enum Section
{
    savedSection,
    distinctNames,
    emptyChildren
};

void WrapperStateLoad (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    LoadedComponent loaded;
    auto* component = loaded.load (state);
    if (component == nullptr)
        return;

    const auto savedState = LoadedComponent::savedState (*component);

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

enum LyingStream
{
    endlessStream,
    zerosAfterWithoutSize,
    zerosAfterWithSize
};

// Resets the process's peak resident memory (Linux), so that what a run reports is its own.
void resetPeakMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

double peakMemoryMB()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

void WrapperStateLyingStream (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    LoadedComponent loaded;
    auto* component = loaded.load (state);
    if (component == nullptr)
        return;

    const auto saved = LoadedComponent::savedState (*component);

    const auto kind = (LyingStream) state.range (0);
    StreamBehaviour behaviour;
    behaviour.sized = kind == zerosAfterWithSize;
    if (kind == endlessStream)
    {
        behaviour.readSizes = { 1000 };
        behaviour.reportsCountAsked = true;
        behaviour.reportedLimit = (int64) 8 << 30;
    }
    else
    {
        behaviour.zerosAfter = 600 * 1000 * 1000;
    }

    const char* const names[] { "endless, no size", "600 MB of zeros after, no size", "600 MB of zeros after, sized" };
    state.SetLabel (names[kind]);

    resetPeakMemory();
    int64_t bytesRead = 0;
    for (auto _ : state)
    {
        HostStream stream (saved.getData(), saved.getSize(), behaviour);
        benchmark::DoNotOptimize (component->setState (&stream));
        bytesRead += stream.bytesReported();
    }
    state.counters["peak_MB"] = peakMemoryMB();
    state.counters["read_MB"] = benchmark::Counter ((double) bytesRead / 1.0e6, benchmark::Counter::kAvgIterations);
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

BENCHMARK (WrapperStateLyingStream)
    ->Arg (endlessStream)
    ->Arg (zerosAfterWithoutSize)
    ->Arg (zerosAfterWithSize)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
