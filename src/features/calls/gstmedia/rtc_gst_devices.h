#pragma once

#include "features/calls/rtc_media_devices.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

#include <gst/gst.h>

// The capture devices a session uses, as GStreamer elements: the system's
// devices from the device monitor, or test sources.
class RtcGstDevices
{
public:
    virtual ~RtcGstDevices() = default;

    // The devices, in the system's order. Throws RtcError when they cannot be read.
    virtual QList<RtcMediaDeviceInfo> enumerateDevices() = 0;
    // A new source element (floating reference) for one of the devices above,
    // or null when it can no longer be opened.
    virtual GstElement* createSource(const RtcMediaDeviceInfo& device) = 0;
    // Where the other side's sound goes.
    virtual GstElement* createAudioOutput() = 0;

    static std::shared_ptr<RtcGstDevices> make(const RtcMediaDevices& devices);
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
RtcCaptureStream requestUserMedia(RtcGstDevices& devices, const QVariantMap& constraints);
void releaseStream(RtcCaptureStream& stream);

// The capture of a call: with video when asked (tried twice), falling back to
// sound only; without a microphone, video alone. Throws RtcError when nothing
// at all can be captured.
RtcCaptureStream captureForCall(RtcGstDevices& devices, bool videoEnabled);
