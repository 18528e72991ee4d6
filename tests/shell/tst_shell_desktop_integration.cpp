// The desktop layer as the start-up installs it: the window frame and lock gate
// around the routed area, and the start-up hooks it fills.
#include "shell/desktop_integration.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "shell/custom_title_bar.h"
#include "shell/lock_gate.h"
#include "shell/lock_service.h"
#include "shell/route_screen_registry.h"
#include "shell/start_up.h"
#include "shell/window_frame.h"
#include "support/shell_lock_fixture.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

class TestDesktopIntegration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_prefs = std::make_unique<ShellPreferences>();
        LockService::instance().resetForTests();
        LockService::instance().init();
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
        StartUp::resetServicesForTests();
        RouteScreenRegistry::instance().resetForTests();
        installDesktopIntegration();
    }
    void cleanup()
    {
        StartUp::resetServicesForTests();
        RouteScreenRegistry::instance().resetForTests();
        m_prefs.reset();
    }

    void registersTheWindowServices()
    {
        QVERIFY(StartUp::services());
        QVERIFY(RouteScreenRegistry::instance().frame());
    }

    // Locking hides the routed pages behind the lock screen without destroying
    // them; unlocking shows the same pages again.
    void lockKeepsTheRoutedAreaHiddenAndUnlockBringsItBack()
    {
        QCoro::waitFor(LockService::instance().enableMasterPassword(QStringLiteral("pw")));
        QPointer<QLabel> routed = new QLabel(QStringLiteral("routed page"));
        std::unique_ptr<QWidget> frame(RouteScreenRegistry::instance().frame()(routed, nullptr));
        auto* windowFrame = qobject_cast<WindowFrame*>(frame.get());
        QVERIFY(windowFrame);
        QVERIFY(windowFrame->titleBar());
        frame->resize(800, 600);
        frame->show();
        QVERIFY(routed->isVisible());

        LockService::instance().lock();
        auto* gate = frame->findChild<LockGate*>();
        QVERIFY(gate && gate->lockScreen());
        QTRY_VERIFY(!routed->isVisible());
        QTest::qWait(0); // the gate's disposal runs on the next turn
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(routed); // alive, out of view
        QVERIFY(!routed->isVisible());
        QVERIFY(!frame->isAncestorOf(routed));

        QVERIFY(QCoro::waitFor(LockService::instance().unlockWithPassword(QStringLiteral("pw"))));
        QTRY_VERIFY(routed->isVisible());
        QVERIFY(frame->isAncestorOf(routed));
    }

private:
    std::unique_ptr<ShellPreferences> m_prefs;
};

ORVANE_TEST_MAIN(TestDesktopIntegration)
#include "tst_shell_desktop_integration.moc"
