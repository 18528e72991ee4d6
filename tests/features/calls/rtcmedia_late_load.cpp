// The call media library opened the way the program opens it: by path, after
// the application object exists, in a process that does not link GStreamer (the
// feature tests have the library linked from the start). A session on test
// sources starts, sends its camera and makes an offer with both media, then
// goes down again (the pictures themselves are checked through the whole peer by the
// peer tests): rtcmedia_late_load <path of liborvane_rtcmedia.so>.
#include "features/calls/rtc_media_engine.h"

#include <QCoreApplication>
#include <QLibrary>

#include <cstdio>

namespace {

int fail(const QString& why)
{
    std::fprintf(stderr, "FAIL: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: rtcmedia_late_load <liborvane_rtcmedia.so>\n");
        return 2;
    }
    QLibrary library(QString::fromLocal8Bit(argv[1]));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    const auto factory = reinterpret_cast<OrvaneRtcMediaFactory>(library.resolve(ORVANE_RTC_MEDIA_FACTORY));
    if (!factory) return fail(library.errorString());
    RtcMediaEngine* engine = factory();
    if (!engine) return fail(QStringLiteral("no engine"));

    RtcMediaSetup setup;
    setup.devices = RtcMediaDevices::testSources(
        {{{QStringLiteral("audioinput"), QStringLiteral("tone"), QStringLiteral("Tone")}, {}},
         {{QStringLiteral("videoinput"), QStringLiteral("bars"), QStringLiteral("Bars")}, {}}});
    int localFrames = 0;
    setup.events.frame = [&localFrames](int slot, const QImage& frame) {
        if (slot == 0 && !frame.isNull()) ++localFrames;
    };
    const RtcMediaStart started = engine->createSession(setup);
    if (!started.error.isEmpty() || !started.session) return fail(QStringLiteral("no session: ") + started.error);
    const std::shared_ptr<RtcMediaSession> session = started.session;
    if (!session->videoActive() || session->cameraId() != QLatin1String("bars"))
        return fail(QStringLiteral("the camera is not sent"));

    QFuture<RtcMediaReply> offer = session->createDescription(true);
    offer.waitForFinished();
    if (offer.resultCount() == 0 || !offer.result().ok) return fail(QStringLiteral("no offer"));
    const QString sdp = offer.result().sdp;
    if (!sdp.contains(QLatin1String("VP8")) || !sdp.contains(QLatin1String("OPUS")))
        return fail(QStringLiteral("the offer lacks a medium: ") + sdp);

    // As the peer does: the offer made is the local description at once.
    QFuture<RtcMediaReply> applied = session->setDescription(true, offer.result().sdpType, sdp);
    applied.waitForFinished();
    if (applied.resultCount() == 0 || !applied.result().ok) return fail(QStringLiteral("the offer was not taken"));

    session->detach();
    session->teardown();
    if (engine->runningSessions() != 0) return fail(QStringLiteral("the session still runs"));
    std::printf("PASS: session with %d local frames, offer of %lld characters\n", localFrames, qint64(sdp.size()));
    return 0;
}
