/*
 * Carries out a composer's submission in coroutines that hold values instead of widgets, so they
 * can finish after the page is gone. publish() sends the post or reply and then takes one of two
 * paths: accepted text has its draft cleared and is announced, refused text is written back as the
 * draft. Exceptions from the draft store are logged and go no further, so they do not change the
 * outcome the user is told.
 */
#include "features/forums/forum_post_publisher.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/forums/forum_change_bus.h"
#include "storage/draft_service.h"
#include "ui/orvane_snackbar_service.h"

#include <QLoggingCategory>
#include <QStringList>

#include <exception>

Q_LOGGING_CATEGORY(lcForumPublisher, "ForumPostPublisher")

namespace ForumPostPublisher {

namespace {

OvJson publisherAttachmentObject(const FileAttachment& attachment)
{
    OvJson object = OvJson::object();
    object["hash"] = toStd(attachment.fileHash);
    object["file_name"] = toStd(attachment.fileName);
    // An unknown size or type leaves its key out altogether, so readers of a draft must expect
    // both to be absent.
    if (attachment.fileSize) object["size"] = *attachment.fileSize;
    if (attachment.mimeType) object["mime_type"] = toStd(*attachment.mimeType);
    return object;
}

} // namespace

OvJson draftPayload(const QString& title, const QString& content, const QList<FileAttachment>& attachments)
{
    OvJson payload = OvJson::object();
    payload["title"] = toStd(title);
    payload["content"] = toStd(content);
    OvJson list = OvJson::array();
    for (const FileAttachment& attachment : attachments)
        list.push_back(publisherAttachmentObject(attachment));
    payload["attachments"] = list;
    return payload;
}

// The arguments are taken by value because the coroutine keeps its own copies while it waits;
// references could outlive the caller's variables.
QCoro::Task<void> saveDraftDetached(QString type, QString id, OvJson payload)
{
    try {
        co_await DraftService::instance().saveDraft(type, id, payload);
    } catch (const std::exception& e) {
        qCWarning(lcForumPublisher).noquote() << "draft save failed" << e.what();
    }
}

QCoro::Task<void> publish(Submission submission, const AppLocalizations* l10n)
{
    // This refers to the coroutine's own copy of the submission, so it stays valid across the
    // awaits below. l10n is a plain pointer and must outlive the whole send.
    const Submission& s = submission;
    bool sent = false;
    if (s.reply) {
        sent = co_await OvApiClient::instance().forums().addComment(s.uid, s.password, s.forumId, s.postId, s.content);
    } else {
        QStringList hashes;
        // Only the hashes go out with a post, in list order. File names, sizes and types are kept
        // just for the draft.
        for (const FileAttachment& attachment : s.attachments)
            hashes.append(attachment.fileHash);
        sent = co_await OvApiClient::instance().forums().sendPost(s.uid, s.password, s.forumId, s.title, s.content,
                                                                  hashes);
    }
    if (sent) {
        // The server already has the text at this point, so a draft that cannot be cleared must
        // not hold back the success message or the bus notice.
        try {
            co_await DraftService::instance().clearDraft(s.draftType, s.draftId);
        } catch (const std::exception& e) {
            qCWarning(lcForumPublisher).noquote() << "draft clear failed" << e.what();
        }
        OrvaneSnackbarService::instance().show(s.reply ? l10n->forumComposeCommentPosted()
                                                       : l10n->forumComposePostPublished());
        // The page closed before the server had the post, so the views that
        // reloaded on closing may have missed it: tell them it is there now.
        ForumDataBus::instance().notifyPostsChanged(s.reply ? std::optional<QString>(QString::number(s.postId))
                                                            : std::nullopt);
        co_return;
    }
    // The refused text comes back the next time the composer opens here.
    co_await saveDraftDetached(s.draftType, s.draftId, draftPayload(s.title, s.content, s.attachments));
    OrvaneSnackbarService::instance().show(l10n->forumComposePublishFailed());
}

} // namespace ForumPostPublisher
