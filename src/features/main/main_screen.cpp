#include "features/main/main_screen.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/forum_pending_service.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "chat/ticket_inbox_service.h"
#include "features/main/command_palette.h"
#include "features/main/main_section_nav.h"
#include "models/app_state.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/feature_flags.h"
#include "shell/route_table.h"
#include "shell/wide_screen_helper.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kContentCorner = 16;

} // namespace

MainScreen::MainScreen(SessionHolder& sessions, QWidget* sectionContent, AppRouter* router, SelectBranch selectBranch,
                       QWidget* parent)
    : QWidget(parent), m_sessions(sessions), m_router(router), m_selectBranch(std::move(selectBranch)),
      m_content(sectionContent)
{
    setObjectName(QStringLiteral("mainScreen"));
    setFocusPolicy(Qt::StrongFocus);
    if (!m_selectBranch && router) {
        QPointer<AppRouter> target(router);
        m_selectBranch = [target](int branch) {
            if (target) target->selectBranch(branch);
        };
    }

    m_rail = new MainSectionNav(Qt::Vertical);
    m_bar = new MainSectionNav(Qt::Horizontal);
    connect(m_rail, &MainSectionNav::tapped, this, &MainScreen::onItemTapped);
    connect(m_bar, &MainSectionNav::tapped, this, &MainScreen::onItemTapped);

    m_banned = new QFrame();
    m_banned->setObjectName(QStringLiteral("bannedBanner"));
    m_banned->setAutoFillBackground(true);
    auto* bannedRow = new QHBoxLayout(m_banned);
    bannedRow->setContentsMargins(16, 8, 8, 8);
    bannedRow->setSpacing(12);
    auto* bannedIcon = new QLabel();
    bannedIcon->setObjectName(QStringLiteral("bannedIcon"));
    bannedRow->addWidget(bannedIcon);
    auto* bannedText = new QLabel();
    bannedText->setObjectName(QStringLiteral("bannedText"));
    bannedText->setWordWrap(true);
    bannedRow->addWidget(bannedText, 1);
    auto* logout = new KitButton(KitButton::Kind::text, QString());
    logout->setObjectName(QStringLiteral("bannedLogout"));
    connect(logout, &QAbstractButton::clicked, this, [] { AuthState::instance().logout(); });
    bannedRow->addWidget(logout);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_banned);
    if (m_content) column->addWidget(m_content, 1);
    column->addWidget(m_bar);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_rail);
    row->addLayout(column, 1);

    // Ctrl+K and Meta+K anywhere inside the main screen, while the setting is on.
    m_ctrlK = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    m_metaK = new QShortcut(QKeySequence(Qt::META | Qt::Key_K), this);
    for (QShortcut* shortcut : {m_ctrlK, m_metaK}) {
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { CommandPalette::show(this, m_router); });
    }

    auto& auth = AuthState::instance();
    connect(&auth, &AuthState::changed, this, &MainScreen::rebuild);
    connect(&FeatureFlags::instance(), &FeatureFlags::changed, this, &MainScreen::rebuild);
    connect(&SettingsService::instance(), &SettingsService::changed, this, &MainScreen::rebuild);
    connect(&AppState::instance(), &AppState::changed, this, &MainScreen::rebuild);
    if (router) connect(router, &AppRouter::locationChanged, this, &MainScreen::rebuild);
    // Counters: one redraw after the current turn, while the screen is shown.
    connect(&m_sessions, &SessionHolder::notificationsChanged, this, &MainScreen::scheduleRedraw);
    // The chat entry's unread badge.
    connect(&ChatDataService::instance(), &ChatDataService::delivered, this, [this](const ChatChanges& changes) {
        if (changes.entities & EntityChangeFlag::roomList || changes.anyRoom(RoomChangeFlag::unread)) scheduleRedraw();
    });
    // The administrators' counters of the signed-in session (none while signed out).
    connect(&m_sessions, &SessionHolder::ticketInboxChanged, this, &MainScreen::scheduleRedraw);
    connect(&m_sessions, &SessionHolder::forumPendingChanged, this, &MainScreen::scheduleRedraw);
    rebuild();
}

QList<MainDestination> MainScreen::buildDestinations()
{
    const AppLocalizations* current = AppLocalizations::current();
    const AppLocalizations& l10n = current ? *current : AppLocalizations::forKind(AppLocalizations::Kind::En);
    const OvFeatureFlags& flags = FeatureFlags::instance().flags();
    const auto& profile = AuthState::instance().profile();
    QList<MainDestination> list;
    list.append({QStringLiteral("/chat"), AppRoutes::chatBranch, l10n.mainNavChat(), KitGlyph::chatBubble});
    if (flags.announcement)
        list.append({QStringLiteral("/announcement"), AppRoutes::announcementBranch, l10n.mainNavAnnouncement(),
                     KitGlyph::campaign});
    if (flags.forum)
        list.append({QStringLiteral("/forum"), AppRoutes::forumBranch, l10n.mainNavForum(), KitGlyph::forum});
    list.append({QStringLiteral("/account"), AppRoutes::accountBranch, l10n.mainNavAccount(), KitGlyph::accountCircle});
    if (profile && profile->hasAdminAccess())
        list.append({QStringLiteral("/admin"), AppRoutes::adminBranch, l10n.mainNavAdmin(), KitGlyph::adminPanel});
    return list;
}

bool MainScreen::matchesLocation(const QString& path, const QString& location)
{
    if (path == u"/chat") return location == u"/" || location == u"/chat" || location.startsWith(u"/chat/");
    return location == path || location.startsWith(path + u'/');
}

int MainScreen::currentIndex(const QList<MainDestination>& destinations, const QString& location)
{
    for (int i = 0; i < destinations.size(); ++i) {
        if (matchesLocation(destinations.at(i).path, location)) return i;
    }
    return 0;
}

qint64 MainScreen::badgeCountFor(const QString& path) const
{
    if (path == u"/chat") return ChatDataService::instance().readState().totalUnreadCount();
    const NotificationService* feed = m_sessions.notifications();
    if (path == u"/announcement") return feed ? feed->inbox().announcementUnreadCount() : 0;
    if (path == u"/forum") return feed ? feed->inbox().forumUnreadCount() : 0;
    // Tickets waiting for staff and forums waiting for review.
    if (path == u"/admin") {
        const TicketInboxService* tickets = m_sessions.ticketInbox();
        const ForumPendingService* forums = m_sessions.forumPending();
        return (tickets ? tickets->pendingCount() : 0) + (forums ? forums->pendingCount() : 0);
    }
    return 0;
}

QString MainScreen::currentLocation() const
{
    return m_router ? m_router->currentLocation() : QStringLiteral("/chat");
}

void MainScreen::onItemTapped(int position)
{
    if (position < 0 || position >= m_destinations.size()) return;
    if (m_selectBranch) m_selectBranch(m_destinations.at(position).branch);
}

void MainScreen::rebuild()
{
    m_destinations = buildDestinations();
    const QString location = currentLocation();
    m_selected = currentIndex(m_destinations, location);
    m_wide = WideScreenHelper::isWide(this);

    QList<MainSectionNav::Item> items;
    for (const MainDestination& destination : m_destinations)
        items.append({destination.label, destination.icon, badgeCountFor(destination.path)});
    m_rail->setItems(items, m_selected);
    m_bar->setItems(items, m_selected);

    const bool hasBackground = !AppState::instance().backgroundImagePath().isEmpty();
    m_rail->setBackdrop(hasBackground, 0.7);
    m_bar->setBackdrop(true, 0.8);
    m_rail->setVisible(m_wide);
    const QString path = location.section(u'?', 0, 0);
    m_bar->setVisible(!m_wide && !AppRoutes::isSubPageNavigation(path));

    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool banned = AuthState::instance().isBanned();
    m_banned->setVisible(banned);
    if (banned) {
        QPalette palette = m_banned->palette();
        palette.setColor(QPalette::Window, KitStyle::color(this, KitRole::errorContainer));
        palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onErrorContainer));
        m_banned->setPalette(palette);
        const QColor on = KitStyle::color(this, KitRole::onErrorContainer);
        m_banned->findChild<QLabel*>(QStringLiteral("bannedIcon"))
            ->setPixmap(kitGlyphIcon(KitGlyph::block, on, 20).pixmap(20));
        m_banned->findChild<QLabel*>(QStringLiteral("bannedText"))->setText(l10n.mainBannedNotice());
        m_banned->findChild<KitButton*>(QStringLiteral("bannedLogout"))->setText(l10n.mainBannedLogout());
    }
    updateShortcuts();
    update();
}

void MainScreen::updateShortcuts()
{
    const bool enabled = CommandPalette::isEnabled();
    m_ctrlK->setEnabled(enabled);
    m_metaK->setEnabled(enabled);
}

void MainScreen::scheduleRedraw()
{
    if (m_redrawQueued) return;
    m_redrawQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_redrawQueued = false;
        if (isVisible()) rebuild();
    });
}

void MainScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (WideScreenHelper::isWide(this) != m_wide) rebuild();
    const bool expanded = WideScreenHelper::isExpanded(this);
    if (m_expanded && *m_expanded != expanded && m_router) m_router->refreshLayout();
    m_expanded = expanded;
}

void MainScreen::paintEvent(QPaintEvent*)
{
    // Without a background image the screen is the scheme's container colour;
    // with one it stays transparent so the image shows through.
    if (!AppState::instance().backgroundImagePath().isEmpty()) return;
    QPainter painter(this);
    painter.fillRect(rect(), KitStyle::color(this, KitRole::surfaceContainerLow));
    if (m_wide && m_content) {
        // The section column with its rounded top-left corner.
        QPainterPath corner;
        const QRect area = m_content->geometry();
        corner.addRoundedRect(QRectF(area).adjusted(0, 0, kContentCorner, kContentCorner), kContentCorner,
                              kContentCorner);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(corner, KitStyle::color(this, KitRole::surface));
    }
}

void MainScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) rebuild();
}
