#pragma once

#include "base/ov_json.h"
#include "models/file_attachment.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class AppLocalizations;

// Sends what the composer published after its page has closed: a post with
// its attachments or a reply. A sent one clears its draft and is announced on
// the forum bus; a refused one is kept as the draft, so it comes back the next
// time the composer opens there.
namespace ForumPostPublisher {

struct Submission {
    bool reply = false;
    qint64 uid = 0;
    QString password;
    qint64 forumId = 0;
    qint64 postId = 0; // replies only
    QString title;
    QString content;
    QList<FileAttachment> attachments;
    QString draftType;
    QString draftId;
};

QCoro::Task<void> publish(Submission submission, const AppLocalizations* l10n);

// The stored form of a composer's draft.
OvJson draftPayload(const QString& title, const QString& content, const QList<FileAttachment>& attachments);
// Saves without a page: the page may be gone by the time the store answers.
QCoro::Task<void> saveDraftDetached(QString type, QString id, OvJson payload);

} // namespace ForumPostPublisher
