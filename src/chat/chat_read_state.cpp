/*
 * Carries read positions and unread counts into the shared model parts. A receipt from the server
 * is routed by the room id's first letter to a peer sequence or a group read count. The receipt
 * setters stop when the store reports no change; otherwise they note the affected room and bump
 * the receipt revision last. Unread counts go another way: a changed copy of the room is handed to
 * the list, which works out the flags itself.
 */
#include "chat/chat_read_state.h"

#include "chat/chat_model_parts.h"

#include "api/ov_api_client.h"
#include "session/auth_state.h"

QCoro::Task<> ChatReadState::refreshReadReceipt(QString roomId, qint64 mid)
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    const std::optional<QString> password = AuthState::instance().password();
    if (!uid || !password) co_return;
    const int generation = m_parts.generation;
    const std::optional<OvReadReceipt> receipt =
        co_await OvApiClient::instance().messages().queryReadReceipt(*uid, *password, roomId, mid);
    // The wait may outlast the session, so the reply is dropped unless the generation and uid
    // captured before it still hold.
    if (!receipt || !m_parts.isCurrent(generation, uid)) co_return;
    applyReadReceiptResult(roomId, mid, *receipt);
}

void ChatReadState::applyReadReceiptResult(const QString& roomId, qint64 mid, const OvReadReceipt& receipt)
{
    if (roomId.startsWith(QLatin1Char('U'))) {
        if (receipt.hidden) {
            clearPeerReadReceipt(roomId);
        } else {
            applyPeerReadReceipt(roomId, receipt.readerLastSeq);
        }
    } else if (roomId.startsWith(QLatin1Char('G'))) {
        setGroupReadCount(mid, receipt.readCount);
    }
}

void ChatReadState::applyPeerReadReceipt(const QString& roomId, qint64 seq)
{
    if (!m_parts.receipts.advancePeer(roomId, seq)) return;
    m_parts.changes.readReceipts(roomId);
    m_parts.delivery.noteRoom(roomId, RoomChangeFlag::receipts);
    bumpReadReceiptRevision();
}

void ChatReadState::clearPeerReadReceipt(const QString& roomId)
{
    if (!m_parts.receipts.clearPeer(roomId)) return;
    m_parts.changes.readReceipts(roomId);
    m_parts.delivery.noteRoom(roomId, RoomChangeFlag::receipts);
    bumpReadReceiptRevision();
}

void ChatReadState::setGroupReadCount(qint64 mid, qint64 count)
{
    if (!m_parts.receipts.setGroupReadCount(mid, count)) return;
    // A message outside the cache has no known room to note, yet its count is stored and the
    // revision still moves.
    if (const auto room = m_parts.cache.roomByMid().constFind(mid); room != m_parts.cache.roomByMid().constEnd()) {
        m_parts.changes.readReceipts(room.value());
        m_parts.delivery.noteRoom(room.value(), RoomChangeFlag::receipts);
    }
    bumpReadReceiptRevision();
}

void ChatReadState::clearUnread(const QString& roomId, std::optional<qint64> readUpToSeq)
{
    // The mark only moves forward, and it is set before the early return so that an unlisted or
    // already read room records it too.
    if (readUpToSeq && *readUpToSeq > m_parts.unreadRebaseSeq.value(roomId, 0))
        m_parts.unreadRebaseSeq.insert(roomId, *readUpToSeq);
    const qsizetype index = m_parts.list.indexOf(roomId);
    if (index < 0 || m_parts.list.at(index).unreadCount <= 0) return;
    ChatRoom::Changes changes;
    changes.unreadCount = 0;
    m_parts.list.replace(index, m_parts.list.at(index).copyWith(changes));
}

qint64 ChatReadState::totalUnreadCount() const
{
    return m_parts.list.totalUnreadCount();
}

void ChatReadState::applyRemoteReadReceipt(const QString& roomId, qint64 lastSeq)
{
    const qsizetype index = m_parts.list.indexOf(roomId);
    if (index < 0) return;
    const qint64 current = m_parts.list.at(index).unreadCount;
    if (current <= 0) return;
    qint64 stillUnread = 0;
    for (const ChatMessage& message : m_parts.cache.lists().value(roomId)) {
        // Messages without a room sequence are not counted. With cached foreign sequences 8, 9 and
        // 10 and lastSeq 8, two stay unread.
        if (!message.isMe && message.roomSeq && *message.roomSeq > lastSeq) ++stillUnread;
    }
    // The cache may hold more than was counted as unread, so a receipt can lower the count but
    // never raise it.
    const qint64 next = std::min(stillUnread, current);
    if (next == current) return;
    ChatRoom::Changes changes;
    changes.unreadCount = next;
    m_parts.list.replace(index, m_parts.list.at(index).copyWith(changes));
}

const QHash<QString, qint64>& ChatReadState::unreadRebaseSeq() const
{
    return m_parts.unreadRebaseSeq;
}

void ChatReadState::bumpReadReceiptRevision()
{
    m_parts.readReceiptRevisionChanged(m_parts.receipts.bump());
}
