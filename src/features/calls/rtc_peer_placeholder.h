#pragma once
// Placeholder of the media peer's interface until the real one is merged.
#include "base/ov_json.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

struct RtcCameraDevice {
    QString deviceId;
    QString label;
};

class RtcPeer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QWidget* localVideo() = 0;
    virtual QWidget* remoteVideo() = 0;
    virtual QCoro::Task<OvJson> createOffer() = 0;
    virtual QCoro::Task<OvJson> createAnswer() = 0;
    virtual QCoro::Task<void> setRemoteDescription(OvJson description) = 0;
    virtual QCoro::Task<void> addCandidate(OvJson candidate) = 0;
    virtual QCoro::Task<void> setMicEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> setCameraEnabled(bool enabled) = 0;
    virtual QCoro::Task<QList<RtcCameraDevice>> listCameras() = 0;
    virtual QCoro::Task<void> switchCamera(QString deviceId) = 0;
    virtual QCoro::Task<void> dispose() = 0;

Q_SIGNALS:
    void iceCandidate(const OvJson& candidate);
    void iceConnectionState(const QString& state);
    void remoteTrack();
};
