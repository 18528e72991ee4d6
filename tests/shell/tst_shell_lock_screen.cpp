// The lock gate and the lock screen on real widgets (offscreen).
#include "shell/lock_gate.h"
#include "shell/lock_screen.h"
#include "shell/lock_service.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "support/shell_lock_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

LockService& locks()
{
    return LockService::instance();
}

// A gate over a page that counts how often it was built.
struct GateFixture {
    int builds = 0;
    QPointer<QWidget> lastContent;
    // Declared last so that it is destroyed first: the page builder it holds writes to the members
    // above.
    std::unique_ptr<LockGate> gate;

    GateFixture()
    {
        // Captures this, so a fixture must stay where it was constructed and must not be moved.
        gate = std::make_unique<LockGate>([this](QWidget* parent) {
            ++builds;
            auto* page = new QLabel(QStringLiteral("routed page"), parent);
            lastContent = page;
            return page;
        });
        gate->resize(800, 600);
        // Shown because the tests ask isVisible(), which is false for a child of a hidden window.
        gate->show();
    }
};

// Found by object name, so renaming the field in the screen makes this return null.
QLineEdit* fieldOf(LockScreen* screen)
{
    return screen->findChild<QLineEdit*>(QStringLiteral("lockPasswordField"));
}

QPushButton* buttonOf(LockScreen* screen)
{
    return screen->findChild<QPushButton*>(QStringLiteral("lockUnlockButton"));
}

} // namespace

class TestLockScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Leaves a service that has the master password "secret" but is still unlocked. The
    // preferences come first because the lock service reads its record from them, and the scripted
    // biometrics replace the real ones before a test can prompt.
    void init()
    {
        m_prefs = std::make_unique<ShellPreferences>();
        locks().resetForTests();
        locks().init();
        auto biometrics = std::make_unique<ScriptedBiometrics>();
        // Taken before the move: the authenticator owns the object from then on, and this pointer
        // only steers it.
        m_biometrics = biometrics.get();
        BiometricAuthenticator::install(std::move(biometrics));
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
        QCoro::waitFor(locks().enableMasterPassword(QStringLiteral("secret")));
    }
    void cleanup()
    {
        BiometricAuthenticator::install(nullptr);
        m_prefs.reset();
    }

    void lockingReplacesContentAtOnceAndUnlockingRebuildsIt()
    {
        GateFixture f;
        QCOMPARE(f.builds, 1);
        // A QPointer turns null when the page is deleted, which is how the disposal is noticed
        // below.
        QPointer<QWidget> first = f.gate->content();
        QCOMPARE(first->objectName(), QStringLiteral("lock-content"));

        locks().lock();
        // In the same turn: the lock screen is up, the page gone from view, no fade.
        QVERIFY(f.gate->lockScreen());
        QCOMPARE(f.gate->lockScreen()->objectName(), QStringLiteral("lock-screen"));
        QVERIFY(f.gate->lockScreen()->isVisible());
        QVERIFY(!f.gate->isFading());
        QVERIFY(!first->isVisible());
        // The page is hidden at once but deleted later, so this waits for the event loop.
        QTRY_VERIFY(first.isNull()); // disposed

        // The old screen stays alive during the fade, so it is tracked until it is gone at the end
        // of the test.
        QPointer<LockScreen> screen = f.gate->lockScreen();
        fieldOf(screen)->setText(QStringLiteral("secret"));
        QTest::keyClick(fieldOf(screen), Qt::Key_Return);
        QTRY_VERIFY(!locks().isLocked());
        // Checked straight after the wait, without running events again, because the fade tested
        // below lasts only a moment.
        QCOMPARE(f.builds, 2);
        QVERIFY(f.gate->content() && f.gate->content() != first);
        QVERIFY(f.gate->isFading()); // 150 ms fade over the new page
        QTRY_VERIFY(!f.gate->isFading());
        QTRY_VERIFY(screen.isNull());
    }

    void gateStartsLockedWhenPasswordSetAtStart()
    {
        // Resetting and initialising again imitates a restart. The record written by init() is
        // still in the preferences, so the service comes up locked.
        locks().resetForTests();
        locks().init();
        GateFixture f;
        // The page is not built behind the lock screen; it has to wait for the first unlock.
        QCOMPARE(f.builds, 0);
        QVERIFY(f.gate->lockScreen());
    }

    void wrongOrEmptyPasswordShowsErrorUntilTyping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("wrong") << QStringLiteral("nope");
        // An empty password goes through the same check as a wrong one and gets the same message.
        QTest::newRow("empty") << QString();
    }
    void wrongOrEmptyPasswordShowsErrorUntilTyping()
    {
        QFETCH(QString, typed);
        locks().lock();
        LockScreen screen;
        screen.show();
        screen.activateWindow();
        // A focus widget is reported only for the active window, so the focus checks would fail
        // without this.
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        // The field has the focus from the start.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(fieldOf(&screen)));
        fieldOf(&screen)->setText(typed);
        // Sent to the window and not to the field, so the key reaches the field only if it really
        // has the focus.
        QTest::keyClick(screen.windowHandle(), Qt::Key_Return);
        // The attempt is busy as soon as the key is handled, while its answer arrives in a later
        // turn of the event loop.
        QVERIFY(screen.isBusy());
        QVERIFY(!buttonOf(&screen)->isEnabled());
        QVERIFY(buttonOf(&screen)->text().isEmpty()); // the progress circle instead of the label
        QTRY_VERIFY(!screen.isBusy());
        QCOMPARE(screen.errorText().value_or(QString()), QStringLiteral("Incorrect master password"));
        QCOMPARE(screen.findChild<QLabel*>(QStringLiteral("lockErrorLabel"))->text(),
                 QStringLiteral("Incorrect master password"));
        QCOMPARE(fieldOf(&screen)->text(), typed); // kept after a wrong password
        QVERIFY(locks().isLocked());
        // ... and the next try is typed at once: the field has the focus again.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(fieldOf(&screen)));

        // One typed character is enough to clear the message; no new attempt is needed.
        QTest::keyClick(fieldOf(&screen), Qt::Key_A);
        QVERIFY(!screen.errorText());
    }

    void secondEnterWhileBusyIsIgnored()
    {
        locks().lock();
        LockScreen screen;
        screen.show();
        fieldOf(&screen)->setText(QStringLiteral("nope"));
        int changes = 0;
        // The screen is the context object, so the connection ends together with it.
        connect(&locks(), &LockService::changed, &screen, [&] { ++changes; });
        QTest::keyClick(fieldOf(&screen), Qt::Key_Return);
        QVERIFY(screen.isBusy());
        QVERIFY(!fieldOf(&screen)->isEnabled());
        // The field is disabled by now and takes no second Enter, so the attempt is made by a
        // direct call.
        QCoro::waitFor(screen._unlockWithPassword()); // a second attempt returns at once
        // The second call must neither wait for the first nor clear its busy state.
        QVERIFY(screen.isBusy());
        QTRY_VERIFY(!screen.isBusy());
        // A failed attempt changes nothing in the service and so emits no signal.
        QCOMPARE(changes, 0);
    }

    void biometricButtonFollowsTheSetting()
    {
        locks().lock();
        LockScreen screen;
        auto* action = screen.findChild<QAction*>(QStringLiteral("lockBiometricAction"));
        QVERIFY(action);
        QVERIFY(!action->isVisible());
        // Enabled while the screen already exists, so the button has to follow the service and not
        // just read the setting once. The visibility of an action does not depend on the window,
        // so the screen need not be shown.
        QCoro::waitFor(locks().enableBiometric());
        QVERIFY(action->isVisible());
        QCOMPARE(action->toolTip(), QStringLiteral("Unlock with biometrics"));
        QCOMPARE(m_biometrics->prompts, 1); // only the enabling prompt: the screen never starts one itself
    }

    void biometricErrors_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<bool>("platformThrows");
        QTest::addColumn<QString>("error");
        // Missing support decides before the prompt result: passes is true here and has no effect.
        QTest::newRow("unavailable") << false << true << false << "Biometrics are unavailable on this device";
        QTest::newRow("cancelled") << true << false << false << "Biometric authentication was cancelled";
        // A platform exception ends in the general message, although support and the prompt are
        // both set to succeed.
        QTest::newRow("other failure") << true << true << true << "Unlock failed, please try again";
    }
    void biometricErrors()
    {
        QFETCH(bool, supported);
        QFETCH(bool, passes);
        QFETCH(bool, platformThrows);
        QFETCH(QString, error);
        // Done before the script is changed, because enabling prompts as well and would fail with
        // the failing values.
        QCoro::waitFor(locks().enableBiometric());
        locks().lock();
        m_biometrics->supported = supported;
        m_biometrics->passes = passes;
        m_biometrics->throws = platformThrows;
        LockScreen screen;
        screen.show();
        screen.findChild<QAction*>(QStringLiteral("lockBiometricAction"))->trigger();
        QTRY_VERIFY(!screen.isBusy());
        QCOMPARE(screen.errorText().value_or(QString()), error);
        QVERIFY(locks().isLocked());
    }

    void errorTextsPerCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("not enabled") << "biometricNotEnabled"
                                     << "Biometric unlock is not enabled";
        // Codes without a text of their own share the general message.
        QTest::newRow("unlisted code") << "passwordRequired"
                                       << "Unlock failed, please try again";
    }
    void errorTextsPerCode()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(LockScreen::_biometricErrorMessage(AppLocalizations::forKind(AppLocalizations::Kind::En), code), text);
    }

    // A damaged record never locks the user out: the program starts unlocked.
    void unreadableRecordStartsUnlocked()
    {
        // Spoils only the salt; the rest of the record that init() stored stays as it was, and
        // that is enough to make it unreadable.
        SettingsService::instance().setValue(QStringLiteral("lock_salt"), QStringLiteral("not base64!"));
        locks().resetForTests();
        QTest::ignoreMessage(QtWarningMsg, "The stored master password record is unreadable; the app lock is off");
        // The record is read here, so the damage has to be done and the warning announced before
        // this call.
        locks().init();
        GateFixture f;
        QVERIFY(!f.gate->lockScreen());
        QCOMPARE(f.builds, 1);
    }

    void answerAfterTheScreenWentChangesNothing()
    {
        locks().lock();
        // On the heap so that it can be deleted in the middle of an attempt.
        auto* screen = new LockScreen();
        screen->show();
        fieldOf(screen)->setText(QStringLiteral("secret"));
        QTest::keyClick(fieldOf(screen), Qt::Key_Return);
        // The password check is still running, so its answer arrives after the screen is gone and
        // must not reach it.
        delete screen;
        QTRY_VERIFY(!locks().isLocked()); // the service unlocked; the gone screen was not touched
    }

    void textsFollowTheLanguageScope()
    {
        QWidget host;
        // Set before the screen is built as a child of the host. The current catalogue is English,
        // so a Chinese button text proves that the host's scope wins.
        host.setProperty(AppLocalizations::kScopeProperty, QStringLiteral("zh"));
        locks().lock();
        auto* screen = new LockScreen(&host);
        QVERIFY(screen->findChildren<QLabel*>().size() >= 3);
        QCOMPARE(buttonOf(screen)->text(), QStringLiteral("解锁"));

        // Runs only when the variable names a folder: it then saves a picture of the screen as it
        // looks after a wrong password. The service is still locked from above.
        if (const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR"); !dir.isEmpty()) {
            AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
            LockScreen shot;
            shot.resize(900, 640);
            shot.show();
            fieldOf(&shot)->setText(QStringLiteral("wrong"));
            QTest::keyClick(fieldOf(&shot), Qt::Key_Return);
            QTRY_VERIFY(!shot.isBusy());
            shot.grab().save(dir + QStringLiteral("/desk-lock-screen.png"));
        }
    }

private:
    std::unique_ptr<ShellPreferences> m_prefs;
    // Not owned, and valid only from init() until cleanup() installs null in place of the object.
    ScriptedBiometrics* m_biometrics = nullptr;
};

ORVANE_TEST_MAIN(TestLockScreen)
#include "tst_shell_lock_screen.moc"
