/*
 * Runs a sign-in on an external page inside a sheet and gives back the ticket it ends with. The
 * ticket comes either from the page, through handleAuthDone(), or from the dialog for typing it
 * in, through openManualEntry(). Both ways clear the browser data and then meet in finish(), where
 * m_finished lets just the first result through. show() opens the sheet and turns the map passed
 * on by finish() back into an ExternalAuthResult.
 */
#include "features/login/external_auth_sheet.h"

#include "base/ov_json.h"
#include "base/while_alive.h"
#include "features/login/external_auth_ticket_dialog.h"
#include "features/login/external_auth_web.h"
#include "features/login/login_texts.h"
#include "ui/app_sheet.h"
#include "ui/kit_button.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/sheet_scaffold.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QStyle>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <chrono>

Q_LOGGING_CATEGORY(lcExternalAuthSheet, "ExternalAuthSheet")

namespace {

// Fills in the default port, so that an https address without a port and one with 443 compare as
// equal. Schemes other than http and https give -1 when no port is written.
int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

// Scheme and host only: addresses of the identity site can carry codes in their query.
QString loggableAddress(const QUrl& url)
{
    return url.scheme() + QStringLiteral("://") + url.host();
}

} // namespace

ExternalAuthSheet::ExternalAuthSheet(const QUrl& startUri, const QStringList& allowedHosts, QWidget* parent)
    : QWidget(parent), m_startUri(startUri), m_allowedHosts(allowedHosts)
{
    // The texts are looked up through the parent, so it has to be passed to the constructor even
    // if the sheet is moved to another parent afterwards.
    const AppLocalizations& l10n = loginTexts(parent);
    setObjectName(QStringLiteral("externalAuthSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_strip = new QLabel(this);
    m_strip->setObjectName(QStringLiteral("blockedStrip"));
    m_strip->setWordWrap(true);
    m_strip->setAutoFillBackground(true);
    m_strip->setContentsMargins(12, 6, 12, 6);
    QPalette stripPalette = m_strip->palette();
    stripPalette.setColor(QPalette::Window, KitStyle::color(this, KitRole::errorContainer));
    stripPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onErrorContainer));
    m_strip->setPalette(stripPalette);
    m_strip->hide();
    layout->addWidget(m_strip);

    ExternalAuthWeb::Hooks hooks;
    hooks.acceptNavigation = [this](const QUrl& url, bool isMainFrame) { return acceptNavigation(url, isMainFrame); };
    hooks.authDone = [this](const QString& payload) { handleAuthDone(payload); };
    hooks.loadFailed = [this](const QString& description) { showLoadError(description); };
    QString webError;
    // Without a browser m_web stays null and webError holds the text shown in its place. Typing in
    // a ticket works in that case too.
    m_web = ExternalAuthWeb::create(this, std::move(hooks), &webError);
    if (m_web) layout->addWidget(m_web->view(), 1);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel, 1);

    auto* manual = new KitButton(KitButton::Kind::text, l10n.loginExternalEnterTicket(), false, this);
    manual->setObjectName(QStringLiteral("manualEntryButton"));
    layout->addWidget(manual, 0, Qt::AlignHCenter);
    connect(manual, &QPushButton::clicked, this, [this] { openManualEntry(); });

    // Loading starts last, because a failure is reported through showLoadError(), which needs the
    // error label to exist.
    if (m_web)
        m_web->load(m_startUri);
    else
        showLoadError(webError);
}

// The browser goes first: its view, page and profile are children of this sheet.
ExternalAuthSheet::~ExternalAuthSheet() = default;

QWidget* ExternalAuthSheet::webView() const
{
    return m_web ? m_web->view() : nullptr;
}

// Compares scheme, host and port, and leaves path and query aside. handleAuthDone() uses this to
// decide whether the current page may deliver a ticket.
bool ExternalAuthSheet::isAuthOrigin(const QUrl& address, const QUrl& startUri)
{
    if (!address.isValid() || address.isEmpty()) return false;
    return address.scheme().toLower() == startUri.scheme().toLower() &&
           address.host().toLower() == startUri.host().toLower() && effectivePort(address) == effectivePort(startUri);
}

bool ExternalAuthSheet::isWebScheme(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

bool ExternalAuthSheet::isAllowedHost(const QString& host, const QStringList& allowedHosts)
{
    const QString lower = host.toLower();
    for (const QString& allowed : allowedHosts) {
        // Accepts the host itself and its subdomains. The dot in front keeps out a host that
        // merely ends in the same letters. Only the host is put into lower case, so the entries of
        // the list have to be in lower case already.
        if (lower == allowed || lower.endsWith(u'.' + allowed)) return true;
    }
    return false;
}

// Decides on each navigation the browser asks about. Frames inside the page are refused anything
// but http and https without a notice, while a refused main page shows its address in the strip
// until the next accepted one hides it.
bool ExternalAuthSheet::acceptNavigation(const QUrl& address, bool isMainFrame)
{
    if (address.isEmpty()) return true;
    if (!isMainFrame) return isWebScheme(address);
    if (!isWebScheme(address)) {
        m_blockedAddress = address.toString();
        m_strip->setText(loginTexts(this).loginExternalBlockedNavigation() + m_blockedAddress);
        m_strip->show();
        return false;
    }
    noteNavigation(address);
    if (!m_blockedAddress.isEmpty()) {
        m_blockedAddress.clear();
        m_strip->hide();
    }
    return true;
}

// Affects nothing but the log: a main page outside the start site and the listed hosts is still
// opened.
void ExternalAuthSheet::noteNavigation(const QUrl& address)
{
    if (isAuthOrigin(address, m_startUri)) return;
    if (isAllowedHost(address.host(), m_allowedHosts)) return;
    qCDebug(lcExternalAuthSheet).noquote() << "[ExternalAuth] 顶层导航离开授权域名: " + loggableAddress(address);
}

void ExternalAuthSheet::showLoadError(const QString& description)
{
    m_loadError = description;
    // The browser object stays and just its view is dropped, which is why other methods check
    // webView() and not m_web alone.
    if (m_web) m_web->dropView();
    m_errorLabel->setText(description);
    m_errorLabel->show();
}

// Takes the page's message as a JSON object with the non-empty strings "ticket" and "state".
// Anything else is ignored and the page stays open. All checks come before the browser data is
// cleared, so a refused message does not disturb a sign-in in progress.
QCoro::Task<void> ExternalAuthSheet::handleAuthDone(QString payload)
{
    if (m_finished) co_return;
    const std::optional<OvJson> json = parseJson(payload);
    if (!json || !json->is_object()) co_return;
    const auto ticketIt = json->find("ticket");
    if (ticketIt == json->end() || !ticketIt->is_string()) co_return;
    const QString ticket = fromStd(ticketIt->get<std::string>());
    if (ticket.isEmpty()) co_return;
    // Only the identity site the sheet was opened on may hand a ticket back.
    if (!webView() || !isAuthOrigin(m_web->url(), m_startUri)) co_return;
    // A page must echo the attempt's state: a hand-back without one cannot be
    // tied to this attempt and is refused (only a ticket typed by hand has none).
    const auto stateIt = json->find("state");
    if (stateIt == json->end() || !stateIt->is_string() || stateIt->get<std::string>().empty()) {
        qCWarning(lcExternalAuthSheet) << "[ExternalAuth] refused a hand-back without a state";
        co_return;
    }
    ExternalAuthResult result;
    result.ticket = ticket;
    result.state = fromStd(stateIt->get<std::string>());
    // The clearing can take a while, and a second message may arrive meanwhile. finish() therefore
    // checks m_finished once more.
    co_await whileAlive(this, purgeWebData());
    finish(result);
}

QCoro::Task<void> ExternalAuthSheet::openManualEntry()
{
    const std::optional<QString> ticket = co_await whileAlive(this, ExternalAuthTicketDialog::show(this));
    // The page may have delivered its own ticket while the dialog was open. If the dialog is
    // cancelled, the sheet simply stays.
    if (!ticket || ticket->isEmpty() || m_finished) co_return;
    if (webView()) co_await whileAlive(this, purgeWebData());
    finish(ExternalAuthResult{*ticket, std::nullopt});
}

// Removes cookies, page storage and HTTP cache, in that order. An exception while deleting cookies
// or cache is logged and does not keep the sign-in from finishing.
QCoro::Task<void> ExternalAuthSheet::purgeWebData()
{
    QPointer<ExternalAuthSheet> self(this);
    if (!m_web) co_return;
    try {
        m_web->deleteAllCookies();
    } catch (const std::exception& e) {
        qCWarning(lcExternalAuthSheet) << "rm -rf cookies failed? : " << e.what();
    }
    if (webView()) {
        m_web->clearPageStorage([self] {
            if (self) Q_EMIT self->storageCleared();
        });
        // Waits for the storage callback for 3000 ms at most, so a page that never answers cannot
        // hold the sheet open.
        co_await whileAlive(this, qCoro(this, &ExternalAuthSheet::storageCleared, std::chrono::milliseconds(3000)));
    }
    try {
        m_web->clearHttpCache();
    } catch (const std::exception& e) {
        qCWarning(lcExternalAuthSheet) << "externalauth clear failed: " << e.what();
    }
}

void ExternalAuthSheet::finish(const ExternalAuthResult& result)
{
    if (m_finished) return;
    // Set before the signal is emitted, so that a slot which leads back here finds the sheet
    // already finished.
    m_finished = true;
    QVariantMap map;
    map.insert(QStringLiteral("ticket"), result.ticket);
    // The key is left out for a typed ticket, which lets show() tell a missing state from an
    // existing one.
    if (result.state) map.insert(QStringLiteral("state"), *result.state);
    Q_EMIT finished(map);
    KitNavigation::pop(this, map);
}

QCoro::Task<std::optional<ExternalAuthResult>> ExternalAuthSheet::show(QWidget* context, QUrl startUri,
                                                                       QStringList allowedHosts, QString title)
{
    const AppSheet::Builder builder = [context, startUri, allowedHosts, title]() {
        auto* sheet = new SheetScaffold(title, 0.9);
        auto* body = new ExternalAuthSheet(startUri, allowedHosts, context);
        // The body was created under context for its texts and colours, and now moves into the
        // sheet that will hold it.
        body->setParent(sheet);
        // The page takes most of the window, whatever its own size hint.
        if (context && context->window()) body->setMinimumHeight(context->window()->height() * 3 / 4);
        sheet->setBody(body);
        return sheet;
    };
    const QVariant value = co_await AppSheet::open(context, builder);
    const QVariantMap map = value.toMap();
    const QString ticket = map.value(QStringLiteral("ticket")).toString();
    // A sheet closed without a result gives an empty map and so no ticket, which is reported as
    // nullopt.
    if (ticket.isEmpty()) co_return std::nullopt;
    ExternalAuthResult result;
    result.ticket = ticket;
    if (map.contains(QStringLiteral("state"))) result.state = map.value(QStringLiteral("state")).toString();
    co_return result;
}
