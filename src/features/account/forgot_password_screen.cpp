/*
 * Runs a two-step reset: sendCode() asks for a code to be mailed, and submit() sends that code
 * with the address and the new password. Both share m_busy, so neither can start while the other
 * waits for its answer. A sent code starts a countdown, driven by a timer, that holds back the
 * next one. The send button's label and enabled state are derived in one place from the busy flag,
 * the countdown and whether a code has been sent, so a change to any of these must be followed by
 * updateSendButton().
 */
#include "features/account/forgot_password_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/account/account_form_page.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>

ForgotPasswordScreen::ForgotPasswordScreen(QWidget* parent)
    : AccountFormPage(AppLocalizations::forContext().pwdResetTitle(), KitGlyph::lockReset, parent)
{
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* card = cardLayout();
    QWidget* cardWidget = card->parentWidget();
    addExplanation(l10n.pwdResetExplanation());

    const QIcon lock = kitGlyphIcon(KitGlyph::lock, KitRole::onSurfaceVariant);
    m_email = new FormField(l10n.pwdResetEmailLabel(), kitGlyphIcon(KitGlyph::mail, KitRole::onSurfaceVariant),
                            FormField::Echo::normal, cardWidget);
    m_email->setObjectName(QStringLiteral("resetEmailField"));
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    card->addWidget(m_email);

    auto* codeRow = new QHBoxLayout();
    codeRow->setSpacing(8);
    m_code = new FormField(l10n.pwdResetCodeLabel(), QIcon(), FormField::Echo::normal, cardWidget);
    m_code->setObjectName(QStringLiteral("resetCodeField"));
    // A hint to on-screen keyboards only; other text can still be entered, which is why submit()
    // parses the field and checks the outcome.
    m_code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    codeRow->addWidget(m_code, 1, Qt::AlignBottom);
    m_send = new KitButton(KitButton::Kind::tonal, l10n.pwdResetSendCode(), false, cardWidget);
    m_send->setObjectName(QStringLiteral("resetSendButton"));
    m_send->setFixedHeight(56);
    m_send->setMinimumWidth(120);
    connect(m_send, &QPushButton::clicked, this, [this] { sendCode(); });
    codeRow->addWidget(m_send, 0, Qt::AlignBottom);
    card->addLayout(codeRow);

    m_newPassword = new FormField(l10n.pwdNewPassword(), lock, FormField::Echo::revealable, cardWidget);
    m_newPassword->setObjectName(QStringLiteral("resetNewPasswordField"));
    card->addWidget(m_newPassword);
    m_confirmation = new FormField(l10n.pwdConfirmNewPassword(), lock, FormField::Echo::revealable, cardWidget);
    m_confirmation->setObjectName(QStringLiteral("resetConfirmationField"));
    card->addWidget(m_confirmation);

    m_submit = new AccountSubmitButton(l10n.pwdResetSubmit(), cardWidget);
    m_submit->setObjectName(QStringLiteral("resetSubmitButton"));
    connect(m_submit, &AccountSubmitButton::clicked, this, [this] { submit(); });
    card->addWidget(m_submit);

    // Owned by the page: closing the page stops the countdown with it.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &ForgotPasswordScreen::countdownTick);
    // Gives the button its first label and state, before any code was sent.
    updateSendButton();
}

void ForgotPasswordScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_submit->setBusy(busy);
    // The send button depends on m_busy as well, so it is also disabled while a reset is being
    // submitted.
    updateSendButton();
}

void ForgotPasswordScreen::updateSendButton()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // A running countdown takes precedence: at 42 the resend label is followed by " (42)". At 0
    // the label depends on whether a code was ever sent from this page.
    if (m_countdown > 0)
        m_send->setText(l10n.pwdResetResend() + QStringLiteral(" (") + QString::number(m_countdown) + u')');
    else
        m_send->setText(m_codeSent ? l10n.pwdResetResend() : l10n.pwdResetSendCode());
    m_send->setEnabled(!m_busy && m_countdown <= 0);
}

void ForgotPasswordScreen::startCountdown()
{
    m_timer->stop();
    m_countdown = kCountdownSeconds;
    updateSendButton();
    m_timer->start();
}

void ForgotPasswordScreen::countdownTick()
{
    // The method is public and can be called without the timer; this keeps the count from going
    // below zero.
    if (m_countdown <= 0) return;
    --m_countdown;
    // The tick from 1 to 0 stops the timer, and the refresh below then enables the button unless a
    // request is under way.
    if (m_countdown <= 0) {
        m_countdown = 0;
        m_timer->stop();
    }
    updateSendButton();
}

QCoro::Task<void> ForgotPasswordScreen::sendCode()
{
    // Repeats the button's own condition, because the method can also be called directly.
    if (m_busy || m_countdown > 0) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QString email = m_email->text().trimmed();
    // Only the address matters here, so the other fields are not validated and may still be empty.
    if (email.isEmpty()) {
        OrvaneSnackbarService::instance().show(l10n.pwdResetEnterEmail());
        co_return;
    }
    setBusy(true);
    // A failure is logged by the request and reads as not sent.
    const bool sent = co_await whileAlive(this, OvApiClient::instance().accounts().forgotPassword(email));
    setBusy(false);
    if (sent) {
        m_codeSent = true;
        // Only a sent code starts the wait; after a failure the user can try again at once.
        startCountdown();
    }
    const AppLocalizations& shown = AppLocalizations::forContext(this);
    OrvaneSnackbarService::instance().show(sent ? shown.pwdResetCodeSent() : shown.pwdResetSendFailed());
}

bool ForgotPasswordScreen::validate()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_email->setError(m_email->text().trimmed().isEmpty() ? l10n.pwdResetEnterEmail() : QString());
    // Evaluated even when the address is missing, so all the field errors appear together.
    const bool pairPasses = checkNewPasswordPair(m_newPassword, m_confirmation);
    return m_email->error().isEmpty() && pairPasses;
}

QCoro::Task<void> ForgotPasswordScreen::submit()
{
    if (m_busy || !validate()) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    bool isNumber = false;
    // The request carries the code as a number, so " 012345 " is sent as 12345. Empty text,
    // letters or a value beyond 64 bits leave isNumber false.
    const qint64 code = m_code->text().trimmed().toLongLong(&isNumber, 10);
    if (!isNumber) {
        OrvaneSnackbarService::instance().show(l10n.pwdResetEnterCode());
        co_return;
    }
    const QString email = m_email->text().trimmed();
    const QString newPassword = m_newPassword->text(); // exactly as typed
    setBusy(true);
    // A failure is logged by the request and reads as not reset.
    const bool reset =
        co_await whileAlive(this, OvApiClient::instance().accounts().resetPassword(email, code, newPassword));
    setBusy(false);
    // Looked up afresh after the wait instead of relying on the reference taken before it.
    const AppLocalizations& shown = AppLocalizations::forContext(this);
    if (!reset) {
        OrvaneSnackbarService::instance().show(shown.pwdResetFailed());
        co_return;
    }
    OrvaneSnackbarService::instance().show(shown.pwdResetDone());
    // Reached only after a successful reset; a failed one leaves the page and its entries as they
    // are for another try.
    if (AppRouter* router = pageRouter(this)) router->go(QStringLiteral("/login"));
}
