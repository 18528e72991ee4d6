#pragma once

#include "features/conversation/mention_text_field.h"
#include "models/forum_records.h"
#include "models/user_profile.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AuthState;
class DraftService;
class ForumDataBus;
class OvApiClient;
class QTimer;

// One comment of the open post with its author's profile (none until the
// profiles are loaded, or when the server does not know the author).
struct ForumCommentData {
    ForumComment comment;
    std::optional<UserProfile> profile;
};

// The state of one post page: the post, its author, its forum and the viewer's
// rank there, the comments with their authors, who may delete what, deleting
// the post and comments, sending a reply and the reply's draft, which it shares
// with the full composer. Everything is read from the server at every load; a
// later load supersedes an earlier one; changes are announced on the forum bus.
class ForumPostDetailController : public QObject
{
    Q_OBJECT
public:
    enum class State { loading, notFound, shown };
    // The outcome of an action the user asked for: reported once through notice().
    enum class Notice { postDeleted, postDeleteFailed, commentDeleted, commentDeleteFailed, replySent, replyFailed };
    Q_ENUM(Notice)

    static constexpr int kDraftSaveDelayMs = 400;

    // What the controller needs of the signed-in program, filled where the page is built.
    struct Services {
        AuthState& auth;
        OvApiClient& api;
        DraftService& drafts;
        ForumDataBus& bus;
    };

    ForumPostDetailController(Services services, QString forumId, QString postId, QObject* parent = nullptr);
    // The last keystrokes still reach the draft.
    ~ForumPostDetailController() override;

    const QString& forumId() const { return m_forumId; }
    const QString& postId() const { return m_postId; }
    // "<forumId>/<postId>": the draft id of the reply, shared with the composer.
    QString commentDraftId() const { return m_forumId + u'/' + m_postId; }
    // Bumped whenever the page is pointed at another post.
    quint64 idGeneration() const { return m_idGeneration; }
    // Loads everything for the ids: the post, the mention candidates and the reply draft.
    void start();
    // Points the page at another post: a pending reply draft is saved for the
    // old post first, the reply is emptied, and everything loads again.
    void setIds(const QString& forumId, const QString& postId);

    State state() const;
    const std::optional<ForumPost>& post() const { return m_post; }
    const std::optional<UserProfile>& author() const { return m_author; }
    const QList<ForumCommentData>& comments() const { return m_comments; }
    const std::optional<Forum>& forum() const { return m_forum; }
    qint64 ownForumRole() const { return m_ownRole; }
    bool isSubmitting() const { return m_submitting; }
    bool isDeletingPost() const { return m_deletingPost; }
    const QSet<QString>& commentsBeingDeleted() const { return m_deletingComments; }
    const QList<MentionUser>& mentionCandidates() const { return m_mentionCandidates; }
    const std::optional<UserProfile>& viewerProfile() const;

    // Who may delete a post: the author, the forum's creator, a forum
    // moderator (role 50 or more) or a server administrator; nobody signed out.
    struct DeleteRights {
        std::optional<qint64> viewerUid;
        QString authorUid;
        std::optional<QString> creatorUid;
        qint64 ownRole = -1;
        bool serverAdmin = false;
    };
    static bool mayDeletePost(const DeleteRights& rights);
    // The same without the creator's right.
    static bool mayDeleteComment(const DeleteRights& rights);
    // A route or server id: decimal digits only (at most 18), else none.
    static std::optional<qint64> decimalId(const QString& text);
    bool hasForumModerationAccess() const;
    bool canDeletePost() const;
    bool canDeleteComment(const ForumComment& comment) const;

    // Loads post, forum, role, comments and profiles.
    QCoro::Task<> loadData();
    QCoro::Task<> deletePost();
    QCoro::Task<> deleteComment(QString commentId);
    QCoro::Task<> submitComment(QString text);
    // The full composer sent the reply: it owns the shared draft now.
    QCoro::Task<> replySentByComposer();

    // --- the reply draft ---
    // The reply's text as typed: saved a short while after the last change.
    void replyEdited(const QString& text);
    // The reply's text set by the page itself: nothing is saved.
    void setReplyText(const QString& text) { m_replyText = text; }
    void cancelDraftSave();
    bool draftSavePending() const;

Q_SIGNALS:
    void loadStarted();
    void stateChanged();    // the post, its rights or its comments changed
    void loadFinished();    // a load finished (the latest one)
    void deletingChanged(); // deleting the post started or ended
    void submittingChanged();
    void notice(ForumPostDetailController::Notice notice);
    void postRemoved();                          // the post is gone: the page leaves
    void replyTextReplaced(const QString& text); // a restored draft, or the emptied reply
    void mentionCandidatesChanged();

private:
    struct Credentials {
        qint64 uid = 0;
        QString password;
    };
    std::optional<Credentials> credentials() const;
    bool isServerAdmin() const;
    QCoro::Task<> loadMentionUsers();
    QCoro::Task<> restoreCommentDraft();
    void saveCommentDraft();
    void replaceReplyText(const QString& text);

    Services m_services;
    QString m_forumId;
    QString m_postId;
    std::optional<ForumPost> m_post;
    std::optional<UserProfile> m_author;
    QList<ForumCommentData> m_comments;
    std::optional<Forum> m_forum;
    qint64 m_ownRole = -1;
    bool m_loading = true;
    bool m_submitting = false;
    bool m_deletingPost = false;
    QSet<QString> m_deletingComments;
    QList<MentionUser> m_mentionCandidates;
    QString m_replyText;
    quint64 m_loadSeq = 0;
    quint64 m_idGeneration = 0;
    QTimer* m_draftTimer = nullptr;
};
