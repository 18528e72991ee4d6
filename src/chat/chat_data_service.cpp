#include "chat/chat_data_service.h"

#include <QWebSocket> // chat_ws_service.h returns its socket inline

#include "chat/chat_ws_service.h"
#include "chat/message_sync_service.h"
#include "session/auth_state.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChatData, "ChatDataService")

ChatDataService& ChatDataService::instance()
{
    static ChatDataService* service = new ChatDataService();
    return *service;
}

ChatDataService::ChatDataService()
{
    qRegisterMetaType<ChatAckError>();
    qRegisterMetaType<RoomChange>();
    qRegisterMetaType<QList<RoomChange>>();
    qRegisterMetaType<ChatChanges>();
    m_parts.alerts = &m_alerts;
    m_parts.fileDetails = &m_fileDetails;
    m_parts.history = &m_history;
    m_parts.live = &m_live;
    m_parts.profiles = &m_profiles;
    m_parts.readState = &m_readState;
    m_parts.roomLoader = &m_roomLoader;
    m_parts.synced = &m_synced;
    m_parts.ackError = [this](const ChatAckError& error) { Q_EMIT ackError(error); };
    m_parts.readReceiptRevisionChanged = [this](int revision) { Q_EMIT readReceiptRevisionChanged(revision); };
    m_parts.preferences.setLocalApplyHandler(
        [this](const QString& roomId, const ChatRoomPreference& preference, bool clearUnread) {
            m_roomLoader.applyRoomPreferenceToLists(roomId, preference, clearUnread);
        });
}

void ChatDataService::useSync(MessageSyncService* sync)
{
    if (m_parts.sync) m_parts.sync->setSyncedMessagesHandler({});
    m_parts.sync = sync;
    if (!sync) return;
    sync->setSyncedMessagesHandler([this](const QString& roomId, const QList<ChatMessage>& messages) {
        m_synced.processSyncedMessages(roomId, messages);
    });
}

void ChatDataService::stopUsingSync(const MessageSyncService* sync)
{
    if (m_parts.sync == sync) useSync(nullptr);
}

void ChatDataService::useSocket(ChatWsService* ws)
{
    if (m_ws == ws) return;
    // A model that listened to the previous connection listens to this one.
    const bool listening = m_wsSubscription.has_value();
    stopListeningToSocket();
    m_ws = ws;
    m_socketWasAuthenticated = ws && ws->isAuthenticated();
    if (listening) listenToSocket();
}

void ChatDataService::stopUsingSocket(const ChatWsService* ws)
{
    if (m_ws == ws) useSocket(nullptr);
}

void ChatDataService::listenToSocket()
{
    if (!m_ws) return;
    m_wsSubscription = connect(m_ws, &ChatWsService::eventReceived, this,
                               [this](const ChatWsEvent& event) { m_live.handleWsEvent(event); });
    if (!m_wsStateConnection)
        m_wsStateConnection = connect(m_ws, &ChatWsService::changed, this, &ChatDataService::onWsStateChanged);
}

ChatDataService::~ChatDataService() = default;

// --- notifications ----------------------------------------------------------------

void ChatDataService::scheduleDelivery()
{
    if (m_deliveryScheduled) return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &ChatDataService::deliverChanges, Qt::QueuedConnection);
}

void ChatDataService::deliverChanges()
{
    m_deliveryScheduled = false;
    const QList<RoomChange> changes = m_parts.changes.take();
    if (!changes.isEmpty()) Q_EMIT roomsChanged(changes);
    const ChatChanges flags = m_parts.delivery.takeChanges();
    if (!flags.isEmpty()) Q_EMIT delivered(flags);
}

void ChatDataService::deliverNow()
{
    if (m_parts.changes.isEmpty() && !m_parts.delivery.hasPending()) return;
    deliverChanges();
}

// --- caches ----------------------------------------------------------------------------

// --- lifecycle ---------------------------------------------------------------------------

void ChatDataService::disconnectWs()
{
    if (m_wsSubscription) {
        QObject::disconnect(*m_wsSubscription);
        m_wsSubscription.reset();
    }
}

void ChatDataService::stopListeningToSocket()
{
    disconnectWs();
    if (m_wsStateConnection) {
        QObject::disconnect(m_wsStateConnection);
        m_wsStateConnection = {};
    }
}

QCoro::Task<> ChatDataService::init()
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid) co_return;
    if (uid == m_initializedUid && m_wsSubscription) co_return;
    const int generation = ++m_parts.generation;
    disconnectWs();
    if (m_parts.generation != generation || AuthState::instance().uid() != uid) co_return;

    m_parts.cache.clear();
    m_parts.users.clear();
    m_parts.cache.clearIndexes();
    m_parts.unreadRebaseSeq.clear();
    m_parts.list.clear();
    m_parts.delivery.noteEntities(EntityChangeFlag::users);
    m_initializedUid = uid;
    m_profiles.cacheSelfProfile();

    // Without a session's connection nothing is pushed: the model loads at once.
    QPointer<ChatWsService> ws = m_ws;
    // Listens to this connection, or to the next session's when it is handed over.
    m_wsSubscription = QMetaObject::Connection();
    listenToSocket();

    // The first load goes out once the socket's first connection has settled
    // (briefly bounded): a message sent before the socket is up is in that
    // load, one sent after is pushed, so the socket has nothing to catch up.
    m_socketWasAuthenticated = ws && ws->isAuthenticated();
    m_firstLoadWaiting = true;
    if (ws) co_await ws->attemptSettled();
    if (m_parts.generation == generation) m_firstLoadWaiting = false;
    if (!m_parts.isCurrent(generation, uid)) co_return;
    co_await m_roomLoader.loadContactsAndRooms();
    if (!m_parts.isCurrent(generation, uid)) co_return;
    co_await m_roomLoader.restoreSyncBaselines();
}

void ChatDataService::onWsStateChanged()
{
    const bool wasAuthenticated = m_socketWasAuthenticated;
    m_socketWasAuthenticated = m_ws && m_ws->isAuthenticated();
    if (!m_socketWasAuthenticated || wasAuthenticated) return;
    // The socket came up before the first load went out: that load catches up.
    if (m_firstLoadWaiting) return;
    m_roomLoader.restoreMessagesAfterReconnect();
}

QCoro::Task<> ChatDataService::reset()
{
    const int generation = ++m_parts.generation;
    stopListeningToSocket();
    if (m_parts.generation != generation) co_return;
    clearUserState();
    m_readState.bumpReadReceiptRevision();
    // Everything the signed-in user had is gone: the whole list and every profile.
    m_parts.delivery.noteEntities(EntityChangeFlag::roomList | EntityChangeFlag::contacts | EntityChangeFlag::users);
}

// What the signed-in user had: rooms, messages, users, preferences, receipts
// and the first-load bookkeeping (sign-out and the tests' reset share it).
void ChatDataService::clearUserState()
{
    m_initializedUid.reset();
    m_firstLoadWaiting = false;
    m_socketWasAuthenticated = false;
    m_parts.preferences.reset();
    m_parts.cache.pendingAckRooms().clear();
    m_parts.cache.clear();
    m_parts.users.clear();
    m_parts.cache.clearIndexes();
    m_parts.unreadRebaseSeq.clear();
    m_fileDetails.clear();
    m_parts.receipts.clear();
    m_parts.list.clear();
    m_parts.list.setLoading(false);
}

void ChatDataService::dispose()
{
    stopListeningToSocket();
}

void ChatDataService::resetForTests()
{
    dispose();
    clearUserState();
    m_parts.receipts.resetRevision();
    m_parts.changes.clear();
    m_parts.delivery.clear();
    m_synced.clear();
    m_parts.generation = 0;
    m_roomLoader.clear();
    m_profiles.clear();
    m_alerts.setNotificationPresenter(nullptr);
    // A delivery still queued from the previous test goes out (empty unless
    // something changed since; m_deliveryScheduled stays as it is so that it
    // is not scheduled twice).
}
