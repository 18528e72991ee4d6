#include "features/conversation/chat_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "chat/chat_ws_service.h"
#include "chat/image_gallery.h"
#include "chat/message_sync_service.h"
#include "chat/presence_service.h"
#include "chat/room_messages.h"
#include "chat/room_state_providers.h"
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/conversation_keys.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/failed_messages_bar.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/sync_indicator.h"
#include "features/conversation/typing_indicator.h"
#include "features/conversation/ws_connection_strip.h"
#include "features/people/online_avatar_badge.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_foreground_service.h"
#include "shell/feature_flags.h"
#include "shell/route_screen_registry.h"
#include "shell/route_table.h"
#include "storage/draft_service.h"
#include "storage/local_message_store.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcChatDetail, "ChatDetailScreen")

using ConversationKeys::chatMessageStableKey;

namespace {

// Profile lookups of the conversation headers: one request per uid at a time,
// and a uid that just came back empty is not asked again for a while.
struct ProfileLookups {
    QSet<qint64> inFlight;
    QHash<qint64, qint64> missedAtMs;
    static constexpr qint64 kMissPauseMs = 30000;

    bool mayAsk(qint64 uid) const
    {
        if (inFlight.contains(uid)) return false;
        const auto it = missedAtMs.constFind(uid);
        return it == missedAtMs.constEnd() || QDateTime::currentMSecsSinceEpoch() - *it >= kMissPauseMs;
    }
};

ProfileLookups& profileLookups()
{
    static ProfileLookups lookups;
    return lookups;
}

} // namespace

ChatDetailScreen::ChatDetailScreen(const QString& routeParam, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatDetailScreen"));
    setProperty(RouteScreenRegistry::kOwnBackControl, true); // the header's leading button
    m_roomId = ConversationKeys::roomIdFromRouteParam(routeParam).value_or(QString());
    buildUi();
    if (m_roomId.isEmpty()) {
        qCWarning(lcChatDetail) << "ChatDetail: refused a route room id that is not a room";
        return;
    }

    m_draftSaveTimer = new QTimer(this);
    m_draftSaveTimer->setSingleShot(true);
    m_draftSaveTimer->setInterval(kDraftSaveMs);
    connect(m_draftSaveTimer, &QTimer::timeout, this, &ChatDetailScreen::saveDraftNow);
    m_appendedKeysTimer = new QTimer(this);
    m_appendedKeysTimer->setSingleShot(true);
    m_appendedKeysTimer->setInterval(kAppendedKeysMs);
    connect(m_appendedKeysTimer, &QTimer::timeout, this, [this] { m_list->listModel()->setNewlyAppendedKeys({}); });

    m_roomMessages = roomMessagesProvider().watch(m_roomId);
    m_roomState = chatRoomStateProvider().watch(m_roomId);
    m_gallery = imageGalleryProvider().watch(m_roomId);
    m_list->setGallery(m_gallery->state());
    connect(m_gallery.get(), &ImageGallery::changed, this, [this] { m_list->setGallery(m_gallery->state()); });
    connect(m_roomMessages.get(), &RoomMessages::changed, this, &ChatDetailScreen::onRoomChanged);
    connect(m_roomState.get(), &ChatRoomState::changed, this, &ChatDetailScreen::refreshReplyPreview);
    connect(m_roomState.get(), &ChatRoomState::changed, this, &ChatDetailScreen::refreshSelection);
    connect(&ChatWsService::instance(), &ChatWsService::changed, this, &ChatDetailScreen::onWsStateChanged);
    connect(&ChatDataService::instance(), &ChatDataService::changed, this, &ChatDetailScreen::onChatDataChanged);
    connect(&ChatDataService::instance(), &ChatDataService::ackError, this, &ChatDetailScreen::onAckError);
    connect(m_inputBar->field(), &QPlainTextEdit::textChanged, this, &ChatDetailScreen::scheduleDraftSave);

    // Read state, typing, presence and the sync band.
    connect(&AppForegroundService::instance(), &AppForegroundService::changed, this,
            &ChatDetailScreen::onForegroundChanged);
    connect(&ChatWsService::instance(), &ChatWsService::eventReceived, this, &ChatDetailScreen::onTypingEvent);
    connect(&MessageSyncService::instance(), &MessageSyncService::changed, this, &ChatDetailScreen::refreshSyncBand);
    connect(&PresenceService::instance(), &PresenceService::changed, this, &ChatDetailScreen::refreshHeader);
    m_typingSweepTimer = new QTimer(this);
    m_typingSweepTimer->setInterval(1000);
    connect(m_typingSweepTimer, &QTimer::timeout, this, &ChatDetailScreen::sweepTyping);
    m_typingSweepTimer->start();
    m_groupReceiptTimer = new QTimer(this);
    m_groupReceiptTimer->setSingleShot(true);
    m_groupReceiptTimer->setInterval(2000);
    connect(m_groupReceiptTimer, &QTimer::timeout, this, &ChatDetailScreen::refreshReadReceipt);
    setupManage();
    setupSearch();
    initPinnedMessages();
    initRoom();
    refreshSelection();
}

ChatDetailScreen::~ChatDetailScreen()
{
    disconnect(&ChatDataService::instance(), nullptr, this, nullptr);
    disconnect(&ChatWsService::instance(), nullptr, this, nullptr);
    disconnect(&AppForegroundService::instance(), nullptr, this, nullptr);
    disconnect(&MessageSyncService::instance(), nullptr, this, nullptr);
    disconnect(&PresenceService::instance(), nullptr, this, nullptr);
    for (QTimer* timer : std::as_const(m_ackTimers))
        timer->stop();
    m_ackTimers.clear();
    m_ackFallbackSent.clear();
    if (m_roomId.isEmpty()) return;
    if (MessageSyncService::instance().currentRoom() == m_roomId) MessageSyncService::instance().setCurrentRoom({});
    // The screens around this one may be half taken down already (a closing
    // window deletes its children from the outside in); the draft is written
    // without waking their settings listeners, which no draft concerns.
    const QSignalBlocker quiet(&SettingsService::instance());
    saveDraftNow();
}

namespace {

std::chrono::milliseconds& ackTimeoutSlot()
{
    static std::chrono::milliseconds timeout{15000};
    return timeout;
}

} // namespace

std::chrono::milliseconds ChatDetailScreen::ackTimeout()
{
    return ackTimeoutSlot();
}

void ChatDetailScreen::setAckTimeout(std::chrono::milliseconds timeout)
{
    ackTimeoutSlot() = timeout;
}

// --- layout ---------------------------------------------------------------

void ChatDetailScreen::buildUi()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("chatDetailHeader"));
    m_header->setAutoFillBackground(true);
    QPalette headerPalette = m_header->palette();
    headerPalette.setColor(QPalette::Window, KitStyle::color(this, KitRole::surfaceContainerHighest));
    m_header->setPalette(headerPalette);
    m_header->setFixedHeight(56);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(8, 0, 8, 0);
    headerRow->setSpacing(12);
    m_leading = new QToolButton(m_header);
    m_leading->setObjectName(QStringLiteral("chatDetailLeading"));
    m_leading->setAutoRaise(true);
    m_leading->setFixedSize(36, 36);
    m_leading->setIconSize(QSize(22, 22));
    connect(m_leading, &QToolButton::clicked, this, [] { ConversationNavigation::go(QStringLiteral("/chat")); });
    m_avatar = new QLabel(m_header);
    m_avatar->setObjectName(QStringLiteral("chatDetailAvatar"));
    m_avatar->setFixedSize(37, 37);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    m_title = new QLabel(l10n.convLoadingTitle(), m_header);
    m_title->setObjectName(QStringLiteral("chatDetailTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_subtitle = new QLabel(l10n.convGroupChat(), m_header);
    QPalette muted = m_subtitle->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_subtitle->setPalette(muted);
    m_subtitle->hide();
    titles->addStretch();
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    titles->addStretch();
    m_videoCall = new QToolButton(m_header);
    m_videoCall->setObjectName(QStringLiteral("videoCallAction"));
    m_videoCall->setIcon(kitGlyphIcon(KitGlyph::videocam, KitRole::onSurfaceVariant));
    m_videoCall->setToolTip(l10n.convVideoCall());
    m_videoCall->setAutoRaise(true);
    m_videoCall->setIconSize(QSize(22, 22));
    connect(m_videoCall, &QToolButton::clicked, this, &ChatDetailScreen::startVideoCall);
    m_more = new QToolButton(m_header);
    m_more->setObjectName(QStringLiteral("moreAction"));
    m_more->setIcon(kitGlyphIcon(KitGlyph::moreVert, KitRole::onSurfaceVariant));
    m_more->setAutoRaise(true);
    m_more->setIconSize(QSize(22, 22));
    connect(m_more, &QToolButton::clicked, this, [this] { openRoomSettings(); });
    // The avatar and the name lead to the room's profile.
    for (QWidget* tappable : {static_cast<QWidget*>(m_avatar), static_cast<QWidget*>(m_title)}) {
        tappable->setCursor(Qt::PointingHandCursor);
        tappable->installEventFilter(this);
    }
    headerRow->addWidget(m_leading);
    headerRow->addWidget(m_avatar);
    headerRow->addLayout(titles, 1);
    headerRow->addWidget(m_videoCall);
    headerRow->addWidget(m_more);
    column->addWidget(m_header);

    if (m_roomId.isEmpty()) {
        m_title->setText(QString());
        m_avatar->hide();
        m_videoCall->hide();
        m_more->hide();
        m_invalid = new QLabel(l10n.convInvalidRoom(), this);
        m_invalid->setObjectName(QStringLiteral("invalidRoom"));
        m_invalid->setAlignment(Qt::AlignCenter);
        column->addWidget(m_invalid, 1);
        m_list = new MessageListView(this);
        m_list->hide();
        m_inputBar = new ChatInputBar(this);
        m_inputBar->hide();
        m_failedBar = new FailedMessagesBar(this);
        refreshHeader();
        return;
    }

    // The banner stack: the sync band (always there, it opens itself) and the loading line.
    m_banners = new ChatDetailBanners(this);
    m_syncIndicator = new SyncIndicator();
    m_banners->setPart(ChatDetailBanners::syncStatus, m_syncIndicator);
    m_banners->setPartShown(ChatDetailBanners::syncStatus, true);
    m_loadingLine = new QProgressBar();
    m_loadingLine->setObjectName(QStringLiteral("loadingLine"));
    m_loadingLine->setRange(0, 0);
    m_loadingLine->setTextVisible(false);
    m_loadingLine->setFixedHeight(2);
    m_banners->setPart(ChatDetailBanners::loadingBar, m_loadingLine);
    column->addWidget(m_banners);

    m_list = new MessageListView(this);
    m_list->setOnRetry([this] { loadAndShowMessages(); });
    {
        MessageListView::RowActions actions;
        QPointer<ChatDetailScreen> self(this);
        actions.forward = [self](const ChatMessage& message) {
            if (self) self->forwardMessage(message);
        };
        actions.quoteTap = [self](qint64 mid) {
            if (self) self->scrollToQuotedMessage(mid);
        };
        actions.togglePin = [self](const ChatMessage& message) {
            if (self) self->togglePin(message);
        };
        actions.enterSelection = [self](const ChatMessage& message) {
            if (self) self->enterSelection(message);
        };
        actions.toggleSelection = [self](const ChatMessage& message) {
            if (self) self->toggleSelection(message);
        };
        m_list->setRowActions(std::move(actions));
    }
    column->addWidget(m_list, 1);
    connect(m_list, &MessageListView::scrolled, this, &ChatDetailScreen::onScroll);
    connect(m_list, &MessageListView::resendRequested, this, [this](const QString& key) {
        const int row = m_list->listModel()->rowOfKey(key);
        if (row >= 0) resendMessage(m_list->listModel()->messageAt(row));
    });
    connect(m_list, &MessageListView::replyRequested, this, [this](const QString& key) {
        const int row = m_list->listModel()->rowOfKey(key);
        if (row >= 0) startReply(m_list->listModel()->messageAt(row));
    });

    m_typingIndicator = new TypingIndicator(this);
    column->addWidget(m_typingIndicator);
    m_connectionStrip = new WsConnectionStrip(this);
    column->addWidget(m_connectionStrip);

    m_failedBar = new FailedMessagesBar(this);
    m_failedBar->setOnRetryAll([this] { retryAllFailed(); });
    column->addWidget(m_failedBar);

    m_inputBar = new ChatInputBar(this);
    m_inputBar->setRoomId(m_roomId);
    m_inputBar->setOnSend([this] { sendMessage(); });
    m_inputBar->setOnCancelReply([this] { clearReplyAction(); });
    m_inputBar->setOnSendVoice([this](QString path, qint64 durationMs) { return sendVoiceMessage(path, durationMs); });
    m_inputBar->setOnSendMedia([this](PickedFile file, MessageType type) { sendMediaMessage(file, type); });
    m_inputBar->setOnSendServerFile([this](OvJson info, MessageType type) { return sendServerFile(info, type); });
    m_inputBar->setOnPasteFiles([this] { return pasteFiles(); });
    m_inputBar->setOnDropFiles([this](QList<QUrl> urls) { sendDroppedFiles(urls); });
    setAcceptDrops(true); // files dropped onto the conversation are sent as a paste sends them
    column->addWidget(m_inputBar);
    buildSelectionUi();
    refreshHeader();
}

void ChatDetailScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme or language switched live: the header takes the new colours and texts.
    if (m_header && (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange))
        refreshHeader();
}

void ChatDetailScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Between the expanded and the compact layout the leading button turns between close and back.
    if (m_header && RouteScreenRegistry::instance().expandedLayout() != m_headerExpanded) refreshHeader();
}

void ChatDetailScreen::refreshHeader()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool expanded = RouteScreenRegistry::instance().expandedLayout();
    m_headerExpanded = expanded;
    QPalette headerPalette = m_header->palette();
    headerPalette.setColor(QPalette::Window, KitStyle::color(this, KitRole::surfaceContainerHighest));
    m_header->setPalette(headerPalette);
    m_leading->setIcon(kitGlyphIcon(expanded ? KitGlyph::close : KitGlyph::arrowBack, KitRole::onSurface));
    m_leading->setToolTip(expanded ? l10n.convClose() : QString());
    const bool hasRoom = m_room.has_value();
    if (m_roomId.isEmpty()) return;
    m_list->setVisible(hasRoom);
    m_inputBar->setVisible(hasRoom);
    if (hasRoom && !m_composerFocused) {
        // An opened conversation takes the keyboard once: typing goes to the composer.
        m_composerFocused = true;
        QTimer::singleShot(0, m_inputBar->field(), [field = m_inputBar->field()] { field->setFocus(); });
    }
    m_avatar->setVisible(hasRoom);
    m_more->setVisible(hasRoom);
    if (!hasRoom) {
        m_peerOnlineShown = false;
        m_title->setText(l10n.convLoadingTitle());
        m_subtitle->hide();
        m_videoCall->hide();
        m_failedBar->setVisible(false);
        return;
    }
    const bool group = m_room->type == ChatType::group;
    m_title->setText(m_room->name);
    m_subtitle->setVisible(group);
    m_videoCall->setVisible(!group);
    // The avatar: the room's initial on the primary container colour.
    const int size = 36;
    // One pixel more on the right and below for the online dot.
    QPixmap pixmap((size + 1) * devicePixelRatio(), (size + 1) * devicePixelRatio());
    pixmap.setDevicePixelRatio(devicePixelRatio());
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitStyle::color(this, KitRole::primaryContainer));
        painter.drawEllipse(QRectF(0, 0, size, size));
        painter.setPen(KitStyle::color(this, KitRole::onPrimaryContainer));
        QFont font = painter.font();
        font.setPixelSize(16);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, m_room->name.left(1).toUpper());
        // The peer of a private room: a green dot while online.
        const std::optional<qint64> peer = group ? std::nullopt : ChatDataService::parseUid(m_roomId);
        m_peerOnlineShown = OnlineAvatarBadge::showsDot(peer);
        if (m_peerOnlineShown)
            OnlineAvatarBadge::paintDot(painter, QRectF(0, 0, size, size), size / 2.0,
                                        KitStyle::color(this, KitRole::surface));
    }
    m_avatar->setPixmap(pixmap);
    m_avatar->setProperty("peerOnline", m_peerOnlineShown);
    refreshFailedBar();
}

void ChatDetailScreen::refreshLoadingLine()
{
    if (m_banners) m_banners->setPartShown(ChatDetailBanners::loadingBar, m_isLoading || m_isLoadingOlder);
    if (m_list)
        m_list->setPlaceholderState(m_isLoading, m_loadError, AppLocalizations::forContext(this).convEmptyMessages());
}

void ChatDetailScreen::refreshFailedBar()
{
    m_failedBar->setCount(static_cast<int>(failedMessages().size()));
}

QString ChatDetailScreen::composerText() const
{
    return m_inputBar->field()->toPlainText();
}

void ChatDetailScreen::setComposerText(const QString& text)
{
    MentionTextField* field = m_inputBar->field();
    field->setPlainText(text);
    QTextCursor cursor = field->textCursor();
    cursor.movePosition(QTextCursor::End);
    field->setTextCursor(cursor);
}

// --- room lifecycle ---------------------------------------------------------

void ChatDetailScreen::initRoom()
{
    ++m_roomGeneration;
    for (QTimer* timer : std::as_const(m_ackTimers)) {
        timer->stop();
        timer->deleteLater();
    }
    m_ackTimers.clear();
    m_ackFallbackSent.clear();
    m_room.reset();
    resetManageState();
    m_isLoadingOlder = false;
    m_isLoading = false;
    m_showBackToBottom = false;
    m_hasMore = true;
    m_newestLoaded = false;
    m_list->setFollowBottom(true);
    m_lastReportedReadMid.reset();
    m_readReceiptThrottle.reset();
    if (m_typing.clear()) refreshTypingLine();
    m_appendedKeysTimer->stop();
    m_list->listModel()->setNewlyAppendedKeys({});
    resetPinnedMessages();

    m_suppressDraftSave = true;
    m_inputBar->field()->clear();
    m_suppressDraftSave = false;
    restoreDraft(m_roomId);

    m_list->listModel()->setGroupRoom(ChatDataService::isGroupRoom(m_roomId));
    // Changes still on their way were made before this copy: they go out first.
    ChatDataService::instance().deliverNow();
    m_list->setRoomMessages(m_roomMessages->messages());
    ChatDataService::instance().clearUnread(m_roomId);
    loadChatRoom();
    startRealMessaging();
    initMessageSync();

    if (m_weakNetworkTimer) m_weakNetworkTimer->deleteLater();
    m_weakNetworkTimer = nullptr;
    if (SettingsService::instance().getValue(QStringLiteral("weakNetworkMode"), false)) {
        m_weakNetworkTimer = new QTimer(this);
        m_weakNetworkTimer->setInterval(kWeakNetworkMs);
        const QString roomId = m_roomId;
        connect(m_weakNetworkTimer, &QTimer::timeout, this,
                [roomId] { MessageSyncService::instance().resyncAfterReconnect({roomId}); });
        m_weakNetworkTimer->start();
    }
    refreshLoadingLine();
    refreshReplyPreview();
    refreshSyncBand();
}

void ChatDetailScreen::applyRoom(const ChatRoom& room)
{
    m_room = room;
    refreshHeader();
    Q_EMIT roomChanged();
}

void ChatDetailScreen::loadChatRoom()
{
    ChatDataService& data = ChatDataService::instance();
    const std::optional<UserProfile> cached = data.users().get(m_roomId);
    m_mentionUsers.clear();
    const bool group = m_roomId.startsWith(u'G');
    if (cached && !group) {
        QString uid = cached->uid;
        if (uid.startsWith(u'U')) uid.remove(0, 1);
        m_mentionUsers << MentionUser{uid, cached->username, cached->avatar()};
    }
    QString fallback;
    if (cached)
        fallback = cached->username;
    else if (group)
        fallback = AppLocalizations::forContext(this).convGroupFallbackName(m_roomId.mid(1));
    else
        fallback = m_roomId;
    ChatRoom room;
    room.id = m_roomId;
    room.name = data.preferences().displayNameForRoom(m_roomId, fallback);
    room.avatar = cached ? cached->avatar() : std::nullopt;
    room.type = group ? ChatType::group : ChatType::direct;
    applyRoom(room);
    m_inputBar->setMentionUsers(m_mentionUsers);

    const std::optional<qint64> id = ChatDataService::parseUid(m_roomId);
    if (!id) return;
    if (group) {
        data.ensureGroupInfo(*id);
        loadMentionUsers();
        fetchEssenceMessages();
    } else {
        fetchProfile(*id, false);
    }
}

void ChatDetailScreen::fetchProfile(qint64 uid, bool fromRefresh)
{
    ProfileLookups& lookups = profileLookups();
    if (!lookups.mayAsk(uid)) return;
    lookups.inFlight.insert(uid);
    QPointer<ChatDetailScreen> self(this);
    const int generation = m_roomGeneration;
    const QString roomId = m_roomId;
    [](QPointer<ChatDetailScreen> self, qint64 uid, bool fromRefresh, int generation, QString roomId) -> QCoro::Task<> {
        std::optional<UserProfile> profile;
        try {
            profile = co_await OvApiClient::instance().users().getUserByUid(uid);
        } catch (const std::exception& e) {
            qCWarning(lcChatDetail) << "ChatDetail: profile lookup failed:" << e.what();
        }
        ProfileLookups& lookups = profileLookups();
        lookups.inFlight.remove(uid);
        if (!profile) {
            lookups.missedAtMs.insert(uid, QDateTime::currentMSecsSinceEpoch());
            co_return;
        }
        lookups.missedAtMs.remove(uid);
        ChatDataService::instance().cacheUserProfile(*profile);
        // Only the opening that asked takes the answer.
        if (!self || self->m_roomGeneration != generation || self->m_roomId != roomId) co_return;
        const QString avatar = profile->avatar().value_or(QString());
        qCInfo(lcChatDetail).noquote() << (fromRefresh ? QStringLiteral("ChatDetail: refreshRoom fetched uid=")
                                                       : QStringLiteral("ChatDetail: fetched profile uid=")) +
                                              profile->uid + QStringLiteral(" avatar=") + avatar;
        if (!fromRefresh) {
            self->m_mentionUsers = {MentionUser{profile->uid, profile->username, profile->avatar()}};
            self->m_inputBar->setMentionUsers(self->m_mentionUsers);
        }
        ChatRoom room;
        room.id = roomId;
        room.name = ChatDataService::instance().preferences().displayNameForRoom(roomId, profile->username);
        room.avatar = profile->avatar();
        room.type = ChatType::direct;
        self->applyRoom(room);
    }(self, uid, fromRefresh, generation, roomId);
}

void ChatDetailScreen::refreshRoom()
{
    ChatDataService& data = ChatDataService::instance();
    const std::optional<UserProfile> cached = data.users().get(m_roomId);
    const bool group = m_roomId.startsWith(u'G');
    const std::optional<qint64> id = ChatDataService::parseUid(m_roomId);
    if (!cached) {
        if (id && group) data.ensureGroupInfo(*id);
        if (id && !group) fetchProfile(*id, true);
        // A group's name comes with the conversation list.
        if (group && m_room) {
            for (const ChatRoom& listed : data.rooms()) {
                if (listed.id == m_roomId && listed.name != m_room->name) {
                    ChatRoom room = *m_room;
                    room.name = listed.name;
                    room.avatar = listed.avatar;
                    applyRoom(room);
                }
            }
        }
        return;
    }
    const QString name = data.preferences().displayNameForRoom(m_roomId, cached->username);
    const std::optional<QString> avatar = cached->avatar();
    if (m_room && m_room->name == name && m_room->avatar == avatar) return;
    ChatRoom room;
    room.id = m_roomId;
    room.name = name;
    room.avatar = avatar;
    room.type = m_room ? m_room->type : ChatType::direct;
    applyRoom(room);
}

void ChatDetailScreen::startRealMessaging()
{
    AuthState& auth = AuthState::instance();
    if (!auth.profile() || !auth.uid()) return;
    m_wsAuthenticated = ChatWsService::instance().isAuthenticated();
    if (!m_wsAuthenticated) ChatWsService::instance().connect();
    QPointer<ChatDetailScreen> self(this);
    const int generation = m_roomGeneration;
    QTimer::singleShot(0, this, [self, generation] {
        if (self && self->m_roomGeneration == generation) self->loadAndShowMessages();
    });
}

void ChatDetailScreen::initMessageSync()
{
    MessageSyncService& sync = MessageSyncService::instance();
    sync.setCurrentRoom(m_roomId);
    sync.markRoomFullySynced(m_roomId);
    syncRoomIfNeeded(m_roomId);
}

QCoro::Task<> ChatDetailScreen::syncRoomIfNeeded(QString roomId)
{
    MessageSyncService& sync = MessageSyncService::instance();
    try {
        const std::optional<qint64> lastSeq = sync.lastSeqOf(roomId);
        if (!lastSeq) {
            std::optional<qint64> mid = co_await LocalMessageStore::instance().getRoomSyncMid(roomId);
            if (!mid) {
                for (const ChatRoom& room : ChatDataService::instance().rooms()) {
                    if (room.id == roomId && room.lastMessageMid) {
                        mid = room.lastMessageMid;
                        break;
                    }
                }
            }
            AuthState& auth = AuthState::instance();
            if (!auth.uid() || !auth.password()) co_return;
            if (!mid || *mid < 1)
                co_await sync.establishBaseline(roomId);
            else
                co_await sync.syncRoomFromMid(roomId, *mid);
            co_return;
        }
        const bool force = SettingsService::instance().getValue(QStringLiteral("forceExplicitSync"), false);
        bool parsed = false;
        int cooldown = SettingsService::instance()
                           .getValue(QStringLiteral("explicitSyncCooldownSeconds"), QStringLiteral("30"))
                           .toInt(&parsed);
        if (!parsed) cooldown = 30;
        const bool explicitSync = force || sync.hasPendingGapsFor(roomId) ||
                                  !sync.isWithinSyncCooldown(roomId, std::chrono::seconds(cooldown));
        if (explicitSync) {
            sync.recordEntrySync(roomId);
            co_await sync.resyncAfterReconnect();
        } else {
            co_await sync.silentSyncRoom(roomId);
        }
    } catch (const std::exception& e) {
        qCCritical(lcChatDetail).noquote()
            << QStringLiteral("ChatDetailScreen sync init failed for ") + roomId << e.what();
    }
}

// --- history ----------------------------------------------------------------

QCoro::Task<> ChatDetailScreen::loadAndShowMessages()
{
    if (m_isLoading || m_isLoadingOlder) co_return;
    m_newestLoadStarted = true;
    QPointer<ChatDetailScreen> self(this);
    const QString roomId = m_roomId;
    const int generation = m_roomGeneration;
    m_isLoading = true;
    m_loadError.reset();
    refreshLoadingLine();
    std::optional<MessageHistoryPage> page;
    QString error;
    try {
        page = co_await ChatDataService::instance().refreshMessagesForContact(roomId);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self || self->m_roomGeneration != generation || self->m_roomId != roomId) co_return;
    ChatDataService::instance().deliverNow(); // the page's rows are in before the list scrolls
    if (!page) {
        qCCritical(lcChatDetail).noquote() << "load messages failed" << error;
        m_isLoading = false;
        m_loadError = AppLocalizations::forContext(this).convLoadMessagesFailed();
        refreshLoadingLine();
        co_return;
    }
    refreshRoom();
    m_isLoading = false;
    m_newestLoaded = true;
    m_hasMore = page->hasMore;
    refreshLoadingLine();
    m_list->setFollowBottom(true);
    m_list->scrollToNewest(false);
    scheduleViewportFill();
    markVisibleMessagesRead(std::nullopt);
    refreshReadReceipt();
    refreshPresence();
    fetchPinnedMessages();
}

QCoro::Task<> ChatDetailScreen::loadOlder()
{
    if (m_isLoading || m_isLoadingOlder || !m_hasMore) co_return;
    QPointer<ChatDetailScreen> self(this);
    const OlderPage page = co_await loadOlderPage("load older messages failed");
    if (self && page.more.value_or(false) && page.grew) self->scheduleViewportFill();
}

QCoro::Task<ChatDetailScreen::OlderPage> ChatDetailScreen::loadOlderPage(const char* failureLog)
{
    QPointer<ChatDetailScreen> self(this);
    const QString roomId = m_roomId;
    const QList<ChatMessage>* cached = ChatDataService::instance().cachedMessages(roomId);
    const qsizetype before = cached ? cached->size() : 0;
    m_isLoadingOlder = true;
    refreshLoadingLine();
    const int generation = m_roomGeneration;
    MessageHistoryPage page;
    try {
        page = co_await ChatDataService::instance().loadOlderMessages(roomId);
    } catch (const std::exception& e) {
        qCCritical(lcChatDetail).noquote() << failureLog << e.what();
        if (self) {
            self->m_isLoadingOlder = false;
            self->refreshLoadingLine();
        }
        co_return OlderPage{true, std::nullopt, false};
    }
    if (!self || self->m_roomGeneration != generation || self->m_roomId != roomId) co_return OlderPage{};
    // The older rows are in before the next scroll may ask for more.
    ChatDataService::instance().deliverNow();
    m_isLoadingOlder = false;
    m_hasMore = page.hasMore;
    refreshLoadingLine();
    co_return OlderPage{false, page.hasMore, page.messages.size() > before};
}

void ChatDetailScreen::scheduleViewportFill()
{
    QPointer<ChatDetailScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_isLoading || self->m_isLoadingOlder || !self->m_hasMore) return;
        if (self->m_list->verticalScrollBar()->maximum() > 0) return;
        self->loadOlder();
    });
}

void ChatDetailScreen::onScroll()
{
    if (!m_list) return;
    reportVisibleRead();
    updatePinnedPageFromScroll();
    if (!m_room) return;
    const bool away = !m_list->isNearBottom();
    if (away != m_showBackToBottom) {
        m_showBackToBottom = away;
        m_list->setBackToBottomVisible(away);
    }
    if (m_isLoading || m_isLoadingOlder || !m_hasMore || !m_newestLoadStarted) return;
    if (m_roomState && m_roomState->state().isJumpingToMessage) return;
    const QScrollBar* bar = m_list->verticalScrollBar();
    if (bar->maximum() > 0 && bar->value() > MessageListView::kOlderTrigger) return;
    loadOlder();
}

void ChatDetailScreen::scrollToBottom(bool animated)
{
    m_list->scrollToNewest(animated);
}

void ChatDetailScreen::onRoomChanged(const RoomChange& change)
{
    if (change.hasSteps()) {
        const int previousCount = m_list->listModel()->messageRowCount();
        const std::optional<QString> previousLast =
            previousCount == 0 ? std::nullopt
                               : std::optional<QString>(m_list->listModel()->messageAt(previousCount - 1).id);
        const bool nearBottom = m_list->isNearBottom();
        const MessageListModel::Applied applied = m_list->applyRoomChange(change, m_roomMessages->messages());
        if (endUploadsDeliveredBy(change)) refreshTypingLine();
        if (!applied.appendedKeys.isEmpty()) {
            m_list->listModel()->setNewlyAppendedKeys(applied.appendedKeys);
            m_appendedKeysTimer->start();
        }
        if (applied.ownRowsChanged) refreshFailedBar();
        if (m_roomState && m_roomState->state().isJumpingToMessage) return;
        const int count = m_list->listModel()->messageRowCount();
        const bool countChanged = previousCount != count;
        const bool lastChanged = count > 0 && m_list->listModel()->messageAt(count - 1).id != previousLast;
        if ((countChanged || lastChanged) && nearBottom && !m_list->followBottom()) scrollToBottom(true);
        if (countChanged || lastChanged) {
            markVisibleMessagesRead(previousLast);
            if (ChatDataService::isGroupRoom(m_roomId)) m_groupReceiptTimer->start();
        }
    }
    if (change.readReceipts) refreshReadState();
}

void ChatDetailScreen::onWsStateChanged()
{
    const bool wasAuthenticated = m_wsAuthenticated;
    m_wsAuthenticated = ChatWsService::instance().isAuthenticated();
    if (wasAuthenticated || !m_wsAuthenticated) return;
    // Signed in again: what is visible is reported again, even if it was before the drop.
    m_lastReportedReadMid.reset();
    reportVisibleRead();
    refreshReadReceipt();
}

void ChatDetailScreen::onChatDataChanged()
{
    if (m_roomId.isEmpty()) return;
    if (m_roomState && m_roomState->state().isJumpingToMessage) return;
    refreshRoom();
    refreshReadState();
}

void ChatDetailScreen::refreshReadState()
{
    if (m_roomState && m_roomState->state().isJumpingToMessage) return;
    ChatDataService& data = ChatDataService::instance();
    m_list->listModel()->setReadState(
        FeatureFlags::instance().flags().readReceipt,
        ChatDataService::isGroupRoom(m_roomId) ? std::nullopt : data.receipts().peerReadSeq(m_roomId),
        ChatDataService::isGroupRoom(m_roomId) ? data.receipts().groupReadCounts() : QHash<qint64, qint64>());
}

// --- draft ------------------------------------------------------------------

void ChatDetailScreen::scheduleDraftSave()
{
    if (m_suppressDraftSave || !m_draftSaveTimer) return;
    m_draftSaveTimer->start();
}

void ChatDetailScreen::saveDraftNow()
{
    if (m_roomId.isEmpty()) return;
    if (m_draftSaveTimer) m_draftSaveTimer->stop();
    OvJson data = OvJson::object();
    data["text"] = toStd(composerText());
    DraftService::instance().saveDraft(QStringLiteral("chat"), m_roomId, std::move(data));
}

QCoro::Task<> ChatDetailScreen::restoreDraft(QString roomId)
{
    QPointer<ChatDetailScreen> self(this);
    std::optional<OvJson> draft;
    try {
        draft = co_await DraftService::instance().loadDraft(QStringLiteral("chat"), roomId);
    } catch (const std::exception& e) {
        qCWarning(lcChatDetail) << "ChatDetail: draft load failed:" << e.what();
    }
    if (!self || self->m_roomId != roomId || !self->composerText().isEmpty() || !draft) co_return;
    const std::optional<QString> text = jsonString(*draft, "text");
    if (text && !text->isEmpty()) self->setComposerText(*text);
}

// --- reply ------------------------------------------------------------------

std::optional<ChatMessage> ChatDetailScreen::replyingTo() const
{
    if (!m_roomState || !m_roomState->state().replyingTo) return std::nullopt;
    return *m_roomState->state().replyingTo;
}

void ChatDetailScreen::refreshReplyPreview()
{
    if (m_inputBar) m_inputBar->setReplyingTo(replyingTo());
}

void ChatDetailScreen::startReply(const ChatMessage& message)
{
    if (!message.mid || message.isDeleted || !m_roomState) return;
    m_roomState->setReplyingTo(message);
    m_roomState->setForwardingTo(std::nullopt);
    // The reply is typed right away: the composer takes the focus, also back
    // from the menu that offered Reply once it has closed.
    if (!m_inputBar) return;
    m_inputBar->field()->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, m_inputBar->field(), [field = QPointer<QWidget>(m_inputBar->field())] {
        if (field && field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
}

void ChatDetailScreen::clearReplyAction()
{
    if (!m_roomState) return;
    m_roomState->setReplyingTo(std::nullopt);
    m_roomState->setForwardingTo(std::nullopt);
}

QList<ChatMessage> ChatDetailScreen::currentMessages() const
{
    return ChatDataService::instance().getMessages(m_roomId);
}

// --- header and row routes ----------------------------------------------------

bool ChatDetailScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A page that covered the view closed: what is visible now counts as seen.
    if (event->type() == QEvent::Hide && watched->parent() == this) reportVisibleReadSoon();
    if ((watched == m_avatar || watched == m_title) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            openRoomProfile();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatDetailScreen::openRoomProfile()
{
    if (!m_room || m_roomId.size() < 2) return;
    const QString id = m_roomId.mid(1);
    if (m_room->type == ChatType::group) {
        if (!m_roomId.startsWith(u'G')) return;
        QVariantMap extra;
        extra.insert(QStringLiteral("groupName"), m_room->name);
        ConversationNavigation::push(QStringLiteral("/group/") + id, extra);
        return;
    }
    if (m_roomId.startsWith(u'U')) ConversationNavigation::push(QStringLiteral("/user/") + id);
}

void ChatDetailScreen::forwardMessage(const ChatMessage& message)
{
    if (!message.mid || message.isDeleted) return;
    ConversationNavigation::push(QStringLiteral("/forward"), QVariant::fromValue(message));
}
