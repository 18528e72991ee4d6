/*
 * Takes the activation code, sends it with the uid given to the constructor and moves to the
 * success page once the server accepts it. The button and the field both lead to submit(), which
 * ignores calls during a running request and validates the text before starting activate(). That
 * coroutine parses the code to a number, shows the spinner through setSubmitting() while it waits,
 * and on refusal stays on the page with a snackbar.
 */
#include "features/login/register_step3_screen.h"

#include "api/ov_api_client.h"
#include "base/while_alive.h"
#include "features/login/login_texts.h"
#include "features/login/register_form_field.h"
#include "features/login/register_page_parts.h"
#include "features/login/register_rules.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/orvane_snackbar_service.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

RegisterStep3Screen::RegisterStep3Screen(qint64 uid, QWidget* parent) : QWidget(parent), m_uid(uid)
{
    setObjectName(QStringLiteral("registerStep3Screen"));
    const AppLocalizations& l10n = loginTexts(parent);
    QVBoxLayout* column = nullptr;
    QFrame* card = RegisterPageParts::frame(this, l10n.loginRegisterButton(), &column);

    column->addWidget(RegisterPageParts::logo(card));
    column->addWidget(RegisterPageParts::heading(l10n.registerHeading(), card));
    column->addWidget(RegisterPageParts::muted(l10n.registerEnterCode(), card));
    column->addSpacing(8);

    m_code = new RegisterFormField(l10n.registerCodeLabel(), KitGlyph::mail, false, card);
    m_code->setObjectName(QStringLiteral("registerCode"));
    // This only advises input methods such as on-screen keyboards. It does not filter what is
    // typed, so the rule and parseCode() still have to check the text.
    m_code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_code->setRule([this](const QString& text) { return RegisterRules::codeError(loginTexts(this), text); });
    connect(m_code, &RegisterFormField::submitted, this, &RegisterStep3Screen::submit);
    column->addWidget(m_code);

    m_submit = new KitButton(KitButton::Kind::filled, l10n.registerComplete(), false, card);
    m_submit->setObjectName(QStringLiteral("registerStep3Submit"));
    m_submit->setLeadingIcon(kitGlyphIcon(KitGlyph::check, KitRole::onPrimary));
    m_submit->setMinimumHeight(48);
    connect(m_submit, &QPushButton::clicked, this, &RegisterStep3Screen::submit);
    column->addWidget(m_submit);
    m_spinner = new InlineLoadingIndicator(24, 12, card);
    m_spinner->hide();
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_previous = new KitButton(KitButton::Kind::text, l10n.registerPrevious(), false, card);
    m_previous->setObjectName(QStringLiteral("registerStep3Previous"));
    connect(m_previous, &QPushButton::clicked, this, [this] {
        if (AppRouter* router = pageRouter(this)) router->pop();
    });
    column->addWidget(m_previous, 0, Qt::AlignHCenter);
}

void RegisterStep3Screen::setSubmitting(bool submitting)
{
    // The flag backs up the hidden button: the field can still emit submitted during the request,
    // and submit() then returns early.
    m_submitting = submitting;
    m_submit->setVisible(!submitting);
    m_spinner->setVisible(submitting);
}

void RegisterStep3Screen::submit()
{
    if (m_submitting) return;
    if (!m_code->validate()) {
        m_code->lineEdit()->setFocus();
        return;
    }
    // The task runs at once up to its first suspension, so the submitting flag is already set when
    // this returns and the handle can be dropped.
    activate();
}

QCoro::Task<void> RegisterStep3Screen::activate()
{
    const AppLocalizations& l10n = loginTexts(this);
    // Parsed again although submit() has validated the text, because activate() is public and can
    // be called directly. It happens before setSubmitting(true), so the early return leaves the
    // button visible.
    const std::optional<qint64> code = RegisterRules::parseCode(m_code->text());
    if (!code) {
        OrvaneSnackbarService::instance().show(l10n.registerCodeSixDigits(), SnackbarType::error);
        co_return;
    }
    setSubmitting(true);
    // A failure is logged by the request and reads as not activated.
    const bool activated = co_await whileAlive(this, OvApiClient::instance().accounts().activateAccount(m_uid, *code));
    // Reset before the result is looked at, so that a refused code leaves the button back in place
    // for another try.
    setSubmitting(false);
    if (!activated) {
        OrvaneSnackbarService::instance().show(loginTexts(this).registerActivationFailed(), SnackbarType::error);
        co_return;
    }
    if (AppRouter* router = pageRouter(this)) router->go(QStringLiteral("/register/success"));
}
