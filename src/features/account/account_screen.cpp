/*
 * Builds a page of two stacked layers: a scrolling column with the profile card, inbox summary,
 * friends and menu while m_profile holds a value, and a register and sign-in view while it is
 * empty. showProfile picks the layer and has to run after m_profile changes; rebuildMenu makes the
 * menu anew from the profile, the ticket count, the notification inbox and the lock state.
 * Signals, showEvent and the coroutines update that state and then call one of these two.
 * Navigation goes through router, which searches the parents of the page.
 */
#include "features/account/account_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "chat/ticket_inbox_service.h"
#include "features/account/account_profile_card.h"
#include "features/debug/debug_options_screen.h"
#include "features/files/storage_management_screen.h"
#include "features/notifications/notification_glyphs.h"
#include "features/people/account_friends_section.h"
#include "features/people/inbox_summary_card.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/lock_service.h"
#include "ui/clickable_frame.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/scrollable_fill.h"
#include "ui/setting_nav_tile.h"
#include "ui/symbol_icons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAccountScreen, "AccountScreen")

namespace {

// Signs out and shows the sign-in page, also when the page that asked is gone by then.
QCoro::Task<void> signOutAndShowSignIn(QPointer<AppRouter> nav)
{
    co_await AuthState::instance().logout();
    // The router may have been destroyed during the wait; the QPointer is null then and no page is
    // shown.
    if (nav) nav->go(QStringLiteral("/login"));
}

constexpr int kAccountMaxWidth = 600;
constexpr int kUnauthorizedMaxWidth = 360;

QIcon accountSymbol(KitGlyph glyph)
{
    return kitGlyphIcon(glyph, KitRole::onSurfaceVariant);
}

// A card of the signed-out view: a large symbol, a bold title and a line below;
// a tap runs onTap.
class AccountActionCard : public ClickableFrame
{
public:
    AccountActionCard(const QIcon& icon, const QString& title, const QString& text, std::function<void()> onTap,
                      QWidget* parent)
        : ClickableFrame(std::move(onTap), parent)
    {
        setProperty("ovRole", QStringLiteral("card"));
        setAttribute(Qt::WA_StyledBackground, true);
        // Strong focus lets the Tab key reach the card as well as a click.
        setFocusPolicy(Qt::StrongFocus);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 20, 16, 20);
        column->setSpacing(8);
        column->addWidget(new KitIcon(icon, 48, KitRole::primary, this), 0, Qt::AlignHCenter);
        auto* heading = new QLabel(title, this);
        heading->setAlignment(Qt::AlignCenter);
        QFont bold = heading->font();
        bold.setWeight(QFont::Bold);
        bold.setPointSizeF(bold.pointSizeF() * 1.15);
        heading->setFont(bold);
        column->addWidget(heading);
        auto* line = new QLabel(text, this);
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        column->addWidget(line);
        setAccessibleName(title);
    }
};

// Keeps a badge over the top right corner of an icon it does not belong to
// (the icon would tint it), following the icon wherever the layout puts it.
class BadgeAnchor : public QObject
{
public:
    // The anchor is a child of the badge, so it is deleted with it and needs no owner of its own.
    BadgeAnchor(QWidget* icon, QWidget* badge) : QObject(badge), m_icon(icon), m_badge(badge)
    {
        icon->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event is only observed and still passed on, so the icon handles its own moves and
        // resizes as before.
        if (watched == m_icon && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) place();
        return QObject::eventFilter(watched, event);
    }

private:
    void place()
    {
        // Either widget can go first while a menu is torn down, hence the guarded pointers.
        if (!m_icon || !m_badge) return;
        const QRect icon = m_icon->geometry();
        // geometry() is in the coordinates of the icon's parent, so the badge must share that
        // parent to land on the corner. QRect::right() is left + width - 1: an icon at (16, 12) of
        // 24 by 24 has its right at 39, and a badge 14 px wide goes to (39 - 7, 12 - 4) = (32, 8).
        m_badge->move(icon.right() - m_badge->width() / 2, icon.top() - 4);
        m_badge->raise();
    }

    QPointer<QWidget> m_icon;
    QPointer<QWidget> m_badge;
};

QFrame* accountDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("ovRole", QStringLiteral("divider"));
    line->setAttribute(Qt::WA_StyledBackground, true);
    return line;
}

} // namespace

AccountScreen::AccountScreen(SessionHolder& sessions, QWidget* parent) : QWidget(parent), m_sessions(sessions)
{
    setObjectName(QStringLiteral("accountScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground, true);

    m_modes = new QStackedLayout(this);
    m_modes->setContentsMargins(0, 0, 0, 0);

    m_signedIn = new QWidget(this);
    auto* signedInColumn = new QVBoxLayout(m_signedIn);
    signedInColumn->setContentsMargins(0, 0, 0, 0);
    auto* centre = new QWidget();
    auto* centreRow = new QHBoxLayout(centre);
    centreRow->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(centre);
    content->setObjectName(QStringLiteral("accountContent"));
    content->setMaximumWidth(kAccountMaxWidth);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(16, 16, 16, 24);
    m_content->setSpacing(12);
    // This stretch stays the last item. The sections are inserted by index in front of it, which
    // keeps them at the top when the column is taller than its content.
    m_content->addStretch(1);
    centreRow->addStretch(1);
    // The weight of 100 against 1 on both sides gives the content nearly the whole width until its
    // maximum is reached; the side stretches then share the rest. In a row of 1000 px the content
    // stops at 600 and about 200 px stay free on either side.
    centreRow->addWidget(content, 100);
    centreRow->addStretch(1);
    signedInColumn->addWidget(new ScrollableFill(centre, m_signedIn));
    m_modes->addWidget(m_signedIn);

    m_unauthorized = new QWidget(this);
    m_unauthorized->setObjectName(QStringLiteral("accountUnauthorized"));
    m_modes->addWidget(m_unauthorized);

    // The counters the menu shows, followed while the page exists.
    connect(&m_sessions, &SessionHolder::notificationsChanged, this, &AccountScreen::onNotificationsChanged);
    connect(&m_sessions, &SessionHolder::ticketInboxChanged, this, &AccountScreen::onTicketInboxChanged);
    connect(&LockService::instance(), &LockService::changed, this, &AccountScreen::rebuildMenu);

    // Has to come last: showProfile uses the stack, the content column and both layers made above.
    loadUser();
}

int AccountScreen::unreadCount() const
{
    const NotificationService* feed = m_sessions.notifications();
    // Without a notification service the count is 0, which also hides the badge.
    if (!feed) return 0;
    const NotificationInbox& n = feed->inbox();
    return n.announcementUnreadCount() + n.inviteUnreadCount() + n.forumUnreadCount();
}

QString AccountScreen::badgeText(int count, const QString& overflow)
{
    // Gives an empty string for 0 and below, "99" for 99, and the caller's overflow text from 100
    // on. rebuildMenu takes the empty string as "no badge".
    if (count <= 0) return {};
    if (count > 99) return overflow;
    return QString::number(count);
}

bool AccountScreen::showsUnauthorizedView() const
{
    return m_modes->currentWidget() == m_unauthorized;
}

SettingNavTile* AccountScreen::menuRow(const QString& objectName) const
{
    return m_menu ? m_menu->findChild<SettingNavTile*>(objectName) : nullptr;
}

// Climbs from the parent upwards and looks at the routers that are direct children of each
// ancestor. A router counts when its view is that ancestor or contains this page, so a router of
// some other part of the window is passed over. The nearest match wins; null means that the page
// is not inside a router's view.
AppRouter* AccountScreen::router() const
{
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        const auto routers = widget->findChildren<AppRouter*>(Qt::FindDirectChildrenOnly);
        for (AppRouter* candidate : routers) {
            if (candidate->view() && (candidate->view() == widget || candidate->view()->isAncestorOf(this)))
                return candidate;
        }
    }
    return nullptr;
}

void AccountScreen::push(const QString& location)
{
    if (AppRouter* r = router()) {
        // QCoro tasks start at once and run on after the handle is dropped, so the navigation
        // needs no waiting here. Without a router the tap does nothing.
        QCoro::Task<QVariant> pushed = r->push(location);
        Q_UNUSED(pushed)
    }
}

void AccountScreen::loadUser()
{
    m_profile = AuthState::instance().profile();
    showProfile();
}

void AccountScreen::showProfile()
{
    // The pointers are cleared at once, so a later profile gets new widgets, while deleteLater
    // lets a handler of the old ones that is still running finish. The menu is left in the hidden
    // column; a later rebuildMenu replaces it.
    if (!m_profile) {
        if (m_card) {
            m_content->removeWidget(m_card);
            m_card->deleteLater();
            m_card = nullptr;
        }
        if (m_inbox) {
            m_content->removeWidget(m_inbox);
            m_inbox->deleteLater();
            m_inbox = nullptr;
        }
        if (m_friends) {
            m_content->removeWidget(m_friends);
            m_friends->deleteLater();
            m_friends = nullptr;
        }
        rebuildUnauthorized();
        m_modes->setCurrentWidget(m_unauthorized);
        return;
    }
    // The card and the inbox summary are made and dropped together, so m_card stands for both
    // here. With a card in place the new profile is put into it, and the widget itself is kept.
    if (m_card) {
        m_card->setProfile(*m_profile);
    } else {
        // A plain callback is not disconnected by Qt when the page is destroyed, so it holds a
        // guarded pointer to the page. The connect below needs none, as it has the page as its
        // context.
        QPointer<AccountScreen> self(this);
        m_card = new AccountProfileCard(*m_profile, [self](const QString& text) {
            if (!self) return;
            QCoro::Task<void> saving = self->updateSignature(text);
            Q_UNUSED(saving)
        });
        connect(m_card, &AccountProfileCard::avatarTapped, this, [this] {
            // A card waiting for its deferred deletion could still send a tap after the profile
            // was dropped.
            if (m_profile) push(QStringLiteral("/user/") + m_profile->uid);
        });
        m_content->insertWidget(0, m_card);
        m_inbox = new InboxSummaryCard(m_sessions, m_content->parentWidget());
        m_content->insertWidget(1, m_inbox);
    }
    if (!m_friends) {
        m_friends = new AccountFriendsSection(m_sessions);
        // Placed by the position of the inbox summary: card 0, inbox 1, friends 2. The menu
        // follows at 3.
        m_content->insertWidget(m_content->indexOf(m_inbox) + 1, m_friends);
    }
    rebuildMenu();
    m_modes->setCurrentWidget(m_signedIn);
}

// Replaces the whole menu, since the rows take their texts, counters and enabled state when they
// are made. It does nothing without a profile. A hidden page that already has a menu only notes
// that it is stale, and showEvent makes up for it; the first menu is built even while hidden, as
// the constructor runs before the page is shown.
void AccountScreen::rebuildMenu()
{
    if (!m_profile) return;
    if (!isVisible() && m_menu) {
        // Drawn again when the page is shown.
        m_menuStale = true;
        return;
    }
    m_menuStale = false;
    if (m_menu) {
        m_content->removeWidget(m_menu);
        // A rebuild can be set off from inside a tap on one of these rows, so the old menu must
        // outlive the current handler.
        m_menu->deleteLater();
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_menu = new QWidget();
    m_menu->setObjectName(QStringLiteral("accountMenu"));
    auto* column = new QVBoxLayout(m_menu);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Adds to the column in call order, so the order of the calls below is the order of the rows.
    // The object name is the key that menuRow searches for.
    auto row = [this, column](const char* name, const QIcon& icon, const QString& title, const QString& subtitle,
                              std::function<void()> onTap, bool enabled = true) {
        auto* tile = new SettingNavTile(icon, title, subtitle, std::move(onTap), enabled, m_menu);
        tile->setObjectName(QString::fromLatin1(name));
        column->addWidget(tile);
        return tile;
    };
    // The returned handler keeps the bare pointer and reads it at tap time, so the location has to
    // be a string literal or something else that lives as long as the menu.
    auto pushing = [this](const char* location) { return [this, location] { push(QString::fromLatin1(location)); }; };

    row("accountMenuProfile", kitGlyphIcon(KitGlyph::edit, KitRole::onSurfaceVariant), l10n.accountUpdateProfile(), {},
        pushing("/profile/edit"));
    row("accountMenuSettings", kitGlyphIcon(KitGlyph::settings, KitRole::onSurfaceVariant), l10n.accountAppSettings(),
        {}, pushing("/settings"));
    SettingNavTile* help =
        row("accountMenuHelp", kitGlyphIcon(KitGlyph::help, KitRole::onSurfaceVariant), l10n.accountHelpFeedback(),
            m_ticketUnread > 0 ? l10n.accountUnreadReplies(QString::number(m_ticketUnread)) : QString(), [this] {
                QCoro::Task<void> opened = openTickets();
                Q_UNUSED(opened)
            });
    // The label is checked first because the tile may have none. Its text colour is resolved now
    // and stays until the menu is built again.
    if (QLabel* subtitle = help->subtitleLabel()) {
        QPalette palette = subtitle->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::primary));
        subtitle->setPalette(palette);
    }
    row("accountMenuSessions", accountSymbol(KitGlyph::devices), l10n.accountSessionDevices(), {},
        pushing("/session-devices"));
    row(
        "accountMenuLock", kitGlyphIcon(KitGlyph::lock, KitRole::onSurfaceVariant), l10n.accountLockNow(), {},
        [] { LockService::instance().lock(); }, LockService::instance().hasMasterPassword());
    row("accountMenuStorage", kitGlyphIcon(KitGlyph::cloud, KitRole::onSurfaceVariant), l10n.accountStorageManagement(),
        {}, [this] { StorageManagementScreen::open(this); });
    row("accountMenuStickers", accountSymbol(KitGlyph::sentimentSatisfied), l10n.accountStickers(), {},
        pushing("/stickers"));
    row("accountMenuMyStickers", accountSymbol(KitGlyph::sentimentSatisfied), l10n.accountMyStickerPacks(), {},
        pushing("/stickers/mine"));
    // Read from the held profile, so a refresh that changes the access adds or removes the row
    // through showProfile.
    if (m_profile->hasAdminAccess())
        row("accountMenuAdmin", kitGlyphIcon(KitGlyph::adminPanel, KitRole::onSurfaceVariant), l10n.accountAdmin(), {},
            pushing("/admin"));
    column->addSpacing(8);
    column->addWidget(accountDivider(m_menu));
    column->addSpacing(8);
    SettingNavTile* notifications =
        row("accountMenuNotifications",
            notificationGlyphIcon(NotificationGlyph::bell, KitStyle::color(this, KitRole::onSurfaceVariant)),
            l10n.accountNotifications(), {}, pushing("/notifications"));
    const QString badge = badgeText(unreadCount(), l10n.accountBadgeOverflow());
    if (!badge.isEmpty()) {
        KitIcon* icon = notifications->leadingIcon();
        // The pill is a child of the tile but in no layout, so its size and position are set by
        // hand here and by BadgeAnchor.
        auto* pill = new QLabel(badge, notifications);
        pill->setObjectName(QStringLiteral("accountNotificationBadge"));
        pill->setAlignment(Qt::AlignCenter);
        QFont small = pill->font();
        small.setPixelSize(10);
        pill->setFont(small);
        pill->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border-radius: 7px; padding: 0 3px;")
                .arg(KitStyle::color(this, KitRole::error).name(), KitStyle::color(this, KitRole::onError).name()));
        pill->adjustSize();
        // The pill is at least as wide as it is high: a text that needs 9 px still gets 14 by 14,
        // a circle with the 7 px radius above, and one that needs 22 px becomes 22 by 14.
        pill->resize(qMax(14, pill->width()), 14);
        if (icon) new BadgeAnchor(icon, pill);
        pill->show();
    }

    column->addWidget(accountDivider(m_menu));
    row("accountAbout", kitGlyphIcon(KitGlyph::info, KitRole::onSurfaceVariant), l10n.accountAbout(), {},
        pushing("/about"));
    row("accountDebugOptions", Symbols::icon({"code"}, KitRole::onSurfaceVariant), l10n.accountDebugOptions(), {},
        [this] { DebugOptionsScreen::open(this); });
    row("accountLogout", accountSymbol(KitGlyph::logout), l10n.accountLogout(), {}, [this] {
        QCoro::Task<void> leaving = logout();
        Q_UNUSED(leaving)
    });
    // The old menu has left the layout by now, so the indexes are those of the remaining sections.
    // With the friends section at 2 the menu goes to 3, in front of the stretch.
    m_content->insertWidget(
        m_friends ? m_content->indexOf(m_friends) + 1 : (m_card ? m_content->indexOf(m_inbox) + 1 : 0), m_menu);
}

void AccountScreen::rebuildUnauthorized()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Only direct children are listed, because deleting them takes their own children along; a
    // recursive list would delete those twice. The layout must go too, as a widget takes no second
    // layout while it has one.
    qDeleteAll(m_unauthorized->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    delete m_unauthorized->layout();
    auto* outer = new QVBoxLayout(m_unauthorized);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QWidget(m_unauthorized);
    bar->setProperty("ovRole", QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 8, 8);
    auto* title = new QLabel(l10n.accountTitle(), bar);
    title->setObjectName(QStringLiteral("accountUnauthorizedTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    barRow->addWidget(title, 1);
    outer->addWidget(bar);

    auto* centre = new QWidget();
    auto* centreRow = new QHBoxLayout(centre);
    auto* column = new QVBoxLayout();
    column->setSpacing(16);
    column->addStretch(1);
    // The cards are children of the centre widget, so the next rebuild deletes them along with
    // their handlers.
    auto* create = new AccountActionCard(
        kitGlyphIcon(KitGlyph::personAdd), l10n.accountCreateAccount(), l10n.accountSignUpSubtitle(),
        [this] { push(QStringLiteral("/register")); }, centre);
    create->setObjectName(QStringLiteral("accountCreateCard"));
    create->setMaximumWidth(kUnauthorizedMaxWidth);
    column->addWidget(create);
    auto* login = new AccountActionCard(
        accountSymbol(KitGlyph::login), l10n.accountLogIn(), l10n.accountLogInSubtitle(),
        [this] { push(QStringLiteral("/login")); }, centre);
    login->setObjectName(QStringLiteral("accountLoginCard"));
    login->setMaximumWidth(kUnauthorizedMaxWidth);
    column->addWidget(login);
    auto* icons = new QHBoxLayout();
    icons->addStretch(1);
    // The location is kept as a bare pointer until the click, so callers pass string literals. The
    // tip doubles as the accessible name, as the button shows only an icon.
    auto iconButton = [this, centre, icons](const char* name, KitGlyph glyph, const QString& tip, const char* to) {
        auto* button = new QToolButton(centre);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setIcon(kitGlyphIcon(glyph, KitStyle::color(this, KitRole::onSecondaryContainer)));
        button->setIconSize(QSize(20, 20));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        connect(button, &QToolButton::clicked, this, [this, to] { push(QString::fromLatin1(to)); });
        icons->addWidget(button);
    };
    iconButton("accountUnauthorizedAbout", KitGlyph::info, l10n.accountAbout(), "/about");
    iconButton("accountUnauthorizedSettings", KitGlyph::settings, l10n.accountSettings(), "/settings");
    icons->addStretch(1);
    column->addLayout(icons);
    column->addStretch(1);
    centreRow->addStretch(1);
    centreRow->addLayout(column, 100);
    centreRow->addStretch(1);
    outer->addWidget(new ScrollableFill(centre, m_unauthorized), 1);
}

QCoro::Task<void> AccountScreen::silentRefresh()
{
    // The result of the call is not looked at: what counts is the profile AuthState holds
    // afterwards. While it holds one, the page copies and shows it, whether or not the server sent
    // something new.
    co_await whileAlive(this, AuthState::instance().refreshProfile());
    // A refresh that ended after a sign-out leaves the page as it is: the
    // router takes it away.
    const std::optional<UserProfile>& fresh = AuthState::instance().profile();
    if (!fresh) co_return;
    m_profile = fresh;
    showProfile();
}

QCoro::Task<void> AccountScreen::refreshTicketUnread()
{
    const auto& auth = AuthState::instance();
    // Copies are taken before the request starts, so a sign-out during the wait cannot change the
    // values in use. Without both of them no request is made and the count stays as it was.
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    const qint64 count =
        co_await whileAlive(this, OvApiClient::instance().tickets().getTicketUnreadCount(*uid, *password));
    // An unchanged count skips the rebuild, which would otherwise replace all rows at each visit.
    if (count == m_ticketUnread) co_return;
    m_ticketUnread = count;
    rebuildMenu();
}

// The text is taken by value because the coroutine goes on after the caller's string may be gone.
QCoro::Task<void> AccountScreen::updateSignature(QString text)
{
    const auto& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    const bool saved = co_await whileAlive(this, OvApiClient::instance().users().changeSign(*uid, *password, text));
    if (!saved) {
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).accountSaveFailed(),
                                               SnackbarType::info);
        // The card keeps the signature the server holds.
        if (m_card && m_profile) m_card->setProfile(*m_profile);
        co_return;
    }
    // The profile is fetched again after a successful save, so the card shows the signature from
    // there and not the typed text. If AuthState holds no profile by then, the old copy stays.
    co_await whileAlive(this, AuthState::instance().refreshProfile());
    if (AuthState::instance().profile()) m_profile = AuthState::instance().profile();
    showProfile();
}

QCoro::Task<void> AccountScreen::logout()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::logout, KitRole::error);
    options.actions = {OrvaneDialogAction<bool>{l10n.accountCancel(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.accountLogout(), true, true, true}};
    const QString message = l10n.accountLogoutConfirm();
    const QString title = l10n.accountLogout();
    const std::optional<bool> answer =
        co_await whileAlive(this, showOrvaneErrorDialog<bool>(this, message, title, options, false));
    // An empty answer, as from a dialog closed without a choice, counts as a refusal. The
    // visibility check ends the sign-out when the page was hidden while the dialog was open.
    if (!answer.value_or(false) || !isVisible()) co_return;
    // router() is evaluated before the sign-out begins, while the page is still in its place. The
    // helper gets just that pointer and none of the page's members.
    co_await whileAlive(this, signOutAndShowSignIn(router()));
    // The held profile is dropped only after the sign-out has ended; showProfile then removes the
    // card and sections and switches layers.
    m_profile.reset();
    showProfile();
}

void AccountScreen::onNotificationsChanged()
{
    // The badge cannot be updated in place, so a new count means a new menu.
    rebuildMenu();
}

void AccountScreen::onTicketInboxChanged()
{
    // Taken after the current frame, once per burst of changes.
    if (m_ticketCheckQueued) return;
    m_ticketCheckQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the count is read, so a change signalled during the rebuild can queue
        // another check. Three signals in a row lead to one check that sees the latest count.
        m_ticketCheckQueued = false;
        const TicketInboxService* inbox = m_sessions.ticketInbox();
        // No inbox service means 0, which also clears a count left from before.
        const qint64 count = inbox ? inbox->unreadCount() : 0;
        if (count == m_ticketUnread) return;
        m_ticketUnread = count;
        rebuildMenu();
    });
}

QCoro::Task<void> AccountScreen::openTickets()
{
    AppRouter* nav = router();
    if (!nav) co_return;
    // Unlike push, this waits for the task to end, so that the count can be asked for again after
    // the tickets were opened. If the page is hidden at that point, its next showEvent asks
    // instead.
    co_await whileAlive(this, nav->push(QStringLiteral("/tickets")));
    if (!isVisible()) co_return;
    co_await whileAlive(this, refreshTicketUnread());
}

void AccountScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The widget already counts as visible inside showEvent, so this rebuild goes through and is
    // not put off again.
    if (m_menuStale) rebuildMenu();
    // Each visit shows the held profile at once and the server's copy when it arrives.
    if (m_profile) {
        QCoro::Task<void> refresh = silentRefresh();
        Q_UNUSED(refresh)
        QCoro::Task<void> tickets = refreshTicketUnread();
        Q_UNUSED(tickets)
    }
}

void AccountScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Both views set their texts while they are built, so a new language means building the
    // current one again. On a hidden page rebuildMenu only marks the menu as stale.
    if (event->type() != QEvent::LanguageChange) return;
    if (m_profile)
        rebuildMenu();
    else
        rebuildUnauthorized();
}
