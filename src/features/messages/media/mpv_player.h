#pragma once

#include <QObject>
#include <QString>

#include <memory>

struct mpv_handle;
struct MpvLibrary;

// One media player on libmpv: opens one address, plays, pauses, seeks and
// reports its playing state, position, duration, buffer and errors as
// signals on the user-interface thread. Untrusted media: no configuration
// files, scripts, youtube-dl, key bindings or references to other files, and
// only file, http, https, tcp and tls inside the demuxer.
class MpvPlayer : public QObject
{
    Q_OBJECT
public:
    enum class Kind { audio, video };

    // Once per process after the application object exists: mpv needs the C
    // numeric locale. Does not load libmpv (the first player does).
    static void prepareLocale();
    // prepareLocale, then loads libmpv; without it playback is off (logged once).
    static void ensureEngineInitialised();
    // libmpv is loaded: players can play.
    static bool playbackAvailable();
    // The audio output of every player created afterwards ("null" in tests).
    static void setAudioOutput(const QString& output);

    explicit MpvPlayer(Kind kind, QObject* parent = nullptr);
    ~MpvPlayer() override;

    bool isValid() const { return m_handle != nullptr; }
    mpv_handle* handle() const { return m_handle; }
    Kind kind() const { return m_kind; }

    // Loads the address; paused keeps it from starting.
    void open(const QString& address, bool paused);
    void play();
    void pause();
    void toggle();
    // Makes this the one player that plays: the previous one is paused, and
    // this one is paused in turn when another claims. owner names it to the
    // playback coordinator (the player itself when none is given).
    void claimPlayback(const void* owner = nullptr);
    void seek(qint64 milliseconds);
    void setVolume(int percent);

    bool isPlaying() const { return m_playing; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 durationMs() const { return m_durationMs; }
    qint64 bufferMs() const { return m_bufferMs; }
    QString lastError() const { return m_lastError; }

Q_SIGNALS:
    void playingChanged(bool playing);
    void positionChanged(qint64 milliseconds);
    void durationChanged(qint64 milliseconds);
    void bufferChanged(qint64 milliseconds);
    void errorOccurred(const QString& message);
    void fileLoaded();

private:
    void drainEvents();
    void updatePlaying();

    struct WakeupTarget;
    Kind m_kind;
    const MpvLibrary* m_api = nullptr;
    mpv_handle* m_handle = nullptr;
    std::shared_ptr<WakeupTarget> m_wakeup;
    std::shared_ptr<WakeupTarget>* m_wakeupBox = nullptr;
    bool m_paused = true;
    bool m_idle = true;
    bool m_loaded = false;
    bool m_playing = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    qint64 m_bufferMs = 0;
    QString m_lastError;
    QString m_lastLogError;
};
