/*
 * Builds a three-field form and turns a press of its button into one password change. submit()
 * checks the fields and the session, copies the texts and the session epoch, then awaits a free
 * coroutine that sends the request and updates the session's password. That coroutine never
 * touches the page, so its work does not depend on the widget. The busy flag admits one request at
 * a time.
 */
#include "features/account/change_password_screen.h"

#include "api/api_error_from.h"
#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/account/account_form_page.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/form_field.h"
#include "ui/orvane_snackbar_service.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcChangePassword, "ChangePasswordScreen")

namespace {

// Changes the password; once the server holds the new one, a legacy session of
// the same sign-in signs its requests with it from here on, whether or not the
// page that asked is still shown.
QCoro::Task<bool> changeAndAdoptPassword(qint64 uid, QString current, QString newPassword, qint64 epoch)
{
    // The strings are parameters by value, so they live in the coroutine frame and stay valid
    // across the wait even when the page is gone.
    const bool changed = co_await OvApiClient::instance().accounts().changePassword(uid, current, newPassword);
    AuthState& auth = AuthState::instance();
    // The wait can span a sign-out or another sign-in, so the epoch and uid taken before the
    // request are compared again. On a mismatch the session is left alone, yet the result is still
    // true because the server did change the password.
    if (changed && auth.sessionEpoch() == epoch && auth.uid() == uid) co_await auth.adoptChangedPassword(newPassword);
    co_return changed;
}

} // namespace

// The title is looked up without a widget because this object does not exist yet while the base
// class's arguments are evaluated.
ChangePasswordScreen::ChangePasswordScreen(QWidget* parent)
    : AccountFormPage(AppLocalizations::forContext().pwdChangeTitle(), KitGlyph::password, parent)
{
    setObjectName(QStringLiteral("changePasswordScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* card = cardLayout();
    QWidget* cardWidget = card->parentWidget();
    const QIcon lock = kitGlyphIcon(KitGlyph::lock, KitRole::onSurfaceVariant);

    m_current = new FormField(l10n.pwdChangeCurrentLabel(), lock, FormField::Echo::revealable, cardWidget);
    m_current->setObjectName(QStringLiteral("changeCurrentField"));
    card->addWidget(m_current);
    m_newPassword = new FormField(l10n.pwdNewPassword(), lock, FormField::Echo::revealable, cardWidget);
    m_newPassword->setObjectName(QStringLiteral("changeNewPasswordField"));
    card->addWidget(m_newPassword);
    m_confirmation = new FormField(l10n.pwdConfirmNewPassword(), lock, FormField::Echo::revealable, cardWidget);
    m_confirmation->setObjectName(QStringLiteral("changeConfirmationField"));
    card->addWidget(m_confirmation);

    m_submit = new AccountSubmitButton(l10n.pwdChangeTitle(), cardWidget);
    m_submit->setObjectName(QStringLiteral("changeSubmitButton"));
    connect(m_submit, &AccountSubmitButton::clicked, this, [this] { submit(); });
    card->addWidget(m_submit);
}

bool ChangePasswordScreen::validate()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_current->setError(m_current->text().isEmpty() ? l10n.pwdChangeEnterCurrent() : QString());
    // Computed before the && below, so a missing current password does not hide errors in the new
    // pair.
    const bool pairPasses = checkNewPasswordPair(m_newPassword, m_confirmation);
    return m_current->error().isEmpty() && pairPasses;
}

QCoro::Task<void> ChangePasswordScreen::submit()
{
    // Nothing suspends between this test and setting m_busy, so a second click cannot start
    // another request.
    if (m_busy || !validate()) co_return;
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    if (!uid || !auth.password()) {
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).pwdChangeNotLoggedIn());
        co_return;
    }
    // Both exactly as typed.
    const QString current = m_current->text();
    const QString newPassword = m_newPassword->text();
    const qint64 epoch = auth.sessionEpoch();
    m_busy = true;
    m_submit->setBusy(true);
    const ApiResult<bool> changed =
        co_await whileAlive(this, apiResultOf(changeAndAdoptPassword(*uid, current, newPassword, epoch)));
    m_busy = false;
    m_submit->setBusy(false);
    if (!changed.ok()) qCCritical(lcChangePassword) << "ChangePassword: submit failed" << changed.error().toString();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // A failed request and an answer of false end in the same message; only the former is logged.
    if (!changed.valueOr(false)) {
        OrvaneSnackbarService::instance().show(l10n.pwdChangeFailed());
        co_return;
    }
    OrvaneSnackbarService::instance().show(l10n.pwdChangeDone());
    AppRouter* router = pageRouter(this);
    // Without a page to go back to, this one stays open after the success message.
    if (router && router->canPop()) router->pop();
}
