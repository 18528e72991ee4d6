#pragma once

#include "base/ov_json.h"
#include "features/conversation/conversation_attachments.h"
#include "models/chat_message.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ChatMessageSender;
struct ChatRoomContext;

// Sends a conversation's files: local files, pasted data, voice recordings and
// files already on the server, each shown at once as a pending message, then
// uploaded as a tracked transfer and sent by the hash the server returns.
// Failed uploads are uploaded again; own upload progress goes to the peer.
class ChatFileSender : public QObject
{
    Q_OBJECT
public:
    ChatFileSender(ChatRoomContext& room, ChatMessageSender& sender, QObject* parent);

    // A finished recording (path in the program's recording folder, duration in ms) as an audio message.
    QCoro::Task<> sendVoiceMessage(QString path, qint64 durationMs);
    // A local file or pasted data as a file message.
    QCoro::Task<> sendMediaMessage(PickedFile file, MessageType type);
    // A file already on the server (a record of the user's file list), sent by its hash.
    QCoro::Task<> sendServerFile(OvJson info, MessageType type);
    // Sends a file message by the hash of an uploaded file.
    QCoro::Task<> dispatchFileSend(QString clientMid, QString hash, qint64 quote,
                                   std::optional<qint64> durationMs = std::nullopt, qint64 forwarded = -1);
    // Sends a failed file message again: by its hash when the server holds the file, else uploaded again.
    QCoro::Task<> resendMedia(ChatMessage message, QString clientMid);
    // Uploads a failed message's file again (bytes in memory, or a file picked or recorded in this run).
    QCoro::Task<> reuploadFailedMedia(ChatMessage message, QString clientMid, qint64 forwarded, qint64 quote);
    // A recording is deleted once the server has confirmed its message.
    void settleVoiceFiles();

Q_SIGNALS:
    // An own file message was put into the list: the list goes to the bottom.
    void ownMessageAdded();

private:
    // An own media message, pending, shown before its upload starts.
    ChatMessage pendingMediaMessage(const QString& clientMid, qint64 uid, MessageType type, const QString& text,
                                    const MessageMedia& media, const std::optional<ChatMessage>& reply) const;
    void addOwnMessage(const ChatMessage& message);
    // Points the message's media at the server's copy of an uploaded file and sends it.
    QCoro::Task<> sendUploaded(QString clientMid, MessageMedia media, QString hash, qint64 quote,
                               qint64 forwarded = -1);
    void updateMessageMedia(const QString& clientMid, const MessageMedia& media);
    // Own upload progress of this room goes to the peer as an "uploading" signal, at most once a second.
    void watchUploadProgress();
    void forwardUploadProgress();

    ChatRoomContext& m_room;
    ChatMessageSender& m_sender;
    QHash<QString, QString> m_voiceFiles; // client message id to its recording, until the send is confirmed
    QMetaObject::Connection m_uploadProgressSub;
    std::optional<qint64> m_lastUploadProgressAt; // ms since the epoch
    QHash<QString, double> m_uploadProgress;
};
