// The administration hub against the test server: the cards each role sees,
// the counter badges following the shared services, the card width rule on
// the body's own width, the refresh button and its failure, and the notice
// for anybody without administrator access.
#include "support/test_registry.h"

#include "chat/forum_pending_service.h"
#include "features/admin/admin_screen.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "ui/admin_page_kit.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/text_controller.h"

#include <QLabel>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Tests count requests per path, so the same two strings serve for waiting on a counter, for
// injecting a fault and for proving that nothing was asked.
const QString kForumCountPath = QStringLiteral("/forum/get_approving_forum_list");
const QString kTicketCountPath = QStringLiteral("/ticket/pending_count");

// The paths only an administrator's screens ask for.
int administrativeRequests(ovtest::TestServer& server)
{
    // The two admin areas are matched by prefix, so their subpaths count too, while the counters
    // must match whole. The conditions are joined by "or", so a request adds at most one.
    int count = 0;
    for (const auto& request : server.requests()) {
        if (request.path.startsWith(u"/file/admin") || request.path.startsWith(u"/auth/manage") ||
            request.path == kForumCountPath || request.path == kTicketCountPath)
            ++count;
    }
    return count;
}

// Gives an empty string when the notice or its title is missing, so a comparison with the expected
// text fails instead of following a null pointer.
QString noticeText(QWidget* screen)
{
    auto* notice = screen->findChild<QWidget*>(QStringLiteral("adminNoAccess"));
    auto* title = notice ? notice->findChild<QLabel*>(QStringLiteral("emptyStateTitle")) : nullptr;
    return title ? title->text() : QString();
}

} // namespace

// A test first calls signInAs, which sets the role and begins the session, then openHub, which
// builds the screen on that session. Requests add up over both steps: for an administrator each
// counter is asked once at the session start and once more when the hub opens. Tests therefore
// wait for a count of 2, or clear the requests in between and wait for 1.
class TestAdminHub : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void cardsFollowTheRole_data();
    void cardsFollowTheRole();
    void demotedAdministratorGetsTheNoticeAtOnce();
    void badgeShowsTheCount_data();
    void badgeShowsTheCount();
    void cardWidthFollowsTheBody_data();
    void cardWidthFollowsTheBody();
    void refreshButtonShowsProgressAndReportsFailure();
    void failedRefreshOnOpeningStaysSilent();

private:
    void signInAs(const QString& role);
    // The default of 1100 is above the 960 the body may take, so tests that don't care about width
    // get the full body.
    AdminScreen* openHub(int width = 1100);

    // Dereferences the session's service, so it is used only after signInAs has begun the session.
    ForumPendingService& forums() { return *m_sessions.forumPending(); }

    // Members are destroyed in reverse order, window first and fixture last, which is the order
    // cleanup() keeps as well.
    std::unique_ptr<SessionFixture> f;
    SessionHolder m_sessions;
    std::unique_ptr<QWidget> m_window;
};

void TestAdminHub::init()
{
    KitNavigation::setRootOverlayLookupForTests({});
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    // The snackbar service is one instance for the whole process. A message left by an earlier
    // test would break the check that a failed opening refresh says nothing.
    OrvaneSnackbarService::instance().resetForTests();
    SettingsService::instance().setValue(QStringLiteral("layoutMode"), QStringLiteral("auto"));
}

void TestAdminHub::cleanup()
{
    // The hub was built on m_sessions, so it goes before the session ends. The fixture with the
    // server goes last, when nothing on the client side needs it any more.
    m_window.reset();
    m_sessions.end();
    // The width rows force a layout, and the setting outlives the test, so it is put back here as
    // well as in init().
    SettingsService::instance().setValue(QStringLiteral("layoutMode"), QStringLiteral("auto"));
    f.reset();
}

// QVERIFY and QCOMPARE return from the function they stand in, so a failure here marks the test as
// failed but leaves only this helper.
void TestAdminHub::signInAs(const QString& role)
{
    // The role is set before the sign-in, so the signed-in state already has it when the session
    // begins.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, role));
    QCOMPARE(f->signIn(), std::nullopt);
    // The session begins at sign-in, as in the program, and asks an
    // administrator's counters once; the hub's own asks come after.
    m_sessions.begin(testSessionFoundation(f->clock));
    QTRY_VERIFY(!forums().isLoading());
    // A plain user's session asks for no counters, and waiting for a first request would time out.
    if (AuthState::instance().isAdmin()) {
        QTRY_COMPARE(f->server().requestCount(kForumCountPath), 1);
        QTRY_COMPARE(f->server().requestCount(kTicketCountPath), 1);
    }
}

AdminScreen* TestAdminHub::openHub(int width)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(width, 760);
    auto* layout = new QVBoxLayout(m_window.get());
    // Without margins the hub is exactly as wide as the window, which the width table relies on.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* hub = new AdminScreen(m_sessions, m_window.get());
    layout->addWidget(hub);
    m_window->show();
    // Null means the window was never exposed; callers check for it. The hub is a child of
    // m_window, so nobody else deletes it.
    if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
    return hub;
}

void TestAdminHub::cardsFollowTheRole_data()
{
    using Card = AdminScreen::Card;
    QTest::addColumn<QString>("role");
    QTest::addColumn<QList<AdminScreen::Card>>("cards");
    // The order counts, because the test compares the lists element by element. Root's extra card
    // is appended, so it must come last on the screen too.
    const QList<Card> staff = {Card::pendingForums, Card::ticketQueue, Card::defaultAssets,
                               Card::announcements, Card::accounts,    Card::files};
    QTest::newRow("admin: six cards") << QStringLiteral("admin") << staff;
    QTest::newRow("root: seven, the last the server settings")
        << QStringLiteral("root") << (QList<Card>(staff) << Card::serverSettings);
    QTest::newRow("role with spaces and capitals")
        << QStringLiteral("  Root ") << (QList<Card>(staff) << Card::serverSettings);
    // The empty list also selects the branch of the test that expects the notice.
    QTest::newRow("user: the notice") << QStringLiteral("user") << QList<Card>{};
}

void TestAdminHub::cardsFollowTheRole()
{
    QFETCH(QString, role);
    QFETCH(QList<AdminScreen::Card>, cards);
    signInAs(role);
    // Drops the requests of the session start, so the counts below belong to the opening of the
    // hub alone.
    f->server().clearRequests();
    AdminScreen* hub = openHub();
    QVERIFY(hub);
    QCOMPARE(hub->cardKinds(), cards);
    QCOMPARE(hub->cards().size(), cards.size());
    if (cards.isEmpty()) {
        QVERIFY(hub->showsNoAccess());
        QCOMPARE(noticeText(hub), QStringLiteral("You do not have administrator access."));
        QCOMPARE(hub->scaffold()->maxContentWidth(), AdminScreen::kNoAccessMaxContentWidth);
        QVERIFY(!hub->refreshButton());
        QVERIFY(!hub->forumBadge());
        // A request that must not happen can't be waited for, so a fixed pause gives a stray one
        // time to arrive.
        QTest::qWait(200);
        QCOMPARE(administrativeRequests(f->server()), 0);
        ovtest::saveShot(*m_window, QStringLiteral("admin-hub-no-access"));
    } else {
        QCOMPARE(hub->scaffold()->maxContentWidth(), AdminScreen::kMaxContentWidth);
        // Checks the widgets against the kinds: the last title is Server Settings for root and
        // File Management for admin.
        QCOMPARE(hub->cards().last()->titleLabel()->text(), cards.last() == AdminScreen::Card::serverSettings
                                                                ? QStringLiteral("Server Settings")
                                                                : QStringLiteral("File Management"));
        // Opening the hub refreshes both counters.
        QTRY_COMPARE(f->server().requestCount(kForumCountPath), 1);
        QTRY_COMPARE(f->server().requestCount(kTicketCountPath), 1);
        // Trimmed and lowered, "  Root " gives the same picture name as "root".
        ovtest::saveShot(*m_window, QStringLiteral("admin-hub-") + role.trimmed().toLower());
    }
}

void TestAdminHub::demotedAdministratorGetsTheNoticeAtOnce()
{
    signInAs(QStringLiteral("admin"));
    AdminScreen* hub = openHub();
    QVERIFY(hub);
    QCOMPARE(hub->cards().size(), 6);
    // One request from the session start and one from the opening hub.
    QTRY_COMPARE(f->server().requestCount(kForumCountPath), 2);

    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
    // Changing the server's data tells the client nothing; the profile refresh does. The checks
    // below don't wait, so the hub must have changed by the time the refresh ends.
    runTask(AuthState::instance().refreshProfile());
    QVERIFY(hub->showsNoAccess());
    QVERIFY(hub->cards().isEmpty());
    QCOMPARE(noticeText(hub), QStringLiteral("You do not have administrator access."));
    // Nothing more is asked for the demoted user, even by an old card's action.
    f->server().clearRequests();
    hub->openCard(AdminScreen::Card::pendingForums);
    runTask(hub->refreshPendingForumCount(true));
    QTest::qWait(100);
    QCOMPARE(administrativeRequests(f->server()), 0);

    // Promoted to root, the hub offers the server settings as well.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("root")));
    runTask(AuthState::instance().refreshProfile());
    // The same hub goes back from the notice to cards: the six of an administrator and the server
    // settings.
    QCOMPARE(hub->cards().size(), 7);
}

void TestAdminHub::badgeShowsTheCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("alert");
    // QtTest turns a plain literal into a QString, so it fits the text column.
    QTest::newRow("none: neutral 0") << 0 << "0" << false;
    QTest::newRow("one") << 1 << "1" << true;
    QTest::newRow("five") << 5 << "5" << true;
    QTest::newRow("99 still in full") << 99 << "99" << true;
    QTest::newRow("100 capped") << 100 << "99+" << true;
    QTest::newRow("far above") << 123456 << "99+" << true;
}

void TestAdminHub::badgeShowsTheCount()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(bool, alert);
    signInAs(QStringLiteral("admin"));
    AdminScreen* hub = openHub();
    QVERIFY(hub);
    // The opening refresh has to be over first, or its answer could replace the count set by hand
    // below.
    QTRY_COMPARE(f->server().requestCount(kForumCountPath), 2);
    QTRY_VERIFY(!forums().isLoading());

    // The hub's badge follows the shared service without a reload of its own.
    forums().setPendingCount(count);
    QCOMPARE(hub->forumBadge()->text(), text);
    QCOMPARE(hub->forumBadge()->isAlert(), alert);
    // The sheet is searched for the colour written as #AARRGGBB, so the badge has to write it in
    // that form. Zero takes the neutral surface colour, any other count in the table the error
    // colour.
    QVERIFY(hub->forumBadge()->styleSheet().contains(
        KitStyle::color(hub, alert ? KitRole::error : KitRole::surfaceContainerHighest).name(QColor::HexArgb)));
    // A badge made with the count draws the same.
    AdminCountBadge standalone(count);
    QCOMPARE(standalone.text(), text);
    QCOMPARE(standalone.isAlert(), alert);
}

void TestAdminHub::cardWidthFollowsTheBody_data()
{
    QTest::addColumn<QString>("layoutMode");
    QTest::addColumn<int>("windowWidth"); // the body is this, at most 960
    QTest::addColumn<int>("cardWidth");
    QTest::addColumn<bool>("sideBySide");
    // The cards share the body less 32 for the sides, and a pair has a gap of 16 between. For 960
    // that is (960 - 32 - 16) / 2 = 456.
    QTest::newRow("960 body in a 1400 window: two per row") << "auto" << 1400 << 456 << true;
    QTest::newRow("960 body exactly") << "auto" << 960 << 456 << true;
    QTest::newRow("600 body is wide (threshold)") << "auto" << 600 << 276 << true;
    // One pixel below the threshold the card takes the whole row, 599 - 32 = 567, while at 600 a
    // pair gets (600 - 48) / 2 = 276 each.
    QTest::newRow("599 body is narrow") << "auto" << 599 << 567 << false;
    QTest::newRow("500 body: one per row") << "auto" << 500 << 468 << false;
    // The window is 1400 but the body stops at 960, so a single card is 960 - 32 = 928 wide.
    QTest::newRow("forced narrow at 960") << "forceNarrow" << 1400 << 928 << false;
    QTest::newRow("forced wide at 500") << "forceWide" << 500 << 226 << true;
}

void TestAdminHub::cardWidthFollowsTheBody()
{
    QFETCH(QString, layoutMode);
    QFETCH(int, windowWidth);
    QFETCH(int, cardWidth);
    QFETCH(bool, sideBySide);
    // Set before cardWidthFor is called, since the result depends on the mode as well: 960 gives
    // 456 in auto and 928 when forced narrow.
    SettingsService::instance().setValue(QStringLiteral("layoutMode"), layoutMode);
    const int body = std::min(windowWidth, AdminScreen::kMaxContentWidth);
    QCOMPARE(AdminScreen::cardWidthFor(body), double(cardWidth));

    signInAs(QStringLiteral("root"));
    AdminScreen* hub = openHub(windowWidth);
    QVERIFY(hub);
    const QList<AdminActionCard*> cards = hub->cards();
    QCOMPARE(cards.size(), 7);
    // Only the first width is waited for; once the layout has settled, the other positions can be
    // read directly.
    QTRY_COMPARE(cards.first()->width(), cardWidth);
    QCOMPARE(cards.at(1)->width(), cardWidth);
    QCOMPARE(cards.at(0)->y() == cards.at(1)->y(), sideBySide);
    // Seven cards: four rows side by side, seven rows one by one; none overlaps.
    QSet<int> rows;
    // Cards in one row share their y, so the number of distinct values is the number of rows.
    for (AdminActionCard* card : cards)
        rows.insert(card->y());
    QCOMPARE(rows.size(), sideBySide ? 4 : 7);
    // Left edges lie one card and one gap apart, for example 456 + 16 = 472.
    if (sideBySide) QCOMPARE(cards.at(1)->x() - cards.at(0)->x(), cardWidth + 16);
}

void TestAdminHub::refreshButtonShowsProgressAndReportsFailure()
{
    signInAs(QStringLiteral("admin"));
    AdminScreen* hub = openHub();
    QVERIFY(hub);
    QTRY_COMPARE(f->server().requestCount(kForumCountPath), 2);
    QTRY_COMPARE(f->server().requestCount(kTicketCountPath), 2);
    QTRY_VERIFY(!forums().isLoading());
    // A known count, set after the opening refresh has ended, to be found again after the failure.
    forums().setPendingCount(5);
    QVERIFY(hub->refreshButton()->isEnabled());
    QCOMPARE(hub->refreshButton()->toolTip(), QStringLiteral("Retry"));

    // The server cannot answer: the refresh fails slowly.
    ovtest::TestServer::Fault fault;
    // The delay keeps the refresh running long enough to look at the disabled button and the
    // spinner.
    fault.delayMs = 400;
    fault.dropConnection = true;
    fault.times = 2; // a dropped keep-alive request is sent once more
    f->server().injectFault(kForumCountPath, fault);
    QTest::mouseClick(hub->refreshButton(), Qt::LeftButton);
    QTRY_VERIFY(forums().isLoading());
    QVERIFY(!hub->refreshButton()->isEnabled());
    // The pointer is used again after the refresh, so the spinner has to be hidden then, not
    // deleted.
    auto* spinner = hub->refreshButton()->findChild<QWidget*>(QStringLiteral("adminHubRefreshSpinner"));
    QVERIFY(spinner && spinner->isVisible());
    ovtest::saveShot(*m_window, QStringLiteral("admin-hub-refreshing"));

    QTRY_VERIFY_WITH_TIMEOUT(!forums().isLoading(), 10000);
    QTRY_COMPARE(OrvaneSnackbarService::instance().message(),
                 std::optional(QStringLiteral("Failed to load pending forums")));
    QCOMPARE(hub->forumBadge()->text(), QStringLiteral("5")); // the old count stays
    QVERIFY(hub->refreshButton()->isEnabled());
    QVERIFY(!spinner->isVisible());
    // The button asks only for the forum counter.
    QCOMPARE(f->server().requestCount(kTicketCountPath), 2);
}

void TestAdminHub::failedRefreshOnOpeningStaysSilent()
{
    // The session's first request is answered normally; the fault comes after it and so meets the
    // hub's own refresh.
    signInAs(QStringLiteral("admin"));
    ovtest::TestServer::Fault fault;
    fault.dropConnection = true;
    fault.times = 2;
    f->server().injectFault(kForumCountPath, fault);
    // Set before the hub opens, so the badge starts at 3 and has to keep it through the failure.
    forums().setPendingCount(3);
    AdminScreen* hub = openHub();
    QVERIFY(hub);
    // A dropped request may be sent again, so only a lower bound is certain: one from the session
    // start and at least one from the hub.
    QTRY_VERIFY(f->server().requestCount(kForumCountPath) >= 2);
    // Not loading alone would also be true before the refresh starts; the error shows that it ran
    // and failed.
    QTRY_VERIFY_WITH_TIMEOUT(!forums().isLoading() && forums().error(), 10000);
    QTest::qWait(50);
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::nullopt);
    QCOMPARE(hub->forumBadge()->text(), QStringLiteral("3"));
}

ORVANE_TEST_MAIN(TestAdminHub)
#include "tst_features_admin_hub.moc"
