// libFuzzer target: any value and any text a host hands to the VST3 edit controller of the
// plug-in (the wrapper built into this program as into the module, the controller connected to
// its component as a host connects them). Each input names a parameter and then either a
// normalised value for setParamNormalized or UTF-16 text for getParamValueByString. Every
// answer is a refusal or a finite value within 0..1; a refused value changes nothing; and the
// processor's parameters stay finite and within 0..1.

#include "tests/fuzz/WrapperFuzzSupport.h"

#include <cstring>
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
