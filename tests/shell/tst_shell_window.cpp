// The window and tray lifecycle on a real (offscreen) window.
#include "shell/desktop_app_lifecycle_service.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "platform/tray_icon.h"
#include "shell/lock_service.h"
#include "support/shell_lock_fixture.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>

namespace {

// Checks what happens to a main window when it is closed, hidden, minimised, maximised or quit,
// with and without a tray. ready() resets the lifecycle service, replaces the window, hands it to
// the service and shows it unless the service wants to start hidden; init() calls it once and some
// tests call it again as a second start. Tests then act through the window, the tray icon's
// signal, the menu actions or a key. Results are read from the settings and from m_window, which
// turns null once the window has been destroyed.
DesktopAppLifecycleService& lifecycle()
{
    return DesktopAppLifecycleService::instance();
}

SettingsService& settings()
{
    return SettingsService::instance();
}

// Separators become "|", so one comparison covers texts, order and grouping.
QStringList menuTexts()
{
    QStringList texts;
    for (QAction* action : lifecycle().trayMenu()->actions())
        texts << (action->isSeparator() ? "|" : action->text());
    return texts;
}

// Looks the action up by object name, which does not depend on the menu's language. An unknown key
// gives null, and the callers use the result unchecked.
QAction* menuItem(const char* key)
{
    return lifecycle().trayMenu()->findChild<QAction*>(QLatin1String(key));
}

} // namespace

class TestWindowLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_prefs = std::make_unique<ShellPreferences>();
        // Set before ready(), so the tray menu starts in English for the label checks.
        settings().setValue(QStringLiteral("language"), QStringLiteral("en"));
        LockService::instance().resetForTests();
        LockService::instance().init();
        ready(true);
    }
    void cleanup()
    {
        lifecycle().resetForTests(true);
        // Null when the test has already quit the window, and then this does nothing.
        delete m_window.data();
        m_prefs.reset();
    }

    void closeHidesToTrayAndTrayClickBringsItBack()
    {
        QVERIFY(lifecycle().isCloseToTrayEnabled());
        m_window->move(100, 120); // the frame's position, as the start-up restores it
        m_window->resize(900, 700);
        QVERIFY(!m_window->close()); // intercepted
        QVERIFY(m_window);
        QVERIFY(!m_window->isVisible());
        // The fallback is the opposite of the expected value, so a missing key fails the check
        // too. The checks for false pass true for the same reason.
        QVERIFY(settings().getValue<bool>(QStringLiteral("was_in_tray"), false));
        QCOMPARE(settings().getValue<double>(QStringLiteral("window_width"), 0), 900.0);
        QCOMPARE(settings().getValue<double>(QStringLiteral("window_height"), 0), 700.0);
        QCOMPARE(settings().getValue<double>(QStringLiteral("window_x"), 0), 100.0);
        QCOMPARE(settings().getValue<double>(QStringLiteral("window_y"), 0), 120.0);

        bool foreground = false;
        lifecycle().onForegroundChanged = [&](bool value) { foreground = value; };
        // Emitting the signal stands in for a click on the icon, which the offscreen platform
        // cannot receive.
        Q_EMIT lifecycle().trayIcon()->activated(TrayIcon::Activation::click);
        QVERIFY(m_window->isVisible());
        QVERIFY(foreground);
        QVERIFY(!settings().getValue<bool>(QStringLiteral("was_in_tray"), true));

        // The context menu leaves the window alone.
        Q_EMIT lifecycle().trayIcon()->activated(TrayIcon::Activation::contextMenu);
        QVERIFY(m_window->isVisible());
    }

    void closeWithoutTrayOptionQuits()
    {
        settings().setValue(QStringLiteral("closeToTray"), false);
        // Starts as true, so the false read below must have been written by the quit.
        settings().setValue(QStringLiteral("was_in_tray"), true);
        m_window->close();
        QTRY_VERIFY(m_window.isNull());
        QVERIFY(!settings().getValue<bool>(QStringLiteral("was_in_tray"), true));
        QVERIFY(settings().contains(QStringLiteral("window_width")));
    }

    void quitFromTheTrayWhileHidden()
    {
        m_window->move(50, 60); // the frame's position, as the start-up restores it
        m_window->resize(800, 900);
        menuItem("hide")->trigger();
        QVERIFY(!m_window->isVisible());
        // Hiding may have saved the width already. With the key removed, the 800 read below can
        // only come from the quit, which must therefore take the size from a hidden window.
        settings().remove(QStringLiteral("window_width"));
        menuItem("quit")->trigger();
        QTRY_VERIFY(m_window.isNull());
        QCOMPARE(settings().getValue<double>(QStringLiteral("window_width"), 0), 800.0);
        QVERIFY(!settings().getValue<bool>(QStringLiteral("was_in_tray"), true));
    }

    void quitWhileMinimisedKeepsTheSavedGeometry()
    {
        m_window->move(10, 10); // the frame's position, as the start-up restores it
        m_window->resize(1000, 750);
        m_window->showMinimized();
        QTRY_VERIFY(m_window->isMinimized());
        // A marker that differs from the real width of 1000: if quitting saved a minimised
        // window's geometry, 640 would be lost.
        settings().setValue(QStringLiteral("window_width"), 640.0);
        lifecycle().quit();
        QTRY_VERIFY(m_window.isNull());
        QCOMPARE(settings().getValue<double>(QStringLiteral("window_width"), 0), 640.0);
    }

    void maximisedStateIsSavedAndRestored()
    {
        m_window->showMaximized();
        QTRY_VERIFY(m_window->isMaximized());
        lifecycle().quit();
        QTRY_VERIFY(m_window.isNull());
        QVERIFY(settings().getValue<bool>(QStringLiteral("window_maximized"), false));

        // Makes the second start a hidden one, so the window is neither shown nor maximised until
        // restoreWindowState() applies the saved state.
        settings().setValue(QStringLiteral("was_in_tray"), true);
        ready(true);
        QVERIFY(!m_window->isVisible());
        QVERIFY(!m_window->isMaximized());
        lifecycle().restoreWindowState();
        QVERIFY(m_window->isMaximized());
        QVERIFY(!m_window->isVisible()); // restoring does not show a window left in the tray
    }

    void withoutATrayTheWindowIsNeverLostFromView()
    {
        settings().setValue(QStringLiteral("was_in_tray"), true);
        ready(false);
        QVERIFY(lifecycle().wasInTray());
        // The saved flag alone does not hide the window: wasInTray() is true, but without a tray
        // startsHidden() stays false.
        QVERIFY(!lifecycle().startsHidden());
        QVERIFY(!lifecycle().isTrayReady());
        m_window->show();
        // The option is still on, so it is the absent tray that turns the close below into a quit.
        QVERIFY(lifecycle().isCloseToTrayEnabled());
        // Nothing could bring a hidden window back: the close quits.
        m_window->close();
        QTRY_VERIFY(m_window.isNull());
        QVERIFY(!settings().getValue<bool>(QStringLiteral("was_in_tray"), true));
        QVERIFY(settings().contains(QStringLiteral("window_width")));
        // The same flag again, now with a tray, starts hidden; only the tray differs from the
        // first start.
        settings().setValue(QStringLiteral("was_in_tray"), true);
        ready(true);
        QVERIFY(lifecycle().startsHidden());
    }

    void ctrlQQuitsFromEveryWindow_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("fromAnotherWindow");
        QTest::newRow("with a tray") << true << false;
        QTest::newRow("without a tray") << false << false;
        QTest::newRow("from another window") << true << true;
    }

    void ctrlQQuitsFromEveryWindow()
    {
        QFETCH(bool, tray);
        QFETCH(bool, fromAnotherWindow);
        ready(tray);
        m_window->resize(700, 500);
        // A plain widget that is never passed to the lifecycle service, so Ctrl+Q pressed in it
        // must reach the service by some way other than the main window.
        QWidget other;
        if (fromAnotherWindow) {
            other.show();
            QApplication::setActiveWindow(&other);
        } else {
            QApplication::setActiveWindow(m_window);
        }
        QWidget* target = fromAnotherWindow ? &other : m_window.data();
        // The key is sent only once the target is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(target));
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(m_window.isNull());
        QVERIFY(lifecycle().isQuitting());
        QVERIFY(!settings().getValue<bool>(QStringLiteral("was_in_tray"), true));
        QCOMPARE(settings().getValue<double>(QStringLiteral("window_width"), 0), 700.0);
    }

    void trayLabelsFollowTheLanguage()
    {
        QCOMPARE(lifecycle().trayIcon()->toolTip(), QStringLiteral("Orvane Client"));
        QCOMPARE(menuTexts(), (QStringList{"Open Orvane", "Hide Window", "Lock", "|", "Quit"}));
        QCOMPARE(lifecycle().trayLocaleName(), QStringLiteral("en"));

        settings().setValue(QStringLiteral("language"), QStringLiteral("zh"));
        // No new ready() and no waiting: the language setting must update tooltip and menu at
        // once.
        QCOMPARE(lifecycle().trayIcon()->toolTip(), QStringLiteral("Orvane 客户端"));
        QCOMPARE(menuTexts(), (QStringList{"打开 Orvane", "隐藏窗口", "锁定", "|", "退出"}));

        // Another appearance change leaves the menu as it is.
        QMenu* menu = lifecycle().trayMenu();
        settings().setValue(QStringLiteral("theme"), QStringLiteral("dark"));
        QCOMPARE(lifecycle().trayMenu(), menu);
    }

    void lockFromTheTray()
    {
        menuItem("lock")->trigger();
        // Without a master password the lock action has no effect.
        QVERIFY(!LockService::instance().isLocked());
        QCoro::waitFor(LockService::instance().enableMasterPassword(QStringLiteral("pw")));
        // Locking must work from the tray while the window is hidden.
        menuItem("hide")->trigger();
        menuItem("lock")->trigger();
        QVERIFY(LockService::instance().isLocked());
    }

    void movesAndResizesAreSaved()
    {
        m_window->move(33, 44);
        m_window->resize(640, 720);
        // Polled, as the save may come later than the move or resize. Nothing closes the window
        // here, so the values come from the changes themselves.
        QTRY_COMPARE(settings().getValue<double>(QStringLiteral("window_x"), 0), 33.0);
        QTRY_COMPARE(settings().getValue<double>(QStringLiteral("window_height"), 0), 720.0);
    }

private:
    // A fresh window as the start-up prepares it, shown.
    void ready(bool trayAvailable)
    {
        lifecycle().resetForTests(trayAvailable);
        delete m_window.data();
        m_window = new QMainWindow();
        m_window->resize(800, 600);
        lifecycle().initialize(m_window);
        lifecycle().afterWindowReady();
        // startsHidden() depends on the saved was_in_tray flag, so a test must set that before
        // calling ready().
        if (!lifecycle().startsHidden()) m_window->show();
    }

    std::unique_ptr<ShellPreferences> m_prefs;
    QPointer<QMainWindow> m_window;
};

ORVANE_TEST_MAIN(TestWindowLifecycle)
#include "tst_shell_window.moc"
