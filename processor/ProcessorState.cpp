#include "processor/VandrellAudioProcessor.h"
#include "processor/StateXmlReader.h"

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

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

// The first child of exactly this type (XmlElement's own lookup ignores letter case).
const juce::XmlElement* firstChildOfType (const juce::XmlElement& parent, const juce::Identifier& type)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName() == type.toString())
            return child;
    return nullptr;
}

bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// A stored value as a number, or nothing when the text does not read as a finite number. A
// number is written in decimal: an optional sign, digits with an optional fraction (or a
// fraction alone), an optional exponent, with optional whitespace around it. Empty text, words,
// "nan" and "inf", hexadecimal ("0x10"), a decimal comma ("3,5"), trailing text ("12dB") and a
// number beyond the range of a float are no numbers.
std::optional<float> readNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();

    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;
    for (; isDigit (*p); ++p)
        ++digits;
    if (*p == '.')
        for (++p; isDigit (*p); ++p)
            ++digits;
    if (digits == 0)
        return std::nullopt;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (! isDigit (*p))
            return std::nullopt;
        while (isDigit (*p))
            ++p;
    }

    if (! p.isEmpty())
        return std::nullopt;

    const auto value = (float) trimmed.getDoubleValue();
    return std::isfinite (value) ? std::optional<float> (value) : std::nullopt;
}

// A spectral-shape or gain-envelope element as its model reads it, where a property that is
// absent takes its default: the same rule as for the parameters makes a property absent whose
// text is no finite number. Every property these elements define is a number.
juce::ValueTree modelTree (const juce::XmlElement& element)
{
    auto tree = juce::ValueTree::fromXml (element);
    std::function<void (juce::ValueTree)> keepNumbers = [&keepNumbers] (juce::ValueTree t)
    {
        for (int i = t.getNumProperties(); --i >= 0;)
            if (const auto name = t.getPropertyName (i); ! readNumber (t.getProperty (name).toString()))
                t.removeProperty (name, nullptr);
        for (auto child : t)
            keepNumbers (child);
    };
    keepNumbers (tree);
    return tree;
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

void VandrellAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool VandrellAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    auto xml = StateXmlReader::readChunk (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    // Only what a state defines is taken: one value per parameter, the shapes, the envelope and
    // the labels. Anything else in the document (other elements, attributes, PARAM elements of
    // no parameter) is dropped here, so it never piles up in later saves. Of several elements
    // of one kind, the first counts and the later ones are dropped; that holds for PARAM
    // elements naming the same parameter too.
    const auto* shapers = firstChildOfType (*xml, spectralShapersType);
    const auto* envelope = firstChildOfType (*xml, GainEnvelope::elementType);
    const auto* labels = firstChildOfType (*xml, sidechainLabelsType);

    const auto& allParameters = getParameters();
    std::vector<const juce::XmlElement*> paramElements ((size_t) allParameters.size(), nullptr);
    for (auto* child : xml->getChildIterator())
    {
        if (child->getTagName() != paramType.toString())
            continue;

        if (auto* parameter = parameters.getParameter (child->getStringAttribute (paramIdProperty.toString())))
            if (auto& first = paramElements[(size_t) parameter->getParameterIndex()]; first == nullptr)
                first = child;
    }

    // Every parameter takes the number stored for it, limited to its range and snapped to its
    // steps; without a PARAM element, without a value, or with a value that does not read as a
    // finite number, it takes its default.
    juce::ValueTree tree (parameters.state.getType());
    std::vector<float> normalisedValues ((size_t) allParameters.size(), 0.0f);

    for (auto* parameter : stateParameterOrder)
    {
        const auto index = (size_t) parameter->getParameterIndex();
        const auto* element = paramElements[index];
        const auto stored = element != nullptr && element->hasAttribute (paramValueProperty.toString())
                                ? readNumber (element->getStringAttribute (paramValueProperty.toString()))
                                : std::nullopt;
        normalisedValues[index] = stored ? parameter->convertTo0to1 (*stored) : parameter->getDefaultValue();

        tree.appendChild (juce::ValueTree { paramType, { { paramIdProperty, parameter->paramID },
                                                         { paramValueProperty, parameter->convertFrom0to1 (normalisedValues[index]) } } },
                          nullptr);
    }

    // Everything is made ready on this thread; the audio thread is never waited for.
    if (labels != nullptr)
        for (int i = 0; i < numSidechainInputs; ++i)
            setSidechainLabel (i, labels->getStringAttribute (labelProperty (i), juce::String (i + 1)));

    if (shapers != nullptr)
        spectralEngine.spectralShapersFromValueTree (modelTree (*shapers));

    parameters.replaceState (tree);

    // The framework leaves a parameter alone whose value in its own units is already the
    // stored one, but a switch keeps the raw value a host gave it (0.72 is on): each parameter
    // is left at exactly the value the state implies.
    for (auto* parameter : stateParameterOrder)
        if (const auto normalised = normalisedValues[(size_t) parameter->getParameterIndex()]; parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);

    // The envelope is handed to the audio thread only now that the parameters are in place: the
    // block that takes it, at its start, scales it once, from its own length to the loaded one.
    if (envelope != nullptr)
    {
        const juce::ScopedLock lock (stateLock);
        lastLoadedEnvelope.fromValueTree (modelTree (*envelope));
        auto& handOver = loadedEnvelopes.writeBuffer();
        handOver.envelope = lastLoadedEnvelope;
        handOver.generation = ++loadGeneration;
        loadedEnvelopes.publish();
    }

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
