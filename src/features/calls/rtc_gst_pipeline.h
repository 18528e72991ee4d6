#pragma once

#include "features/calls/rtc_gst_events.h"
#include "features/calls/rtc_media_devices.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <gst/gst.h>

// What an asynchronous step of the engine answered.
struct RtcGstReply {
    bool ok = false;
    QString error;
    QString sdp;     // create-offer / create-answer: the description text
    QString sdpType; // and its type ("offer", "answer")
};

// The GStreamer side of one peer: the pipeline with webrtcbin, the send chains,
// the remote branches and the latest frames. The engine's threads reach the
// peer only through post(), which queues the work on the interface thread and
// drops it once the peer is gone or the pipeline was taken down.
struct RtcGstPipeline : std::enable_shared_from_this<RtcGstPipeline> {
    ~RtcGstPipeline();

    std::atomic<bool> alive{true};
    // The peer: set and read on the interface thread only.
    QPointer<QObject> owner;
    RtcGstEvents* events = nullptr;
    std::shared_ptr<RtcMediaDevices> devices;

    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstElement* micVolume = nullptr;     // mute switch of the sent sound
    GstElement* cameraBalance = nullptr; // blacks the sent picture while the camera is off
    GstElement* videoSelector = nullptr; // picks the camera in use
    GstElement* videoSource = nullptr;   // the source bin of the camera in use
    GstPad* videoSelectorPad = nullptr;
    bool started = false; // counted in running()

    // The latest frame of the local (0) and the remote (1) picture.
    struct FrameSlot {
        std::mutex mutex;
        QImage image;
        std::atomic<bool> posted{false};
    };
    FrameSlot frames[2];

    // Builds the pipeline around webrtcbin with the given ICE configuration and
    // the captured tracks (taking their sources); throws RtcError on failure.
    void build(const QString& stunServer, const QStringList& turnServers, RtcCaptureStream& capture);
    // A camera's source bin feeding the selector, made active; the old one is
    // unlinked and stopped on a worker thread.
    void replaceCamera(GstElement* source);
    void start();
    // Stops the pipeline and drops it: blocking, run off the interface thread.
    void teardown();

    // Queue f on the interface thread, called with the peer while both are alive.
    void post(std::function<void(RtcGstEvents&, RtcGstPipeline&)> f);
    // The hand-overs of the engine's events (called on GStreamer threads).
    void deliverCandidate(uint mlineIndex, const QString& line);
    void deliverIceState(const QString& engineName);
    void deliverRemoteTrack();
    void deliverMessage(bool error, const QString& text);
    void deliverFrame(int slot);
    void deliverAudioLevel(double decibels);

    // Pipelines started and not yet back in the NULL state, in this process.
    static int running();

    // The engine's asynchronous steps.
    QFuture<RtcGstReply> createDescription(bool offer);
    QFuture<RtcGstReply> setDescription(bool local, const QString& type, const QString& sdp);
    // The media id of a transceiver by its line index (empty when none).
    QString midForIndex(uint index) const;
    // The line index of a media id, -1 when unknown.
    int indexForMid(const QString& mid) const;
    QStringList transceiverEntries() const;
    GObject* iceAgent() const; // the libnice agent (borrowed), or null
};
