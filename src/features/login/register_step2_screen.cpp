/*
 * Collects an e-mail address when one is required, registers the account and routes onward by the
 * outcome. The button and the field both enter submit(), which drops repeats and checks the field
 * before it starts nextStep(). That coroutine brackets its requests with setSubmitting(), whose
 * flag is the one submit() tests. A wrong captcha pops the page with true and a failed
 * registration stays here with a snackbar. Success goes to the success page or, where an e-mail
 * was required, looks up the uid and pushes step three.
 */
#include "features/login/register_step2_screen.h"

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

RegisterStep2Screen::RegisterStep2Screen(Params params, QWidget* parent) : QWidget(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("registerStep2Screen"));
    const AppLocalizations& l10n = loginTexts(parent);
    QVBoxLayout* column = nullptr;
    QFrame* card = RegisterPageParts::frame(this, l10n.loginRegisterButton(), &column);
    const bool email = m_params.requiresEmail;

    column->addWidget(RegisterPageParts::logo(card));
    column->addWidget(RegisterPageParts::heading(l10n.registerHeading(), card));
    column->addWidget(
        RegisterPageParts::muted(email ? l10n.registerEnterEmail() : l10n.registerConfirmDetails(), card));
    column->addSpacing(8);

    // Without requiresEmail the field is not created and m_email stays null. submit() and
    // nextStep() read that null as "no address to check or send", so keep their tests when
    // changing this.
    if (email) {
        m_email = new RegisterFormField(l10n.registerEmailLabel(), KitGlyph::mail, false, card);
        m_email->setObjectName(QStringLiteral("registerEmail"));
        m_email->lineEdit()->setPlaceholderText(l10n.registerEmailHint());
        m_email->setRule([this](const QString& text) { return RegisterRules::emailError(loginTexts(this), text); });
        m_email->setLiveChecking(true);
        connect(m_email, &RegisterFormField::submitted, this, &RegisterStep2Screen::submit);
        column->addWidget(m_email);
    }

    m_submit =
        new KitButton(KitButton::Kind::filled, email ? l10n.registerNext() : l10n.registerComplete(), false, card);
    m_submit->setObjectName(QStringLiteral("registerStep2Submit"));
    m_submit->setLeadingIcon(kitGlyphIcon(email ? KitGlyph::arrowForward : KitGlyph::check, KitRole::onPrimary));
    m_submit->setMinimumHeight(48);
    connect(m_submit, &QPushButton::clicked, this, &RegisterStep2Screen::submit);
    column->addWidget(m_submit);
    m_spinner = new InlineLoadingIndicator(24, 12, card);
    m_spinner->hide();
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_previous = new KitButton(KitButton::Kind::text, l10n.registerPrevious(), false, card);
    m_previous->setObjectName(QStringLiteral("registerStep2Previous"));
    connect(m_previous, &QPushButton::clicked, this, [this] {
        if (AppRouter* router = pageRouter(this)) router->pop();
    });
    column->addWidget(m_previous, 0, Qt::AlignHCenter);
}

void RegisterStep2Screen::setSubmitting(bool submitting)
{
    // Hiding the button is not enough to stop a second registration, because the field's submitted
    // signal also reaches submit(). The flag covers both ways in.
    m_submitting = submitting;
    m_submit->setVisible(!submitting);
    m_spinner->setVisible(submitting);
}

void RegisterStep2Screen::submit()
{
    if (m_submitting) return;
    if (m_email && !m_email->validate()) {
        m_email->lineEdit()->setFocus();
        return;
    }
    // The returned task is dropped on purpose: a QCoro task starts running at once and goes on
    // without its handle. setSubmitting(true) has therefore run before this call returns, and a
    // second click meets the flag.
    nextStep();
}

QCoro::Task<void> RegisterStep2Screen::nextStep()
{
    setSubmitting(true);
    const QString email = m_email ? m_email->text().trimmed() : QString();
    const RegisterResult result = co_await whileAlive(
        this,
        OvApiClient::instance().accounts().registerAccount(m_params.username, m_params.password, m_params.captchaCode,
                                                           m_params.captchaStamp, m_params.captchaToken, email));
    setSubmitting(false);
    const AppLocalizations& l10n = loginTexts(this);
    auto& snackbar = OrvaneSnackbarService::instance();
    AppRouter* router = pageRouter(this);
    switch (result) {
    case RegisterResult::captchaInvalid:
        snackbar.show(l10n.registerCaptchaWrong(), SnackbarType::error);
        if (router) router->pop(true);
        co_return;
    case RegisterResult::failed:
        snackbar.show(l10n.registerFailed(), SnackbarType::error);
        co_return;
    case RegisterResult::success:
        break;
    }
    if (!m_params.requiresEmail) {
        if (router) router->go(QStringLiteral("/register/success"));
        co_return;
    }
    // The activation step needs the new account's uid.
    setSubmitting(true);
    const std::optional<UserProfile> profile =
        co_await whileAlive(this, OvApiClient::instance().users().getUserByUsername(m_params.username));
    setSubmitting(false);
    bool uidOk = false;
    // A missing profile leaves uidOk false, and so does a uid that is not a number: "abc" gives 0
    // with uidOk false. Step three is therefore not opened with the fallback 0.
    const qint64 uid = profile ? profile->uid.toLongLong(&uidOk) : 0;
    if (!profile || !uidOk) {
        snackbar.show(l10n.registerFailed(), SnackbarType::error);
        co_return;
    }
    // Looked up again because the page was suspended in the second request, and the pointer taken
    // before it may no longer be current.
    router = pageRouter(this);
    if (!router) co_return;
    QVariantMap extra{{QStringLiteral("username"), m_params.username}, {QStringLiteral("uid"), uid}};
    // The push is not awaited, since nothing here depends on what step three returns.
    QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/register/step3"), extra);
    Q_UNUSED(pushed)
}
