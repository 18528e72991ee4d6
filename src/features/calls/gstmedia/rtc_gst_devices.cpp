/*
 * Turns microphones and cameras into GStreamer source elements for a call, taken either from the
 * system or from synthetic test sources behind one interface. captureForCall() lists the devices
 * to learn whether there is a microphone, has the capture constraints built and passes them to
 * requestUserMedia(), which picks a matching device for each wanted kind and has its source made.
 * A device is recognised by its kind together with its deviceId, as the system list is read anew
 * for each request. The sources in a returned stream hold references that releaseStream() gives
 * back.
 */
#include "features/calls/gstmedia/rtc_gst_devices.h"

#include "features/calls/rtc_error.h"
#include "features/calls/rtc_media_rules.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRtcDevices, "RtcMediaDevices")
Q_DECLARE_LOGGING_CATEGORY(lcRtcPipeline)

namespace {

// Takes ownership of the text and frees it, so pass only strings GStreamer hands over, not ones it
// still owns. Null gives an empty string.
QString gstString(gchar* text)
{
    const QString out = QString::fromUtf8(text ? text : "");
    g_free(text);
    return out;
}

// The system's devices, read from the GStreamer device monitor each time.
class SystemMediaDevices final : public RtcGstDevices
{
public:
    QList<RtcMediaDeviceInfo> enumerateDevices() override
    {
        QList<RtcMediaDeviceInfo> out;
        const QList<GstDevice*> devices = _probe();
        for (int i = 0; i < devices.size(); ++i) {
            out.append(_describe(devices[i]));
            gst_object_unref(devices[i]);
        }
        return out;
    }

    // Probes again and compares descriptions, because no GstDevice is kept between calls. A device
    // unplugged since it was listed gives null. The new element has a floating reference, which
    // the caller must take.
    GstElement* createSource(const RtcMediaDeviceInfo& wanted) override
    {
        GstElement* element = nullptr;
        const QList<GstDevice*> devices = _probe();
        for (GstDevice* device : devices) {
            // The loop runs on after a match, since each probed device still has to be
            // unreferenced.
            if (!element) {
                const RtcMediaDeviceInfo info = _describe(device);
                if (info.kind == wanted.kind && info.deviceId == wanted.deviceId)
                    element = gst_device_create_element(device, nullptr);
            }
            gst_object_unref(device);
        }
        return element;
    }

    GstElement* createAudioOutput() override
    {
        // autoaudiosink falls back to a fake sink itself; a missing plug-in
        // must not end the call either.
        GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
        return sink ? sink : gst_element_factory_make("fakesink", nullptr);
    }

private:
    // Gives the caller one reference on each device in the list, to be dropped with
    // gst_object_unref(). Throws RtcError when GStreamer or the monitor cannot start; an empty
    // list means that nothing was found.
    static QList<GstDevice*> _probe()
    {
        if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
            throw RtcError(QStringLiteral("The media devices cannot be listed"));
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
        gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        QList<GstDevice*> out;
        if (!gst_device_monitor_start(monitor)) {
            gst_object_unref(monitor);
            throw RtcError(QStringLiteral("The media devices cannot be listed"));
        }
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* item = devices; item; item = item->next)
            out.append(GST_DEVICE(item->data));
        // Frees only the list cells; the device references have moved to the result.
        g_list_free(devices);
        // A started monitor has to be stopped before its last reference goes.
        gst_device_monitor_stop(monitor);
        gst_object_unref(monitor);
        return out;
    }

    static RtcMediaDeviceInfo _describe(GstDevice* device)
    {
        RtcMediaDeviceInfo info;
        if (gst_device_has_classes(device, "Video/Source"))
            info.kind = QStringLiteral("videoinput");
        else if (gst_device_has_classes(device, "Audio/Source"))
            info.kind = QStringLiteral("audioinput");
        info.label = gstString(gst_device_get_display_name(device));
        if (GstStructure* props = gst_device_get_properties(device)) {
            // The first key present as a string wins, so a device with both "object.path" and
            // "node.name" is known by its path. Changing the order changes the ids that callers
            // may already hold.
            for (const char* key : {"object.path", "api.v4l2.path", "device.path", "node.name", "alsa.card_name"}) {
                if (const gchar* value = gst_structure_get_string(props, key)) {
                    info.deviceId = QString::fromUtf8(value);
                    break;
                }
            }
            gst_structure_free(props);
        }
        // Without a usable property the label serves as id, so two such devices of one kind with
        // equal labels cannot be told apart.
        if (info.deviceId.isEmpty()) info.deviceId = info.label;
        return info;
    }
};

// Sets int and boolean properties only: the value goes through varargs as an int, so a property of
// another width, such as a double, must be set separately. Null when the plug-in is missing.
GstElement* makeElement(const char* factory, std::initializer_list<std::pair<const char*, int>> ints = {})
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element) return nullptr;
    for (const auto& [name, value] : ints)
        g_object_set(element, name, value, nullptr);
    return element;
}

// Test sources: a tone for a microphone, a moving test picture (or one
// colour) for a camera. Remote sound goes nowhere.
class TestMediaDevices final : public RtcGstDevices
{
public:
    explicit TestMediaDevices(QList<RtcTestSource> sources) : m_sources(std::move(sources)) {}

    QList<RtcMediaDeviceInfo> enumerateDevices() override
    {
        QList<RtcMediaDeviceInfo> out;
        for (const RtcTestSource& source : m_sources)
            out.append(source.device);
        return out;
    }

    GstElement* createSource(const RtcMediaDeviceInfo& device) override
    {
        for (const RtcTestSource& source : m_sources) {
            // The first entry with the same kind and id decides the result, even when its element
            // cannot be made.
            if (source.device.kind != device.kind || source.device.deviceId != device.deviceId) continue;
            if (device.kind == QLatin1String("audioinput")) {
                GstElement* tone = makeElement("audiotestsrc", {{"is-live", TRUE}});
                if (tone) g_object_set(tone, "volume", 0.2, nullptr);
                return tone;
            }
            if (device.kind != QLatin1String("videoinput")) return nullptr;
            if (source.colour) {
                GstElement* picture = makeElement("videotestsrc", {{"is-live", TRUE}});
                if (picture) {
                    gst_util_set_object_arg(G_OBJECT(picture), "pattern", "solid-color");
                    g_object_set(picture, "foreground-color", guint(*source.colour), nullptr);
                }
                return picture;
            }
            // Colour bars sliding sideways, so that a frozen picture shows.
            return makeElement("videotestsrc", {{"is-live", TRUE}, {"horizontal-speed", 4}});
        }
        return nullptr;
    }

    GstElement* createAudioOutput() override
    {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // Without "sync" buffers are dropped at once instead of at their clock time; without
        // "async" the sink does not hold up the pipeline's state change while waiting for a first
        // buffer.
        if (sink) g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        return sink;
    }

private:
    QList<RtcTestSource> m_sources;
};

} // namespace

std::shared_ptr<RtcGstDevices> RtcGstDevices::make(const RtcMediaDevices& devices)
{
    if (devices.isSystem()) return std::make_shared<SystemMediaDevices>();
    return std::make_shared<TestMediaDevices>(devices.sources());
}

bool RtcCaptureStream::hasKind(const QString& kind) const
{
    return std::any_of(tracks.begin(), tracks.end(), [&](const RtcCaptureTrack& t) { return t.kind == kind; });
}

namespace {

// The device a constraint value asks for: nothing when false, the first device
// of the kind when true, the named one when a "sourceId" is given.
struct DeviceChoice {
    bool wanted = false;
    QString sourceId; // empty: any device of the kind
};

// A missing value, or one neither bool nor map, counts as not wanted. A map always asks for the
// kind, even when empty: {"optional": [{"sourceId": "cam1"}]} gives wanted with "cam1", while {}
// gives wanted with any device. The first non-empty id wins.
DeviceChoice readChoice(const QVariant& constraint)
{
    DeviceChoice choice;
    if (constraint.typeId() == QMetaType::Bool) {
        choice.wanted = constraint.toBool();
        return choice;
    }
    if (constraint.canConvert<QVariantMap>() && constraint.typeId() == QMetaType::QVariantMap) {
        choice.wanted = true;
        for (const QVariant& item : constraint.toMap().value(QStringLiteral("optional")).toList()) {
            const QString id = item.toMap().value(QStringLiteral("sourceId")).toString();
            if (!id.isEmpty()) {
                choice.sourceId = id;
                break;
            }
        }
    }
    return choice;
}

} // namespace

// Audio is taken before video, so the tracks come in that order. The stream can lack a wanted
// track, or be empty, without an exception when a device named by id is absent or cannot be
// opened; check with hasKind().
RtcCaptureStream requestUserMedia(RtcGstDevices& devices, const QVariantMap& constraints)
{
    const DeviceChoice audio = readChoice(constraints.value(QStringLiteral("audio")));
    const DeviceChoice video = readChoice(constraints.value(QStringLiteral("video")));
    if (!audio.wanted && !video.wanted) throw RtcError(QStringLiteral("No media was requested"));

    const QList<RtcMediaDeviceInfo> all = devices.enumerateDevices();
    RtcCaptureStream stream;
    auto take = [&](const DeviceChoice& choice, const QString& deviceKind, const QString& trackKind) {
        if (!choice.wanted) return;
        for (const RtcMediaDeviceInfo& device : all) {
            if (device.kind != deviceKind) continue;
            if (!choice.sourceId.isEmpty() && device.deviceId != choice.sourceId) continue;
            GstElement* source = devices.createSource(device);
            // A listed device that gives no source is passed over for the next match: with two
            // cameras and no id, the second is tried when the first fails.
            if (!source) continue;
            // Turns the floating reference into one the stream owns; otherwise the first bin to
            // add the element would take it over.
            gst_object_ref_sink(source);
            stream.tracks.append({trackKind, device, source});
            return;
        }
        // A device asked for by id that is not there gives no track; a kind
        // asked for plainly that cannot be opened fails the request.
        if (choice.sourceId.isEmpty()) {
            // Drops a microphone already taken when the camera then fails, as the caller gets no
            // stream to release.
            releaseStream(stream);
            throw RtcError(QStringLiteral("Requested device not found: ") + deviceKind);
        }
    };
    take(audio, QStringLiteral("audioinput"), QStringLiteral("audio"));
    take(video, QStringLiteral("videoinput"), QStringLiteral("video"));
    qCDebug(lcRtcDevices) << "capture" << constraints << "gave" << stream.tracks.size() << "tracks";
    return stream;
}

// Clearing the list makes a second call on the same stream do nothing.
void releaseStream(RtcCaptureStream& stream)
{
    for (RtcCaptureTrack& track : stream.tracks) {
        if (track.source) gst_object_unref(track.source);
        track.source = nullptr;
    }
    stream.tracks.clear();
}

// Falls back from video to audio alone, so a call can go on without a camera. Only the last,
// audio-only request lets its exception reach the caller.
RtcCaptureStream captureForCall(RtcGstDevices& devices, bool videoEnabled)
{
    // A microphone counts as present when the devices cannot be read.
    bool microphone = true;
    try {
        QStringList kinds;
        for (const RtcMediaDeviceInfo& device : devices.enumerateDevices())
            kinds.append(device.kind);
        microphone = rtc::resolveMediaAvailability(kinds);
    } catch (const std::exception& e) {
        qCWarning(lcRtcPipeline) << "RealRtcPeer: media devices cannot be listed:" << e.what();
    }
    if (videoEnabled) {
        const QVariantMap withVideo = rtc::buildCaptureConstraints(microphone, true);
        try {
            return requestUserMedia(devices, withVideo);
        } catch (const std::exception& e) {
            qCWarning(lcRtcPipeline) << "Video capture failed; falling back to audio";
            qCCritical(lcRtcPipeline) << "Video capture details" << e.what();
        }
        // Uses the same constraints, but lists the devices afresh, so a camera that was missing
        // for a moment can still be found.
        try {
            return requestUserMedia(devices, withVideo);
        } catch (const std::exception& e) {
            qCCritical(lcRtcPipeline) << "Generic video capture retry failed; using audio only" << e.what();
        }
    }
    return requestUserMedia(devices, rtc::buildCaptureConstraints(microphone, false));
}
