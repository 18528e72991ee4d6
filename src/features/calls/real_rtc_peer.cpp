#include "features/calls/real_rtc_peer.h"

#include "features/calls/rtc_error.h"
#include "features/calls/rtc_gst_pipeline.h"
#include "features/calls/rtc_media_devices.h"
#include "features/calls/rtc_media_rules.h"
#include "features/calls/rtc_video_preview.h"
#include "features/calls/rtc_video_renderer.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcRtcPipeline)

namespace {

// Disposals still taking their pipelines down; a new peer waits for them so
// that the camera and the microphone are free again.
QList<QFuture<void>>& pendingRtcDisposals()
{
    static QList<QFuture<void>> pending;
    return pending;
}

void ensureGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            qCWarning(lcRtcPipeline) << "RealRtcPeer: GStreamer cannot start:" << (error ? error->message : "");
            g_clear_error(&error);
        }
    });
    if (!gst_is_initialized()) throw RtcError(QStringLiteral("The media engine cannot start"));
}

// Waits on the interface thread for what the engine answered.
QCoro::Task<RtcGstReply> awaitRtcReply(QFuture<RtcGstReply> future)
{
    if (!future.isFinished()) {
        QFutureWatcher<RtcGstReply> watcher;
        watcher.setFuture(future);
        if (!future.isFinished()) co_await qCoro(&watcher, &QFutureWatcher<RtcGstReply>::finished);
    }
    if (future.resultCount() == 0) {
        RtcGstReply interrupted;
        interrupted.error = QStringLiteral("The media engine did not answer");
        co_return interrupted;
    }
    co_return future.result();
}

// Capture with the fall-backs of a call: video twice, then sound only.
RtcCaptureStream captureForCall(RtcMediaDevices& devices, bool videoEnabled, bool microphone)
{
    if (videoEnabled) {
        const QVariantMap withVideo = rtc::buildCaptureConstraints(microphone, true);
        try {
            return requestUserMedia(devices, withVideo);
        } catch (const std::exception& e) {
            qCWarning(lcRtcPipeline) << "Video capture failed; falling back to audio";
            qCCritical(lcRtcPipeline) << "Video capture details" << e.what();
        }
        try {
            return requestUserMedia(devices, withVideo);
        } catch (const std::exception& e) {
            qCCritical(lcRtcPipeline) << "Generic video capture retry failed; using audio only" << e.what();
        }
    }
    return requestUserMedia(devices, rtc::buildCaptureConstraints(microphone, false));
}

} // namespace

RealRtcPeer::RealRtcPeer(std::shared_ptr<RtcMediaDevices> devices) : m_devices(std::move(devices)) {}

RealRtcPeer::~RealRtcPeer()
{
    if (m_disposed || !m_pipeline) return;
    // Dropped without dispose(): take the pipeline down all the same, off this thread.
    m_pipeline->alive = false;
    m_pipeline->owner = nullptr;
    std::shared_ptr<RtcGstPipeline> pipeline = std::move(m_pipeline);
    pendingRtcDisposals().append(QtConcurrent::run([pipeline] { pipeline->teardown(); }));
}

QCoro::Task<> RealRtcPeer::waitForPendingDisposals()
{
    while (!pendingRtcDisposals().isEmpty()) {
        QFuture<void> next = pendingRtcDisposals().takeFirst();
        co_await next;
    }
}

QCoro::Task<std::shared_ptr<RealRtcPeer>> RealRtcPeer::create(bool videoEnabled,
                                                              std::optional<QList<QVariantMap>> iceServers,
                                                              std::shared_ptr<RtcMediaDevices> devices)
{
    co_await waitForPendingDisposals();
    ensureGstreamer();
    if (!devices) devices = RtcMediaDevices::systemDefault();

    // Probe: a microphone counts as present when the devices cannot be read.
    bool microphone = true;
    try {
        QStringList kinds;
        for (const RtcMediaDeviceInfo& device : devices->enumerateDevices())
            kinds.append(device.kind);
        microphone = rtc::resolveMediaAvailability(kinds);
    } catch (const std::exception& e) {
        qCWarning(lcRtcPipeline) << "RealRtcPeer: media devices cannot be listed:" << e.what();
    }

    RtcCaptureStream capture = captureForCall(*devices, videoEnabled, microphone);
    const bool videoActive = videoEnabled && capture.hasKind(QStringLiteral("video"));
    if (videoEnabled && !videoActive)
        qCWarning(lcRtcPipeline) << "Video capture returned no video tracks; continuing with audio only";

    const QList<QVariantMap> servers = iceServers ? *iceServers : rtc::builtInIceServers();
    const rtc::IceServerConfig ice = rtc::parseIceServers(servers);
    if (ice.skipped > 0) qCWarning(lcRtcPipeline) << "RealRtcPeer: ICE server URLs not used:" << ice.skipped;

    std::shared_ptr<RealRtcPeer> peer(new RealRtcPeer(devices));
    auto pipeline = std::make_shared<RtcGstPipeline>();
    pipeline->devices = devices;
    peer->m_pipeline = pipeline;
    peer->m_videoActive = videoActive;
    for (const RtcCaptureTrack& track : capture.tracks) {
        if (track.kind == QLatin1String("video")) {
            peer->m_cameraId = track.device.deviceId;
            break;
        }
    }
    peer->m_localRenderer = new RtcVideoRenderer(peer.get());
    peer->m_remoteRenderer = new RtcVideoRenderer(peer.get());
    try {
        pipeline->owner = peer.get();
        pipeline->events = peer.get();
        pipeline->build(ice.stunServer, ice.turnServers, capture);
        pipeline->start();
    } catch (...) {
        releaseStream(capture);
        peer->m_disposed = true;
        pipeline->alive = false;
        pipeline->owner = nullptr;
        pendingRtcDisposals().append(QtConcurrent::run([pipeline] { pipeline->teardown(); }));
        throw;
    }
    releaseStream(capture);
    co_return peer;
}

RtcVideoPreview* RealRtcPeer::localVideo(QWidget* parent)
{
    return new RtcVideoPreview(m_localRenderer, parent);
}

RtcVideoPreview* RealRtcPeer::remoteVideo(QWidget* parent)
{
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
    // The local tracks are part of the pipeline from creation on: nothing to wait for here.
    const QPointer<RealRtcPeer> self(this);
    const std::shared_ptr<RtcGstPipeline> pipeline = m_pipeline;
    const RtcGstReply created = co_await awaitRtcReply(pipeline->createDescription(offer));
    if (!self || m_disposed) throw RtcError(QStringLiteral("The peer is closed"));
    if (!created.ok) throw RtcError(created.error);
    const RtcGstReply applied = co_await awaitRtcReply(pipeline->setDescription(true, created.sdpType, created.sdp));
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
    if (!m_pipeline) return;
    qCDebug(lcRtcPipeline).noquote() << rtc::transceiverLine(word, m_pipeline->transceiverEntries());
}

QCoro::Task<> RealRtcPeer::setRemoteDescription(QVariantMap description)
{
    if (m_disposed) throw RtcError(QStringLiteral("The peer is closed"));
    const std::shared_ptr<RtcGstPipeline> pipeline = m_pipeline;
    const QString type = description.value(QStringLiteral("sdp_type")).toString();
    const QString sdp = description.value(QStringLiteral("sdp")).toString();
    // The pipeline is held here: the answer is awaited even if the peer goes meanwhile.
    const RtcGstReply applied = co_await awaitRtcReply(pipeline->setDescription(false, type, sdp));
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
    if (index < 0) index = m_pipeline->indexForMid(candidate.value(QStringLiteral("sdpMid")).toString());
    if (index < 0) throw RtcError(QStringLiteral("The candidate names no media line"));
    g_signal_emit_by_name(m_pipeline->webrtc, "add-ice-candidate", guint(index), line.toUtf8().constData());
    co_return;
}

QCoro::Task<> RealRtcPeer::setMicEnabled(bool enabled)
{
    m_micEnabled = enabled;
    if (!m_disposed && m_pipeline->micVolume) g_object_set(m_pipeline->micVolume, "mute", !enabled, nullptr);
    co_return;
}

QCoro::Task<> RealRtcPeer::setCameraEnabled(bool enabled)
{
    if (!m_videoActive || m_disposed) co_return;
    m_cameraEnabled = enabled;
    // A disabled picture is sent black, as a disabled track is; nothing is renegotiated.
    if (GstElement* balance = m_pipeline->cameraBalance) {
        if (enabled)
            g_object_set(balance, "contrast", 1.0, "brightness", 0.0, "saturation", 1.0, nullptr);
        else
            g_object_set(balance, "contrast", 0.0, "brightness", -1.0, "saturation", 0.0, nullptr);
    }
    co_return;
}

QCoro::Task<QList<RtcCameraDevice>> RealRtcPeer::listCameras()
{
    QList<RtcCameraDevice> cameras;
    for (const RtcMediaDeviceInfo& device : m_devices->enumerateDevices()) {
        if (device.kind == QLatin1String("videoinput") && !device.deviceId.isEmpty())
            cameras.append({device.deviceId, device.label});
    }
    co_return cameras;
}

QCoro::Task<> RealRtcPeer::switchCamera(QString deviceId)
{
    if (m_disposed || !m_videoActive) throw RtcError(QStringLiteral("No active video sender"));
    QVariantMap constraints = rtc::buildCaptureConstraints(false, rtc::buildVideoConstraints(deviceId));
    RtcCaptureStream stream = requestUserMedia(*m_devices, constraints);
    GstElement* source = nullptr;
    QString newId;
    for (RtcCaptureTrack& track : stream.tracks) {
        if (track.kind == QLatin1String("video") && !source) {
            source = track.source;
            newId = track.device.deviceId;
            track.source = nullptr;
        }
    }
    releaseStream(stream);
    if (!source) throw RtcError(QStringLiteral("Selected camera has no video track"));
    try {
        m_pipeline->replaceCamera(source);
    } catch (...) {
        gst_object_unref(source);
        throw;
    }
    gst_object_unref(source); // the camera bin holds its own reference
    ++m_extraStreams;
    m_cameraId = newId;
    co_return;
}

QCoro::Task<> RealRtcPeer::dispose()
{
    if (m_disposed) co_return;
    m_disposed = true;
    if (m_localRenderer) m_localRenderer->release();
    if (m_remoteRenderer) m_remoteRenderer->release();
    _closeStreams();
    std::shared_ptr<RtcGstPipeline> pipeline = std::move(m_pipeline);
    if (!pipeline) co_return;
    pipeline->alive = false;
    pipeline->owner = nullptr;
    // Setting the pipeline to NULL can block (devices closing): on a worker thread.
    QFuture<void> done = QtConcurrent::run([pipeline] { pipeline->teardown(); });
    pendingRtcDisposals().append(done);
    co_await done;
}

void RealRtcPeer::_closeStreams()
{
    Q_EMIT streamsClosed();
    disconnect(this, &RtcPeer::onIceCandidate, nullptr, nullptr);
    disconnect(this, &RtcPeer::onIceConnectionState, nullptr, nullptr);
    disconnect(this, &RtcPeer::onRemoteTrack, nullptr, nullptr);
}

QVariant RealRtcPeer::iceAgentProperty(const char* name) const
{
    GObject* agent = m_pipeline ? m_pipeline->iceAgent() : nullptr;
    if (!agent) return {};
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(agent), name);
    if (!spec || spec->value_type != G_TYPE_BOOLEAN) return {};
    gboolean value = FALSE;
    g_object_get(agent, name, &value, nullptr);
    return bool(value);
}

void RealRtcPeer::rtcLocalCandidate(uint mlineIndex, const QString& line)
{
    if (m_disposed || !m_pipeline) return;
    const std::optional<QVariantMap> candidate =
        rtc::localCandidateMap(line, m_pipeline->midForIndex(mlineIndex), int(mlineIndex));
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
    m_hasRemoteStream = true;
    Q_EMIT onRemoteTrack();
}

void RealRtcPeer::rtcRemoteAudioLevel(double decibels)
{
    if (!m_disposed) m_remoteAudioLevel = decibels;
}

int RealRtcPeer::runningPipelines()
{
    return RtcGstPipeline::running();
}

void RealRtcPeer::rtcEngineMessage(bool error, const QString& text)
{
    if (error)
        qCWarning(lcRtcPipeline).noquote() << "RealRtcPeer engine error:" << text;
    else
        qCDebug(lcRtcPipeline).noquote() << "RealRtcPeer engine warning:" << text;
}

void RealRtcPeer::rtcFrame(int slot, const QImage& frame)
{
    RtcVideoRenderer* renderer = slot == 0 ? m_localRenderer.data() : m_remoteRenderer.data();
    if (renderer && !m_disposed) renderer->showFrame(frame);
}
