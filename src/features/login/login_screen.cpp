/*
 * Builds the sign-in page and runs password sign-in from it. The constructor lays out the widgets
 * first, then connects the branding, external sign-in and connectivity sources, and then starts
 * the requests that fill in the rest, so late answers find their widgets in place. Changing the
 * server repeats the external sign-in and registration requests. Signing in is a chain of awaited
 * steps under one busy flag: a key check, the login itself, a second check and then navigation.
 * Navigation goes through a router found by walking up the widget tree.
 */
#include "features/login/login_screen.h"

#include "api/ov_api_client.h"
#include "api/server_branding_service.h"
#include "base/while_alive.h"
#include "features/login/login_server_key_check.h"
#include "features/login/login_texts.h"
#include "features/login/server_selector.h"
#include "platform/platform_services.h"
#include "session/auth_state.h"
#include "session/external_auth_service.h"
#include "shell/app_router.h"
#include "ui/app_sheet.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/packaged_image.h"
#include "ui/sheet_scaffold.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLoginScreen, "LoginScreen")

namespace {

// The colour comes from the parent's style at creation time and is stored in the label's palette,
// so the label does not follow a later colour change by itself.
QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    return label;
}

enum class FieldGlyph { person, lock, eye };

// The small outline symbols of the two fields.
QIcon fieldGlyph(FieldGlyph glyph, const QColor& color)
{
    switch (glyph) {
    case FieldGlyph::person:
        return kitGlyphIcon(KitGlyph::person, color);
    case FieldGlyph::lock:
        return kitGlyphIcon(KitGlyph::lock, color);
    case FieldGlyph::eye:
        return kitGlyphIcon(KitGlyph::visibility, color);
    }
    // Reached only for a value outside the enum, since the switch returns for each enumerator.
    return {};
}

} // namespace

// The order in here matters: buildCard() creates the labels, fields and buttons that the branding,
// external block and visibility updates write to, so it has to run before them.
LoginScreen::LoginScreen(SessionHolder& sessions, QWidget* parent)
    : QWidget(parent), m_sessions(sessions), m_keyCheck(std::make_unique<LoginServerKeyCheck>(this))
{
    setObjectName(QStringLiteral("loginScreen"));
    const AppLocalizations& l10n = loginTexts(parent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title bar.
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 8, 8, 8);
    m_title = new QLabel(bar);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    barLayout->addWidget(m_title, 1);
    m_settingsButton = new QToolButton(bar);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setToolTip(l10n.loginSettingsTooltip());
    m_settingsButton->setIcon(kitGlyphIcon(KitGlyph::settings, KitRole::onSurfaceVariant));
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setIconSize(QSize(22, 22));
    connect(m_settingsButton, &QToolButton::clicked, this, &LoginScreen::openSettings);
    barLayout->addWidget(m_settingsButton);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    // The inner widget grows with the viewport, which lets the stretches around the card centre
    // it. When the window is smaller than the card, the area scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* centre = new QWidget(scroll);
    auto* centreLayout = new QHBoxLayout(centre);
    centreLayout->addStretch(1);
    auto* column = new QVBoxLayout();
    column->addStretch(1);
    column->addWidget(buildCard());
    column->addStretch(1);
    centreLayout->addLayout(column);
    centreLayout->addStretch(1);
    scroll->setWidget(centre);
    outer->addWidget(scroll, 1);

    // The network indicator sits in the bottom-right corner over the page.
    m_networkButton = new QToolButton(this);
    // This button is in no layout. Its place is set by resizeEvent(), which also keeps it above
    // the scroll area.
    m_networkButton->setObjectName(QStringLiteral("networkIndicator"));
    m_networkButton->setFixedSize(40, 40);
    m_networkButton->setIconSize(QSize(24, 24));
    m_networkButton->setAutoRaise(false);
    connect(m_networkButton, &QToolButton::clicked, this, [this] { showNetworkStatus(); });

    // The first call shows whatever name is known now, and the connection below repeats it when
    // the refresh started further down brings a change.
    applyBranding();
    connect(&ServerBrandingService::instance(), &ServerBrandingService::changed, this, &LoginScreen::applyBranding);
    connect(&ExternalAuthService::instance(), &ExternalAuthService::changed, this, &LoginScreen::rebuildExternalBlock);
    rebuildExternalBlock();

    // Start: the saved user name (else the signed-in profile's); the password
    // is never filled in from storage.
    const auto& auth = AuthState::instance();
    // An empty saved name counts as none, so the profile's name is used then too. With neither,
    // the field stays empty.
    if (auth.savedUsername() && !auth.savedUsername()->isEmpty())
        m_username->setText(*auth.savedUsername());
    else if (auth.profile())
        m_username->setText(auth.profile()->username);

    initConnectivity();
    m_connectivitySubscription =
        connect(&PlatformServices::current().connectivityMonitor(), &ConnectivityMonitor::connectivityChanged, this,
                [this](const QList<ConnectivityKind>& kinds) {
                    m_connectivity = kinds;
                    updateRegisterVisibility();
                });
    // A QCoro coroutine starts at once and runs on after its Task object is destroyed. The
    // constructor therefore does not wait for these requests, and dropping the local does not
    // cancel them.
    QCoro::Task<void> branding = ServerBrandingService::instance().refresh();
    Q_UNUSED(branding)
    QCoro::Task<std::optional<ExternalAuthConfig>> config = ExternalAuthService::instance().load(false);
    Q_UNUSED(config)
    fetchRegistrationSwitch();
    // Sets the first state of the register button and network icon without waiting for the
    // answers. Each request calls this again when its answer arrives.
    updateRegisterVisibility();
}

LoginScreen::~LoginScreen()
{
    // Cuts the connectivity callback before the members it writes to are destroyed.
    disconnect(m_connectivitySubscription);
}

// Creates the card and fills the member pointers as it goes. The external block is left empty here
// because its content depends on a configuration that arrives later.
QWidget* LoginScreen::buildCard()
{
    const AppLocalizations& l10n = loginTexts(this);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(400);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    m_logo = new QLabel(card);
    m_logo->setAlignment(Qt::AlignCenter);
    QPixmap logo = packagedPixmap(QStringLiteral(":/assets/logo.png"));
    if (logo.isNull()) {
        // Without the packaged asset: the initial on the primary colour.
        logo = QPixmap(64, 64);
        logo.fill(Qt::transparent);
        QPainter painter(&logo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(KitStyle::color(card, KitRole::primary));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, 64, 64), 16, 16);
        QFont font = painter.font();
        font.setPixelSize(34);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(KitStyle::color(card, KitRole::onPrimary));
        painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("O"));
    }
    // The ratio is kept, so a 200 by 100 image becomes 64 by 32 and is centred in the 64-pixel
    // row. The drawn fallback already has the full size.
    m_logo->setPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_logo->setFixedHeight(64);
    layout->addWidget(m_logo);
    m_name = new QLabel(card);
    m_name->setAlignment(Qt::AlignCenter);
    QFont nameFont = m_name->font();
    nameFont.setWeight(QFont::Bold);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    m_name->setFont(nameFont);
    layout->addWidget(m_name);

    // The selector reports a server change through this callback, which reloads the data that
    // depends on the server.
    m_selector = new ServerSelector(
        m_sessions, [this] { onServerChanged(); }, card);
    layout->addWidget(m_selector);

    m_username = new QLineEdit(card);
    m_username->setObjectName(QStringLiteral("usernameField"));
    m_username->setPlaceholderText(l10n.loginUsernameLabel());
    m_username->addAction(fieldGlyph(FieldGlyph::person, KitStyle::color(card, KitRole::onSurfaceVariant)),
                          QLineEdit::LeadingPosition);
    m_username->setMinimumHeight(40);
    layout->addWidget(m_username);

    m_password = new QLineEdit(card);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setPlaceholderText(l10n.loginPasswordLabel());
    m_password->setEchoMode(QLineEdit::Password);
    m_password->addAction(fieldGlyph(FieldGlyph::lock, KitStyle::color(card, KitRole::onSurfaceVariant)),
                          QLineEdit::LeadingPosition);
    m_password->setMinimumHeight(40);
    auto* revealAction = m_password->addAction(
        fieldGlyph(FieldGlyph::eye, KitStyle::color(card, KitRole::onSurfaceVariant)), QLineEdit::TrailingPosition);
    // The flag and the echo mode change together. Only the display is affected, the text stays the
    // same.
    connect(revealAction, &QAction::triggered, this, [this] {
        m_obscure = !m_obscure;
        m_password->setEchoMode(m_obscure ? QLineEdit::Password : QLineEdit::Normal);
    });
    // QLineEdit makes a tool button of its own for each action and does not return it, so the
    // reveal button is found by its default action. The lock symbol's button is passed over by the
    // same test.
    for (QToolButton* button : m_password->findChildren<QToolButton*>()) {
        if (button->defaultAction() == revealAction) m_reveal = button;
    }
    layout->addWidget(m_password);
    // Enter in the user name field only moves on to the password. Enter in the password field is
    // handled by the event filter and signs in.
    connect(m_username, &QLineEdit::returnPressed, m_password, qOverload<>(&QWidget::setFocus));
    m_password->installEventFilter(this);

    auto* loginHost = new QWidget(card);
    loginHost->setFixedHeight(48);
    auto* loginStack = new QStackedLayout(loginHost);
    // Both widgets share the same 48-pixel area, so showing the spinner does not shift the rest of
    // the card.
    loginStack->setStackingMode(QStackedLayout::StackAll);
    m_loginButton = new KitButton(KitButton::Kind::filled, l10n.loginButton(), false, loginHost);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setMinimumHeight(48);
    loginStack->addWidget(m_loginButton);
    m_loginSpinner = new InlineLoadingIndicator(20, 0, loginHost);
    m_loginSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_loginSpinner->hide();
    loginStack->addWidget(m_loginSpinner);
    connect(m_loginButton, &QPushButton::clicked, this, [this] {
        if (!m_busy) login();
    });
    layout->addWidget(loginHost);

    // A fixed place in the card for the external sign-in buttons: rebuilding its content leaves
    // the order of the other rows unchanged.
    m_externalBlock = new QWidget(card);
    m_externalBlock->setObjectName(QStringLiteral("externalAuthBlock"));
    m_externalLayout = new QVBoxLayout(m_externalBlock);
    m_externalLayout->setContentsMargins(0, 0, 0, 0);
    m_externalLayout->setSpacing(8);
    layout->addWidget(m_externalBlock);

    m_registerButton = new KitButton(KitButton::Kind::tonal, l10n.loginRegisterButton(), false, card);
    m_registerButton->setObjectName(QStringLiteral("registerButton"));
    m_registerButton->setMinimumHeight(48);
    connect(m_registerButton, &QPushButton::clicked, this, &LoginScreen::openRegister);
    layout->addWidget(m_registerButton);

    m_forgotButton = new KitButton(KitButton::Kind::text, l10n.loginForgotPassword(), false, card);
    m_forgotButton->setObjectName(QStringLiteral("forgotPasswordButton"));
    connect(m_forgotButton, &QPushButton::clicked, this, &LoginScreen::openForgotPassword);
    layout->addWidget(m_forgotButton, 0, Qt::AlignHCenter);
    return card;
}

// Enter in the password field starts a sign-in and is then consumed. While one is running the key
// is consumed as well, without starting a second.
bool LoginScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_password && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (!m_busy) login();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LoginScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps a 24-pixel margin to both edges. In an 800 by 600 page the 40-pixel button lands at
    // 736, 536.
    m_networkButton->move(width() - 24 - m_networkButton->width(), height() - 24 - m_networkButton->height());
    m_networkButton->raise();
}

void LoginScreen::applyBranding()
{
    const std::optional<QString> name = ServerBrandingService::instance().displayName();
    // Trimming is only used for the test: a blank name falls back to the app's own, while any
    // other is shown exactly as received.
    const QString shown = name && !name->trimmed().isEmpty() ? *name : loginTexts(this).loginAppName();
    m_title->setText(shown);
    m_name->setText(shown);
}

// Turns an error key from AuthState's login into a text. A key not listed here gets the general
// server error, so a new key needs its own line to be told apart.
QString LoginScreen::loginErrorText(const AppLocalizations& l10n, const QString& key)
{
    if (key == u"userNotFound") return l10n.loginErrorUserNotFound();
    if (key == u"invalidCredentials") return l10n.loginErrorInvalidCredentials();
    if (key == u"sessionLimitReached") return l10n.loginErrorSessionLimit();
    if (key == u"duplicateLogin") return l10n.loginErrorDuplicateLogin();
    if (key == u"pendingActivation") return l10n.loginErrorPendingActivation();
    if (key == u"accountBanned") return l10n.loginErrorAccountBanned();
    if (key == u"networkError") return l10n.loginErrorNetwork();
    if (key == u"insecureTransport") return l10n.loginErrorInsecureTransport();
    return l10n.loginErrorServer();
}

// The external counterpart has its own keys, such as userBanned where the password list has
// accountBanned. Here an unlisted key falls back to the network error, not the server error.
QString LoginScreen::externalLoginErrorText(const AppLocalizations& l10n, const QString& key)
{
    if (key == u"externalNotLinked") return l10n.loginExternalNotLinked();
    if (key == u"externalTokenInvalid") return l10n.loginExternalTokenInvalid();
    if (key == u"userBanned") return l10n.loginErrorAccountBanned();
    if (key == u"pendingActivation") return l10n.loginErrorPendingActivation();
    if (key == u"sessionLimitReached") return l10n.loginErrorSessionLimit();
    if (key == u"duplicateLogin") return l10n.loginErrorDuplicateLogin();
    if (key == u"insecureTransport") return l10n.loginExternalInsecureTransport();
    return l10n.loginErrorNetwork();
}

// Returns 32 hex digits: four 32-bit values from the system's random source fill the 16 bytes
// completely, so none of the uninitialised buffer remains.
QString LoginScreen::randomStateToken()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return QString::fromLatin1(bytes.toHex());
}

// The one switch for the busy state, to be called in pairs: each way out of a sign-in must turn it
// off again, or the buttons stay disabled.
void LoginScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_loginButton->setEnabled(!busy);
    m_loginButton->setText(busy ? QString() : loginTexts(this).loginButton());
    m_loginSpinner->setVisible(busy);
    // The external main button may not exist, and while the browser is being waited for its
    // enabled state is left alone.
    if (m_externalMain && !m_waitingForBrowser) m_externalMain->setEnabled(!busy);
    for (QAbstractButton* button : std::as_const(m_providerButtons))
        button->setEnabled(!busy);
}

// Refreshes two things despite its name, the register button and the network indicator, so it is
// called after a change to either m_registrationAllowed or m_connectivity.
void LoginScreen::updateRegisterVisibility()
{
    // Only a definite false hides the button.
    m_registerButton->setVisible(m_registrationAllowed != false);
    const bool online = isConnectedToInternet();
    m_networkButton->setIcon(
        kitGlyphIcon(online ? KitGlyph::wifi : KitGlyph::wifiOff, online ? KitRole::primary : KitRole::error));
    m_networkButton->setProperty("online", online);
    const AppLocalizations& l10n = loginTexts(this);
    m_networkButton->setToolTip(online ? l10n.loginNetworkConnected() : l10n.loginNetworkDisconnected());
}

// Looks for a router among the direct children of each ancestor, nearest first. Returns nullptr
// when none fits, and go() and push() then do nothing.
AppRouter* LoginScreen::router() const
{
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        const auto routers = widget->findChildren<AppRouter*>(Qt::FindDirectChildrenOnly);
        for (AppRouter* router : routers) {
            // A router counts only if its view is this ancestor or contains the login screen,
            // which rules out one that drives some other part of the window.
            if (router->view() && (router->view() == widget || router->view()->isAncestorOf(this))) return router;
        }
    }
    return nullptr;
}

void LoginScreen::go(const QString& location)
{
    if (AppRouter* r = router()) r->go(location);
}

void LoginScreen::push(const QString& location, const QVariant& extra)
{
    if (AppRouter* r = router()) {
        // The value the pushed page returns is not used. Dropping the task does not take the page
        // back.
        QCoro::Task<QVariant> pushed = r->push(location, extra);
        Q_UNUSED(pushed)
    }
}

void LoginScreen::openSettings()
{
    push(QStringLiteral("/settings"));
}

void LoginScreen::openForgotPassword()
{
    push(QStringLiteral("/forgot-password"));
}

void LoginScreen::openRegister()
{
    QVariantMap extra;
    const QString username = m_username->text();
    const QString password = m_password->text();
    // A blank entry is passed as an invalid QVariant, others go over untrimmed: three spaces
    // become no value, while " ana " keeps its spaces.
    extra.insert(QStringLiteral("username"), username.trimmed().isEmpty() ? QVariant() : QVariant(username));
    extra.insert(QStringLiteral("password"), password.trimmed().isEmpty() ? QVariant() : QVariant(password));
    push(QStringLiteral("/register"), extra);
}

QCoro::Task<void> LoginScreen::initConnectivity()
{
    try {
        const QList<ConnectivityKind> kinds =
            co_await whileAlive(this, PlatformServices::current().connectivityMonitor().checkConnectivity());
        m_connectivity = kinds;
        updateRegisterVisibility();
    } catch (const std::exception& e) {
        // After a failed check m_connectivity keeps its earlier value, and the change signal can
        // still update it later.
        qCCritical(lcLoginScreen) << "Failed to check connectivity" << e.what();
    }
}

QCoro::Task<void> LoginScreen::fetchRegistrationSwitch()
{
    // No document: the registration button stays offered.
    const std::optional<OvServerConfig> config =
        co_await whileAlive(this, OvApiClient::instance().server().fetchServerInfo());
    if (!config) co_return;
    m_registrationAllowed = config->allowRegister;
    updateRegisterVisibility();
}

// Returns to the selector at once. The reload runs on by itself.
void LoginScreen::onServerChanged()
{
    refreshServerDependent();
}

QCoro::Task<void> LoginScreen::refreshServerDependent()
{
    // The two requests run one after the other, so the registration switch is asked for only once
    // the external configuration load has finished. The constructor passes false here, a server
    // change passes true.
    co_await whileAlive(this, ExternalAuthService::instance().load(true));
    co_await whileAlive(this, fetchRegistrationSwitch());
}

QCoro::Task<void> LoginScreen::showNetworkStatus()
{
    // Read once before the sheet is built, so an open sheet keeps showing this state even if the
    // connection changes meanwhile.
    const bool online = isConnectedToInternet();
    const AppLocalizations& l10n = loginTexts(this);
    const AppSheet::Builder builder = [online, &l10n, this]() {
        auto* sheet = new SheetScaffold(QString(), 0.6);
        auto* body = new QWidget(sheet);
        body->setObjectName(QStringLiteral("networkStatusSheet"));
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(24, 8, 24, 24);
        layout->setSpacing(12);
        auto* circle = new QLabel(body);
        circle->setFixedSize(80, 80);
        circle->setAlignment(Qt::AlignCenter);
        const QColor tint = KitStyle::color(this, online ? KitRole::primaryContainer : KitRole::errorContainer);
        // A radius of 40 on an 80-pixel square gives a full circle.
        circle->setStyleSheet(QStringLiteral("background:%1;border-radius:40px;").arg(tint.name()));
        circle->setPixmap(
            kitGlyphIcon(online ? KitGlyph::wifi : KitGlyph::wifiOff, online ? KitRole::primary : KitRole::error)
                .pixmap(48, 48));
        layout->addWidget(circle, 0, Qt::AlignHCenter);
        auto* title = new QLabel(l10n.loginNetworkStatusTitle(), body);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        font.setPointSizeF(font.pointSizeF() * 1.2);
        title->setFont(font);
        layout->addWidget(title, 0, Qt::AlignHCenter);
        auto* state = new QLabel(online ? l10n.loginNetworkConnected() : l10n.loginNetworkDisconnected(), body);
        state->setObjectName(QStringLiteral("networkState"));
        QPalette palette = state->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(this, online ? KitRole::primary : KitRole::error));
        state->setPalette(palette);
        layout->addWidget(state, 0, Qt::AlignHCenter);
        auto* note = mutedLabel(online ? l10n.loginNetworkConnectedNote() : l10n.loginNetworkDisconnectedNote(), body);
        note->setAlignment(Qt::AlignCenter);
        layout->addWidget(note);
        sheet->setBody(body);
        return sheet;
    };
    co_await whileAlive(this, AppSheet::open(this, builder));
}

// --- password sign-in ---------------------------------------------------------------------

QCoro::Task<void> LoginScreen::login()
{
    // Checked here as well as in the button and key handlers, so that no caller can start a second
    // run while the first is suspended.
    if (m_busy) co_return;
    const AppLocalizations& l10n = loginTexts(this);
    // The user name is trimmed but the password is not, because spaces can belong to it. A
    // password of spaces alone therefore passes the empty check below.
    const QString username = m_username->text().trimmed();
    const QString password = m_password->text();
    if (username.isEmpty() || password.isEmpty()) {
        OrvaneSnackbarService::instance().show(l10n.loginErrorEmptyFields(), SnackbarType::error);
        co_return;
    }
    setBusy(true);
    // Runs before the user name and password are passed on. Busy is set first, since the form must
    // not start another attempt during the wait.
    const bool mayProceed = co_await whileAlive(this, m_keyCheck->beforeSignIn());
    // A refusal shows no message from here. It only frees the form, with both fields still filled
    // in.
    if (!mayProceed) {
        setBusy(false);
        co_return;
    }
    const std::optional<QString> error = co_await whileAlive(this, AuthState::instance().login(username, password));
    // Freed before the result is looked at, so the error path and the success path both leave
    // usable buttons.
    setBusy(false);
    if (error) {
        OrvaneSnackbarService::instance().show(loginErrorText(l10n, *error), SnackbarType::error);
        co_return;
    }
    // This is only a notice and the sign-in carries on.
    if (AuthState::instance().legacyFallback()) OrvaneSnackbarService::instance().show(l10n.loginLegacyFallback());
    // This check comes after the login has succeeded. If it says no, the page stays where it is,
    // otherwise the router leaves for the start page.
    const bool proceed = co_await whileAlive(this, m_keyCheck->afterSignIn());
    if (!proceed) co_return;
    go(QStringLiteral("/"));
}
