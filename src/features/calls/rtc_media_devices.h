#pragma once

#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

// One capture device as the system reports it.
struct RtcMediaDeviceInfo {
    QString kind; // "audioinput" or "videoinput"
    QString deviceId;
    QString label;
};

// A test source standing in for a capture device: a tone for an "audioinput",
// a moving test picture (or a picture of one colour) for a "videoinput".
struct RtcTestSource {
    RtcMediaDeviceInfo device;
    std::optional<QRgb> colour; // a video of this one colour instead of the moving bars
};

// Where the capture of a call comes from: the system's devices (read by the
// media engine from its device monitor) or test sources. With
// ORVANE_RTC_TEST_DEVICES=1 in the environment (tests and the local demo) the
// process default is one test microphone and one test camera. Remote sound
// goes to the system's output, or nowhere with test sources.
class RtcMediaDevices
{
public:
    static RtcMediaDevices system() { return RtcMediaDevices(); }
    static RtcMediaDevices testSources(QList<RtcTestSource> sources)
    {
        RtcMediaDevices devices;
        devices.m_system = false;
        devices.m_sources = std::move(sources);
        return devices;
    }
    // A tone as the microphone and a moving test picture as the camera; either can be left out.
    static RtcMediaDevices test(bool microphone = true, bool camera = true);
    // The test devices when the environment asks for them, the system's otherwise.
    static RtcMediaDevices systemDefault();
    static QString testMicrophoneId();
    static QString testCameraId();

    bool isSystem() const { return m_system; }
    const QList<RtcTestSource>& sources() const { return m_sources; }

private:
    RtcMediaDevices() = default;

    bool m_system = true;
    QList<RtcTestSource> m_sources;
};
