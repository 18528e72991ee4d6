/*
 * Wraps one mpv instance as a Qt object. Requests go out to mpv, and what came of them returns as
 * events: mpv's wakeup callback queues drainEvents() onto the player's own thread, where the
 * cached state is updated and the signals are emitted. A null m_handle marks a player without an
 * engine, which the operations test for first. Playing is not set by play() or pause() but derived
 * from the pause, idle and loaded states that mpv reports.
 */
#include "features/messages/media/mpv_player.h"

#include "features/messages/media/mpv_library.h"

#include "ui/playback_coordinator.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <clocale>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcMpvPlayer, "MpvPlayer")

namespace {

QString& audioOutputSetting()
{
    static QString output;
    return output;
}

// Passed to mpv as reply_userdata and handed back with each change, which is how drainEvents()
// tells the properties apart.
enum ObservedProperty : uint64_t { kPause = 1, kIdle, kTimePos, kDuration, kCacheTime };

} // namespace

// Shared by the player and the callback's box, so it can outlive the player: a late wakeup then
// finds a null player under the mutex, not a dangling pointer.
struct MpvPlayer::WakeupTarget {
    std::mutex mutex;
    QPointer<MpvPlayer> player;
};

void MpvPlayer::prepareLocale()
{
    // mpv needs the C numeric locale, with a point as decimal sign, and mpv_create fails without
    // it. The setting is process-wide and made once, so a later setlocale elsewhere would undo it.
    static std::once_flag once;
    std::call_once(once, [] { std::setlocale(LC_NUMERIC, "C"); });
}

void MpvPlayer::ensureEngineInitialised()
{
    prepareLocale();
    // Loads libmpv (or logs once that playback is off).
    MpvLibrary::get();
}

bool MpvPlayer::playbackAvailable()
{
    return MpvLibrary::available();
}

void MpvPlayer::setAudioOutput(const QString& output)
{
    // Read in the constructor, so a change reaches only players made afterwards; an empty name
    // leaves the choice to mpv.
    audioOutputSetting() = output;
}

MpvPlayer::MpvPlayer(Kind kind, QObject* parent) : QObject(parent), m_kind(kind)
{
    ensureEngineInitialised();
    m_api = MpvLibrary::get();
    if (!m_api) return; // playback is off: every operation does nothing
    m_handle = m_api->create();
    if (!m_handle) {
        qCWarning(lcMpvPlayer) << "mpv_create failed";
        return;
    }
    const auto option = [this](const char* name, const char* value) {
        m_api->set_option_string(m_handle, name, value);
    };
    // These options must be set before initialize. The first ones keep the user's own mpv
    // configuration, scripts and key bindings out of the embedded player.
    option("config", "no");
    option("load-scripts", "no");
    option("ytdl", "no");
    option("osc", "no");
    option("input-default-bindings", "no");
    option("input-vo-keyboard", "no");
    option("terminal", "no");
    option("access-references", "no");
    // Limits the protocols libavformat may open; the brackets keep the list's commas from being
    // read as separators between options.
    option("demuxer-lavf-o", "protocol_whitelist=[file,http,https,tcp,tls]");
    // At the end of a file mpv pauses on it instead of unloading it, so seeking back still works;
    // idle keeps the core running while no file is loaded.
    option("keep-open", "yes");
    option("idle", "yes");
    // An audio player selects no video track at all; a video player hands its frames to the render
    // API through the libmpv output.
    if (kind == Kind::audio) {
        option("vid", "no");
        option("vo", "null");
    } else {
        option("vo", "libmpv");
    }
    if (!audioOutputSetting().isEmpty()) option("ao", audioOutputSetting().toUtf8().constData());
    if (m_api->initialize(m_handle) < 0) {
        qCWarning(lcMpvPlayer) << "mpv_initialize failed";
        m_api->terminate_destroy(m_handle);
        m_handle = nullptr;
        return;
    }
    m_api->request_log_messages(m_handle, "error");
    // mpv also reports each property's current value once after this, so the cached state gets its
    // start values through the same events.
    m_api->observe_property(m_handle, kPause, "pause", MPV_FORMAT_FLAG);
    m_api->observe_property(m_handle, kIdle, "idle-active", MPV_FORMAT_FLAG);
    m_api->observe_property(m_handle, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    m_api->observe_property(m_handle, kDuration, "duration", MPV_FORMAT_DOUBLE);
    m_api->observe_property(m_handle, kCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    m_wakeup = std::make_shared<WakeupTarget>();
    m_wakeup->player = this;
    // mpv calls this from its own thread; the events are drained on ours.
    auto* target = new std::shared_ptr<WakeupTarget>(m_wakeup);
    m_wakeupBox = target;
    m_api->set_wakeup_callback(
        m_handle,
        [](void* data) {
            auto* shared = static_cast<std::shared_ptr<WakeupTarget>*>(data);
            // The destructor clears the player under this same lock, so it cannot go away between
            // the test and the queued call. mpv forbids calling its API from here, hence the
            // queueing.
            std::lock_guard lock((*shared)->mutex);
            if (MpvPlayer* player = (*shared)->player.data())
                QMetaObject::invokeMethod(player, &MpvPlayer::drainEvents, Qt::QueuedConnection);
        },
        target);
}

MpvPlayer::~MpvPlayer()
{
    if (!m_handle) return;
    // Detaching comes first so that no new wakeups are set up; one already running either finishes
    // queueing before the lock is taken or finds the player null.
    m_api->set_wakeup_callback(m_handle, nullptr, nullptr);
    {
        std::lock_guard lock(m_wakeup->mutex);
        m_wakeup->player = nullptr;
    }
    // Tearing down may wait for the network: not on the user-interface thread.
    // The callback box goes only after mpv is gone.
    mpv_handle* handle = m_handle;
    auto* box = m_wakeupBox;
    const auto terminateDestroy = m_api->terminate_destroy;
    m_handle = nullptr;
    // Captures copies and not this, since the player is gone while the thread may still be
    // waiting.
    std::thread([handle, box, terminateDestroy] {
        terminateDestroy(handle);
        delete box;
    }).detach();
}

void MpvPlayer::open(const QString& address, bool paused)
{
    if (!m_handle) {
        // Reported like a file that failed to load, once the caller is back in the loop.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT errorOccurred(QString()); }, Qt::QueuedConnection);
        return;
    }
    // An earlier file's error must not be attached to this one.
    m_lastError.clear();
    m_lastLogError.clear();
    int flag = paused ? 1 : 0;
    // Set before loadfile, so the new file starts in the requested state and a paused one does not
    // briefly play.
    m_api->set_property(m_handle, "pause", MPV_FORMAT_FLAG, &flag);
    const QByteArray utf8 = address.toUtf8();
    // The array must end in nullptr, and utf8 is a named variable because the array points into
    // it. "replace" drops the current file.
    const char* command[] = {"loadfile", utf8.constData(), "replace", nullptr};
    m_api->command_async(m_handle, 0, command);
}

void MpvPlayer::play()
{
    if (!m_handle) return;
    int flag = 0;
    m_api->set_property_async(m_handle, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::pause()
{
    if (!m_handle) return;
    int flag = 1;
    m_api->set_property_async(m_handle, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::claimPlayback(const void* owner)
{
    // The callback can be called after this player is destroyed; the guard is null by then and
    // nothing happens.
    QPointer<MpvPlayer> guard(this);
    PlaybackCoordinator::instance().claim(owner ? owner : this, [guard] {
        if (guard) guard->pause();
    });
}

void MpvPlayer::toggle()
{
    // A file still loading counts as not playing, so toggling then asks for play.
    if (m_playing)
        pause();
    else
        play();
}

void MpvPlayer::seek(qint64 milliseconds)
{
    if (!m_handle) return;
    // mpv takes seconds: 1500 ms is sent as "1.500", and a negative position as "0.000".
    const QByteArray seconds =
        QByteArray::number(static_cast<double>(std::max<qint64>(0, milliseconds)) / 1000.0, 'f', 3);
    const char* command[] = {"seek", seconds.constData(), "absolute", nullptr};
    m_api->command_async(m_handle, 0, command);
    // Takes the target at once instead of waiting for the next time-pos event.
    m_positionMs = std::max<qint64>(0, milliseconds);
}

void MpvPlayer::setVolume(int percent)
{
    if (!m_handle) return;
    double volume = std::clamp(percent, 0, 100);
    m_api->set_property_async(m_handle, 0, "volume", MPV_FORMAT_DOUBLE, &volume);
}

void MpvPlayer::updatePlaying()
{
    // Playing only once a file is loaded: a load that fails never reports it.
    const bool playing = !m_paused && !m_idle && m_loaded;
    // Signals only real changes: unpausing before the file is loaded emits nothing until
    // MPV_EVENT_FILE_LOADED arrives.
    if (playing == m_playing) return;
    m_playing = playing;
    Q_EMIT playingChanged(playing);
}

void MpvPlayer::drainEvents()
{
    QPointer<MpvPlayer> self(this);
    while (self && m_handle) {
        // A timeout of 0 never blocks. One wakeup can stand for several events, so the loop runs
        // until the queue is empty. The event's data is valid only until the next wait_event.
        mpv_event* event = m_api->wait_event(m_handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE) break;
        switch (event->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* property = static_cast<mpv_event_property*>(event->data);
            // The format is tested because an unavailable property, such as the duration without a
            // file, arrives as MPV_FORMAT_NONE with no data; the cached value then stays.
            if (event->reply_userdata == kPause && property->format == MPV_FORMAT_FLAG) {
                m_paused = *static_cast<int*>(property->data) != 0;
                updatePlaying();
            } else if (event->reply_userdata == kIdle && property->format == MPV_FORMAT_FLAG) {
                m_idle = *static_cast<int*>(property->data) != 0;
                updatePlaying();
            } else if (property->format == MPV_FORMAT_DOUBLE) {
                // Seconds become whole milliseconds, cut off rather than rounded: 12.3456 gives
                // 12345.
                const qint64 ms = static_cast<qint64>(*static_cast<double*>(property->data) * 1000.0);
                if (event->reply_userdata == kTimePos) {
                    m_positionMs = ms;
                    Q_EMIT positionChanged(ms);
                } else if (event->reply_userdata == kDuration) {
                    m_durationMs = ms;
                    Q_EMIT durationChanged(ms);
                } else if (event->reply_userdata == kCacheTime) {
                    m_bufferMs = ms;
                    Q_EMIT bufferChanged(ms);
                }
            }
            break;
        }
        case MPV_EVENT_LOG_MESSAGE: {
            const auto* log = static_cast<mpv_event_log_message*>(event->data);
            // Only the latest error line is kept, to add detail to a failed load below.
            m_lastLogError = QString::fromUtf8(log->text).trimmed();
            break;
        }
        case MPV_EVENT_START_FILE:
            // Until the new file reports loaded, the player counts as not playing.
            m_loaded = false;
            updatePlaying();
            break;
        case MPV_EVENT_FILE_LOADED:
            m_loaded = true;
            updatePlaying();
            Q_EMIT fileLoaded();
            break;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<mpv_event_end_file*>(event->data);
            m_loaded = false;
            updatePlaying();
            // A file that was replaced or stopped ends with another reason and is not reported as
            // an error.
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                QString message = QString::fromUtf8(m_api->error_string(end->error));
                if (!m_lastLogError.isEmpty()) message += QStringLiteral(": ") + m_lastLogError;
                m_lastError = message;
                Q_EMIT errorOccurred(message);
            }
            break;
        }
        default:
            break;
        }
    }
}
