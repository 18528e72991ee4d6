// The media engine of calls on GStreamer, built as its own library and opened
// by RtcMediaEngine::instance the first time a call or the device list needs it.
#include "features/calls/gstmedia/rtc_gst_devices.h"
#include "features/calls/gstmedia/rtc_gst_pipeline.h"
#include "features/calls/rtc_error.h"
#include "features/calls/rtc_media_engine.h"

#include <QLoggingCategory>

#include <mutex>

// Gives the application one media engine object that lists capture devices and starts call
// sessions. A session start runs in a fixed order: GStreamer is initialized, the capture is
// opened, an RtcGstPipeline receives the devices and event callbacks, and then it is built and
// started. Failures are returned as text in the result, since the exceptions thrown on the way are
// caught here.
Q_DECLARE_LOGGING_CATEGORY(lcRtcPipeline)

namespace {

// GStreamer starts once per process; false when it cannot.
bool gstreamerStarted()
{
    static std::once_flag once;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            qCWarning(lcRtcPipeline) << "RealRtcPeer: GStreamer cannot start:" << (error ? error->message : "");
            g_clear_error(&error);
        }
    });
    // Asks GStreamer itself, so later calls also return false after a failed first attempt, which
    // call_once does not repeat.
    return gst_is_initialized();
}

class GstMediaEngine final : public RtcMediaEngine
{
public:
    QList<RtcMediaDeviceInfo> enumerateDevices(const RtcMediaDevices& devices, QString* error) override
    {
        // A failure gives an empty list plus the text in error; the caller may pass null when the
        // text is not wanted.
        try {
            return RtcGstDevices::make(devices)->enumerateDevices();
        } catch (const std::exception& e) {
            if (error) *error = QString::fromUtf8(e.what());
        }
        return {};
    }

    RtcMediaStart createSession(RtcMediaSetup setup) override
    {
        RtcMediaStart out;
        if (!gstreamerStarted()) {
            out.error = QStringLiteral("The media engine cannot start");
            return out;
        }
        const std::shared_ptr<RtcGstDevices> devices = RtcGstDevices::make(setup.devices);
        RtcCaptureStream capture;
        try {
            capture = captureForCall(*devices, setup.video);
        } catch (const std::exception& e) {
            out.error = QString::fromUtf8(e.what());
            return out;
        }
        auto pipeline = std::make_shared<RtcGstPipeline>();
        pipeline->devices = devices;
        pipeline->events = std::move(setup.events);
        // True only if video was asked for and really captured, since captureForCall may fall back
        // to sound alone.
        pipeline->video = setup.video && capture.hasKind(QStringLiteral("video"));
        if (setup.video && !pipeline->video)
            qCWarning(lcRtcPipeline) << "Video capture returned no video tracks; continuing with audio only";
        for (const RtcCaptureTrack& track : capture.tracks) {
            if (track.kind == QLatin1String("video")) {
                pipeline->camera = track.device.deviceId;
                break;
            }
        }
        // Set before build, so that a failed start still hands the caller a session to tear down.
        out.session = pipeline;
        try {
            pipeline->build(setup.stunServer, setup.turnServers, capture);
            pipeline->start();
        } catch (const std::exception& e) {
            // What was built goes down with the caller's next teardown.
            pipeline->detach();
            out.error = QString::fromUtf8(e.what());
        }
        releaseStream(capture);
        return out;
    }

    int runningSessions() const override { return RtcGstPipeline::running(); }
};

} // namespace

extern "C" Q_DECL_EXPORT RtcMediaEngine* orvane_rtc_media_create()
{
    // Built on the first call and owned by this library, so the caller must not delete the
    // returned pointer.
    static GstMediaEngine engine;
    return &engine;
}
