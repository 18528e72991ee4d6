/*
 * Runs one call peer on top of a media session. create() waits for earlier sessions to come down,
 * turns the ICE servers and devices into a setup and hangs hooks on it that lead engine events
 * back to the peer's signals and renderers. The description calls suspend until the session
 * answers, while the candidate, microphone and camera calls go straight to it. Two members steer
 * everything: m_disposed bars further work, and m_session becomes null once the session is handed
 * to a worker thread. A process-wide list of unfinished takedowns links one peer's end to the next
 * one's start.
 */
#include "features/calls/real_rtc_peer.h"

#include "features/calls/rtc_error.h"
#include "features/calls/rtc_media_engine.h"
#include "features/calls/rtc_media_rules.h"
#include "features/calls/rtc_video_preview.h"
#include "features/calls/rtc_video_renderer.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcRtcPeer, "RealRtcPeer")

namespace {

// Disposals still taking their sessions down; a new peer waits for them so
// that the camera and the microphone are free again.
QList<QFuture<void>>& pendingRtcDisposals()
{
    // The list has no lock, so everything that appends to it or takes from it must run on the same
    // thread.
    static QList<QFuture<void>> pending;
    return pending;
}

QFuture<void> takeDownRtcSession(std::shared_ptr<RtcMediaSession> session)
{
    // Detaching comes first, so that no hook reaches the peer while the worker is still stopping
    // the engine.
    session->detach();
    // Stopping the engine can block (devices closing): on a worker thread.
    QFuture<void> done = QtConcurrent::run([session] { session->teardown(); });
    // The list and the caller share one future state. An entry stays listed after it has finished,
    // until waitForPendingDisposals() takes it out.
    pendingRtcDisposals().append(done);
    return done;
}

// The engine, loaded on first use; RtcError when it cannot be loaded.
RtcMediaEngine& rtcMediaEngine()
{
    QString reason;
    RtcMediaEngine* engine = RtcMediaEngine::instance(&reason);
    if (!engine) throw RtcError(QStringLiteral("The media engine cannot start"));
    return *engine;
}

// Waits on the interface thread for what the engine answered.
QCoro::Task<RtcMediaReply> awaitRtcReply(QFuture<RtcMediaReply> future)
{
    if (!future.isFinished()) {
        QFutureWatcher<RtcMediaReply> watcher;
        watcher.setFuture(future);
        // The watcher emits finished from this thread's event loop, so a future that ends between
        // this check and the suspension still wakes the coroutine.
        if (!future.isFinished()) co_await qCoro(&watcher, &QFutureWatcher<RtcMediaReply>::finished);
    }
    // A future that was cancelled or abandoned finishes without a result, and result() must not be
    // called on it. An error reply takes its place, so callers handle one form of failure.
    if (future.resultCount() == 0) {
        RtcMediaReply interrupted;
        interrupted.error = QStringLiteral("The media engine did not answer");
        co_return interrupted;
    }
    co_return future.result();
}

} // namespace

RealRtcPeer::RealRtcPeer(RtcMediaDevices devices) : m_devices(std::move(devices)) {}

RealRtcPeer::~RealRtcPeer()
{
    // A destructor cannot wait, so the takedown is only started here. Its future stays in the
    // pending list, where the next create() finds it.
    if (m_disposed || !m_session) return;
    // Dropped without dispose(): take the session down all the same, off this thread.
    (void)_releaseSession();
}

QFuture<void> RealRtcPeer::_releaseSession()
{
    // The move leaves m_session null, so a second call gets a finished future and no session is
    // taken down twice. Coroutines that need the session after a suspension must hold their own
    // copy.
    std::shared_ptr<RtcMediaSession> session = std::move(m_session);
    if (!session) return QtFuture::makeReadyFuture();
    return takeDownRtcSession(std::move(session));
}

QCoro::Task<> RealRtcPeer::waitForPendingDisposals()
{
    // The list can change while this coroutine is suspended. Each entry is therefore taken out
    // before the wait and the list is looked at afresh afterwards, which also picks up disposals
    // added meanwhile.
    while (!pendingRtcDisposals().isEmpty()) {
        QFuture<void> next = pendingRtcDisposals().takeFirst();
        co_await next;
    }
}

QCoro::Task<std::shared_ptr<RealRtcPeer>> RealRtcPeer::create(bool videoEnabled,
                                                              std::optional<QList<QVariantMap>> iceServers,
                                                              std::optional<RtcMediaDevices> devices)
{
    co_await waitForPendingDisposals();
    RtcMediaEngine& engine = rtcMediaEngine();

    const QList<QVariantMap> servers = iceServers ? *iceServers : rtc::builtInIceServers();
    const rtc::IceServerConfig ice = rtc::parseIceServers(servers);
    if (ice.skipped > 0) qCWarning(lcRtcPeer) << "RealRtcPeer: ICE server URLs not used:" << ice.skipped;

    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<RealRtcPeer> peer(new RealRtcPeer(devices ? *devices : RtcMediaDevices::systemDefault()));
    peer->m_localRenderer = new RtcVideoRenderer(peer.get());
    peer->m_remoteRenderer = new RtcVideoRenderer(peer.get());

    RtcMediaSetup setup;
    setup.video = videoEnabled;
    setup.devices = peer->m_devices;
    setup.stunServer = ice.stunServer;
    setup.turnServers = ice.turnServers;
    // The hooks run on this thread while the session is attached; the peer may be gone by then.
    const QPointer<RealRtcPeer> self(peer.get());
    // The hooks hold the guarded pointer and not the shared_ptr: the peer owns the session, and a
    // session keeping a strong reference back would hold both alive for good.
    setup.events.localCandidate = [self](uint index, const QString& line) {
        if (self) self->rtcLocalCandidate(index, line);
    };
    setup.events.iceState = [self](const QString& name) {
        if (self) self->rtcIceState(name);
    };
    setup.events.remoteTrack = [self] {
        if (self) self->rtcRemoteTrack();
    };
    setup.events.engineMessage = [self](bool error, const QString& text) {
        if (self) self->rtcEngineMessage(error, text);
    };
    setup.events.frame = [self](int slot, const QImage& frame) {
        if (self) self->rtcFrame(slot, frame);
    };
    setup.events.remoteAudioLevel = [self](double decibels) {
        if (self) self->rtcRemoteAudioLevel(decibels);
    };

    RtcMediaStart started = engine.createSession(std::move(setup));
    // An error can come together with a session. That session is then taken down like any other
    // and listed as pending, so a retry waits for its devices. With neither an error nor a
    // session, the general message is thrown.
    if (!started.error.isEmpty() || !started.session) {
        peer->m_disposed = true;
        if (started.session) takeDownRtcSession(std::move(started.session));
        throw RtcError(started.error.isEmpty() ? QStringLiteral("The media engine cannot start") : started.error);
    }
    peer->m_session = std::move(started.session);
    // What the session reports counts from here on, not the videoEnabled request; the camera calls
    // depend on this flag.
    peer->m_videoActive = peer->m_session->videoActive();
    peer->m_cameraId = peer->m_session->cameraId();
    co_return peer;
}

QList<RtcMediaDeviceInfo> RealRtcPeer::listDevices(const RtcMediaDevices& devices)
{
    QString error;
    QList<RtcMediaDeviceInfo> out = rtcMediaEngine().enumerateDevices(devices, &error);
    // Any error text discards the whole list, even if some devices were found.
    if (!error.isEmpty()) throw RtcError(error);
    return out;
}

RtcVideoPreview* RealRtcPeer::localVideo(QWidget* parent)
{
    return new RtcVideoPreview(m_localRenderer, parent);
}

RtcVideoPreview* RealRtcPeer::remoteVideo(QWidget* parent)
{
    // Callers must expect null until rtcRemoteTrack() has run.
    if (!m_hasRemoteStream) return nullptr;
    return new RtcVideoPreview(m_remoteRenderer, parent);
}

QCoro::Task<QVariantMap> RealRtcPeer::createOffer()
{
    QVariantMap description = co_await _createDescription(true);
    co_return description;
}

QCoro::Task<QVariantMap> RealRtcPeer::createAnswer()
{
    QVariantMap description = co_await _createDescription(false);
    co_return description;
}

QCoro::Task<QVariantMap> RealRtcPeer::_createDescription(bool offer)
{
    if (m_disposed) throw RtcError(QStringLiteral("The peer is closed"));
    // The local tracks are part of the session from creation on: nothing to wait for here.
    const QPointer<RealRtcPeer> self(this);
    // This copy keeps the session alive through both steps, even if dispose() empties m_session
    // during a wait.
    const std::shared_ptr<RtcMediaSession> session = m_session;
    const RtcMediaReply created = co_await awaitRtcReply(session->createDescription(offer));
    // The peer may have been deleted or disposed of during the wait. self is tested first because
    // reading m_disposed on a deleted peer would be invalid; the same check follows the second
    // wait.
    if (!self || m_disposed) throw RtcError(QStringLiteral("The peer is closed"));
    if (!created.ok) throw RtcError(created.error);
    // The description is applied locally before the caller gets it. In WebRTC this starts
    // candidate gathering, so onIceCandidate may fire before the caller holds the returned map.
    const RtcMediaReply applied = co_await awaitRtcReply(session->setDescription(true, created.sdpType, created.sdp));
    if (!self || m_disposed) throw RtcError(QStringLiteral("The peer is closed"));
    if (!applied.ok) throw RtcError(applied.error);
    ++m_descriptionsCreated;
    _logTransceivers(offer ? QStringLiteral("offer") : QStringLiteral("answer"));
    QVariantMap out;
    out.insert(QStringLiteral("sdp"), created.sdp);
    out.insert(QStringLiteral("sdp_type"), created.sdpType);
    co_return out;
}

void RealRtcPeer::_logTransceivers(const QString& word)
{
    if (!m_session) return;
    qCDebug(lcRtcPeer).noquote() << rtc::transceiverLine(word, m_session->transceiverEntries());
}

QCoro::Task<> RealRtcPeer::setRemoteDescription(QVariantMap description)
{
    if (m_disposed) throw RtcError(QStringLiteral("The peer is closed"));
    const std::shared_ptr<RtcMediaSession> session = m_session;
    const QString type = description.value(QStringLiteral("sdp_type")).toString();
    const QString sdp = description.value(QStringLiteral("sdp")).toString();
    // The session is held here: the answer is awaited even if the peer goes meanwhile.
    const RtcMediaReply applied = co_await awaitRtcReply(session->setDescription(false, type, sdp));
    // Only local variables are used after the wait, so no check of the peer is needed here, unlike
    // in _createDescription().
    if (!applied.ok) throw RtcError(applied.error);
}

QCoro::Task<> RealRtcPeer::addCandidate(QVariantMap candidate)
{
    if (m_disposed) throw RtcError(QStringLiteral("The peer is closed"));
    const QString line = candidate.value(QStringLiteral("candidate")).toString();
    // An empty line marks the end of the other side's candidates: nothing to add.
    if (line.isEmpty()) co_return;
    int index = -1;
    const QVariant mlineIndex = candidate.value(QStringLiteral("sdpMLineIndex"));
    bool numeric = false;
    const int given = mlineIndex.isValid() && !mlineIndex.isNull() ? mlineIndex.toInt(&numeric) : -1;
    if (numeric && given >= 0) index = given;
    if (index < 0) index = m_session->indexForMid(candidate.value(QStringLiteral("sdpMid")).toString());
    if (index < 0) throw RtcError(QStringLiteral("The candidate names no media line"));
    m_session->addCandidate(index, line);
    co_return;
}

QCoro::Task<> RealRtcPeer::setMicEnabled(bool enabled)
{
    m_micEnabled = enabled;
    if (!m_disposed && m_session) m_session->setMicMuted(!enabled);
    co_return;
}

QCoro::Task<> RealRtcPeer::setCameraEnabled(bool enabled)
{
    // Without video the request is dropped and cameraEnabled() keeps its value, whereas
    // setMicEnabled() records the wish in every case.
    if (!m_videoActive || m_disposed) co_return;
    m_cameraEnabled = enabled;
    // A disabled picture is sent black, as a disabled track is; nothing is renegotiated.
    m_session->setPictureBlanked(!enabled);
    co_return;
}

QCoro::Task<QList<RtcCameraDevice>> RealRtcPeer::listCameras()
{
    QList<RtcCameraDevice> cameras;
    for (const RtcMediaDeviceInfo& device : listDevices(m_devices)) {
        // The engine lists all kinds of devices. Dropping entries without an id keeps the promise
        // that RtcCameraDevice::deviceId is never empty.
        if (device.kind == QLatin1String("videoinput") && !device.deviceId.isEmpty())
            cameras.append({device.deviceId, device.label});
    }
    co_return cameras;
}

QCoro::Task<> RealRtcPeer::switchCamera(QString deviceId)
{
    if (m_disposed || !m_videoActive) throw RtcError(QStringLiteral("No active video sender"));
    // A value here is the failure text; an empty optional means success. On failure m_cameraId
    // still names the previous camera.
    if (const std::optional<QString> failure = m_session->switchCamera(deviceId)) throw RtcError(*failure);
    ++m_extraStreams;
    m_cameraId = m_session->cameraId();
    co_return;
}

QCoro::Task<> RealRtcPeer::dispose()
{
    if (m_disposed) co_return;
    // Set before anything is signalled, so a streamsClosed handler that calls back finds the peer
    // closed. A second dispose() returns at once, without waiting for the first one's takedown.
    m_disposed = true;
    if (m_localRenderer) m_localRenderer->release();
    if (m_remoteRenderer) m_remoteRenderer->release();
    _closeStreams();
    if (!m_session) co_return;
    QFuture<void> done = _releaseSession();
    // No member is touched after this wait, so the peer may be deleted while the worker is still
    // busy.
    co_await done;
}

void RealRtcPeer::_closeStreams()
{
    // Listeners hear of the closing before the three event signals lose all their receivers;
    // connections to streamsClosed itself stay.
    Q_EMIT streamsClosed();
    disconnect(this, &RtcPeer::onIceCandidate, nullptr, nullptr);
    disconnect(this, &RtcPeer::onIceConnectionState, nullptr, nullptr);
    disconnect(this, &RtcPeer::onRemoteTrack, nullptr, nullptr);
}

QVariant RealRtcPeer::iceAgentProperty(const char* name) const
{
    const std::optional<bool> value = m_session ? m_session->iceAgentFlag(name) : std::nullopt;
    // A flag that is false gives a valid QVariant holding false, so callers must test isValid() to
    // tell it from an unknown property or a missing session.
    return value ? QVariant(*value) : QVariant();
}

void RealRtcPeer::rtcLocalCandidate(uint mlineIndex, const QString& line)
{
    // m_session is null until create() has stored it and again after its release, and the media id
    // lookup below needs it.
    if (m_disposed || !m_session) return;
    const std::optional<QVariantMap> candidate =
        rtc::localCandidateMap(line, m_session->midForIndex(mlineIndex), int(mlineIndex));
    if (candidate) Q_EMIT onIceCandidate(*candidate);
}

void RealRtcPeer::rtcIceState(const QString& engineName)
{
    if (m_disposed) return;
    Q_EMIT onIceConnectionState(rtc::normaliseIceConnectionState(engineName));
}

void RealRtcPeer::rtcRemoteTrack()
{
    if (m_disposed) return;
    // Set before the signal, so that a handler can call remoteVideo() right away and get a
    // preview.
    m_hasRemoteStream = true;
    Q_EMIT onRemoteTrack();
}

void RealRtcPeer::rtcRemoteAudioLevel(double decibels)
{
    if (!m_disposed) m_remoteAudioLevel = decibels;
}

int RealRtcPeer::runningPipelines()
{
    // An engine that cannot be loaded counts as zero pipelines here, where rtcMediaEngine() would
    // throw.
    RtcMediaEngine* engine = RtcMediaEngine::instance(nullptr);
    return engine ? engine->runningSessions() : 0;
}

void RealRtcPeer::rtcEngineMessage(bool error, const QString& text)
{
    // Engine errors are only logged; they neither close the peer nor reach its listeners.
    if (error)
        qCWarning(lcRtcPeer).noquote() << "RealRtcPeer engine error:" << text;
    else
        qCDebug(lcRtcPeer).noquote() << "RealRtcPeer engine warning:" << text;
}

void RealRtcPeer::rtcFrame(int slot, const QImage& frame)
{
    // Slot 0 is the local picture and any other value selects the remote one. The renderer
    // pointers are guarded, so a deleted renderer reads as null and the frame is dropped.
    RtcVideoRenderer* renderer = slot == 0 ? m_localRenderer.data() : m_remoteRenderer.data();
    if (renderer && !m_disposed) renderer->showFrame(frame);
}
