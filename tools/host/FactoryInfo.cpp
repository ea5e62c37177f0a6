/*
 * Reads a VST3 module's factory description by loading its shared library directly, without a
 * plug-in host. readFactoryInfo finds the binary with findModuleBinary and loads it through
 * Module, which unloads it when the function returns. It then records which entry points exist and
 * runs the entry functions. Next it asks the factory for its vendor and for each class, preferring
 * the extended class info, and formats each class ID with cidWord. It releases the factory and
 * runs the exit functions before the library is unloaded. Results are appended to the FactoryInfo
 * passed in and are never cleared, so reusing one object across calls accumulates entries.
 */
#include "tools/host/FactoryInfo.h"

#include <pluginterfaces/base/ipluginbase.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace Vandrell::Host
{
namespace
{
// Builds one of four 32-bit words from bytes word*4 to word*4+3, taking the first of them as the
// most significant. With COM_COMPATIBLE, word 0 reads bytes 3,2,1,0 and word 1 reads bytes
// 5,4,7,6, while words 2 and 3 read their bytes in order.
juce::String cidWord (const Steinberg::TUID cid, int word)
{
    // The class ID's bytes in the order the SDK's INLINE_UID lays them out on this platform.
    juce::uint32 value = 0;
   #if COM_COMPATIBLE
    static constexpr int order[16] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
   #else
    static constexpr int order[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
   #endif
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | (juce::uint8) cid[order[word * 4 + i]];

    // Padding keeps leading zeros: 0x1A2B becomes "00001A2B".
    return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 8).toUpperCase();
}

#if JUCE_WINDOWS
// Owns the loaded library and unloads it on destruction; handle is null when loading failed, and
// symbol then returns null.
struct Module
{
    explicit Module (const juce::File& binary) : handle (LoadLibraryW (binary.getFullPathName().toWideCharPointer())) {}
    ~Module() { if (handle != nullptr) FreeLibrary (handle); }
    void* symbol (const char* name) const
    {
        return handle != nullptr ? reinterpret_cast<void*> (GetProcAddress (handle, name)) : nullptr;
    }
    static juce::String lastError() { return "Windows error " + juce::String ((int) GetLastError()); }
    HMODULE handle;
};
#else
struct Module
{
    explicit Module (const juce::File& binary) : handle (dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Module() { if (handle != nullptr) dlclose (handle); }
    void* symbol (const char* name) const { return handle != nullptr ? dlsym (handle, name) : nullptr; }
    static juce::String lastError() { return dlerror(); }
    void* handle;
};
#endif
} // namespace

// Only builds a path and does not check that it exists, so the caller must. A folder Foo.vst3 maps
// to Contents/x86_64-linux/Foo.so on Linux and Contents/x86_64-win/Foo.vst3 on Windows.
juce::File findModuleBinary (const juce::File& bundle)
{
    if (bundle.existsAsFile())
        return bundle;

   #if JUCE_WINDOWS
    const auto contents = bundle.getChildFile ("Contents").getChildFile ("x86_64-win");
    return contents.getChildFile (bundle.getFileName());
   #else
    const auto contents = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux");
    return contents.getChildFile (bundle.getFileNameWithoutExtension() + ".so");
   #endif
}

juce::String readFactoryInfo (const juce::File& bundle, FactoryInfo& result)
{
    const auto binary = findModuleBinary (bundle);
    if (! binary.existsAsFile())
        return "no module binary at " + binary.getFullPathName();

    // The library stays loaded until this object goes out of scope at the function's return, after
    // the exit functions have run.
    Module module (binary);
    if (module.handle == nullptr)
        return "cannot open module: " + Module::lastError();

    // The exports are recorded before anything is called, so the list is filled in even when a
    // later step fails.
    for (auto* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit", "InitDll", "ExitDll" })
        if (module.symbol (name) != nullptr)
            result.exportedEntryPoints.add (name);

    using ModuleEntryFn = bool (*) (void*);
    using ModuleExitFn = bool (*)();
    using GetFactoryFn = Steinberg::IPluginFactory* (*)();

    auto moduleEntry = reinterpret_cast<ModuleEntryFn> (module.symbol ("ModuleEntry"));
    auto moduleExit = reinterpret_cast<ModuleExitFn> (module.symbol ("ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryFn> (module.symbol ("GetPluginFactory"));

    if (getFactory == nullptr)
        return "the module exports no GetPluginFactory";

    using InitDllFn = bool (*)();
    auto initDll = reinterpret_cast<InitDllFn> (module.symbol ("InitDll"));
    auto exitDll = reinterpret_cast<ModuleExitFn> (module.symbol ("ExitDll"));

    // ModuleEntry receives the library handle; a false result stops the read before the factory is
    // touched.
    if (moduleEntry != nullptr && ! moduleEntry (reinterpret_cast<void*> (module.handle)))
        return "ModuleEntry failed";

    if (initDll != nullptr && ! initDll())
        return "InitDll failed";

    juce::String error;

    if (auto* factory = getFactory())
    {
        Steinberg::PFactoryInfo info;
        factory->getFactoryInfo (&info);
        result.vendor = info.vendor;
        result.url = info.url;
        result.email = info.email;

        Steinberg::IPluginFactory2* factory2 = nullptr;
        // The return value is not checked; factory2 stays null when the interface is absent, and
        // each class then falls back to the basic PClassInfo.
        factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2));

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            FactoryClass entry;
            const Steinberg::uint8* cid = nullptr;
            Steinberg::PClassInfo2 info2;
            Steinberg::PClassInfo info1;

            // A class whose info cannot be read in either form is still added, with empty fields
            // and no ID words.
            if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
            {
                entry.category = info2.category;
                entry.name = info2.name;
                entry.subCategories = info2.subCategories;
                entry.vendor = info2.vendor;
                entry.version = info2.version;
                entry.sdkVersion = info2.sdkVersion;
                cid = reinterpret_cast<const Steinberg::uint8*> (info2.cid);
            }
            else if (factory->getClassInfo (i, &info1) == Steinberg::kResultOk)
            {
                entry.category = info1.category;
                entry.name = info1.name;
                cid = reinterpret_cast<const Steinberg::uint8*> (info1.cid);
            }

            if (cid != nullptr)
                for (int w = 0; w < 4; ++w)
                    entry.cidWords.add (cidWord (reinterpret_cast<const char*> (cid), w));

            result.classes.add (entry);
        }

        // Both references are released; queryInterface handed out its own reference to factory2.
        if (factory2 != nullptr)
            factory2->release();
        factory->release();
    }
    else
    {
        error = "GetPluginFactory returned no factory";
    }

    // The exit functions also run when no factory was returned, so the module is shut down before
    // it is unloaded.
    if (moduleExit != nullptr)
        moduleExit();

    if (exitDll != nullptr)
        exitDll();

    return error;
}
} // namespace Vandrell::Host
