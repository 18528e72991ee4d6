// The administrators' queue of forum requests against the test server: order,
// cards, approving and rejecting through the confirmation dialog.
#include "support/test_registry.h"

#include "chat/forum_pending_service.h"
#include "features/forums/pending_forums_screen.h"
#include "route_families.h"
#include "session/auth_state.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/review_reason_field.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// The paths serve to count requests, to inject a fault and to read the bodies sent, so a test can
// tell what left the client.
const QString kListPath = QStringLiteral("/forum/get_approving_forum_list");
const QString kApprovePath = QStringLiteral("/forum/approve_forum");
const QString kRejectPath = QStringLiteral("/forum/reject_forum");

using uiprobe::openDialog;

} // namespace

// Each test starts with a signed-in administrator and three waiting requests, numbered 3, 7 and
// 12. The tests drive the screen through its buttons and then check both the screen and the
// server's record.
class TestPendingForums : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void queueInOrderWithEditChip();
    void approveKeepsOtherCardsUsable();
    void blankReasonSendsNoReasonKey();
    void cancelSendsNothing();
    void nonAdministratorSeesNoticeAndSendsNothing();

private:
    // The window in m_window is the parent and owner of the screen, so the returned pointer is
    // valid until cleanup() or the next call.
    PendingForumsScreen* openScreen();

    std::unique_ptr<SessionFixture> f;
    SessionHolder m_sessions;
    std::unique_ptr<QWidget> m_window;
};

void TestPendingForums::init()
{
    KitNavigation::setRootOverlayLookupForTests({});
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    // The role is set before signing in, so the session starts out as an administrator's.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCOMPARE(f->signIn(), std::nullopt);
    m_sessions.begin(testSessionFoundation(f->clock));
    // The pending service finishes loading before the requests are added. Its count from that load
    // does not cover them, so a later correct count needs a fresh load.
    QTRY_VERIFY(!m_sessions.forumPending()->isLoading());
    // The snackbar service is shared by the whole process. Without the reset, a message from an
    // earlier test could satisfy a comparison here.
    OrvaneSnackbarService::instance().resetForTests();
    const qint64 bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    // The requests are added as 7, 3, 12, out of order on purpose for the order check. Request 3
    // has no introduction, which brings up the fallback text, and request 12 is an edit, which
    // brings up the chip.
    QVERIFY(ovtest::addForumRequest(f->server(), 7, bob, QStringLiteral("Trains"), QStringLiteral("All about rails")));
    QVERIFY(ovtest::addForumRequest(f->server(), 3, bob, QStringLiteral("Birds"), QString()));
    QVERIFY(ovtest::addForumRequest(f->server(), 12, bob, QStringLiteral("Ships renamed"), QStringLiteral("Sails"),
                                    QStringLiteral("edit"), 1));
}

void TestPendingForums::cleanup()
{
    // The screen was given m_sessions, so it goes before the session ends, and the session ends
    // before the fixture is taken down.
    m_window.reset();
    m_sessions.end();
    f.reset();
}

PendingForumsScreen* TestPendingForums::openScreen()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 700);
    auto* screen = new PendingForumsScreen(m_sessions, m_window.get());
    // No layout manages the window, so the child needs its own size. It is created before show()
    // and therefore becomes visible together with its parent.
    screen->resize(900, 700);
    m_window->show();
    return screen;
}

void TestPendingForums::queueInOrderWithEditChip()
{
    PendingForumsScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    QList<qint64> order;
    for (const PendingForumApproval& request : screen->requests())
        order << request.requestId;
    // Ascending by request id, not in the order 7, 3, 12 in which init() added them.
    QCOMPARE(order, (QList<qint64>{3, 7, 12}));
    QVERIFY(screen->cardFor(12)->findChild<QLabel*>(QStringLiteral("pendingForumEditChip")));
    // A request that is not an edit must have no chip, so the check on request 12 cannot pass
    // merely because all cards carry one.
    QVERIFY(!screen->cardFor(3)->findChild<QLabel*>(QStringLiteral("pendingForumEditChip")));
    QCOMPARE(screen->cardFor(3)->findChild<QLabel*>(QStringLiteral("pendingForumIntroduction"))->text(),
             QStringLiteral("No introduction provided."));
    QCOMPARE(screen->cardFor(7)->findChild<QLabel*>(QStringLiteral("pendingForumQueue"))->text(),
             QStringLiteral("Queue #7"));
    ovtest::saveShot(*m_window, QStringLiteral("pending-forums-queue"));
}

void TestPendingForums::approveKeepsOtherCardsUsable()
{
    PendingForumsScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    // The fault does not make the approval fail: the card still disappears below and the success
    // message appears. The checks in between look at the card while its action is running.
    f->server().injectFault(kApprovePath, {500, 0});
    QTest::mouseClick(screen->approveButtonFor(3), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    // The assignment inside the macro is intended. The lookup is repeated until a dialog is open,
    // and the pointer from the last try is kept for the lines below.
    QTRY_VERIFY((dialog = openDialog(m_window.get())));
    QCOMPARE(dialog->actionButtons().at(1)->text(), QStringLiteral("Approve Forum"));
    // Button 1 confirms and button 0 cancels, in the approve and the reject dialog alike.
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    // The running action is kept per request id. Both buttons of card 3 are therefore disabled,
    // while card 7 can still be used.
    QTRY_COMPARE(screen->actionFor(3), std::optional(PendingForumsScreen::Action::approve));
    QVERIFY(!screen->approveButtonFor(3)->isEnabled());
    QVERIFY(!screen->rejectButtonFor(3)->isEnabled());
    QVERIFY(screen->approveButtonFor(7)->isEnabled());
    QVERIFY(screen->rejectButtonFor(7)->isEnabled());
    ovtest::saveShot(*m_window, QStringLiteral("pending-forums-approving"));

    QTRY_VERIFY(!screen->cardFor(3));
    // The action may be cleared a moment after the card is gone, so this is polled as well.
    QTRY_COMPARE(screen->actionFor(3), std::nullopt);
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("Approved \"Birds\".")));
    QCOMPARE(screen->requests().size(), 2);
    QTRY_COMPARE(m_sessions.forumPending()->pendingCount(), 2); // refreshed after the reload
}

void TestPendingForums::blankReasonSendsNoReasonKey()
{
    PendingForumsScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    QTest::mouseClick(screen->rejectButtonFor(7), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog(m_window.get())));
    auto* field = dialog->findChild<ReviewReasonField*>();
    QVERIFY(field);
    // Spaces alone count as no reason. The body must then leave out the key altogether instead of
    // sending a blank text.
    field->editor()->setPlainText(QStringLiteral("    "));
    ovtest::saveShot(*m_window, QStringLiteral("pending-forums-reject-dialog"));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE(f->server().requestCount(kRejectPath), 1);
    QTRY_VERIFY(!screen->cardFor(7));
    const OvJson body = f->bodiesOf(kRejectPath).last();
    // The fallback of 0 differs from the expected 7, so a body without the id fails the
    // comparison.
    QCOMPARE(body.value("qid", qint64(0)), qint64(7));
    QVERIFY(!body.contains("reason"));
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("Rejected \"Trains\".")));
}

void TestPendingForums::cancelSendsNothing()
{
    PendingForumsScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    // Both dialogs are cancelled in turn on the same card, so the second round also shows that the
    // first left card 3 usable.
    for (KitButton* button : {screen->rejectButtonFor(3), screen->approveButtonFor(3)}) {
        QTest::mouseClick(button, Qt::LeftButton);
        OrvaneAlertDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(m_window.get())));
        // Only a dialog with a reason field gets text. A reason already typed must not be sent on
        // cancelling either.
        if (auto* field = dialog->findChild<ReviewReasonField*>()) field->editor()->setPlainText(QStringLiteral("Dup"));
        QTest::mouseClick(dialog->actionButtons().at(0), Qt::LeftButton);
        QTRY_VERIFY(!openDialog(m_window.get()));
        // Nothing is expected to happen, so there is no event to wait for. The short pause gives a
        // wrongly sent request time to reach the server before the counts are compared with zero.
        QTest::qWait(20);
        QCOMPARE(screen->actionFor(3), std::nullopt);
        QVERIFY(button->isEnabled());
    }
    QCOMPARE(f->server().requestCount(kRejectPath), 0);
    QCOMPARE(f->server().requestCount(kApprovePath), 0);
}

void TestPendingForums::nonAdministratorSeesNoticeAndSendsNothing()
{
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
    // Signing in again after the role change is what brings the new role into AuthState, as the
    // next line checks.
    QCOMPARE(f->signIn(), std::nullopt);
    QVERIFY(!AuthState::instance().isAdmin());
    const int asked = f->server().requestCount(kListPath); // by the administrator's session before
    PendingForumsScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    auto* notice = screen->findChild<QWidget*>(QStringLiteral("pendingForumsNoAccess"));
    QVERIFY(notice);
    QVERIFY(notice->findChild<QLabel*>(QStringLiteral("emptyStateTitle")));
    QCOMPARE(notice->findChild<QLabel*>(QStringLiteral("emptyStateTitle"))->text(),
             QStringLiteral("You do not have administrator access."));
    // Compared with the earlier count and not with zero, because the session begun in init() may
    // already have asked for the list.
    QCOMPARE(f->server().requestCount(kListPath), asked);
    ovtest::saveShot(*m_window, QStringLiteral("pending-forums-no-access"));
}

ORVANE_TEST_MAIN(TestPendingForums)
#include "tst_features_pending_forums.moc"
