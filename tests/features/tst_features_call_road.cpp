// A video call over the composed program with real media: alice runs the
// program, bob is a second account on the socket with a call session and a
// peer connection of his own. Both capture from test sources. Bob calls;
// alice's program opens the call page with the incoming call, she accepts,
// both connections come up, alice sees bob's picture and her own preview,
// mutes, and hangs up; bob's side ends with "hangup" and alice's page shows the
// ended view until she closes it. With ORVANE_SHOT_DIR set the frames are
// saved there. Then the line stays free: alice's call page opens the moment
// she presses the video-call button, Esc leaves it and cancels the call, and
// bob's calls ring at alice each time she leaves one by Esc.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/scripted_rtc_peer.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "base/app_localizations.h"
#include "chat/chat_ws_service.h"
#include "features/app_composition.h"
#include "features/calls/call_action_button.h"
#include "features/calls/call_screen.h"
#include "features/calls/call_service.h"
#include "features/calls/real_rtc_peer.h"
#include "features/calls/rtc_video_preview.h"
#include "features/calls/rtc_video_renderer.h"
#include "features/conversation/chat_detail_header.h"
#include "features/conversation/chat_detail_screen.h"
#include "route_families.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <qcoro/qcorosignal.h>

namespace {

// Holds the making of a media peer until it is opened.
class PeerGate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void open();
};

// A call session for bob on his own socket, with a scripted peer.
CallService::Dependencies scriptedSide(wspeer::Peer& socket)
{
    CallService::Dependencies deps;
    deps.sendPacket = [&socket](const OvJson& packet) { socket.send(packet); };
    deps.createPeer = [](std::optional<QList<QVariantMap>>) -> QCoro::Task<CallService::PeerHandle> {
        co_return CallService::PeerHandle(new ScriptedRtcPeer, [](RtcPeer* p) { p->deleteLater(); });
    };
    deps.loadIceServers = []() -> QCoro::Task<std::optional<QList<OvJson>>> { co_return std::nullopt; };
    return deps;
}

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
    void leavingByEscFreesTheLine();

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

void TestCallRoad::leavingByEscFreesTheLine()
{
    // The earlier window's end ends its session: the next window begins its own.
    m_app.reset();
    m_app = scenario::openSignedInApp(QSize(1000, 700));
    QVERIFY(m_app);
    wspeer::Peer bobSocket;
    QVERIFY(bobSocket.connect(m_f->server(), m_f->bob));
    CallService bob(scriptedSide(bobSocket));
    QList<OvJson> bobGot;
    bobSocket.setOnPacket([&bob, &bobGot](const OvJson& packet) {
        bobGot << packet;
        bob.handleEvent(jsonString(packet, "type").value_or(QString()), packet);
    });
    const auto lastHangupReason = [&bobGot]() -> QString {
        for (auto it = bobGot.crbegin(); it != bobGot.crend(); ++it) {
            if (jsonString(*it, "type") == QLatin1String("call.hangup"))
                return jsonString(*it, "reason").value_or(QString());
        }
        return QString();
    };

    // Alice's camera takes its time: the page is there before it is ready.
    PeerGate gate;
    CallService::Dependencies aliceDeps = scriptedSide(bobSocket);
    // Alice's packets go over her program's own session socket.
    aliceDeps.sendPacket = {};
    aliceDeps.createPeer = [&gate](std::optional<QList<QVariantMap>>) -> QCoro::Task<CallService::PeerHandle> {
        co_await qCoro(&gate, &PeerGate::open);
        co_return CallService::PeerHandle(new ScriptedRtcPeer, [](RtcPeer* p) { p->deleteLater(); });
    };
    CallService::instance().setDependencies(std::move(aliceDeps));

    m_app->router()->go(QStringLiteral("/chat/") + m_f->bobRoom());
    ChatDetailScreen* chat = nullptr;
    QTRY_VERIFY((chat = scenario::shownIn<ChatDetailScreen>(*m_app)) != nullptr);
    QTRY_VERIFY(chat->header()->videoCallButton()->isVisible());
    QTest::mouseClick(chat->header()->videoCallButton(), Qt::LeftButton);
    CallScreen* page = nullptr;
    QTRY_VERIFY((page = shownCallScreen(*m_app)) != nullptr);
    QCOMPARE(page->view(), CallScreen::View::active);
    QCOMPARE(page->statusText(), AppLocalizations::forContext().callCalling());
    QCOMPARE(CallService::instance().state(), RtcCallState::outgoing);
    QTest::keyClick(m_app->window(), Qt::Key_Escape);
    QTRY_VERIFY(!shownCallScreen(*m_app));
    QTRY_COMPARE(CallService::instance().state(), RtcCallState::idle);
    Q_EMIT gate.open();

    // Bob calls twice; each time alice's page rings and she leaves it by Esc.
    for (int round = 0; round < 2; ++round) {
        bobGot.clear();
        QVERIFY(QCoro::waitFor(bob.startCall(m_f->uid())));
        QTRY_VERIFY_WITH_TIMEOUT((page = shownCallScreen(*m_app)) != nullptr, 10000);
        QTRY_COMPARE(page->view(), CallScreen::View::incoming);
        QTest::keyClick(m_app->window(), Qt::Key_Escape);
        QTRY_VERIFY(!shownCallScreen(*m_app));
        QTRY_COMPARE(CallService::instance().state(), RtcCallState::idle);
        QTRY_COMPARE_WITH_TIMEOUT(bob.state(), RtcCallState::failed, 10000);
        QCOMPARE(bob.endReason(), RtcCallEndReason::declined);
        QCOMPARE(lastHangupReason(), QStringLiteral("decline"));
        bob.resetFinishedCall();
    }
}

ORVANE_TEST_MAIN(TestCallRoad)
#include "tst_features_call_road.moc"
