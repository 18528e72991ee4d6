#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

// One capture device as the system reports it.
struct RtcMediaDeviceInfo {
    QString kind; // "audioinput" or "videoinput"
    QString deviceId;
    QString label;
};

// The capture devices the peer may use. The system's devices come from the
// GStreamer device monitor; with ORVANE_RTC_TEST_DEVICES=1 in the environment
// (tests and the local demo) test sources stand in for one microphone and one
// camera instead.
class RtcMediaDevices
{
public:
    virtual ~RtcMediaDevices();

    // The devices, in the system's order. Throws RtcError when they cannot be read.
    virtual QList<RtcMediaDeviceInfo> enumerateDevices() = 0;
    // A new source element (floating reference) for one of the devices above,
    // or null when it can no longer be opened.
    virtual GstElement* createSource(const RtcMediaDeviceInfo& device) = 0;
    // Where the other side's sound goes.
    virtual GstElement* createAudioOutput() = 0;

    // The devices of this process: the test sources when the environment asks
    // for them, the system's otherwise.
    static std::shared_ptr<RtcMediaDevices> systemDefault();
};

// Test sources: a moving test picture as "videoinput" and a tone as
// "audioinput"; either can be left out. Remote sound goes nowhere.
class RtcTestMediaDevices final : public RtcMediaDevices
{
public:
    explicit RtcTestMediaDevices(bool microphone = true, bool camera = true);
    QList<RtcMediaDeviceInfo> enumerateDevices() override;
    GstElement* createSource(const RtcMediaDeviceInfo& device) override;
    GstElement* createAudioOutput() override;

    static QString microphoneId();
    static QString cameraId();

private:
    bool m_microphone;
    bool m_camera;
};

// One track of a capture: its kind, the device and the source element that
// delivers it (owned by the track until it is handed to a pipeline).
struct RtcCaptureTrack {
    QString kind; // "audio" or "video"
    RtcMediaDeviceInfo device;
    GstElement* source = nullptr;
};

// The result of a capture request: the tracks, released with releaseStream.
struct RtcCaptureStream {
    QList<RtcCaptureTrack> tracks;
    bool hasKind(const QString& kind) const;
};

// A user-media request with the constraint maps of the call ({"audio": bool,
// "video": true | false | {"optional": [{"sourceId": id}]}}). Throws RtcError
// when nothing is asked for, or when a kind asked for plainly (true) has no
// device. A camera asked for by id that is not there gives no video track.
RtcCaptureStream requestUserMedia(RtcMediaDevices& devices, const QVariantMap& constraints);
void releaseStream(RtcCaptureStream& stream);
