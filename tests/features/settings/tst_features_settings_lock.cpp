// The app lock entries of the settings screen against the real LockService
// and a private preferences file: what the three entries show for each lock
// state, the password dialog's checks, the set, change and disable flows with
// right and wrong passwords, the dialog following a password set or removed
// while it was open, lock now behind the lock gate, and the biometric switch
// with a scripted platform check. With ORVANE_SHOT_DIR set the dialog and the
// cards are saved there, in English and Chinese.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/settings/lock_setting_editors.h"
#include "features/settings/master_password_dialog.h"
#include "features/settings/setting_editors.h"
#include "features/settings/settings_entry_list.h"
#include "models/settings_catalogue.h"
#include "shell/lock_gate.h"
#include "shell/lock_screen.h"
#include "shell/lock_service.h"
#include "support/screenshot.h"
#include "support/shell_lock_fixture.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/kit_switch.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The service is one object for the whole program, so its state carries from one test to the next
// unless it is reset; init() and cleanup() both call resetForTests() for that reason.
LockService& lockService()
{
    return LockService::instance();
}

// Waits for the coroutine to finish, so the password is in force when this returns. The wait can
// run the event loop, so widgets that follow the lock state may already have changed by then.
void setPassword(const QString& password)
{
    QCoro::waitFor(lockService().enableMasterPassword(password));
}

// Asks the service itself, so a flow is judged by the password that is accepted afterwards and not
// by the message it showed.
bool passwordIs(const QString& password)
{
    return QCoro::waitFor(lockService().verifyPassword(password));
}

// The one shown widget of type T anywhere in the program, or null.
template <typename T>
T* shownWidget()
{
    // Searches child widgets as well as windows, so it does not matter whether a dialog is a
    // window of its own or lies in a layer. A dialog that is still fading out counts as shown:
    // wait until this returns null before opening the next one of the same type, or the old one
    // may be found.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
    }
    return nullptr;
}

using uiprobe::snackbar;

// Fills the visible fields of the dialog and presses its filled button.
void fillAndSubmit(MasterPasswordDialog* dialog, const QString& current, const QString& fresh, const QString& again)
{
    // A field that the mode hides is skipped and its argument ignored, so in set mode the value of
    // current has no effect. keyClicks() adds to the text already there; a second call on the same
    // open dialog would append to the first input.
    if (dialog->currentField()->isVisible()) QTest::keyClicks(dialog->currentField(), current);
    if (dialog->newField()->isVisible()) QTest::keyClicks(dialog->newField(), fresh);
    if (dialog->confirmField()->isVisible()) QTest::keyClicks(dialog->confirmField(), again);
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
}

QAbstractButton* alertButton(const QString& label)
{
    // Returns null both when no alert is shown and when it has no button with this label, so a
    // QTRY_VERIFY can call it again until the alert has come up. Labels are compared whole and in
    // the current language.
    OrvaneAlertDialog* alert = shownWidget<OrvaneAlertDialog>();
    if (!alert) return nullptr;
    for (QAbstractButton* button : alert->actionButtons()) {
        if (button->text() == label) return button;
    }
    return nullptr;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every row
// starts with no password, an English interface, fresh preferences and an empty snackbar. A test
// that needs a password sets it itself, before or after openEntries() depending on whether it
// wants to see the entries change.
class TestSettingsLock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void dialogChecksInOrder_data();
    void dialogChecksInOrder();
    void dialogErrorStaysWhileTyping();
    void entriesFollowTheLockState();
    void setChangeAndDisableFlows();
    void cancellingLeavesEverythingAsItWas();
    void fieldsAreEmptiedWhenTheDialogCloses();
    void dialogFollowsAPasswordSetMeanwhile();
    void dialogFollowsAPasswordRemovedMeanwhile();
    void lockNowShowsTheLockScreen();
    void biometricSwitch_data();
    void biometricSwitch();
    void screenshots_data();
    void screenshots();

private:
    // The three entries as the settings screen builds them, behind a lock gate.
    void openEntries();
    QWidget* entry(const QString& key) const;
    SettingNavTile* tile(const QString& name) const;
    MasterPasswordDialog* openDialogFrom(const QString& tileName);

    // Has to outlive the lock service's use of it: init() creates it before the service is
    // initialised, and cleanup() drops it only after the service is reset.
    std::unique_ptr<ShellPreferences> m_prefs;
    // Not owned here. init() hands the object over to BiometricAuthenticator and keeps this
    // pointer so that a test can script the answers; it must not be used once cleanup() has
    // installed null.
    ScriptedBiometrics* m_biometrics = nullptr;
    // Empty until openEntries() runs. entry() and tile() return null while there is no gate, and
    // also while the gate has no content because the lock is on.
    std::unique_ptr<LockGate> m_gate;
};

void TestSettingsLock::initTestCase()
{
    SettingsEntryList::setBuildAllForTests(true); // rows are looked up without scrolling to them
    // Registered once for the whole run, and before openEntries() builds the first row.
    registerLockSettingEditors();
}

void TestSettingsLock::init()
{
    // The tests compare English texts literally, and the "zh" row of screenshots() leaves Chinese
    // behind, so the language is set anew each time.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    // The preferences come first, then the reset, then the service's own init(), so that the
    // service starts from the new preferences and not from what the previous test left.
    m_prefs = std::make_unique<ShellPreferences>();
    lockService().resetForTests();
    lockService().init();
    auto biometrics = std::make_unique<ScriptedBiometrics>();
    // The pointer is taken before the move; afterwards the local unique_ptr is null and get()
    // would give nothing.
    m_biometrics = biometrics.get();
    BiometricAuthenticator::install(std::move(biometrics));
    // Several tests check that no message was shown, which a message left by an earlier test would
    // spoil.
    OrvaneSnackbarService::instance().resetForTests();
}

void TestSettingsLock::cleanup()
{
    // The gate goes first, taking its entries with it while the service and the preferences they
    // work with still exist.
    m_gate.reset();
    // A dialog left open by a failed check goes with its layer.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) widget->close();
    }
    // Lets the events posted by the closing windows run now, before the scripted biometrics and
    // the preferences are taken away.
    QCoreApplication::processEvents();
    BiometricAuthenticator::install(nullptr);
    // The reverse of init(): the service is reset while the preferences are still there, and they
    // are dropped last.
    lockService().resetForTests();
    m_prefs.reset();
}

void TestSettingsLock::openEntries()
{
    // The gate gets a function that builds the page, not a finished page. Its content() is null
    // once the lock is on, as lockNowShowsTheLockScreen() checks, so a pointer to the page or to a
    // row must not be kept across a lock.
    m_gate = std::make_unique<LockGate>([](QWidget* parent) {
        auto* page = new QWidget(parent);
        auto* column = new QVBoxLayout(page);
        for (const char* key : {"masterPassword", "biometricUnlock", "lockNow"}) {
            const std::optional<SettingItem> item = SettingsCatalogue::item(QString::fromLatin1(key));
            if (item) column->addWidget(SettingEditors::_buildSettingItem(page, *item));
        }
        // The stretch takes up the spare height of the 640 px window, so the rows stay together at
        // the top even while the biometric row is hidden.
        column->addStretch(1);
        return page;
    });
    m_gate->resize(520, 640);
    m_gate->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_gate.get()));
}

QWidget* TestSettingsLock::entry(const QString& key) const
{
    // Finds a row by its object name, "setting_lockNow" for the key "lockNow", whether it is shown
    // or not. Tests that check isHidden() need this, since tile() passes over hidden widgets.
    return m_gate && m_gate->content() ? m_gate->content()->findChild<QWidget*>(QStringLiteral("setting_") + key)
                                       : nullptr;
}

SettingNavTile* TestSettingsLock::tile(const QString& name) const
{
    if (!m_gate || !m_gate->content()) return nullptr;
    // Rows are rebuilt after a password change, and an old tile of the same name can still be in
    // the tree at that moment. Taking the visible one avoids clicking a tile that is on its way
    // out; for the same reason tests look a tile up again after a change and do not keep the
    // pointer.
    for (SettingNavTile* found : m_gate->content()->findChildren<SettingNavTile*>(name)) {
        if (found->isVisible()) return found;
    }
    return nullptr;
}

MasterPasswordDialog* TestSettingsLock::openDialogFrom(const QString& tileName)
{
    SettingNavTile* action = tile(tileName);
    if (!action) return nullptr;
    QTest::mouseClick(action, Qt::LeftButton);
    // The result of the wait is dropped because dialog says the same: it stays null if nothing
    // shows up within the default five seconds, and the caller checks it.
    MasterPasswordDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = shownWidget<MasterPasswordDialog>()) != nullptr; });
    return dialog;
}

void TestSettingsLock::dialogChecksInOrder_data()
{
    QTest::addColumn<MasterPasswordDialog::Mode>("mode");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("error"); // empty: the dialog closes
    using Mode = MasterPasswordDialog::Mode;
    const QString enter = QStringLiteral("Please enter your master password");
    const QString shortText = QStringLiteral("Master password must be at least 4 characters");
    const QString mismatch = QStringLiteral("The two passwords do not match");
    // The rows fix the order of the checks: the current password is missing, then the new one is
    // too short, then the two differ. Here the new password is also too short, yet the message is
    // about the current one.
    QTest::newRow("change, all empty: the current check wins") << Mode::change << ""
                                                               << ""
                                                               << "" << enter;
    // Two faults again: "abcd" is long enough but differs from "wxyz", and still the empty current
    // password is what gets reported.
    QTest::newRow("change, empty current before a mismatch") << Mode::change << ""
                                                             << "abcd"
                                                             << "wxyz" << enter;
    QTest::newRow("change, short new") << Mode::change << "old1"
                                       << "abc"
                                       << "abc" << shortText;
    QTest::newRow("change, passes") << Mode::change << "old1"
                                    << "abcd"
                                    << "abcd"
                                    << "";
    QTest::newRow("set, 3 characters") << Mode::set << ""
                                       << "abc"
                                       << "abc" << shortText;
    QTest::newRow("set, 4 characters pass") << Mode::set << ""
                                            << "abcd"
                                            << "abcd"
                                            << "";
    // Four spaces have length 4 and pass, so nothing is trimmed before counting; the next row
    // shows that three fall short.
    QTest::newRow("set, spaces count") << Mode::set << ""
                                       << "    "
                                       << "    "
                                       << "";
    QTest::newRow("set, 3 spaces are short") << Mode::set << ""
                                             << "   "
                                             << "   " << shortText;
    // "é" as e and a combining accent: two UTF-16 units.
    QTest::newRow("set, UTF-16 units") << Mode::set << ""
                                       << "ab\u0065\u0301"
                                       << "ab\u0065\u0301"
                                       << "";
    // Both faults in set mode, where there is no current password to ask for: 3 is below 4, so the
    // length is reported and the difference is not.
    QTest::newRow("set, short before mismatch") << Mode::set << ""
                                                << "abc"
                                                << "xyz" << shortText;
    // Both texts have six characters, so the length check passes and the comparison decides; it
    // tells "S" from "s".
    QTest::newRow("set, case differs") << Mode::set << ""
                                       << "Secret"
                                       << "secret" << mismatch;
    QTest::newRow("disable, empty") << Mode::disable << ""
                                    << ""
                                    << "" << enter;
    // The minimum of 4 is for new passwords only. The lock was given "old1", so "x" is also wrong,
    // but the dialog submits it all the same: whether a password is right is for the lock service
    // to decide.
    QTest::newRow("disable, one character passes") << Mode::disable << "x"
                                                   << ""
                                                   << ""
                                                   << "";
}

void TestSettingsLock::dialogChecksInOrder()
{
    QFETCH(MasterPasswordDialog::Mode, mode);
    QFETCH(QString, current);
    QFETCH(QString, fresh);
    QFETCH(QString, again);
    QFETCH(QString, error);
    // The dialog takes the mode the lock calls for, so give the lock that state.
    if (mode != MasterPasswordDialog::Mode::set) setPassword(QStringLiteral("old1"));

    MasterPasswordDialog dialog(mode, *AppLocalizations::current());
    dialog.show();
    // isVisibleTo() asks whether the field would show whenever the dialog does, so the answer
    // depends on the mode alone and not on the state of the window.
    QCOMPARE(dialog.currentField()->isVisibleTo(&dialog), mode != MasterPasswordDialog::Mode::set);
    QCOMPARE(dialog.newField()->isVisibleTo(&dialog), mode != MasterPasswordDialog::Mode::disable);
    QCOMPARE(dialog.confirmField()->isVisibleTo(&dialog), mode != MasterPasswordDialog::Mode::disable);
    QCOMPARE(dialog.submitButton()->text(), dialog.titleLabel()->text());
    QCOMPARE(dialog.newField()->echoMode(), QLineEdit::Password);

    // Stays empty unless the signal arrives. The connection is direct, so the value is already
    // there when the key press returns and no wait is needed.
    std::optional<MasterPasswordDialog::Result> submitted;
    connect(&dialog, &MasterPasswordDialog::submitted, this,
            [&submitted](const MasterPasswordDialog::Result& result) { submitted = result; });
    // All three fields are filled, hidden ones too. The checks at the end then show that a field
    // the mode does not use is left out of the result: in disable mode newPassword has no value.
    dialog.currentField()->setText(current);
    dialog.newField()->setText(fresh);
    dialog.confirmField()->setText(again);
    // Enter in a field submits like the button.
    QTest::keyClick(dialog.confirmField()->isVisible() ? dialog.confirmField() : dialog.currentField(), Qt::Key_Return);
    if (!error.isEmpty()) {
        QVERIFY(!submitted);
        // value_or() turns a missing error into an empty text, so the failure prints both texts
        // and no empty optional is read.
        QCOMPARE(dialog.errorText().value_or(QString()), error);
        QVERIFY(dialog.errorLabel()->isVisible());
        return;
    }
    QVERIFY(submitted);
    QVERIFY(!dialog.errorText());
    QCOMPARE(submitted->mode, mode);
    QCOMPARE(submitted->currentPassword.has_value(), mode != MasterPasswordDialog::Mode::set);
    QCOMPARE(submitted->newPassword.has_value(), mode != MasterPasswordDialog::Mode::disable);
    if (submitted->currentPassword) QCOMPARE(*submitted->currentPassword, current);
    if (submitted->newPassword) QCOMPARE(*submitted->newPassword, fresh); // exactly as typed, nothing trimmed
}

void TestSettingsLock::dialogErrorStaysWhileTyping()
{
    MasterPasswordDialog dialog(MasterPasswordDialog::Mode::set, *AppLocalizations::current());
    dialog.show();
    QTest::keyClicks(dialog.newField(), QStringLiteral("ab"));
    dialog.submit();
    QCOMPARE(dialog.errorText().value_or(QString()), u"Master password must be at least 4 characters"_qs);
    // The field now holds "abcd", which would pass the length check, but the message stays until
    // the next submit.
    QTest::keyClicks(dialog.newField(), QStringLiteral("cd"));
    QCOMPARE(dialog.errorText().value_or(QString()), u"Master password must be at least 4 characters"_qs);
    // The checks run afresh: "abcd" is long enough, the confirm field is still empty, so the
    // message changes to the mismatch.
    dialog.submit();
    QCOMPARE(dialog.errorText().value_or(QString()), u"The two passwords do not match"_qs);
}

void TestSettingsLock::entriesFollowTheLockState()
{
    openEntries();
    // The password entry never reaches a generic editor.
    QCOMPARE(entry(QStringLiteral("masterPassword"))->property("settingEditor").toString(), u"ownEditor"_qs);

    // No password: lock now dimmed, no biometric entry, only "Set".
    QVERIFY(tile(QStringLiteral("lockNowTile")));
    QVERIFY(!tile(QStringLiteral("lockNowTile"))->isTileEnabled());
    QVERIFY(entry(QStringLiteral("biometricUnlock"))->isHidden());
    QCOMPARE(tile(QStringLiteral("masterPasswordAction"))->titleLabel()->text(), u"Set Master Password"_qs);
    // tile() returns null for a hidden tile as well as for a missing one, so this says that no
    // disable row can be seen, not that none exists.
    QVERIFY(!tile(QStringLiteral("masterPasswordDisable")));
    // A tap on the dimmed row does nothing.
    QTest::mouseClick(tile(QStringLiteral("lockNowTile")), Qt::LeftButton);
    // No wait is needed to see that nothing happened: lock now takes effect within the click, as
    // lockNowShowsTheLockScreen() checks.
    QVERIFY(!lockService().isLocked());

    // Set through the service and not through the dialog, so the open entries have to notice the
    // change on their own.
    setPassword(QStringLiteral("old1"));
    // The tile is looked up twice within the condition because it may be missing for a moment
    // while the section is rebuilt; the first half keeps the second from using a null pointer.
    QTRY_VERIFY(tile(QStringLiteral("lockNowTile")) && tile(QStringLiteral("lockNowTile"))->isTileEnabled());
    QTRY_VERIFY(entry(QStringLiteral("biometricUnlock"))->isVisible());
    QCOMPARE(tile(QStringLiteral("masterPasswordAction"))->titleLabel()->text(), u"Change Master Password"_qs);
    QVERIFY(tile(QStringLiteral("masterPasswordDisable")));
    auto* biometric =
        entry(QStringLiteral("biometricUnlock"))->findChild<KitSwitch*>(QStringLiteral("biometricSwitch"));
    QVERIFY(biometric && !biometric->isChecked());
}

void TestSettingsLock::setChangeAndDisableFlows()
{
    openEntries();
    MasterPasswordDialog* dialog = openDialogFrom(QStringLiteral("masterPasswordAction"));
    QVERIFY(dialog);
    QCOMPARE(dialog->mode(), MasterPasswordDialog::Mode::set);
    QCOMPARE(dialog->titleLabel()->text(), u"Set Master Password"_qs);
    fillAndSubmit(dialog, QString(), QStringLiteral("first-pass"), QStringLiteral("first-pass"));
    // The change goes on after the click has returned. The message marks its end, so the checks of
    // the service's state come after it.
    QTRY_COMPARE(snackbar(), u"Master password set"_qs);
    QVERIFY(lockService().hasMasterPassword());
    QVERIFY(!lockService().isLocked());
    QVERIFY(passwordIs(QStringLiteral("first-pass")));

    // A wrong current password closes the dialog and changes nothing.
    OrvaneSnackbarService::instance().resetForTests();
    QTRY_VERIFY(tile(QStringLiteral("masterPasswordAction")));
    dialog = openDialogFrom(QStringLiteral("masterPasswordAction"));
    QVERIFY(dialog);
    QCOMPARE(dialog->mode(), MasterPasswordDialog::Mode::change);
    fillAndSubmit(dialog, QStringLiteral("wrong"), QStringLiteral("second-pass"), QStringLiteral("second-pass"));
    QTRY_COMPARE(snackbar(), u"Incorrect master password"_qs);
    QVERIFY(passwordIs(QStringLiteral("first-pass")));

    // "Incorrect master password" is expected twice in this test. An old message left in place
    // would satisfy the later wait at once, before the step under test had done anything.
    OrvaneSnackbarService::instance().resetForTests();
    // The last dialog may still be fading out, and openDialogFrom() would return that one instead
    // of the new one.
    QTRY_VERIFY(!shownWidget<MasterPasswordDialog>());
    dialog = openDialogFrom(QStringLiteral("masterPasswordAction"));
    QVERIFY(dialog);
    fillAndSubmit(dialog, QStringLiteral("first-pass"), QStringLiteral("second-pass"), QStringLiteral("second-pass"));
    QTRY_COMPARE(snackbar(), u"Master password changed"_qs);
    QVERIFY(passwordIs(QStringLiteral("second-pass")));

    // Disable: the question first, then the current password; a wrong one keeps
    // the password, the biometric flag and the unlocked state.
    m_biometrics->supported = true;
    // Turned on directly at the service, so that the disable steps below can show the flag
    // surviving a wrong password and going away with the right one.
    QCoro::waitFor(lockService().enableBiometric());
    QVERIFY(lockService().isBiometricEnabled());
    OrvaneSnackbarService::instance().resetForTests();
    QTRY_VERIFY(!shownWidget<MasterPasswordDialog>());
    QTRY_VERIFY(tile(QStringLiteral("masterPasswordDisable")));
    QTest::mouseClick(tile(QStringLiteral("masterPasswordDisable")), Qt::LeftButton);
    QAbstractButton* confirm = nullptr;
    // The assignment inside the condition is meant: the macro repeats it until the alert has its
    // button, and confirm then holds it for the click below. The extra parentheses mark it as
    // deliberate.
    QTRY_VERIFY((confirm = alertButton(QStringLiteral("Disable Master Password"))));
    QCOMPARE(shownWidget<OrvaneAlertDialog>()->tone(), OrvaneAlertTone::error);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_VERIFY((dialog = shownWidget<MasterPasswordDialog>()));
    QCOMPARE(dialog->mode(), MasterPasswordDialog::Mode::disable);
    // "first-pass" was right until the change above; now "second-pass" is in force, so this is the
    // wrong password.
    fillAndSubmit(dialog, QStringLiteral("first-pass"), QString(), QString());
    QTRY_COMPARE(snackbar(), u"Incorrect master password"_qs);
    QVERIFY(lockService().hasMasterPassword());
    QVERIFY(lockService().isBiometricEnabled());
    QVERIFY(!lockService().isLocked());

    OrvaneSnackbarService::instance().resetForTests();
    QTRY_VERIFY(!shownWidget<MasterPasswordDialog>());
    QTest::mouseClick(tile(QStringLiteral("masterPasswordDisable")), Qt::LeftButton);
    QTRY_VERIFY((confirm = alertButton(QStringLiteral("Disable Master Password"))));
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_VERIFY((dialog = shownWidget<MasterPasswordDialog>()));
    fillAndSubmit(dialog, QStringLiteral("second-pass"), QString(), QString());
    QTRY_COMPARE(snackbar(), u"Master password disabled"_qs);
    QVERIFY(!lockService().hasMasterPassword());
    // Removing the password takes the biometric unlock with it.
    QVERIFY(!lockService().isBiometricEnabled());
    QTRY_VERIFY(!tile(QStringLiteral("masterPasswordDisable")));
    // The section is rebuilt after the change: wait for the new tile.
    QTRY_VERIFY(tile(QStringLiteral("masterPasswordAction")) &&
                tile(QStringLiteral("masterPasswordAction"))->titleLabel()->text() == u"Set Master Password"_qs);
}

void TestSettingsLock::cancellingLeavesEverythingAsItWas()
{
    // Set before the entries are built, so the disable tile is there from the start and needs no
    // wait.
    setPassword(QStringLiteral("keep-me"));
    openEntries();
    // Cancelling the question opens no password dialog.
    QTest::mouseClick(tile(QStringLiteral("masterPasswordDisable")), Qt::LeftButton);
    QAbstractButton* cancel = nullptr;
    QTRY_VERIFY((cancel = alertButton(QStringLiteral("Cancel"))));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(!shownWidget<OrvaneAlertDialog>());
    // There is no event to wait for when nothing should happen, so the test gives a password
    // dialog 50 ms to turn up before checking that there is none.
    QTest::qWait(50);
    QVERIFY(!shownWidget<MasterPasswordDialog>());

    // Escape, like a tap outside, closes the change dialog with nothing changed.
    MasterPasswordDialog* dialog = openDialogFrom(QStringLiteral("masterPasswordAction"));
    QVERIFY(dialog);
    // The input is complete and correct, so submitting it would change the password; only the
    // Escape key stands in the way.
    QTest::keyClicks(dialog->currentField(), QStringLiteral("keep-me"));
    QTest::keyClicks(dialog->newField(), QStringLiteral("other-one"));
    QTest::keyClicks(dialog->confirmField(), QStringLiteral("other-one"));
    QTest::keyClick(dialog->confirmField(), Qt::Key_Escape);
    QTRY_VERIFY(!shownWidget<MasterPasswordDialog>());
    QVERIFY(passwordIs(QStringLiteral("keep-me")));
    QVERIFY(snackbar().isEmpty());
}

void TestSettingsLock::fieldsAreEmptiedWhenTheDialogCloses()
{
    setPassword(QStringLiteral("keep-me"));
    openEntries();
    MasterPasswordDialog* dialog = openDialogFrom(QStringLiteral("masterPasswordAction"));
    QVERIFY(dialog);
    // The dialog may be deleted once it is closed. A QPointer becomes null with its field, so the
    // check further down fails cleanly instead of reading freed memory.
    QPointer<QLineEdit> current = dialog->currentField();
    QPointer<QLineEdit> fresh = dialog->newField();
    QTest::keyClicks(current, QStringLiteral("keep-me"));
    QTest::keyClicks(fresh, QStringLiteral("typed-secret"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Empty at once, before the dialog fades out, and with nothing to undo.
    QVERIFY(current && fresh);
    QVERIFY(current->text().isEmpty());
    QVERIFY(fresh->text().isEmpty());
    // Clearing the text is not enough if Undo could bring the typed password back.
    QVERIFY(!fresh->isUndoAvailable());
    QTRY_VERIFY(!shownWidget<MasterPasswordDialog>());

    dialog = openDialogFrom(QStringLiteral("masterPasswordAction"));
    QVERIFY(dialog);
    current = dialog->currentField();
    QPointer<QLineEdit> again = dialog->confirmField();
    // The same on the submit path. The message expected at the end shows that the passwords were
    // taken over before the fields were emptied; otherwise the change could not succeed.
    fillAndSubmit(dialog, QStringLiteral("keep-me"), QStringLiteral("new-secret"), QStringLiteral("new-secret"));
    QVERIFY(current && again);
    QVERIFY(current->text().isEmpty());
    QVERIFY(again->text().isEmpty());
    QTRY_COMPARE(snackbar(), u"Master password changed"_qs);
}

void TestSettingsLock::dialogFollowsAPasswordSetMeanwhile()
{
    openEntries();
    MasterPasswordDialog* dialog = openDialogFrom(QStringLiteral("masterPasswordAction"));
    QVERIFY(dialog);
    QCOMPARE(dialog->mode(), MasterPasswordDialog::Mode::set);
    // Another window sets a password while the set dialog is open.
    setPassword(QStringLiteral("set-elsewhere"));
    // Holds whether the dialog changes its mode at once or only on submit: the current password is
    // passed as empty, so it is missing in either case.
    fillAndSubmit(dialog, QString(), QStringLiteral("mine-now"), QStringLiteral("mine-now"));
    // The dialog stays, now asking for the current password, and replaces nothing.
    QCOMPARE(shownWidget<MasterPasswordDialog>(), dialog);
    QCOMPARE(dialog->mode(), MasterPasswordDialog::Mode::change);
    QCOMPARE(dialog->titleLabel()->text(), u"Change Master Password"_qs);
    QCOMPARE(dialog->errorText().value_or(QString()), u"Please enter your master password"_qs);
    QVERIFY(dialog->currentField()->isVisible());
    QVERIFY(passwordIs(QStringLiteral("set-elsewhere")));

    // Only the current password is typed now. The new one ends up as "mine-now", so the two other
    // fields kept their text when the mode changed.
    QTest::keyClicks(dialog->currentField(), QStringLiteral("set-elsewhere"));
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    QTRY_COMPARE(snackbar(), u"Master password changed"_qs);
    QVERIFY(passwordIs(QStringLiteral("mine-now")));
}

void TestSettingsLock::dialogFollowsAPasswordRemovedMeanwhile()
{
    setPassword(QStringLiteral("old-one"));
    openEntries();
    MasterPasswordDialog* dialog = openDialogFrom(QStringLiteral("masterPasswordAction"));
    QVERIFY(dialog);
    QCOMPARE(dialog->mode(), MasterPasswordDialog::Mode::change);
    // Removed behind the open dialog's back. If the current field is hidden by the time the fields
    // are filled, fillAndSubmit() skips it; if not, "old-one" goes in. The outcome has to be the
    // same.
    QCoro::waitFor(lockService().disableMasterPassword(QStringLiteral("old-one")));
    fillAndSubmit(dialog, QStringLiteral("old-one"), QStringLiteral("brand-new"), QStringLiteral("brand-new"));
    // Nothing to change any more: the new password is set.
    QTRY_COMPARE(snackbar(), u"Master password set"_qs);
    QVERIFY(passwordIs(QStringLiteral("brand-new")));
}

void TestSettingsLock::lockNowShowsTheLockScreen()
{
    setPassword(QStringLiteral("lock-me"));
    openEntries();
    QVERIFY(!m_gate->lockScreen());
    SettingNavTile* lockNow = tile(QStringLiteral("lockNowTile"));
    QVERIFY(lockNow && lockNow->isTileEnabled());
    QTest::mouseClick(lockNow, Qt::LeftButton);
    QVERIFY(lockService().isLocked());
    QTRY_VERIFY(m_gate->lockScreen() && m_gate->lockScreen()->isVisible());
    // The page is taken away and not just covered, so the settings cannot be reached behind the
    // lock screen.
    QVERIFY(!m_gate->content());
}

void TestSettingsLock::biometricSwitch_data()
{
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("message"); // empty: turned on
    QTest::newRow("unavailable device") << false << true << false << "";
    QTest::newRow("cancelled prompt") << true << false << false << "Biometric authentication was cancelled";
    // passes is true as well, so this row shows that a failing platform call counts as a failure
    // whatever the scripted answer is, and has its own message, apart from a cancelled prompt.
    QTest::newRow("platform failure") << true << true << true << "Failed to enable biometric unlock";
    QTest::newRow("confirmed") << true << true << false << "";
}

void TestSettingsLock::biometricSwitch()
{
    QFETCH(bool, supported);
    QFETCH(bool, passes);
    QFETCH(bool, throws);
    QFETCH(QString, message);
    m_biometrics->supported = supported;
    m_biometrics->passes = passes;
    m_biometrics->throws = throws;
    // Without a password the biometric row is hidden whatever the platform supports, so one has to
    // be set before the switch can be tested.
    setPassword(QStringLiteral("bio-pass"));
    openEntries();
    // Looks the switch up afresh at each call and takes the visible one, because the row may be
    // rebuilt between two steps and a kept pointer could be to the old switch.
    auto switchNow = [this] {
        QWidget* row = entry(QStringLiteral("biometricUnlock"));
        for (KitSwitch* found : row->findChildren<KitSwitch*>(QStringLiteral("biometricSwitch"))) {
            if (found->isVisible()) return found;
        }
        // The cast gives this return the same type as the one in the loop; a plain nullptr would
        // leave the lambda with two different return types.
        return static_cast<KitSwitch*>(nullptr);
    };
    if (!supported) {
        // A platform without biometrics is not offered the switch at all.
        QTest::qWait(50);
        QVERIFY(!switchNow());
        QVERIFY(entry(QStringLiteral("biometricUnlock"))->isHidden());
        return;
    }
    QTRY_VERIFY(switchNow());
    QTest::mouseClick(switchNow(), Qt::LeftButton);
    if (!message.isEmpty()) {
        QTRY_COMPARE(snackbar(), message);
        QVERIFY(!lockService().isBiometricEnabled());
        // It stays where it was.
        QTRY_VERIFY(switchNow() && !switchNow()->isChecked());
        return;
    }
    QTRY_VERIFY(lockService().isBiometricEnabled());
    QTRY_VERIFY(switchNow() && switchNow()->isChecked());
    QTest::mouseClick(switchNow(), Qt::LeftButton);
    QTRY_VERIFY(!lockService().isBiometricEnabled());
    QTRY_VERIFY(switchNow() && !switchNow()->isChecked());
    // Neither turning the switch on nor turning it off says anything; messages are for a cancelled
    // or failed attempt.
    QVERIFY(snackbar().isEmpty());
}

void TestSettingsLock::screenshots_data()
{
    QTest::addColumn<AppLocalizations::Kind>("kind");
    QTest::addColumn<QString>("code");
    QTest::newRow("en") << AppLocalizations::Kind::En << "en";
    QTest::newRow("zh") << AppLocalizations::Kind::Zh << "zh";
}

void TestSettingsLock::screenshots()
{
    QFETCH(AppLocalizations::Kind, kind);
    QFETCH(QString, code);
    AppLocalizations::setCurrent(&AppLocalizations::forKind(kind));
    openEntries();
    ovtest::saveShot(*m_gate, QStringLiteral("lock-cards-none-") + code);
    setPassword(QStringLiteral("shot-pass"));
    // Tiles are found by object name and not by text, so the same steps work in both languages.
    QTRY_VERIFY(tile(QStringLiteral("masterPasswordDisable")));
    ovtest::saveShot(*m_gate, QStringLiteral("lock-cards-set-") + code);
    MasterPasswordDialog* dialog = openDialogFrom(QStringLiteral("masterPasswordAction"));
    QVERIFY(dialog);
    // The current field is left empty, so the error in the picture is the one about the current
    // password, not the one about "abc" being short.
    QTest::keyClicks(dialog->newField(), QStringLiteral("abc"));
    dialog->submit();
    QVERIFY(dialog->errorText());
    QTest::qWait(200);
    // Takes the window the dialog belongs to, so the picture is complete even if the dialog is not
    // a window of its own.
    ovtest::saveShot(*dialog->window(), QStringLiteral("lock-dialog-change-") + code);
}

// The .moc file is included below because the class with Q_OBJECT is declared in a .cpp file.
ORVANE_TEST_MAIN(TestSettingsLock)
#include "tst_features_settings_lock.moc"
