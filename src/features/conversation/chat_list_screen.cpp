/*
 * Shows the signed-in user's rooms and contacts as two tabbed pages, or, when collapsed in sidebar
 * mode, as a narrow column of avatar buttons. The constructor builds both views, applies the
 * collapsed and hovered state, then listens to the chat data, the notifications and the sign-in
 * state. Changes in data come in through onDataChanged, which updates the loading bar, the unread
 * counts and the collapsed column; changes in sign-in start or stop the chat services. The page
 * index of the stacked widget decides which tab counts as current, and the last choice is also
 * kept outside the screen so that a new screen opens on it.
 */
#include "features/conversation/chat_list_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/notification_service.h"
#include "chat/presence_service.h"
#include "chat/session.h"
#include "features/conversation/chat_list_widget.h"
#include "features/conversation/contact_list_widget.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/room_tile_delegate.h"
#include "features/people/group_create_screen.h"
#include "features/people/invite_sheet.h"
#include "session/auth_state.h"
#include "shell/feature_flags.h"
#include "ui/divider_line.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/pull_to_refresh.h"
#include "ui/text_entry_dialog.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The signed-in session's unread group invitations and friend events; none while signed out.
int inviteUnread(const SessionHolder& sessions)
{
    const NotificationService* feed = sessions.notifications();
    return feed ? feed->inbox().inviteUnreadCount() : 0;
}

int friendUnread(const SessionHolder& sessions)
{
    const NotificationService* feed = sessions.notifications();
    return feed ? feed->inbox().friendUnreadCount() : 0;
}

// Returns a reference to a function-local static, so the chosen tab outlives any one screen.
// setCurrentTab writes through it and buildExpanded reads it; it starts at 0, the rooms page.
int& lastTabSlot()
{
    static int tab = 0;
    return tab;
}

// The add menu's rows: "Add Friend" and "Create Group", each by its switch.
bool addMenuHasRows()
{
    const OvFeatureFlags& flags = FeatureFlags::instance().flags();
    return flags.friendRequest || flags.groupCreate;
}

// The 18px radius is half of the fixed 36px side, which makes the button round. A caller that
// changes the size has to set a matching style itself, as the add button does.
QToolButton* iconButton(KitGlyph glyph, const QString& name, const QString& tip, QWidget* parent,
                        KitRole role = KitRole::onSurfaceVariant)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(kitGlyphIcon(glyph, role));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFixedSize(36, 36);
    b->setStyleSheet(QStringLiteral("QToolButton { font-size: 17px; border-radius: 18px; }"));
    return b;
}

// Once the server's address is known, the signed-in user's chat starts: the
// data and the socket, and the session's presence asks who is online. They
// belong to the application, not to the list: they start even if the list has
// gone meanwhile.
QCoro::Task<> startChatServices(SessionHolder& sessions)
{
    // Checked here and again after the await, because the user may sign out while the address is
    // still being fetched. The session holder is kept by reference across that wait, so it must
    // outlive this coroutine.
    if (!AuthState::instance().isSignedIn()) co_return;
    try {
        co_await OvApiClient::instance().transport().getBaseUrl();
    } catch (const std::exception&) {
        // Without an address nothing is started and no error is shown; the next change to signed
        // in, or a new screen, runs this again.
        co_return;
    }
    if (!AuthState::instance().isSignedIn()) co_return;
    ChatDataService::instance().init();
    if (ChatWsService* ws = sessions.ws()) ws->connect();
    if (PresenceService* presence = sessions.presence()) presence->refreshFriends();
}

} // namespace

ChatListScreen::ChatListScreen(SessionHolder& sessions, Params params, QWidget* parent)
    : QWidget(parent), m_sessions(sessions), m_params(std::move(params))
{
    setObjectName(QStringLiteral("chatListScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Has to run before setCollapsed below, which uses the expanded view, the pages and the add
    // button without creating them.
    buildExpanded();
    layout->addWidget(m_expandedView);
    m_collapsedView = new QWidget(this);
    m_collapsedView->setObjectName(QStringLiteral("collapsedSidebar"));
    // Left empty here; rebuildCollapsed fetches this layout, casts it to QVBoxLayout and fills it,
    // so its type must not change.
    new QVBoxLayout(m_collapsedView);
    layout->addWidget(m_collapsedView);

    // The strip and the handle exist only in sidebar mode, which is why other methods test both
    // pointers before using them. They are not in the layout; placeOverlays positions them.
    if (m_params.sidebarMode) {
        m_strip = new QWidget(this);
        m_strip->setObjectName(QStringLiteral("resizeStrip"));
        m_strip->setCursor(Qt::SplitHCursor);
        m_strip->installEventFilter(this);
        m_handle = iconButton(KitGlyph::leftPanelClose, QStringLiteral("collapseHandle"), QString(), this);
        connect(m_handle, &QToolButton::clicked, this, [this] {
            if (m_params.onToggleCollapse) m_params.onToggleCollapse();
        });
    }
    setCollapsed(m_params.collapsed);
    setHovered(m_params.hovered);

    // The change snapshot: loading flag and the two unread counts.
    m_snapshotLoading = ChatDataService::instance().list().isLoading();
    // Taken before the connections are made, so the first delivery is compared with the state the
    // widgets were just built from.
    m_snapshotInvites = inviteUnread(m_sessions);
    m_snapshotFriends = friendUnread(m_sessions);
    connect(&ChatDataService::instance(), &ChatDataService::delivered, this, [this](const ChatChanges& changes) {
        // The loading bar, and the collapsed column's first rooms or friends.
        constexpr EntityChangeFlags parts =
            EntityChangeFlag::loading | EntityChangeFlag::roomList | EntityChangeFlag::contacts;
        constexpr RoomChangeFlags shown = RoomChangeFlag::order | RoomChangeFlag::pinned | RoomChangeFlag::name |
                                          RoomChangeFlag::avatar | RoomChangeFlag::unread;
        // Lets a delivery through if it touches one of the listed entity parts, or if any room
        // changed in one of the listed respects. Something newly drawn in the collapsed column
        // needs its flag added to these masks, or the column will not follow it.
        if (changes.entities & parts || changes.anyRoom(shown)) onDataChanged();
    });
    connect(&m_sessions, &SessionHolder::notificationsChanged, this, &ChatListScreen::onDataChanged);
    // Records the starting state so that onAuthChanged acts on real transitions only.
    m_wasLoggedIn = AuthState::instance().isSignedIn();
    connect(&AuthState::instance().sessionNotifier(), &AuthSessionNotifier::changed, this,
            &ChatListScreen::onAuthChanged);
    // Called directly because a user who is already signed in produces no transition, and
    // onAuthChanged would then never start the services.
    initRealData();
}

ChatListScreen::~ChatListScreen()
{
    // QObject would drop these connections too, but only after this class's own part is destroyed.
    // Cutting them here keeps a signal sent during teardown from reaching a half-destroyed screen.
    disconnect(&ChatDataService::instance(), nullptr, this, nullptr);
    disconnect(&m_sessions, nullptr, this, nullptr);
    disconnect(&AuthState::instance().sessionNotifier(), nullptr, this, nullptr);
}

QCoro::Task<> ChatListScreen::createGroup()
{
    const bool created = co_await whileAlive(this, GroupCreateScreen::open(this));
    // A new group is listed once the rooms load again.
    if (created) ChatDataService::instance().roomLoader().loadContactsAndRooms();
}

int ChatListScreen::lastTab()
{
    return lastTabSlot();
}

void ChatListScreen::buildExpanded()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_expandedView = new QWidget(this);
    auto* column = new QVBoxLayout(m_expandedView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(m_expandedView);
    header->setFixedHeight(48);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    m_chatsTab = iconButton(KitGlyph::chat, QStringLiteral("chatsTab"), l10n.convMessages(), header);
    m_contactsTab = iconButton(KitGlyph::contacts, QStringLiteral("contactsTab"), l10n.convContacts(), header);
    m_chatsTab->setCheckable(true);
    m_contactsTab->setCheckable(true);
    m_search = iconButton(KitGlyph::search, QStringLiteral("searchButton"), l10n.convSearch(), header);
    m_invites = iconButton(KitGlyph::mail, QStringLiteral("invitesButton"), l10n.convInvites(), header);
    connect(m_invites, &QToolButton::clicked, this, [this] {
        // The task object goes away when the lambda returns, but a QCoro coroutine runs on after
        // its task is dropped, so nothing needs to keep it.
        QCoro::Task<> shown = InviteSheet::open(this, m_sessions);
        Q_UNUSED(shown)
    });
    row->addWidget(m_chatsTab);
    row->addWidget(m_contactsTab);
    row->addStretch();
    row->addWidget(m_search);
    row->addWidget(m_invites);
    column->addWidget(header);
    if (m_params.sidebarMode) {
        auto* divider = dividerLine(m_expandedView);
        column->addWidget(divider);
    }
    m_progress = new QProgressBar(m_expandedView);
    // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, which shows activity
    // without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);
    m_progress->setVisible(ChatDataService::instance().list().isLoading());
    column->addWidget(m_progress);

    m_pages = new QStackedWidget(m_expandedView);
    m_chatList = new ChatListWidget(m_sessions, m_pages);
    auto* contactsPage = new QWidget(m_pages);
    auto* contactsColumn = new QVBoxLayout(contactsPage);
    contactsColumn->setContentsMargins(0, 0, 0, 0);
    m_friendRequests = new QToolButton(contactsPage);
    m_friendRequests->setObjectName(QStringLiteral("friendRequestsEntry"));
    m_friendRequests->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_friendRequests->setIcon(kitGlyphIcon(KitGlyph::personAdd, KitRole::onSurfaceVariant));
    m_friendRequests->setAutoRaise(true);
    m_friendRequests->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_friendRequests->setFixedHeight(48);
    connect(m_friendRequests, &QToolButton::clicked, this,
            [] { ConversationNavigation::push(QStringLiteral("/friends/requests")); });
    contactsColumn->addWidget(m_friendRequests);
    m_contacts = new ContactListWidget(m_sessions, contactsPage);
    contactsColumn->addWidget(m_contacts, 1);
    // Each tab reloads both lists from the server when pulled down; an empty page can be pulled too.
    QPointer<ChatListScreen> self(this);
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->refreshData());
    };
    m_chatsPull = new PullToRefresh(m_chatList, pull, true, m_pages);
    m_contactsPull = new PullToRefresh(contactsPage, pull, true, m_pages);
    // The order of these two calls fixes the tab numbers: 0 is rooms and 1 is contacts.
    // setCurrentTab, refreshTabButtons and rebuildCollapsed all rely on it.
    m_pages->addWidget(m_chatsPull);
    m_pages->addWidget(m_contactsPull);
    column->addWidget(m_pages, 1);

    connect(m_chatsTab, &QToolButton::clicked, this, [this] { setCurrentTab(0); });
    connect(m_contactsTab, &QToolButton::clicked, this, [this] { setCurrentTab(1); });
    connect(m_search, &QToolButton::clicked, this, [] { ConversationNavigation::push(QStringLiteral("/search")); });

    // A child of the screen and not of the expanded view, so that it floats over the pages. Hiding
    // the expanded view therefore doesn't hide it, and setCollapsed switches it separately.
    m_add = iconButton(KitGlyph::add, QStringLiteral("addButton"), QString(), this, KitRole::onPrimary);
    m_add->setFixedSize(48, 48);
    m_add->setIconSize(QSize(24, 24));
    m_add->setStyleSheet(
        QStringLiteral("QToolButton { font-size: 24px; border-radius: 16px; background: palette(highlight); color: "
                       "palette(highlighted-text); }"));
    connect(m_add, &QToolButton::clicked, this, &ChatListScreen::showAddMenu);
    m_add->setVisible(addMenuHasRows());
    m_pages->setCurrentIndex(lastTabSlot());
    refreshTabButtons();
}

// Derives the checked state from the page index instead of from the click. Clicking the tab that
// is already current makes Qt uncheck its button, and this sets it back.
void ChatListScreen::refreshTabButtons()
{
    const int tab = m_pages->currentIndex();
    m_chatsTab->setChecked(tab == 0);
    m_contactsTab->setChecked(tab == 1);
    const int friends = friendUnread(m_sessions);
    m_friendRequests->setText(
        AppLocalizations::forContext(this).convFriendRequests() +
        (friends > 0 ? QStringLiteral("   (") + RoomTileDelegate::badgeText(friends) + u')' : QString()));
    const int invites = inviteUnread(m_sessions);
    m_invites->setText(invites > 0 ? RoomTileDelegate::badgeText(invites) : QString());
    m_invites->setToolButtonStyle(invites > 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    // The extra width makes room for the count beside the icon; 36 restores the size given by
    // iconButton.
    m_invites->setFixedWidth(invites > 0 ? 60 : 36);
}

int ChatListScreen::currentTab() const
{
    return m_pages->currentIndex();
}

void ChatListScreen::setCurrentTab(int tab)
{
    // The page is switched first, because both refreshTabButtons and rebuildCollapsed read the
    // current index.
    m_pages->setCurrentIndex(tab);
    lastTabSlot() = tab;
    refreshTabButtons();
    if (m_params.collapsed) rebuildCollapsed();
}

void ChatListScreen::setCollapsed(bool collapsed)
{
    // Collapsing counts only in sidebar mode: with sidebarMode false, a request for true is stored
    // as false and the expanded view stays. The rest of the method uses the stored value, not the
    // argument.
    m_params.collapsed = collapsed && m_params.sidebarMode;
    m_expandedView->setVisible(!m_params.collapsed);
    m_collapsedView->setVisible(m_params.collapsed);
    // The feature switches are read again here, so a change in them takes effect on the next call.
    if (m_add) m_add->setVisible(!m_params.collapsed && addMenuHasRows());
    if (m_handle) {
        const AppLocalizations& l10n = AppLocalizations::forContext(this);
        m_handle->setIcon(kitGlyphIcon(m_params.collapsed ? KitGlyph::leftPanelOpen : KitGlyph::leftPanelClose,
                                       KitRole::onSurfaceVariant));
        m_handle->setToolTip(m_params.collapsed ? l10n.convSidebarExpand() : l10n.convSidebarCollapse());
    }
    if (m_params.collapsed) rebuildCollapsed();
    placeOverlays();
}

void ChatListScreen::setHovered(bool hovered)
{
    m_params.hovered = hovered;
    if (m_handle) m_handle->setVisible(hovered);
    placeOverlays();
}

// Throws away the whole column and builds it anew from the current tab's list. It runs on
// collapsing, on a tab change and on data changes while collapsed, so no button has to be kept in
// step with its room.
void ChatListScreen::rebuildCollapsed()
{
    auto* column = static_cast<QVBoxLayout*>(m_collapsedView->layout());
    // takeAt hands the layout item to the caller, and the item does not own its widget, so both
    // are deleted. The trailing stretch has no widget; deleting the null pointer does nothing.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);
    ChatDataService& data = ChatDataService::instance();
    const bool rooms = currentTab() == 0;
    const int count = static_cast<int>(rooms ? data.list().rooms().size() : data.list().contacts().size());
    // Shows the first five entries at most: 12 rooms give five buttons, 3 rooms give three, and an
    // empty list leaves only the stretch.
    for (int i = 0; i < std::min(5, count); ++i) {
        auto* button = new QToolButton(m_collapsedView);
        button->setObjectName(QStringLiteral("collapsedEntry"));
        button->setFixedSize(48, 48);
        button->setAutoRaise(true);
        button->setIconSize(QSize(36, 36));
        QString name;
        QString location;
        bool group = false;
        qint64 unread = 0;
        if (rooms) {
            const ChatRoom& room = data.list().rooms().at(i);
            name = room.name;
            group = room.type == ChatType::group;
            unread = room.unreadCount;
            location = QStringLiteral("/chat/") + room.id;
        } else {
            // Contacts leave unread at 0 and group at false, so they get no badge and a non-group
            // avatar.
            const Contact& contact = data.list().contacts().at(i);
            name = contact.name;
            location = ContactListWidget::profileLocation(contact.roomId);
        }
        // Allocated in device pixels but drawn in logical ones: at a ratio of 2 the pixmap is 80
        // by 80, while the coordinates below still run from 0 to 40.
        QPixmap pixmap(40 * devicePixelRatio(), 40 * devicePixelRatio());
        pixmap.setDevicePixelRatio(devicePixelRatio());
        // A new QPixmap has undefined contents, so it must be cleared before the avatar is drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        RoomTileDelegate::paintAvatar(painter, QRect(2, 2, 36, 36), name, group, palette());
        if (unread > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(KitStyle::color(this, KitRole::error));
            painter.drawEllipse(QRect(24, 0, 16, 16));
            painter.setPen(KitStyle::color(this, KitRole::onError));
            QFont f = painter.font();
            f.setPixelSize(9);
            f.setBold(true);
            painter.setFont(f);
            // The text box is 2px wider than the dot on each side, 22 to 42 against 24 to 40. Both
            // are centred on x = 32, so longer counts get room and stay in the middle.
            painter.drawText(QRect(22, 0, 20, 16), Qt::AlignCenter, RoomTileDelegate::badgeText(unread));
        }
        // Painting has to be finished before the pixmap is handed to the icon.
        painter.end();
        button->setIcon(QIcon(pixmap));
        button->setToolTip(name);
        // Captures its own copy of the path, so the click doesn't depend on the room or contact
        // record still being there.
        connect(button, &QToolButton::clicked, this, [location] { ConversationNavigation::go(location); });
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch();
}

// These widgets are in no layout, so they are placed by hand after each resize, collapse or hover
// change. At a width of 300 the strip covers x 290 to 300 and the 36px handle starts at 264. They
// overlap at the edge, and raising the handle last lets it receive the clicks there.
void ChatListScreen::placeOverlays()
{
    if (m_add) {
        m_add->move(width() - m_add->width() - 16, height() - m_add->height() - 16);
        m_add->raise();
    }
    if (m_strip) {
        m_strip->setGeometry(width() - 10, 0, 10, height());
        m_strip->raise();
    }
    if (m_handle) {
        m_handle->move(width() - m_handle->width(), (height() - m_handle->height()) / 2);
        m_handle->raise();
    }
}

void ChatListScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ChatListScreen::paintEvent(QPaintEvent*)
{
    if (!m_params.sidebarMode) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(card, KitStyle::color(this, KitRole::surfaceContainerLow));
}

bool ChatListScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_strip) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Global coordinates are used because the strip moves along with the edge being
            // dragged; positions relative to the strip would shift under the pointer.
            m_dragX = static_cast<QMouseEvent*>(event)->globalPosition().x();
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            const double x = static_cast<QMouseEvent*>(event)->globalPosition().x();
            const double delta = x - m_dragX;
            // Moving the reference point each time makes the callback receive steps, not the
            // total. A press at 300 followed by moves to 304 and 310 reports 4 and then 6, so the
            // receiver has to add them up.
            m_dragX = x;
            // Purely vertical movement gives a delta of 0 and is not reported.
            if (m_params.onResizeDrag && delta != 0) m_params.onResizeDrag(delta);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            if (m_params.onResizeEnd) m_params.onResizeEnd();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatListScreen::onAuthChanged()
{
    const bool now = AuthState::instance().isSignedIn();
    // The notifier can fire without the signed-in state having changed; returning here avoids
    // starting or resetting the services again.
    if (now == m_wasLoggedIn) return;
    m_wasLoggedIn = now;
    if (now) {
        initRealData();
    } else {
        ChatDataService::instance().reset();
        if (ChatWsService* ws = m_sessions.ws()) ws->disconnect();
    }
}

void ChatListScreen::onDataChanged()
{
    const bool loading = ChatDataService::instance().list().isLoading();
    const int invites = inviteUnread(m_sessions);
    const int friends = friendUnread(m_sessions);
    // Done before the comparison below, because a new room order, name or avatar changes the
    // column without changing any of the three snapshot values.
    if (m_params.collapsed) rebuildCollapsed();
    if (loading == m_snapshotLoading && invites == m_snapshotInvites && friends == m_snapshotFriends) return;
    m_snapshotLoading = loading;
    m_snapshotInvites = invites;
    m_snapshotFriends = friends;
    QPointer<ChatListScreen> self(this);
    // Runs on the next pass of the event loop and reads the loading flag and counts afresh, so the
    // widgets show the state at that moment and not the one that queued the call.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->m_progress->setVisible(ChatDataService::instance().list().isLoading());
        self->refreshTabButtons();
    });
}

void ChatListScreen::initRealData()
{
    // The coroutine receives only the session holder and never touches this screen, so dropping
    // the task and even closing the screen leave it running.
    QCoro::Task<> starting = startChatServices(m_sessions);
    Q_UNUSED(starting)
}

QCoro::Task<> ChatListScreen::refreshData()
{
    // Both at once; done when both are.
    QCoro::Task<> lists = ChatDataService::instance().roomLoader().loadContactsAndRooms();
    PresenceService* presence = m_sessions.presence();
    if (!presence) {
        co_await whileAlive(this, std::move(lists));
        co_return;
    }
    // QCoro tasks start when they are called, so the lists are already loading when this begins.
    // If the lists take 2 seconds and the friends 3, the pull ends after about 3, not 5. Awaiting
    // the first call before making the second would run them one after the other.
    QCoro::Task<> friends = presence->refreshFriends();
    co_await whileAlive(this, std::move(lists));
    co_await whileAlive(this, std::move(friends));
}

void ChatListScreen::showAddMenu()
{
    const OvFeatureFlags& flags = FeatureFlags::instance().flags();
    if (!addMenuHasRows()) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QMenu menu(this);
    if (flags.friendRequest) menu.addAction(l10n.convAddFriend(), this, [this] { showAddFriendDialog(); });
    if (flags.groupCreate) menu.addAction(l10n.convCreateGroup(), this, [this] { createGroup(); });
    // The negative offset puts the menu's lower edge at the button's top: a menu 80px high opens
    // 80px above it. exec returns only once the menu has closed, so the menu can live on the
    // stack.
    menu.exec(m_add->mapToGlobal(QPoint(0, -menu.sizeHint().height())));
}

// Asks for a name or number, looks the user up on the server and opens the profile page that was
// found. Sending the friend request itself is not part of this method.
QCoro::Task<> ChatListScreen::showAddFriendDialog()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    TextEntryDialog::Params params;
    params.title = l10n.convAddFriend();
    params.hint = l10n.convAddFriendHint();
    params.cancelLabel = l10n.convCancel();
    params.confirmLabel = l10n.convConfirm();
    const std::optional<QString> text = co_await whileAlive(this, TextEntryDialog::ask(this, params));
    if (!text || text->isEmpty()) co_return;
    bool isNumber = false;
    // Decides which lookup is used: "12345" parses as a number and is searched as a uid, while
    // "anna" or "12ab" fails to parse and is searched as a username.
    const qint64 uid = text->toLongLong(&isNumber);
    std::optional<UserProfile> profile;
    if (isNumber)
        profile = co_await whileAlive(this, OvApiClient::instance().users().getUserByUid(uid));
    else
        profile = co_await whileAlive(this, OvApiClient::instance().users().getUserByUsername(*text));
    bool ok = false;
    // ok remains false both when no profile came back and when its uid is not a number, so the two
    // cases share the not-found message below.
    const qint64 found = profile ? profile->uid.toLongLong(&ok) : 0;
    if (!ok) {
        OrvaneSnackbarService::instance().show(l10n.convUserNotFound());
        co_return;
    }
    ConversationNavigation::push(QStringLiteral("/user/") + QString::number(found));
}
