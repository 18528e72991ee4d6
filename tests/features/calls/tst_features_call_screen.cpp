// The call page: which view it shows for the service's state and uid, the
// buttons and what they call, the end reasons, the camera picker, and what
// leaving the page does to the call (hang up the call it opened with; return
// a finished call to idle). The media engine is a scripted peer.
#include "support/scripted_rtc_peer.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/calls/call_action_button.h"
#include "features/calls/call_screen.h"
#include "features/calls/call_service.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"

#include <QLabel>
#include <QTest>

namespace {

// Builds an invite the service accepts: from_uid is a whole number and the payload holds both
// "sdp" and "sdp_type". The caller picks the uid and call id, so one test can play several
// callers, such as uid 7 first and uid 9 for the call that follows.
OvJson invitePacket(qint64 from, const char* callId)
{
    OvJson payload = OvJson::object();
    payload["sdp"] = "v=0 offer";
    payload["sdp_type"] = "offer";
    OvJson p = OvJson::object();
    p["type"] = "call.invite";
    p["call_id"] = callId;
    p["target_uid"] = 1;
    p["payload"] = std::move(payload);
    p["from_uid"] = from;
    return p;
}

} // namespace

class TestCallScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void viewFollowsStateAndUid();
    void incomingAcceptConnectAndControls();
    void leavingThePageEndsItsCall_data();
    void leavingThePageEndsItsCall();
    void endedViewNamesTheReason_data();
    void endedViewNamesTheReason();
    void leavingAFinishedCallFreesTheService();
    void cameraPicker();

private:
    // The page works on the shared instance, so a call one test leaves behind would meet the next
    // one; cleanup() has to bring it back to idle.
    CallService& service() { return CallService::instance(); }
    std::unique_ptr<CallScreen> openScreen(qint64 uid);
    QString sentReason() const;

    QList<OvJson> m_sent;
    QList<ScriptedRtcPeer*> m_peers;
    // Copied into a peer when it is made, so a change after that has to go to the peer itself, as
    // cameraPicker() does.
    QList<RtcCameraDevice> m_cameras;
};

void TestCallScreen::init()
{
    m_sent.clear();
    m_peers.clear();
    m_cameras.clear();
    OrvaneSnackbarService::instance().resetForTests();
    CallService::Dependencies deps;
    deps.sendPacket = [this](const OvJson& p) { m_sent << p; };
    deps.createPeer = [this](std::optional<QList<QVariantMap>>) -> QCoro::Task<CallService::PeerHandle> {
        auto* peer = new ScriptedRtcPeer;
        peer->cameras = m_cameras;
        m_peers << peer;
        // deleteLater() instead of delete: the service can drop the handle while the peer is still
        // emitting a signal, and the object must outlive that emission.
        co_return CallService::PeerHandle(peer, [](RtcPeer* p) { p->deleteLater(); });
    };
    deps.loadIceServers = []() -> QCoro::Task<std::optional<QList<OvJson>>> { co_return std::nullopt; };
    service().setDependencies(std::move(deps));
}

void TestCallScreen::cleanup()
{
    // Two steps, because a hangup takes a live call to ended, and the reset then takes ended to
    // idle. An outgoing call goes outgoing, ended, idle.
    service().hangup();
    service().resetFinishedCall();
    QCOMPARE(service().state(), RtcCallState::idle);
}

std::unique_ptr<CallScreen> TestCallScreen::openScreen(qint64 uid)
{
    auto screen = std::make_unique<CallScreen>(uid);
    screen->resize(900, 640);
    screen->show();
    return screen;
}

QString TestCallScreen::sentReason() const
{
    // Newest first, so a hangup sent earlier in the test does not hide the latest one. With no
    // hangup at all, or one without a reason, the result is an empty string.
    for (auto it = m_sent.crbegin(); it != m_sent.crend(); ++it) {
        if (jsonString(*it, "type") == QLatin1String("call.hangup"))
            return jsonString(*it, "reason").value_or(QString());
    }
    return QString();
}

void TestCallScreen::viewFollowsStateAndUid()
{
    auto screen = openScreen(7);
    QCOMPARE(screen->view(), CallScreen::View::placeholder);
    // Another user's call is not this page's.
    QVERIFY(QCoro::waitFor(service().startCall(8)));
    QCOMPARE(screen->view(), CallScreen::View::placeholder);
    service().hangup();
    QCOMPARE(screen->view(), CallScreen::View::placeholder);
    service().resetFinishedCall();
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    QCOMPARE(screen->view(), CallScreen::View::active);
    QCOMPARE(screen->statusText(), AppLocalizations::forContext().callCalling());
    // The page of 8 closing leaves the call of 7 alone.
    {
        // Opened and destroyed within this block. A page that hung up whatever call is running
        // would end the call of 7 right here.
        auto other = openScreen(8);
    }
    QCOMPARE(service().state(), RtcCallState::outgoing);
}

void TestCallScreen::incomingAcceptConnectAndControls()
{
    UserProfile bob;
    bob.uid = QStringLiteral("7");
    bob.username = QStringLiteral("bob");
    ChatDataService::instance().profiles().cacheUserProfile(bob);
    service().handleEvent(QStringLiteral("call.invite"), invitePacket(7, "c-1"));
    auto screen = openScreen(7);
    QCOMPARE(screen->view(), CallScreen::View::incoming);
    const QList<QLabel*> labels = screen->findChildren<QLabel*>();
    // Hidden labels do not count: a name set on a view that is not showing would otherwise pass.
    const bool named = std::any_of(labels.begin(), labels.end(),
                                   [](QLabel* l) { return l->isVisible() && l->text() == QLatin1String("bob"); });
    QVERIFY(named);

    auto* accept = screen->findChild<CallActionButton*>(QStringLiteral("callAccept"));
    QVERIFY(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
    QTRY_COMPARE(service().state(), RtcCallState::connecting);
    QCOMPARE(screen->view(), CallScreen::View::active);
    QCOMPARE(screen->statusText(), AppLocalizations::forContext().callConnecting());
    // The peer is made asynchronously, and the next step needs it in the list.
    QTRY_COMPARE(m_peers.size(), 1);

    Q_EMIT m_peers.first()->onIceConnectionState(QStringLiteral("connected"));
    QCOMPARE(screen->statusText(), QStringLiteral("00:00"));

    auto* mute = screen->findChild<CallActionButton*>(QStringLiteral("callMute"));
    QCOMPARE(mute->label(), AppLocalizations::forContext().callMute());
    QTest::mouseClick(mute, Qt::LeftButton);
    QTRY_COMPARE(mute->label(), AppLocalizations::forContext().callUnmute());
    // The label alone could change without the engine hearing of it; the peer's log shows that the
    // microphone was switched off.
    QVERIFY(m_peers.first()->log.contains(QStringLiteral("mic:0")));
    auto* camera = screen->findChild<CallActionButton*>(QStringLiteral("callCamera"));
    QTest::mouseClick(camera, Qt::LeftButton);
    QTRY_COMPARE(camera->label(), AppLocalizations::forContext().callCameraOn());

    QTest::mouseClick(screen->findChild<CallActionButton*>(QStringLiteral("callHangUp")), Qt::LeftButton);
    QCOMPARE(sentReason(), QStringLiteral("hangup"));
    QCOMPARE(screen->view(), CallScreen::View::ended);
    QCOMPARE(screen->endReasonText(), AppLocalizations::forContext().callEndedHangup());
}

// The state names select the set-up branches in the test; the reason is what the other side must
// be told. It depends on the state at the moment of leaving: an unanswered call is declined by the
// callee and cancelled by the caller.
void TestCallScreen::leavingThePageEndsItsCall_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ringing here") << "incoming"
                                  << "decline";
    QTest::newRow("ringing there") << "outgoing"
                                   << "cancel";
    QTest::newRow("connected") << "connected"
                               << "hangup";
}

void TestCallScreen::leavingThePageEndsItsCall()
{
    QFETCH(QString, state);
    QFETCH(QString, reason);
    if (state == u"outgoing") {
        QVERIFY(QCoro::waitFor(service().startCall(7)));
    } else {
        service().handleEvent(QStringLiteral("call.invite"), invitePacket(7, "c-2"));
    }
    // The call exists before its page opens, so the page has to take it up from the service's
    // current state instead of waiting for a change.
    auto screen = openScreen(7);
    if (state == u"connected") {
        QVERIFY(QCoro::waitFor(service().acceptCall()));
        Q_EMIT m_peers.last()->onIceConnectionState(QStringLiteral("completed"));
        QCOMPARE(service().state(), RtcCallState::connected);
    }
    screen.reset();
    QCOMPARE(sentReason(), reason);
    // Nobody shows the finished call: the service is free for the next one,
    // which rings instead of being answered "busy".
    QCOMPARE(service().state(), RtcCallState::idle);
    // Drops the hangup just sent, so that an empty list below means no "busy" went out.
    m_sent.clear();
    service().handleEvent(QStringLiteral("call.invite"), invitePacket(9, "c-next"));
    QCOMPARE(service().state(), RtcCallState::incoming);
    QVERIFY(m_sent.isEmpty());
}

void TestCallScreen::endedViewNamesTheReason_data()
{
    QTest::addColumn<QString>("remoteReason");
    QTest::addColumn<QString>("text");
    const AppLocalizations& l10n = AppLocalizations::forContext();
    QTest::newRow("declined") << "decline" << l10n.callEndedDeclined();
    QTest::newRow("busy") << "busy" << l10n.callEndedBusy();
    QTest::newRow("cancelled") << "cancel" << l10n.callEndedCancelled();
    QTest::newRow("error") << "error" << l10n.callEndedError();
}

void TestCallScreen::endedViewNamesTheReason()
{
    QFETCH(QString, remoteReason);
    QFETCH(QString, text);
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    auto screen = openScreen(7);
    OvJson hangup = OvJson::object();
    hangup["type"] = "call.hangup";
    // The service makes the id itself, so it is read back; a hangup with a different id or sender
    // would be ignored.
    hangup["call_id"] = toStd(*service().callId());
    hangup["reason"] = toStd(remoteReason);
    hangup["from_uid"] = 7;
    service().handleEvent(QStringLiteral("call.hangup"), hangup);
    QCOMPARE(screen->view(), CallScreen::View::ended);
    auto* reasonLabel = screen->findChild<QLabel*>(QStringLiteral("callEndReason"));
    QCOMPARE(reasonLabel->text(), text);
    // Retry places a new call to the same user, and the page follows it.
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("callRetry")), Qt::LeftButton);
    QTRY_COMPARE(service().state(), RtcCallState::outgoing);
    QCOMPARE(screen->view(), CallScreen::View::active);
    screen.reset();
    // The retried call was still ringing there, hence "cancel". The remote hangup was received,
    // not sent, so it is not in the list searched.
    QCOMPARE(sentReason(), QStringLiteral("cancel"));
}

void TestCallScreen::leavingAFinishedCallFreesTheService()
{
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    auto screen = openScreen(7);
    service().hangup();
    QCOMPARE(screen->view(), CallScreen::View::ended);
    // No hangup is due now, but the page still has to release the call; left in ended, the service
    // would refuse the next invite as busy.
    screen.reset();
    QCOMPARE(service().state(), RtcCallState::idle);
    // The next invite rings instead of being answered "busy".
    m_sent.clear();
    service().handleEvent(QStringLiteral("call.invite"), invitePacket(9, "c-3"));
    QCOMPARE(service().state(), RtcCallState::incoming);
    QVERIFY(m_sent.isEmpty());
}

void TestCallScreen::cameraPicker()
{
    QVERIFY(QCoro::waitFor(service().startCall(7)));
    auto screen = openScreen(7);
    // No camera: a snackbar says so.
    screen->pickCamera();
    QTRY_COMPARE(OrvaneSnackbarService::instance().message(), AppLocalizations::forContext().callNoCamera());

    // The first camera has no label, so its tile falls back to the unnamed text plus its position:
    // index 0 gives "1". The list goes to the existing peer because m_cameras was copied when that
    // peer was made.
    m_peers.last()->cameras = {{QStringLiteral("dev-a"), QString()}, {QStringLiteral("dev-b"), QStringLiteral("Desk")}};
    screen->pickCamera();
    SettingNavTile* first = nullptr;
    // The assignment sits inside the macro, so the lookup is repeated until the picker has built
    // its tile. It searches from the window, which also finds a picker shown outside the page.
    QTRY_VERIFY((first = screen->window()->findChild<SettingNavTile*>(QStringLiteral("camera0"))));
    QCOMPARE(first->titleLabel()->text(), AppLocalizations::forContext().callUnnamedCamera() + QStringLiteral("1"));
    QTest::mouseClick(first, Qt::LeftButton);
    QTRY_VERIFY(m_peers.last()->log.contains(QStringLiteral("switch:dev-a")));
}

ORVANE_TEST_MAIN(TestCallScreen)
#include "tst_features_call_screen.moc"
