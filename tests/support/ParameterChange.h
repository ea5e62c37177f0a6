/*
 * One object serves as both the change list and its only queue, so a process call's
 * inputParameterChanges can point straight at it: the plug-in asks for entry 0, gets this same
 * object back as the queue, and reads its single point. The ID and value are fixed at
 * construction, and additions are refused.
 */
#pragma once

// The host's side of one process call's parameter changes: one point, at the block's start, for
// one parameter, as a host sends automation or a control surface's move.

#include <pluginterfaces/vst/ivstparameterchanges.h>

namespace Vandrell::Testing
{
class OneParameterChange final : public Steinberg::Vst::IParameterChanges, public Steinberg::Vst::IParamValueQueue
{
public:
    OneParameterChange (Steinberg::Vst::ParamID idIn, double valueIn) : id (idIn), value (valueIn) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    // Counts stay at 1 and release never deletes, so the object lives exactly as long as its
    // owner's storage, such as a vector element or a stack variable.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return 1; }
    // Any index other than 0, negative ones included, yields null.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override { return index == 0 ? this : nullptr; }
    // Null, so the plug-in gets no queue to write changes of its own into.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32&) override { return nullptr; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& v) override
    {
        if (index != 0)
            return Steinberg::kResultFalse;
        offset = 0;
        v = value;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override
    {
        return Steinberg::kResultFalse;
    }

private:
    Steinberg::Vst::ParamID id;
    double value;
};
} // namespace Vandrell::Testing
