#include "processor/VandrellAudioProcessor.h"
#include "processor/StateXmlReader.h"

#include <cmath>

namespace Vandrell
{
namespace
{
const juce::Identifier spectralShapersType { "SpectralShapers" };
const juce::Identifier sidechainLabelsType { "SidechainLabels" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier paramIdProperty { "id" };
const juce::Identifier paramValueProperty { "value" };

juce::Identifier labelProperty (int input) { return "label" + juce::String (input); }

// A parameter without a usable value in the chunk takes its default: the framework reads a
// PARAM element without "value" as the default, but keeps the current value of a parameter
// that has no PARAM element, and would take a non-finite value as it stands. It reads the
// first child with the parameter's "id", whatever that child's type.
void giveMissingParametersTheirDefaults (juce::ValueTree& tree, juce::AudioProcessor& processor)
{
    for (auto child : tree)
    {
        if (child.hasProperty (paramValueProperty)
            && ! std::isfinite ((float) child.getProperty (paramValueProperty)))
            child.removeProperty (paramValueProperty, nullptr);
    }

    for (auto* parameter : processor.getParameters())
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (! tree.getChildWithProperty (paramIdProperty, withId->paramID).isValid())
                tree.appendChild (juce::ValueTree { paramType, { { paramIdProperty, withId->paramID } } }, nullptr);
    }
}
} // namespace

void VandrellAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    state.appendChild (spectralEngine.spectralShapersToValueTree(), nullptr);
    state.appendChild (envelopeForSave().toValueTree(), nullptr);

    juce::ValueTree labels { sidechainLabelsType };
    for (int i = 0; i < numSidechainInputs; ++i)
        labels.setProperty (labelProperty (i), getSidechainLabel (i), nullptr);
    state.appendChild (labels, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VandrellAudioProcessor::removeStateChildren (juce::ValueTree& tree, const juce::Identifier& type)
{
    // Every copy goes, so a stale duplicate never reaches the parameter tree or a later save.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType (type))
            tree.removeChild (i, nullptr);
}

void VandrellAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool VandrellAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    auto xml = StateXmlReader::readChunk (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    // Later saves write the name the format requires.
    xml->setTagName (parameters.state.getType().toString());
    auto tree = juce::ValueTree::fromXml (*xml);

    const auto shapers = tree.getChildWithName (spectralShapersType);
    const auto envelope = tree.getChildWithName (GainEnvelope::elementType);
    const auto labels = tree.getChildWithName (sidechainLabelsType);

    removeStateChildren (tree, spectralShapersType);
    removeStateChildren (tree, GainEnvelope::elementType);
    removeStateChildren (tree, sidechainLabelsType);
    giveMissingParametersTheirDefaults (tree, *this);

    // Everything is made ready on this thread; the audio thread is never waited for.
    if (labels.isValid())
        for (int i = 0; i < numSidechainInputs; ++i)
            setSidechainLabel (i, labels.getProperty (labelProperty (i), juce::String (i + 1)).toString());

    if (shapers.isValid())
        spectralEngine.spectralShapersFromValueTree (shapers);

    // The envelope is handed to the audio thread, which takes it at the start of its next
    // block, where it also brings the restored parameters into the engines.
    if (envelope.isValid())
    {
        const juce::ScopedLock lock (stateLock);
        lastLoadedEnvelope.fromValueTree (envelope);
        auto& handOver = loadedEnvelopes.writeBuffer();
        handOver.envelope = lastLoadedEnvelope;
        handOver.generation = ++loadGeneration;
        loadedEnvelopes.publish();
    }

    parameters.replaceState (tree);

    // Loaded shapes sound at once, whether or not an editor ever opens.
    spectralEngine.publishShapeCurves (shapeCurves);

    stateLoadCount.fetch_add (1);

    // With no lock held that the audio thread takes: the host may wait for its audio thread
    // while it hears of the change.
    announceLatency (latencyForParameters());
    return true;
}

//==============================================================================
void VandrellAudioProcessor::takeLoadedEnvelope() noexcept
{
    if (! loadedEnvelopes.takeLatest())
        return;

    const auto& loaded = loadedEnvelopes.readBuffer();
    broadbandEngine.getGainEnvelope() = loaded.envelope;
    playingGeneration = loaded.generation;
    publishPlayingEnvelope();
}

void VandrellAudioProcessor::publishPlayingEnvelope() noexcept
{
    auto& playing = playingEnvelopes.writeBuffer();
    playing.envelope = broadbandEngine.getGainEnvelope();
    playing.generation = playingGeneration;
    playingEnvelopes.publish();
}

GainEnvelope VandrellAudioProcessor::envelopeForSave()
{
    const juce::ScopedLock lock (stateLock);

    // The audio thread's envelope, unless a load is still on its way to it.
    playingEnvelopes.takeLatest();
    const auto& playing = playingEnvelopes.readBuffer();
    auto envelope = playing.generation == loadGeneration ? playing.envelope : lastLoadedEnvelope;

    // As the next block will scale it, should the length parameter have moved meanwhile.
    const float length = globalValues.envelopeLengthMs->load (std::memory_order_relaxed);
    if (length > 0.0f && std::abs (length - envelope.getLengthMs()) >= 0.001f)
        envelope.setLength (length);

    return envelope;
}
} // namespace Vandrell
