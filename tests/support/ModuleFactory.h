#pragma once

// The built module as a host loads it without JUCE's hosting: its binary opened directly, its
// factory from GetPluginFactory, the audio component and the edit controller made from their
// class IDs, initialised with a host context and connected through IConnectionPoint, for the
// tests that call the module's interfaces one by one.
//
// The binary stays loaded for the rest of the process once opened (as the X libraries do, see
// tests/main.cpp): its threads and statics never outlive its code.
//
// The host context is the SDK's own HostApplication, which makes the messages and attribute
// lists the controller sends (compiled into the host library with JUCE's VST3 hosting).

#include "tools/host/FactoryInfo.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <cstring>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace Vandrell::Testing
{
class ModuleFactory
{
public:
    // The module of the bundle, opened once per process; error() says why when it is not.
    static ModuleFactory& open (const juce::File& bundle)
    {
        static ModuleFactory module (bundle);
        return module;
    }

    const juce::String& error() const { return problem; }
    Steinberg::IPluginFactory* factory() const { return pluginFactory; }

    // The class ID of the module's first class of a category (kVstAudioEffectClass,
    // kVstComponentControllerClass); false when there is none.
    bool findClass (const char* category, Steinberg::TUID cid) const
    {
        for (Steinberg::int32 i = 0; pluginFactory != nullptr && i < pluginFactory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};
            if (pluginFactory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, category) == 0)
            {
                std::memcpy (cid, info.cid, sizeof (Steinberg::TUID));
                return true;
            }
        }
        return false;
    }

    template <typename Interface>
    Steinberg::IPtr<Interface> create (const Steinberg::TUID cid) const
    {
        void* object = nullptr;
        if (pluginFactory == nullptr || pluginFactory->createInstance (cid, Interface::iid, &object) != Steinberg::kResultOk)
            return {};
        return Steinberg::owned (static_cast<Interface*> (object));
    }

private:
    explicit ModuleFactory (const juce::File& bundle)
    {
        const auto binary = Host::findModuleBinary (bundle);
       #if JUCE_WINDOWS
        auto* handle = LoadLibraryW (binary.getFullPathName().toWideCharPointer());
        const auto symbol = [handle] (const char* name) { return reinterpret_cast<void*> (GetProcAddress (handle, name)); };
       #else
        auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        const auto symbol = [handle] (const char* name) { return dlsym (handle, name); };
       #endif
        if (handle == nullptr)
        {
            problem = "cannot open " + binary.getFullPathName();
            return;
        }

       #if JUCE_WINDOWS
        if (auto* initDll = reinterpret_cast<bool (*)()> (symbol ("InitDll")); initDll != nullptr && ! initDll())
            problem = "InitDll failed";
       #else
        if (auto* moduleEntry = reinterpret_cast<bool (*) (void*)> (symbol ("ModuleEntry")); moduleEntry != nullptr && ! moduleEntry (handle))
            problem = "ModuleEntry failed";
       #endif

        if (auto* getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (symbol ("GetPluginFactory")))
            pluginFactory = getFactory();

        if (problem.isEmpty() && pluginFactory == nullptr)
            problem = "the module gives no plug-in factory";
    }

    Steinberg::IPluginFactory* pluginFactory = nullptr;
    juce::String problem;
};

// A component and its controller as a host sets them up: the component made from its class,
// the controller from the class the component names, both initialised with the host context,
// and connected to each other directly.
struct ConnectedPlugin
{
    ConnectedPlugin (const ModuleFactory& module, Steinberg::FUnknown* hostContext, bool connectThem = true)
    {
        Steinberg::TUID componentClass {}, controllerClass {};
        if (! module.findClass (kVstAudioEffectClass, componentClass))
            return;
        component = module.create<Steinberg::Vst::IComponent> (componentClass);
        if (component == nullptr || component->initialize (hostContext) != Steinberg::kResultOk
            || component->getControllerClassId (controllerClass) != Steinberg::kResultOk)
            return;

        controller = module.create<Steinberg::Vst::IEditController> (controllerClass);
        if (controller == nullptr || controller->initialize (hostContext) != Steinberg::kResultOk)
            return;

        componentPoint = Steinberg::FUnknownPtr<Steinberg::Vst::IConnectionPoint> (component);
        controllerPoint = Steinberg::FUnknownPtr<Steinberg::Vst::IConnectionPoint> (controller);
        if (connectThem && componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
            connected = true;
        }
    }

    ~ConnectedPlugin() { close(); }

    bool isReady() const { return component != nullptr && controller != nullptr && componentPoint != nullptr && controllerPoint != nullptr; }

    // Disconnects, terminates and releases both, as a host does when it removes the plug-in.
    void close()
    {
        if (connected)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
            connected = false;
        }
        componentPoint = nullptr;
        controllerPoint = nullptr;
        if (controller != nullptr)
            controller->terminate();
        if (component != nullptr)
            component->terminate();
        controller = nullptr;
        component = nullptr;
    }

    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;
    bool connected = false;
};
} // namespace Vandrell::Testing
