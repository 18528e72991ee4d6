#pragma once

#include "models/chat_message.h"
#include "models/file_attachment.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// What the conversation model learnt of files through the file-info address,
// per file hash, for the signed-in session: the answers, the hashes asked (once), the
// banners that wait for an answer and the conversation-list rows whose newest
// message is a file known only by its hash.
struct FileDetailsBook {
    static constexpr int kMaxKnown = 512;

    struct WaitingBanner {
        QString roomId;
        ChatMessage message;
    };

    QHash<QString, FileAttachment> known;
    QSet<QString> asked;
    QSet<QString> unanswered; // asked in vain: not asked again this session
    QHash<QString, QList<WaitingBanner>> waitingBanners;
    QHash<QString, QString> listedPreviews; // room -> hash

    void clear() { *this = FileDetailsBook{}; }
};
