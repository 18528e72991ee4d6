// Account management in the composed program: root opens the page from its
// route, changes a user's role through the row menu and the role sheet, opens
// that user's devices and comes back. With ORVANE_SHOT_DIR set the frames are
// saved there.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "features/account/session_devices_screen.h"
#include "features/admin/account_management_screen.h"
#include "features/admin/account_role_sheet.h"
#include "features/app_composition.h"
#include "features/main/main_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/orvane_snackbar_service.h"

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Opens the row's menu from its button and picks the entry; false when the
// menu or the entry did not show up.
bool pickRowMenuEntry(QWidget* row, const QString& key)
{
    auto* more = row->findChild<QToolButton*>(QStringLiteral("accountRowMore"));
    if (!more) return false;
    QTest::mouseClick(more, Qt::LeftButton);
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 5000))
        return false;
    QAction* picked = nullptr;
    for (QAction* action : menu->actions())
        if (action->data().toString() == key && action->isEnabled()) picked = action;
    if (!picked) return false;
    // As a click on the entry does: the menu closes, then the entry runs.
    menu->hide();
    picked->trigger();
    return true;
}

} // namespace

class TestAccountManagementRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rootChangesARoleAndOpensTheDevices();

private:
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
};

void TestAccountManagementRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    QVERIFY(m_f->server().addUser(QStringLiteral("rooty"), QStringLiteral("root-password"), QStringLiteral("root")) >
            0);
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestAccountManagementRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

void TestAccountManagementRoad::rootChangesARoleAndOpensTheDevices()
{
    QVERIFY(m_f->signInAgainAs(QStringLiteral("rooty"), QStringLiteral("root-password")));
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<MainScreen>(*m_app), 10000);
    m_app->router()->push(QStringLiteral("/admin/account-management"));
    AccountManagementScreen* screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = scenario::shownIn<AccountManagementScreen>(*m_app)) && !screen->isLoading(),
                             10000);
    const QString bob = QString::number(m_f->bob);
    QTRY_VERIFY_WITH_TIMEOUT(screen->rowFor(bob) && screen->rowFor(bob)->isVisible(), 10000);
    QTest::qWait(400); // the page transition
    ovtest::saveShot(*m_app, QStringLiteral("account-road-1-list"));

    // Change Role: the sheet offers root's four roles, bob's own marked.
    QVERIFY(pickRowMenuEntry(screen->rowFor(bob), QStringLiteral("role")));
    AccountRoleSheet* sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = scenario::shownIn<AccountRoleSheet>(*m_app)), 5000);
    QCOMPARE(sheet->rows().size(), 4);
    QVERIFY(sheet->rowFor(QStringLiteral("user"))->property("current").toBool());
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("account-road-2-role-sheet"));
    QTest::mouseClick(sheet->rowFor(QStringLiteral("banned")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(OrvaneSnackbarService::instance().message(),
                              std::optional(QStringLiteral("bob: role changed to Banned")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(screen->rowFor(bob) &&
                                 screen->rowFor(bob)->findChild<QLabel*>(QStringLiteral("accountRowRole"))->text() ==
                                     u"Banned",
                             5000);
    const OvJson sent = m_f->session.bodiesOf(QStringLiteral("/auth/change_auth")).constLast();
    QCOMPARE(sent.value("new_auth", std::string()), "banned");

    // View Devices opens bob's devices, and the way back returns to the list.
    QVERIFY(pickRowMenuEntry(screen->rowFor(bob), QStringLiteral("devices")));
    SessionDevicesScreen* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = scenario::shownIn<SessionDevicesScreen>(*m_app)), 5000);
    QCOMPARE(page->targetUid(), std::optional<qint64>(m_f->bob));
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("account-road-3-devices"));
    QVERIFY(m_app->router()->back());
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<AccountManagementScreen>(*m_app) == screen, 5000);
    QVERIFY(m_app->router()->canGoBack()); // the list has its own way back too
}

ORVANE_TEST_MAIN(TestAccountManagementRoad)
#include "tst_features_account_management_road.moc"
