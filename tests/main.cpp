#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace
{
// JUCE opens the X libraries itself and closes them at shutdown. Kept resident, whatever
// they still hold at exit can be named, and the leak checker's suppressions can match it.
void keepXLibrariesResident()
{
   #if JUCE_LINUX
    for (auto* name : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
                        "libXrender.so.1", "libXrandr.so.2", "libXss.so.1" })
        dlopen (name, RTLD_LAZY | RTLD_NODELETE);
   #endif
}
} // namespace

// The processor, its parameter tree and the editor need JUCE's message manager, as they
// have inside a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    keepXLibrariesResident();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
