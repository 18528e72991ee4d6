// The external sign-in part of the sign-in screen: the block of buttons, the
// choice of channel and the three channels (in-app page, system browser with
// the loopback return, ticket typed by hand).
#include "api/ov_api_client.h"
#include "base/while_alive.h"
#include "features/login/external_auth_sheet.h"
#include "features/login/external_auth_ticket_dialog.h"
#include "features/login/login_screen.h"
#include "features/login/login_server_key_check.h"
#include "features/login/login_texts.h"
#include "session/auth_state.h"
#include "session/external_auth_loopback.h"
#include "session/external_auth_pkce.h"
#include "session/external_auth_service.h"
#include "ui/app_sheet.h"
#include "ui/divider_line.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcLoginScreen)

namespace {

// Entries have to be lower case and trimmed, since they are compared with the output of
// normalizedProviderId.
const QStringList kMarkedProviders = {QStringLiteral("github"), QStringLiteral("google"), QStringLiteral("apple"),
                                      QStringLiteral("microsoft"), QStringLiteral("discord")};

QString normalizedProviderId(const QString& id)
{
    // Used for comparing and for the badge letter only, so " GitHub " matches "github"; requests
    // keep the id as the service gave it.
    return id.trimmed().toLower();
}

// A row of the channel sheet: a title over a note.
QPushButton* channelRow(const QString& objectName, const QString& title, const QString& note, bool enabled,
                        QWidget* parent)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setEnabled(enabled);
    row->setMinimumHeight(64);
    row->setFlat(true);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    auto* titleLabel = new QLabel(title, row);
    QFont font = titleLabel->font();
    font.setWeight(QFont::Medium);
    titleLabel->setFont(font);
    // The labels lie on top of the button, so mouse events pass through them and the whole row
    // presses and highlights as one control.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(titleLabel);
    auto* noteLabel = new QLabel(note, row);
    noteLabel->setWordWrap(true);
    noteLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = noteLabel->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    noteLabel->setPalette(palette);
    layout->addWidget(noteLabel);
    return row;
}

} // namespace

// Throws away the block's contents and builds them again from the service's state,
// m_waitingForBrowser and m_busy. Widget pointers taken from the block before the call are stale
// after it.
void LoginScreen::rebuildExternalBlock()
{
    // takeAt hands over the layout item but not its widget, so both have to be disposed of here.
    while (QLayoutItem* item = m_externalLayout->takeAt(0)) {
        // Deletion is deferred because a rebuild can run inside the click of a button in this very
        // block, as with the cancel button; deleting the sender at once would pull it away during
        // its own signal.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        // The waiting row, the divider and the provider row are nested layouts. Their widgets
        // belong to m_externalBlock and would stay visible if only the layout were deleted. The
        // loop goes one level deep, which is as deep as the code below nests.
        if (QLayout* layout = item->layout()) {
            while (QLayoutItem* inner = layout->takeAt(0)) {
                if (QWidget* widget = inner->widget()) widget->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    // Cleared before the early return below, so the accessors do not hand out widgets that are due
    // for deletion.
    m_externalMain = nullptr;
    m_cancelWait = nullptr;
    m_providerButtons.clear();

    const auto& service = ExternalAuthService::instance();
    // Either condition is enough to show the block; it is hidden only when both fail.
    if (!service.isAvailable() && !service.isConfigured()) {
        m_externalBlock->hide();
        return;
    }
    m_externalBlock->show();
    const AppLocalizations& l10n = loginTexts(this);
    m_externalMain = new KitButton(
        m_waitingForBrowser ? KitButton::Kind::tonal : KitButton::Kind::tonal,
        m_waitingForBrowser ? l10n.loginExternalEnterTicket() : l10n.loginExternalMainButton(), false, m_externalBlock);
    m_externalMain->setObjectName(QStringLiteral("externalMainButton"));
    m_externalMain->setMinimumHeight(48);
    m_externalMain->setLeadingIcon(kitGlyphIcon(m_waitingForBrowser ? KitGlyph::contentPaste : KitGlyph::shield));
    // During a browser wait the button turns into the way to enter a ticket, so it stays usable
    // whatever m_busy says.
    m_externalMain->setEnabled(m_waitingForBrowser || !m_busy);
    // The handler reads the flags at the time of the click, not those from when the button was
    // built.
    connect(m_externalMain, &QPushButton::clicked, this, [this] {
        if (m_waitingForBrowser) {
            // The dialog gets the state and base address of the attempt already open in the
            // browser. They are passed by value, which matters: openManualTicketDialog ends the
            // wait and thereby resets these very fields.
            if (m_pendingState && m_pendingBaseUrl)
                openManualTicketDialog(*m_pendingBaseUrl, m_pendingProviderId, *m_pendingState);
            else
                cancelExternalAuthWait();
            return;
        }
        // The returned task is dropped on purpose of the signal handler's shape: a QCoro task
        // starts at once and runs on without anyone holding it.
        if (!m_busy) loginWithExternalAuth(std::nullopt);
    });
    m_externalLayout->addWidget(m_externalMain);

    // A row with a spinner, a note that takes the spare width, and the cancel button; it exists
    // only during the wait.
    if (m_waitingForBrowser) {
        auto* row = new QHBoxLayout();
        row->addWidget(new InlineLoadingIndicator(14, 0, m_externalBlock));
        auto* note = new QLabel(l10n.loginExternalWaiting(), m_externalBlock);
        note->setObjectName(QStringLiteral("externalWaitingNote"));
        note->setWordWrap(true);
        row->addWidget(note, 1);
        m_cancelWait = new KitButton(KitButton::Kind::text, l10n.loginExternalCancelWait(), false, m_externalBlock);
        m_cancelWait->setObjectName(QStringLiteral("cancelWaitButton"));
        connect(m_cancelWait, &QPushButton::clicked, this, &LoginScreen::cancelExternalAuthWait);
        row->addWidget(m_cancelWait);
        m_externalLayout->addLayout(row);
    }

    const QList<OvExternalAuthProvider> providers = service.providers();
    // With no providers the block ends at the main button, without an "or" divider that would lead
    // to nothing.
    if (providers.isEmpty()) return;
    auto* divider = new QHBoxLayout();
    divider->addWidget(dividerLine(m_externalBlock), 1);
    divider->addWidget(new QLabel(l10n.loginExternalOr(), m_externalBlock));
    divider->addWidget(dividerLine(m_externalBlock), 1);
    m_externalLayout->addLayout(divider);

    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // This stretch and the one after the loop share the spare width and so keep the buttons
    // centred.
    row->addStretch(1);
    for (const OvExternalAuthProvider& provider : providers) {
        const bool marked = kMarkedProviders.contains(normalizedProviderId(provider.id));
        auto* button = new QPushButton(m_externalBlock);
        button->setObjectName(QStringLiteral("provider_") + provider.id);
        button->setToolTip(provider.name);
        button->setFixedHeight(44);
        // A known provider gets a round badge with its first letter, for example "github" gives
        // "G". The radius of 22 in the style sheet is half of the 44 by 44 size, so changing one
        // means changing the other.
        if (marked) {
            button->setFixedWidth(44);
            button->setText(normalizedProviderId(provider.id).left(1).toUpper());
            button->setStyleSheet(QStringLiteral("QPushButton{border:1px solid palette(mid);border-radius:22px;"
                                                 "font-weight:bold;}"));
        } else {
            button->setMaximumWidth(260);
            // The text is cut at 230 pixels inside a button of at most 260, which leaves 30 for
            // frame and padding. The tooltip holds the full name.
            button->setText(button->fontMetrics().elidedText(provider.name, Qt::ElideRight, 230));
        }
        // Only m_busy disables these buttons, so a provider can still be chosen during a browser
        // wait; a new wait then replaces the old one through m_waitGeneration.
        button->setEnabled(!m_busy);
        // Copied because the click comes long after the providers list and the loop's reference
        // are gone.
        const QString id = provider.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (!m_busy) loginWithExternalAuth(id);
        });
        row->addWidget(button);
        m_providerButtons.append(button);
    }
    row->addStretch(1);
    m_externalLayout->addLayout(row);
}

// The flag changes before the rebuild, which reads it to choose between the two looks of the
// block. Ending a wait also drops the pending values.
void LoginScreen::setWaitingForBrowser(bool waiting)
{
    m_waitingForBrowser = waiting;
    if (!waiting) clearPending();
    rebuildExternalBlock();
}

void LoginScreen::clearPending()
{
    m_pendingState.reset();
    m_pendingBaseUrl.reset();
    m_pendingProviderId.reset();
}

void LoginScreen::cancelExternalAuthWait()
{
    // Makes the suspended browser routine outdated. It finds this out when its own wait returns,
    // closes its loopback and leaves without touching the page.
    ++m_waitGeneration;
    setWaitingForBrowser(false);
}

// Picks between the two address builders of the service. Callers have to handle an empty result.
std::optional<QUrl> LoginScreen::startAddress(const std::optional<QString>& providerId, const QString& state,
                                              const QString& baseUrl, const std::optional<QString>& redirect,
                                              const std::optional<QString>& challenge) const
{
    const auto& service = ExternalAuthService::instance();
    if (!providerId) return service.buildAuthorizeUri(state, baseUrl, redirect, challenge);
    return service.buildProviderStartUri(*providerId, state, baseUrl, redirect, challenge);
}

// Runs the steps shared by the three channels: load the configuration, let the user choose, check
// the server key, then hand over. An empty answer at one of these steps ends the attempt before a
// sign-in page is opened.
QCoro::Task<void> LoginScreen::loginWithExternalAuth(std::optional<QString> providerId)
{
    const AppLocalizations& l10n = loginTexts(this);
    // The steps that wait for the network show progress and keep a second
    // attempt from starting meanwhile; each ends by its time limit.
    setBusy(true);
    const std::optional<ExternalAuthConfig> config =
        co_await whileAlive(this, ExternalAuthService::instance().load(true));
    // Lifted before the channel sheet, because that step waits for a person and not for the
    // network; it is set again for the key check.
    setBusy(false);
    // A configuration without methods counts the same as one that could not be loaded.
    if (!config || config->methods.isEmpty()) {
        OrvaneSnackbarService::instance().show(l10n.loginErrorNetwork(), SnackbarType::error);
        co_return;
    }
    const std::optional<ExternalAuthChannel> channel = co_await whileAlive(this, pickExternalAuthChannel());
    // Closing the sheet is a choice, not a failure, so no message is shown.
    if (!channel) co_return;
    setBusy(true);
    // Placed after the choice and before the channel starts, so a refused server key stops the
    // attempt before a ticket is requested.
    const bool mayProceed = co_await whileAlive(this, m_keyCheck->beforeSignIn());
    setBusy(false);
    if (!mayProceed) co_return;
    switch (*channel) {
    case ExternalAuthChannel::systemBrowser:
        co_await whileAlive(this, loginWithExternalBrowser(providerId));
        break;
    case ExternalAuthChannel::manual:
        co_await whileAlive(this, loginWithExternalManual(providerId));
        break;
    case ExternalAuthChannel::inApp:
        // Only the in-app channel needs the configuration, from which it takes the provider's
        // display name for the sheet title.
        co_await whileAlive(this, loginWithExternalWebView(*config, providerId));
        break;
    }
}

// Each row closes the sheet with its channel's number, which travels as a QVariant and is cast
// back: the manual row pops 2, and 2 becomes ExternalAuthChannel::manual.
QCoro::Task<std::optional<LoginScreen::ExternalAuthChannel>> LoginScreen::pickExternalAuthChannel()
{
    const AppLocalizations& l10n = loginTexts(this);
    // Without loopback support the browser row stays visible but disabled, and its note gives the
    // reason.
    const bool loopback = ExternalAuthService::instance().supportsLoopback();
    QWidget* context = this;
    const AppSheet::Builder builder = [&l10n, loopback, context]() {
        auto* sheet = new SheetScaffold(l10n.loginExternalChannelTitle(), 0.8);
        auto* body = new QWidget(sheet);
        body->setObjectName(QStringLiteral("externalChannelSheet"));
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(8, 0, 8, 16);
        const auto add = [&](const QString& name, const QString& title, const QString& note, bool enabled,
                             ExternalAuthChannel channel) {
            QPushButton* row = channelRow(name, title, note, enabled, body);
            // The click handler copies row and channel, since it runs after the builder has
            // returned. The surrounding helper may capture by reference because it is called only
            // while the builder runs.
            QObject::connect(row, &QPushButton::clicked, row,
                             [row, channel] { KitNavigation::pop(row, QVariant(static_cast<int>(channel))); });
            layout->addWidget(row);
        };
        add(QStringLiteral("channelInApp"), l10n.loginExternalChannelInApp(), l10n.loginExternalChannelInAppNote(),
            true, ExternalAuthChannel::inApp);
        add(QStringLiteral("channelBrowser"), l10n.loginExternalChannelBrowser(),
            loopback ? l10n.loginExternalChannelBrowserNote() : l10n.loginExternalNoLoopback(), loopback,
            ExternalAuthChannel::systemBrowser);
        add(QStringLiteral("channelManual"), l10n.loginExternalEnterTicket(), l10n.loginExternalChannelManualNote(),
            true, ExternalAuthChannel::manual);
        sheet->setBody(body);
        Q_UNUSED(context)
        return sheet;
    };
    const QVariant value = co_await whileAlive(this, AppSheet::open(this, builder));
    // Tests validity and not the number, because inApp is 0 and would look like no choice.
    if (!value.isValid()) co_return std::nullopt;
    co_return static_cast<ExternalAuthChannel>(value.toInt());
}

QCoro::Task<void> LoginScreen::loginWithExternalWebView(ExternalAuthConfig config, std::optional<QString> providerId)
{
    const AppLocalizations& l10n = loginTexts(this);
    // Made anew for each attempt and kept in this coroutine, so the returned state can be compared
    // with the one sent.
    const QString state = randomStateToken();
    const QString baseUrl = co_await whileAlive(this, OvApiClient::instance().transport().getBaseUrl());
    const std::optional<QUrl> start = startAddress(providerId, state, baseUrl);
    if (!start) {
        OrvaneSnackbarService::instance().show(l10n.loginErrorNetwork(), SnackbarType::error);
        co_return;
    }
    QString title = l10n.loginExternalSheetTitle();
    // Stays empty for the general page; only a chosen provider brings its own list of hosts.
    QStringList allowedHosts;
    if (providerId) {
        const std::optional<ExternalAuthMethod> method = config.methodById(*providerId);
        // Falls back to the id when the method is not in the configuration or has an empty display
        // name.
        title = method && !method->displayName.isEmpty() ? method->displayName : *providerId;
        allowedHosts = ExternalAuthService::instance().allowedHostsFor(*providerId);
    }
    const std::optional<ExternalAuthResult> result =
        co_await whileAlive(this, ExternalAuthSheet::show(this, *start, allowedHosts, title));
    if (!result) co_return;
    // A result that carries a different state belongs to another attempt, so its ticket is not
    // exchanged.
    if (result->state && *result->state != state) {
        OrvaneSnackbarService::instance().show(l10n.loginErrorNetwork(), SnackbarType::error);
        co_return;
    }
    // No verifier goes along because the start address carried no challenge.
    co_await whileAlive(this, exchangeAndFinish(result->ticket, std::nullopt));
}

// Opens the start page in the system browser and waits for the ticket to come back to a local
// listener. If the wait ends without a ticket, the user can type one in.
QCoro::Task<void> LoginScreen::loginWithExternalBrowser(std::optional<QString> providerId)
{
    const AppLocalizations& l10n = loginTexts(this);
    // Started first because its redirect address becomes part of the start address.
    std::unique_ptr<ExternalAuthLoopback> loopback = ExternalAuthLoopback::start();
    if (!loopback) {
        OrvaneSnackbarService::instance().show(l10n.loginExternalNoLoopback(), SnackbarType::error);
        co_return;
    }
    try {
        // Supplies three matching values: state and challenge go out in the address, while the
        // verifier stays here until the ticket is exchanged.
        const ExternalAuthPkce pkce = ExternalAuthPkce::generate();
        const QString baseUrl = co_await whileAlive(this, OvApiClient::instance().transport().getBaseUrl());
        const QString redirect = loopback->redirectUri();
        const std::optional<QUrl> start = startAddress(providerId, pkce.state, baseUrl, redirect, pkce.challenge);
        if (!start) {
            OrvaneSnackbarService::instance().show(l10n.loginErrorNetwork(), SnackbarType::error);
            loopback->close();
            co_return;
        }
        // Tried before the page enters its waiting state, so a failure has only the listener to
        // close.
        if (!QDesktopServices::openUrl(*start)) {
            OrvaneSnackbarService::instance().show(l10n.loginErrorNetwork(), SnackbarType::error);
            loopback->close();
            co_return;
        }
        // The local copy marks this wait. If it gets 1 and the user cancels, the member becomes 2;
        // after the wait 1 differs from 2 and the routine leaves.
        const int generation = ++m_waitGeneration;
        m_pendingState = pkce.state;
        m_pendingBaseUrl = baseUrl;
        m_pendingProviderId = providerId;
        m_waitingForBrowser = true;
        rebuildExternalBlock();

        const std::optional<QString> ticket = co_await whileAlive(this, loopback->waitForTicket(pkce.state));
        // Closed before the generation test, so an outdated wait releases its listener too.
        loopback->close();
        // Without this test an outdated wait would end the newer one and clear its pending values.
        if (generation != m_waitGeneration) co_return;
        setWaitingForBrowser(false);
        if (ticket && !ticket->isEmpty()) {
            co_await whileAlive(this, exchangeAndFinish(*ticket, pkce.verifier));
        } else {
            // The dialog keeps the state of this attempt, so pages opened from it carry the same
            // one.
            co_await whileAlive(this, openManualTicketDialog(baseUrl, providerId, pkce.state));
        }
    } catch (const std::exception& e) {
        qCCritical(lcLoginScreen) << "ExternalAuth browser flow failed" << e.what();
        loopback->close();
        // An exception from exchangeAndFinish can arrive while the page is still busy, and the
        // controls would otherwise stay locked.
        setBusy(false);
        OrvaneSnackbarService::instance().show(l10n.loginErrorNetwork(), SnackbarType::error);
    }
}

// Opens no page by itself: the dialog does so through its open action, and the state made here is
// used each time.
QCoro::Task<void> LoginScreen::loginWithExternalManual(std::optional<QString> providerId)
{
    const QString state = randomStateToken();
    const QString baseUrl = co_await whileAlive(this, OvApiClient::instance().transport().getBaseUrl());
    co_await whileAlive(this, openManualTicketDialog(baseUrl, providerId, state));
}

QCoro::Task<void> LoginScreen::openManualTicketDialog(QString baseUrl, std::optional<QString> providerId, QString state)
{
    // The open action belongs to the dialog and may be called when the page is gone, so it goes
    // through a guarded pointer and not through this.
    QPointer<LoginScreen> self(this);
    // Outdates a running browser wait, which would otherwise end later and open a second dialog or
    // start a second exchange.
    ++m_waitGeneration;
    if (m_waitingForBrowser) setWaitingForBrowser(false);
    // A coroutine lambda reads its captures from the closure object and not from its own frame, so
    // the closure has to outlive each call it makes.
    const ExternalAuthTicketDialog::OpenAction open = [self, baseUrl, providerId, state]() -> QCoro::Task<bool> {
        if (!self) co_return false;
        const bool opened = co_await whileAlive(self, self->openManualAuthorizePage(baseUrl, providerId, state));
        co_return opened;
    };
    const std::optional<QString> ticket = co_await whileAlive(this, ExternalAuthTicketDialog::show(this, open));
    // A closed dialog and an empty ticket both end the attempt without a message.
    if (!ticket || ticket->isEmpty()) co_return;
    co_await whileAlive(this, exchangeAndFinish(*ticket, std::nullopt));
}

// False means that no address could be built or that the system refused to open it; the answer
// goes back to the dialog's open action.
QCoro::Task<bool> LoginScreen::openManualAuthorizePage(QString baseUrl, std::optional<QString> providerId,
                                                       QString state)
{
    const std::optional<QUrl> start = startAddress(providerId, state, baseUrl);
    if (!start) co_return false;
    co_return QDesktopServices::openUrl(*start);
}

QCoro::Task<void> LoginScreen::exchangeAndFinish(QString ticket, std::optional<QString> codeVerifier)
{
    // Stays set across the successful path: finishExternalLogin clears it after the session login,
    // so the controls do not unlock between the two requests.
    setBusy(true);
    const std::optional<QString> token =
        co_await whileAlive(this, ExternalAuthService::instance().exchangeTicket(ticket, codeVerifier));
    // An empty token is treated like a missing one and never reaches the session login.
    if (!token || token->isEmpty()) {
        setBusy(false);
        OrvaneSnackbarService::instance().show(loginTexts(this).loginExternalTicketExchangeFailed(),
                                               SnackbarType::error);
        co_return;
    }
    co_await whileAlive(this, finishExternalLogin(*token));
}

// Expects the page to be busy on entry. The session login answers with an error key, or with
// nothing when it succeeded.
QCoro::Task<void> LoginScreen::finishExternalLogin(QString externalToken)
{
    const std::optional<QString> error =
        co_await whileAlive(this, AuthState::instance().loginWithExternalSession(externalToken));
    setBusy(false);
    if (error) {
        OrvaneSnackbarService::instance().show(externalLoginErrorText(loginTexts(this), *error), SnackbarType::error);
        co_return;
    }
    // Runs with the session already in place, and may end it again when the user rejects the
    // server key. In that case the page stays where it is.
    const bool proceed = co_await whileAlive(this, m_keyCheck->afterSignIn());
    if (!proceed) co_return;
    go(QStringLiteral("/"));
}
