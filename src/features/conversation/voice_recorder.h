#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Where voice recordings are captured: the microphone on a real machine, a
// synthetic source in tests. A source writes 44,100 Hz mono 16-bit PCM into a
// WAV file and remembers the loudest sample since the last level reading.
class VoiceRecorderSource : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 1;
    static constexpr int kBitsPerSample = 16;

    using QObject::QObject;
    ~VoiceRecorderSource() override;

    // Whether this machine can record at all (an audio input exists).
    virtual bool hasInput() const = 0;
    // Starts recording into path; false when it could not start.
    bool start(const QString& path);
    // Stops and answers the finished file, or nothing when no recording ran.
    std::optional<QString> stop();
    bool isRecording() const { return m_file.isOpen(); }
    // The peak level in dBFS since the previous call (0 at full scale, -160 for silence).
    double takeLevel();

protected:
    virtual bool startCapture() = 0;
    virtual void stopCapture() = 0;
    // Appends captured little-endian 16-bit samples.
    void writeSamples(const QByteArray& pcm);

private:
    QFile m_file;
    qint64 m_dataBytes = 0;
    int m_peak = 0;
};

// The microphone through QAudioSource.
class AudioInputRecorder : public VoiceRecorderSource
{
    Q_OBJECT
public:
    explicit AudioInputRecorder(QObject* parent = nullptr);
    ~AudioInputRecorder() override;
    bool hasInput() const override;

protected:
    bool startCapture() override;
    void stopCapture() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

using VoiceRecorderFactory = std::function<std::unique_ptr<VoiceRecorderSource>()>;
// The recorder every voice bar uses; tests install a synthetic one. An empty
// factory restores the microphone.
void setVoiceRecorderFactory(VoiceRecorderFactory factory);
std::unique_ptr<VoiceRecorderSource> createVoiceRecorder();

// The program's own folder for recordings waiting to be sent.
QString voiceRecordingFolder();
// Deletes recordings older than maxAgeDays left behind by earlier runs; answers how many went.
int pruneOldVoiceRecordings(int maxAgeDays = 7);
// Whether path is a recording in voiceRecordingFolder() (never a path from elsewhere).
bool isOwnVoiceRecording(const QString& path);
