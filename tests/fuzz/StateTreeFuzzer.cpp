// libFuzzer target for what lies behind the XML: the fuzz bytes steer the building of a
// well-formed state document (parameters, spectral shapes, gain envelope, labels, strays of
// every kind), which is saved as JUCE saves a state and loaded into the processor.
//
// Checks: the reader gives back exactly the document JUCE wrote; the load is accepted exactly
// when the root is "Parameters" in some letter case; the labels are the document's texts,
// character for character, or their defaults; everything FuzzSupport.h checks.

#include "processor/StateXmlReader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <limits>
#include <vector>

namespace
{
using Vandrell::Fuzzing::require;

juce::String anyText (FuzzedDataProvider& in, int maxCharacters)
{
    std::vector<juce::juce_wchar> characters;
    const int count = in.ConsumeIntegralInRange (0, maxCharacters);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i)
    {
        switch (in.ConsumeIntegralInRange (0, 4))
        {
            case 0: characters.push_back (in.ConsumeIntegralInRange<juce::juce_wchar> (0x20, 0x7e)); break;
            case 1: characters.push_back (in.ConsumeIntegralInRange<juce::juce_wchar> (1, 0x1f)); break;
            case 2: characters.push_back ((juce::juce_wchar) "<>&\"' ]?"[in.ConsumeIntegralInRange (0, 7)]); break;
            case 3: characters.push_back (in.PickValueInArray<juce::juce_wchar> ({ 0xe9, 0x2014, 0xfdd0, 0xfdd9, 0xfffe, 0xffff,
                                                                                    0xf0000, 0xf001f, 0x10ffff, 0x1f941 }));
                    break;
            default:
            {
                auto c = in.ConsumeIntegralInRange<juce::juce_wchar> (0x80, 0x10ffff);
                characters.push_back (c >= 0xd800 && c <= 0xdfff ? c + 0x800 : c); // no surrogates
                break;
            }
        }
    }
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

// A value as the framework writes a number, or something that is no number at all.
juce::String anyNumber (FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange (0, 5))
    {
        case 0: return juce::var (in.ConsumeFloatingPoint<double>()).toString();
        case 1: return juce::var (in.ConsumeFloatingPointInRange<double> (-100.0, 25000.0)).toString();
        case 2: return juce::var (in.ConsumeIntegralInRange (-3, 10)).toString();
        // JUCE cannot write a NaN (it converts it to int); the text "nan" below stands for it.
        case 3: return juce::var (in.PickValueInArray ({ std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                                         -0.0, 1.0e308, 4.9e-324 })).toString();
        case 4: return in.PickValueInArray<const char*> ({ "", " 12", "1e5", "0x10", "nan", "-inf", "3,5" });
        default: return anyText (in, 8);
    }
}

// Sets the attribute most of the time and leaves it out otherwise.
void maybeSet (FuzzedDataProvider& in, juce::XmlElement& element, const char* name, const juce::String& value)
{
    if (in.ConsumeIntegralInRange (0, 7) != 0)
        element.setAttribute (name, value);
}

const char* anyType (FuzzedDataProvider& in, const char* usual)
{
    return in.ConsumeIntegralInRange (0, 9) != 0 ? usual : in.PickValueInArray<const char*> ({ "Point", "SpectralShape", "PARAM", "Other" });
}

juce::XmlElement* pointsInto (FuzzedDataProvider& in, juce::XmlElement& parent, int maxPoints, std::initializer_list<const char*> attributes)
{
    const int count = in.ConsumeIntegralInRange (0, maxPoints);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i)
    {
        auto* point = parent.createNewChildElement (anyType (in, "Point"));
        for (auto* name : attributes)
            maybeSet (in, *point, name, anyNumber (in));
    }
    return &parent;
}

std::unique_ptr<juce::XmlElement> buildDocument (FuzzedDataProvider& in, const juce::StringArray& parameterIds)
{
    static const char* const rootNames[] { "Parameters", "Parameters", "Parameters", "Parameters", "parameters", "PARAMETERS", "Parameter", "Other" };
    auto document = std::make_unique<juce::XmlElement> (rootNames[in.ConsumeIntegralInRange (0, 7)]);

    for (int child = 0; child < 128 && in.remaining_bytes() > 0; ++child) // well inside the element limit
    {
        switch (in.ConsumeIntegralInRange (0, 7))
        {
            case 0: case 1: case 2:
            {
                auto* param = document->createNewChildElement (anyType (in, "PARAM"));
                maybeSet (in, *param, "id", in.ConsumeBool() ? parameterIds[in.ConsumeIntegralInRange (0, parameterIds.size() - 1)] : anyText (in, 12));
                maybeSet (in, *param, "value", anyNumber (in));
                break;
            }
            case 3:
            {
                auto* shapers = document->createNewChildElement ("SpectralShapers");
                const int count = in.ConsumeIntegralInRange (0, 6);
                for (int i = 0; i < count && in.remaining_bytes() > 0; ++i)
                {
                    auto* shape = shapers->createNewChildElement (anyType (in, "SpectralShape"));
                    maybeSet (in, *shape, "inputIndex", in.ConsumeBool() ? juce::String (in.ConsumeIntegralInRange (-2, 8)) : anyNumber (in));
                    pointsInto (in, *shape, 8, { "frequency", "gainDb", "q", "filterType" });
                }
                break;
            }
            case 4:
            {
                auto* envelope = document->createNewChildElement ("GainEnvelope");
                maybeSet (in, *envelope, "length", anyNumber (in));
                pointsInto (in, *envelope, 20, { "time", "gain" });
                break;
            }
            case 5: case 6:
            {
                auto* labels = document->createNewChildElement ("SidechainLabels");
                for (int i = 0; i < 4; ++i)
                    maybeSet (in, *labels, ("label" + juce::String (i)).toRawUTF8(), anyText (in, 48));
                break;
            }
            default:
            {
                auto* stray = document->createNewChildElement (in.PickValueInArray<const char*> ({ "Other", "Point", "SidechainLabels" }));
                maybeSet (in, *stray, "value", anyText (in, 16));
                break;
            }
        }
    }
    return document;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace Vandrell;
    using namespace Vandrell::Fuzzing;

    auto& p = preparedProcessor();
    static const auto parameterIds = [&p]
    {
        juce::StringArray ids;
        for (auto* parameter : p.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                ids.add (withId->paramID);
        return ids;
    }();

    FuzzedDataProvider in (data, size);
    const auto document = buildDocument (in, parameterIds);

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*document, chunk);

    const auto read = StateXmlReader::readChunk (chunk.getData(), (int) chunk.getSize());
    require (read != nullptr && read->isEquivalentTo (document.get(), false), "the reader did not give back the document JUCE wrote");

    juce::StringArray labelsBefore;
    for (int i = 0; i < numSidechainInputs; ++i)
        labelsBefore.add (p.getSidechainLabel (i));

    const int loads = p.stateLoadCount.load();
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    const bool accepted = p.stateLoadCount.load() != loads;
    require (accepted == document->getTagName().equalsIgnoreCase ("Parameters"), "acceptance does not follow the root's name");
    if (! accepted)
        return 0;

    const auto* labels = document->getChildByName ("SidechainLabels");
    for (int i = 0; i < numSidechainInputs; ++i)
    {
        const auto expected = labels == nullptr ? labelsBefore[i] : labels->getStringAttribute ("label" + juce::String (i), juce::String (i + 1));
        require (p.getSidechainLabel (i) == expected, "a label did not come back as the document holds it");
    }

    checkAcceptedLoad (p);
    return 0;
}
