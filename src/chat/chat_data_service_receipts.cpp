// Read state of the conversation model: how far others have read (peer
// sequences of private rooms, read counts of group messages) and the unread
// counts of the user's own rooms.
#include "chat/chat_data_service.h"

#include "api/ov_api_client.h"
#include "session/auth_state.h"

QCoro::Task<> ChatDataService::refreshReadReceipt(QString roomId, qint64 mid)
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    const std::optional<QString> password = AuthState::instance().password();
    if (!uid || !password) co_return;
    const int generation = m_generation;
    const std::optional<OvReadReceipt> receipt =
        co_await OvApiClient::instance().messages().queryReadReceipt(*uid, *password, roomId, mid);
    if (!receipt || !isCurrent(generation, uid)) co_return;
    applyReadReceiptResult(roomId, mid, *receipt);
}

void ChatDataService::applyReadReceiptResult(const QString& roomId, qint64 mid, const OvReadReceipt& receipt)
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

void ChatDataService::applyPeerReadReceipt(const QString& roomId, qint64 seq)
{
    if (!m_receipts.advancePeer(roomId, seq)) return;
    m_changes.readReceipts(roomId);
    noteRoom(roomId, RoomChangeFlag::receipts);
    bumpReadReceiptRevision();
}

void ChatDataService::clearPeerReadReceipt(const QString& roomId)
{
    if (!m_receipts.clearPeer(roomId)) return;
    m_changes.readReceipts(roomId);
    noteRoom(roomId, RoomChangeFlag::receipts);
    bumpReadReceiptRevision();
}

void ChatDataService::setGroupReadCount(qint64 mid, qint64 count)
{
    if (!m_receipts.setGroupReadCount(mid, count)) return;
    if (const auto room = m_cache.roomByMid().constFind(mid); room != m_cache.roomByMid().constEnd()) {
        m_changes.readReceipts(room.value());
        noteRoom(room.value(), RoomChangeFlag::receipts);
    }
    bumpReadReceiptRevision();
}

void ChatDataService::clearUnread(const QString& roomId, std::optional<qint64> readUpToSeq)
{
    if (readUpToSeq && *readUpToSeq > m_unreadRebaseSeq.value(roomId, 0))
        m_unreadRebaseSeq.insert(roomId, *readUpToSeq);
    const qsizetype index = indexOfRoom(roomId);
    if (index < 0 || m_list.at(index).unreadCount <= 0) return;
    ChatRoom::Changes changes;
    changes.unreadCount = 0;
    m_list.replace(index, m_list.at(index).copyWith(changes));
}

qint64 ChatDataService::totalUnreadCount() const
{
    return m_list.totalUnreadCount();
}

void ChatDataService::applyRemoteReadReceipt(const QString& roomId, qint64 lastSeq)
{
    const qsizetype index = indexOfRoom(roomId);
    if (index < 0) return;
    const qint64 current = m_list.at(index).unreadCount;
    if (current <= 0) return;
    qint64 stillUnread = 0;
    for (const ChatMessage& message : m_cache.lists().value(roomId)) {
        if (!message.isMe && message.roomSeq && *message.roomSeq > lastSeq) ++stillUnread;
    }
    const qint64 next = std::min(stillUnread, current);
    if (next == current) return;
    ChatRoom::Changes changes;
    changes.unreadCount = next;
    m_list.replace(index, m_list.at(index).copyWith(changes));
}
