#include "tools/host/PluginHost.h"

#include "processor/StateXmlReader.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

namespace Vandrell::Host
{
bool readWav (const juce::File& file, Audio& result, juce::String& error)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        error = "cannot read WAV file " + file.getFullPathName();
        return false;
    }

    result.sampleRate = reader->sampleRate;
    result.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    // 32-bit float keeps the rendered samples bit for bit.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer for " + file.getFullPathName();
        return false;
    }

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

//==============================================================================
std::unique_ptr<LoadedPlugin> LoadedPlugin::load (const juce::File& bundle, double rate, int block, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    std::unique_ptr<LoadedPlugin> loaded (new LoadedPlugin());
    loaded->sampleRate = rate;
    loaded->blockSize = block;
    loaded->plugin = format.createInstanceFromDescription (*types[0], rate, block, error);

    if (loaded->plugin == nullptr)
        return nullptr;

    loaded->plugin->enableAllBuses();
    return loaded;
}

bool LoadedPlugin::setSidechainChannels (const std::vector<int>& channelsPerSidechain)
{
    auto layout = plugin->getBusesLayout();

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
        if (parameter->getName (256) == nameOrId)
            return parameter;

        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == nameOrId)
                return parameter;
    }

    return nullptr;
}

bool LoadedPlugin::setParameterFromText (const juce::String& nameOrId, const juce::String& text, juce::String& error)
{
    auto* parameter = findParameter (nameOrId);
    if (parameter == nullptr)
    {
        error = "no parameter named " + nameOrId;
        return false;
    }

    parameter->setValueNotifyingHost (parameter->getValueForText (text));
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

    plugin->getExtensions (finder);

    if (auto* component = finder.component)
    {
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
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
    // JUCE's hosting hands the bytes to its own XML parser, which some malformed texts send
    // into an endless loop. The bounded reader reads them first; only its tree, written out
    // again by JUCE, reaches the hosting code.
    Vandrell::StateXmlReader::Limits limits;
    limits.maxTextBytes = size_t (16) << 20; // the plug-in's chunk, in base64, and the controller's
    const auto xml = Vandrell::StateXmlReader::readChunk (state.getData(), (int) juce::jmin (state.getSize(), (size_t) 0x7fffffff), limits);
    if (xml == nullptr)
        return false;

    juce::MemoryBlock rewritten;
    juce::AudioProcessor::copyXmlToBinary (*xml, rewritten);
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
    sidechainChannels.resize (4, 0);
    setSidechainChannels (sidechainChannels);

    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    const int latency = compensateLatency ? getReportedLatency() : 0;
    const int inputLength = main.getNumSamples();
    const int totalLength = inputLength + latency;
    const int numChannels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

    juce::AudioBuffer<float> output (2, inputLength);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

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
        block.setSize (numChannels, count, false, false, true);

        copyIn (&main, 0, 2, start, count);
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
            const int outIndex = start + i - latency;
            if (outIndex >= 0 && outIndex < inputLength)
                for (int c = 0; c < 2; ++c)
                    output.setSample (c, outIndex, block.getSample (c, i));
        }
    }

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
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            id = hosted->getParameterID();

        const float defaultValue = parameter->getDefaultValue();
        text << parameter->getParameterIndex() << "\t" << id << "\t" << parameter->getName (256) << "\t"
             << parameter->getText (defaultValue, 256) << "\t" << parameter->getLabel() << "\n";
    }
    return text;
}
} // namespace Vandrell::Host
