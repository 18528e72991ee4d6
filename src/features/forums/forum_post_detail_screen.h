#pragma once

#include "features/conversation/mention_text_field.h"
#include "features/forums/forum_post_compose_sheet.h"
#include "features/forums/forum_post_detail_controller.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppLocalizations;
class ForumCommentSection;
class ForumQuickReplyBar;
enum class KitGlyph : char16_t;
class LoadStateBody;
class PageTitleBar;
class QScrollArea;
class QToolButton;

// One forum post in full: author, pinned mark, title, content (markdown,
// inline stickers or plain), attachments, copy and share, deletion for those
// who may, the comments with their deletion, and a floating quick reply with
// mentions and a draft shared with the full composer. The state lives in a
// ForumPostDetailController; this page shows it and hands it the user's acts.
class ForumPostDetailScreen : public QWidget
{
    Q_OBJECT
public:
    using State = ForumPostDetailController::State;

    static constexpr int kMaxContentWidth = 680;
    static constexpr int kDraftSaveDelayMs = ForumPostDetailController::kDraftSaveDelayMs;
    static constexpr int kNearBottomPx = 100;

    ForumPostDetailScreen(QString forumId, QString postId, ForumPostDetailController::Services services,
                          QWidget* parent = nullptr);
    // With the program's services.
    ForumPostDetailScreen(QString forumId, QString postId, QWidget* parent = nullptr);
    ~ForumPostDetailScreen() override;

    ForumPostDetailController* controller() const { return m_controller; }
    const QString& forumId() const { return m_controller->forumId(); }
    const QString& postId() const { return m_controller->postId(); }
    State state() const { return m_controller->state(); }
    bool markdownEnabled() const { return m_markdown; }
    bool backToBottomShown() const { return m_showBackToBottom; }

    MentionTextField* replyField() const;
    QToolButton* sendButton() const;
    QToolButton* expandButton() const;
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

    QCoro::Task<> _copyPostContent();
    QCoro::Task<> _sharePost();
    QCoro::Task<> _deletePost();
    QCoro::Task<> _deleteComment(QString commentId);
    QCoro::Task<> _submitComment();
    QCoro::Task<> _openExpandedEditor();
    void _leavePost();

    // Test seam: what the expand-editor button opens (the full composer by default).
    using ComposeOpener =
        std::function<QCoro::Task<std::optional<bool>>(QWidget*, QString, ForumPostComposeSheet::Options)>;
    static void setComposeOpenerForTests(ComposeOpener opener);

Q_SIGNALS:
    // A load finished (the latest one) and is shown.
    void loadFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page's flat icon buttons: a 20 px glyph, its tip also read aloud.
    static QToolButton* iconButton(KitGlyph glyph, const QString& tip, QWidget* parent);
    QWidget* buildLoadingView();
    QWidget* buildShownView();
    void showState();
    void rebuildContent();
    void rebuildTitleBar();
    QWidget* buildPostBody(QWidget* parent);
    QWidget* buildActionRow(QWidget* parent);
    QWidget* buildCommentSection(QWidget* parent);
    void openUser(const QString& uid);
    void onScrolled();
    void _scrollToBottom(bool animated);
    void _onSettingsChanged();
    void showNotice(ForumPostDetailController::Notice notice);
    QCoro::Task<std::optional<bool>> openComposer(ForumPostComposeSheet::Options options);
    // Replaces the field's text without scheduling a draft save.
    void setReplyTextQuietly(const QString& text);

    ForumPostDetailController* m_controller = nullptr;
    bool m_markdown = true;
    bool m_showBackToBottom = false;
    bool m_quietReplyChange = false;

    PageTitleBar* m_titleBar = nullptr;
    QToolButton* m_reportButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QWidget* m_deleteSpinner = nullptr;
    LoadStateBody* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<ForumCommentSection> m_comments;
    QToolButton* m_backToBottom = nullptr;
    ForumQuickReplyBar* m_replyBar = nullptr;
};
