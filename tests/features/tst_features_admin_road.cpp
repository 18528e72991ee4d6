// The administration area in the composed program: root finds seven cards on
// the hub, each opens its page and the way back returns to the hub (with the
// matching counter refreshed); the file page lists the server's files and
// force-deletes one after the question; an administrator finds six cards; an
// administrator demoted on the server gets the notice at once and nothing more
// is asked of the server. Root's unsaved server settings survive the Admin
// section chosen again until root agrees to discard them. With ORVANE_SHOT_DIR
// set the frames are saved there.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/admin/admin_file_management_screen.h"
#include "features/admin/admin_screen.h"
#include "features/app_composition.h"
#include "features/main/main_screen.h"
#include "features/server_settings/server_settings_editor.h"
#include "features/server_settings/server_settings_screen.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/admin_page_kit.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/text_controller.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>

namespace {

const QString kPendingForumsPath = QStringLiteral("/forum/get_approving_forum_list");
const QString kPendingTicketsPath = QStringLiteral("/ticket/pending_count");

OrvaneAlertDialog* openDialogIn(QWidget& root)
{
    for (OrvaneDialogOverlay* layer : root.findChildren<OrvaneDialogOverlay*>()) {
        if (layer->isVisible() && !layer->isClosing()) return qobject_cast<OrvaneAlertDialog*>(layer->body());
    }
    return nullptr;
}

int managementRequests(ovtest::TestServer& server)
{
    int count = 0;
    for (const auto& request : server.requests()) {
        if (request.path.startsWith(u"/file/admin") || request.path.startsWith(u"/auth/manage") ||
            request.path.startsWith(u"/auth/server_settings") || request.path == kPendingForumsPath ||
            request.path == kPendingTicketsPath)
            ++count;
    }
    return count;
}

} // namespace

class TestAdminRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rootWalksEveryCardAndDeletesAFile();
    void adminChosenAgainAsksBeforeDroppingEdits();
    void administratorSeesSixCardsUntilDemoted();

private:
    AdminScreen* openHub();
    bool openAndComeBack(AdminScreen* hub, AdminScreen::Card card, const QString& path);

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    qint64 m_admin = 0;
};

void TestAdminRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QString locale = qEnvironmentVariable("ORVANE_SHOT_LOCALE");
    AppLocalizations::setCurrent(
        &AppLocalizations::forKind(locale == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    // The program signs in with a session of its own: the fixture's would poll the counters too.
    m_f->sessions.end();
    m_admin = m_f->server().addUser(QStringLiteral("admin"), QStringLiteral("admin-password"), QStringLiteral("admin"));
    QVERIFY(m_admin > 0);
    QVERIFY(m_f->server().addUser(QStringLiteral("root"), QStringLiteral("root-password"), QStringLiteral("root")) > 0);
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestAdminRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

// The hub in a window wide enough that its body gets the full 960 px.
AdminScreen* TestAdminRoad::openHub()
{
    m_app = scenario::openSignedInApp(QSize(1400, 900));
    if (!m_app) return nullptr;
    if (!QTest::qWaitFor([&] { return scenario::shownIn<MainScreen>(*m_app) != nullptr; }, 10000)) return nullptr;
    m_app->router()->go(QStringLiteral("/admin"));
    AdminScreen* hub = nullptr;
    (void)QTest::qWaitFor([&] { return (hub = scenario::shownIn<AdminScreen>(*m_app)) != nullptr; }, 10000);
    return hub;
}

// Taps the card, waits for its page, presses the page's back control and
// waits until the hub has refreshed what coming back refreshes.
bool TestAdminRoad::openAndComeBack(AdminScreen* hub, AdminScreen::Card card, const QString& path)
{
    AppRouter* router = m_app->router();
    QSignalSpy returned(hub, &AdminScreen::returnedFromCard);
    QTest::mouseClick(hub->card(card), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return router->currentPath() == path; }, 10000)) return false;
    QTest::qWait(400); // the page transition
    QWidget* page = router->currentPage();
    auto* back = page ? page->findChild<QToolButton*>(QStringLiteral("routeBackButton")) : nullptr;
    if (!back || !back->isVisible()) return false;
    QTest::mouseClick(back, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return router->currentPath() == u"/admin" && hub->isVisible(); }, 10000)) return false;
    return QTest::qWaitFor([&] { return !returned.isEmpty(); }, 10000);
}

void TestAdminRoad::rootWalksEveryCardAndDeletesAFile()
{
    QVERIFY(m_f->signInAgainAs(QStringLiteral("root"), QStringLiteral("root-password")));
    AdminScreen* hub = openHub();
    QVERIFY(hub);
    QVERIFY(!hub->showsNoAccess());
    QCOMPARE(hub->cards().size(), 7);
    QCOMPARE(hub->cardKinds().last(), AdminScreen::Card::serverSettings);
    QTRY_COMPARE(hub->scaffold()->body()->width(), AdminScreen::kMaxContentWidth);
    QTRY_COMPARE(hub->cards().first()->width(), 456);
    QCOMPARE(hub->cards().at(0)->y(), hub->cards().at(1)->y());
    QTRY_VERIFY(m_f->server().requestCount(kPendingForumsPath) >= 1 &&
                m_f->server().requestCount(kPendingTicketsPath) >= 1);
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("admin-road-1-hub-root"));

    // Every card with a page of its own opens it, and the way back leads to
    // the hub, which refreshes the counter that page may have changed.
    struct Visit {
        AdminScreen::Card card;
        QString path;
        int forumRefreshes;
        int ticketRefreshes;
    };
    const QList<Visit> visits = {
        {AdminScreen::Card::pendingForums, QStringLiteral("/admin/pending-forums"), 1, 0},
        {AdminScreen::Card::ticketQueue, QStringLiteral("/admin/tickets"), 0, 1},
        {AdminScreen::Card::defaultAssets, QStringLiteral("/admin/default-assets"), 1, 0},
        {AdminScreen::Card::accounts, QStringLiteral("/admin/account-management"), 0, 0},
        {AdminScreen::Card::serverSettings, QStringLiteral("/admin/server-settings"), 1, 0},
    };
    for (const Visit& visit : visits) {
        // Requests the opened page makes itself are left out of the count.
        const int forumsBefore = m_f->server().requestCount(kPendingForumsPath);
        const int ticketsBefore = m_f->server().requestCount(kPendingTicketsPath);
        const bool pageForums = visit.card == AdminScreen::Card::pendingForums;
        const bool pageTickets = visit.card == AdminScreen::Card::ticketQueue;
        QVERIFY2(openAndComeBack(hub, visit.card, visit.path), qPrintable(visit.path));
        if (!pageForums)
            QCOMPARE(m_f->server().requestCount(kPendingForumsPath) - forumsBefore, visit.forumRefreshes);
        else
            QVERIFY(m_f->server().requestCount(kPendingForumsPath) - forumsBefore >= 2); // the queue, then the counter
        if (!pageTickets)
            QCOMPARE(m_f->server().requestCount(kPendingTicketsPath) - ticketsBefore, visit.ticketRefreshes);
        else
            QVERIFY(m_f->server().requestCount(kPendingTicketsPath) - ticketsBefore >= 1);
    }

    // Announcements is another section of the main navigation.
    QTest::mouseClick(hub->card(AdminScreen::Card::announcements), Qt::LeftButton);
    QTRY_COMPARE(m_app->router()->currentPath(), QStringLiteral("/announcement"));
    m_app->router()->go(QStringLiteral("/admin"));
    QTRY_VERIFY((hub = scenario::shownIn<AdminScreen>(*m_app)));
    QTRY_VERIFY(!hub->showsNoAccess());

    // File management: a page over the hub with the server's files.
    QTest::mouseClick(hub->card(AdminScreen::Card::files), Qt::LeftButton);
    AdminFileManagementScreen* files = nullptr;
    QTRY_VERIFY((files = hub->fileManagement()) && files->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!files->isLoading(), 10000);
    const int before = files->rows().size();
    QVERIFY(before > 0);
    AdminFileRow* victim = files->rowFor(QStringLiteral("bob-notes.txt"));
    QVERIFY(victim);
    QTest::qWait(300);
    // The page on its own.
    ovtest::saveShot(*files, QStringLiteral("admin-road-2-files"));

    QTest::mouseClick(victim->forceDeleteButton(), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialogIn(*m_app)));
    ovtest::saveShot(*m_app, QStringLiteral("admin-road-3-force-delete"));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!files->isLoading() && !files->rowFor(QStringLiteral("bob-notes.txt")), 10000);
    QCOMPARE(files->rows().size(), before - 1);
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional(QStringLiteral("Force deleted: bob-notes.txt")));

    // Its back button returns to the hub.
    QPointer<AdminFileManagementScreen> guarded(files);
    QTest::mouseClick(files->backButton(), Qt::LeftButton);
    QTRY_VERIFY(!guarded);
    QVERIFY(hub->isVisible());
    QCOMPARE(m_app->router()->currentPath(), QStringLiteral("/admin"));
}

void TestAdminRoad::adminChosenAgainAsksBeforeDroppingEdits()
{
    AdminScreen* hub = openHub();
    QVERIFY(hub);
    AppRouter* router = m_app->router();
    QTest::mouseClick(hub->card(AdminScreen::Card::serverSettings), Qt::LeftButton);
    QTRY_COMPARE(router->currentPath(), QStringLiteral("/admin/server-settings"));
    ServerSettingsScreen* settings = nullptr;
    QTRY_VERIFY((settings = scenario::shownIn<ServerSettingsScreen>(*m_app)));
    QTRY_COMPARE_WITH_TIMEOUT(settings->view(), ServerSettingsScreen::View::editor, 10000);
    QWidget* field = settings->fieldWidget(QStringLiteral("serverName"));
    QVERIFY(field);
    auto* name = field->findChild<QLineEdit*>(QStringLiteral("serverSettingLine"));
    QVERIFY(name);
    QTest::keyClicks(name, QStringLiteral(" beta"));
    QTRY_VERIFY(settings->editor()->isDirty());

    // Admin chosen again: the question first; Cancel keeps the edits.
    QVERIFY(scenario::tapSection(*m_app, QStringLiteral("/admin")));
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialogIn(*m_app)));
    QCOMPARE(dialog->actionButtons().at(1)->text(), QStringLiteral("Discard changes"));
    QTest::mouseClick(dialog->actionButtons().at(0), Qt::LeftButton);
    // The answer comes once the question has finished closing.
    QTRY_VERIFY(m_app->findChildren<OrvaneDialogOverlay*>().isEmpty());
    QCOMPARE(router->currentPath(), QStringLiteral("/admin/server-settings"));
    QVERIFY(settings->editor()->isDirty());
    QVERIFY(name->text().endsWith(QStringLiteral(" beta")));

    // Asked again and agreed: the section starts over on the hub. (A second
    // press within the double-click time would be a double click.)
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QVERIFY(scenario::tapSection(*m_app, QStringLiteral("/admin")));
    QTRY_VERIFY((dialog = openDialogIn(*m_app)));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE(router->currentPath(), QStringLiteral("/admin"));
    QTRY_VERIFY(scenario::shownIn<AdminScreen>(*m_app));
}

void TestAdminRoad::administratorSeesSixCardsUntilDemoted()
{
    m_app.reset();
    QVERIFY(m_f->signInAgainAs(QStringLiteral("admin"), QStringLiteral("admin-password")));
    AdminScreen* hub = openHub();
    QVERIFY(hub);
    QCOMPARE(hub->cards().size(), 6);
    QVERIFY(!hub->card(AdminScreen::Card::serverSettings));
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("admin-road-4-hub-admin"));

    // Demoted on the server: the hub shows the notice as soon as the own
    // profile says so, and nothing administrative is asked any more.
    QVERIFY(m_f->server().data().setUserStat(m_admin, QStringLiteral("user")));
    m_f->server().clearRequests();
    QCoro::waitFor(AuthState::instance().refreshProfile());
    QTRY_VERIFY(hub->showsNoAccess());
    QVERIFY(hub->isVisible());
    QWidget* notice = nullptr;
    QTRY_VERIFY((notice = hub->findChild<QWidget*>(QStringLiteral("adminNoAccess"))) && notice->isVisible());
    QCOMPARE(notice->findChild<QLabel*>(QStringLiteral("emptyStateTitle"))->text(),
             QStringLiteral("You do not have administrator access."));
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("admin-road-5-no-access"));
    QCOMPARE(managementRequests(m_f->server()), 0);
}

ORVANE_TEST_MAIN(TestAdminRoad)
#include "tst_features_admin_road.moc"
