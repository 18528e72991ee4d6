// Two real peers in one process on the test capture devices (a moving test
// picture and a tone), with an empty ICE server list so that only this
// machine's own addresses are used: offer, answer and candidates passed by
// hand both ways, as the call service does through the chat connection.
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "features/calls/call_service.h"
#include "features/calls/real_rtc_peer.h"
#include "features/calls/rtc_error.h"
#include "features/calls/rtc_media_devices.h"
#include "features/calls/rtc_media_engine.h"
#include "features/calls/rtc_video_preview.h"
#include "features/calls/rtc_video_renderer.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int kConnectTimeoutMs = 30000;

std::shared_ptr<RealRtcPeer> makePeer(std::optional<RtcMediaDevices> devices = std::nullopt)
{
    return QCoro::waitFor(RealRtcPeer::create(true, QList<QVariantMap>{}, std::move(devices)));
}

// The error of a peer operation is caught inside a coroutine: a nested wait
// does not hand an exception on.
QCoro::Task<QString> errorOf(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// A failing peer operation, as the text of its error ("" when it did not fail).
QString failureOf(QCoro::Task<> task)
{
    return QCoro::waitFor(errorOf(std::move(task)));
}

struct Creation {
    std::shared_ptr<RealRtcPeer> peer;
    QString error;
};

QCoro::Task<Creation> tryCreate(std::optional<RtcMediaDevices> devices)
{
    Creation out;
    try {
        out.peer = co_await RealRtcPeer::create(true, QList<QVariantMap>{}, std::move(devices));
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
}

// Mean brightness of a picture, 0 (black) to 255.
int meanBrightness(const QImage& image)
{
    if (image.isNull()) return -1;
    const QImage small = image.scaled(32, 24);
    qint64 sum = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            sum += qGray(small.pixel(x, y));
    return int(sum / (small.width() * small.height()));
}

// Two peers wired to each other: every local candidate goes to the other side.
struct PeerPair {
    std::shared_ptr<RealRtcPeer> caller = makePeer();
    std::shared_ptr<RealRtcPeer> callee = makePeer();
    QStringList callerStates;
    QStringList calleeStates;
    int remoteTracksAtCaller = 0;
    int remoteTracksAtCallee = 0;

    PeerPair()
    {
        QObject::connect(caller.get(), &RtcPeer::onIceCandidate, callee.get(),
                         [this](const QVariantMap& c) { QCoro::waitFor(callee->addCandidate(c)); });
        QObject::connect(callee.get(), &RtcPeer::onIceCandidate, caller.get(),
                         [this](const QVariantMap& c) { QCoro::waitFor(caller->addCandidate(c)); });
        QObject::connect(caller.get(), &RtcPeer::onIceConnectionState, caller.get(),
                         [this](const QString& s) { callerStates.append(s); });
        QObject::connect(callee.get(), &RtcPeer::onIceConnectionState, callee.get(),
                         [this](const QString& s) { calleeStates.append(s); });
        QObject::connect(caller.get(), &RtcPeer::onRemoteTrack, caller.get(), [this] { ++remoteTracksAtCaller; });
        QObject::connect(callee.get(), &RtcPeer::onRemoteTrack, callee.get(), [this] { ++remoteTracksAtCallee; });
    }
    ~PeerPair()
    {
        QCoro::waitFor(caller->dispose());
        QCoro::waitFor(callee->dispose());
    }

    void negotiate()
    {
        const QVariantMap offer = QCoro::waitFor(caller->createOffer());
        QCOMPARE(offer.value("sdp_type").toString(), "offer");
        QVERIFY(offer.value("sdp").toString().contains("VP8"));
        QVERIFY(offer.value("sdp").toString().contains("OPUS"));
        QCoro::waitFor(callee->setRemoteDescription(offer));
        const QVariantMap answer = QCoro::waitFor(callee->createAnswer());
        QCOMPARE(answer.value("sdp_type").toString(), "answer");
        QCoro::waitFor(caller->setRemoteDescription(answer));
    }

    bool bothConnected() const
    {
        auto up = [](const QStringList& states) {
            return states.contains("connected") || states.contains("completed");
        };
        return up(callerStates) && up(calleeStates);
    }
};

} // namespace

class TestRtcPeer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("ORVANE_RTC_TEST_DEVICES", "1"); }

    void systemDevicesAreListed()
    {
        const auto restore = qScopeGuard([] { qputenv("ORVANE_RTC_TEST_DEVICES", "1"); });
        // This machine may have no capture device at all; whatever the monitor
        // reports is a microphone or a camera with an id.
        qunsetenv("ORVANE_RTC_TEST_DEVICES");
        const RtcMediaDevices system = RtcMediaDevices::systemDefault();
        QVERIFY(system.isSystem());
        for (const RtcMediaDeviceInfo& device : RealRtcPeer::listDevices(system)) {
            QVERIFY2(device.kind == "audioinput" || device.kind == "videoinput", qPrintable(device.kind));
            QVERIFY(!device.deviceId.isEmpty());
        }
        qputenv("ORVANE_RTC_TEST_DEVICES", "1");
        const RtcMediaDevices test = RtcMediaDevices::systemDefault();
        QVERIFY(!test.isSystem());
        QStringList kinds;
        for (const RtcMediaDeviceInfo& device : RealRtcPeer::listDevices(test))
            kinds.append(device.kind);
        QCOMPARE(kinds, (QStringList{"audioinput", "videoinput"}));
    }

    void twoPeersConnectAndSeeEachOther()
    {
        PeerPair pair;
        QVERIFY(pair.caller->isVideoActive());
        QVERIFY(!pair.caller->remoteVideo()); // no remote stream before the other side's tracks
        // UPnP would send discovery traffic out of the machine.
        QCOMPARE(pair.caller->iceAgentProperty("upnp"), QVariant(false));
        QCOMPARE(pair.callee->iceAgentProperty("upnp"), QVariant(false));

        pair.negotiate();
        QTRY_VERIFY_WITH_TIMEOUT(pair.bothConnected(), kConnectTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(pair.caller->remoteRenderer()->frameCount() > 5, kConnectTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(pair.callee->remoteRenderer()->frameCount() > 5, kConnectTimeoutMs);
        QVERIFY(!pair.callee->remoteRenderer()->frame().isNull());
        QCOMPARE(pair.callee->remoteRenderer()->frame().size(), QSize(640, 480));
        QVERIFY(pair.caller->localRenderer()->frameCount() > 0);
        // One event per remote track: sound and picture.
        QTRY_COMPARE_WITH_TIMEOUT(pair.remoteTracksAtCallee, 2, kConnectTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(pair.remoteTracksAtCaller, 2, kConnectTimeoutMs);

        // The previews paint the pictures, cropped to cover their boxes.
        std::unique_ptr<RtcVideoPreview> remote(pair.callee->remoteVideo());
        QVERIFY(remote);
        QCOMPARE(remote->renderer(), pair.callee->remoteRenderer());
        remote->resize(480, 200);
        std::unique_ptr<RtcVideoPreview> local(pair.caller->localVideo());
        QCOMPARE(local->renderer(), pair.caller->localRenderer());
        local->resize(112, 199);
        QVERIFY(meanBrightness(remote->grab().toImage()) > 40);
        QVERIFY(meanBrightness(local->grab().toImage()) > 40);
        ovtest::saveShot(*remote, "rtc_remote_preview");
        ovtest::saveShot(*local, "rtc_local_preview");
    }

    void muteAndCameraOffKeepTheConnection()
    {
        PeerPair pair;
        pair.negotiate();
        QTRY_VERIFY_WITH_TIMEOUT(pair.bothConnected(), kConnectTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(meanBrightness(pair.callee->remoteRenderer()->frame()) > 40, kConnectTimeoutMs);
        const int described = pair.caller->descriptionsCreated();

        QCoro::waitFor(pair.caller->setMicEnabled(false));
        QCoro::waitFor(pair.caller->setCameraEnabled(false));
        QVERIFY(!pair.caller->micEnabled());
        QVERIFY(!pair.caller->cameraEnabled());
        // The picture turns black on the other side, the connection stays and
        // nothing is negotiated again.
        QTRY_VERIFY_WITH_TIMEOUT(meanBrightness(pair.callee->remoteRenderer()->frame()) < 25, kConnectTimeoutMs);
        const qint64 frames = pair.callee->remoteRenderer()->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(pair.callee->remoteRenderer()->frameCount() > frames + 5, kConnectTimeoutMs);
        QCOMPARE(pair.caller->descriptionsCreated(), described);
        QVERIFY(!pair.callerStates.contains("failed"));
        QVERIFY(!pair.callerStates.contains("disconnected"));

        QCoro::waitFor(pair.caller->setCameraEnabled(true));
        QTRY_VERIFY_WITH_TIMEOUT(meanBrightness(pair.callee->remoteRenderer()->frame()) > 40, kConnectTimeoutMs);
        QCOMPARE(pair.caller->descriptionsCreated(), described);
    }

    void switchCamera()
    {
        PeerPair pair;
        pair.negotiate();
        QTRY_VERIFY_WITH_TIMEOUT(pair.bothConnected(), kConnectTimeoutMs);

        const QList<RtcCameraDevice> cameras = QCoro::waitFor(pair.caller->listCameras());
        QCOMPARE(cameras.size(), 1);
        QCOMPARE(cameras.first().deviceId, RtcMediaDevices::testCameraId());

        // A camera that is not there: the old one stays.
        QCOMPARE(failureOf(pair.caller->switchCamera("no-such-camera")), "Selected camera has no video track");
        QCOMPARE(pair.caller->localCameraId(), RtcMediaDevices::testCameraId());

        // A fresh source for the same camera: pictures keep coming, no new offer.
        const int described = pair.caller->descriptionsCreated();
        QCOMPARE(failureOf(pair.caller->switchCamera(cameras.first().deviceId)), QString());
        const qint64 frames = pair.callee->remoteRenderer()->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(pair.callee->remoteRenderer()->frameCount() > frames + 10, kConnectTimeoutMs);
        QCOMPARE(pair.caller->descriptionsCreated(), described);
    }

    void captureFallbacks_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("created");
        QTest::addColumn<bool>("videoActive");
        QTest::newRow("both") << true << true << true << true;
        QTest::newRow("no microphone: video only") << false << true << true << true;
        QTest::newRow("no camera: sound only") << true << false << true << false;
        QTest::newRow("nothing: creation fails") << false << false << false << false;
    }
    void captureFallbacks()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, camera);
        QFETCH(bool, created);
        QFETCH(bool, videoActive);
        const RtcMediaDevices devices = RtcMediaDevices::test(microphone, camera);
        const Creation creation = QCoro::waitFor(tryCreate(devices));
        const std::shared_ptr<RealRtcPeer> peer = creation.peer;
        const QString error = creation.error;
        QCOMPARE(bool(peer), created);
        if (!peer) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(peer->isVideoActive(), videoActive);
        const QVariantMap offer = QCoro::waitFor(peer->createOffer());
        QCOMPARE(offer.value("sdp").toString().contains("m=audio"), microphone);
        QCOMPARE(offer.value("sdp").toString().contains("m=video"), videoActive);
        std::unique_ptr<RtcVideoPreview> local(peer->localVideo());
        QVERIFY(local); // an empty picture without a camera
        if (!videoActive) {
            QCOMPARE(failureOf(peer->switchCamera(RtcMediaDevices::testCameraId())), "No active video sender");
            QCoro::waitFor(peer->setCameraEnabled(false)); // no effect without video
            QVERIFY(peer->cameraEnabled());
        }
        QCoro::waitFor(peer->dispose());
    }

    void disposeTwiceIsHarmless()
    {
        std::shared_ptr<RealRtcPeer> peer = makePeer();
        QSignalSpy closed(peer.get(), &RtcPeer::streamsClosed);
        QCoro::waitFor(peer->dispose());
        QCoro::waitFor(peer->dispose());
        QCOMPARE(closed.count(), 1);
        QVERIFY(peer->isDisposed());
        QVERIFY(peer->localRenderer()->isReleased());
        QVERIFY(peer->localRenderer()->frame().isNull());
        QVERIFY(!failureOf(peer->setRemoteDescription({{"sdp", "v=0"}, {"sdp_type", "offer"}})).isEmpty());
        // A new peer after a disposal gets the devices again; so does one after
        // a peer that was dropped without being disposed of.
        std::shared_ptr<RealRtcPeer> next = makePeer();
        QVERIFY(next->isVideoActive());
        next.reset();
        std::shared_ptr<RealRtcPeer> third = makePeer();
        QVERIFY(third->isVideoActive());
        QCoro::waitFor(third->dispose());
    }

    // A machine without the media library: the call fails as a media failure
    // with its hang-up sent, nothing crashes, and once the library is there
    // again a peer is made as before.
    void missingMediaLibraryFailsTheCall()
    {
        const auto restore =
            qScopeGuard([] { RtcMediaEngine::setLibraryForTests("liborvane_rtcmedia.so", ORVANE_RTC_MEDIA_FACTORY); });
        RtcMediaEngine::setLibraryForTests("liborvane_rtcmedia-absent-for-tests.so", "orvane_rtc_media_absent");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("media engine of calls could not be loaded.*"
                                                              "liborvane_rtcmedia-absent-for-tests.so was not found"));
        QList<OvJson> sent;
        CallService::Dependencies deps;
        deps.sendPacket = [&sent](const OvJson& packet) { sent.append(packet); };
        deps.createPeer = [](std::optional<QList<QVariantMap>> servers) -> QCoro::Task<CallService::PeerHandle> {
            std::shared_ptr<RealRtcPeer> peer = co_await RealRtcPeer::create(true, std::move(servers));
            co_return CallService::PeerHandle(std::move(peer));
        };
        deps.loadIceServers = []() -> QCoro::Task<std::optional<QList<OvJson>>> { co_return std::nullopt; };
        CallService service(std::move(deps));

        QVERIFY(!QCoro::waitFor(service.startCall(4242)));
        QCOMPARE(service.state(), RtcCallState::failed);
        QCOMPARE(service.endReason(), RtcCallEndReason::mediaFailed);
        QVERIFY(!service.hasPeer());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(jsonString(sent.first(), "type").value_or(QString()), QStringLiteral("call.hangup"));
        QCOMPARE(jsonString(sent.first(), "reason").value_or(QString()), QStringLiteral("error"));
        QCOMPARE(failureOf([]() -> QCoro::Task<> { co_await RealRtcPeer::create(true, QList<QVariantMap>{}); }()),
                 QStringLiteral("The media engine cannot start"));

        RtcMediaEngine::setLibraryForTests("liborvane_rtcmedia.so", ORVANE_RTC_MEDIA_FACTORY);
        std::shared_ptr<RealRtcPeer> peer = makePeer();
        QVERIFY(peer->isVideoActive());
        QCoro::waitFor(peer->dispose());
    }

    void badRemoteInputIsRefused()
    {
        std::shared_ptr<RealRtcPeer> peer = makePeer();
        QVERIFY(!failureOf(peer->setRemoteDescription({{"sdp", "v=0"}, {"sdp_type", "nonsense"}})).isEmpty());
        QVERIFY(!failureOf(peer->setRemoteDescription({})).isEmpty());
        // A candidate that names no media line fails; an empty line is the end of candidates.
        QVERIFY(!failureOf(peer->addCandidate(
                               {{"candidate", "candidate:1 1 UDP 1 192.0.2.9 9 typ host"}, {"sdpMid", "nothing"}}))
                     .isEmpty());
        QCOMPARE(failureOf(peer->addCandidate({{"candidate", ""}})), QString());
        QCoro::waitFor(peer->dispose());
    }
};

ORVANE_TEST_MAIN(TestRtcPeer)
#include "tst_features_rtc_peer.moc"
