/*
 * Runs the first registration form, from loading the server's settings to opening step two and
 * acting on its answer. The constructor builds all widgets, including both captcha forms, and
 * starts fetchServerInfo, whose answer decides which of them show. State lives in the members, and
 * updateView turns it into visibility, texts and icons, so it has to run after each change to
 * them. "Next" goes through submit, which checks the fields, to nextStep, which pushes the route
 * and waits for its result; a result of true makes the user solve a fresh captcha.
 */
#include "features/login/register_screen.h"

#include "api/ov_api_client.h"
#include "base/while_alive.h"
#include "features/login/login_texts.h"
#include "features/login/register_form_field.h"
#include "features/login/register_page_parts.h"
#include "features/login/register_rules.h"
#include "features/login/third_party_captcha_sheet.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRegisterScreen, "RegisterScreen")

namespace {

constexpr int kCaptchaBoxHeight = 56;
const QColor kVerifiedGreen(0x2E, 0x7D, 0x32);

// The captcha picture at the box's height, its corners rounded.
QPixmap captchaPixmap(const QString& base64)
{
    QImage image;
    // Data that does not decode gives a null pixmap, which updateView treats as having no picture.
    if (!image.loadFromData(QByteArray::fromBase64(base64.toLatin1()))) return {};
    // The width follows the picture's own ratio: 300 by 112 becomes 150 by 56.
    const QImage scaled = image.scaledToHeight(kCaptchaBoxHeight, Qt::SmoothTransformation);
    QPixmap rounded(scaled.size());
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(scaled.size())), 8, 8);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, scaled);
    return rounded;
}

} // namespace

RegisterScreen::RegisterScreen(std::optional<QString> username, std::optional<QString> password, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("registerScreen"));
    const AppLocalizations& l10n = loginTexts(parent);
    QVBoxLayout* column = nullptr;
    // Also fills m_scroll, which submit needs to bring a failing field into view.
    QFrame* card = RegisterPageParts::frame(this, l10n.loginRegisterButton(), &column, &m_scroll);

    column->addWidget(RegisterPageParts::logo(card));
    column->addWidget(RegisterPageParts::heading(l10n.registerHeading(), card));
    column->addWidget(RegisterPageParts::muted(l10n.registerSubheading(), card));
    column->addSpacing(8);

    m_username = new RegisterFormField(l10n.loginUsernameLabel(), KitGlyph::person, false, card);
    m_username->setObjectName(QStringLiteral("registerUsername"));
    m_username->setRule([this](const QString& text) { return RegisterRules::usernameError(loginTexts(this), text); });
    column->addWidget(m_username);
    m_password = new RegisterFormField(l10n.loginPasswordLabel(), KitGlyph::lock, true, card);
    m_password->setObjectName(QStringLiteral("registerPassword"));
    m_password->setRule([this](const QString& text) { return RegisterRules::passwordError(loginTexts(this), text); });
    column->addWidget(m_password);
    m_confirm = new RegisterFormField(l10n.registerConfirmLabel(), KitGlyph::lock, true, card);
    m_confirm->setObjectName(QStringLiteral("registerConfirm"));
    // Reads the password at the moment of the check. Typing in the password field does not run
    // this rule again, but submit does, so a password changed afterwards is caught there.
    m_confirm->setRule([this](const QString& text) {
        return RegisterRules::confirmError(loginTexts(this), text, m_password->text());
    });
    column->addWidget(m_confirm);

    // Has to come before the loop that connects the fields below, since it creates
    // m_captchaAnswer.
    buildCaptchaSection(card);
    column->addWidget(m_captchaSection);

    m_loadingRing = new InlineLoadingIndicator(24, 12, card);
    column->addWidget(m_loadingRing, 0, Qt::AlignHCenter);
    m_next = new KitButton(KitButton::Kind::filled, l10n.registerNext(), false, card);
    m_next->setObjectName(QStringLiteral("registerNext"));
    m_next->setLeadingIcon(kitGlyphIcon(KitGlyph::arrowForward, KitRole::onPrimary));
    m_next->setMinimumHeight(48);
    connect(m_next, &QPushButton::clicked, this, &RegisterScreen::submit);
    column->addWidget(m_next);
    for (RegisterFormField* field : {m_username, m_password, m_confirm, m_captchaAnswer})
        connect(field, &RegisterFormField::submitted, this, [this] {
            // Return can be pressed while the Next button is still hidden behind the loading ring.
            if (!m_loading) submit();
        });

    m_backToLogin = new KitButton(KitButton::Kind::text, l10n.registerBackToLogin(), false, card);
    m_backToLogin->setObjectName(QStringLiteral("registerBackToLogin"));
    connect(m_backToLogin, &QPushButton::clicked, this, &RegisterScreen::close);
    column->addWidget(m_backToLogin, 0, Qt::AlignHCenter);

    // Values handed in are not checked yet; the first check comes with typing after a failed
    // "Next", or with "Next" itself.
    if (username) m_username->setText(*username);
    if (password) m_password->setText(*password);
    // m_loading starts out true, so this first pass shows the ring in place of the Next button.
    // The fetch then runs on its own after the constructor returns and updates the view again when
    // it ends.
    updateView();
    fetchServerInfo();
}

// Creates the widgets of both captcha forms, because the server's choice is not known yet.
// updateView later shows one of the two rows, or hides the whole section.
void RegisterScreen::buildCaptchaSection(QWidget* parent)
{
    const AppLocalizations& l10n = loginTexts(this);
    m_captchaSection = new QWidget(parent);
    m_captchaSection->setObjectName(QStringLiteral("registerCaptchaSection"));
    auto* column = new QVBoxLayout(m_captchaSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The web captcha: a status line and the button that opens the page.
    m_webRow = new QWidget(m_captchaSection);
    auto* webRow = new QHBoxLayout(m_webRow);
    webRow->setContentsMargins(0, 0, 0, 0);
    m_webCheck = new QLabel(m_webRow);
    // The symbol never changes; updateView only shows or hides it.
    m_webCheck->setPixmap(kitGlyphIcon(KitGlyph::checkCircle, kVerifiedGreen, 18).pixmap(18, 18));
    webRow->addWidget(m_webCheck);
    m_webStatus = new QLabel(m_webRow);
    m_webStatus->setObjectName(QStringLiteral("registerWebCaptchaStatus"));
    m_webStatus->setWordWrap(true);
    webRow->addWidget(m_webStatus, 1);
    m_webButton = new KitButton(KitButton::Kind::tonal, l10n.registerVerify(), false, m_webRow);
    m_webButton->setObjectName(QStringLiteral("registerWebCaptchaButton"));
    connect(m_webButton, &QPushButton::clicked, this, [this] { openThirdPartyCaptcha(); });
    webRow->addWidget(m_webButton);
    column->addWidget(m_webRow);

    // The picture captcha: the picture (or its placeholder), refresh, and the answer.
    m_imageRow = new QWidget(m_captchaSection);
    auto* imageRow = new QHBoxLayout(m_imageRow);
    imageRow->setContentsMargins(0, 0, 0, 0);
    m_picture = new QLabel(m_imageRow);
    m_picture->setObjectName(QStringLiteral("registerCaptchaPicture"));
    m_picture->setFixedHeight(kCaptchaBoxHeight);
    m_picture->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Keeps room for the placeholder while no picture gives the label a width.
    m_picture->setMinimumWidth(140);
    imageRow->addWidget(m_picture, 1);
    m_refresh = new QToolButton(m_imageRow);
    m_refresh->setObjectName(QStringLiteral("registerCaptchaRefresh"));
    m_refresh->setAutoRaise(true);
    m_refresh->setIconSize(QSize(24, 24));
    m_refresh->setIcon(kitGlyphIcon(KitGlyph::refresh, KitRole::onSurfaceVariant));
    m_refresh->setToolTip(l10n.registerRefresh());
    connect(m_refresh, &QToolButton::clicked, this, [this] { refreshCaptcha(); });
    imageRow->addWidget(m_refresh);
    column->addWidget(m_imageRow);
    m_pictureSpinner = new InlineLoadingIndicator(20, 0, m_picture);
    // The spinner and the note are children of the picture label and are laid out inside it, so
    // the placeholder takes up the picture's own place. updateView shows at most one of them.
    m_pictureSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholderNote = new QLabel(l10n.registerCaptchaLoading(), m_picture);
    m_placeholderNote->setObjectName(QStringLiteral("registerCaptchaNote"));
    QPalette notePalette = m_placeholderNote->palette();
    notePalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_placeholderNote->setPalette(notePalette);
    auto* placeholder = new QHBoxLayout(m_picture);
    placeholder->addWidget(m_pictureSpinner, 0, Qt::AlignCenter);
    placeholder->addWidget(m_placeholderNote, 0, Qt::AlignCenter);

    m_captchaAnswer = new RegisterFormField(l10n.registerCaptchaLabel(), KitGlyph::security, false, m_captchaSection);
    m_captchaAnswer->setObjectName(QStringLiteral("registerCaptchaAnswer"));
    m_captchaAnswer->setRule(
        [this](const QString& text) { return RegisterRules::captchaError(loginTexts(this), text); });
    column->addWidget(m_captchaAnswer);
}

bool RegisterScreen::isThirdPartyCaptcha() const
{
    // False as well while the configuration is missing, so callers need no test of their own
    // before asking.
    return m_captchaEnabled && m_config && m_config->isThirdPartyCaptcha();
}

// Derives the whole view from the members and changes none of the form's state, so it can be
// called at any time after the constructor has built the widgets.
void RegisterScreen::updateView()
{
    const AppLocalizations& l10n = loginTexts(this);
    m_loadingRing->setVisible(m_loading);
    m_next->setVisible(!m_loading);
    m_captchaSection->setVisible(m_captchaEnabled);
    const bool web = isThirdPartyCaptcha();
    m_webRow->setVisible(m_captchaEnabled && web);
    m_imageRow->setVisible(m_captchaEnabled && !web);
    m_captchaAnswer->setVisible(m_captchaEnabled && !web);

    // An empty token counts as none, the same test that nextStep makes before going on.
    const bool verified = m_captchaToken.has_value() && !m_captchaToken->isEmpty();
    m_webCheck->setVisible(verified);
    m_webStatus->setText(verified ? l10n.registerWebCaptchaVerified() : l10n.registerWebCaptchaPending());
    m_webButton->setText(verified ? l10n.registerRefresh() : l10n.registerVerify());
    m_webButton->setLeadingIcon(
        kitGlyphIcon(verified ? KitGlyph::refresh : KitGlyph::shield, KitRole::onSecondaryContainer));

    QPixmap picture = m_captcha ? captchaPixmap(m_captcha->pic) : QPixmap();
    m_picture->setPixmap(picture);
    // Without a picture the box shows the spinner during a request and the note otherwise. During
    // a refresh the old picture stays, with no spinner, because m_captcha is replaced only when
    // the answer arrives.
    const bool placeholder = picture.isNull();
    m_pictureSpinner->setVisible(placeholder && m_captchaLoading);
    m_placeholderNote->setVisible(placeholder && !m_captchaLoading);
    // The outline belongs to the empty box; a picture is shown without it.
    m_picture->setStyleSheet(
        placeholder ? QStringLiteral("QLabel#registerCaptchaPicture{border:1px solid %1;border-radius:12px;}")
                          .arg(KitStyle::color(this, KitRole::outline).name())
                    : QString());
    // Keeps a second click from starting another request while one is running.
    m_refresh->setEnabled(!m_captchaLoading);
}

QCoro::Task<void> RegisterScreen::fetchServerInfo()
{
    const std::optional<OvServerConfig> config =
        co_await whileAlive(this, OvApiClient::instance().server().fetchServerInfo());
    m_config = config;
    // Without a configuration both flags are false: the form opens with no captcha, and step two
    // is told that no e-mail is required.
    m_requiresEmail = config && config->emailActivate;
    m_captchaEnabled = config && config->captcha;
    m_loading = false;
    updateView();
    // Relies on m_config and m_captchaEnabled having been set above. A web captcha has no picture
    // to fetch; its page opens only when the user presses the button.
    if (m_captchaEnabled && !isThirdPartyCaptcha()) co_await whileAlive(this, refreshCaptcha());
}

QCoro::Task<void> RegisterScreen::refreshCaptcha()
{
    m_captchaLoading = true;
    updateView();
    // A failure is logged by the request and gives no captcha.
    const std::optional<OvCaptchaInfo> captcha =
        co_await whileAlive(this, OvApiClient::instance().accounts().getCaptcha());
    m_captcha = captcha;
    // The typed answer belonged to the previous picture, so it goes even when the request brought
    // no new one.
    m_captchaAnswer->setText(QString());
    m_captchaLoading = false;
    updateView();
}

QCoro::Task<void> RegisterScreen::openThirdPartyCaptcha()
{
    // The captcha page lies under the server's base address, so that is fetched before the sheet
    // can open.
    const QString base = co_await whileAlive(this, OvApiClient::instance().transport().getBaseUrl());
    const std::optional<QString> token = co_await whileAlive(
        this, ThirdPartyCaptchaSheet::show(this, QUrl(base + QStringLiteral("/auth/captcha/page"))));
    acceptCaptchaToken(token);
}

void RegisterScreen::acceptCaptchaToken(const std::optional<QString>& token)
{
    // Closing the page keeps a token obtained earlier, so a user who was already verified stays
    // so.
    if (!token) return;
    m_captchaToken = token;
    updateView();
}

// The gate before nextStep, which does not check the text fields itself. The loading test matters
// because until the server has answered it is unknown whether a captcha is needed.
void RegisterScreen::submit()
{
    if (m_loading) return;
    QList<RegisterFormField*> fields{m_username, m_password, m_confirm};
    // The answer field joins only when it is shown; otherwise its rule would fail on the empty
    // text and block the form with an error nobody can see.
    if (m_captchaEnabled && !isThirdPartyCaptcha()) fields << m_captchaAnswer;
    RegisterFormField* firstFailing = nullptr;
    for (RegisterFormField* field : fields) {
        // validate stands first in the condition so that it runs for each field and each shows its
        // own message. With the user name and the confirmation both empty, both are marked and the
        // user name gets the focus.
        if (!field->validate() && !firstFailing) firstFailing = field;
    }
    if (firstFailing) {
        firstFailing->lineEdit()->setFocus();
        m_scroll->ensureWidgetVisible(firstFailing);
        return;
    }
    nextStep();
}

QCoro::Task<void> RegisterScreen::nextStep()
{
    const bool web = isThirdPartyCaptcha();
    // The web captcha has no input field whose error line could carry the message, so it goes to a
    // snackbar and step two stays closed.
    if (web && (!m_captchaToken || m_captchaToken->isEmpty())) {
        OrvaneSnackbarService::instance().show(loginTexts(this).registerCaptchaEmpty(), SnackbarType::error);
        co_return;
    }
    // A copy of the form at this moment. Both the token and the picture's data are filled in, and
    // handOver picks the ones that fit webCaptcha.
    RegisterRules::StepOne step;
    step.username = m_username->text();
    step.password = m_password->text();
    step.requiresEmail = m_requiresEmail;
    step.captchaEnabled = m_captchaEnabled;
    step.webCaptcha = web;
    step.captchaToken = m_captchaToken;
    step.captcha = m_captcha;
    step.captchaCode = m_captchaAnswer->text();
    AppRouter* router = pageRouter(this);
    // One step two at a time (a double click pushes once).
    if (!router || m_stepTwoOpen) co_return;
    // Set before waiting, and kept until step two delivers its result, so another "Next" in
    // between ends at the test above.
    m_stepTwoOpen = true;
    const QVariant result =
        co_await whileAlive(this, router->push(QStringLiteral("/register/step2"), RegisterRules::handOver(step)));
    // Cleared before the result is handled, so the user can go on again without waiting for a new
    // captcha picture.
    m_stepTwoOpen = false;
    co_await whileAlive(this, applyStepTwoResult(result));
}

QCoro::Task<void> RegisterScreen::applyStepTwoResult(QVariant result)
{
    // Only a real bool of true counts. An empty result is ignored, and so is the string "true",
    // which toBool alone would accept.
    if (result.metaType() != QMetaType::fromType<bool>() || !result.toBool()) co_return;
    if (isThirdPartyCaptcha()) {
        // The refused token is dropped, which puts the status line back to pending and makes
        // nextStep demand a new verification. The picture form gets a new picture below instead.
        m_captchaToken.reset();
        updateView();
        co_return;
    }
    co_await whileAlive(this, refreshCaptcha());
}

void RegisterScreen::close()
{
    // Does nothing when the page is not inside a router.
    if (AppRouter* router = pageRouter(this)) router->back();
}
