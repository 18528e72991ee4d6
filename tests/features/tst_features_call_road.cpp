// A video call over the composed program with real media: alice runs the
// program, bob is a second account on the socket with a call session and a
// peer connection of his own. Both capture from test sources. Bob calls;
// alice's program opens the call page with the incoming call, she accepts,
// both connections come up, alice sees bob's picture and her own preview,
// mutes, and hangs up; bob's side ends with "hangup" and alice's page shows the
// ended view until she closes it. With ORVANE_SHOT_DIR set the frames are
// saved there.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "features/app_composition.h"
#include "features/calls/call_action_button.h"
#include "features/calls/call_screen.h"
#include "features/calls/call_service.h"
#include "features/calls/real_rtc_peer.h"
#include "features/calls/rtc_video_preview.h"
#include "features/calls/rtc_video_renderer.h"
#include "route_families.h"
#include "shell/orvane_app.h"

#include <QLoggingCategory>
#include <QTest>

namespace {

CallScreen* shownCallScreen(OrvaneApp& app)
{
    for (CallScreen* screen : app.findChildren<CallScreen*>()) {
        if (screen->isVisible()) return screen;
    }
    return nullptr;
}

} // namespace

class TestCallRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void bobCallsAndAliceAnswers();

private:
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
};

void TestCallRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qputenv("ORVANE_RTC_TEST_DEVICES", "1");
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    ovtest::makeFriends(m_f->server(), m_f->uid(), m_f->bob);
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestCallRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

void TestCallRoad::bobCallsAndAliceAnswers()
{
    m_app = scenario::openSignedInApp(QSize(1000, 700));
    QVERIFY(m_app);

    // Bob: a socket of his own, a call session speaking through it, real media
    // on test sources, candidates from this machine only.
    wspeer::Peer bobSocket;
    QVERIFY(bobSocket.connect(m_f->server(), m_f->bob));
    CallService::Dependencies deps;
    deps.sendPacket = [&bobSocket](const OvJson& packet) { bobSocket.send(packet); };
    deps.createPeer = [](std::optional<QList<QVariantMap>> servers) -> QCoro::Task<CallService::PeerHandle> {
        std::shared_ptr<RealRtcPeer> peer = co_await RealRtcPeer::create(true, std::move(servers));
        co_return CallService::PeerHandle(std::move(peer));
    };
    deps.loadIceServers = []() -> QCoro::Task<std::optional<QList<OvJson>>> {
        co_return QList<OvJson>{OvJson{{"urls", OvJson::array({"stun:127.0.0.1:3478"})}}};
    };
    CallService bob(std::move(deps));
    bobSocket.setOnPacket(
        [&bob](const OvJson& packet) { bob.handleEvent(jsonString(packet, "type").value_or(QString()), packet); });

    QVERIFY(QCoro::waitFor(bob.startCall(m_f->uid())));
    CallScreen* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = shownCallScreen(*m_app)) != nullptr, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page->view(), CallScreen::View::incoming, 10000);
    QCOMPARE(page->peerUid(), m_f->bob);
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("call-incoming"));

    QTest::mouseClick(page->findChild<CallActionButton*>(QStringLiteral("callAccept")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(CallService::instance().state(), RtcCallState::connected, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(bob.state(), RtcCallState::connected, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(page->remoteVideo() != nullptr, 15000);
    auto* remote = qobject_cast<RtcVideoPreview*>(page->remoteVideo());
    QVERIFY(remote);
    QVERIFY(remote->renderer());
    QTRY_VERIFY_WITH_TIMEOUT(remote->renderer()->frameCount() > 0, 15000);
    QVERIFY(page->localPreview());
    QTest::qWait(1200);
    ovtest::saveShot(*m_app, QStringLiteral("call-connected"));

    auto* mute = page->findChild<CallActionButton*>(QStringLiteral("callMute"));
    QTest::mouseClick(mute, Qt::LeftButton);
    QTRY_VERIFY(!CallService::instance().micEnabled());
    QCOMPARE(CallService::instance().state(), RtcCallState::connected);

    QTest::mouseClick(page->findChild<CallActionButton*>(QStringLiteral("callHangUp")), Qt::LeftButton);
    QCOMPARE(page->view(), CallScreen::View::ended);
    QTRY_COMPARE_WITH_TIMEOUT(bob.state(), RtcCallState::ended, 10000);
    QCOMPARE(bob.endReason(), RtcCallEndReason::hangup);
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("call-ended"));

    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("callEndedClose")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!shownCallScreen(*m_app), 5000);
    QCOMPARE(CallService::instance().state(), RtcCallState::idle);
}

ORVANE_TEST_MAIN(TestCallRoad)
#include "tst_features_call_road.moc"
