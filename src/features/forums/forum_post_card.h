#pragma once

#include "models/forum_records.h"
#include "models/user_profile.h"

#include <QHash>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ElidedLabel;
class ForumAttachmentsRow;
class InlineLoadingIndicator;
class KitIcon;
class ProfilePictureWidget;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;
struct ForumPostChange;

// Profiles the cards of one list share: user id -> profile, or none when the
// server had no such user. Owned by the list, written by every card.
using ForumAuthorCache = QHash<QString, std::optional<UserProfile>>;

// The card of one post in a forum's list and pinned carousel: author and date,
// pinned mark, title, a short preview, comment count or latest comment, the
// attachments, and a "More" menu (copy, report, delete for those who may).
class ForumPostCard : public QWidget
{
    Q_OBJECT
public:
    struct Inputs {
        ForumPost post;
        std::function<void()> onTap;
        std::shared_ptr<ForumAuthorCache> authorCache; // shared by the list's cards; may be null
        bool markdown = false;
        bool selected = false;  // the post is open beside the list
        bool mayManage = false; // "Delete Post" is offered
        std::function<void()> onDelete;
    };

    // The menu's entries, in their order.
    enum class PostMenuAction { copy, report, remove };

    // Comment requests kept at most; storing one more empties the cache whole.
    static constexpr int kCommentCacheLimit = 200;
    static constexpr int kPreviewLimit = 200;

    explicit ForumPostCard(Inputs inputs, QWidget* parent = nullptr);

    // New inputs for the same card (the list reuses cards).
    void setInputs(Inputs inputs);
    const ForumPost& post() const { return m_inputs.post; }
    const Inputs& inputs() const { return m_inputs; }

    // What the card shows.
    bool loaded() const { return m_loaded; }
    qint64 commentCount() const { return m_commentCount; }
    std::optional<QString> latestCommentText() const { return m_latestText; }
    QString authorName() const;
    QString latestCommenterName() const;
    QString previewText() const;
    bool truncationMarkShown() const;
    ForumAttachmentsRow* attachmentsRow() const { return m_attachments; }
    // The colour the card's body is filled with.
    QColor cardColor() const;
    // The "More" menu as the button opens it (the caller owns it).
    QMenu* _buildMenu(QWidget* parent);
    QToolButton* menuButton() const { return m_menuButton; }

    // "2026-3-05"-like dates: year, month and day, month and day on two digits.
    static QString _formatDate(const QDateTime& time);
    // True when the trimmed content holds more code points than the preview keeps.
    static bool isContentTruncated(const QString& content);

    // The request caches every card shares.
    static int cachedCommentRequestCount();
    static bool hasCachedCommentRequest(qint64 forumId, qint64 postId);
    static int runningAuthorRequestCount();
    static void resetRequestCachesForTests();

Q_SIGNALS:
    // A load ended and its values are shown.
    void loadFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> _loadData();
    void _onForumChanged(const ForumPostChange& change);
    void _handleMenu(PostMenuAction action);
    void buildViews();
    void refresh();
    void refreshPreview();
    void refreshComments();
    void refreshAttachments();
    void applyStyles();

    Inputs m_inputs;
    std::shared_ptr<ForumAuthorCache> m_ownAuthorCache; // used when the owner gives none
    quint64 m_loadGeneration = 0;
    bool m_pressed = false;

    std::optional<UserProfile> m_author;
    qint64 m_commentCount = 0;
    std::optional<QString> m_latestUid;
    std::optional<QString> m_latestText;
    std::optional<UserProfile> m_latestCommenter;
    bool m_loaded = false;

    ProfilePictureWidget* m_avatar = nullptr;
    QLabel* m_authorLabel = nullptr;
    QLabel* m_dateLabel = nullptr;
    KitIcon* m_pinIcon = nullptr;
    QToolButton* m_menuButton = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_previewHost = nullptr;
    QVBoxLayout* m_previewLayout = nullptr;
    QWidget* m_preview = nullptr;
    QString m_previewKey;
    QWidget* m_truncated = nullptr;
    QWidget* m_commentLine = nullptr;
    InlineLoadingIndicator* m_commentSpinner = nullptr;
    KitIcon* m_commentIcon = nullptr;
    QLabel* m_commentCountLabel = nullptr;
    QWidget* m_commentBox = nullptr;
    QLabel* m_commentBoxHeading = nullptr;
    ProfilePictureWidget* m_commenterAvatar = nullptr;
    QLabel* m_commenterName = nullptr;
    ElidedLabel* m_commentText = nullptr;
    ForumAttachmentsRow* m_attachments = nullptr;
    QVBoxLayout* m_column = nullptr;
};
