#include "features/account/change_password_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/account/account_form_page.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/form_field.h"
#include "ui/orvane_snackbar_service.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcChangePassword, "ChangePasswordScreen")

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
    const bool pairPasses = checkNewPasswordPair(m_newPassword, m_confirmation);
    return m_current->error().isEmpty() && pairPasses;
}

QCoro::Task<void> ChangePasswordScreen::submit()
{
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
    QPointer<ChangePasswordScreen> self(this);
    m_busy = true;
    m_submit->setBusy(true);
    bool changed = false;
    try {
        changed = co_await OvApiClient::instance().accounts().changePassword(*uid, current, newPassword);
    } catch (const std::exception& e) {
        qCCritical(lcChangePassword) << "ChangePassword: submit failed" << e.what();
        if (self) {
            m_busy = false;
            m_submit->setBusy(false);
            OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).pwdChangeFailed());
        }
        co_return;
    }
    // The server holds the new password now, whether or not the page is still
    // shown: a legacy session must sign its requests with it from here on.
    if (changed && AuthState::instance().sessionEpoch() == epoch && AuthState::instance().uid() == uid)
        co_await AuthState::instance().adoptChangedPassword(newPassword);
    if (!self) co_return;
    m_busy = false;
    m_submit->setBusy(false);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (!changed) {
        OrvaneSnackbarService::instance().show(l10n.pwdChangeFailed());
        co_return;
    }
    OrvaneSnackbarService::instance().show(l10n.pwdChangeDone());
    AppRouter* router = pageRouter(this);
    if (router && router->canPop()) router->pop();
}
