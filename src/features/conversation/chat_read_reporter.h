#pragma once

#include "chat/read_receipt_throttle.h"
#include "models/chat_message.h"

#include <QHash>
#include <QObject>

#include <optional>

class QTimer;
struct ChatRoomContext;

// A conversation's read state: reports of the incoming messages the user has
// seen (once each, and again after the socket signs in anew) and the queries of
// who has read the own messages (throttled; in a group a moment after its rows
// changed).
class ChatReadReporter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kGroupReceiptMs = 2000;

    ChatReadReporter(ChatRoomContext& room, QObject* parent);

    // A new opening: nothing reported or asked yet.
    void reset();
    // Reports the newest incoming message of the shown rows as read, when not yet reported.
    void reportRead(const QList<ChatMessage>& shownRows);
    std::optional<qint64> lastReportedReadMid() const { return m_lastReportedReadMid; }
    // Asks the server who has read the newest own message of the shown rows (throttled).
    void refreshReadReceipt(const QList<ChatMessage>& shownRows);
    // A group's rows changed: its receipts are asked again a moment later.
    void scheduleGroupReceipts();
    // The socket signed in again: what is shown is reported again, even if it was before the drop.
    void signedInAgain();
    std::optional<qint64> peerReadSeq() const;
    QHash<qint64, qint64> groupReadCounts() const;

Q_SIGNALS:
    // What is shown should be reported as read again.
    void readReportDue();
    // A group's receipts are due to be asked again.
    void receiptQueryDue();

private:
    ChatRoomContext& m_room;
    QTimer* m_groupReceiptTimer = nullptr;
    std::optional<qint64> m_lastReportedReadMid;
    ReadReceiptThrottle m_readReceiptThrottle;
};
