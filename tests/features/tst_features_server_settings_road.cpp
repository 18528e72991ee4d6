// The server settings in the composed program: the root account opens the
// page through the router, edits the form, is asked before Esc or the back
// control drop the edits, saves, and leaves without a question once nothing
// is unsaved. With ORVANE_SHOT_DIR set the frames are saved there.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "features/app_composition.h"
#include "features/main/main_screen.h"
#include "features/server_settings/server_settings_editor.h"
#include "features/server_settings/server_settings_frame.h"
#include "features/server_settings/server_settings_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/kit_button.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace {

// Signs in as a root user and follows the settings form through cancel, save, discard and a leave
// without edits, in a single test whose steps build on each other. openPage is called twice, as
// the page is destroyed when it is left; a QPointer turning null is the sign that it has gone.
// questionButton returns the button with exactly the given label from the dialog now shown, or
// null without such a dialog or button, so it serves both to poll for the question and to find
// what to click.
QAbstractButton* questionButton(QWidget& root, const QString& text)
{
    OrvaneAlertDialog* dialog = scenario::shownIn<OrvaneAlertDialog>(root);
    if (!dialog) return nullptr;
    for (QAbstractButton* button : dialog->actionButtons()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

} // namespace

class TestServerSettingsRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rootEditsIsAskedBeforeLeavingAndSaves();

private:
    ServerSettingsScreen* openPage();

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
};

void TestServerSettingsRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    QVERIFY(m_f->server().addUser(QStringLiteral("keeper"), QStringLiteral("keeper-password"), QStringLiteral("root")) >
            0);
    // Set before the page is opened, because the test expects the form to start with this name.
    m_f->server().info()["server_name"] = "Harbour";
    scenario::quietFirstRunPrompts();
    composeApplication();
    // Changes the signed-in account before the test opens the app, so the app starts as the root
    // user.
    QVERIFY(m_f->signInAgainAs(QStringLiteral("keeper"), QStringLiteral("keeper-password")));
}

void TestServerSettingsRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

ServerSettingsScreen* TestServerSettingsRoad::openPage()
{
    // Pushed from the chats, so the page has a way back.
    QCoro::Task<QVariant> pushed = m_app->router()->push(QStringLiteral("/admin/server-settings"));
    Q_UNUSED(pushed)
    ServerSettingsScreen* page = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            page = scenario::shownIn<ServerSettingsScreen>(*m_app);
            // The page counts as ready only in its editor view, where callers can look up the
            // fields.
            return page && page->view() == ServerSettingsScreen::View::editor;
        },
        10000);
    return page;
}

void TestServerSettingsRoad::rootEditsIsAskedBeforeLeavingAndSaves()
{
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<MainScreen>(*m_app), 10000);
    QPointer<ServerSettingsScreen> page = openPage();
    QVERIFY(page);
    QLineEdit* name = page->fieldWidget(QStringLiteral("serverName"))->findChild<QLineEdit*>();
    QVERIFY(name);
    QCOMPARE(name->text(), QStringLiteral("Harbour"));
    // Setting a line edit's text puts the cursor at its end, so these keys append and give
    // "Harbour North".
    QTest::keyClicks(name, QStringLiteral(" North"));
    QVERIFY(page->saveBar()->unsavedNote()->isVisible());
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("server-settings-road-1-edited"));

    // Esc asks; Cancel keeps the page with the edit.
    QTest::keyClick(name, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(questionButton(*m_app, QStringLiteral("Cancel")), 5000);
    ovtest::saveShot(*m_app, QStringLiteral("server-settings-road-2-question"));
    QTest::mouseClick(questionButton(*m_app, QStringLiteral("Cancel")), Qt::LeftButton);
    QTRY_VERIFY(!scenario::shownIn<OrvaneAlertDialog>(*m_app));
    QVERIFY(page);
    QCOMPARE(m_app->router()->currentPage(), page.data());
    QCOMPARE(name->text(), QStringLiteral("Harbour North"));

    // Save: the server takes the name and the page is clean again.
    QTest::mouseClick(page->saveBar()->saveButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(OrvaneSnackbarService::instance().message(),
                              std::optional(QStringLiteral("Server settings updated")), 10000);
    QTRY_COMPARE(page->view(), ServerSettingsScreen::View::editor);
    // Read from the server and not from the form, which would show the typed name even if the save
    // had never arrived.
    QCOMPARE(QString::fromStdString(m_f->server().info()["server_name"].get<std::string>()),
             QStringLiteral("Harbour North"));
    QVERIFY(!page->editor()->isDirty());

    // Another edit, then the back control: "Discard changes" leaves.
    name = page->fieldWidget(QStringLiteral("serverName"))->findChild<QLineEdit*>();
    QTest::keyClicks(name, QStringLiteral("!"));
    QVERIFY(page->editor()->isDirty());
    QToolButton* back = nullptr;
    // More than one back button can carry this name within the page, so a visible one is taken.
    for (QToolButton* button : page->findChildren<QToolButton*>(QStringLiteral("routeBackButton"))) {
        if (button->isVisible()) back = button;
    }
    QVERIFY(back);
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(questionButton(*m_app, QStringLiteral("Discard changes")), 5000);
    QTest::mouseClick(questionButton(*m_app, QStringLiteral("Discard changes")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page, 5000);
    QVERIFY(m_app->router()->currentPath() != QStringLiteral("/admin/server-settings"));
    // The discarded exclamation mark must not have reached the server.
    QCOMPARE(QString::fromStdString(m_f->server().info()["server_name"].get<std::string>()),
             QStringLiteral("Harbour North"));

    // Without unsaved edits Esc leaves at once.
    page = openPage();
    QVERIFY(page);
    // The form was just loaded and nothing was typed, so Esc must close the page by itself; the
    // last check makes sure that no question is left open.
    QTest::keyClick(page->fieldWidget(QStringLiteral("serverName"))->findChild<QLineEdit*>(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!page, 5000);
    QVERIFY(!scenario::shownIn<OrvaneAlertDialog>(*m_app));
}

ORVANE_TEST_MAIN(TestServerSettingsRoad)
#include "tst_features_server_settings_road.moc"
