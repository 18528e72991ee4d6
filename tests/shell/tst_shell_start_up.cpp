// The start-up's recovery steps on real files and the whole body in a real
// main window.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "shell/app_foreground_service.h"
#include "shell/orvane_app.h"
#include "shell/start_up.h"
#include "shell/start_up_services.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace {

// The start-up's window services, recorded: which steps ran in order, the
// single-instance answer and the exit it asked for, and the tray answer.
class RecordingStartUpServices : public StartUpServices
{
public:
    // True by default, so a test begins as the first instance; the second-instance test flips it.
    bool acquiresSingleInstance = true;
    bool leftInTray = false;
    bool trayWasRead = false;
    // Empty until an exit is requested. The recorded exit returns to its caller instead of ending
    // the process, so the test can go on and inspect what the body did.
    std::optional<int> exitCode;
    QStringList calls;

    bool tryAcquireSingleInstance() override { return acquiresSingleInstance; }
    void exitProcess(int code) override { exitCode = code; }
    QCoro::Task<void> lockServiceInit() override
    {
        // Finishes without suspending; the co_return is what makes this a coroutine that a caller
        // can await.
        calls << "lock";
        co_return;
    }
    void desktopLifecycleInitialize(QWidget*) override { calls << "lifecycle"; }
    bool wasInTray() override
    {
        // Kept out of the calls list, because bodyShowsTheRootView compares that list as a whole
        // and expects just the four other steps.
        trayWasRead = true;
        return leftInTray;
    }
    void afterWindowReady(QWidget*) override { calls << "ready"; }
    void restoreWindowState(QWidget*) override { calls << "restore"; }
};

} // namespace

// QTest calls init and cleanup around every test and every data row, so each row gets a new
// recorder and a settings service pointed at the same path in m_dir.
class TestStartUp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void repairPreferences_data();
    void repairPreferences();
    void windowSize_data();
    void windowSize();
    void windowPositionReset_data();
    void windowPositionReset();
    void secondInstanceEndsBeforeAnythingStarts();
    void bodyShowsTheRootView();
    void corruptPreferencesReachTheRootView();

private:
    QTemporaryDir m_dir;
    // Owned here; StartUp is handed only the raw pointer. The recorder therefore has to outlive a
    // run, and cleanup takes it out of StartUp before the next init destroys it.
    std::unique_ptr<RecordingStartUpServices> m_services;
    QString prefsPath() const { return m_dir.filePath(QStringLiteral("preferences.json")); }
    void writePrefs(const QByteArray& bytes);
};

void TestStartUp::init()
{
    // The directory is shared by all rows, so leftovers go first. The "no file" row relies on
    // this, and a stale .corrupt copy could satisfy a later check.
    QFile::remove(prefsPath());
    QFile::remove(prefsPath() + QStringLiteral(".corrupt"));
    // Only points the service at the path. A test that needs stored values writes the file
    // afterwards and then lets the service load it.
    SettingsService::instance().resetForTests(prefsPath());
    m_services = std::make_unique<RecordingStartUpServices>();
    StartUp::resetServicesForTests();
    StartUp::setServices(m_services.get());
    AppForegroundService::instance().resetForTests();
}

void TestStartUp::cleanup()
{
    StartUp::resetServicesForTests();
}

void TestStartUp::writePrefs(const QByteArray& bytes)
{
    QFile file(prefsPath());
    // QVERIFY returns from this helper only, not from the calling test, which carries on although
    // the failure is recorded.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is closed when it goes out of scope, so the bytes are on disk once the helper
    // returns.
    file.write(bytes);
}

void TestStartUp::repairPreferences_data()
{
    QTest::addColumn<QByteArray>("content"); // "<none>": no file
    QTest::addColumn<bool>("rewritten");

    QTest::newRow("no file") << QByteArray("<none>") << false;
    QTest::newRow("an object") << QByteArray(R"({"theme":"dark"})") << false;
    // Whitespace alone is not treated as damage: the file keeps these bytes and gets no .corrupt
    // copy.
    QTest::newRow("blank") << QByteArray(" \n\t") << false;
    QTest::newRow("an array") << QByteArray("[1,2]") << true;
    QTest::newRow("a number") << QByteArray("42") << true;
    QTest::newRow("null") << QByteArray("null") << true;
    // Opens like an object but never closes, so it takes the parse failure path rather than the
    // wrong root path, and is rewritten all the same.
    QTest::newRow("cut off") << QByteArray(R"({"theme":"da)") << true;
    // Reported as an error but left untouched, unlike text that decodes and then fails to parse.
    QTest::newRow("not utf-8") << QByteArray("{\"a\":\"\xff\xfe\"}") << false;
}

void TestStartUp::repairPreferences()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, rewritten);
    if (content != "<none>") writePrefs(content);
    // An expected message that never arrives fails the test, so each of these three conditions
    // must pick just the rows that log it, and must be set up before the call.
    if (content.startsWith('[') || content == "42" || content == "null")
        QTest::ignoreMessage(QtWarningMsg, "Shared preferences file had an invalid root JSON value and was reset.");
    // Two rows contain "da": the valid {"theme":"dark"} and the cut off {"theme":"da. The missing
    // closing brace singles out the second.
    if (content.contains("da") && !content.endsWith('}'))
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Shared preferences JSON parse failed"));
    if (content.contains('\xff'))
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed while checking shared preferences"));

    QCOMPARE(StartUp::repairPreferencesFileIfCorrupted(prefsPath()), rewritten);
    QFile file(prefsPath());
    if (content == "<none>") {
        // The check must not create a file where there was none.
        QVERIFY(!file.exists());
        return;
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    if (rewritten) {
        QCOMPARE(now, QByteArray("{}"));
        // The damaged text is kept beside it.
        QFile aside(prefsPath() + QStringLiteral(".corrupt"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), content);
    } else {
        QCOMPARE(now, content);
    }
}

void TestStartUp::windowSize_data()
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The column holds plain doubles, so a value below -1e9 stands for a missing setting; -2e9 is
    // used for that.
    QTest::addColumn<double>("width"); // < -1e9: absent
    QTest::addColumn<double>("height");
    QTest::addColumn<QSize>("size");
    QTest::newRow("nothing saved") << -2e9 << -2e9 << QSize(1280, 800);
    // A width without a height is not used at all: 900 is dropped and both defaults apply.
    QTest::newRow("height missing") << 900.0 << -2e9 << QSize(1280, 800);
    QTest::newRow("saved") << 900.0 << 750.0 << QSize(900, 750);
    // Once both values are present they are judged separately: 300 is below the minimum width of
    // 400 and becomes 1280, while 750 stays.
    QTest::newRow("narrow width only replaced") << 300.0 << 750.0 << QSize(1280, 750);
    QTest::newRow("low height only replaced") << 900.0 << 500.0 << QSize(900, 800);
    // The limits are inclusive, so exactly 400 by 700 passes unchanged.
    QTest::newRow("minimum kept") << 400.0 << 700.0 << QSize(400, 700);
    QTest::newRow("not a number") << nan << 720.0 << QSize(1280, 720);
}

void TestStartUp::windowSize()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QSize, size);
    // Every comparison with NaN is false, so NaN is passed on as a present value and reaches the
    // code under test.
    auto opt = [](double v) { return v < -1e9 ? std::nullopt : std::optional<double>(v); };
    QCOMPARE(StartUp::windowSize(opt(width), opt(height)), size);
}

void TestStartUp::windowPositionReset_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<bool>("screenKnown");
    QTest::addColumn<bool>("reset");
    QTest::newRow("on screen") << QByteArray(R"({"window_x":100.0,"window_y":50.0})") << true << false;
    QTest::newRow("no position") << QByteArray(R"({"window_width":900.0})") << true << false;
    QTest::newRow("far right") << QByteArray(R"({"window_x":4000.0,"window_y":50.0})") << true << true;
    QTest::newRow("far left") << QByteArray(R"({"window_x":-3000.0,"window_y":0.0})") << true << true;
    // The right edge lies at -2000 + 1000 = -1000, which still counts as near enough to the 1280
    // wide screen.
    QTest::newRow("left edge, wide window still reaches in")
        << QByteArray(R"({"window_x":-2000.0,"window_y":0.0,"window_width":1000.0})") << true << false;
    QTest::newRow("far below") << QByteArray(R"({"window_x":0.0,"window_y":1700.0})") << true << true;
    QTest::newRow("integers count as numbers") << QByteArray(R"({"window_x":9000,"window_y":0})") << true << true;
    // The text x does not stop the check: y = 9000 alone is far below the 800 high screen, and
    // both keys are removed.
    QTest::newRow("text position counts as holding")
        << QByteArray(R"({"window_x":"far","window_y":9000.0})") << true << true;
    // Without a screen size there is nothing to measure against, so even x = 9000 is kept.
    QTest::newRow("screen unknown") << QByteArray(R"({"window_x":9000.0,"window_y":0.0})") << false << false;
}

void TestStartUp::windowPositionReset()
{
    QFETCH(QByteArray, prefs);
    QFETCH(bool, screenKnown);
    QFETCH(bool, reset);
    writePrefs(prefs);
    // Loads the file just written, so it has to come after writePrefs.
    SettingsService::instance().init();
    if (reset)
        QTest::ignoreMessage(QtWarningMsg,
                             "Saved window position was far outside the current screen bounds and was reset.");
    const std::optional<QSizeF> screen = screenKnown ? std::optional<QSizeF>(QSizeF(1280, 800)) : std::nullopt;
    QCOMPARE(StartUp::resetWindowPositionIfFarOutsideScreen(screen), reset);
    auto& settings = SettingsService::instance();
    // A reset removes both keys, even if only one was out of range. The search in the raw text
    // covers the row that never had a position.
    QCOMPARE(settings.contains(QStringLiteral("window_x")), !reset && prefs.contains("window_x"));
    QCOMPARE(settings.contains(QStringLiteral("window_y")), !reset && prefs.contains("window_y"));
}

void TestStartUp::secondInstanceEndsBeforeAnythingStarts()
{
    m_services->acquiresSingleInstance = false;
    std::optional<int>& exitCode = m_services->exitCode;
    QMainWindow window;
    QTest::ignoreMessage(QtInfoMsg, "Exiting secondary Orvane instance.");
    runTask(StartUp::run(&window));
    QCOMPARE(exitCode, std::optional<int>(0));
    QVERIFY(!m_services->calls.contains("lifecycle"));
    QVERIFY(!window.centralWidget());

    // Allowed several instances: the guard is not asked.
    SessionFixture fixture; // a clean session for the rest of the body
    // Written after the fixture is built, because the fixture repoints the settings; the reset
    // below makes the service read this file.
    writePrefs(R"({"allowMultipleInstances":true})");
    SettingsService::instance().resetForTests(prefsPath());
    // Clears the 0 of the first run. The recorder still refuses the instance, so an empty value
    // after the second run shows that the refusal had no effect.
    exitCode.reset();
    QTest::ignoreMessage(QtInfoMsg, "Multiple instances enabled; skipping single-instance enforcement.");
    runTask(StartUp::run(&window));
    QVERIFY(!exitCode);
    QVERIFY(qobject_cast<OrvaneApp*>(window.centralWidget()));
}

void TestStartUp::bodyShowsTheRootView()
{
    SessionFixture fixture;
    QVERIFY(fixture.start());
    QVERIFY(fixture.signIn() == std::nullopt);
    // Signing in and then restarting leaves a saved session behind, which is what the body has to
    // find.
    fixture.restart();
    SettingsService::instance().setValue(QStringLiteral("isFirstLaunch"), false);
    SettingsService::instance().setValue(QStringLiteral("windowOpacity"), 0.9);

    // A reference, since steps are still added after run has returned.
    const QStringList& calls = m_services->calls;
    QMainWindow window;
    runTask(StartUp::run(&window));
    auto* root = qobject_cast<OrvaneApp*>(window.centralWidget());
    QVERIFY(root);
    // Attached before the waiting checks below spin the event loop, where the restore could finish
    // unnoticed.
    QSignalSpy restored(root, &OrvaneApp::savedSessionRestoreFinished);
    QCOMPARE(root->config().isFirstLaunch, false);
    QCOMPARE(root->config().isLoggedIn, true);
    QCOMPARE(root->config().hasSavedSession, true);
    QCOMPARE(root->config().startupResetNotice, false);
    // The window is prepared after the body without waiting for it, then shown.
    QTRY_VERIFY(window.isVisible());
    QCOMPARE(calls, (QStringList{"lock", "lifecycle", "ready", "restore"}));
    QCOMPARE(window.minimumSize(), QSize(400, 700));
    QCOMPARE(window.size(), QSize(1280, 800));
    QVERIFY(AppForegroundService::instance().isForeground());
    QTRY_COMPARE(restored.count(), 1);
    QVERIFY(AuthState::instance().isSignedIn());
}

void TestStartUp::corruptPreferencesReachTheRootView()
{
    writePrefs("[\"not\", \"settings\"]");
    SessionFixture fixture; // resets the settings file: point it back
    SettingsService::instance().resetForTests(prefsPath());
    m_services->leftInTray = true;
    QTest::ignoreMessage(QtWarningMsg, "Shared preferences file had an invalid root JSON value and was reset.");
    QMainWindow window;
    runTask(StartUp::run(&window));
    auto* root = qobject_cast<OrvaneApp*>(window.centralWidget());
    QVERIFY(root);
    QVERIFY(root->config().startupResetNotice);
    // The repaired file is an empty object, so first launch falls back to true.
    QVERIFY(root->config().isFirstLaunch);
    QVERIFY(!root->config().isLoggedIn);
    // Left in the tray: not shown by the start-up.
    QTest::qWait(50);
    // Shows that the tray question was reached; otherwise a hidden window could just mean that the
    // wait was too short.
    QVERIFY(m_services->trayWasRead);
    QVERIFY(!window.isVisible());
}

ORVANE_TEST_MAIN(TestStartUp)
#include "tst_shell_start_up.moc"
