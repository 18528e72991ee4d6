#pragma once

#include "features/calls/gstmedia/rtc_gst_devices.h"
#include "features/calls/rtc_media_engine.h"

#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <gst/gst.h>

// The GStreamer side of one peer: the pipeline with webrtcbin, the send chains,
// the remote branches and the latest frames. The engine's threads reach the
// peer only through post(), which queues the work on the interface thread and
// drops it once the session is detached or the pipeline was taken down.
struct RtcGstPipeline final : RtcMediaSession, std::enable_shared_from_this<RtcGstPipeline> {
    ~RtcGstPipeline() override;

    std::atomic<bool> alive{true};
    // The peer's hooks: set and read on the interface thread only.
    RtcMediaEvents events;
    std::shared_ptr<RtcGstDevices> devices;
    bool video = false;
    QString camera; // the id of the camera in use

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

    // Queue f on the interface thread, called with the hooks while the session is attached.
    void post(std::function<void(RtcMediaEvents&, RtcGstPipeline&)> f);
    // The hand-overs of the engine's events (called on GStreamer threads).
    void deliverCandidate(uint mlineIndex, const QString& line);
    void deliverIceState(const QString& engineName);
    void deliverRemoteTrack();
    void deliverMessage(bool error, const QString& text);
    void deliverFrame(int slot);
    void deliverAudioLevel(double decibels);

    // Pipelines started and not yet back in the NULL state, in this process.
    static int running();

    GObject* iceAgent() const; // the libnice agent (borrowed), or null

    // RtcMediaSession
    bool videoActive() const override { return video; }
    QString cameraId() const override { return camera; }
    QFuture<RtcMediaReply> createDescription(bool offer) override;
    QFuture<RtcMediaReply> setDescription(bool local, const QString& type, const QString& sdp) override;
    void addCandidate(int mlineIndex, const QString& line) override;
    QString midForIndex(uint index) const override;
    int indexForMid(const QString& mid) const override;
    QStringList transceiverEntries() const override;
    void setMicMuted(bool muted) override;
    void setPictureBlanked(bool blanked) override;
    std::optional<QString> switchCamera(const QString& deviceId) override;
    std::optional<bool> iceAgentFlag(const char* name) const override;
    void detach() override;
    // Stops the pipeline and drops it: blocking, run off the interface thread.
    void teardown() override;
};
