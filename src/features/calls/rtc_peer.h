#pragma once

#include "features/calls/rtc_camera_device.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantMap>

class QWidget;
class RtcVideoPreview;

// The media of one call: local capture, one peer connection, the local and the
// remote picture and the connection's events. The call service drives it; its
// operations fail with RtcError (or the engine's own error) and leave the
// decision to the caller.
//
// Maps exchanged with the call service:
// - session description {"sdp": text, "sdp_type": "offer" | "answer"};
// - ICE candidate {"candidate": text, "sdpMid": text or null, "sdpMLineIndex": integer or null}.
class RtcPeer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~RtcPeer() override;

    // A new view of the local picture, on every call.
    virtual RtcVideoPreview* localVideo(QWidget* parent = nullptr) = 0;
    // A new view of the other side's picture; null until a remote stream exists.
    virtual RtcVideoPreview* remoteVideo(QWidget* parent = nullptr) = 0;

    virtual QCoro::Task<QVariantMap> createOffer() = 0;
    virtual QCoro::Task<QVariantMap> createAnswer() = 0;
    virtual QCoro::Task<> setRemoteDescription(QVariantMap description) = 0;
    virtual QCoro::Task<> addCandidate(QVariantMap candidate) = 0;
    virtual QCoro::Task<> setMicEnabled(bool enabled) = 0;
    virtual QCoro::Task<> setCameraEnabled(bool enabled) = 0;
    virtual QCoro::Task<QList<RtcCameraDevice>> listCameras() = 0;
    virtual QCoro::Task<> switchCamera(QString deviceId) = 0;
    // Stops capture and releases everything; later calls do nothing.
    virtual QCoro::Task<> dispose() = 0;

Q_SIGNALS:
    // Every local candidate with a non-empty candidate line.
    void onIceCandidate(const QVariantMap& candidate);
    // Every change of the connection's ICE state, normalised ("connected", "failed", ...).
    void onIceConnectionState(const QString& state);
    // One per remote track attached to the remote stream.
    void onRemoteTrack();
    // The three streams above are closed: nothing more comes (sent on disposal).
    void streamsClosed();
};
