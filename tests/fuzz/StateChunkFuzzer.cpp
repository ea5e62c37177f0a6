// libFuzzer target: any byte string handed to setStateInformation is refused or loaded within
// the per-input timeout, and a loaded one leaves the processor whole (see FuzzSupport.h).

#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace Vandrell::Fuzzing;

    auto& p = preparedProcessor();
    const int loads = p.stateLoadCount.load();
    p.setStateInformation (data, (int) juce::jmin<size_t> (size, 1 << 20));

    if (p.stateLoadCount.load() != loads)
        checkAcceptedLoad (p);
    return 0;
}
