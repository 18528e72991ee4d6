// The window frame and its title bar on a real frameless (offscreen) window.
#include "shell/custom_title_bar.h"
#include "shell/window_frame.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "shell/desktop_app_lifecycle_service.h"
#include "shell/lock_gate.h"
#include "shell/lock_service.h"
#include "support/shell_lock_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

namespace {

// Presses the title bar's buttons and double-clicks it on an offscreen frameless window, then
// checks the window state, sizes and tooltips that follow. The tests that need a window build
// their own FramedWindow, which puts a lock gate in a WindowFrame, makes that the central widget
// and shows it at 1000 by 700. Window, lock and lifecycle behaviour meet here through process-wide
// services, so init() and cleanup() reset those around each test. The window is held by a QPointer
// because the close button may destroy it before the FramedWindow goes out of scope.
struct FramedWindow {
    QPointer<QMainWindow> window = new QMainWindow();
    WindowFrame* frame = nullptr;
    LockGate* gate = nullptr;

    FramedWindow()
    {
        // Done before show(), since Qt hides a visible window whose flags change.
        WindowFrame::hideSystemTitleBar(window);
        gate = new LockGate([](QWidget* parent) { return new QLabel(QStringLiteral("page"), parent); });
        frame = new WindowFrame(gate);
        window->setCentralWidget(frame);
        window->resize(1000, 700);
        window->show();
    }
    // Deleting null does nothing, which covers a window the quit path has already destroyed.
    ~FramedWindow() { delete window.data(); }
    CustomTitleBar* bar() const { return frame->titleBar(); }
};

} // namespace

class TestTitleBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_prefs = std::make_unique<ShellPreferences>();
        // The service outlives each test, and titleBarStaysUsableWhileLocked() ends with it
        // locked, so the state is cleared before the next one.
        LockService::instance().resetForTests();
        LockService::instance().init();
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    }
    void cleanup()
    {
        DesktopAppLifecycleService::instance().resetForTests(true);
        m_prefs.reset();
    }

    void layout()
    {
        FramedWindow w;
        QVERIFY(w.window->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.bar()->height(), 40);
        QCOMPARE(w.bar()->width(), 1000);
        QCOMPARE(w.bar()->title(), QStringLiteral("Orvane Client"));
        for (QAbstractButton* b : {w.bar()->minimizeButton(), w.bar()->maximizeButton(), w.bar()->closeButton()})
            QCOMPARE(b->size(), QSize(46, 40));
        QCOMPARE(w.gate->geometry().top(), 40);
        // The gate gets what the bar leaves: 700 - 40 = 660.
        QCOMPARE(w.gate->height(), 660);

        if (const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR"); !dir.isEmpty())
            w.bar()->grab().save(dir + QStringLiteral("/desk-title-bar.png"));
    }

    void doubleClickTogglesMaximised()
    {
        FramedWindow w;
        auto* title = w.bar()->findChild<QLabel*>(QStringLiteral("titleBarTitle"));
        QCOMPARE(w.bar()->maximizeButton()->toolTip(), QStringLiteral("Maximize"));
        // The event goes to the bar itself, not the label. geometry() is in the coordinates of the
        // label's parent, so the point fits as long as the label sits directly in the bar.
        QTest::mouseDClick(w.bar(), Qt::LeftButton, {}, title->geometry().center());
        QTRY_VERIFY(w.window->isMaximized());
        QVERIFY(w.bar()->isMaximizedShown());
        QCOMPARE(w.bar()->maximizeButton()->toolTip(), QStringLiteral("Restore"));
        QTest::mouseDClick(w.bar(), Qt::LeftButton, {}, title->geometry().center());
        QTRY_VERIFY(!w.window->isMaximized());
        QCOMPARE(w.bar()->maximizeButton()->toolTip(), QStringLiteral("Maximize"));
    }

    void buttonFollowsMaximisingFromElsewhere()
    {
        FramedWindow w;
        w.window->showMaximized(); // keyboard, or dragged to the top of the screen
        QTRY_VERIFY(w.bar()->isMaximizedShown());
        // The same button now restores, because the bar took its state from the window and not
        // from its own clicks.
        QTest::mouseClick(w.bar()->maximizeButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.window->isMaximized());
        QVERIFY(!w.bar()->isMaximizedShown());
        QTest::mouseClick(w.bar()->minimizeButton(), Qt::LeftButton);
        QTRY_VERIFY(w.window->isMinimized());
    }

    void closeButtonGoesThroughTheLifecycle_data()
    {
        QTest::addColumn<bool>("closeToTray");
        QTest::newRow("to the tray") << true;
        QTest::newRow("quit") << false;
    }
    void closeButtonGoesThroughTheLifecycle()
    {
        QFETCH(bool, closeToTray);
        SettingsService::instance().setValue(QStringLiteral("closeToTray"), closeToTray);
        FramedWindow w;
        auto& lifecycle = DesktopAppLifecycleService::instance();
        lifecycle.resetForTests(true);
        lifecycle.initialize(w.window);
        lifecycle.afterWindowReady();
        QTest::mouseClick(w.bar()->closeButton(), Qt::LeftButton);
        if (closeToTray) {
            // Closing to the tray keeps the window object and only hides it.
            QVERIFY(w.window);
            QVERIFY(!w.window->isVisible());
        } else {
            // Destruction may need the event loop, hence the polling. Afterwards frame and gate
            // dangle, so bar() must not be called.
            QTRY_VERIFY(w.window.isNull());
        }
    }

    void titleBarStaysUsableWhileLocked()
    {
        QCoro::waitFor(LockService::instance().enableMasterPassword(QStringLiteral("pw")));
        FramedWindow w;
        LockService::instance().lock();
        QVERIFY(w.gate->lockScreen());
        QVERIFY(w.bar()->isVisible());
        QTest::mouseClick(w.bar()->maximizeButton(), Qt::LeftButton);
        QTRY_VERIFY(w.window->isMaximized());
        // Maximising must not remove the lock screen over the page.
        QVERIFY(w.gate->lockScreen()->isVisible());

        if (const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR"); !dir.isEmpty()) {
            // Back to normal first, so that the 900 by 640 size applies; the short wait lets the
            // layout settle.
            w.window->showNormal();
            w.window->resize(900, 640);
            QTest::qWait(50);
            w.window->grab().save(dir + QStringLiteral("/desk-locked-window.png"));
        }
    }

    void tooltipsFollowTheLanguage()
    {
        QWidget host;
        // Set before the bar is built, so the scope is there when it picks its texts. init() made
        // English current, so these tooltips show that the host's property wins.
        host.setProperty(AppLocalizations::kScopeProperty, QStringLiteral("och"));
        auto* bar = new CustomTitleBar(QStringLiteral("Orvane Client"), &host);
        QCOMPARE(bar->minimizeButton()->toolTip(), QStringLiteral("縮"));
        QCOMPARE(bar->maximizeButton()->toolTip(), QStringLiteral("擴"));
        QCOMPARE(bar->closeButton()->toolTip(), QStringLiteral("闔"));
    }

    void resizeEdgesOnlyOnANormalFramelessWindow()
    {
        FramedWindow w;
        QCOMPARE(WindowFrame::edgesAt(w.window, QPoint(2, 2)), Qt::Edges(Qt::LeftEdge | Qt::TopEdge));
        // The window is 1000 wide, so x = 998 lies 2 pixels from the right edge, while y = 300 is
        // far from top and bottom.
        QCOMPARE(WindowFrame::edgesAt(w.window, QPoint(998, 300)), Qt::Edges(Qt::RightEdge));
        QCOMPARE(WindowFrame::edgesAt(w.window, QPoint(500, 300)), Qt::Edges());
        w.window->showMaximized();
        QTRY_VERIFY(w.window->isMaximized());
        QCOMPARE(WindowFrame::edgesAt(w.window, QPoint(2, 2)), Qt::Edges());
    }

private:
    std::unique_ptr<ShellPreferences> m_prefs;
};

ORVANE_TEST_MAIN(TestTitleBar)
#include "tst_shell_title_bar.moc"
