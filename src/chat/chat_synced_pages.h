#pragma once

#include "base/ov_json.h"
#include "models/chat_message.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

struct ChatModelParts;

// Server state the conversation model takes in bulk: pages of the sequence
// synchronisation (stored once per page, not per message), recalls, and the
// media metadata of processed uploads.
class ChatSyncedPages
{
public:
    explicit ChatSyncedPages(ChatModelParts& parts) : m_parts(parts) {}

    void processSyncedMessages(const QString& roomId, const QList<ChatMessage>& messages);
    void markMessageRecalled(qint64 mid, std::optional<QDateTime> deletedAt, std::optional<qint64> deletedBy,
                             std::optional<QString> roomId = std::nullopt);
    // The list with the recall applied; the very list passed in when nothing changed.
    static QList<ChatMessage> applyRecallToMessages(const QList<ChatMessage>& messages, qint64 mid,
                                                    std::optional<QDateTime> deletedAt,
                                                    std::optional<qint64> deletedBy);
    static QList<ChatMessage> applyRecallsToMessages(const QList<ChatMessage>& messages, const QSet<qint64>& mids,
                                                     std::optional<QDateTime> deletedAt = std::nullopt,
                                                     std::optional<qint64> deletedBy = std::nullopt);
    // The items of a "FILE.MEDIA_READY" packet.
    void applyMediaMetadataToMessages(const OvJson& items);
    // Forgets a page in progress (a fresh model).
    void clear();

private:
    void persistEntry(const QString& roomId, const ChatMessage& message);
    void beginIngest();
    void endIngest();
    void forgetRecalledSeqFromSync(qint64 mid);
    void addToCacheSilent(const QString& roomId, const ChatMessage& message);
    bool aboveUnreadRebase(const QString& roomId, std::optional<qint64> roomSeq) const;
    QCoro::Task<> persistRecallToLocalStore(QString roomId, qint64 mid, std::optional<QDateTime> deletedAt,
                                            std::optional<qint64> deletedBy);

    ChatModelParts& m_parts;
    bool m_ingesting = false;
    // room -> the messages of the page to store, in first-collected order (one per dedup key)
    QHash<QString, QList<ChatMessage>> m_pendingPersist;
};
