#pragma once

#include "features/calls/rtc_media_devices.h"
#include "features/calls/rtc_peer.h"

#include <QFuture>
#include <QPointer>

#include <memory>
#include <optional>

class RtcMediaSession;
class RtcVideoRenderer;

// The peer on the media engine (RtcMediaEngine: GStreamer's webrtcbin and
// libnice, loaded with the first peer): VP8 video and Opus audio, trickle
// candidates. The engine's events reach it on the interface thread; its
// session is taken down on a worker thread.
class RealRtcPeer final : public RtcPeer
{
    Q_OBJECT
public:
    // A ready peer. iceServers: a list of {"urls": [...], "username"?, "credential"?};
    // without one the built-in public STUN list is used, an empty list is used as
    // it stands. devices: where capture comes from (the process default otherwise).
    // Waits first for the disposal of earlier peers. Throws RtcError when the
    // engine cannot be loaded or set up, or no capture at all is possible.
    static QCoro::Task<std::shared_ptr<RealRtcPeer>> create(bool videoEnabled,
                                                            std::optional<QList<QVariantMap>> iceServers = std::nullopt,
                                                            std::optional<RtcMediaDevices> devices = std::nullopt);
    ~RealRtcPeer() override;

    RtcVideoPreview* localVideo(QWidget* parent = nullptr) override;
    RtcVideoPreview* remoteVideo(QWidget* parent = nullptr) override;
    QCoro::Task<QVariantMap> createOffer() override;
    QCoro::Task<QVariantMap> createAnswer() override;
    QCoro::Task<> setRemoteDescription(QVariantMap description) override;
    QCoro::Task<> addCandidate(QVariantMap candidate) override;
    QCoro::Task<> setMicEnabled(bool enabled) override;
    QCoro::Task<> setCameraEnabled(bool enabled) override;
    QCoro::Task<QList<RtcCameraDevice>> listCameras() override;
    QCoro::Task<> switchCamera(QString deviceId) override;
    QCoro::Task<> dispose() override;

    // What a diagnostic view or a test reads.
    bool isVideoActive() const { return m_videoActive; }
    bool isDisposed() const { return m_disposed; }
    bool hasRemoteStream() const { return m_hasRemoteStream; }
    bool micEnabled() const { return m_micEnabled; }
    bool cameraEnabled() const { return m_cameraEnabled; }
    int descriptionsCreated() const { return m_descriptionsCreated; }
    QString localCameraId() const { return m_cameraId; }
    RtcVideoRenderer* localRenderer() const { return m_localRenderer; }
    RtcVideoRenderer* remoteRenderer() const { return m_remoteRenderer; }
    // The loudness of the other side's sound in dB, ten readings a second;
    // none before the first.
    std::optional<double> remoteAudioLevel() const { return m_remoteAudioLevel; }
    // Media pipelines of this process that were started and are not yet stopped.
    static int runningPipelines();
    // The capture devices (loading the engine); throws RtcError when they cannot be read.
    static QList<RtcMediaDeviceInfo> listDevices(const RtcMediaDevices& devices);
    // A property of the ICE agent (libnice), e.g. "upnp"; invalid when unknown.
    QVariant iceAgentProperty(const char* name) const;

    // Completes when every peer disposed of so far has released its devices.
    static QCoro::Task<> waitForPendingDisposals();

private:
    explicit RealRtcPeer(RtcMediaDevices devices);

    QCoro::Task<QVariantMap> _createDescription(bool offer);
    void _logTransceivers(const QString& word);
    // The engine's events, handed over on this thread.
    void rtcLocalCandidate(uint mlineIndex, const QString& line);
    void rtcIceState(const QString& engineName);
    void rtcRemoteTrack();
    void rtcEngineMessage(bool error, const QString& text);
    void rtcFrame(int slot, const QImage& frame);
    void rtcRemoteAudioLevel(double decibels);
    void _closeStreams();
    // Detaches the session and takes it down on a worker thread (listed as
    // pending until done).
    QFuture<void> _releaseSession();

    RtcMediaDevices m_devices;
    std::shared_ptr<RtcMediaSession> m_session;
    QPointer<RtcVideoRenderer> m_localRenderer;
    QPointer<RtcVideoRenderer> m_remoteRenderer;
    QString m_cameraId;
    bool m_videoActive = false;
    std::optional<double> m_remoteAudioLevel;
    bool m_hasRemoteStream = false;
    bool m_disposed = false;
    bool m_micEnabled = true;
    bool m_cameraEnabled = true;
    int m_descriptionsCreated = 0;
    int m_extraStreams = 0;
};
