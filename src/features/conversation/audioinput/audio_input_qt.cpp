// The microphone on Qt Multimedia, built as its own library and opened by
// AudioInputRecorder the first time it needs the input.
#include "features/conversation/audio_input_capture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>

#include <memory>

namespace {

// Capture in pull mode: the source hands out a stream, and its readyRead signal drains it into the
// callback. Source, stream and callback are set together at the end of a successful start and
// cleared together by stop, so a null source means nothing is being captured.
class QtAudioInputCapture final : public AudioInputCapture
{
public:
    ~QtAudioInputCapture() override { stop(); }

    bool hasInput() const override { return !QMediaDevices::defaultAudioInput().isNull(); }

    bool start(int sampleRate, int channels, std::function<void(const QByteArray&)> onSamples) override
    {
        // A second start ends the running capture first; its last samples still go to the previous
        // callback.
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return false;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) return false;
        auto source = std::make_unique<QAudioSource>(device, format);
        QIODevice* stream = source->start();
        // No member has been set yet, so a failed start leaves the object stopped and the local
        // pointer destroys the source.
        if (!stream || source->error() != QAudio::NoError) return false;
        m_onSamples = std::move(onSamples);
        m_source = std::move(source);
        m_stream = stream;
        QObject::connect(m_stream, &QIODevice::readyRead, m_source.get(), [this] { deliver(); });
        return true;
    }

    void stop() override
    {
        if (!m_source) return;
        // The last read has to come first, while the stream and the callback are still set.
        deliver();
        QObject::disconnect(m_stream, nullptr, m_source.get(), nullptr);
        m_source->stop();
        // The stream may still be delivering a signal: the source goes from the event loop.
        m_source.release()->deleteLater();
        m_stream = nullptr;
        m_onSamples = nullptr;
    }

private:
    void deliver()
    {
        if (!m_stream || !m_onSamples) return;
        const QByteArray pcm = m_stream->readAll();
        if (!pcm.isEmpty()) m_onSamples(pcm);
    }

    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_stream = nullptr;
    std::function<void(const QByteArray&)> m_onSamples;
};

} // namespace

// C linkage keeps the symbol name unmangled, so it matches the string in
// ORVANE_AUDIO_INPUT_FACTORY. The caller owns the returned object.
extern "C" Q_DECL_EXPORT AudioInputCapture* orvane_audio_input_create()
{
    return new QtAudioInputCapture();
}
