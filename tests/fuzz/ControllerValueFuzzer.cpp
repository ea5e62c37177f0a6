// libFuzzer target: any value and any text a host hands to the VST3 edit controller of the
// plug-in (the wrapper built into this program as into the module, the controller connected to
// its component as a host connects them). Each input names a parameter and then either a
// normalised value for setParamNormalized or UTF-16 text for getParamValueByString. Every
// answer is a refusal or a finite value within 0..1; a refused value changes nothing; and the
// processor's parameters stay finite and within 0..1. Each value also goes through
// getParamStringByValue (NaN refused; any other value has the text of the value limited to
// 0..1, which reads back to a value in 0..1) and the conversions between normalised and plain
// values, which answer a finite value within the parameter's range whatever they get.

#include "tests/fuzz/WrapperFuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
struct Plugin
{
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    std::vector<Vst::ParamID> ids;
};

// The component and its controller, made once through the module's factory and connected.
Plugin& plugin()
{
    static Plugin* instance = []
    {
        using namespace Vandrell::Fuzzing;
        auto* p = new Plugin();
        p->component = &createFromFactory<Vst::IComponent> (kVstAudioEffectClass);
        p->controller = &createFromFactory<Vst::IEditController> (kVstComponentControllerClass);
        p->component->initialize (nullptr);
        p->controller->initialize (nullptr);

        FUnknownPtr<Vst::IConnectionPoint> componentPoint (p->component), controllerPoint (p->controller);
        require (componentPoint != nullptr && controllerPoint != nullptr, "no connection points");
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        for (int32 i = 0; i < p->controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (p->controller->getParameterInfo (i, info) == kResultTrue)
                p->ids.push_back (info.id);
        }
        require (! p->ids.empty(), "the controller lists no parameters");
        return p;
    }();
    return *instance;
}

bool isNormalised (double value) { return std::isfinite (value) && value >= 0.0 && value <= 1.0; }

// A parameter's text for a value, or nothing when the controller refuses it; the text always
// ends within the host's String128.
std::optional<std::u16string> textOf (Vst::IEditController& controller, Vst::ParamID id, double value)
{
    using Vandrell::Fuzzing::require;
    Vst::String128 text;
    std::fill (std::begin (text), std::end (text), (Vst::TChar) 0xffff);
    const auto answer = controller.getParamStringByValue (id, value, text);
    require (answer == kResultTrue || answer == kResultFalse, "getParamStringByValue gave another answer");
    if (answer != kResultTrue)
        return std::nullopt;
    const auto end = std::find (std::begin (text), std::end (text), (Vst::TChar) 0);
    require (end != std::end (text), "getParamStringByValue left its text unterminated");
    return std::u16string (std::begin (text), end);
}

// The text and conversions of any value a host may hand over.
void checkTextAndConversions (Vst::IEditController& controller, Vst::ParamID id, double value)
{
    using Vandrell::Fuzzing::require;
    const auto text = textOf (controller, id, value);
    if (std::isnan (value))
    {
        require (! text.has_value(), "getParamStringByValue gave NaN a text");
    }
    else
    {
        require (text.has_value(), "getParamStringByValue refused a number");
        require (text == textOf (controller, id, std::clamp (value, 0.0, 1.0)),
                 "a value outside 0..1 does not have the text of the range's end");

        Vst::String128 string {};
        std::copy (text->begin(), text->end(), string);
        Vst::ParamValue read = 0.5;
        if (controller.getParamValueByString (id, string, read) == kResultTrue)
            require (isNormalised (read), "a parameter's own text reads back outside 0..1");
    }

    const auto low = controller.normalizedParamToPlain (id, 0.0), high = controller.normalizedParamToPlain (id, 1.0);
    const auto plain = controller.normalizedParamToPlain (id, value);
    require (std::isfinite (plain) && plain >= std::min (low, high) && plain <= std::max (low, high),
             "normalizedParamToPlain answered a value outside the parameter's range");
    require (isNormalised (controller.plainParamToNormalized (id, value)), "plainParamToNormalized answered a value outside 0..1");
    require (isNormalised (controller.plainParamToNormalized (id, plain)), "plainParamToNormalized answered a value outside 0..1");
}
} // namespace

// Input: a parameter byte, a mode byte, then 8 bytes of a double (mode even) or UTF-16 text
// (mode odd, up to 127 characters, cut there and terminated).
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using Vandrell::Fuzzing::require;
    auto& p = plugin();
    if (size < 2)
        return 0;

    const auto id = p.ids[data[0] % p.ids.size()];
    const bool asText = (data[1] & 1) != 0;
    data += 2;
    size -= 2;

    auto& controller = *p.controller;
    const auto before = controller.getParamNormalized (id);
    require (isNormalised (before), "a parameter reads outside 0..1");

    double value = 0.0;
    if (asText)
    {
        Vst::String128 text {};
        const size_t length = std::min<size_t> (size / 2, 127);
        for (size_t i = 0; i < length; ++i)
            text[i] = (Vst::TChar) (data[2 * i] | data[2 * i + 1] << 8);

        Vst::ParamValue read = 0.5;
        const auto answer = controller.getParamValueByString (id, text, read);
        require (answer == kResultTrue || answer == kResultFalse, "getParamValueByString gave another answer");
        if (answer != kResultTrue)
            return 0;
        require (isNormalised (read), "getParamValueByString gave a value outside 0..1");
        value = read;
    }
    else
    {
        if (size < sizeof (double))
            return 0;
        std::memcpy (&value, data, sizeof (double));
    }

    checkTextAndConversions (controller, id, value);

    const auto answer = controller.setParamNormalized (id, value);
    const auto after = controller.getParamNormalized (id);
    require (isNormalised (after), "setParamNormalized left a value outside 0..1");
    if (std::isnan (value))
        require (answer == kResultFalse && after == before, "a value that is not a number was taken");
    else
        require (answer == kResultTrue, "setParamNormalized refused a number");

    // The value reached the processor (nothing is processing): every parameter there too.
    for (auto* parameter : Vandrell::Fuzzing::createdProcessor->getParameters())
        require (isNormalised ((double) parameter->getValue()), "a processor parameter outside 0..1");
    return 0;
}
