// libFuzzer target for what lies behind the XML: the fuzz bytes steer the building of a
// well-formed state document (parameters, spectral shapes, gain envelope, labels, strays of
// every kind), which is saved as JUCE saves a state and loaded into the processor. The grammar
// reaches every limit of the reader: hundreds of elements, elements with many attributes, deep
// nesting, and labels of tens of thousands of characters that grow when JUCE writes them. Its
// numbers reach the edges of a float too: denormals, the largest floats and any float's bit
// pattern, which a model may scale out of a float's range. A document is built in time linear
// in its size, so that even one past every limit is a quick input.
//
// Checks: the reader gives back exactly the document JUCE wrote when the document keeps to the
// reader's limits, and refuses it when it does not; the load is accepted exactly when the
// reader reads it and the root is "Parameters" in some letter case; the labels are the
// document's texts, cut to the processor's bound, or their defaults; everything
// FuzzSupport.h checks of an accepted load, the closure of save and load among them.

#include "processor/StateXmlReader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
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

// A label: short text of any characters, or long runs of characters that JUCE writes several
// times longer than they are ("&#1114111;", "&gt;", "&#233;"), with some text between them.
juce::String anyLabel (FuzzedDataProvider& in)
{
    if (in.ConsumeBool())
        return anyText (in, 48);

    juce::String label;
    const int pieces = in.ConsumeIntegralInRange (1, 3);
    for (int i = 0; i < pieces && in.remaining_bytes() > 0; ++i)
    {
        if (in.ConsumeBool())
        {
            const auto c = in.PickValueInArray<juce::juce_wchar> ({ 0xe9, '>', '<', '&', '"', 1, 0x1f, '\n', 0x10ffff, 0xfffe,
                                                                    0x1f941, 0xfdd0, 0xf0000 });
            label += juce::String::repeatedString (juce::String::charToString (c), in.ConsumeIntegralInRange (0, 40000));
        }
        else
        {
            label += anyText (in, 16);
        }
    }
    return label;
}

// A value as the framework writes a number, or something that is no number at all.
juce::String anyNumber (FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange (0, 7))
    {
        case 0: return juce::var (in.ConsumeFloatingPoint<double>()).toString();
        case 1: return juce::var (in.ConsumeFloatingPointInRange<double> (-100.0, 25000.0)).toString();
        case 2: return juce::var (in.ConsumeIntegralInRange (-3, 10)).toString();
        // JUCE cannot write a NaN (it converts it to int); the text "nan" below stands for it.
        case 3: return juce::var (in.PickValueInArray ({ std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                                         -0.0, 1.0e308, 4.9e-324 })).toString();
        case 4: return in.PickValueInArray<const char*> ({ "", " 12", "1e5", "0x10", "nan", "-inf", "3,5" });
        // Positive floats so small or so large that a ratio of two of them leaves a float's range.
        case 5: return juce::var (in.PickValueInArray ({ (double) std::numeric_limits<float>::denorm_min(), 1.0e-45, 1.0e-40,
                                                         (double) std::numeric_limits<float>::min(), 5.8e-37, 1.0e30, 3.0e38,
                                                         3.4028235e38, (double) std::numeric_limits<float>::max() })).toString();
        case 6: // any float, by its bits
        {
            const auto bits = in.ConsumeIntegral<juce::uint32>();
            float value;
            std::memcpy (&value, &bits, sizeof (value));
            return std::isnan (value) ? juce::String ("nan") : juce::var ((double) value).toString();
        }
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

    // The root's children, in order. XmlElement appends by walking its whole list of children,
    // which for a root of up to 600 x 520 of them took most of the fuzzer's time; they are
    // collected here and prepended, each in constant time, at the end.
    std::vector<std::unique_ptr<juce::XmlElement>> children;
    const auto add = [&children] (const char* name)
    {
        children.push_back (std::make_unique<juce::XmlElement> (name));
        return children.back().get();
    };

    for (int child = 0; child < 600 && in.remaining_bytes() > 0; ++child) // past the element limit
    {
        switch (in.ConsumeIntegralInRange (0, 10))
        {
            case 0: case 1: case 2:
            {
                auto* param = add (anyType (in, "PARAM"));
                maybeSet (in, *param, "id", in.ConsumeBool() ? parameterIds[in.ConsumeIntegralInRange (0, parameterIds.size() - 1)] : anyText (in, 12));
                maybeSet (in, *param, "value", anyNumber (in));
                if (in.ConsumeIntegralInRange (0, 15) == 0)
                    param->setAttribute ("extra", anyText (in, 8));
                break;
            }
            case 3:
            {
                auto* shapers = add ("SpectralShapers");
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
                auto* envelope = add ("GainEnvelope");
                maybeSet (in, *envelope, "length", anyNumber (in));
                pointsInto (in, *envelope, 20, { "time", "gain" });
                break;
            }
            case 5: case 6:
            {
                auto* labels = add ("SidechainLabels");
                for (int i = 0; i < 4; ++i)
                    maybeSet (in, *labels, ("label" + juce::String (i)).toRawUTF8(), anyLabel (in));
                break;
            }
            case 7:
            {
                auto* stray = add (in.PickValueInArray<const char*> ({ "Other", "Point", "SidechainLabels" }));
                maybeSet (in, *stray, "value", anyText (in, 16));
                break;
            }
            case 8: // many elements the format does not define, up to and past the limit
            {
                const auto* name = in.PickValueInArray<const char*> ({ "Unknown", "Other", "Point", "param" });
                const int count = in.ConsumeIntegralInRange (1, 520);
                for (int i = 0; i < count; ++i)
                    add (name);
                break;
            }
            case 9: // attributes up to and past the limit of one element
            {
                auto* crowded = add (in.PickValueInArray<const char*> ({ "Other", "PARAM", "SidechainLabels" }));
                const int count = in.ConsumeIntegralInRange (0, 70);
                for (int i = 0; i < count; ++i)
                    crowded->setAttribute ((i < 4 && in.ConsumeBool() ? "label" : "a") + juce::String (i), anyText (in, 4));
                break;
            }
            default: // nesting up to and past the depth limit
            {
                static constexpr const char* nestedNames[] { "Other", "SpectralShapers", "GainEnvelope", "Point" };
                const int depth = in.ConsumeIntegralInRange (1, 18);
                auto* parent = add (in.PickValueInArray (nestedNames));
                for (int i = 1; i < depth; ++i)
                    parent = parent->createNewChildElement (in.PickValueInArray (nestedNames));
                break;
            }
        }
    }

    for (auto c = children.rbegin(); c != children.rend(); ++c)
        document->prependChildElement (c->release());
    return document;
}
// What the reader limits, of a document as JUCE writes it.
struct Measures
{
    int elements = 0, attributes = 0, mostAttributes = 0, depth = 0;
    std::set<juce::uint32> standInBlocks; // blocks of code points the reader could stand in with
};

void measure (const juce::XmlElement& element, int depth, Measures& m)
{
    m.elements += 1;
    m.attributes += element.getNumAttributes();
    m.mostAttributes = juce::jmax (m.mostAttributes, element.getNumAttributes());
    m.depth = juce::jmax (m.depth, depth);
    for (int i = 0; i < element.getNumAttributes(); ++i)
        for (auto c : element.getAttributeValue (i))
        {
            if (c >= 0xfdd0 && c < 0xfdf0)
                m.standInBlocks.insert (0);
            else if (c >= 0xf0000)
                m.standInBlocks.insert (1 + (juce::uint32) (c - 0xf0000) / 32);
        }
    for (auto* child : element.getChildIterator())
        measure (*child, depth + 1, m);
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

    const StateXmlReader::Limits limits;
    Measures m;
    measure (*document, 1, m);
    const bool withinLimits = chunk.getSize() - 9 <= limits.maxTextBytes && m.elements <= limits.maxElements
                              && m.depth <= limits.maxDepth && m.attributes <= limits.maxAttributes
                              && m.mostAttributes <= limits.maxAttributesPerElement;
    // A text with control characters and characters from every block the reader could stand
    // them in with is refused too; only a text of thousands of such characters comes near.
    const bool everyStandInUsed = m.standInBlocks.size() == 1 + (0x110000 - 0xf0000) / 32;

    const auto read = StateXmlReader::readChunk (chunk.getData(), (int) chunk.getSize());
    if (withinLimits && ! everyStandInUsed)
        require (read != nullptr && read->isEquivalentTo (document.get(), false), "the reader did not give back the document JUCE wrote");
    else if (! withinLimits)
        require (read == nullptr, "the reader accepted a document beyond its limits");

    juce::StringArray labelsBefore;
    for (int i = 0; i < numSidechainInputs; ++i)
        labelsBefore.add (p.getSidechainLabel (i));

    const bool accepted = p.restoreState (chunk.getData(), (int) chunk.getSize());
    require (accepted == (read != nullptr && document->getTagName().equalsIgnoreCase ("Parameters")),
             "acceptance does not follow the reader and the root's name");
    if (! accepted)
        return 0;

    const juce::XmlElement* labels = nullptr;
    for (auto* child : document->getChildIterator())
        if (labels == nullptr && child->getTagName() == "SidechainLabels")
            labels = child;

    for (int i = 0; i < numSidechainInputs; ++i)
    {
        const auto expected = labels == nullptr ? labelsBefore[i]
                                                : labels->getStringAttribute ("label" + juce::String (i), juce::String (i + 1))
                                                      .substring (0, VandrellAudioProcessor::maxSidechainLabelLength);
        require (p.getSidechainLabel (i) == expected, "a label did not come back as the document holds it");
    }

    checkAcceptedLoad (p);
    return 0;
}
