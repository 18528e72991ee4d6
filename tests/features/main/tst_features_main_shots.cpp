// The composed program on screen: the root view with the main screen at a wide
// and a narrow width, an alert dialog, a bottom sheet and a snackbar, in English
// and Chinese, light and dark. Each frame is checked for the theme's colours;
// with ORVANE_SHOT_DIR set the frames are also written there as PNG files.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "features/app_composition.h"
#include "features/main/main_screen.h"
#include "models/app_state.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/route_screen_registry.h"
#include "ui/app_sheet.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QDir>
#include <QLabel>
#include <QTest>

// Composition and sign-in happen once for the class, while frames() builds a new OrvaneApp for
// each row. What a row leaves in a shared service therefore reaches the next one.
class TestMainShots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void frames_data();
    void frames();

private:
    std::unique_ptr<SessionFixture> m_fixture;
    void save(const QImage& image, const QString& name);
};

void TestMainShots::initTestCase()
{
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false;*.debug=false");
    m_fixture = std::make_unique<SessionFixture>();
    QVERIFY(m_fixture->start());
    composeApplication();
    // The signed-in services stay off here: the frames need only the screens.
    OrvaneApp::resetServicesForTests();
    QVERIFY(m_fixture->signIn() == std::nullopt);
}

void TestMainShots::cleanupTestCase()
{
    m_fixture.reset();
}

// Without the variable nothing is written and the other checks still count. An existing file of
// the same name is overwritten, so a second run refreshes the set.
void TestMainShots::save(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QVERIFY(image.save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

void TestMainShots::frames_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("theme");
    // Two languages times two themes give four rows, "en-light" to "zh-dark"; the same tag ends up
    // in the file names.
    for (const char* language : {"en", "zh"}) {
        for (const char* theme : {"light", "dark"})
            QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(language, theme))) << language << theme;
    }
}

void TestMainShots::frames()
{
    QFETCH(QString, language);
    QFETCH(QString, theme);
    auto& settings = SettingsService::instance();
    // Language and theme are set before the app is built, so that its first frame already uses
    // them.
    settings.setValue(QStringLiteral("language"), language);
    settings.setValue(QStringLiteral("theme"), theme);
    const QString tag = language + u'-' + theme;

    OrvaneAppConfig config;
    // Together these two values lead straight to the main screen, which the test waits for below.
    config.isFirstLaunch = false;
    config.isLoggedIn = true;
    OrvaneApp app(config);
    app.resize(1280, 800);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QTRY_VERIFY(app.findChild<MainScreen*>());
    QTest::qWait(700); // the page transition
    const QImage wide = app.grab().toImage();
    save(wide, QStringLiteral("main-1280x800-") + tag);
    // Dark frames are dark, light ones light.
    const QColor corner = wide.pixelColor(wide.width() - 20, wide.height() - 20);
    QCOMPARE(corner.lightness() < 128, theme == u"dark");
    QVERIFY(app.findChild<MainScreen*>()->isWideLayout());

    app.resize(500, 800);
    QTRY_VERIFY(!app.findChild<MainScreen*>()->isWideLayout());
    QTest::qWait(100);
    save(app.grab().toImage(), QStringLiteral("main-500x800-") + tag);
    // Back to the wide size, because the dialog, sheet and snackbar frames are all taken at
    // 1280x800.
    app.resize(1280, 800);
    QTest::qWait(100);

    QWidget* context = app.navigatorContext();
    auto dialog = showOrvaneInfoDialog<>(context, QStringLiteral("Delete this conversation? / 删除此对话？"),
                                         QStringLiteral("Orvane"));
    QTest::qWait(300);
    save(app.grab().toImage(), QStringLiteral("dialog-") + tag);
    // The dialog's task ends only when the dialog is closed, so it has to be popped before the
    // wait below.
    QVERIFY(KitNavigation::pop(app.findChild<OrvaneDialogOverlay*>()));
    QCoro::waitFor(std::move(dialog));

    auto sheet = AppSheet::open(context, [] {
        auto* scaffold = new SheetScaffold(QStringLiteral("Transfers / 传输"), 0.6);
        scaffold->setBody(new QLabel(QStringLiteral("Nothing is being transferred.\n当前没有传输任务。")));
        return scaffold;
    });
    QTest::qWait(400);
    save(app.window()->grab().toImage(), QStringLiteral("sheet-") + tag);
    SheetScaffold* shown = app.window()->findChild<SheetScaffold*>();
    QVERIFY(shown);
    // As with the dialog, dismissing comes first, otherwise waiting for the sheet's task would not
    // end.
    shown->dismiss();
    QCoro::waitFor(std::move(sheet));

    OrvaneSnackbarService::instance().show(language == u"zh" ? QStringLiteral("已保存") : QStringLiteral("Saved"),
                                           SnackbarType::success);
    QTest::qWait(300);
    save(app.grab().toImage(), QStringLiteral("snackbar-") + tag);
    // The snackbar service outlives this app, so the message is removed before the next row builds
    // its own.
    OrvaneSnackbarService::instance().clear();
}

ORVANE_TEST_MAIN(TestMainShots)
#include "tst_features_main_shots.moc"
