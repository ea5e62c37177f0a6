/*
 * Wraps JUCE's VST3 hosting for the command-line tool: bounded WAV reading and writing, plug-in
 * loading, sidechain bus layout, setting parameters from user text, latency and state, and offline
 * rendering. A LoadedPlugin is made only through load. Parameters and state can then be set, and
 * render each time sets the bus layout, prepares the plug-in, processes every block and releases
 * resources again. Reading latency and setting buses are steps inside render, and latency is read
 * after prepareToPlay. describeBuses and describeParameters turn an instance into lines of text.
 */
#include "tools/host/PluginHost.h"

#include "tools/host/FactoryInfo.h"
#include "tools/host/FileChecks.h"
#include "tools/host/HostStateFile.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

namespace Vandrell::Host
{
bool readWav (const juce::File& file, Audio& result, juce::String& error, const juce::String& shownAs)
{
    const auto name = shownAs.isNotEmpty() ? shownAs : file.getFullPathName();
    auto refuse = [&] (const juce::String& reason)
    {
        error = "cannot read WAV file " + name + ": " + reason;
        return false;
    };

    juce::String why;
    auto stream = openRegularFile (file, maxWavFileBytes, why);
    if (stream == nullptr)
        return refuse (why);

    // Taken while this function still holds the stream; the reader owns it from the next line on.
    const auto fileSize = stream->getTotalLength();
    juce::WavAudioFormat wav;
    // The reader is handed the stream and deletes it; JUCE also deletes it when no reader can be
    // made, so nothing is left owned here.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return refuse ("not a WAV file");

    if (reader->numChannels == 0 || reader->bitsPerSample == 0)
        return refuse ("its header describes no audio channels");
    if (reader->lengthInSamples <= 0)
        return refuse ("it holds no samples");

    // A damaged header can promise more audio than the file holds; trust neither its length
    // nor an allocation that size.
    const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) ((reader->bitsPerSample + 7) / 8);
    // Bits round up to whole bytes: 24-bit stereo is 6 bytes a frame, so a 600000-byte file can
    // hold at most 100000 frames. The file size still includes the header, so this bound is
    // generous.
    if (reader->lengthInSamples > fileSize / juce::jmax ((juce::int64) 1, bytesPerFrame))
        return refuse ("it is truncated (its header promises " + juce::String (reader->lengthInSamples)
                       + " samples, more than the file holds)");
    // This limit also keeps the int casts below in range, since 1 << 27 fits an int.
    if (reader->lengthInSamples > maxWavSamples)
        return refuse ("it is longer than " + juce::String (maxWavSamples) + " samples");

    result.sampleRate = reader->sampleRate;
    result.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&result.buffer, 0, (int) reader->lengthInSamples, 0, true, true))
        return refuse ("its samples cannot be decoded");

    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error,
               const juce::String& shownAs)
{
    const auto name = shownAs.isNotEmpty() ? shownAs : file.getFullPathName();
    // Removed first because FileOutputStream appends to an existing file.
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
    if (stream == nullptr || stream->failedToOpen())
    {
        error = "cannot write " + name;
        return false;
    }

    // 32-bit float keeps the rendered samples bit for bit.
    juce::WavAudioFormat wav;
    // If no writer is made, the stream stays owned by the unique_ptr and is closed when this
    // function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer for " + name;
        return false;
    }

    // The writer now owns and deletes the stream; releasing it here avoids deleting it twice.
    stream.release();
    const bool written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset(); // finishes the header and closes the file

    // A full disk shows as a file shorter than the samples it should hold.
    const auto dataBytes = (juce::int64) audio.getNumSamples() * audio.getNumChannels() * (juce::int64) sizeof (float);
    // For example, 2 channels of 48000 samples need 384000 data bytes; a complete file is larger
    // by its header, so a smaller one lost samples.
    if (! written || file.getSize() < dataBytes)
    {
        error = "cannot write " + name + " (is the disk full?)";
        return false;
    }

    return true;
}

//==============================================================================
std::unique_ptr<LoadedPlugin> LoadedPlugin::load (const juce::File& bundle, double rate, int block, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;

   #if JUCE_WINDOWS
    // JUCE's Windows hosting opens the module's DLL, not the bundle folder around it.
    const auto modulePath = findModuleBinary (bundle).getFullPathName();
   #else
    const auto modulePath = bundle.getFullPathName();
   #endif
    format.findAllTypesForFile (types, modulePath);

    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<LoadedPlugin> loaded (new LoadedPlugin());
    loaded->sampleRate = rate;
    loaded->blockSize = block;
    // Only the first type found in the module is loaded; JUCE fills `error` when it cannot create
    // an instance.
    loaded->plugin = format.createInstanceFromDescription (*types[0], rate, block, error);

    if (loaded->plugin == nullptr)
        return nullptr;

    // Enabled so the sidechain buses exist before setSidechainChannels edits the layout.
    loaded->plugin->enableAllBuses();
    return loaded;
}

bool LoadedPlugin::setSidechainChannels (const std::vector<int>& channelsPerSidechain)
{
    auto layout = plugin->getBusesLayout();

    // Bus 0 is the main input; input bus n takes entry n - 1. With {2, 1} and five input buses,
    // the sidechains become stereo, mono, disabled and disabled.
    for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
    {
        const auto index = (size_t) (bus - 1);
        const int channels = index < channelsPerSidechain.size() ? channelsPerSidechain[index] : 0;
        layout.inputBuses.getReference (bus) = channels == 0 ? juce::AudioChannelSet::disabled()
                                                             : juce::AudioChannelSet::canonicalChannelSet (channels);
    }

    return plugin->setBusesLayout (layout);
}

juce::AudioProcessorParameter* LoadedPlugin::findParameter (const juce::String& nameOrId) const
{
    for (auto* parameter : plugin->getParameters())
    {
        // The first match in parameter order wins, and display names are checked before IDs for
        // each parameter.
        if (parameter->getName (256) == nameOrId)
            return parameter;

        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == nameOrId)
                return parameter;
    }

    return nullptr;
}

namespace
{
// A plain decimal number such as "-3.5", "120" or ".25": no exponent, no hex, no "inf".
bool isPlainNumber (const juce::String& text)
{
    // One sign is allowed. "." and "-" fail because both parts are empty, and "1.2.3" fails
    // because its fraction holds a dot.
    auto t = text.trim();
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
        t = t.substring (1);

    const auto whole = t.upToFirstOccurrenceOf (".", false, false);
    const auto fraction = t.fromFirstOccurrenceOf (".", false, false);
    return (whole.isNotEmpty() || fraction.isNotEmpty())
        && whole.containsOnly ("0123456789") && fraction.containsOnly ("0123456789");
}
} // namespace

bool LoadedPlugin::setParameterFromText (const juce::String& nameOrId, const juce::String& text, juce::String& error)
{
    auto* parameter = findParameter (nameOrId);
    if (parameter == nullptr)
    {
        error = "no parameter named " + nameOrId;
        return false;
    }

    // A parameter whose ends read as numbers takes a number inside them (its unit may follow);
    // any other takes one of its own texts. A plug-in maps every other text to some value
    // without a word, which is not what was asked for.
    const auto lowest = parameter->getText (0.0f, 256);
    const auto highest = parameter->getText (1.0f, 256);
    const auto label = parameter->getLabel();
    float value = 0.0f;

    if (isPlainNumber (lowest) && isPlainNumber (highest))
    {
        auto number = text.trim();
        // "6 dB" with the label "dB" becomes "6"; the label is matched regardless of case.
        if (label.isNotEmpty() && number.endsWithIgnoreCase (label))
            number = number.dropLastCharacters (label.length()).trim();

        const auto low = juce::jmin (lowest.getDoubleValue(), highest.getDoubleValue());
        const auto high = juce::jmax (lowest.getDoubleValue(), highest.getDoubleValue());
        // For a range of -24 to 24 the slack is 4.8e-5, so a number printed at either end is still
        // accepted.
        const auto slack = 1.0e-6 * juce::jmax (1.0, high - low);
        if (! isPlainNumber (number) || number.getDoubleValue() < low - slack || number.getDoubleValue() > high + slack)
        {
            error = nameOrId + " takes a number from " + lowest + " to " + highest
                    + (label.isNotEmpty() ? " " + label : juce::String()) + ", not \"" + text + "\"";
            return false;
        }

        value = parameter->getValueForText (number);
    }
    else
    {
        juce::StringArray choices { lowest, highest };
        // A stepped parameter with 3 to 64 steps offers the text at each evenly spaced value, for
        // example 0, 0.5 and 1 for three steps; any other offers only its two ends.
        if (const int steps = parameter->getNumSteps(); steps > 2 && steps <= 64)
        {
            choices.clear();
            for (int i = 0; i < steps; ++i)
                choices.add (parameter->getText ((float) i / (float) (steps - 1), 256));
        }

        // Matching ignores case.
        const int chosen = choices.indexOf (text.trim(), true);
        value = chosen >= 0 ? parameter->getValueForText (choices[chosen]) : 0.0f;
        // The plug-in must map the chosen text to a value that reads back as the same text;
        // otherwise the text was not really one of its own.
        if (chosen < 0 || parameter->getText (value, 256) != choices[chosen])
        {
            error = nameOrId + " takes one of " + choices.joinIntoString (", ") + ", not \"" + text + "\"";
            return false;
        }
    }

    parameter->setValueNotifyingHost (value);
    return true;
}

int LoadedPlugin::getReportedLatency()
{
    // JUCE's hosting reads the latency before it activates the component and hears of the
    // activated value only through a restart on the message loop; a DAW asks after activation.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
        }

        Steinberg::Vst::IComponent* component = nullptr;
    } finder;

    // Only a VST3 instance calls visitVST3Client; for anything else the component stays null and
    // JUCE's stored value is used.
    plugin->getExtensions (finder);

    if (auto* component = finder.component)
    {
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        // queryInterface adds a reference, so the interface is released once the latency has been
        // read.
        if (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) == Steinberg::kResultOk
            && processor != nullptr)
        {
            const auto latency = (int) processor->getLatencySamples();
            processor->release();
            return latency;
        }
    }

    return plugin->getLatencySamples();
}

juce::MemoryBlock LoadedPlugin::saveState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    return state;
}

bool LoadedPlugin::loadState (const juce::MemoryBlock& state)
{
    juce::String why;
    return loadState (state, why);
}

bool LoadedPlugin::loadState (const juce::MemoryBlock& state, juce::String& why)
{
    // JUCE's hosting trusts the document: its XML parser loops on some malformed texts and
    // decodes entities in quadratic time, and its base64 decoder allocates whatever byte count
    // the text claims. It gets only a document the tool checked and wrote again itself.
    juce::MemoryBlock rewritten;
    // On refusal the plug-in is never touched, so its current state stays as it was.
    why = rewriteHostState (state.getData(), state.getSize(), rewritten);
    if (why.isNotEmpty())
        return false;

    plugin->setStateInformation (rewritten.getData(), (int) rewritten.getSize());
    return true;
}

juce::AudioBuffer<float> LoadedPlugin::render (const juce::AudioBuffer<float>& main,
                                               const std::vector<const juce::AudioBuffer<float>*>& sidechains,
                                               bool compensateLatency)
{
    std::vector<int> sidechainChannels;
    for (auto* sidechain : sidechains)
        sidechainChannels.push_back (sidechain != nullptr ? juce::jlimit (1, 2, sidechain->getNumChannels()) : 0);
    // Entries past four are dropped and missing ones disable their bus: {mono, null} becomes {1,
    // 0, 0, 0}.
    sidechainChannels.resize (4, 0);
    setSidechainChannels (sidechainChannels);

    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    // Read only after prepareToPlay, when the component is active.
    const int latency = compensateLatency ? getReportedLatency() : 0;
    const int inputLength = main.getNumSamples();
    // With 48000 input samples and a latency of 64, 48064 samples are fed, and the last 64 of them
    // come from past the end of the input.
    const int totalLength = inputLength + latency;
    // Wide enough for every input and output channel the layout enables.
    const int numChannels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

    juce::AudioBuffer<float> output (2, inputLength);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    // Each channel is cleared first, so samples past a source's end and missing sources feed
    // silence. A mono source is copied to every channel through the jmin on the channel index.
    auto copyIn = [&] (const juce::AudioBuffer<float>* source, int firstChannel, int channels, int start, int count)
    {
        for (int c = 0; c < channels; ++c)
        {
            block.clear (firstChannel + c, 0, count);
            if (source == nullptr || source->getNumChannels() == 0)
                continue;

            const int sourceChannel = juce::jmin (c, source->getNumChannels() - 1);
            const int available = juce::jlimit (0, count, source->getNumSamples() - start);
            if (available > 0)
                block.copyFrom (firstChannel + c, 0, *source, sourceChannel, start, available);
        }
    };

    for (int start = 0; start < totalLength; start += blockSize)
    {
        const int count = juce::jmin (blockSize, totalLength - start);
        // The last block can be shorter. Keeping the allocation avoids reallocating inside the
        // loop.
        block.setSize (numChannels, count, false, false, true);

        copyIn (&main, 0, 2, start, count);
        // Main takes channels 0 and 1; the sidechains follow in order, each after the previous
        // one's channels.
        int channel = 2;
        for (size_t s = 0; s < sidechainChannels.size(); ++s)
        {
            copyIn (s < sidechains.size() ? sidechains[s] : nullptr, channel, sidechainChannels[s], start, count);
            channel += sidechainChannels[s];
        }

        plugin->processBlock (block, midi);

        // Keep the part of this block that lands inside the output window.
        for (int i = 0; i < count; ++i)
        {
            // With a latency of 64, the sample rendered at position 64 lands at output 0, so the
            // plug-in's delay is cut from the start.
            const int outIndex = start + i - latency;
            if (outIndex >= 0 && outIndex < inputLength)
                for (int c = 0; c < 2; ++c)
                    output.setSample (c, outIndex, block.getSample (c, i));
        }
    }

    // Resources are released after every render, so the next render prepares the plug-in afresh.
    plugin->releaseResources();
    return output;
}

//==============================================================================
juce::String describeBuses (juce::AudioPluginInstance& plugin)
{
    juce::String text;
    for (const bool isInput : { true, false })
    {
        for (int i = 0; i < plugin.getBusCount (isInput); ++i)
        {
            auto* bus = plugin.getBus (isInput, i);
            text << (isInput ? "input " : "output ") << i << ": \"" << bus->getName() << "\" "
                 << bus->getCurrentLayout().getDescription() << " (" << bus->getNumberOfChannels() << " ch, "
                 << (bus->isEnabled() ? "enabled" : "disabled") << ")\n";
        }
    }
    return text;
}

juce::String describeParameters (juce::AudioPluginInstance& plugin)
{
    juce::String text;
    for (auto* parameter : plugin.getParameters())
    {
        juce::String id;
        // A parameter that is not a hosted one gets an empty ID column.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            id = hosted->getParameterID();

        const float defaultValue = parameter->getDefaultValue();
        // Columns separated by tabs: index, ID, name, default value as text, label.
        text << parameter->getParameterIndex() << "\t" << id << "\t" << parameter->getName (256) << "\t"
             << parameter->getText (defaultValue, 256) << "\t" << parameter->getLabel() << "\n";
    }
    return text;
}
} // namespace Vandrell::Host
