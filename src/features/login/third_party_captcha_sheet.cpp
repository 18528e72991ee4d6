/*
 * Shows a captcha web page in an embedded browser and turns the page's captchaDone call into a
 * token for the caller. The browser reports through hooks: navigations go to acceptNavigation,
 * hand-backs to handleCaptchaDone and failures to showLoadError. A hand-back that passes the token
 * and origin checks is accepted once, then announced by signal and passed to the navigation pop.
 * The coroutine show() waits for the sheet's value and returns it as an optional token.
 */
#include "features/login/third_party_captcha_sheet.h"

#include "base/ov_json.h"
#include "features/login/external_auth_web.h"
#include "features/login/login_texts.h"
#include "ui/app_sheet.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/sheet_scaffold.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcThirdPartyCaptchaSheet, "ThirdPartyCaptchaSheet")

namespace {

// An explicit port wins; otherwise https gives 443, http gives 80 and other schemes give -1. An
// https address without a port therefore matches the same one with port 443 written out.
int captchaPagePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

bool isCaptchaWebScheme(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QLabel* captchaNoteLabel(QWidget* parent, KitRole background, KitRole text)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // Without this the Window colour set below would not be painted.
    label->setAutoFillBackground(true);
    label->setContentsMargins(12, 6, 12, 6);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, KitStyle::color(parent, background));
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, text));
    label->setPalette(palette);
    label->hide();
    return label;
}

} // namespace

ThirdPartyCaptchaSheet::ThirdPartyCaptchaSheet(const QUrl& url, QWidget* parent, bool withBrowser)
    : QWidget(parent), m_url(url)
{
    setObjectName(QStringLiteral("thirdPartyCaptchaSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Both notes exist before the browser does, because its hooks write to them.
    m_strip = captchaNoteLabel(this, KitRole::errorContainer, KitRole::onErrorContainer);
    m_strip->setObjectName(QStringLiteral("captchaBlockedStrip"));
    layout->addWidget(m_strip);
    m_errorLabel = captchaNoteLabel(this, KitRole::surface, KitRole::error);
    m_errorLabel->setObjectName(QStringLiteral("captchaLoadError"));
    layout->addWidget(m_errorLabel);

    // This return and the one after a failed creation leave m_web null, which webView() reports as
    // a null widget.
    if (!withBrowser) {
        layout->addStretch(1);
        return;
    }
    ExternalAuthWeb::Hooks hooks;
    hooks.acceptNavigation = [this](const QUrl& address, bool isMainFrame) {
        return acceptNavigation(address, isMainFrame);
    };
    hooks.captchaDone = [this](const QString& arguments) {
        // The address is read at the moment of the call, so the check applies to the page then on
        // top. Without a browser an empty address is passed, which isSameOrigin refuses.
        handleCaptchaDone(arguments, m_web ? m_web->url() : QUrl());
    };
    hooks.loadFailed = [this](const QString& description) { showLoadError(description); };
    QString webError;
    m_web = ExternalAuthWeb::create(this, std::move(hooks), &webError);
    if (!m_web) {
        layout->addStretch(1);
        showLoadError(webError);
        return;
    }
    layout->addWidget(m_web->view(), 1);
    m_web->load(m_url);
}

// The browser goes first: its view, page and profile are children of this page.
ThirdPartyCaptchaSheet::~ThirdPartyCaptchaSheet() = default;

QWidget* ThirdPartyCaptchaSheet::webView() const
{
    return m_web ? m_web->view() : nullptr;
}

std::optional<QString> ThirdPartyCaptchaSheet::tokenOf(const QString& arguments)
{
    const std::optional<OvJson> json = parseJson(arguments);
    if (!json || !json->is_array() || json->empty()) return std::nullopt;
    const OvJson& first = json->front();
    if (first.is_null()) return std::nullopt;
    // A string is taken as it is, because dump() would add quotes around it. Other values use
    // their JSON form: [42] gives 42, while ["abc", 5] gives abc, as only the first argument
    // counts.
    const QString text = first.is_string() ? fromStd(first.get<std::string>()) : fromStd(first.dump());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

bool ThirdPartyCaptchaSheet::isSameOrigin(const QUrl& address, const QUrl& origin)
{
    // An empty or invalid address matches nothing, even an equally empty origin.
    if (!address.isValid() || address.isEmpty()) return false;
    return address.scheme().toLower() == origin.scheme().toLower() &&
           address.host().toLower() == origin.host().toLower() && captchaPagePort(address) == captchaPagePort(origin);
}

void ThirdPartyCaptchaSheet::handleCaptchaDone(const QString& arguments, const QUrl& pageUrl)
{
    // Calls after the accepted one are ignored, so the page is popped only once.
    if (m_finished) return;
    const std::optional<QString> token = tokenOf(arguments);
    // An unusable token leaves m_finished false, so the page stays open and can call again.
    if (!token) return;
    // Only the server's own captcha page may hand a token back.
    if (!isSameOrigin(pageUrl, m_url)) {
        qCWarning(lcThirdPartyCaptchaSheet) << "refused a captcha hand-back from another site";
        return;
    }
    // Set before the signal, so a slot that leads back here cannot deliver a second token.
    m_finished = true;
    Q_EMIT finished(*token);
    KitNavigation::pop(this, *token);
}

bool ThirdPartyCaptchaSheet::acceptNavigation(const QUrl& address, bool isMainFrame)
{
    if (address.isEmpty()) return true;
    // The provider's challenge may come in frames from its own site.
    if (!isMainFrame) return isCaptchaWebScheme(address);
    if (isCaptchaWebScheme(address) && isSameOrigin(address, m_url)) {
        // An allowed top-level navigation clears the notice left by an earlier refusal.
        m_blockedAddress.clear();
        m_strip->hide();
        return true;
    }
    const AppLocalizations& l10n = loginTexts(this);
    // Query, fragment and user info can carry tokens or login data, so they are cut off before the
    // address is stored and displayed.
    m_blockedAddress = address.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    // A web address on another origin gets the captcha wording; any other scheme gets the general
    // one for external pages.
    m_strip->setText(
        (isCaptchaWebScheme(address) ? l10n.registerCaptchaBlocked() : l10n.loginExternalBlockedNavigation()) +
        m_blockedAddress);
    m_strip->show();
    return false;
}

void ThirdPartyCaptchaSheet::showLoadError(const QString& description)
{
    // The page stays open after an error; a later failure replaces the text.
    qCCritical(lcThirdPartyCaptchaSheet).noquote() << "ThirdPartyCaptchaSheet error: " + description;
    m_loadError = description;
    m_errorLabel->setText(description);
    m_errorLabel->show();
}

QCoro::Task<std::optional<QString>> ThirdPartyCaptchaSheet::show(QWidget* context, QUrl url)
{
    const AppSheet::Builder builder = [context, url]() {
        auto* sheet = new SheetScaffold(loginTexts(context).registerCaptchaLabel(), 1.0);
        // The body is built under context, where its colours are looked up, and then handed to the
        // sheet, which owns it from there.
        auto* body = new ThirdPartyCaptchaSheet(url, context);
        body->setParent(sheet);
        // The page fills the window, whatever its own size hint.
        if (context && context->window()) body->setMinimumHeight(context->window()->height() * 4 / 5);
        sheet->setBody(body);
        return sheet;
    };
    const QVariant value = co_await AppSheet::open(context, builder);
    const QString token = value.toString();
    // The type is tested as well as the text, because toString() would also turn a number into a
    // usable-looking token.
    if (value.metaType() != QMetaType::fromType<QString>() || token.isEmpty()) co_return std::nullopt;
    co_return token;
}
