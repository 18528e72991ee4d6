#pragma once

#include "features/calls/rtc_media_devices.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The media engine of calls (GStreamer's webrtcbin and libnice, about nine
// libraries) lives in a library of its own (liborvane_rtcmedia.so in the data
// folder beside the application module), opened when the first call starts or
// the device list is first needed, not with the program. The peer
// (RealRtcPeer) and everything above it are ordinary program code and speak to
// it only through this interface.

// What an asynchronous step of the engine answered.
struct RtcMediaReply {
    bool ok = false;
    QString error;
    QString sdp;     // a created offer or answer: the description text
    QString sdpType; // and its type ("offer", "answer")
};

// What a session reports to its peer: always on the interface thread, and
// never after RtcMediaSession::detach(). A hook left empty ignores its event.
struct RtcMediaEvents {
    // A local candidate line (may be empty) of the media line mlineIndex.
    std::function<void(uint mlineIndex, const QString& line)> localCandidate;
    // The ICE connection state as the engine names it.
    std::function<void(const QString& engineName)> iceState;
    // One per remote track attached.
    std::function<void()> remoteTrack;
    std::function<void(bool error, const QString& text)> engineMessage;
    // The latest picture of the local (0) or the remote (1) video.
    std::function<void(int slot, const QImage& frame)> frame;
    // The loudness of the other side's sound in dB (the loudest channel's RMS).
    std::function<void(double decibels)> remoteAudioLevel;
};

// What a session is made with.
struct RtcMediaSetup {
    bool video = true;
    RtcMediaDevices devices = RtcMediaDevices::system();
    QString stunServer;      // "stun://host:port", empty for none
    QStringList turnServers; // "turn://user:pass@host:port"
    RtcMediaEvents events;
};

// One peer connection's media: the local capture, the connection and the
// remote streams, running from creation on. VP8 video and Opus audio.
class RtcMediaSession
{
public:
    virtual ~RtcMediaSession() = default;

    // Whether a camera is sent, and which.
    virtual bool videoActive() const = 0;
    virtual QString cameraId() const = 0;

    // The engine's asynchronous steps; the future completes on any thread.
    virtual QFuture<RtcMediaReply> createDescription(bool offer) = 0;
    virtual QFuture<RtcMediaReply> setDescription(bool local, const QString& type, const QString& sdp) = 0;
    // Hands the other side's candidate line to the media line mlineIndex.
    virtual void addCandidate(int mlineIndex, const QString& line) = 0;
    // The media id of a media line (empty when none), and the line of a media id (-1 when unknown).
    virtual QString midForIndex(uint mlineIndex) const = 0;
    virtual int indexForMid(const QString& mid) const = 0;
    // One "mid:kind=direction" entry per transceiver, for the log.
    virtual QStringList transceiverEntries() const = 0;

    // The sent sound muted; the sent picture black (nothing is renegotiated).
    virtual void setMicMuted(bool muted) = 0;
    virtual void setPictureBlanked(bool blanked) = 0;
    // Sends the camera deviceId from now on. The reason when it cannot, and
    // then the camera in use stays.
    virtual std::optional<QString> switchCamera(const QString& deviceId) = 0;
    // A boolean property of the ICE agent (libnice), e.g. "upnp"; none when unknown.
    virtual std::optional<bool> iceAgentFlag(const char* name) const = 0;

    // No event is reported any more (interface thread).
    virtual void detach() = 0;
    // Stops capture and the connection and lets go of the devices. It can
    // block: called off the interface thread, once the session is detached.
    virtual void teardown() = 0;
};

// A session just made: on failure the reason, and what was built so far (if
// anything), to be taken down like any other session.
struct RtcMediaStart {
    std::shared_ptr<RtcMediaSession> session;
    QString error;
};

// The engine: one per process, loaded on first use and kept.
class RtcMediaEngine
{
public:
    virtual ~RtcMediaEngine() = default;

    // Loads the library on the first call; nullptr with the reason in error
    // (also logged once) when it cannot be loaded.
    static RtcMediaEngine* instance(QString* error);
    // Points the loader at another library file and entry point, as a machine
    // without the library would (tests only); the next instance() loads again.
    static void setLibraryForTests(const char* fileName, const char* symbol);

    // The capture devices, in the system's order; none with the reason in
    // error when they cannot be read.
    virtual QList<RtcMediaDeviceInfo> enumerateDevices(const RtcMediaDevices& devices, QString* error) = 0;
    // Captures (video when asked and possible, falling back to sound only)
    // and starts the connection.
    virtual RtcMediaStart createSession(RtcMediaSetup setup) = 0;
    // Sessions of this process that were started and are not yet torn down.
    virtual int runningSessions() const = 0;
};

// The library's one entry point.
extern "C" {
using OrvaneRtcMediaFactory = RtcMediaEngine* (*)();
}
#define ORVANE_RTC_MEDIA_FACTORY "orvane_rtc_media_create"
