// Anchors the engine library, whose models are partly header-only.
#include <juce_dsp/juce_dsp.h>
