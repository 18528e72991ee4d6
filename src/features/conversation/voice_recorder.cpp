/*
 * VoiceRecorderSource owns the WAV file and the level peak, while AudioInputRecorder supplies the
 * capture from a library loaded at run time. start writes a header with zero sizes, the capture
 * passes its samples to writeSamples, which appends them and tracks the peak, and stop goes back
 * to write the real sizes. takeLevel can be read in between and begins a new peak each time. The
 * functions at the end choose the recorder to create and look after the folder that holds the
 * recordings.
 */
#include "features/conversation/voice_recorder.h"

#include "features/conversation/audio_input_capture.h"
#include "platform/module_library.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QtEndian>

#include <cmath>
#include <mutex>

Q_LOGGING_CATEGORY(lcAudioInput, "AudioInputRecorder")

namespace {

constexpr const char* kAudioInputLibrary = "liborvane_audioinput.so";

// The microphone's library, loaded once on first use and kept; nullptr when it
// cannot be loaded (recording is then unavailable, the reason logged once).
OrvaneAudioInputFactory audioInputFactory()
{
    static std::once_flag once;
    static OrvaneAudioInputFactory factory = nullptr;
    std::call_once(once, [] {
        QString error;
        factory = reinterpret_cast<OrvaneAudioInputFactory>(
            ModuleLibrary::resolveEntry(kAudioInputLibrary, ORVANE_AUDIO_INPUT_FACTORY, &error));
        if (!factory) qCWarning(lcAudioInput).noquote() << "The microphone library could not be loaded:" << error;
    });
    return factory;
}

// The holder is empty until setVoiceRecorderFactory fills it, and createVoiceRecorder then falls
// back to the microphone.
VoiceRecorderFactory& recorderFactory()
{
    static VoiceRecorderFactory factory;
    return factory;
}

void putLe32(char* at, quint32 value)
{
    qToLittleEndian(value, at);
}

void putLe16(char* at, quint16 value)
{
    qToLittleEndian(value, at);
}

// The 44-byte RIFF header of a PCM WAV file holding dataBytes of samples.
QByteArray wavHeader(qint64 dataBytes)
{
    QByteArray header(44, '\0');
    char* h = header.data();
    // Bytes of one sample across the channels; a single 16-bit channel gives 2.
    const int blockAlign = VoiceRecorderSource::kChannels * VoiceRecorderSource::kBitsPerSample / 8;
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 36 of the 44 header bytes plus the
    // samples: 32000 bytes of samples give 32036.
    putLe32(h + 4, static_cast<quint32>(36 + dataBytes));
    memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1); // PCM
    putLe16(h + 22, VoiceRecorderSource::kChannels);
    putLe32(h + 24, VoiceRecorderSource::kSampleRate);
    putLe32(h + 28, VoiceRecorderSource::kSampleRate * blockAlign);
    putLe16(h + 32, static_cast<quint16>(blockAlign));
    putLe16(h + 34, VoiceRecorderSource::kBitsPerSample);
    memcpy(h + 36, "data", 4);
    putLe32(h + 40, static_cast<quint32>(dataBytes));
    return header;
}

} // namespace

VoiceRecorderSource::~VoiceRecorderSource() = default;

bool VoiceRecorderSource::start(const QString& path)
{
    if (m_file.isOpen()) return false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_dataBytes = 0;
    m_peak = 0;
    // This header only reserves the first 44 bytes, since the sizes are not known until stop. The
    // file has to be open before the capture starts, because writeSamples drops whatever arrives
    // while it is closed.
    m_file.write(wavHeader(0));
    if (!startCapture()) {
        m_file.close();
        m_file.remove();
        return false;
    }
    return true;
}

std::optional<QString> VoiceRecorderSource::stop()
{
    if (!m_file.isOpen()) return std::nullopt;
    // The capture ends before the seek: samples are written at the file's current position, so a
    // late block would otherwise land on the header.
    stopCapture();
    m_file.seek(0);
    m_file.write(wavHeader(m_dataBytes));
    // Flushing here brings out a failed write of buffered data while it can still be reported.
    const bool ok = m_file.flush() && m_file.error() == QFileDevice::NoError;
    m_file.close();
    if (!ok) return std::nullopt;
    return m_file.fileName();
}

void VoiceRecorderSource::writeSamples(const QByteArray& pcm)
{
    if (!m_file.isOpen()) return;
    // Only whole 16-bit samples are written and counted, so 4 bytes of a 5-byte block are kept.
    const qsizetype whole = pcm.size() - pcm.size() % 2;
    for (qsizetype i = 0; i < whole; i += 2) {
        // Widening to int comes first because the magnitude of -32768 does not fit in 16 bits.
        // takeLevel caps that 32768 at 32767, which is 0 dBFS.
        const int sample = std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i)));
        if (sample > m_peak) m_peak = sample;
    }
    m_file.write(pcm.constData(), whole);
    m_dataBytes += whole;
}

double VoiceRecorderSource::takeLevel()
{
    const int peak = std::min(m_peak, 32767);
    m_peak = 0;
    // The logarithm of zero is not finite, so silence gets a fixed floor. A peak of 16384, half of
    // full scale, gives about -6 dBFS.
    if (peak <= 0) return -160.0;
    return 20.0 * std::log10(peak / 32767.0);
}

struct AudioInputRecorder::Private {
    std::unique_ptr<AudioInputCapture> capture;

    // The capture of the microphone's library, made on first use.
    AudioInputCapture* input()
    {
        if (!capture) {
            if (const OrvaneAudioInputFactory factory = audioInputFactory()) capture.reset(factory());
        }
        return capture.get();
    }
};

AudioInputRecorder::AudioInputRecorder(QObject* parent) : VoiceRecorderSource(parent), d(std::make_unique<Private>()) {}

AudioInputRecorder::~AudioInputRecorder()
{
    // stop relies on the virtual stopCapture, which reaches this class's version only while the
    // object is still an AudioInputRecorder; the base destructor would be too late.
    stop();
}

bool AudioInputRecorder::hasInput() const
{
    AudioInputCapture* input = d->input();
    return input && input->hasInput();
}

bool AudioInputRecorder::startCapture()
{
    AudioInputCapture* input = d->input();
    return input && input->start(kSampleRate, kChannels, [this](const QByteArray& pcm) { writeSamples(pcm); });
}

void AudioInputRecorder::stopCapture()
{
    // This looks at the existing capture instead of calling input(), so stopping never loads the
    // library.
    if (d->capture) d->capture->stop();
}

void setVoiceRecorderFactory(VoiceRecorderFactory factory)
{
    recorderFactory() = std::move(factory);
}

std::unique_ptr<VoiceRecorderSource> createVoiceRecorder()
{
    if (recorderFactory()) return recorderFactory()();
    return std::make_unique<AudioInputRecorder>();
}

QString voiceRecordingFolder()
{
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("voice"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

int pruneOldVoiceRecordings(int maxAgeDays)
{
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-maxAgeDays);
    QDir dir(voiceRecordingFolder());
    int removed = 0;
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("voice_*")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& info : files) {
        // Age goes by the last modification, and only files that were really removed are counted.
        if (info.lastModified().toUTC() < cutoff && QFile::remove(info.absoluteFilePath())) ++removed;
    }
    return removed;
}

bool isOwnVoiceRecording(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink()) return false;
    // Comparing canonical paths resolves links and "..": "voice/../voice_1.wav" has the right name
    // but lies in the parent folder, so it is refused.
    return info.canonicalPath() == QFileInfo(voiceRecordingFolder()).canonicalFilePath() &&
           info.fileName().startsWith(QStringLiteral("voice_"));
}
