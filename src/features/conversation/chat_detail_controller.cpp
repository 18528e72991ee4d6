/*
 * Runs one conversation: opening it, loading pages of history, keeping the header up to date,
 * saving the draft, sending failed messages again and telling how far the sync is. The helpers it
 * creates share its m_context. An opening takes prepareOpening, which raises the generation and
 * resets the state, and then startOpening, which loads the room, its newest page and the missed
 * messages. Work that waits on the network remembers the generation and drops its answer when
 * another opening has begun. The session's services are looked up when needed, because they can be
 * absent or change.
 */
#include "features/conversation/chat_detail_controller.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_changes.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "chat/chat_ws_service.h"
#include "chat/image_gallery.h"
#include "chat/message_sync_service.h"
#include "chat/presence_service.h"
#include "chat/room_change.h"
#include "chat/room_messages.h"
#include "chat/room_state_providers.h"
#include "chat/session.h"
#include "features/conversation/chat_file_sender.h"
#include "features/conversation/chat_group_controller.h"
#include "features/conversation/chat_message_sender.h"
#include "features/conversation/chat_pins_controller.h"
#include "features/conversation/chat_read_reporter.h"
#include "features/conversation/chat_selection_controller.h"
#include "features/conversation/chat_typing_state.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/feature_flags.h"
#include "storage/draft_service.h"
#include "storage/local_message_store.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QTimer>

Q_LOGGING_CATEGORY(lcChatDetail, "ChatDetailScreen")

namespace {

// Profile lookups of the conversation headers: one request per uid at a time,
// and a uid that just came back empty is not asked again for a while.
struct ProfileLookups {
    QSet<qint64> inFlight;
    // When each uid last came back empty. A miss at 100000 ms blocks further requests until 130000
    // ms; a successful answer removes the entry.
    QHash<qint64, qint64> missedAtMs;
    static constexpr qint64 kMissPauseMs = 30000;

    bool mayAsk(qint64 uid) const
    {
        if (inFlight.contains(uid)) return false;
        const auto it = missedAtMs.constFind(uid);
        return it == missedAtMs.constEnd() || QDateTime::currentMSecsSinceEpoch() - *it >= kMissPauseMs;
    }
};

// One instance for all conversations, so leaving a room and opening it again does not get round
// the pause. There is no lock: use it from one thread.
ProfileLookups& profileLookups()
{
    static ProfileLookups lookups;
    return lookups;
}

} // namespace

// The message sender is created first because the file sender and the group controller are given a
// reference to it. With an empty room id the constructor stops early: the draft timer, the room
// state and the session connections are not set up, which is why other methods test those
// pointers.
ChatDetailController::ChatDetailController(QString roomId, const ChatDetailServices& services, QObject* parent)
    : QObject(parent), m_context(std::move(roomId), services)
{
    m_sender = new ChatMessageSender(m_context, this);
    m_fileSender = new ChatFileSender(m_context, *m_sender, this);
    m_group = new ChatGroupController(m_context, *m_sender, this);
    m_pins = new ChatPinsController(m_context, this);
    m_selection = new ChatSelectionController(m_context, this);
    m_readReporter = new ChatReadReporter(m_context, this);
    m_typingState = new ChatTypingState(m_context, this);
    connect(m_group, &ChatGroupController::mentionUsersLoaded, this, [this](const QList<MentionUser>& users) {
        m_mentionUsers = users;
        Q_EMIT mentionUsersChanged();
    });
    if (m_context.roomId.isEmpty()) return;
    // Sent text leaves no draft behind.
    connect(m_sender, &ChatMessageSender::textTaken, this, &ChatDetailController::clearDraft);

    m_draftSaveTimer = new QTimer(this);
    m_draftSaveTimer->setSingleShot(true);
    // Each edit starts the timer again, so the draft is written once typing has paused for
    // kDraftSaveMs.
    m_draftSaveTimer->setInterval(kDraftSaveMs);
    connect(m_draftSaveTimer, &QTimer::timeout, this, &ChatDetailController::saveDraftNow);

    m_roomMessages = roomMessagesProvider().watch(m_context.roomId);
    m_context.roomState = chatRoomStateProvider().watch(m_context.roomId);
    m_gallery = imageGalleryProvider().watch(m_context.roomId);
    connect(&m_context.services.sessions, &SessionHolder::wsChanged, this, &ChatDetailController::onWsStateChanged);
    connect(&m_context.services.data, &ChatDataService::delivered, this, &ChatDetailController::onChatDataDelivered);
    connect(&m_context.services.data, &ChatDataService::ackError, m_sender, &ChatMessageSender::onAckError);
    connect(&m_context.services.sessions, &SessionHolder::messageSyncChanged, this, &ChatDetailController::syncChanged);
    // A session that begins while the room is shown learns it is the current room.
    connect(&m_context.services.sessions, &SessionHolder::changed, this, [this] {
        if (MessageSyncService* sync = m_context.services.sessions.messageSync(); sync && !m_context.roomId.isEmpty())
            sync->setCurrentRoom(m_context.roomId);
    });
    connect(&m_context.services.sessions, &SessionHolder::presenceChanged, this,
            &ChatDetailController::presenceChanged);
    // The group's list changed a while ago: its essence list may have too.
    connect(m_readReporter, &ChatReadReporter::receiptQueryDue, m_group, [this] { m_group->fetchEssenceMessages(); });
}

ChatDetailController::~ChatDetailController()
{
    // Disconnected first, so that nothing done during the teardown calls back into this object.
    disconnect(&m_context.services.data, nullptr, this, nullptr);
    disconnect(&m_context.services.sessions, nullptr, this, nullptr);
    MessageSyncService* sync = m_context.services.sessions.messageSync();
    // Cleared only while it still names this room; another conversation may have become the
    // current one in the meantime.
    if (sync && !m_context.roomId.isEmpty() && sync->currentRoom() == m_context.roomId) sync->setCurrentRoom({});
}

bool ChatDetailController::isJumpingToMessage() const
{
    return m_context.roomState && m_context.roomState->state().isJumpingToMessage;
}

// --- opening ------------------------------------------------------------------

void ChatDetailController::prepareOpening()
{
    // Answers still on their way for an earlier opening see a different generation and are
    // dropped. This comes before the resets, so such an answer cannot bring old state back.
    ++m_context.generation;
    m_sender->reset();
    m_context.room.reset();
    m_group->reset();
    m_isLoadingOlder = false;
    m_isLoading = false;
    m_hasMore = true;
    m_newestLoaded = false;
    m_readReporter->reset();
    m_typingState->reset();
    m_pins->reset();
    // Not awaited: the draft arrives later through draftRestored.
    restoreDraft(m_context.roomId);
    // Changes still on their way were made before the view's copy: they go out first.
    m_context.services.data.deliverNow();
}

void ChatDetailController::startOpening()
{
    m_context.services.data.readState().clearUnread(m_context.roomId);
    loadChatRoom();
    // The newest page goes out once the signed-in user is known (the socket connects if it is not).
    if (m_context.services.auth.profile() && m_context.services.auth.uid()) {
        ChatWsService* ws = m_context.services.sessions.ws();
        // Remembered here so that onWsStateChanged can tell a new sign-in from a socket that was
        // already signed in.
        m_context.wsAuthenticated = ws && ws->isAuthenticated();
        if (ws && !m_context.wsAuthenticated) ws->connect();
        QPointer<ChatDetailController> self(this);
        const int generation = m_context.generation;
        // Runs from the event loop, after the current call has finished. The generation check
        // drops it if the room has been opened anew by then.
        QTimer::singleShot(0, this, [self, generation] {
            if (self && self->m_context.generation == generation) self->loadAndShowMessages();
        });
    }
    if (MessageSyncService* sync = m_context.services.sessions.messageSync()) {
        sync->setCurrentRoom(m_context.roomId);
        sync->markRoomFullySynced(m_context.roomId);
        // Not awaited, so the sync runs beside the page load; it catches its own failures.
        syncRoomIfNeeded(m_context.roomId);
    }

    // A new opening replaces the timer, so two of them never ask for the same room side by side.
    if (m_weakNetworkTimer) m_weakNetworkTimer->deleteLater();
    m_weakNetworkTimer = nullptr;
    if (SettingsService::instance().getValue(QStringLiteral("weakNetworkMode"), false)) {
        m_weakNetworkTimer = new QTimer(this);
        m_weakNetworkTimer->setInterval(kWeakNetworkMs);
        const QString roomId = m_context.roomId;
        SessionHolder* sessions = &m_context.services.sessions;
        // Captures the session holder, not the service: the service is fetched at each tick
        // because it may have been replaced or be absent by then.
        connect(m_weakNetworkTimer, &QTimer::timeout, this, [sessions, roomId] {
            if (MessageSyncService* sync = sessions->messageSync()) sync->resyncAfterReconnect({roomId});
        });
        m_weakNetworkTimer->start();
    }
}

// Sets the room and announces it in one step, so the header's listeners never miss a new value set
// here.
void ChatDetailController::applyRoom(const ChatRoom& room)
{
    m_context.room = room;
    Q_EMIT roomChanged();
}

// Shows the best name known right now and then asks for fresh data. The room is applied before any
// answer can arrive, so the header is filled from the start, even for a peer that is not cached.
void ChatDetailController::loadChatRoom()
{
    ChatDataService& data = m_context.services.data;
    const std::optional<UserProfile> cached = data.users().get(m_context.roomId);
    m_mentionUsers.clear();
    const bool group = m_context.roomId.startsWith(u'G');
    if (cached && !group) {
        QString uid = cached->uid;
        // Mentions use the bare number: "U42" becomes "42".
        if (uid.startsWith(u'U')) uid.remove(0, 1);
        m_mentionUsers << MentionUser{uid, cached->username, cached->avatar()};
    }
    // The name used when the preferences have none: the cached name, else for a group a text made
    // from its number ("G7" gives "7"), else the room id itself.
    QString fallback;
    if (cached)
        fallback = cached->username;
    else if (group)
        fallback = AppLocalizations::forContext(this).convGroupFallbackName(m_context.roomId.mid(1));
    else
        fallback = m_context.roomId;
    ChatRoom room;
    room.id = m_context.roomId;
    room.name = data.preferences().displayNameForRoom(m_context.roomId, fallback);
    room.avatar = cached ? cached->avatar() : std::nullopt;
    room.type = group ? ChatType::group : ChatType::direct;
    applyRoom(room);
    Q_EMIT mentionUsersChanged();

    const std::optional<qint64> id = ChatRoomIds::parseUid(m_context.roomId);
    // An id without a number cannot be looked up, so the room keeps the name set above.
    if (!id) return;
    if (group) {
        data.profiles().ensureGroupInfo(*id);
        m_group->loadMentionUsers();
        m_group->fetchEssenceMessages();
    } else {
        // Asked even when the profile is cached, so an old name or picture gets replaced;
        // ProfileLookups holds back repeated requests.
        fetchProfile(*id, false);
    }
}

// Asks the server for a peer's profile, caches it and, if the same opening is still on screen,
// applies it to the header. fromRefresh marks a call from refreshRoom, which leaves the mention
// list alone.
void ChatDetailController::fetchProfile(qint64 uid, bool fromRefresh)
{
    ProfileLookups& lookups = profileLookups();
    if (!lookups.mayAsk(uid)) return;
    lookups.inFlight.insert(uid);
    QPointer<ChatDetailController> self(this);
    const int generation = m_context.generation;
    const QString roomId = m_context.roomId;
    // The lambda captures nothing and takes all it needs as parameters: those are copied into the
    // coroutine's frame, whereas captures would be gone with the temporary lambda at the end of
    // this statement.
    [](QPointer<ChatDetailController> self, ChatDetailServices services, qint64 uid, bool fromRefresh, int generation,
       QString roomId) -> QCoro::Task<> {
        // A failure is logged by the request and reads as a miss.
        const std::optional<UserProfile> profile = co_await services.api.users().getUserByUid(uid);
        ProfileLookups& lookups = profileLookups();
        // Released before the result is looked at, so a miss and a success both allow a later
        // request.
        lookups.inFlight.remove(uid);
        if (!profile) {
            lookups.missedAtMs.insert(uid, QDateTime::currentMSecsSinceEpoch());
            co_return;
        }
        lookups.missedAtMs.remove(uid);
        // Cached before the check on the opening, so the answer is of use even when the
        // conversation has been left.
        services.data.profiles().cacheUserProfile(*profile);
        // Only the opening that asked takes the answer.
        if (!self || self->m_context.generation != generation || self->m_context.roomId != roomId) co_return;
        const QString avatar = profile->avatar().value_or(QString());
        qCInfo(lcChatDetail).noquote() << (fromRefresh ? QStringLiteral("ChatDetail: refreshRoom fetched uid=")
                                                       : QStringLiteral("ChatDetail: fetched profile uid=")) +
                                              profile->uid + QStringLiteral(" avatar=") + avatar;
        if (!fromRefresh) {
            self->m_mentionUsers = {MentionUser{profile->uid, profile->username, profile->avatar()}};
            Q_EMIT self->mentionUsersChanged();
        }
        ChatRoom room;
        room.id = roomId;
        room.name = services.data.preferences().displayNameForRoom(roomId, profile->username);
        room.avatar = profile->avatar();
        room.type = ChatType::direct;
        self->applyRoom(room);
    }(self, m_context.services, uid, fromRefresh, generation, roomId);
}

// Brings the header in line with the cached data. Without a cached profile it asks for one and,
// for a group, takes the name from the conversation list; with one it applies the name and picture
// only if they differ.
void ChatDetailController::refreshRoom()
{
    ChatDataService& data = m_context.services.data;
    const std::optional<UserProfile> cached = data.users().get(m_context.roomId);
    const bool group = m_context.roomId.startsWith(u'G');
    const std::optional<qint64> id = ChatRoomIds::parseUid(m_context.roomId);
    if (!cached) {
        if (id && group) data.profiles().ensureGroupInfo(*id);
        if (id && !group) fetchProfile(*id, true);
        // A group's name comes with the conversation list.
        if (group && m_context.room) {
            for (const ChatRoom& listed : data.list().rooms()) {
                if (listed.id == m_context.roomId && listed.name != m_context.room->name) {
                    ChatRoom room = *m_context.room;
                    room.name = listed.name;
                    room.avatar = listed.avatar;
                    applyRoom(room);
                }
            }
        }
        return;
    }
    const QString name = data.preferences().displayNameForRoom(m_context.roomId, cached->username);
    const std::optional<QString> avatar = cached->avatar();
    // Deliveries call this often; without the comparison each one would emit roomChanged for an
    // unchanged header.
    if (m_context.room && m_context.room->name == name && m_context.room->avatar == avatar) return;
    ChatRoom room;
    room.id = m_context.roomId;
    room.name = name;
    room.avatar = avatar;
    room.type = m_context.room ? m_context.room->type : ChatType::direct;
    applyRoom(room);
}

// Fetches what the room missed. Without a last sequence it starts from a known mid or sets a
// baseline; with one it does either a full resync or a silent one. The room id is taken by value
// because the coroutine can outlive the caller's string.
QCoro::Task<> ChatDetailController::syncRoomIfNeeded(QString roomId)
{
    // The session's synchronisation; the checks stop when the session ends.
    const QPointer<MessageSyncService> sync(m_context.services.sessions.messageSync());
    if (!sync) co_return;
    ChatDataService& data = m_context.services.data;
    AuthState& auth = m_context.services.auth;
    LocalMessageStore& store = m_context.services.store;
    try {
        const std::optional<qint64> lastSeq = sync->lastSeqOf(roomId);
        if (!lastSeq) {
            std::optional<qint64> mid = co_await store.getRoomSyncMid(roomId);
            // The stored sync position comes first, then the last message the conversation list
            // knows. If neither gives a mid of 1 or more, a baseline is set instead.
            if (!mid) {
                for (const ChatRoom& room : data.list().rooms()) {
                    if (room.id == roomId && room.lastMessageMid) {
                        mid = room.lastMessageMid;
                        break;
                    }
                }
            }
            // Tested after the wait on the store: the user may have signed out and the service may
            // be gone by now.
            if (!auth.uid() || !auth.password() || !sync) co_return;
            if (!mid || *mid < 1)
                co_await sync->establishBaseline(roomId);
            else
                co_await sync->syncRoomFromMid(roomId, *mid);
            co_return;
        }
        const bool force = SettingsService::instance().getValue(QStringLiteral("forceExplicitSync"), false);
        bool parsed = false;
        int cooldown = SettingsService::instance()
                           .getValue(QStringLiteral("explicitSyncCooldownSeconds"), QStringLiteral("30"))
                           .toInt(&parsed);
        // The setting is text, and a failed conversion returns 0, which would mean no cooldown at
        // all; "abc" therefore counts as 30 seconds.
        if (!parsed) cooldown = 30;
        // A full resync runs when it is forced, when gaps are pending or when the cooldown has
        // passed. With 30 seconds set, coming back after 10 with no gaps takes the silent way.
        const bool explicitSync = force || sync->hasPendingGapsFor(roomId) ||
                                  !sync->isWithinSyncCooldown(roomId, std::chrono::seconds(cooldown));
        if (explicitSync) {
            sync->recordEntrySync(roomId);
            co_await sync->resyncAfterReconnect();
        } else {
            co_await sync->silentSyncRoom(roomId);
        }
    } catch (const std::exception& e) {
        qCCritical(lcChatDetail).noquote()
            << QStringLiteral("ChatDetailScreen sync init failed for ") + roomId << e.what();
    }
}

// --- history ----------------------------------------------------------------

QCoro::Task<> ChatDetailController::loadAndShowMessages()
{
    // One load at a time, whether for the newest page or for older ones.
    if (m_isLoading || m_isLoadingOlder) co_return;
    m_newestLoadStarted = true;
    QPointer<ChatDetailController> self(this);
    ChatDataService& data = m_context.services.data;
    const QString roomId = m_context.roomId;
    const int generation = m_context.generation;
    // The flags change before loadingChanged goes out, so listeners read the new state.
    m_isLoading = true;
    m_loadError.reset();
    Q_EMIT loadingChanged();
    std::optional<MessageHistoryPage> page;
    QString error;
    try {
        page = co_await data.history().refreshMessagesForContact(roomId);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // No member may be touched before this check, as the controller can be gone. If another
    // opening has begun, prepareOpening has already reset the flags, and they now belong to that
    // opening's load.
    if (!self || self->m_context.generation != generation || self->m_context.roomId != roomId) co_return;
    data.deliverNow(); // the page's rows are in before the list scrolls
    if (!page) {
        qCCritical(lcChatDetail).noquote() << "load messages failed" << error;
        m_isLoading = false;
        m_loadError = AppLocalizations::forContext(this).convLoadMessagesFailed();
        Q_EMIT loadingChanged();
        co_return;
    }
    refreshRoom();
    m_isLoading = false;
    m_newestLoaded = true;
    m_hasMore = page->hasMore;
    Q_EMIT loadingChanged();
    Q_EMIT newestPageShown();
    // The peer of a private room: whether it is online.
    if (m_context.roomId.startsWith(u'U') && (!m_context.room || m_context.room->type == ChatType::direct)) {
        const std::optional<qint64> uid = ChatRoomIds::parseUid(m_context.roomId);
        if (PresenceService* presence = m_context.services.sessions.presence(); uid && presence)
            presence->refreshFriends(QList<qint64>{*uid});
    }
    m_pins->fetchPinnedMessages();
}

// Loads the page before the oldest one. A failure returns true as the first value; an answer for a
// room or opening that has changed returns an empty result. It does not test the loading flags
// itself, so the caller has to make sure that no other load is running.
QCoro::Task<ChatDetailController::OlderPage> ChatDetailController::loadOlderPage(const char* failureLog)
{
    QPointer<ChatDetailController> self(this);
    ChatDataService& data = m_context.services.data;
    const QString roomId = m_context.roomId;
    const QList<ChatMessage>* cached = data.cache().find(roomId);
    // Only the count is kept across the wait, not the pointer, since the cache may change while
    // the page loads.
    const qsizetype before = cached ? cached->size() : 0;
    m_isLoadingOlder = true;
    Q_EMIT loadingChanged();
    const int generation = m_context.generation;
    MessageHistoryPage page;
    try {
        page = co_await data.history().loadOlderMessages(roomId);
    } catch (const std::exception& e) {
        qCCritical(lcChatDetail).noquote() << failureLog << e.what();
        if (self) {
            self->m_isLoadingOlder = false;
            Q_EMIT self->loadingChanged();
        }
        co_return OlderPage{true, std::nullopt, false};
    }
    if (!self || self->m_context.generation != generation || self->m_context.roomId != roomId) co_return OlderPage{};
    // The older rows are in before the next scroll may ask for more.
    data.deliverNow();
    m_isLoadingOlder = false;
    m_hasMore = page.hasMore;
    Q_EMIT loadingChanged();
    // The last value tells whether the list grew: 80 messages against 50 before is true, 50
    // against 50 is false.
    co_return OlderPage{false, page.hasMore, page.messages.size() > before};
}

void ChatDetailController::onWsStateChanged()
{
    const bool wasAuthenticated = m_context.wsAuthenticated;
    const ChatWsService* ws = m_context.services.sessions.ws();
    m_context.wsAuthenticated = ws && ws->isAuthenticated();
    // Goes on only when the socket has just become signed in; a sign-out or a repeated signal ends
    // here.
    if (wasAuthenticated || !m_context.wsAuthenticated) return;
    m_readReporter->signedInAgain();
}

void ChatDetailController::onChatDataDelivered(const ChatChanges& changes)
{
    if (m_context.roomId.isEmpty()) return;
    const RoomChangeFlags room = changes.room(m_context.roomId);
    // The header follows the room's name and picture, the alias, the cached
    // profiles and, for a room the list did not have yet, the list.
    const bool header = (room & (RoomChangeFlag::name | RoomChangeFlag::avatar | RoomChangeFlag::preference)) ||
                        (changes.entities & (EntityChangeFlag::users | EntityChangeFlag::roomList));
    // Read marks follow the peers' positions and the rows they are drawn on.
    const bool readState = room & (RoomChangeFlag::receipts | RoomChangeFlag::messages);
    // Comes before the jump check, so voice files are settled during a jump too. The header and
    // the read marks are left alone until a delivery after the jump.
    if (room & RoomChangeFlag::messages) m_fileSender->settleVoiceFiles();
    if (isJumpingToMessage()) return;
    if (header) refreshRoom();
    if (readState) Q_EMIT readStateChanged();
}

// --- draft ------------------------------------------------------------------

void ChatDetailController::noteComposerText(const QString& text, bool edited)
{
    // The text is kept in any case, but only an edit starts the save timer; text set by the
    // program does not cause a save by itself.
    m_context.composerText = text;
    if (edited && m_draftSaveTimer) m_draftSaveTimer->start();
}

void ChatDetailController::saveDraftNow()
{
    if (m_context.roomId.isEmpty()) return;
    // A direct call makes the pending save needless. An emptied composer is saved as empty text,
    // which restoreDraft ignores.
    if (m_draftSaveTimer) m_draftSaveTimer->stop();
    OvJson data = OvJson::object();
    data["text"] = toStd(m_context.composerText);
    m_context.services.drafts.saveDraft(QStringLiteral("chat"), m_context.roomId, std::move(data));
}

void ChatDetailController::clearDraft()
{
    // Stopped first, otherwise a save still pending would write a draft again after it was
    // cleared.
    if (m_draftSaveTimer) m_draftSaveTimer->stop();
    m_context.services.drafts.clearDraft(QStringLiteral("chat"), m_context.roomId);
}

QCoro::Task<> ChatDetailController::restoreDraft(QString roomId)
{
    QPointer<ChatDetailController> self(this);
    std::optional<OvJson> draft;
    try {
        draft = co_await m_context.services.drafts.loadDraft(QStringLiteral("chat"), roomId);
    } catch (const std::exception& e) {
        qCWarning(lcChatDetail) << "ChatDetail: draft load failed:" << e.what();
    }
    // Text typed while the draft was loading wins: the draft is dropped unless the composer is
    // still empty.
    if (!self || self->m_context.roomId != roomId || !self->m_context.composerText.isEmpty() || !draft) co_return;
    const std::optional<QString> text = jsonString(*draft, "text");
    if (text && !text->isEmpty()) Q_EMIT self->draftRestored(*text);
}

// --- reply ------------------------------------------------------------------

std::optional<ChatMessage> ChatDetailController::replyingTo() const
{
    return m_context.replyingTo();
}

bool ChatDetailController::startReply(const ChatMessage& message)
{
    // A reply has to point at a mid, so a message that has none yet cannot be answered.
    if (!message.mid || message.isDeleted || !m_context.roomState) return false;
    m_context.roomState->setReplyingTo(message);
    // Replying and forwarding exclude each other, so starting a reply ends a forward.
    m_context.roomState->setForwardingTo(std::nullopt);
    return true;
}

void ChatDetailController::clearReply()
{
    m_context.clearReply();
}

// --- resends ------------------------------------------------------------------

QCoro::Task<> ChatDetailController::resendMessage(ChatMessage message)
{
    const std::optional<QString> clientMid = m_sender->prepareResend(message);
    // Without a client mid the message is not to be sent again, and nothing happens.
    if (!clientMid) co_return;
    if (message.media)
        co_await m_fileSender->resendMedia(message, *clientMid);
    else
        co_await m_sender->resendText(message, *clientMid);
}

QCoro::Task<> ChatDetailController::retryAll(QList<ChatMessage> failed)
{
    if (failed.isEmpty()) co_return;
    QPointer<ChatDetailController> self(this);
    // One after another, each awaited before the next starts, which keeps the order of the list.
    // The controller may go away during a wait, hence the check on each round.
    for (const ChatMessage& message : std::as_const(failed)) {
        if (!self) co_return;
        co_await resendMessage(message);
    }
}

// --- presence and the sync band ---------------------------------------------------

bool ChatDetailController::isRoomSyncing() const
{
    const MessageSyncService* sync = m_context.services.sessions.messageSync();
    return sync && !m_context.roomId.isEmpty() && sync->isSyncingFor(m_context.roomId);
}

// The text for the sync band, empty when there is nothing to tell. While syncing, a count of 0
// gives the general history text; 120 messages in round 3 give a progress text with both numbers.
// Just after the end it gives the total.
QString ChatDetailController::syncHint() const
{
    if (m_context.roomId.isEmpty()) return {};
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const MessageSyncService* sync = m_context.services.sessions.messageSync();
    if (!sync) return {};
    if (sync->isSyncingFor(m_context.roomId)) {
        const int count = sync->syncedCountFor(m_context.roomId);
        if (count < 1) return l10n.convSyncingHistory();
        return l10n.convSyncProgress(QString::number(count), QString::number(sync->batchRoundFor(m_context.roomId)));
    }
    if (sync->syncJustCompletedFor(m_context.roomId))
        return l10n.convSyncComplete(QString::number(sync->syncedCountFor(m_context.roomId)));
    return {};
}
