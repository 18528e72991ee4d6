#pragma once

#include "api/ov_message_records.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

struct ChatModelParts;

// Read state of the conversation model: how far others have read (peer
// sequences of private rooms, read counts of group messages) and the unread
// counts of the user's own rooms.
class ChatReadState
{
public:
    explicit ChatReadState(ChatModelParts& parts) : m_parts(parts) {}

    QCoro::Task<> refreshReadReceipt(QString roomId, qint64 mid);
    void applyReadReceiptResult(const QString& roomId, qint64 mid, const OvReadReceipt& receipt);
    void applyPeerReadReceipt(const QString& roomId, qint64 seq);
    void clearPeerReadReceipt(const QString& roomId);
    void setGroupReadCount(qint64 mid, qint64 count);
    // Clears the room's unread count. With the room sequence the user has read
    // up to, messages at or below it learned later (a repaired gap, a catch-up
    // sync) do not count as unread again.
    void clearUnread(const QString& roomId, std::optional<qint64> readUpToSeq = std::nullopt);
    qint64 totalUnreadCount() const;
    void applyRemoteReadReceipt(const QString& roomId, qint64 lastSeq);
    const QHash<QString, qint64>& unreadRebaseSeq() const;
    // The receipts changed: their revision moves on and is announced.
    void bumpReadReceiptRevision();

private:
    ChatModelParts& m_parts;
};
