// A whole call with real media between two call sessions, each on its own
// socket to the test server and its own peer on test sources: two cameras of
// one colour each and a tone. libnice offers no loopback addresses, so the
// test runs in a network namespace of its own whose only way out is a veth
// pair with two addresses (see run-in-netns.sh); anywhere else it skips.
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "features/calls/call_service.h"
#include "features/calls/real_rtc_peer.h"
#include "features/calls/rtc_media_devices.h"
#include "features/calls/rtc_video_renderer.h"
#include "route_families.h"
#include "test_server.h"

#include <QElapsedTimer>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

constexpr int kWaitMs = 30000;

// Two single-colour cameras and a steady tone; the other side's sound goes nowhere.
RtcMediaDevices colourCameras()
{
    return RtcMediaDevices::testSources(
        {{{QStringLiteral("audioinput"), QStringLiteral("fake-mic"), QStringLiteral("Tone")}, {}},
         {{QStringLiteral("videoinput"), QStringLiteral("fake-cam-red"), QStringLiteral("Red")}, qRgb(255, 0, 0)},
         {{QStringLiteral("videoinput"), QStringLiteral("fake-cam-blue"), QStringLiteral("Blue")}, qRgb(0, 0, 255)}});
}

// Which of red and blue the picture is mostly made of ("" for neither).
QString dominantColour(const QImage& image)
{
    if (image.isNull()) return {};
    const QImage small = image.scaled(16, 12);
    qint64 red = 0;
    qint64 blue = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            red += qRed(small.pixel(x, y));
            blue += qBlue(small.pixel(x, y));
        }
    }
    if (red > 2 * blue) return QStringLiteral("red");
    if (blue > 2 * red) return QStringLiteral("blue");
    return {};
}

// One user: a socket, a call session speaking through it, the peer it made.
struct Side {
    qint64 uid = 0;
    wspeer::Peer socket;
    std::unique_ptr<CallService> service;
    std::shared_ptr<RealRtcPeer> peer;
    int invitesSent = 0;

    bool start(ovtest::TestServer& server, const RtcMediaDevices& devices)
    {
        if (!socket.connect(server, uid)) return false;
        CallService::Dependencies deps;
        deps.sendPacket = [this](const OvJson& packet) {
            if (jsonString(packet, "type") == u"call.invite") ++invitesSent;
            socket.send(packet);
        };
        deps.createPeer = [this, devices](std::optional<QList<QVariantMap>>) -> QCoro::Task<CallService::PeerHandle> {
            // No ICE servers: the two veth addresses are all there is.
            peer = co_await RealRtcPeer::create(true, QList<QVariantMap>{}, devices);
            co_return CallService::PeerHandle(peer);
        };
        deps.loadIceServers = []() -> QCoro::Task<std::optional<QList<OvJson>>> { co_return std::nullopt; };
        service = std::make_unique<CallService>(std::move(deps));
        socket.setOnPacket([this](const OvJson& packet) {
            service->handleEvent(jsonString(packet, "type").value_or(QString()), packet);
        });
        // The other side answers as soon as it rings.
        service->onIncomingCall = [this](qint64, bool) { (void)service->acceptCall(); };
        return true;
    }

    int remoteFrames() const { return peer && peer->remoteRenderer() ? peer->remoteRenderer()->frameCount() : 0; }
    QString farColour() const
    {
        return peer && peer->remoteRenderer() ? dominantColour(peer->remoteRenderer()->frame()) : QString();
    }
};

} // namespace

class TestCallMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void callWithPictureSoundMuteAndCameraSwitch();
    void aSecondCallWorksAfterTheFirst();
    void cleanupTestCase();

private:
    bool connectCall(Side& caller, Side& callee);

    std::unique_ptr<ovtest::TestServer> m_server;
    RtcMediaDevices m_devices = colourCameras();
    Side m_alice;
    Side m_bob;
};

void TestCallMedia::initTestCase()
{
    if (qgetenv("ORVANE_CALL_NETNS") != "1")
        QSKIP("runs only inside its own network namespace (ctest tst_features_call_media_netns)");
    m_server = std::make_unique<ovtest::TestServer>();
    QVERIFY(m_server->start());
    m_alice.uid = m_server->addUser(QStringLiteral("media-alice"), QStringLiteral("media-password"));
    m_bob.uid = m_server->addUser(QStringLiteral("media-bob"), QStringLiteral("media-password"));
    ovtest::makeFriends(*m_server, m_alice.uid, m_bob.uid);
    QVERIFY(m_alice.start(*m_server, m_devices));
    QVERIFY(m_bob.start(*m_server, m_devices));
}

void TestCallMedia::cleanupTestCase()
{
    m_alice.service.reset();
    m_bob.service.reset();
    m_alice.peer.reset();
    m_bob.peer.reset();
    QCoro::waitFor(RealRtcPeer::waitForPendingDisposals());
    m_server.reset();
}

bool TestCallMedia::connectCall(Side& caller, Side& callee)
{
    QElapsedTimer clock;
    clock.start();
    if (!QCoro::waitFor(caller.service->startCall(callee.uid))) return false;
    const bool connected = QTest::qWaitFor(
        [&] {
            return caller.service->state() == RtcCallState::connected &&
                   callee.service->state() == RtcCallState::connected;
        },
        kWaitMs);
    // The time is reported, not judged: speed belongs to the benchmarks.
    qInfo("call connected after %lld ms", qint64(clock.elapsed()));
    return connected;
}

void TestCallMedia::callWithPictureSoundMuteAndCameraSwitch()
{
    QVERIFY(connectCall(m_alice, m_bob));
    QCOMPARE(RealRtcPeer::runningPipelines(), 2);

    // Pictures both ways; the first camera is the red one.
    QTRY_VERIFY_WITH_TIMEOUT(m_alice.remoteFrames() >= 30, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_bob.remoteFrames() >= 30, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_bob.farColour(), QStringLiteral("red"), kWaitMs);

    // Alice's tone reaches bob; muted, it falls silent without a new offer.
    QTRY_VERIFY_WITH_TIMEOUT(m_bob.peer->remoteAudioLevel().value_or(-1000) > -40, kWaitMs);
    const int descriptions = m_alice.peer->descriptionsCreated();
    QCoro::waitFor(m_alice.service->toggleMute());
    QVERIFY(!m_alice.service->micEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(m_bob.peer->remoteAudioLevel().value_or(0) < -70, 5000);
    QCoro::waitFor(m_alice.service->toggleMute());
    QTRY_VERIFY_WITH_TIMEOUT(m_bob.peer->remoteAudioLevel().value_or(-1000) > -40, kWaitMs);

    // Another camera changes what bob sees, on the same connection.
    QCoro::waitFor(m_alice.service->switchCamera(QStringLiteral("fake-cam-blue")));
    QTRY_COMPARE_WITH_TIMEOUT(m_bob.farColour(), QStringLiteral("blue"), kWaitMs);
    QCOMPARE(m_alice.peer->descriptionsCreated(), descriptions);
    QCOMPARE(m_alice.invitesSent, 1);
    QCOMPARE(m_bob.service->state(), RtcCallState::connected);

    // Hang-up: both sides end, both pipelines are stopped.
    m_alice.service->hangup();
    QCOMPARE(m_alice.service->state(), RtcCallState::ended);
    QTRY_COMPARE_WITH_TIMEOUT(m_bob.service->state(), RtcCallState::ended, kWaitMs);
    QCOMPARE(m_bob.service->endReason(), RtcCallEndReason::hangup);
    QCoro::waitFor(RealRtcPeer::waitForPendingDisposals());
    QCOMPARE(RealRtcPeer::runningPipelines(), 0);
}

void TestCallMedia::aSecondCallWorksAfterTheFirst()
{
    m_alice.service->resetFinishedCall();
    m_bob.service->resetFinishedCall();
    QVERIFY(connectCall(m_bob, m_alice));
    QTRY_VERIFY_WITH_TIMEOUT(m_alice.remoteFrames() >= 30, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_alice.farColour(), QStringLiteral("red"), kWaitMs);
    m_alice.service->hangup();
    QTRY_COMPARE_WITH_TIMEOUT(m_bob.service->state(), RtcCallState::ended, kWaitMs);
    QCoro::waitFor(RealRtcPeer::waitForPendingDisposals());
    QCOMPARE(RealRtcPeer::runningPipelines(), 0);
}

ORVANE_TEST_MAIN(TestCallMedia)
#include "tst_features_call_media.moc"
