// The app lock as a signed-in user sets it up from the settings page of the
// composed program: Security, "Set Master Password" with a typo first, then
// "Lock Now", the lock screen refusing a wrong password and opening with the
// right one, back on the settings page, and "Disable Master Password" after
// its question. With ORVANE_SHOT_DIR set the frames are saved there.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/main/main_screen.h"
#include "features/settings/master_password_dialog.h"
#include "features/settings/settings_entry_list.h"
#include "features/settings/settings_screen.h"
#include "shell/app_router.h"
#include "shell/lock_gate.h"
#include "shell/lock_screen.h"
#include "shell/lock_service.h"
#include "shell/orvane_app.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"

#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTest>

namespace {

// Finds the first visible descendant of the given type, or null. An empty name matches every
// object name, and the root itself is not considered.
template <typename T>
T* shownIn(QWidget& root, const QString& name = QString())
{
    for (T* widget : root.findChildren<T*>(name)) {
        // isVisible is also false when a parent is hidden, so a page that still exists behind
        // another one is not reported. The checks that a screen has gone rely on this.
        if (widget->isVisible()) return widget;
    }
    return nullptr;
}

using uiprobe::snackbar;

} // namespace

// The road is a single slot because its steps build on each other: the password set first is the
// one that unlocks and is removed later. The lock state lives in the LockService singleton, so it
// is reset both before and after.
class TestSettingsLockRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void setLockUnlockAndRemoveThePassword();

private:
    SettingsScreen* openSecurity(OrvaneApp& app);

    std::unique_ptr<SessionFixture> m_f;
};

void TestSettingsLockRoad::initTestCase()
{
    SettingsEntryList::setBuildAllForTests(true); // rows are looked up without scrolling to them
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The road compares with literal English texts such as "Security" and "Master password set",
    // so English is fixed here and in the language setting below.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    QVERIFY(!m_f->signIn().has_value());
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("isFirstLaunch"), false);
    settings.setValue(QStringLiteral("language"), QStringLiteral("en"));
    scenario::quietFirstRunPrompts();
    // Clears any master password before init, so the road starts without one; the check below
    // confirms it, and the first look at the lock tile depends on it.
    LockService::instance().resetForTests();
    LockService::instance().init();
    QVERIFY(!LockService::instance().hasMasterPassword());
    composeApplication();
}

void TestSettingsLockRoad::cleanupTestCase()
{
    // Also covers a road that stopped half-way, which would otherwise leave its password or a
    // locked state behind.
    LockService::instance().resetForTests();
    m_f.reset();
}

// Works from either starting point: a settings page already on show is reused, otherwise the
// router goes there first. Returns null when the page, its category list or the Security category
// cannot be reached, so callers must check the result.
SettingsScreen* TestSettingsLockRoad::openSecurity(OrvaneApp& app)
{
    SettingsScreen* screen = shownIn<SettingsScreen>(app);
    if (!screen) {
        // The result of the wait is dropped on purpose: the lambda fills in the page pointer, and
        // the null test after this block handles a timeout.
        app.router()->go(QStringLiteral("/settings"));
        (void)QTest::qWaitFor([&] { return (screen = shownIn<SettingsScreen>(app)) != nullptr; }, 10000);
        QTest::qWait(400); // the page transition
    }
    if (!screen) return nullptr;
    auto* list = screen->findChild<QListWidget*>(QStringLiteral("settingsCategoryList"));
    if (!list || !list->isVisible()) return nullptr;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text() != QLatin1String("Security")) continue;
        // An item view takes its mouse events on the viewport, and visualItemRect is given in
        // viewport coordinates, so the click goes there.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
    }
    (void)QTest::qWaitFor([&] { return screen->selectedCategory() == SettingCategory::security; });
    // Reads the category again instead of trusting the wait, so a click that changed nothing gives
    // null.
    return screen->selectedCategory() == SettingCategory::security ? screen : nullptr;
}

void TestSettingsLockRoad::setLockUnlockAndRemoveThePassword()
{
    std::unique_ptr<OrvaneApp> app = scenario::openSignedInApp(QSize(1200, 800));
    QVERIFY(app);
    QTRY_VERIFY_WITH_TIMEOUT(shownIn<MainScreen>(*app), 10000);
    SettingsScreen* screen = openSecurity(*app);
    QVERIFY(screen);
    SettingNavTile* lockNow = shownIn<SettingNavTile>(*screen, QStringLiteral("lockNowTile"));
    // Without a master password the tile is shown but disabled; the end of the road checks for
    // this same state again.
    QVERIFY(lockNow && !lockNow->isTileEnabled());
    ovtest::saveShot(*app, QStringLiteral("lock-road-1-security-en"));

    // Set a password; the first try has a typo in the confirmation.
    QTest::mouseClick(shownIn<SettingNavTile>(*screen, QStringLiteral("masterPasswordAction")), Qt::LeftButton);
    MasterPasswordDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownIn<MasterPasswordDialog>(*app)));
    QTRY_VERIFY(dialog->newField()->hasFocus());
    QTest::keyClicks(dialog->newField(), QStringLiteral("tide-pool-7"));
    QTest::keyClicks(dialog->confirmField(), QStringLiteral("tide-pool-8"));
    QTest::keyClick(dialog->confirmField(), Qt::Key_Return);
    // Compared without polling, so the dialog must set the error while handling Return. A missing
    // error becomes an empty string and fails the comparison.
    QCOMPARE(dialog->errorText().value_or(QString()), u"The two passwords do not match"_qs);
    QTest::qWait(200);
    ovtest::saveShot(*app, QStringLiteral("lock-road-2-set-dialog-en"));
    // Only the confirmation is typed again. The first field must still hold "tide-pool-7" after
    // the refusal, or the second try would not match either.
    dialog->confirmField()->clear();
    QTest::keyClicks(dialog->confirmField(), QStringLiteral("tide-pool-7"));
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    QTRY_COMPARE(snackbar(), u"Master password set"_qs);
    QTRY_VERIFY(!shownIn<MasterPasswordDialog>(*app));
    QVERIFY(LockService::instance().hasMasterPassword());
    QTRY_VERIFY(shownIn<SettingNavTile>(*screen, QStringLiteral("masterPasswordDisable")));
    QTest::qWait(100);
    ovtest::saveShot(*app, QStringLiteral("lock-road-3-password-set-en"));

    // Lock now: the lock screen takes the window.
    lockNow = shownIn<SettingNavTile>(*screen, QStringLiteral("lockNowTile"));
    QVERIFY(lockNow && lockNow->isTileEnabled());
    QTest::mouseClick(lockNow, Qt::LeftButton);
    // The lock must hold as soon as the click returns; only the change of screens below is given
    // time.
    QVERIFY(LockService::instance().isLocked());
    LockScreen* lockScreen = nullptr;
    QTRY_VERIFY((lockScreen = shownIn<LockScreen>(*app)));
    QTRY_VERIFY(!shownIn<SettingsScreen>(*app));
    QTest::qWait(200);
    ovtest::saveShot(*app, QStringLiteral("lock-road-4-locked-en"));

    auto* field = lockScreen->findChild<QLineEdit*>(QStringLiteral("lockPasswordField"));
    auto* unlock = lockScreen->findChild<QPushButton*>(QStringLiteral("lockUnlockButton"));
    QVERIFY(field && unlock);
    QTest::keyClicks(field, QStringLiteral("tide-pool-8"));
    QTest::mouseClick(unlock, Qt::LeftButton);
    // Checking a password may take a while, so the refusal is polled for up to ten seconds. The
    // service must still be locked afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(lockScreen->errorText().has_value(), 10000);
    QVERIFY(LockService::instance().isLocked());
    // If the refused text were still in the field, typing would append to it and give
    // "tide-pool-8tide-pool-7".
    field->clear();
    QTest::keyClicks(field, QStringLiteral("tide-pool-7"));
    // The first try used the button and this one uses Return, so both ways of submitting are
    // covered.
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!LockService::instance().isLocked(), 10000);
    QTRY_VERIFY(!shownIn<LockScreen>(*app));

    // Back on the settings page: remove the password after its question.
    screen = openSecurity(*app);
    QVERIFY(screen);
    SettingNavTile* disable = nullptr;
    QTRY_VERIFY((disable = shownIn<SettingNavTile>(*screen, QStringLiteral("masterPasswordDisable"))));
    // Removes any message still showing, so the text awaited below has to come from this removal.
    OrvaneSnackbarService::instance().clear();
    QTest::mouseClick(disable, Qt::LeftButton);
    OrvaneAlertDialog* question = nullptr;
    QTRY_VERIFY((question = shownIn<OrvaneAlertDialog>(*app)));
    QTest::qWait(200);
    ovtest::saveShot(*app, QStringLiteral("lock-road-5-disable-question-en"));
    QAbstractButton* yes = nullptr;
    for (QAbstractButton* button : question->actionButtons()) {
        // The button is picked by its text and not by its position. With no match the pointer
        // stays null, and the check below stops before the click.
        if (button->text() == QLatin1String("Disable Master Password")) yes = button;
    }
    QVERIFY(yes);
    QTest::mouseClick(yes, Qt::LeftButton);
    QTRY_VERIFY((dialog = shownIn<MasterPasswordDialog>(*app)));
    // The same dialog class serves setting and disabling; in this mode the current password is
    // what has to be typed.
    QCOMPARE(dialog->mode(), MasterPasswordDialog::Mode::disable);
    QTRY_VERIFY(dialog->currentField()->hasFocus());
    QTest::keyClicks(dialog->currentField(), QStringLiteral("tide-pool-7"));
    QTest::keyClick(dialog->currentField(), Qt::Key_Return);
    QTRY_COMPARE(snackbar(), u"Master password disabled"_qs);
    QVERIFY(!LockService::instance().hasMasterPassword());
    QTRY_VERIFY(!shownIn<SettingNavTile>(*screen, QStringLiteral("masterPasswordDisable")));
    // Polled and assigned again, since the page redraws its tiles once the password is gone; the
    // tile must be back in its disabled state.
    QTRY_VERIFY((lockNow = shownIn<SettingNavTile>(*screen, QStringLiteral("lockNowTile"))));
    QVERIFY(!lockNow->isTileEnabled());
    QTest::qWait(100);
    ovtest::saveShot(*app, QStringLiteral("lock-road-6-removed-en"));
}

ORVANE_TEST_MAIN(TestSettingsLockRoad)
#include "tst_features_settings_lock_road.moc"
