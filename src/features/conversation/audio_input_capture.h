#pragma once

#include <QByteArray>

#include <functional>

// The microphone, in a library of its own (audioinput/): Qt Multimedia and the
// sound server's client are loaded the first time a recording starts or the
// program asks whether there is an input, not with the program.
class AudioInputCapture
{
public:
    virtual ~AudioInputCapture() = default;

    // Whether this machine has an audio input.
    virtual bool hasInput() const = 0;
    // Starts capturing signed 16-bit little-endian PCM at sampleRate with
    // channels; every captured block goes to onSamples on the calling thread.
    // false when the input is missing, cannot take the format or did not start.
    virtual bool start(int sampleRate, int channels, std::function<void(const QByteArray&)> onSamples) = 0;
    // Stops; what was still buffered goes to onSamples first.
    virtual void stop() = 0;
};

// The library's one entry point.
extern "C" {
using OrvaneAudioInputFactory = AudioInputCapture* (*)();
}
#define ORVANE_AUDIO_INPUT_FACTORY "orvane_audio_input_create"
