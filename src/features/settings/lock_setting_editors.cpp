/*
 * Builds the settings entries for the app lock and registers them, with a few limit entries, under
 * their setting keys. Each lock entry is a widget that takes its state from LockService and builds
 * its contents anew when the service reports a change. A tap starts a coroutine that asks the user
 * where needed, calls the service and reports the outcome in a snackbar. The entry can disappear
 * while a coroutine waits, so the flows hold it through a QPointer and check it again after
 * waiting.
 */
#include "features/settings/lock_setting_editors.h"

#include "base/app_localizations.h"
#include "features/settings/fixed_setting_header.h"
#include "features/settings/limit_setting_editors.h"
#include "features/settings/master_password_dialog.h"
#include "features/settings/setting_card.h"
#include "features/settings/setting_editor_registry.h"
#include "shell/lock_service.h"
#include "shell/start_up.h"
#include "ui/kit_switch.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

Q_LOGGING_CATEGORY(lcLockSettings, "LockSettingEditors")

namespace {

// An entry that builds its contents again on every notification of LockService.
// The old contents go on the next loop turn: the tap that caused the change may
// still be running inside them.
class LockStateEntry : public QWidget
{
public:
    using Builder = std::function<QWidget*(QWidget* entry)>;

    // Builds the contents at once, so the builder already runs inside the constructor, before the
    // entry has a parent. It is kept and called again later, so whatever it captures must live as
    // long as the entry.
    explicit LockStateEntry(Builder builder) : m_builder(std::move(builder))
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        connect(&LockService::instance(), &LockService::changed, this, &LockStateEntry::rebuild);
        rebuild();
    }

    void rebuild()
    {
        // Empty on the first run. Later the old contents are hidden and taken out of the layout
        // right away, so they are not seen beside the new ones while their deletion is pending.
        if (m_content) {
            m_content->hide();
            m_layout->removeWidget(m_content);
            m_content->deleteLater();
        }
        // The builder gets the entry as the parent for its contents and may return null, which
        // means there is nothing to offer now.
        m_content = m_builder(this);
        // An entry without contents takes no space at all. Shown again only
        // inside its page: a widget without a parent would open a window.
        if (m_content) {
            m_layout->addWidget(m_content);
            if (isHidden() && parentWidget()) show();
        } else {
            hide();
        }
    }

private:
    Builder m_builder;
    QVBoxLayout* m_layout = nullptr;
    // Clears itself if the contents are destroyed elsewhere, so a rebuild does not touch a dead
    // widget.
    QPointer<QWidget> m_content;
};

// False when the entry is destroyed, and also when it or a widget above it is hidden, such as
// after its page was left. The flows use it after a wait to decide whether to go on.
bool lockEntryShown(const QPointer<QWidget>& entry)
{
    return entry && entry->isVisible();
}

// Runs a flow to its end; a failure other than the ones the flow reports
// itself goes to the program's log of unhandled errors.
QCoro::Task<void> runLockFlow(QCoro::Task<void> flow)
{
    // The task that runs this is discarded by startLockFlow, so an exception that escaped from
    // here would reach nobody. Awaiting the flow rethrows its exception at this point.
    try {
        co_await std::move(flow);
    } catch (...) {
        StartUp::logUnhandledAsyncError(std::current_exception());
    }
}

// Starts a flow from a plain callback that cannot wait for it. QCoro tasks start eagerly, so the
// flow has already run to its first suspension when it arrives here. Dropping the task object does
// not cancel it; it runs on by itself.
void startLockFlow(QCoro::Task<void> flow)
{
    QCoro::Task<void> running = runLockFlow(std::move(flow));
    Q_UNUSED(running)
}

// Stays silent when the entry is no longer on screen, so the result of a flow the user has walked
// away from is not announced on another page.
void showLockSnackbar(const QPointer<QWidget>& entry, const QString& text)
{
    if (lockEntryShown(entry)) OrvaneSnackbarService::instance().show(text, SnackbarType::info);
}

// Asks the platform once whether it can check biometrics, and shows the
// biometric entry when it can.
QCoro::Task<void> learnBiometricSupport(QPointer<QWidget> entry, std::shared_ptr<bool> available)
{
    // The answer goes into the flag shared with the entry's builder. If it is no, the flag keeps
    // the value it began with and a rebuild would change nothing.
    const bool supported = co_await LockService::instance().isBiometricAvailable();
    *available = supported;
    if (!supported || !entry) co_return;
    // The class declares no Q_OBJECT, so qobject_cast cannot be used for it. The rebuild reads the
    // flag just set and shows the entry if it was hidden.
    if (auto* lockEntry = dynamic_cast<LockStateEntry*>(entry.data())) lockEntry->rebuild();
}

} // namespace

QWidget* LockSettingEditors::_buildLockNowSetting(QWidget* context, const AppLocalizations& l10n)
{
    Q_UNUSED(context)
    const AppLocalizations* texts = &l10n;
    // The builder keeps the address of the localizations and not a copy, so that object must
    // outlive the entry. The same holds for the other two lock entries.
    return new LockStateEntry([texts](QWidget* entry) -> QWidget* {
        auto* card = new SettingCard(entry);
        // Whether a master password exists is read while building. The tile follows a later change
        // because the entry is then rebuilt.
        auto* tile = new SettingNavTile(
            SettingCard::symbolIcon(QStringLiteral("lock")), texts->lockSetLockNow(), texts->lockSetLockNowDesc(),
            [] { LockService::instance().lock(); }, LockService::instance().hasMasterPassword(), card);
        tile->setObjectName(QStringLiteral("lockNowTile"));
        card->body()->addWidget(tile);
        return card;
    });
}

QWidget* LockSettingEditors::_buildBiometricSetting(QWidget* context, const AppLocalizations& l10n)
{
    Q_UNUSED(context)
    const AppLocalizations* texts = &l10n;
    // Offered only where the platform can check biometrics (or where it is on
    // already, so it can be turned off); the platform is asked once.
    auto available = std::make_shared<bool>(false);
    // The flag is shared because the builder reads it at each rebuild while the support check
    // writes it later, possibly after the entry is gone.
    auto* built = new LockStateEntry([texts, available](QWidget* entry) -> QWidget* {
        // Without a master password there is no biometric entry, whatever the platform supports.
        if (!LockService::instance().hasMasterPassword()) return nullptr;
        // Until the platform has answered, the flag is false: with biometrics off the entry stays
        // hidden, with biometrics on it shows at once.
        if (!*available && !LockService::instance().isBiometricEnabled()) return nullptr;
        auto* card = new SettingCard(entry);
        addFixedSettingHeader(card->header(), card, QStringLiteral("fingerprint"), texts->lockSetBiometric(),
                              texts->lockSetBiometricDesc());
        auto* control = new KitSwitch(card);
        control->setObjectName(QStringLiteral("biometricSwitch"));
        control->setCheckable(true);
        // Set before the handler is connected, so showing the stored state cannot start a flow.
        control->setChecked(LockService::instance().isBiometricEnabled());
        card->header()->addWidget(control, 0, Qt::AlignVCenter);
        // Guards the entry and not the switch: a rebuild replaces the switch, while the entry
        // stays and can still anchor dialogs and snackbars.
        QPointer<QWidget> guarded(entry);
        // The switch has already moved when this runs, so _applyBiometric has to move it back if
        // turning on fails.
        QObject::connect(control, &KitSwitch::clicked, control, [guarded](bool on) {
            if (guarded) startLockFlow(LockSettingEditors::_applyBiometric(guarded, on));
        });
        return card;
    });
    // Once the entry sits in its page, which it joins after this returns.
    QTimer::singleShot(0, built, [built, available] { startLockFlow(learnBiometricSupport(built, available)); });
    return built;
}

QWidget* LockSettingEditors::_buildMasterPasswordSetting(QWidget* context, const AppLocalizations& l10n)
{
    Q_UNUSED(context)
    const AppLocalizations* texts = &l10n;
    return new LockStateEntry([texts](QWidget* entry) -> QWidget* {
        // Read once per build and captured by the tap below, so the label and the dialog's mode
        // agree. Without a password there is one row, to set it; with one there are two, to change
        // or disable it.
        const bool hasPassword = LockService::instance().hasMasterPassword();
        auto* card = new SettingCard(entry);
        addFixedSettingHeader(card->header(), card, QStringLiteral("password"), texts->lockScreenPasswordLabel(),
                              texts->lockSetMasterPasswordDesc());
        card->addDivider();
        QPointer<QWidget> guarded(entry);
        auto* action = new SettingNavTile(
            SettingCard::symbolIcon(QStringLiteral("lock")),
            hasPassword ? texts->lockSetChangePassword() : texts->lockSetSetPassword(), QString(),
            [guarded, hasPassword] {
                if (guarded) startLockFlow(LockSettingEditors::_handlePasswordAction(guarded, hasPassword));
            },
            true, card);
        action->setObjectName(QStringLiteral("masterPasswordAction"));
        card->body()->addWidget(action);
        if (hasPassword) {
            auto* disable = new SettingNavTile(
                SettingCard::symbolIcon(QStringLiteral("lock_open")), texts->lockSetDisablePassword(), QString(),
                [guarded] {
                    if (guarded) startLockFlow(LockSettingEditors::_handleDisablePassword(guarded));
                },
                true, card);
            disable->setObjectName(QStringLiteral("masterPasswordDisable"));
            card->body()->addWidget(disable);
        }
        return card;
    });
}

// Sets or changes the master password. The raw pointer is good until the first wait; after that
// the guarded one counts.
QCoro::Task<void> LockSettingEditors::_handlePasswordAction(QWidget* entry, bool hadPassword)
{
    QPointer<QWidget> guarded(entry);
    const AppLocalizations& l10n = AppLocalizations::forContext(entry);
    const MasterPasswordDialog::Mode mode =
        hadPassword ? MasterPasswordDialog::Mode::change : MasterPasswordDialog::Mode::set;
    const std::optional<MasterPasswordDialog::Result> result = co_await MasterPasswordDialog::ask(entry, mode);
    // Ends without a message when the dialog was dismissed, gave no new password, or the entry
    // left the screen meanwhile.
    if (!result || !result->newPassword || !lockEntryShown(guarded)) co_return;
    LockService& lock = LockService::instance();
    try {
        // The presence of a current password in the result picks the call, not hadPassword, which
        // chose the dialog's mode before the wait and may be out of date.
        if (result->currentPassword) {
            co_await lock.changeMasterPassword(*result->currentPassword, *result->newPassword);
            showLockSnackbar(guarded, l10n.lockSetPasswordChanged());
        } else {
            // The dialog chose "set" at its submit; a password set since then is
            // not replaced without its current password.
            if (lock.hasMasterPassword()) {
                qCWarning(lcLockSettings) << "LockSettingEditors: a master password was set meanwhile; not replaced";
                co_return;
            }
            co_await lock.enableMasterPassword(*result->newPassword);
            showLockSnackbar(guarded, l10n.lockSetPasswordSet());
        }
    } catch (const LockException&) {
        // Whatever code a LockException carries, the user sees this one text. Other exceptions
        // pass through to runLockFlow and are logged.
        showLockSnackbar(guarded, l10n.lockScreenIncorrectPassword());
    }
}

// Asks twice before disabling: first whether the user means it, then for the current password. The
// entry is checked after each answer, since either wait may outlast it.
QCoro::Task<void> LockSettingEditors::_handleDisablePassword(QWidget* entry)
{
    QPointer<QWidget> guarded(entry);
    const AppLocalizations& l10n = AppLocalizations::forContext(entry);
    OrvaneDialogOptions<bool> options;
    options.icon = SettingCard::symbolIcon(QStringLiteral("lock_open"));
    options.actions.append(OrvaneDialogAction<bool>{l10n.convCancel(), false, false, false});
    options.actions.append(OrvaneDialogAction<bool>{l10n.lockSetDisablePassword(), true, true, true});
    const QString message = l10n.lockSetDisableQuestion();
    const QString title = l10n.lockSetDisablePassword();
    const std::optional<bool> answer = co_await showOrvaneErrorDialog<bool>(entry, message, title, options, false);
    // The answer is an optional, so both false (Cancel) and an empty one (dismissed) differ from
    // true and stop here.
    if (answer != true || !lockEntryShown(guarded)) co_return;
    const std::optional<MasterPasswordDialog::Result> result =
        co_await MasterPasswordDialog::ask(guarded, MasterPasswordDialog::Mode::disable);
    if (!result || !result->currentPassword || !lockEntryShown(guarded)) co_return;
    try {
        co_await LockService::instance().disableMasterPassword(*result->currentPassword);
        showLockSnackbar(guarded, l10n.lockSetPasswordDisabled());
    } catch (const LockException&) {
        showLockSnackbar(guarded, l10n.lockScreenIncorrectPassword());
    }
}

// Two codes have their own text; any other, including the unset code of a failure that was no
// LockException, gets the general one.
QString LockSettingEditors::biometricFailureText(const AppLocalizations& l10n, const QString& code)
{
    if (code == QLatin1String("biometricUnavailable")) return l10n.lockScreenBiometricUnavailable();
    if (code == QLatin1String("biometricCancelled")) return l10n.lockScreenBiometricCancelled();
    return l10n.lockSetBiometricFailed();
}

// Turns biometric unlock on or off after a tap on the switch. Turning off is a direct call without
// a wait or a message; turning on is awaited and may fail.
QCoro::Task<void> LockSettingEditors::_applyBiometric(QWidget* entry, bool on)
{
    QPointer<QWidget> guarded(entry);
    const AppLocalizations& l10n = AppLocalizations::forContext(entry);
    LockService& lock = LockService::instance();
    if (!on) {
        lock.disableBiometric();
        co_return;
    }
    QString failure;
    // Kept apart from the code, because an exception of another type is a failure without a code.
    bool failed = false;
    try {
        co_await lock.enableBiometric();
    } catch (const LockException& e) {
        failed = true;
        failure = e.code();
    } catch (...) {
        // Caught here and not left to runLockFlow, because the switch must still be put back and
        // the user told.
        failed = true;
    }
    if (!failed) co_return;
    // Nothing changed, so no notification redraws the switch: put it back.
    if (auto* self = dynamic_cast<LockStateEntry*>(guarded.data())) self->rebuild();
    // Comes after the rebuild, which replaces the contents but not the entry, so the guarded
    // pointer still serves here.
    showLockSnackbar(guarded, biometricFailureText(l10n, failure));
}

// Ties setting keys to the functions that build their editors. The lock entries ignore the setting
// item, because their state comes from LockService; the preview and threshold entries pass it on.
void registerLockSettingEditors()
{
    SettingEditorRegistry& registry = SettingEditorRegistry::instance();
    registry.registerEditor(QStringLiteral("lockNow"), [](const SettingItem&, QWidget* context) {
        return LockSettingEditors::_buildLockNowSetting(context, AppLocalizations::forContext(context));
    });
    registry.registerEditor(QStringLiteral("biometricUnlock"), [](const SettingItem&, QWidget* context) {
        return LockSettingEditors::_buildBiometricSetting(context, AppLocalizations::forContext(context));
    });
    registry.registerEditor(QStringLiteral("masterPassword"), [](const SettingItem&, QWidget* context) {
        return LockSettingEditors::_buildMasterPasswordSetting(context, AppLocalizations::forContext(context));
    });
    registry.registerEditor(QStringLiteral("automaticPreviewMaxMiB"), [](const SettingItem& item, QWidget* context) {
        return LimitSettingEditors::_buildAutomaticPreviewSetting(context, AppLocalizations::forContext(context), item);
    });
    // Both keys share one builder, which receives the item along with the context. The key is a
    // char pointer here, so it is converted at run time; QStringLiteral accepts literals only.
    for (const char* key : {"wideScreenThreshold", "splitScreenThreshold"}) {
        registry.registerEditor(QString::fromLatin1(key), [](const SettingItem& item, QWidget* context) {
            return LimitSettingEditors::_buildThresholdSetting(context, AppLocalizations::forContext(context), item);
        });
    }
    registry.registerEditor(QStringLiteral("maxCachedRooms"), [](const SettingItem&, QWidget* context) {
        return LimitSettingEditors::_buildMaxCachedRoomsSetting(context, AppLocalizations::forContext(context));
    });
}
