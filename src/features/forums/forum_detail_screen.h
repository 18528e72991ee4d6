#pragma once

#include "api/ov_forum_records.h"
#include "features/forums/forum_post_card.h"
#include "models/forum_records.h"
#include "ui/tri_state_filter_chip.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ForumActionMenu;
class KitButton;
class PullToRefresh;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

// One forum: its name, picture and description, joining, the pinned posts in
// a carousel and the other posts newest first, fetched 30 at a time as the
// list is scrolled, with two filters over what is loaded. Forum owners and
// administrators manage the forum through the header's menu. The page reloads
// its posts shortly after any change announced on the forum change bus.
class ForumDetailScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 30;
    static constexpr int kMaxRefreshLimit = 100;
    static constexpr int kRefreshDelayMs = 300;
    static constexpr int kProfileWaitMs = 900;
    static constexpr int kFilterMinimum = 5;  // unpinned posts before the filters may change
    static constexpr int kNearBottomPx = 100; // paging starts this close to the end
    static constexpr int kWideHeaderHeight = 56;
    static constexpr int kBannerHeight = 180;

    enum class View { loading, error, narrow, wide, compact };

    struct Arguments {
        QString forumId;
        bool besidePane = false;               // a post pane is shown beside the page
        std::optional<QString> selectedPostId; // the post open in that pane
    };

    explicit ForumDetailScreen(Arguments arguments, QWidget* parent = nullptr);
    ~ForumDetailScreen() override;

    // New arguments for the same page (the shell rebuilds it under the same key).
    void updateArguments(Arguments arguments);
    const Arguments& arguments() const { return m_args; }

    // --- state ---
    View view() const { return m_view; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    const std::optional<Forum>& forum() const { return m_forum; }
    bool isMember() const { return m_isMember; }
    const std::optional<ForumMember>& ownMembership() const { return m_ownMembership; }
    const QList<ForumMember>& members() const { return m_members; }
    qint64 role() const { return m_ownMembership ? m_ownMembership->role : 0; }
    const QList<ForumPost>& posts() const { return m_posts; }
    const QList<ForumPost>& pinnedPosts() const { return m_pinnedPosts; }
    bool hasMore() const { return m_hasMore; }
    std::optional<qint64> nextBeforePid() const { return m_nextBeforePid; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool loadMoreFailed() const { return m_loadMoreFailed; }
    bool backToBottomShown() const { return m_backToBottom; }
    int pinnedIndex() const { return m_pinnedIndex; }
    std::shared_ptr<ForumAuthorCache> profiles() const { return m_profiles; }

    TriStateFilter attachmentsFilter() const { return m_attachmentsFilter; }
    TriStateFilter ownPostsFilter() const { return m_ownFilter; }
    void setAttachmentsFilter(TriStateFilter value);
    void setOwnPostsFilter(TriStateFilter value);
    bool filtersEnabled() const { return m_posts.size() >= kFilterMinimum; }
    // The unpinned posts that pass both filters, newest first.
    QList<ForumPost> visiblePosts() const;
    // How many posts a posts-only refresh asks for.
    int refreshLimit() const;
    // Whether the signed-in viewer may delete the post.
    bool canManagePost(const ForumPost& post) const;

    // --- parts, for the tests and the scenarios ---
    QScrollArea* postScroll() const { return m_postScroll; }
    ForumActionMenu* actionMenu() const;
    QAbstractButton* joinButton() const;
    QAbstractButton* newPostButton() const;
    QAbstractButton* backToBottomButton() const;
    QAbstractButton* retryButton() const; // the error view's
    QAbstractButton* loadMoreRetryButton() const;
    QLabel* errorLabel() const;
    QList<ForumPostCard*> postCards() const; // the list, in order
    QList<ForumPostCard*> pinnedCards() const;
    QList<TriStateFilterChip*> filterChips() const;

    // --- actions ---
    QCoro::Task<> loadData(bool showLoading = true);
    QCoro::Task<> refresh() { return loadData(false); }
    QCoro::Task<> loadMorePosts();
    QCoro::Task<> refreshPostsOnly();
    void scheduleRefresh();
    bool refreshPending() const;
    QCoro::Task<> joinForum();
    QCoro::Task<> handlePinPost();
    QCoro::Task<> handleEditForum();
    QCoro::Task<> confirmDeletePost(ForumPost post);
    QCoro::Task<> openPostDetail(ForumPost post);
    QCoro::Task<> newPost();
    // The member sheet; the page reloads once it is closed.
    QCoro::Task<> openMemberList();
    QAbstractButton* memberListButton() const;
    void scrollToBottom(bool animated = true);
    void setPinnedIndex(int index);

Q_SIGNALS:
    void loadFinished(); // a whole load ended (content or error)
    void postsChanged(); // a page or a posts-only refresh was taken in
    void profilesPrefetched(quint64 token);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> prefetchProfiles(QList<ForumPost> posts, quint64 token);
    void onScroll();
    bool isNearBottom() const;
    void leaveForum();
    void rebuild();
    void rebuildChrome();
    void rebuildSections();
    void syncCards();
    void placeFloatingButtons();
    View chooseView() const;
    ForumPostCard::Inputs cardInputs(const ForumPost& post);
    QWidget* buildHeader();
    QWidget* buildBareBar();
    QWidget* buildDescriptionCard(bool expanded);
    QWidget* buildJoinCard();
    QWidget* buildPinnedCard();
    QWidget* buildFilterBar();
    void takePage(const ForumPostPage& page);

    Arguments m_args;
    View m_view = View::loading;
    std::optional<View> m_builtView;

    std::optional<Forum> m_forum;
    std::optional<ForumMember> m_ownMembership;
    QList<ForumMember> m_members;
    bool m_isMember = false;
    QList<ForumPost> m_posts;
    QList<ForumPost> m_pinnedPosts;
    bool m_hasMore = false;
    std::optional<qint64> m_nextBeforePid;
    bool m_loading = true;
    bool m_started = false; // the first load ran (it waits for the page to be shown)
    std::optional<QString> m_error;
    bool m_loadingMore = false;
    bool m_loadMoreFailed = false;
    TriStateFilter m_attachmentsFilter = TriStateFilter::any;
    TriStateFilter m_ownFilter = TriStateFilter::any;
    std::shared_ptr<ForumAuthorCache> m_profiles;
    bool m_markdown = true;
    bool m_backToBottom = false;
    int m_pinnedIndex = 0;
    bool m_descriptionExpanded = true;
    bool m_pinnedExpanded = true;

    // Replies are taken only when nothing newer has been taken: one running
    // number per kind of load, and one shared by every request that replaces
    // the list of posts. A change of forum bumps them all.
    quint64 m_loadSeq = 0;     // whole loads
    quint64 m_pagingSeq = 0;   // further pages
    quint64 m_postsTicket = 0; // requests that replace the posts
    quint64 m_postsTaken = 0;  // the newest ticket taken in
    quint64 m_prefetchToken = 0;
    QSet<quint64> m_prefetchDone;

    QTimer* m_refreshTimer = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QLabel* m_errorLabel = nullptr;
    KitButton* m_retry = nullptr;
    QWidget* m_contentPage = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_body = nullptr;
    PullToRefresh* m_pull = nullptr;
    QScrollArea* m_postScroll = nullptr;
    QWidget* m_postsHost = nullptr;
    QVBoxLayout* m_postsLayout = nullptr;
    QWidget* m_topSections = nullptr;
    QWidget* m_listBox = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_footer = nullptr;
    QScrollArea* m_sideScroll = nullptr;
    QWidget* m_sideHost = nullptr;
    QHash<QString, QPointer<ForumPostCard>> m_cards; // a rebuilt list box takes its cards with it
    QList<QPointer<ForumPostCard>> m_pinned;         // the carousel's cards; gone with a rebuilt header
    QToolButton* m_backToBottomButton = nullptr;
    QToolButton* m_fab = nullptr;
    QPointer<KitButton> m_joinButton;
    QPointer<KitButton> m_loadMoreRetry;
    QPointer<ForumActionMenu> m_menu;
    QPointer<QAbstractButton> m_compactNewPost;
    QList<QPointer<TriStateFilterChip>> m_chips;
};
