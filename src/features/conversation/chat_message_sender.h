#pragma once

#include "models/chat_message.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

struct ChatRoomContext;
class QTimer;
struct ChatAckError;
struct OvSendMessageOptions;

// Sends a conversation's messages: the optimistic own message, the socket send
// watched by an acknowledgement timer with one HTTP fallback, the HTTP send,
// failures (the text back into an empty composer) and resends.
class ChatMessageSender : public QObject
{
    Q_OBJECT
public:
    ChatMessageSender(ChatRoomContext& room, QObject* parent);

    // The acknowledgement wait before the HTTP fallback (15 s; tests shorten it).
    static std::chrono::milliseconds ackTimeout();
    static void setAckTimeout(std::chrono::milliseconds timeout);
    // The text shown for a server acknowledgement error code.
    static QString ackErrorText(const QString& code);
    // The own messages among rows that failed and can be sent again.
    static QList<ChatMessage> failedAmong(const QList<ChatMessage>& rows);

    bool hasAckTimer(const QString& clientMid) const { return m_ackTimers.contains(clientMid); }
    const QSet<QString>& ackFallbackSent() const { return m_ackFallbackSent; }
    // A new opening: no acknowledgement is awaited any more.
    void reset();

    // Sends the composer's text (trimmed; nothing when blank) as a reply to the reply target, if any.
    QCoro::Task<> sendText(QString text);
    // A failed message about to be sent again: no fallback is awaited for it,
    // it moves below what was sent meanwhile and is pending again; its client
    // id, or none when it cannot be sent again.
    std::optional<QString> prepareResend(const ChatMessage& message);
    // Sends a failed text message again (prepared).
    QCoro::Task<> resendText(ChatMessage message, QString clientMid);
    void onAckError(const ChatAckError& error);

    // --- used by the file sending ---
    void cancelAckTimer(const QString& clientMid);
    void armAckTimer(const QString& clientMid, const QString& content, const QString& contentType, qint64 forwarded,
                     qint64 quote, std::optional<QString> fileHash = std::nullopt,
                     std::optional<qint64> durationMs = std::nullopt);
    // Sends over HTTP and settles the message with the answer.
    QCoro::Task<> postMessage(QString content, OvSendMessageOptions options);
    void updateMessageStatus(const QString& clientMid, MessageStatus status, std::optional<qint64> mid = std::nullopt,
                             std::optional<QString> ackError = std::nullopt);
    void failMessage(const QString& clientMid, const QString& code);
    void showSendFailed();

Q_SIGNALS:
    // The composer's text was taken for sending: the composer empties, its
    // draft is dropped and the list goes to the bottom.
    void textTaken();
    // An own message's status changed (sent, failed, pending again).
    void statusUpdated();
    // A failed text send gives its text back to an empty composer.
    void failedTextReturned(const QString& text);

private:
    QCoro::Task<bool> sendOverSocket(QString text, QString clientMid, qint64 quote);
    QCoro::Task<> wsAckFallback(QString clientMid, QString content, QString contentType, qint64 forwarded, qint64 quote,
                                std::optional<QString> fileHash, std::optional<qint64> durationMs);
    void returnFailedText(const QString& text);

    ChatRoomContext& m_room;
    QHash<QString, QTimer*> m_ackTimers;
    QSet<QString> m_ackFallbackSent;
};
