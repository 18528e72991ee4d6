/*
 * Shows one forum as a page: a header, the description, a join button, pinned posts, filters and a
 * post list that loads more as it is scrolled. The controller holds the data and its signals drive
 * the page: rebuild picks a view and replaces header and sections, rebuildSections replaces the
 * sections and the footer, and syncCards only brings the post cards up to date. User actions run
 * as coroutines that ask through a dialog or sheet, then call the controller, whose signals bring
 * the result back. The chosen view in m_view is shared by nearly all the building code, so it has
 * to be set before the rest runs. The frame itself is built once and only its contents are
 * exchanged.
 */
#include "features/forums/forum_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/forums/forum_action_menu.h"
#include "features/forums/forum_change_bus.h"
#include "features/forums/forum_detail_dialogs.h"
#include "features/forums/forum_detail_parts.h"
#include "features/forums/forum_media_carousel.h"
#include "features/forums/forum_member_list_sheet.h"
#include "features/forums/forum_post_compose_sheet.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_screen_registry.h"
#include "shell/wide_screen_helper.h"
#include "ui/empty_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/load_state_body.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/pull_to_refresh.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Delegates to the constructor below with the application-wide services, so all the set-up lives
// in one place.
ForumDetailScreen::ForumDetailScreen(Arguments arguments, QWidget* parent)
    : ForumDetailScreen(std::move(arguments),
                        {AuthState::instance(), OvApiClient::instance(), ForumDataBus::instance()}, parent)
{}

ForumDetailScreen::ForumDetailScreen(Arguments arguments, ForumDetailController::Services services, QWidget* parent)
    : QWidget(parent), m_args(std::move(arguments))
{
    setObjectName(QStringLiteral("forumDetailScreen"));
    setProperty(RouteScreenRegistry::kOwnBackControl, true); // every view draws its own back button
    // Beside a post pane the description starts folded; on a page of its own it starts open. Later
    // changes come from the card's own toggle.
    m_descriptionExpanded = !m_args.besidePane;
    // Must exist before buildFrame, which copies the pointer into the pull-to-refresh callback; a
    // controller made later would leave that copy null.
    m_controller = new ForumDetailController(services, m_args.forumId, this);
    buildFrame();

    // The signals are graded by cost: a state change may alter the view and rebuilds everything,
    // new posts replace the sections, and new profiles only refresh cards in place. Using a
    // heavier slot than needed would throw away widgets the user is working with.
    connect(m_controller, &ForumDetailController::stateChanged, this, &ForumDetailScreen::rebuild);
    connect(m_controller, &ForumDetailController::postsChanged, this, &ForumDetailScreen::rebuildSections);
    connect(m_controller, &ForumDetailController::profilesChanged, this, &ForumDetailScreen::syncCards);
    // This one and loadFinished are passed straight on as the screen's own signals; nothing on the
    // page changes through them.
    connect(m_controller, &ForumDetailController::postsTaken, this, &ForumDetailScreen::postsChanged);
    connect(m_controller, &ForumDetailController::loadFinished, this, &ForumDetailScreen::loadFinished);
    connect(m_controller, &ForumDetailController::notice, this, &ForumDetailScreen::showNotice);

    // Read before the first rebuild, because cardInputs copies this value into each card it
    // describes.
    m_markdown = SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true);
    connect(&SettingsService::instance(), &SettingsService::changed, this, [this] {
        const bool markdown =
            SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true);
        // The handler does not look at which setting changed, so it compares the value and leaves
        // the cards alone when some other setting was touched.
        if (markdown == m_markdown) return;
        m_markdown = markdown;
        syncCards();
    });

    // The first load waits for the page to be shown: a wide window keeps the
    // routed forum page hidden behind the section's own one, which must not
    // load the same forum a second time.
    rebuild();
}

ForumDetailScreen::~ForumDetailScreen()
{
    // The controller goes before the widgets: a scroll bar moved by their removal must not reach it.
    m_postScroll->verticalScrollBar()->disconnect(this);
}

// Runs once, from the constructor. The scroll areas, boxes and floating buttons made here stay for
// the life of the screen, so other methods may keep using their pointers; the header, the sections
// and the footer's contents are filled in and replaced later.
void ForumDetailScreen::buildFrame()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* loadingPage = new QWidget();
    {
        auto* column = new QVBoxLayout(loadingPage);
        column->setContentsMargins(0, 0, 0, 0);
        // The loading and error pages each get a back button of their own, because the real header
        // sits on the content page and is out of sight while they show.
        column->addWidget(buildBareBar());
        column->addStretch(1);
        column->addWidget(new InlineLoadingIndicator(28, 0, loadingPage), 0, Qt::AlignCenter);
        column->addStretch(1);
    }
    auto* errorPage = new QWidget();
    {
        auto* column = new QVBoxLayout(errorPage);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(buildBareBar());
        column->addStretch(1);
        m_errorLabel = ForumDetailParts::plainLabel(QString(), errorPage);
        m_errorLabel->setObjectName(QStringLiteral("forumDetailError"));
        m_errorLabel->setAlignment(Qt::AlignCenter);
        column->addWidget(m_errorLabel);
        m_retry = new KitButton(KitButton::Kind::text, l10n.forumPageRetry(), false, errorPage);
        m_retry->setObjectName(QStringLiteral("forumDetailRetry"));
        connect(m_retry, &QAbstractButton::clicked, this, [this] { m_controller->loadData(true); });
        column->addWidget(m_retry, 0, Qt::AlignCenter);
        column->addStretch(1);
    }
    m_contentPage = new QWidget();
    m_contentLayout = new QVBoxLayout(m_contentPage);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);

    m_postScroll = new QScrollArea();
    m_postScroll->setObjectName(QStringLiteral("forumDetailPostScroll"));
    m_postScroll->setFrameShape(QFrame::NoFrame);
    m_postScroll->setWidgetResizable(true);
    m_postScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* postsHost = new QWidget(m_postScroll);
    auto* postsLayout = new QVBoxLayout(postsHost);
    postsLayout->setContentsMargins(12, 8, 12, 8);
    postsLayout->setSpacing(10);
    // The sections above the list, the cards and the footer have separate containers. That lets
    // rebuildSections empty the first and the last while the cards in the middle survive and keep
    // their state.
    m_topSections = new QWidget(postsHost);
    auto* topColumn = new QVBoxLayout(m_topSections);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(10);
    m_listBox = new QWidget(postsHost);
    m_listBox->setObjectName(QStringLiteral("forumDetailPostList"));
    m_listLayout = new QVBoxLayout(m_listBox);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    m_footer = new QWidget(postsHost);
    auto* footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(0, 4, 0, 4);
    postsLayout->addWidget(m_topSections);
    postsLayout->addWidget(m_listBox);
    postsLayout->addWidget(m_footer);
    postsLayout->addStretch(1);
    m_postScroll->setWidget(postsHost);
    // The callback holds a guarded pointer, so a pull that arrives once the controller is gone
    // does nothing.
    QPointer<ForumDetailController> controller(m_controller);
    m_pull = new PullToRefresh(
        m_postScroll,
        [controller]() -> QCoro::Task<void> {
            if (controller) co_await whileAlive(controller, controller->refresh());
        },
        false);
    connect(m_postScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ForumDetailScreen::onScroll);
    // A list that grew under a still position is no longer at its end: only the button follows.
    connect(m_postScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // The flag is right when it is the opposite of isNearBottom(), so differing values mean
        // there is nothing to do. Example: the flag is false at the end of the list, more cards
        // arrive, isNearBottom() turns false too, and the equal values lead to the flag being set
        // to true. Loading more is left to onScroll.
        if (!m_postScroll->isVisible() || m_backToBottom != isNearBottom()) return;
        m_backToBottom = !isNearBottom();
        placeFloatingButtons();
    });

    m_sideScroll = new QScrollArea();
    m_sideScroll->setObjectName(QStringLiteral("forumDetailSide"));
    m_sideScroll->setFrameShape(QFrame::NoFrame);
    m_sideScroll->setWidgetResizable(true);
    m_sideHost = new QWidget(m_sideScroll);
    auto* sideColumn = new QVBoxLayout(m_sideHost);
    sideColumn->setContentsMargins(8, 8, 12, 8);
    sideColumn->setSpacing(10);
    m_sideScroll->setWidget(m_sideHost);

    auto* body = new QWidget(m_contentPage);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);
    // The pull widget was built around m_postScroll and goes into the row in its place.
    m_pull->setParent(body);
    m_sideScroll->setParent(body);
    // The stretches share the width 3 to 2, so about 600 and 400 pixels of 1000. In views without
    // the side column it is hidden, and the layout then gives the posts the whole width.
    bodyRow->addWidget(m_pull, 3);
    bodyRow->addWidget(m_sideScroll, 2);
    m_contentLayout->addWidget(body, 1);

    // The order of the pages matters, since the states are matched to them by position. The third
    // is null because rebuild asks only for loading, error and content; a forum without posts is
    // still content, and the footer says so.
    m_stack = new LoadStateBody({loadingPage, errorPage, nullptr, m_contentPage}, this);
    root->addWidget(m_stack);

    // Both floating buttons are children of the screen itself and belong to no layout, so
    // placeFloatingButtons has to position them by hand.
    m_backToBottomButton = ForumDetailParts::iconButton(KitGlyph::arrowDownward, KitRole::onSecondaryContainer,
                                                        l10n.forumPageBackToBottom(), this);
    m_backToBottomButton->setObjectName(QStringLiteral("forum-detail-back-to-bottom"));
    m_backToBottomButton->setAutoRaise(false);
    m_backToBottomButton->setFixedSize(40, 40);
    connect(m_backToBottomButton, &QToolButton::clicked, this, [this] { scrollToBottom(true); });
    m_fab = ForumDetailParts::iconButton(KitGlyph::edit, KitRole::onPrimaryContainer, l10n.forumPageNewPost(), this);
    m_fab->setObjectName(QStringLiteral("forumDetailNewPost"));
    m_fab->setAutoRaise(false);
    m_fab->setFixedSize(56, 56);
    m_fab->setIconSize(QSize(24, 24));
    connect(m_fab, &QToolButton::clicked, this, [this] { newPost(); });
}

// Qt sends this again whenever a hidden page is shown once more, so start() is called on each of
// those occasions and not just for the first load.
void ForumDetailScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_controller->start();
}

void ForumDetailScreen::showNotice(ForumDetailController::Notice notice)
{
    OrvaneSnackbarService::instance().show(ForumDetailParts::noticeText(notice, AppLocalizations::forContext(this)));
}

// --- arguments ----------------------------------------------------------------------------

void ForumDetailScreen::updateArguments(Arguments arguments)
{
    const Arguments old = m_args;
    // Stored before anything is rebuilt, because chooseView and cardInputs read m_args.
    m_args = std::move(arguments);
    if (m_args.forumId != old.forumId) {
        m_controller->setForumId(m_args.forumId);
        return;
    }
    // Refreshes when a selection is left, not when the first one is made: from none to post 7 does
    // nothing here, while from 7 to 8 or from 7 to none schedules a refresh. It does not return,
    // as the pane layout may have changed as well.
    if (m_args.selectedPostId != old.selectedPostId && old.selectedPostId) m_controller->scheduleRefresh();
    if (m_args.besidePane != old.besidePane) {
        // Saved before the rebuild, which replaces the header and the sections above the list and
        // so can shift the scroll range.
        const int offset = m_postScroll->verticalScrollBar()->value();
        rebuild();
        if (offset > 0) {
            QPointer<ForumDetailScreen> self(this);
            // Waits for one turn of the event loop so that the new layout can settle before the
            // position is put back. The range may have shrunk, hence the clamp: a saved 900 with a
            // new maximum of 600 ends at 600.
            QTimer::singleShot(0, this, [self, offset] {
                if (!self) return;
                QScrollBar* bar = self->m_postScroll->verticalScrollBar();
                bar->setValue(std::clamp(offset, 0, bar->maximum()));
            });
        }
        return;
    }
    // Reached when neither the forum nor the pane layout changed; the mark on the selected post is
    // what may need moving.
    syncCards();
}

// --- parts --------------------------------------------------------------------------------

ForumActionMenu* ForumDetailScreen::actionMenu() const
{
    return m_menu;
}

QAbstractButton* ForumDetailScreen::joinButton() const
{
    return m_joinButton;
}

QAbstractButton* ForumDetailScreen::newPostButton() const
{
    // The compact view has its button in the header, and the floating one is hidden there.
    if (m_view == View::compact) return m_compactNewPost;
    return m_fab;
}

QAbstractButton* ForumDetailScreen::backToBottomButton() const
{
    return m_backToBottomButton;
}

QAbstractButton* ForumDetailScreen::retryButton() const
{
    return m_retry;
}

QAbstractButton* ForumDetailScreen::loadMoreRetryButton() const
{
    return m_loadMoreRetry;
}

QLabel* ForumDetailScreen::errorLabel() const
{
    return m_errorLabel;
}

QList<ForumPostCard*> ForumDetailScreen::postCards() const
{
    // Read from the layout and not from m_cards, because the hash has no order while the layout
    // holds the cards as they appear on the page.
    QList<ForumPostCard*> cards;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (auto* card = qobject_cast<ForumPostCard*>(m_listLayout->itemAt(i)->widget())) cards.append(card);
    }
    return cards;
}

QList<ForumPostCard*> ForumDetailScreen::pinnedCards() const
{
    QList<ForumPostCard*> cards;
    // Entries become null when a card is destroyed, so they are skipped here; the result may be
    // shorter than m_pinned.
    for (const QPointer<ForumPostCard>& card : m_pinned)
        if (card) cards << card;
    return cards;
}

QList<TriStateFilterChip*> ForumDetailScreen::filterChips() const
{
    QList<TriStateFilterChip*> chips;
    for (const QPointer<TriStateFilterChip>& chip : m_chips) {
        if (chip) chips.append(chip);
    }
    return chips;
}

QAbstractButton* ForumDetailScreen::memberListButton() const
{
    // Looked up by object name on each call, since every rebuild replaces the header. The result
    // is null when there is no header yet or it has no such button.
    return m_header ? m_header->findChild<QAbstractButton*>(QStringLiteral("forumDetailMembers")) : nullptr;
}

// --- the user's acts ----------------------------------------------------------------------

QCoro::Task<> ForumDetailScreen::handlePinPost()
{
    const QList<ForumPost> candidates = m_controller->pinnedPosts() + m_controller->posts();
    if (candidates.isEmpty()) {
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).forumPageNoPosts());
        co_return;
    }
    const std::optional<QString> chosen =
        co_await whileAlive(this, ForumDetailDialogs::choosePostToPin(this, candidates));
    if (!chosen) co_return;
    co_await whileAlive(this, m_controller->pinPost(*chosen));
}

// Needs a loaded forum to fill the dialog. After the wait it uses just the edited values and not
// the forum read before, which may have been replaced in the meantime.
QCoro::Task<> ForumDetailScreen::handleEditForum()
{
    if (!m_controller->forum()) co_return;
    const std::optional<ForumDetailDialogs::ForumEdit> edit =
        co_await whileAlive(this, ForumDetailDialogs::editForum(this, *m_controller->forum()));
    if (!edit) co_return;
    co_await whileAlive(this, m_controller->editForum(edit->name, edit->description));
}

// Takes the post by value: a coroutine keeps its parameters in its own frame, whereas a reference
// could dangle once the dialog wait suspends it and the card that supplied the post is rebuilt.
QCoro::Task<> ForumDetailScreen::confirmDeletePost(ForumPost post)
{
    const bool confirmed = co_await whileAlive(this, ForumDetailDialogs::confirmPostRemoval(this));
    if (!confirmed) co_return;
    co_await whileAlive(this, m_controller->removePost(std::move(post)));
}

QCoro::Task<> ForumDetailScreen::openPostDetail(ForumPost post)
{
    const std::optional<QString> path = m_controller->postPath(post);
    if (!path) co_return;
    AppRouter* router = appRouterOf(this);
    if (!router) co_return;
    // With two panes the post opens beside the list, so this only navigates and is done. Otherwise
    // the post is pushed on top, the wait lasts until that page is left, and the refresh then
    // picks up what was changed there.
    if (WideScreenHelper::forumTwoPane(this)) {
        router->go(*path);
        co_return;
    }
    co_await whileAlive(this, router->push(*path));
    co_await whileAlive(this, m_controller->refresh());
}

QCoro::Task<> ForumDetailScreen::newPost()
{
    // An id that does not parse as a decimal number ends this before the sheet opens.
    if (!ForumDetailController::decimalId(m_args.forumId)) co_return;
    const std::optional<bool> published =
        co_await whileAlive(this, ForumPostComposeSheet::show(this, m_args.forumId, {}));
    // A sheet closed without an answer gives no value, which counts as not published, so the list
    // is reloaded only after a real post.
    if (published.value_or(false)) co_await whileAlive(this, m_controller->refresh());
}

QCoro::Task<> ForumDetailScreen::openMemberList()
{
    ForumMemberListSheet::Inputs inputs{m_args.forumId, m_controller->ownMembership(), m_controller->members()};
    co_await whileAlive(this, ForumMemberListSheet::open(this, std::move(inputs)));
    // The sheet hands back no result that is read here, so the refresh follows however it was
    // closed.
    co_await whileAlive(this, m_controller->refresh());
}

// --- scrolling ----------------------------------------------------------------------------

bool ForumDetailScreen::isNearBottom() const
{
    const QScrollBar* bar = m_postScroll->verticalScrollBar();
    // A hidden list counts as being at its end, since its range says nothing useful before it is
    // laid out. A list too short to scroll has value and maximum both at 0 and also counts as near
    // the end.
    if (!m_postScroll->isVisible()) return true;
    return bar->value() >= bar->maximum() - kNearBottomPx;
}

// Runs on each movement of the scroll bar, by hand or by animation, and does three things in
// order: fold the banner, update the button that leads to the end, and ask for more posts.
void ForumDetailScreen::onScroll()
{
    if (!m_postScroll->isVisible()) return;
    if (m_view == View::narrow && m_header) {
        // The banner folds from its full height down to a plain bar as the list moves up.
        const int value = m_postScroll->verticalScrollBar()->value();
        const int height = std::max(kWideHeaderHeight, kBannerHeight - value);
        if (m_header->height() != height) {
            m_header->setFixedHeight(height);
            // Applies the new header height at once; otherwise the list would keep its old place
            // until the next layout pass and lag behind the banner.
            m_contentLayout->activate();
        }
    }
    // Measured after the header was resized, because a lower header leaves the list more room and
    // thereby changes the bar's maximum.
    const bool near = isNearBottom();
    if (m_backToBottom == near) { // shown exactly while away from the end
        m_backToBottom = !near;
        placeFloatingButtons();
    }
    const ForumDetailController& state = *m_controller;
    // A failed load is not repeated from here: otherwise each small movement near the end would
    // send the same request again. After a failure the retry button in the footer asks instead.
    if (near && state.hasMore() && !state.isLoadingMore() && !state.loadMoreFailed()) m_controller->loadMorePosts();
}

// Deferred by one turn of the event loop so that cards added just before can be laid out and
// counted in the bar's maximum.
void ForumDetailScreen::scrollToBottom(bool animated)
{
    QPointer<ForumDetailScreen> self(this);
    QTimer::singleShot(0, this, [self, animated] {
        if (!self || !self->m_postScroll->isVisible()) return;
        QScrollBar* bar = self->m_postScroll->verticalScrollBar();
        if (!animated) {
            bar->setValue(bar->maximum());
            return;
        }
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // No start value is given, so the animation begins at the current position. The end is
        // fixed when it starts: posts arriving during the 300 ms extend the list but not this
        // movement.
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Selects a page of the pinned carousel by rebuilding the sections, as buildPinnedCard reads the
// index. The dots that call this are among the widgets being replaced; they survive their own
// callback because clearLayout deletes later and not at once.
void ForumDetailScreen::setPinnedIndex(int index)
{
    const QList<ForumPost>& pinned = m_controller->pinnedPosts();
    // Needed for the clamp below, whose upper bound would be -1 for an empty list and lie under
    // the lower one. With three pinned posts an index of 5 becomes 2.
    if (pinned.isEmpty()) return;
    m_pinnedIndex = std::clamp(index, 0, int(pinned.size()) - 1);
    rebuildSections();
}

void ForumDetailScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size can cross the border between narrow and wide. Only then is the page rebuilt; for
    // other sizes moving the floating buttons is enough, which keeps dragging a window edge cheap.
    if (chooseView() != m_builtView)
        rebuild();
    else
        placeFloatingButtons();
}

// Has to run after a change of size, view or m_backToBottom. On a 400 by 700 screen the new-post
// button lands at 328, 628 and the other at 348, 576; the latter ends at 616, which leaves 12
// pixels between them.
void ForumDetailScreen::placeFloatingButtons()
{
    const bool content = m_view == View::narrow || m_view == View::wide;
    m_fab->setVisible(content && m_controller->isSignedIn());
    m_backToBottomButton->setVisible(content && m_backToBottom);
    m_fab->move(width() - m_fab->width() - 16, height() - m_fab->height() - 16);
    m_backToBottomButton->move(width() - m_backToBottomButton->width() - 12,
                               height() - m_backToBottomButton->height() - 84);
    m_fab->raise();
    m_backToBottomButton->raise();
}

void ForumDetailScreen::leaveForum()
{
    AppRouter* router = appRouterOf(this);
    if (!router) return;
    // Going back in the history is right only for a page of its own. Beside a post pane, or with
    // nothing to go back to, it navigates to the forum section instead.
    if (!m_args.besidePane && router->canPop())
        router->pop();
    else
        router->go(QStringLiteral("/forum"));
}

// --- building -----------------------------------------------------------------------------

ForumDetailScreen::View ForumDetailScreen::chooseView() const
{
    if (m_args.besidePane) return View::compact;
    if (m_controller->isLoading()) return View::loading;
    if (!m_controller->hasFailed() && m_controller->forum())
        return WideScreenHelper::isExpanded(this) ? View::wide : View::narrow;
    return View::error;
}

void ForumDetailScreen::rebuild()
{
    // Set first, because the header, the sections, the cards and the floating buttons all read
    // m_view while they are built.
    m_view = chooseView();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    switch (m_view) {
    case View::loading:
        m_stack->setState(LoadStateBody::State::loading);
        break;
    case View::error:
        // The error view serves two cases: the load failed, or it went through and there is no
        // such forum.
        m_errorLabel->setText(m_controller->hasFailed() ? l10n.forumPageLoadFailed() : l10n.forumPageNotFound());
        m_stack->setState(LoadStateBody::State::error);
        break;
    case View::narrow:
    case View::wide:
    case View::compact:
        rebuildChrome();
        rebuildSections();
        m_stack->setState(LoadStateBody::State::content);
        break;
    }
    // Remembered so that resizeEvent can tell whether the new size calls for another view.
    m_builtView = m_view;
    placeFloatingButtons();
}

QWidget* ForumDetailScreen::buildBareBar()
{
    auto* bar = new QWidget();
    bar->setFixedHeight(kWideHeaderHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    auto* back = ForumDetailParts::iconButton(KitGlyph::arrowBack, KitRole::onSurface,
                                              AppLocalizations::forContext(this).routeBack(), bar);
    back->setObjectName(QStringLiteral("forumDetailBack"));
    connect(back, &QToolButton::clicked, this, &ForumDetailScreen::leaveForum);
    row->addWidget(back);
    row->addStretch(1);
    return bar;
}

QWidget* ForumDetailScreen::buildHeader()
{
    // The callbacks hold a guarded pointer to the screen, as the header keeps them and an old
    // header lives on for a moment after it is replaced.
    QPointer<ForumDetailScreen> self(this);
    using Look = ForumDetailParts::HeaderInputs::Look;
    ForumDetailParts::HeaderInputs inputs;
    inputs.look = m_view == View::narrow ? Look::banner : (m_view == View::wide ? Look::topBar : Look::plain);
    // Uses the same formula as onScroll, so a rebuild while the list is scrolled gives a banner
    // already folded to the right height instead of one that jumps open. The two places must stay
    // in step.
    inputs.height = m_view == View::narrow
                        ? std::max(kWideHeaderHeight, kBannerHeight - m_postScroll->verticalScrollBar()->value())
                        : kWideHeaderHeight;
    inputs.forum = m_controller->forum();
    // Offered here in the compact view alone; the narrow and wide views have the floating button
    // for it.
    inputs.newPost = m_view == View::compact && m_controller->isSignedIn();
    // The member list, for forum administrators and the owner.
    inputs.members = inputs.forum && m_controller->role() >= ForumRole::adminThreshold;
    if (inputs.forum) inputs.menu.forum = *inputs.forum;
    inputs.menu.ownMembership = m_controller->ownMembership();
    inputs.menu.isMember = m_controller->isMember();
    inputs.menu.onChanged = [self] {
        if (self) self->m_controller->refresh();
    };
    inputs.menu.onEdit = [self] {
        if (self) self->handleEditForum();
    };
    inputs.menu.onPin = [self] {
        if (self) self->handlePinPost();
    };
    inputs.onBack = [self] {
        if (self) self->leaveForum();
    };
    inputs.onNewPost = [self] {
        if (self) self->newPost();
    };
    inputs.onMembers = [self] {
        if (self) self->openMemberList();
    };
    QWidget* header = ForumDetailParts::header(std::move(inputs), m_contentPage);
    // The header builds these children itself, so they are found again by type and by object name.
    // Either can be null if this header has none.
    m_menu = header->findChild<ForumActionMenu*>();
    m_compactNewPost = header->findChild<QAbstractButton*>(QStringLiteral("forumDetailCompactNewPost"));
    return header;
}

// Replaces the header and sets whether the side column shows. m_view must be up to date, as both
// depend on it.
void ForumDetailScreen::rebuildChrome()
{
    if (m_header) {
        m_contentLayout->removeWidget(m_header);
        m_header->hide();
        // Not deleted at once, because the rebuild may have been started by a click on one of this
        // header's own buttons, whose code is then still running.
        m_header->deleteLater();
    }
    m_header = buildHeader();
    // Index 0 puts it above the body, which buildFrame added to the same layout.
    m_contentLayout->insertWidget(0, m_header);
    if (m_contentPage->isVisible()) m_header->show(); // at once, not on the next turn of the loop
    m_sideScroll->setVisible(m_view == View::wide);
}

// The toggle writes m_descriptionExpanded and rebuildSections passes it back in as expanded, so
// the card stays open or closed when it is replaced.
QWidget* ForumDetailScreen::buildDescriptionCard(bool expanded)
{
    const std::optional<Forum>& forum = m_controller->forum();
    auto* text = ForumDetailParts::plainLabel(forum ? forum->description : QString(), nullptr);
    text->setObjectName(QStringLiteral("forumDetailDescription"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = text->font();
    font.setPixelSize(16);
    text->setFont(font);
    QPointer<ForumDetailScreen> self(this);
    return ForumDetailParts::expandable(
        AppLocalizations::forContext(this).forumPageDescription(), QIcon(), text, expanded,
        [self](bool open) {
            if (self) self->m_descriptionExpanded = open;
        },
        nullptr);
}

// The click only tells the controller. The button goes away with the next rebuildSections that
// finds isMember() true.
QWidget* ForumDetailScreen::buildJoinCard()
{
    auto* button = new KitButton(KitButton::Kind::tonal, AppLocalizations::forContext(this).forumPageJoin());
    button->setObjectName(QStringLiteral("forumDetailJoin"));
    button->setIcon(kitGlyphIcon(KitGlyph::add, KitRole::onSecondaryContainer));
    connect(button, &QAbstractButton::clicked, this, [this] { m_controller->join(); });
    m_joinButton = button;
    return button;
}

// Builds a page for each pinned post, with its own scroll area so that a long post scrolls inside
// the fixed height. Call it only with at least one pinned post, since the clamp of the current
// page needs a valid range.
QWidget* ForumDetailScreen::buildPinnedCard()
{
    const QList<ForumPost>& pinnedPosts = m_controller->pinnedPosts();
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const int windowHeight = window() ? window()->height() : height();
    // Takes 42 % of the window's height within fixed limits: 900 pixels give 378, 600 would give
    // 252 and is raised to 300, and 1200 would give 504 and is cut to 420.
    const int carouselHeight = std::clamp(int(windowHeight * 0.42), 300, 420);
    auto* pages = new QStackedWidget(body);
    pages->setObjectName(QStringLiteral("forumDetailPinnedCarousel"));
    pages->setFixedHeight(carouselHeight);
    m_pinned.clear();
    for (const ForumPost& post : pinnedPosts) {
        auto* scroll = new QScrollArea(pages);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* card = new ForumPostCard(cardInputs(post), scroll);
        card->setObjectName(QStringLiteral("forumDetailPinnedCard"));
        scroll->setWidget(card);
        pages->addWidget(scroll);
        m_pinned.append(card);
    }
    // Fewer posts may be pinned than when the index was stored, so it is brought into range before
    // use.
    const int current = std::clamp(m_pinnedIndex, 0, int(pinnedPosts.size()) - 1);
    pages->setCurrentIndex(current);
    column->addWidget(pages);
    QPointer<ForumDetailScreen> self(this);
    if (pinnedPosts.size() > 1) {
        auto* dots = new ForumPageDots(int(pinnedPosts.size()), current, body);
        dots->setCursor(Qt::PointingHandCursor);
        dots->onPick = [self](int index) {
            if (self) self->setPinnedIndex(index);
        };
        column->addWidget(dots);
    }
    return ForumDetailParts::expandable(
        AppLocalizations::forContext(this).forumPagePinnedPosts(), kitGlyphIcon(KitGlyph::pushPin, KitRole::primary),
        body, m_pinnedExpanded,
        [self](bool open) {
            if (self) self->m_pinnedExpanded = open;
        },
        nullptr);
}

// Both chips start from the controller's present filter values, so a replaced bar shows the same
// choice. Their callbacks go straight to the controller and not through the screen.
QWidget* ForumDetailScreen::buildFilterBar()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("forumDetailFilters"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QPointer<ForumDetailController> controller(m_controller);
    const bool enabled = m_controller->filtersEnabled();
    auto* files = new TriStateFilterChip(
        l10n.forumPageWithAttachments(), m_controller->attachmentsFilter(),
        [controller](TriStateFilter value) {
            if (controller) controller->setAttachmentsFilter(value);
        },
        enabled, bar);
    auto* mine = new TriStateFilterChip(
        l10n.forumPagePostedByMe(), m_controller->ownPostsFilter(),
        [controller](TriStateFilter value) {
            if (controller) controller->setOwnPostsFilter(value);
        },
        enabled, bar);
    row->addWidget(files);
    row->addWidget(mine);
    row->addStretch(1);
    m_chips = {files, mine};
    return bar;
}

// Describes one post for a card, in the list as well as in the carousel. The callbacks keep their
// own copy of the post as it is now, so syncCards has to hand a reused card new inputs for them to
// act on the current data.
ForumPostCard::Inputs ForumDetailScreen::cardInputs(const ForumPost& post)
{
    QPointer<ForumDetailScreen> self(this);
    ForumPostCard::Inputs inputs;
    inputs.post = post;
    inputs.onTap = [self, post] {
        if (self) self->openPostDetail(post);
    };
    inputs.authorCache = m_controller->profiles();
    inputs.markdown = m_markdown;
    // With no post selected no card is marked; the optional is tested before it is compared.
    inputs.selected = m_args.selectedPostId && *m_args.selectedPostId == post.id;
    inputs.mayManage = m_controller->canManagePost(post);
    inputs.onDelete = [self, post] {
        if (self) self->confirmDeletePost(post);
    };
    return inputs;
}

// Replaces everything around the post list but keeps the list's own cards. It returns early in the
// loading and error views, which have no sections.
void ForumDetailScreen::rebuildSections()
{
    if (m_view != View::narrow && m_view != View::wide && m_view != View::compact) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QLayout* top = m_topSections->layout();
    ForumDetailParts::clearLayout(top);
    // Both columns are emptied whatever the view is, since the description and join cards move
    // from one to the other between wide and the rest.
    ForumDetailParts::clearLayout(m_sideHost->layout());
    m_chips.clear();
    m_pinned.clear();

    auto* topColumn = static_cast<QVBoxLayout*>(top);
    auto* sideColumn = static_cast<QVBoxLayout*>(m_sideHost->layout());
    const bool loaded = m_controller->forum().has_value();
    if (loaded) {
        QVBoxLayout* infoColumn = m_view == View::wide ? sideColumn : topColumn;
        infoColumn->addWidget(buildDescriptionCard(m_descriptionExpanded));
        if (!m_controller->isMember()) infoColumn->addWidget(buildJoinCard());
        if (m_view == View::wide) sideColumn->addStretch(1);
        if (!m_controller->pinnedPosts().isEmpty()) topColumn->addWidget(buildPinnedCard());
        // Tested against posts() and not visiblePosts(): when the filters match nothing, the bar
        // must remain so that the user can undo them.
        if (m_view != View::narrow && !m_controller->posts().isEmpty()) topColumn->addWidget(buildFilterBar());
    } else if (m_view == View::compact) {
        // Beside a post pane before the forum is known: the spinner or the failure.
        if (m_controller->isLoading()) {
            topColumn->addWidget(new InlineLoadingIndicator(24, 24), 0, Qt::AlignCenter);
        } else {
            auto* text = ForumDetailParts::plainLabel(
                m_controller->hasFailed() ? l10n.forumPageLoadFailed() : l10n.forumPageNotFound(), nullptr);
            text->setAlignment(Qt::AlignCenter);
            topColumn->addWidget(text);
            auto* retry = new KitButton(KitButton::Kind::text, l10n.forumPageRetry());
            retry->setObjectName(QStringLiteral("forumDetailRetry"));
            connect(retry, &QAbstractButton::clicked, this, [this] { m_controller->loadData(true); });
            topColumn->addWidget(retry, 0, Qt::AlignCenter);
        }
    }
    m_listBox->setVisible(loaded);
    m_footer->setVisible(loaded);
    rebuildFooter();
    // Comes last, after buildPinnedCard has filled m_pinned, because it refreshes those cards too.
    syncCards();
}

// The order of the cases matters: no posts at all, then none that pass the filters, then more to
// load. The no-match text therefore wins even if more posts could be fetched, and at the true end
// of the list the footer stays empty.
void ForumDetailScreen::rebuildFooter()
{
    ForumDetailParts::clearLayout(m_footer->layout());
    if (!m_controller->forum()) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* footerRow = static_cast<QHBoxLayout*>(m_footer->layout());
    if (m_controller->posts().isEmpty()) {
        auto* none = ForumDetailParts::plainLabel(l10n.forumPageNoPosts(), nullptr);
        none->setObjectName(QStringLiteral("forumDetailNoPosts"));
        none->setAlignment(Qt::AlignCenter);
        QPalette palette = none->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        none->setPalette(palette);
        footerRow->addWidget(none, 1);
    } else if (m_controller->visiblePosts().isEmpty()) {
        auto* empty = new EmptyState({kitGlyphIcon(KitGlyph::filterOff, KitRole::onSurfaceVariant),
                                      l10n.forumPageNoMatch(), QString(), nullptr, true, false});
        empty->setObjectName(QStringLiteral("forumDetailNoMatch"));
        footerRow->addWidget(empty, 1);
    } else if (m_controller->hasMore()) {
        if (m_controller->loadMoreFailed()) {
            auto* retry = new KitButton(KitButton::Kind::text, l10n.forumPageRetry());
            retry->setObjectName(QStringLiteral("forumDetailLoadMoreRetry"));
            retry->setIcon(kitGlyphIcon(KitGlyph::refresh, KitRole::primary));
            // The failure can still be set while a new attempt is under way, so the button is
            // disabled to stop a second request.
            retry->setEnabled(!m_controller->isLoadingMore());
            connect(retry, &QAbstractButton::clicked, this, [this] { m_controller->loadMorePosts(); });
            footerRow->addWidget(retry, 0, Qt::AlignCenter);
            m_loadMoreRetry = retry;
        } else {
            // Shown whenever more posts exist, even before a request is sent; it sits at the end
            // of the list, where onScroll starts the load.
            auto* spinner = new InlineLoadingIndicator(20, 8);
            spinner->setObjectName(QStringLiteral("forumDetailLoadingMore"));
            footerRow->addWidget(spinner, 0, Qt::AlignCenter);
        }
    }
}

// Matches the cards to the visible posts by id. A post that stays keeps its card and gets new
// inputs, a new post gets a new card, and what is left in m_cards is dropped. Example: cards A, B,
// C and visible posts C, A, D reuse C and A in that order, create D and remove B. Outside the
// content views, or without a forum, the list of posts is empty and all cards go.
void ForumDetailScreen::syncCards()
{
    const QList<ForumPost> visible =
        (m_view == View::narrow || m_view == View::wide || m_view == View::compact) && m_controller->forum()
            ? m_controller->visiblePosts()
            : QList<ForumPost>();
    QHash<QString, QPointer<ForumPostCard>> kept;
    while (m_listLayout->count() > 0)
        delete m_listLayout->takeAt(0);
    for (const ForumPost& post : visible) {
        // Taking the card out of the hash marks it as used, so what remains after the loop is
        // exactly what has to be removed.
        ForumPostCard* card = m_cards.take(post.id);
        if (card)
            card->setInputs(cardInputs(post));
        else
            card = new ForumPostCard(cardInputs(post), m_listBox);
        card->setObjectName(QStringLiteral("forumDetailPostCard"));
        m_listLayout->addWidget(card);
        card->show();
        kept.insert(post.id, card);
    }
    // Hiding a card can move the focus and run this again: the loops walk copies.
    const QHash<QString, QPointer<ForumPostCard>> dropped = std::exchange(m_cards, kept);
    for (const QPointer<ForumPostCard>& gone : dropped) {
        if (!gone) continue;
        gone->hide();
        gone->deleteLater();
    }
    // The pinned cards get fresh profiles, selection, rights and markdown setting but keep the
    // post they already show; a changed pinned post needs rebuildSections.
    const QList<QPointer<ForumPostCard>> pinned = m_pinned;
    for (const QPointer<ForumPostCard>& card : pinned) {
        if (!card) continue;
        const ForumPost post = card->post();
        card->setInputs(cardInputs(post));
    }
}
