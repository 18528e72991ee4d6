#pragma once

#include "features/forums/forum_detail_controller.h"
#include "features/forums/forum_post_card.h"
#include "ui/tri_state_filter_chip.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class ForumActionMenu;
class KitButton;
class LoadStateBody;
class PullToRefresh;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// One forum: its name, picture and description, joining, the pinned posts in
// a carousel and the other posts newest first, more of them fetched as the
// list is scrolled, with two filters over what is loaded. Forum owners and
// administrators manage the forum through the header's menu. The state lives
// in a ForumDetailController; this page shows it and hands it the user's acts.
class ForumDetailScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshDelayMs = ForumDetailController::kRefreshDelayMs;
    static constexpr int kNearBottomPx = 100; // paging starts this close to the end
    static constexpr int kWideHeaderHeight = 56;
    static constexpr int kBannerHeight = 180;

    enum class View { loading, error, narrow, wide, compact };

    struct Arguments {
        QString forumId;
        bool besidePane = false;               // a post pane is shown beside the page
        std::optional<QString> selectedPostId; // the post open in that pane
    };

    ForumDetailScreen(Arguments arguments, ForumDetailController::Services services, QWidget* parent = nullptr);
    // With the program's services.
    explicit ForumDetailScreen(Arguments arguments, QWidget* parent = nullptr);
    ~ForumDetailScreen() override;

    // New arguments for the same page (the shell rebuilds it under the same key).
    void updateArguments(Arguments arguments);
    const Arguments& arguments() const { return m_args; }
    ForumDetailController* controller() const { return m_controller; }

    View view() const { return m_view; }
    bool backToBottomShown() const { return m_backToBottom; }
    int pinnedIndex() const { return m_pinnedIndex; }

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
    QAbstractButton* memberListButton() const;

    // --- the user's acts ---
    QCoro::Task<> handlePinPost();
    QCoro::Task<> handleEditForum();
    QCoro::Task<> confirmDeletePost(ForumPost post);
    QCoro::Task<> openPostDetail(ForumPost post);
    QCoro::Task<> newPost();
    // The member sheet; the page reloads once it is closed.
    QCoro::Task<> openMemberList();
    void scrollToBottom(bool animated = true);
    void setPinnedIndex(int index);

Q_SIGNALS:
    void loadFinished(); // a whole load ended and is shown (content or error)
    void postsChanged(); // a page or a posts-only refresh was taken in and is shown

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFrame();
    void showNotice(ForumDetailController::Notice notice);
    void onScroll();
    bool isNearBottom() const;
    void leaveForum();
    void rebuild();
    void rebuildChrome();
    void rebuildSections();
    void rebuildFooter();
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

    Arguments m_args;
    ForumDetailController* m_controller = nullptr;
    View m_view = View::loading;
    std::optional<View> m_builtView;
    bool m_markdown = true;
    bool m_backToBottom = false;
    int m_pinnedIndex = 0;
    bool m_descriptionExpanded = true;
    bool m_pinnedExpanded = true;

    LoadStateBody* m_stack = nullptr;
    QLabel* m_errorLabel = nullptr;
    KitButton* m_retry = nullptr;
    QWidget* m_contentPage = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_header = nullptr;
    PullToRefresh* m_pull = nullptr;
    QScrollArea* m_postScroll = nullptr;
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
