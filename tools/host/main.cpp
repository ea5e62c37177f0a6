// vandrell-host: loads a VST3 bundle through JUCE's VST3 hosting and inspects, renders or
// saves and restores it from the command line.

#include "tools/host/DemoSignals.h"
#include "tools/host/EditorScreenshot.h"
#include "tools/host/FactoryInfo.h"
#include "tools/host/LevelPlot.h"
#include "tools/host/PluginHost.h"

#include <juce_events/juce_events.h>

#include <iostream>

using namespace Vandrell::Host;

namespace
{
const char* usage = R"(usage:
  vandrell-host info <bundle.vst3>
      factory classes, buses, parameters (index, ID, name, default, label) and latency
  vandrell-host render <bundle.vst3> --main <in.wav> [--sc1 <wav> .. --sc4 <wav>] --out <out.wav>
                [--rate <Hz>] [--block <samples>] [--compensate] [--state <file>] [--set "<name>=<value>"]...
                [--click <x>,<y>]...   (clicks in the editor's window before rendering; needs X and xdotool)
  vandrell-host save-state <bundle.vst3> <file> [--set "<name>=<value>"]...
  vandrell-host load-state <bundle.vst3> <file>
      restores the state and prints every parameter as name=value
  vandrell-host screenshot <bundle.vst3> <picture.png> [--width <pixels>]
      opens the editor in a window (default 780 wide), plays the demo through it and saves a
      picture of the window (needs an X display and ImageMagick)
  vandrell-host demo <bundle.vst3> <output folder> [--rate <Hz>] [--block <samples>] [--seconds <s>]
      renders the built-in demo: a music bed ducked by a kick pattern on sidechain 1
      (every input at 80 % and a 180 ms release unless --set says otherwise)
)";

struct Options
{
    juce::StringArray positional;
    juce::StringPairArray values;
    juce::StringArray sets;
    juce::Array<juce::Point<int>> clicks;
    bool compensate = false;
};

Options parse (int argc, char** argv)
{
    Options options;
    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--compensate")
            options.compensate = true;
        else if (arg == "--set" && i + 1 < argc)
            options.sets.add (argv[++i]);
        else if (arg == "--click" && i + 1 < argc)
        {
            const juce::String point (argv[++i]);
            options.clicks.add ({ point.upToFirstOccurrenceOf (",", false, false).getIntValue(),
                                  point.fromFirstOccurrenceOf (",", false, false).getIntValue() });
        }
        else if (arg.startsWith ("--") && i + 1 < argc)
            options.values.set (arg.substring (2), argv[++i]);
        else
            options.positional.add (arg);
    }
    return options;
}

int fail (const juce::String& message)
{
    std::cerr << "vandrell-host: " << message << std::endl;
    return 1;
}

std::unique_ptr<LoadedPlugin> loadPlugin (const Options& options, double rate, int block, juce::String& error)
{
    if (options.positional.isEmpty())
    {
        error = "no bundle given";
        return nullptr;
    }

    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (options.positional[0]));
    auto plugin = LoadedPlugin::load (bundle, rate, block, error);
    if (plugin == nullptr)
        return nullptr;

    for (auto& set : options.sets)
        if (! plugin->setParameterFromText (set.upToLastOccurrenceOf ("=", false, false),
                                            set.fromLastOccurrenceOf ("=", false, false), error))
            return nullptr;

    return plugin;
}

juce::File argFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

int runInfo (const Options& options)
{
    if (options.positional.isEmpty())
        return fail ("no bundle given");

    FactoryInfo factory;
    const auto factoryError = readFactoryInfo (argFile (options.positional[0]), factory);
    if (factoryError.isNotEmpty())
        return fail (factoryError);

    std::cout << "module exports: " << factory.exportedEntryPoints.joinIntoString (", ") << "\n";
    std::cout << "factory vendor: \"" << factory.vendor << "\" url: \"" << factory.url << "\" email: \"" << factory.email << "\"\n";
    for (auto& c : factory.classes)
        std::cout << "class \"" << c.category << "\" \"" << c.name << "\" cid " << c.cidWords.joinIntoString (" ")
                  << " sub-categories \"" << c.subCategories << "\" version \"" << c.version << "\" sdk \"" << c.sdkVersion << "\"\n";

    juce::String error;
    auto plugin = loadPlugin (options, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    auto& instance = plugin->instance();
    instance.prepareToPlay (48000.0, 512);
    std::cout << "name: " << instance.getName() << "\n";
    std::cout << "program: \"" << instance.getProgramName (0) << "\" of " << instance.getNumPrograms() << "\n";
    std::cout << describeBuses (instance);
    std::cout << "parameters: " << instance.getParameters().size() << "\n" << describeParameters (instance);
    std::cout << "latency: " << plugin->getReportedLatency() << " samples\n";
    instance.releaseResources();
    return 0;
}

int runRender (const Options& options)
{
    const double rate = options.values.getValue ("rate", "48000").getDoubleValue();
    const int block = options.values.getValue ("block", "512").getIntValue();
    if (rate <= 0.0 || block <= 0)
        return fail ("sample rate and block size must be positive");

    juce::String error;
    Audio main;
    if (! options.values.containsKey ("main") || ! readWav (argFile (options.values["main"]), main, error))
        return fail (error.isEmpty() ? "no --main file" : error);

    std::vector<Audio> sidechainAudio (4);
    std::vector<const juce::AudioBuffer<float>*> sidechains (4, nullptr);
    for (int s = 0; s < 4; ++s)
    {
        const auto key = "sc" + juce::String (s + 1);
        if (options.values.containsKey (key))
        {
            if (! readWav (argFile (options.values[key]), sidechainAudio[(size_t) s], error))
                return fail (error);
            sidechains[(size_t) s] = &sidechainAudio[(size_t) s].buffer;
        }
    }

    auto plugin = loadPlugin (options, rate, block, error);
    if (plugin == nullptr)
        return fail (error);

    if (options.values.containsKey ("state"))
    {
        juce::MemoryBlock state;
        if (! argFile (options.values["state"]).loadFileAsData (state))
            return fail ("cannot read state file");
        if (! plugin->loadState (state))
            return fail ("state file is not a state this tool saved");
    }

    if (! options.clicks.isEmpty() && ! clickInEditor (*plugin, options.clicks, error))
        return fail (error);

    const auto output = plugin->render (main.buffer, sidechains, options.compensate);
    if (! options.values.containsKey ("out") || ! writeWav (argFile (options.values["out"]), output, rate, error))
        return fail (error.isEmpty() ? "no --out file" : error);

    std::cout << "latency: " << plugin->getReportedLatency() << " samples\n";
    return 0;
}

int runSaveState (const Options& options)
{
    if (options.positional.size() < 2)
        return fail ("save-state needs a bundle and a file");

    juce::String error;
    auto plugin = loadPlugin (options, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    const auto state = plugin->saveState();
    if (! argFile (options.positional[1]).replaceWithData (state.getData(), state.getSize()))
        return fail ("cannot write state file");

    std::cout << "state: " << state.getSize() << " bytes\n";
    return 0;
}

int runLoadState (const Options& options)
{
    if (options.positional.size() < 2)
        return fail ("load-state needs a bundle and a file");

    juce::String error;
    auto plugin = loadPlugin (options, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    juce::MemoryBlock state;
    if (! argFile (options.positional[1]).loadFileAsData (state))
        return fail ("cannot read state file");

    if (! plugin->loadState (state))
        return fail ("state file is not a state this tool saved");
    for (auto* parameter : plugin->instance().getParameters())
        std::cout << parameter->getName (256) << "=" << parameter->getCurrentValueAsText() << "\n";
    return 0;
}

// Gain reduction as the host hears it: output against main over 10 ms windows.
void printReduction (const juce::String& what, const juce::AudioBuffer<float>& main,
                     const juce::AudioBuffer<float>& output, double rate)
{
    const int window = (int) (rate * 0.01);
    float deepest = 0.0f, sum = 0.0f;
    int windows = 0;
    for (int start = 0; start + window <= main.getNumSamples(); start += window, ++windows)
    {
        const float in = main.getRMSLevel (0, start, window);
        const float out = output.getRMSLevel (0, start, window);
        const float reduction = in > 1.0e-5f ? juce::jlimit (0.0f, 1.0f, 1.0f - out / in) : 0.0f;
        deepest = juce::jmax (deepest, reduction);
        sum += reduction;
    }

    std::cout << what << ": deepest " << juce::String (juce::Decibels::gainToDecibels (1.0f - deepest, -100.0f), 1)
              << " dB, average " << juce::String (100.0f * sum / (float) juce::jmax (1, windows), 1) << " %\n";
}

int runScreenshot (const Options& options)
{
    if (options.positional.size() < 2)
        return fail ("screenshot needs a bundle and a picture file");

    const int width = options.values.getValue ("width", "780").getIntValue();
    if (width <= 0)
        return fail ("the width must be positive");

    juce::String error;
    auto plugin = loadPlugin (options, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    const auto png = argFile (options.positional[1]);
    if (! screenshotEditor (*plugin, width, png, error))
        return fail (error);

    std::cout << "wrote " << png.getFullPathName() << "\n";
    return 0;
}

int runDemo (const Options& options)
{
    if (options.positional.size() < 2)
        return fail ("demo needs a bundle and an output folder");

    const double rate = options.values.getValue ("rate", "48000").getDoubleValue();
    const int block = options.values.getValue ("block", "512").getIntValue();
    const double seconds = options.values.getValue ("seconds", "8").getDoubleValue();
    if (rate <= 0.0 || block <= 0 || seconds <= 0.0)
        return fail ("sample rate, block size and length must be positive");

    const auto folder = argFile (options.positional[1]);
    folder.createDirectory();

    const int length = (int) (rate * seconds);
    const auto bed = makeMusicBed (rate, length);
    const auto kick = makeKickPattern (rate, length);

    // A mix engineer's starting point rather than the full-depth default: 80 % and a 180 ms
    // release on every input. Settings given with --set come after these and win.
    auto demoOptions = options;
    for (int input = 4; --input >= 0;)
    {
        const auto prefix = "Input " + juce::String (input + 1);
        demoOptions.sets.insert (0, prefix + " Release=180");
        demoOptions.sets.insert (0, prefix + " Duck Amount=80");
    }

    juce::String error;
    auto plugin = loadPlugin (demoOptions, rate, block, error);
    if (plugin == nullptr)
        return fail (error);

    const auto output = plugin->render (bed, { &kick, nullptr, nullptr, nullptr }, true);
    const int latency = plugin->getReportedLatency();

    if (! writeWav (folder.getChildFile ("main.wav"), bed, rate, error)
        || ! writeWav (folder.getChildFile ("sidechain1-kick.wav"), kick, rate, error)
        || ! writeWav (folder.getChildFile ("output.wav"), output, rate, error))
        return fail (error);

    const auto plot = folder.getChildFile ("levels.png");
    writeLevelPlot (plot, bed, kick, output, rate, "Vandrell demo: music bed ducked by a kick on sidechain 1");

    std::cout << "rendered " << seconds << " s at " << rate << " Hz in blocks of " << block << "\n";
    std::cout << "latency: " << latency << " samples (" << juce::String (1000.0 * latency / rate, 2) << " ms), compensated\n";
    std::cout << "gain reduction, output against main over 10 ms windows:\n";
    printReduction ("  kick on sidechain 1, the demo mix", bed, output, rate);

    // Each input on its own: the same kick on one sidechain at a time, the others silent.
    for (int input = 0; input < 4; ++input)
    {
        std::vector<const juce::AudioBuffer<float>*> sidechains (4, nullptr);
        sidechains[(size_t) input] = &kick;
        const auto solo = plugin->render (bed, sidechains, true);
        printReduction ("  input " + juce::String (input + 1) + " alone", bed, solo, rate);
    }

    std::cout << "wrote " << folder.getChildFile ("output.wav").getFullPathName() << "\n";
    std::cout << "wrote " << plot.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << usage;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::String command (argv[1]);
    const auto options = parse (argc, argv);

    if (command == "info")       return runInfo (options);
    if (command == "render")     return runRender (options);
    if (command == "save-state") return runSaveState (options);
    if (command == "load-state") return runLoadState (options);
    if (command == "demo")       return runDemo (options);
    if (command == "screenshot") return runScreenshot (options);

    std::cerr << usage;
    return 2;
}
