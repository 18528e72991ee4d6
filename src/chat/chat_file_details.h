#pragma once

#include "chat/file_details_book.h"
#include "models/chat_message.h"
#include "models/file_attachment.h"
#include "models/file_message_details.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

struct ChatModelParts;

// File messages that arrive with the bare hash of their file (older history,
// synchronised pages, a server copy that replaced the local one): their name,
// size and kind are asked once per file through the file-info address, and
// the rows, the conversation list's preview and a waiting banner are redrawn
// with them.
class ChatFileDetails
{
public:
    explicit ChatFileDetails(ChatModelParts& parts) : m_parts(parts) {}

    // The message with what is known of its file.
    ChatMessage withKnownFileDetails(const ChatMessage& message) const;
    // Asks once per file for what the messages' copies lack, and redraws them with the answer.
    void resolveFileDetails(const QList<ChatMessage>& messages);
    // A conversation-list row's preview of a file named by its hash.
    QString listedFilePreview(const QString& roomId, const QString& hash);
    // The banner of a live message whose file is known only by its hash waits
    // for the file's details (or for the answer that there are none): true
    // when it was put aside.
    bool holdBannerUntilKnown(const QString& roomId, const ChatMessage& message);
    // Forgets everything learned and asked (a fresh model).
    void clear() { m_book.clear(); }

private:
    QCoro::Task<> fetchFileDetails(QString hash);
    void applyFileDetails(const QString& hash, const FileAttachment& attachment);
    void presentWaitingBanner(const FileDetailsBook::WaitingBanner& banner);

    ChatModelParts& m_parts;
    FileDetailsBook m_book;
};
