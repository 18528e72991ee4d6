#pragma once

#include "features/conversation/mention_text_field.h"
#include "features/forums/forum_post_compose_sheet.h"
#include "models/forum_records.h"
#include "models/user_profile.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppLocalizations;
enum class KitGlyph : char16_t;
class PageTitleBar;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

// One comment of the open post with its author's profile (none until the
// profiles are loaded, or when the server does not know the author).
struct CommentData {
    ForumComment comment;
    std::optional<UserProfile> profile;
};

// One forum post in full: author, pinned mark, title, content (markdown,
// inline stickers or plain), attachments, copy and share, deletion for those
// who may, the comments with their deletion, and a floating quick reply with
// mentions and a draft shared with the full composer. Everything is read
// from the server at every load; changes are announced on the forum bus.
class ForumPostDetailScreen : public QWidget
{
    Q_OBJECT
public:
    enum class State { loading, notFound, shown };

    static constexpr int kMaxContentWidth = 680;
    static constexpr int kDraftSaveDelayMs = 400;
    static constexpr int kNearBottomPx = 100;

    ForumPostDetailScreen(QString forumId, QString postId, QWidget* parent = nullptr);
    ~ForumPostDetailScreen() override;

    const QString& forumId() const { return m_forumId; }
    const QString& postId() const { return m_postId; }
    // "<forumId>/<postId>": the draft id of the reply, shared with the composer.
    QString _commentDraftId() const { return m_forumId + u'/' + m_postId; }

    State state() const;
    const std::optional<ForumPost>& post() const { return m_post; }
    const std::optional<UserProfile>& author() const { return m_author; }
    const QList<CommentData>& comments() const { return m_comments; }
    const std::optional<Forum>& forum() const { return m_forum; }
    qint64 ownForumRole() const { return m_ownRole; }
    bool markdownEnabled() const { return m_markdown; }
    bool isSubmitting() const { return m_submitting; }
    bool isDeletingPost() const { return m_deletingPost; }
    const QSet<QString>& commentsBeingDeleted() const { return m_deletingComments; }
    bool backToBottomShown() const { return m_showBackToBottom; }

    MentionTextField* replyField() const { return m_replyField; }
    QToolButton* sendButton() const { return m_sendButton; }
    QToolButton* expandButton() const { return m_expandButton; }
    QToolButton* deleteButton() const { return m_deleteButton; }
    QToolButton* reportButton() const { return m_reportButton; }
    PageTitleBar* titleBar() const { return m_titleBar; }
    QScrollArea* scroller() const { return m_scroll; }
    // The comment cards in list order.
    QList<QWidget*> commentCards() const;

    // Points the page at another post (the route normally gives each post a
    // page of its own): a pending reply draft is saved for the old post first,
    // the field is emptied, and everything loads again for the new ids.
    void setIds(const QString& forumId, const QString& postId);

    // Loads post, forum, role, comments and profiles; a later load supersedes
    // an earlier one still running.
    QCoro::Task<> _loadData();
    bool _hasForumModerationAccess() const;
    bool _canDeletePost() const;
    bool _canDeleteComment(const ForumComment& comment) const;

    QCoro::Task<> _copyPostContent();
    QCoro::Task<> _sharePost();
    QCoro::Task<> _deletePost();
    QCoro::Task<> _deleteComment(QString commentId);
    QCoro::Task<> _submitComment();
    QCoro::Task<> _openExpandedEditor();
    void _leavePost();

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

    // 2024-03-07 09:05 in local time.
    static QString _formatDateTime(const QDateTime& time);
    // "Just now", "n min ago", "n hr ago", "n d ago", or the date from 7 days on.
    static QString _formatRelativeTime(const QDateTime& time, const QDateTime& now, const AppLocalizations& l10n);
    // What copy and share hand over: title and a blank line (when there is a
    // title), the content, a blank line, "---" and the footer, each line ended.
    static QString postShareText(const ForumPost& post, const AppLocalizations& l10n);
    // A route or server id: decimal digits only (at most 18), else none.
    static std::optional<qint64> decimalId(const QString& text);
    // The route of a user's profile; none unless the uid is a decimal number.
    static std::optional<QString> userRoute(const QString& uid);

    // Test seam: what the expand-editor button opens (the full composer by default).
    using ComposeOpener =
        std::function<QCoro::Task<std::optional<bool>>(QWidget*, QString, ForumPostComposeSheet::Options)>;
    static void setComposeOpenerForTests(ComposeOpener opener);

Q_SIGNALS:
    // A load finished (the latest one).
    void loadFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page's flat icon buttons: a 20 px glyph, its tip also read aloud.
    static QToolButton* iconButton(KitGlyph glyph, const QString& tip, QWidget* parent);
    void showState();
    void rebuildContent();
    void rebuildTitleBar();
    QWidget* buildPostBody(QWidget* parent);
    QWidget* buildActionRow(QWidget* parent);
    QWidget* buildCommentSection(QWidget* parent);
    QWidget* buildCommentCard(const CommentData& data, QWidget* parent);
    QWidget* buildContentView(const QString& text, bool large, QWidget* parent);
    QWidget* buildQuickReplyBar(QWidget* parent);
    void openUser(const QString& uid);
    void updateReplyHeight();
    void onScrolled();
    void _scrollToBottom(bool animated);
    void _onSettingsChanged();

    QCoro::Task<std::optional<bool>> openComposer(ForumPostComposeSheet::Options options);
    QCoro::Task<> _loadMentionUsers();
    QCoro::Task<> _restoreCommentDraft();
    void _scheduleCommentDraftSave();
    void _saveCommentDraft();
    void cancelDraftSave();
    // Replaces the field's text without scheduling a draft save.
    void setReplyTextQuietly(const QString& text);

    QString m_forumId;
    QString m_postId;
    std::optional<ForumPost> m_post;
    std::optional<UserProfile> m_author;
    QList<CommentData> m_comments;
    std::optional<Forum> m_forum;
    qint64 m_ownRole = -1;
    bool m_loading = true;
    bool m_submitting = false;
    bool m_deletingPost = false;
    QSet<QString> m_deletingComments;
    bool m_markdown = true;
    bool m_showBackToBottom = false;
    quint64 m_loadSeq = 0;
    quint64 m_idGeneration = 0;
    bool m_quietReplyChange = false;

    PageTitleBar* m_titleBar = nullptr;
    QToolButton* m_reportButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QWidget* m_deleteSpinner = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_notFoundPage = nullptr;
    QWidget* m_shownPage = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_commentsHost = nullptr;
    QToolButton* m_backToBottom = nullptr;
    MentionTextField* m_replyField = nullptr;
    QToolButton* m_sendButton = nullptr;
    QWidget* m_sendSpinner = nullptr;
    QToolButton* m_expandButton = nullptr;
    QTimer* m_draftTimer = nullptr;
};
