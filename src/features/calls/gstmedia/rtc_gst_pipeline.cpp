/*
 * Runs the media side of a call as one GStreamer pipeline around webrtcbin. Captured sound and
 * pictures are encoded and linked into webrtcbin, while remote streams leave it through a decoder
 * towards the sound output or a frame slot. GStreamer calls back on its own threads, so events are
 * queued through post to the application's thread, and negotiation steps answer through futures.
 * The order is build, start, then teardown; the functions that use webrtc check it for null, which
 * is how they notice a pipeline that is not built or already down.
 */
#include "features/calls/gstmedia/rtc_gst_pipeline.h"

#include "features/calls/rtc_error.h"
#include "features/calls/rtc_media_rules.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>

#include <gst/app/gstappsink.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

Q_LOGGING_CATEGORY(lcRtcPipeline, "RealRtcPeer")

namespace {

// The engine's session description, as its boxed type lays it out; built here
// and copied through the boxed type so that the engine owns what it receives.
struct SessionDescriptionLayout {
    // Must keep the field order and types of the engine's own struct, because pointers are cast
    // between the two in both directions.
    int type;
    GstSDPMessage* sdp;
};

// Looked up by name at run time; the result is 0 while the type is not registered, and callers
// treat that as a missing engine.
GType sessionDescriptionType()
{
    return g_type_from_name("GstWebRTCSessionDescription");
}

// "offer" <-> the engine's description type.
int sdpTypeValue(const QString& nick)
{
    // The registered enum is preferred, and the fixed numbers below serve only when it is not
    // registered. An unknown nick gives -1 on both paths, which setDescription turns into a failed
    // reply.
    if (GType type = g_type_from_name("GstWebRTCSDPType")) {
        auto* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
        const GEnumValue* value = g_enum_get_value_by_nick(klass, nick.toUtf8().constData());
        const int out = value ? value->value : -1;
        g_type_class_unref(klass);
        return out;
    }
    if (nick == QLatin1String("offer")) return 1;
    if (nick == QLatin1String("pranswer")) return 2;
    if (nick == QLatin1String("answer")) return 3;
    if (nick == QLatin1String("rollback")) return 4;
    return -1;
}

QString sdpTypeNick(int value)
{
    // The reverse of sdpTypeValue, with the same fallback: 3 gives "answer", and a value outside 1
    // to 4 gives an empty string.
    if (GType type = g_type_from_name("GstWebRTCSDPType")) {
        auto* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
        const GEnumValue* found = g_enum_get_value(klass, value);
        const QString out = found ? QString::fromUtf8(found->value_nick) : QString();
        g_type_class_unref(klass);
        return out;
    }
    static const char* const names[] = {"", "offer", "pranswer", "answer", "rollback"};
    return value >= 1 && value <= 4 ? QString::fromLatin1(names[value]) : QString();
}

QString enumNick(GObject* object, const char* property)
{
    // The property is checked first, because reading a missing one, or one that is not an enum,
    // into a gint would go wrong. Both cases give an empty string.
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
    if (!spec || !G_IS_PARAM_SPEC_ENUM(spec)) return {};
    gint value = 0;
    g_object_get(object, property, &value, nullptr);
    const GEnumValue* found = g_enum_get_value(G_PARAM_SPEC_ENUM(spec)->enum_class, value);
    return found ? QString::fromUtf8(found->value_nick) : QString();
}

// Throws instead of returning null, so chains can be written inline without checks. The new
// element has a floating reference, which the bin it is added to takes over.
GstElement* makeRtcElement(const char* factory, const char* name = nullptr)
{
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element) throw RtcError(QStringLiteral("Missing media element: ") + QLatin1String(factory));
    return element;
}

GstElement* makeCapsFilter(const char* caps)
{
    GstElement* filter = makeRtcElement("capsfilter");
    GstCaps* parsed = gst_caps_from_string(caps);
    g_object_set(filter, "caps", parsed, nullptr);
    // The filter keeps its own reference to the caps, so the one from parsing is released here.
    gst_caps_unref(parsed);
    return filter;
}

// Adds the elements to the bin and links them in order.
void addChain(GstBin* bin, std::initializer_list<GstElement*> elements)
{
    GstElement* previous = nullptr;
    for (GstElement* element : elements) {
        // Elements must share a parent before they can be linked, so each is added first. The bin
        // also takes ownership at this point.
        gst_bin_add(bin, element);
        if (previous && !gst_element_link(previous, element))
            throw RtcError(QStringLiteral("Media elements do not fit together: ") +
                           QString::fromUtf8(GST_ELEMENT_NAME(previous)) + QStringLiteral(" -> ") +
                           QString::fromUtf8(GST_ELEMENT_NAME(element)));
        previous = element;
    }
}

void linkToWebrtc(GstElement* last, GstElement* webrtc)
{
    GstPad* src = gst_element_get_static_pad(last, "src");
    // Requesting a sink pad is what makes webrtcbin create a transceiver for this media, so the
    // order of calls decides the order of the media in the offer.
    GstPad* sink = gst_element_request_pad_simple(webrtc, "sink_%u");
    const bool linked = sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    // Linking does not need the references obtained here; both pads stay alive through their
    // elements.
    gst_object_unref(src);
    if (sink) gst_object_unref(sink);
    if (!linked) throw RtcError(QStringLiteral("The media cannot be added to the connection"));
}

// A camera source scaled to the one size the encoder is set up for, so that
// a camera switch keeps the caps and needs no renegotiation.
GstElement* makeCameraBin(GstElement* source)
{
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* scaled = makeCapsFilter("video/x-raw,format=I420,width=640,height=480,framerate=30/1,"
                                        "pixel-aspect-ratio=1/1");
    addChain(GST_BIN(bin), {source, makeRtcElement("videoconvert"), makeRtcElement("videoscale"),
                            makeRtcElement("videorate"), scaled});
    // A bin has no pads of its own. The ghost pad exposes the filter's output as "src", the name
    // replaceCamera asks for.
    GstPad* pad = gst_element_get_static_pad(scaled, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    gst_object_unref(pad);
    return bin;
}

// Frames of an appsink: copied out as an image, the latest kept in its slot.
struct FrameSinkContext {
    RtcGstPipeline* pipeline;
    int slot;
};

// Runs on a streaming thread for each new sample. It stores the picture in the slot and queues at
// most one delivery, so a slow interface thread skips pictures instead of piling up calls.
GstFlowReturn onRtcFrameSample(GstAppSink* sink, gpointer data)
{
    auto* context = static_cast<FrameSinkContext*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // No sample means the stream is ending or stopping, which is not an error for the flow.
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // The view only wraps the mapped buffer, using the real row stride, which may exceed width
        // times 4. The deep copy has to be made before the unmap, after which the memory is no
        // longer ours to read.
        const QImage view(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                          GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32);
        QImage copy = view.copy();
        gst_buffer_unmap(buffer, &map);
        RtcGstPipeline::FrameSlot& slot = context->pipeline->frames[context->slot];
        {
            std::lock_guard lock(slot.mutex);
            slot.image = std::move(copy);
        }
        // One queued hand-over at a time; the interface thread takes the latest.
        if (!slot.posted.exchange(true)) context->pipeline->deliverFrame(context->slot);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstElement* makeFrameSink(RtcGstPipeline* pipeline, int slot)
{
    GstElement* sink = makeRtcElement("appsink");
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
    // BGRx matches the memory order of QImage's RGB32 on little-endian machines. One buffer with
    // dropping keeps just the newest frame, and without sync a frame is handed over on arrival
    // instead of waiting for the clock.
    g_object_set(sink, "caps", caps, "max-buffers", 1, "drop", TRUE, "sync", FALSE, "emit-signals", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onRtcFrameSample;
    // The sink owns the context and deletes it through the notify function. The context holds a
    // plain pipeline pointer, so it does not keep the pipeline alive.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new FrameSinkContext{pipeline, slot},
                               [](gpointer data) { delete static_cast<FrameSinkContext*>(data); });
    return sink;
}

// Adds a chain after a new pad of a running pipeline and starts it.
void attachRunningChain(GstElement* pipeline, GstPad* pad, std::initializer_list<GstElement*> chain)
{
    addChain(GST_BIN(pipeline), chain);
    // Elements added to a running pipeline do not follow its state by themselves. They are brought
    // up before the pad is linked, so the first buffers meet elements that are ready to accept
    // them.
    for (GstElement* element : chain)
        gst_element_sync_state_with_parent(element);
    GstPad* sink = gst_element_get_static_pad(*chain.begin(), "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

// A decoded remote stream: pictures to the remote frame slot, sound to the output.
void onRtcDecodedPad(GstElement*, GstPad* pad, gpointer data)
{
    auto* self = static_cast<RtcGstPipeline*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // The pad may have no negotiated caps yet; the query then tells what it can produce, which is
    // enough to choose between video and audio.
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const QString name = QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
    gst_caps_unref(caps);
    try {
        if (name.startsWith(QLatin1String("video/"))) {
            attachRunningChain(self->pipeline, pad,
                               {makeRtcElement("queue"), makeRtcElement("videoconvert"), makeFrameSink(self, 1)});
        } else if (name.startsWith(QLatin1String("audio/"))) {
            // Without an output device the sound goes to a fakesink, so the branch still runs and
            // the meter still reports levels.
            GstElement* output = self->devices ? self->devices->createAudioOutput() : nullptr;
            if (!output) output = makeRtcElement("fakesink");
            // The meter reports the loudness ten times a second (see onRtcBusMessage).
            GstElement* meter = makeRtcElement("level");
            g_object_set(meter, "post-messages", TRUE, "interval", guint64(100 * GST_MSECOND), nullptr);
            attachRunningChain(self->pipeline, pad,
                               {makeRtcElement("queue"), makeRtcElement("audioconvert"),
                                makeRtcElement("audioresample"), meter, output});
        }
    } catch (const RtcError& e) {
        self->deliverMessage(false, QStringLiteral("remote media: ") + e.message());
    }
}

// A remote track arrived on the connection: decode it and tell the peer.
void onRtcWebrtcPad(GstElement*, GstPad* pad, gpointer data)
{
    auto* self = static_cast<RtcGstPipeline*>(data);
    // The handler is connected before the local media is linked, so it also fires for the sink
    // pads that linkToWebrtc requests. Only source pads carry remote media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    if (!decoder) return;
    // Connected before the decoder gets any data, since its output pads appear only once it has
    // recognised the stream and an early one would be missed.
    g_signal_connect(decoder, "pad-added", G_CALLBACK(onRtcDecodedPad), self);
    gst_bin_add(GST_BIN(self->pipeline), decoder);
    gst_element_sync_state_with_parent(decoder);
    GstPad* sink = gst_element_get_static_pad(decoder, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
    self->deliverRemoteTrack();
}

// Runs on an engine thread; the text is copied into a QString, so the queued delivery does not
// depend on the engine's buffer.
void onRtcLocalCandidate(GstElement*, guint mlineIndex, gchar* candidate, gpointer data)
{
    auto* self = static_cast<RtcGstPipeline*>(data);
    self->deliverCandidate(mlineIndex, QString::fromUtf8(candidate ? candidate : ""));
}

void onRtcIceStateNotify(GObject* webrtc, GParamSpec*, gpointer data)
{
    auto* self = static_cast<RtcGstPipeline*>(data);
    self->deliverIceState(enumNick(webrtc, "ice-connection-state"));
}

// The loudest channel's RMS of a "level" message, in dB.
std::optional<double> loudestChannel(const GstStructure* structure)
{
    // Other elements post element messages too, so the structure's name is checked before its
    // fields are read.
    if (!structure || !gst_structure_has_name(structure, "level")) return std::nullopt;
    const GValue* rms = gst_structure_get_value(structure, "rms");
    if (!rms || !G_VALUE_HOLDS_BOXED(rms)) return std::nullopt;
    // The meter still delivers its values in the deprecated GValueArray type, so the warnings are
    // silenced just around this access.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const auto* channels = static_cast<const GValueArray*>(g_value_get_boxed(rms));
    std::optional<double> loudest;
    for (guint i = 0; channels && i < channels->n_values; ++i) {
        const GValue* channel = &channels->values[i];
        // The maximum over the channels, with -1000 as the floor: for -30 and -12 dB the result is
        // -12. Total silence, which may be minus infinity, gives -1000, and with no channels the
        // result stays empty.
        if (G_VALUE_HOLDS_DOUBLE(channel)) loudest = std::max(loudest.value_or(-1000.0), g_value_get_double(channel));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return loudest;
}

// Called synchronously on the thread that posts the message, often a streaming thread, so it must
// be quick and leave the interface to the queued deliver methods. Errors and warnings become text,
// and level messages become a loudness value.
GstBusSyncReply onRtcBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    auto* self = static_cast<RtcGstPipeline*>(data);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_WARNING) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (type == GST_MESSAGE_ERROR)
            gst_message_parse_error(message, &error, &debug);
        else
            gst_message_parse_warning(message, &error, &debug);
        const QString text = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + QStringLiteral(": ") +
                             QString::fromUtf8(error ? error->message : "");
        g_clear_error(&error);
        g_free(debug);
        self->deliverMessage(type == GST_MESSAGE_ERROR, text);
    } else if (type == GST_MESSAGE_ELEMENT) {
        const GstStructure* structure = gst_message_get_structure(message);
        if (std::optional<double> level = loudestChannel(structure)) self->deliverAudioLevel(*level);
    }
    return GST_BUS_DROP;
}

// Completes a QPromise from the engine's promise (on whatever thread replies).
struct PromiseContext {
    // Lives as long as the GstPromise, whose notify function deletes it.
    QPromise<RtcMediaReply> promise;
    const char* field = nullptr; // "offer" / "answer" for a created description
};

// Turns the engine's answer into one RtcMediaReply and finishes the future on every path, so a
// waiting caller is not left hanging. It is shared by the create and set steps; field tells which
// of them is running.
void onRtcPromiseChanged(GstPromise* promise, gpointer data)
{
    auto* context = static_cast<PromiseContext*>(data);
    RtcMediaReply reply;
    // The promise has already settled when this callback runs, so the wait returns at once. An
    // interrupted or expired promise counts as no answer.
    const bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    // A step that succeeds may reply without a structure.
    const GstStructure* structure = replied ? gst_promise_get_reply(promise) : nullptr;
    GError* error = nullptr;
    if (!replied) {
        reply.error = QStringLiteral("The media engine did not answer");
    } else if (structure && gst_structure_has_field(structure, "error")) {
        // The getter hands out a copy of the error, so it is cleared after its message has been
        // read.
        gst_structure_get(structure, "error", G_TYPE_ERROR, &error, nullptr);
        reply.error = QString::fromUtf8(error ? error->message : "The media engine refused the step");
        g_clear_error(&error);
    } else if (context->field) {
        gpointer description = nullptr;
        const GType type = sessionDescriptionType();
        // Extracting a boxed field makes a copy, which is freed below once its text and type have
        // been taken out.
        if (type && structure && gst_structure_get(structure, context->field, type, &description, nullptr) &&
            description) {
            auto* layout = static_cast<SessionDescriptionLayout*>(description);
            gchar* text = gst_sdp_message_as_text(layout->sdp);
            reply.sdp = QString::fromUtf8(text);
            reply.sdpType = sdpTypeNick(layout->type);
            g_free(text);
            g_boxed_free(type, description);
            reply.ok = true;
        } else {
            reply.error = QStringLiteral("The media engine gave no description");
        }
    } else {
        // Setting a description produces no data, so a reply without an error field is success.
        reply.ok = true;
    }
    context->promise.addResult(reply);
    context->promise.finish();
}

GstPromise* newRtcPromise(QFuture<RtcMediaReply>& future, const char* field)
{
    auto* context = new PromiseContext;
    context->field = field;
    // Started before the future is handed out, so a caller sees a running operation from the
    // beginning.
    context->promise.start();
    future = context->promise.future();
    return gst_promise_new_with_change_func(onRtcPromiseChanged, context,
                                            [](gpointer data) { delete static_cast<PromiseContext*>(data); });
}

// An already finished future lets early failures travel the same way as engine answers, so callers
// need no second error path.
QFuture<RtcMediaReply> failedReply(const QString& error)
{
    RtcMediaReply reply;
    reply.error = error;
    QPromise<RtcMediaReply> promise;
    promise.start();
    promise.addResult(reply);
    promise.finish();
    return promise.future();
}

} // namespace

RtcGstPipeline::~RtcGstPipeline()
{
    // The last holder is the teardown job or the peer; either way the pipeline is down.
    if (pipeline) gst_object_unref(pipeline);
}

// The single way from engine threads to the event callbacks. The call is queued on the application
// object, so callbacks run on its thread in the order they were posted.
void RtcGstPipeline::post(std::function<void(RtcMediaEvents&, RtcGstPipeline&)> f)
{
    if (!alive) return;
    // A weak pointer, so a queued call does not prolong the pipeline's life. This needs the
    // pipeline to be held by a shared_ptr, as createSession does with make_shared.
    std::weak_ptr<RtcGstPipeline> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, f = std::move(f)]() {
            const std::shared_ptr<RtcGstPipeline> self = weak.lock();
            // Checked again because detach or teardown may have happened while the call was
            // waiting in the queue.
            if (!self || !self->alive) return;
            f(self->events, *self);
        },
        Qt::QueuedConnection);
}

void RtcGstPipeline::deliverCandidate(uint mlineIndex, const QString& line)
{
    post([mlineIndex, line](RtcMediaEvents& peer, RtcGstPipeline&) {
        if (peer.localCandidate) peer.localCandidate(mlineIndex, line);
    });
}

void RtcGstPipeline::deliverIceState(const QString& engineName)
{
    post([engineName](RtcMediaEvents& peer, RtcGstPipeline&) {
        if (peer.iceState) peer.iceState(engineName);
    });
}

void RtcGstPipeline::deliverRemoteTrack()
{
    post([](RtcMediaEvents& peer, RtcGstPipeline&) {
        if (peer.remoteTrack) peer.remoteTrack();
    });
}

void RtcGstPipeline::deliverAudioLevel(double decibels)
{
    post([decibels](RtcMediaEvents& peer, RtcGstPipeline&) {
        if (peer.remoteAudioLevel) peer.remoteAudioLevel(decibels);
    });
}

void RtcGstPipeline::deliverMessage(bool error, const QString& text)
{
    post([error, text](RtcMediaEvents& peer, RtcGstPipeline&) {
        if (peer.engineMessage) peer.engineMessage(error, text);
    });
}

void RtcGstPipeline::deliverFrame(int slot)
{
    post([slot](RtcMediaEvents& peer, RtcGstPipeline& self) {
        FrameSlot& ready = self.frames[slot];
        // The image is copied under the lock and the callback runs outside it, so a slow receiver
        // does not hold up the streaming thread.
        QImage image;
        {
            std::lock_guard lock(ready.mutex);
            image = ready.image;
        }
        // Reset only here, which lets the next frame queue a new delivery.
        ready.posted = false;
        if (peer.frame) peer.frame(slot, image);
    });
}

// Silences the events without stopping the pipeline; teardown still has to follow. Clearing events
// also releases whatever the callbacks had captured.
void RtcGstPipeline::detach()
{
    alive = false;
    events = {};
}

// Builds the whole graph without starting it and throws at the first part that cannot be made or
// linked. Sources it takes over are set to null in capture, so what remains there still belongs to
// the caller.
void RtcGstPipeline::build(const QString& stunServer, const QStringList& turnServers, RtcCaptureStream& capture)
{
    pipeline = gst_pipeline_new(nullptr);
    // A new pipeline has a floating reference; sinking it makes this object the owner. Elements
    // such as webrtc are only borrowed from the pipeline.
    gst_object_ref_sink(pipeline);
    webrtc = makeRtcElement("webrtcbin");
    gst_bin_add(GST_BIN(pipeline), webrtc);
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    if (!stunServer.isEmpty()) g_object_set(webrtc, "stun-server", stunServer.toUtf8().constData(), nullptr);
    for (const QString& turn : turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
        // The URI carries credentials: it is never logged.
        if (!added) qCWarning(lcRtcPipeline) << "RealRtcPeer: a TURN server was not taken";
    }
    // UPnP would send discovery traffic out of the machine: always off.
    GObject* agent = iceAgent();
    // Refuses to build when the property is absent, since the setting could then not be
    // guaranteed.
    if (!agent || !g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
        throw RtcError(QStringLiteral("The ICE agent cannot be configured"));
    g_object_set(agent, "upnp", FALSE, nullptr);

    // Handlers are connected before any pad is requested or state changed, so that no early event
    // is lost.
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onRtcLocalCandidate), this);
    g_signal_connect(webrtc, "notify::ice-connection-state", G_CALLBACK(onRtcIceStateNotify), this);
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(onRtcWebrtcPad), this);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, onRtcBusMessage, this, nullptr);
    gst_object_unref(bus);

    // Every audio track first, then the first video track.
    for (RtcCaptureTrack& track : capture.tracks) {
        // micVolume also marks the sound as done: the first audio track is linked, and a later one
        // stays in capture for the caller to release.
        if (track.kind != QLatin1String("audio") || micVolume) continue;
        micVolume = makeRtcElement("volume");
        GstElement* rtpCaps =
            makeCapsFilter("application/x-rtp,media=audio,encoding-name=OPUS,payload=97,clock-rate=48000");
        GstElement* payloader = makeRtcElement("rtpopuspay");
        // The payload number has to equal the one in the caps filter behind the payloader, or the
        // two will not link; the video branch pairs 96 in the same way.
        g_object_set(payloader, "pt", 97, nullptr);
        addChain(GST_BIN(pipeline),
                 {track.source, makeRtcElement("queue"), makeRtcElement("audioconvert"),
                  makeRtcElement("audioresample"), micVolume, makeRtcElement("opusenc"), payloader, rtpCaps});
        linkToWebrtc(rtpCaps, webrtc);
        gst_object_unref(track.source); // the pipeline holds it now
        // Cleared so that releasing the capture later does not drop this source a second time.
        track.source = nullptr;
    }
    for (RtcCaptureTrack& track : capture.tracks) {
        if (track.kind != QLatin1String("video") || videoSelector) continue;
        // The selector sits in front of the encoder, so replaceCamera can change its input while
        // everything behind it keeps running.
        videoSelector = makeRtcElement("input-selector");
        cameraBalance = makeRtcElement("videobalance");
        GstElement* tee = makeRtcElement("tee");
        GstElement* encoder = makeRtcElement("vp8enc");
        // The deadline asks for real-time encoding. At the fixed 30 frames per second, a key frame
        // distance of 30 means at least one key frame each second, which limits how long a
        // receiver waits for a complete picture.
        g_object_set(encoder, "deadline", G_GINT64_CONSTANT(1), "keyframe-max-dist", 30, nullptr);
        GstElement* payloader = makeRtcElement("rtpvp8pay");
        g_object_set(payloader, "pt", 96, nullptr);
        GstElement* rtpCaps =
            makeCapsFilter("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
        addChain(GST_BIN(pipeline),
                 {videoSelector, cameraBalance, tee, makeRtcElement("queue"), encoder, payloader, rtpCaps});
        linkToWebrtc(rtpCaps, webrtc);
        GstElement* previewQueue = makeRtcElement("queue");
        // Each branch of the tee has its own queue and thread. This one holds two buffers and
        // drops the oldest when full, so a slow preview cannot hold back the encoder.
        g_object_set(previewQueue, "leaky", 2, "max-size-buffers", 2, nullptr);
        addChain(GST_BIN(pipeline), {previewQueue, makeRtcElement("videoconvert"), makeFrameSink(this, 0)});
        if (!gst_element_link(tee, previewQueue)) throw RtcError(QStringLiteral("The local preview cannot be shown"));
        replaceCamera(track.source);
        gst_object_unref(track.source); // the camera bin holds it now
        track.source = nullptr;
    }
}

// Puts a source in front of the encoder, both for the first camera in build and for a later
// switch. The new camera is linked and selected before the old one is removed, and the old one
// remains in use if linking fails.
void RtcGstPipeline::replaceCamera(GstElement* source)
{
    GstElement* bin = makeCameraBin(source);
    gst_bin_add(GST_BIN(pipeline), bin);
    GstPad* selectorPad = gst_element_request_pad_simple(videoSelector, "sink_%u");
    GstPad* src = gst_element_get_static_pad(bin, "src");
    const bool linked = gst_pad_link(src, selectorPad) == GST_PAD_LINK_OK;
    gst_object_unref(src);
    if (!linked) {
        // Undoes the steps in reverse, and stops the bin before removal, because an element must
        // be in the NULL state when it is disposed of.
        gst_element_release_request_pad(videoSelector, selectorPad);
        gst_object_unref(selectorPad);
        gst_element_set_state(bin, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), bin);
        throw RtcError(QStringLiteral("The camera cannot be connected"));
    }
    gst_element_sync_state_with_parent(bin);
    // From here the selector forwards the new camera; the old branch may still deliver, but its
    // buffers are no longer passed on.
    g_object_set(videoSelector, "active-pad", selectorPad, nullptr);

    GstElement* oldSource = videoSource;
    GstPad* oldPad = videoSelectorPad;
    videoSource = bin;
    // The reference from the pad request is kept here, and released by the next switch or by
    // teardown.
    videoSelectorPad = selectorPad;
    // The first camera, set during build, has nothing to replace.
    if (!oldSource) return;
    GstPad* oldSrc = gst_element_get_static_pad(oldSource, "src");
    gst_pad_unlink(oldSrc, oldPad);
    gst_object_unref(oldSrc);
    gst_element_release_request_pad(videoSelector, oldPad);
    gst_object_unref(oldPad);
    // Removing the bin drops the pipeline's reference, so an extra one is taken to keep the old
    // camera alive until the background job has stopped it.
    gst_object_ref(oldSource);
    gst_bin_remove(GST_BIN(pipeline), oldSource);
    // Stopping a camera can block: off the interface thread; a failure is ignored.
    (void)QtConcurrent::run([oldSource] {
        gst_element_set_state(oldSource, GST_STATE_NULL);
        gst_object_unref(oldSource);
    });
}

namespace {
// Counts pipelines between start and teardown; atomic, so it can be read and changed from
// different threads without a lock.
std::atomic<int> runningPipelines{0};
} // namespace

int RtcGstPipeline::running()
{
    return runningPipelines.load();
}

void RtcGstPipeline::start()
{
    // Counted before the state change, so a failed start is balanced as well: the count goes from
    // 0 to 1, the exception leaves, and teardown brings it back to 0.
    started = true;
    ++runningPipelines;
    // Only an outright failure throws. A change that completes later counts as started, and later
    // errors arrive through the bus handler.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw RtcError(QStringLiteral("The media pipeline cannot start"));
}

// Stops and releases the graph. A second call returns at the null check, so repeating it does no
// harm.
void RtcGstPipeline::teardown()
{
    // Cleared first, so events raised while the pipeline is stopping are not delivered.
    alive = false;
    if (!pipeline) return;
    // Going to NULL stops the streaming threads, so it comes before the bus handler and the
    // references they use are taken away.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // The exchange makes sure a pipeline is subtracted once, and not at all if start was never
    // reached.
    if (std::exchange(started, false)) --runningPipelines;
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    if (videoSelectorPad) gst_object_unref(videoSelectorPad);
    videoSelectorPad = nullptr;
    gst_object_unref(pipeline);
    pipeline = nullptr;
    // The pipeline owned this element. Null makes later calls answer that the peer is closed
    // instead of touching it.
    webrtc = nullptr;
}

QFuture<RtcMediaReply> RtcGstPipeline::createDescription(bool offer)
{
    if (!webrtc) return failedReply(QStringLiteral("The peer is closed"));
    QFuture<RtcMediaReply> future;
    // The field name is the key under which the engine stores the created description in its
    // reply.
    GstPromise* promise = newRtcPromise(future, offer ? "offer" : "answer");
    g_signal_emit_by_name(webrtc, offer ? "create-offer" : "create-answer", nullptr, promise);
    // The engine holds its own reference while it works, so ours can go before the answer arrives.
    gst_promise_unref(promise);
    return future;
}

// Checks type, text and engine in turn, and each failure returns a finished future without
// reaching webrtcbin. Success means the engine accepted the step, not merely that the text was
// parsed.
QFuture<RtcMediaReply> RtcGstPipeline::setDescription(bool local, const QString& type, const QString& sdp)
{
    if (!webrtc) return failedReply(QStringLiteral("The peer is closed"));
    const int typeValue = sdpTypeValue(type);
    if (typeValue < 0) return failedReply(QStringLiteral("Unknown session description type"));
    GstSDPMessage* message = nullptr;
    const QByteArray text = sdp.toUtf8();
    if (gst_sdp_message_new_from_text(text.constData(), &message) != GST_SDP_OK || !message)
        return failedReply(QStringLiteral("Invalid session description"));
    const GType boxed = sessionDescriptionType();
    if (!boxed) {
        gst_sdp_message_free(message);
        return failedReply(QStringLiteral("The media engine is not available"));
    }
    SessionDescriptionLayout layout{typeValue, message};
    // The copy includes the SDP message, so the parsed one is freed right after it.
    gpointer description = g_boxed_copy(boxed, &layout);
    gst_sdp_message_free(message);
    QFuture<RtcMediaReply> future;
    GstPromise* promise = newRtcPromise(future, nullptr);
    g_signal_emit_by_name(webrtc, local ? "set-local-description" : "set-remote-description", description, promise);
    gst_promise_unref(promise);
    g_boxed_free(boxed, description);
    return future;
}

// Empty after teardown, when there is no transceiver at this index, or while it has not been given
// a mid.
QString RtcGstPipeline::midForIndex(uint index) const
{
    if (!webrtc) return {};
    GObject* transceiver = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceiver", gint(index), &transceiver);
    if (!transceiver) return {};
    gchar* mid = nullptr;
    g_object_get(transceiver, "mid", &mid, nullptr);
    // The mid stays null until negotiation assigns one.
    const QString out = QString::fromUtf8(mid ? mid : "");
    g_free(mid);
    gst_object_unref(transceiver);
    return out;
}

// Finds the media line for a mid, or -1 when the mid is empty, unknown or the connection is gone.
// addCandidate ignores a negative index, so that answer can be passed on directly.
int RtcGstPipeline::indexForMid(const QString& mid) const
{
    if (!webrtc || mid.isEmpty()) return -1;
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
    if (!transceivers) return -1;
    int found = -1;
    for (guint i = 0; i < transceivers->len && found < 0; ++i) {
        GObject* transceiver = g_array_index(transceivers, GObject*, i);
        gchar* own = nullptr;
        guint mline = 0;
        g_object_get(transceiver, "mid", &own, "mlineindex", &mline, nullptr);
        if (own && mid == QString::fromUtf8(own)) found = int(mline);
        g_free(own);
    }
    g_array_unref(transceivers);
    return found;
}

QStringList RtcGstPipeline::transceiverEntries() const
{
    QStringList entries;
    if (!webrtc) return entries;
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
    if (!transceivers) return entries;
    for (guint i = 0; i < transceivers->len; ++i) {
        GObject* transceiver = g_array_index(transceivers, GObject*, i);
        gchar* mid = nullptr;
        g_object_get(transceiver, "mid", &mid, nullptr);
        QString kind = enumNick(transceiver, "kind");
        // A kind the engine does not know yet is passed on as empty instead of the literal word
        // "unknown".
        if (kind == QLatin1String("unknown")) kind.clear();
        entries.append(
            rtc::transceiverEntry(QString::fromUtf8(mid ? mid : ""), kind, enumNick(transceiver, "current-direction")));
        g_free(mid);
    }
    g_array_unref(transceivers);
    return entries;
}

GObject* RtcGstPipeline::iceAgent() const
{
    if (!webrtc) return nullptr;
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice) return nullptr;
    GObject* agent = nullptr;
    // The property is looked up first because not every ICE implementation has to expose its
    // agent; null is returned then.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
    g_object_unref(ice);
    // The result is valid only while the ICE object lives, so callers use it at once and must not
    // unref it.
    if (agent) g_object_unref(agent); // borrowed: the ICE object keeps it
    return agent;
}

void RtcGstPipeline::addCandidate(int mlineIndex, const QString& line)
{
    // The check comes before the cast: -1 as an unsigned index would become 4294967295.
    if (!webrtc || mlineIndex < 0) return;
    g_signal_emit_by_name(webrtc, "add-ice-candidate", guint(mlineIndex), line.toUtf8().constData());
}

void RtcGstPipeline::setMicMuted(bool muted)
{
    // Muting acts on the volume element, so silence is still encoded and sent and nothing is
    // renegotiated. Without an audio track there is nothing to mute.
    if (micVolume) g_object_set(micVolume, "mute", muted, nullptr);
}

void RtcGstPipeline::setPictureBlanked(bool blanked)
{
    // A disabled picture is sent black, as a disabled track is.
    if (!cameraBalance) return;
    // Zero contrast flattens the picture, the lowest brightness makes it black, and zero
    // saturation removes the colour; the other branch restores the neutral values. The element
    // sits before the tee, so the local preview goes black too.
    if (blanked)
        g_object_set(cameraBalance, "contrast", 0.0, "brightness", -1.0, "saturation", 0.0, nullptr);
    else
        g_object_set(cameraBalance, "contrast", 1.0, "brightness", 0.0, "saturation", 1.0, nullptr);
}

// Returns nothing on success and an error text otherwise. Exceptions end here, so callers have
// only the result to check.
std::optional<QString> RtcGstPipeline::switchCamera(const QString& deviceId)
{
    if (!pipeline || !videoSelector) return QStringLiteral("No active video sender");
    try {
        // Only video is requested, so the running microphone is left alone.
        const QVariantMap constraints = rtc::buildCaptureConstraints(false, rtc::buildVideoConstraints(deviceId));
        RtcCaptureStream stream = requestUserMedia(*devices, constraints);
        GstElement* source = nullptr;
        QString newId;
        for (RtcCaptureTrack& track : stream.tracks) {
            if (track.kind == QLatin1String("video") && !source) {
                source = track.source;
                newId = track.device.deviceId;
                // Taken out of the stream so that releaseStream does not drop it; this function
                // now holds the reference and gives it back on both paths below.
                track.source = nullptr;
            }
        }
        releaseStream(stream);
        if (!source) return QStringLiteral("Selected camera has no video track");
        try {
            replaceCamera(source);
        } catch (...) {
            gst_object_unref(source);
            throw;
        }
        gst_object_unref(source); // the camera bin holds its own reference
        // Updated only after the switch has worked, so a failure leaves the id of the camera still
        // in use.
        camera = newId;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// An empty result means there is no agent or no boolean property of that name, which keeps it
// apart from a flag that is really false.
std::optional<bool> RtcGstPipeline::iceAgentFlag(const char* name) const
{
    GObject* agent = iceAgent();
    if (!agent) return std::nullopt;
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(agent), name);
    if (!spec || spec->value_type != G_TYPE_BOOLEAN) return std::nullopt;
    gboolean value = FALSE;
    g_object_get(agent, name, &value, nullptr);
    return bool(value);
}
