#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace Vandrell::Host
{
// Multichannel audio at one sample rate.
struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 48000.0;
};

// The longest WAV file read whole into memory (about 46 minutes at 48 kHz).
constexpr juce::int64 maxWavSamples = juce::int64 { 1 } << 27;

// The largest WAV file read at all: that many stereo frames of 64-bit samples, and a header.
constexpr juce::int64 maxWavFileBytes = maxWavSamples * 2 * 8 + (juce::int64 { 1 } << 20);

// Reads a whole WAV file: a regular file of at most maxWavFileBytes (a folder, device, FIFO or
// socket is refused before it is opened for reading). On failure `error` says "cannot read WAV
// file <name>: <why>", naming the file as `shownAs` (as the user typed it) or else by its full path.
bool readWav (const juce::File& file, Audio& result, juce::String& error, const juce::String& shownAs = {});

// Writes 32-bit float samples to exactly `file`; callers that must leave no partial file behind
// write to a temporary file and move it into place, and pass the name the user gave as
// `shownAs` for the messages (else they name `file` by its full path).
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error,
               const juce::String& shownAs = {});

// A VST3 plug-in loaded the way a DAW loads it: through JUCE's VST3 hosting.
class LoadedPlugin
{
public:
    // Loads the first audio effect in the bundle. Call on the message thread.
    static std::unique_ptr<LoadedPlugin> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

    juce::AudioPluginInstance& instance() { return *plugin; }

    // Sets the channel count of each sidechain bus (0 = bus off); the main buses stay stereo.
    bool setSidechainChannels (const std::vector<int>& channelsPerSidechain);

    // Finds a parameter by its display name or by its host-side ID. Null if there is none.
    juce::AudioProcessorParameter* findParameter (const juce::String& nameOrId) const;

    // Sets a parameter from a value in its own units as text ("6", "6 dB", "Punch", "On"). A number
    // outside the parameter's range, or a text that is not one of its own, is refused.
    bool setParameterFromText (const juce::String& nameOrId, const juce::String& text, juce::String& error);

    // The latency the active component reports now (call after prepareToPlay).
    int getReportedLatency();

    juce::MemoryBlock saveState();

    // Loads a state that saveState wrote. Returns false, changing nothing, when the bytes are
    // not such a state, and says why in `why` (see rewriteHostState in HostStateFile.h): the
    // plug-in sees only its own payloads, in a document the tool wrote again.
    bool loadState (const juce::MemoryBlock& state, juce::String& why);
    bool loadState (const juce::MemoryBlock& state);

    // Renders `main` (stereo) with up to four sidechains through the plug-in in blocks of
    // `blockSize`. With `compensateLatency`, the reported latency is rendered past the end and
    // cut from the start, so the output lines up with the input.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& main,
                                     const std::vector<const juce::AudioBuffer<float>*>& sidechains,
                                     bool compensateLatency);

    double getSampleRate() const { return sampleRate; }
    int getBlockSize() const { return blockSize; }

private:
    LoadedPlugin() = default;

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    double sampleRate = 48000.0;
    int blockSize = 512;
};

juce::String describeBuses (juce::AudioPluginInstance& plugin);
juce::String describeParameters (juce::AudioPluginInstance& plugin);
} // namespace Vandrell::Host
