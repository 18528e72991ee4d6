/*
 * Turns the rows handed in by the caller into read reports, and into questions about how far
 * others have read. Both paths scan from the newest row backwards: reportRead() stops at the
 * newest incoming message, refreshReadReceipt() at the newest own one. No rows are kept here, so
 * the timer and the new sign-in only emit signals that ask for another call with the current rows.
 */
#include "features/conversation/chat_read_reporter.h"

#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/session.h"
#include "features/conversation/chat_room_context.h"
#include "shell/feature_flags.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

Q_LOGGING_CATEGORY(lcChatRead, "ChatDetailScreen.status")

ChatReadReporter::ChatReadReporter(ChatRoomContext& room, QObject* parent) : QObject(parent), m_room(room)
{
    m_groupReceiptTimer = new QTimer(this);
    m_groupReceiptTimer->setSingleShot(true);
    m_groupReceiptTimer->setInterval(kGroupReceiptMs);
    connect(m_groupReceiptTimer, &QTimer::timeout, this, &ChatReadReporter::receiptQueryDue);
}

void ChatReadReporter::reset()
{
    m_lastReportedReadMid.reset();
    m_readReceiptThrottle.reset();
}

void ChatReadReporter::reportRead(const QList<ChatMessage>& shownRows)
{
    if (m_room.roomId.isEmpty() || shownRows.isEmpty()) return;
    // The newest message of others: own messages after it were written after
    // reading it, so it is what the user has read up to.
    qsizetype row = shownRows.size() - 1;
    // With incoming 5, incoming 6 and own 7 the scan stops at 6; with own rows only it ends at -1
    // and nothing is reported.
    while (row >= 0 && shownRows.at(row).isMe)
        --row;
    if (row < 0) return;
    const ChatMessage& last = shownRows.at(row);
    if (!last.mid) return;
    if (m_lastReportedReadMid && *m_lastReportedReadMid >= *last.mid) return;
    // Noted before the socket is looked at, so a report that could not go out counts as done until
    // signedInAgain() clears it.
    m_lastReportedReadMid = last.mid;
    m_room.services.data.readState().clearUnread(m_room.roomId, last.roomSeq);
    // Not sent over a connection that is not signed in; the sign-in edge reports again.
    ChatWsService* ws = m_room.services.sessions.ws();
    if (ws && m_room.wsAuthenticated) ws->sendReadReceipt(m_room.roomId, *last.mid);
}

void ChatReadReporter::signedInAgain()
{
    m_lastReportedReadMid.reset();
    Q_EMIT readReportDue();
}

void ChatReadReporter::refreshReadReceipt(const QList<ChatMessage>& shownRows)
{
    if (m_room.roomId.isEmpty() || !FeatureFlags::instance().flags().readReceipt) return;
    std::optional<qint64> mid;
    for (qsizetype row = shownRows.size() - 1; row >= 0 && !mid; --row) {
        const ChatMessage& message = shownRows.at(row);
        // Deleted messages and those still without a server id are passed over.
        if (message.isMe && !message.isDeleted && message.mid) mid = message.mid;
    }
    if (!mid) return;
    if (!m_readReceiptThrottle.shouldQuery(*mid, QDateTime::currentDateTimeUtc())) return;
    // The lambda captures nothing: parameters live in the coroutine's frame, while captures would
    // be gone with the temporary lambda at the first suspension.
    [](QPointer<ChatReadReporter> self, ChatDataService* data, QString roomId, qint64 mid,
       int generation) -> QCoro::Task<> {
        try {
            co_await data->readState().refreshReadReceipt(roomId, mid);
        } catch (const std::exception& e) {
            qCWarning(lcChatRead) << "read receipt query failed:" << e.what();
        }
        // Finished either way: the next query may go out.
        if (self && self->m_room.generation == generation) self->m_readReceiptThrottle.done();
    }(QPointer<ChatReadReporter>(this), &m_room.services.data, m_room.roomId, *mid, m_room.generation);
}

void ChatReadReporter::scheduleGroupReceipts()
{
    // Starting a running timer begins its wait anew, so a burst of changes leads to one query,
    // 2000 ms after the last.
    if (m_room.isGroupRoom()) m_groupReceiptTimer->start();
}

std::optional<qint64> ChatReadReporter::peerReadSeq() const
{
    if (m_room.isGroupRoom()) return std::nullopt;
    return m_room.services.data.receipts().peerReadSeq(m_room.roomId);
}

QHash<qint64, qint64> ChatReadReporter::groupReadCounts() const
{
    if (!m_room.isGroupRoom()) return {};
    return m_room.services.data.receipts().groupReadCounts();
}
