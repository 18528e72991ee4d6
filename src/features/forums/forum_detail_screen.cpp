#include "features/forums/forum_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/forums/forum_action_menu.h"
#include "features/forums/forum_change_bus.h"
#include "features/forums/forum_media_carousel.h"
#include "features/forums/forum_member_list_sheet.h"
#include "features/forums/forum_post_compose_sheet.h"
#include "features/people/profile_picture_widget.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_screen_registry.h"
#include "shell/wide_screen_helper.h"
#include "ui/app_sheet.h"
#include "ui/empty_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/pull_to_refresh.h"
#include "ui/sheet_scaffold.h"

#include <QDeadlineTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcForumDetail, "ForumDetailScreen")

namespace {

// Ids become server calls and route paths: only plain decimal numbers pass.
// The id of the pinned post the server names when the page does not hold it.
std::optional<QString> pinnedIdOffPage(const ForumPostPage& page)
{
    if (!page.pinnedPid) return std::nullopt;
    const QString pinnedId = QString::number(*page.pinnedPid);
    const bool onPage =
        std::any_of(page.posts.cbegin(), page.posts.cend(), [&](const ForumPost& post) { return post.id == pinnedId; });
    return onPage ? std::nullopt : std::optional<QString>(pinnedId);
}

std::optional<qint64> forumPageDecimalId(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    return text.toLongLong();
}

struct ForumPageCredentials {
    qint64 uid = 0;
    QString password;
};

std::optional<ForumPageCredentials> forumPageCredentials()
{
    const AuthState& auth = AuthState::instance();
    if (!auth.uid() || !auth.password()) return std::nullopt;
    return ForumPageCredentials{*auth.uid(), *auth.password()};
}

void sortNewestFirst(QList<ForumPost>& posts)
{
    std::stable_sort(posts.begin(), posts.end(),
                     [](const ForumPost& a, const ForumPost& b) { return ForumPost::compareNewestFirst(a, b) < 0; });
}

QToolButton* forumPageIconButton(KitGlyph glyph, KitRole role, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(kitGlyphIcon(glyph, role));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* forumPagePlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// The narrow header: the forum's colours darkened from the top (36 %) to the
// bottom (70 %) so that the white title stays readable.
class ForumPageBanner : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KitStyle::color(this, KitRole::primary));
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, QColor(0, 0, 0, 92));
        shade.setColorAt(1, QColor(0, 0, 0, 179));
        painter.fillRect(rect(), shade);
    }
};

// The wide top bar: a diagonal gradient from the primary to the tertiary container colour.
class ForumPageTopBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient fill(0, 0, width(), height());
        fill.setColorAt(0, KitStyle::color(this, KitRole::primaryContainer));
        fill.setColorAt(1, KitStyle::color(this, KitRole::tertiaryContainer));
        painter.fillRect(rect(), fill);
    }
};

// A titled section that opens and closes by its header.
QWidget* forumPageExpandable(const QString& title, const QIcon& icon, QWidget* content, bool expanded,
                             std::function<void(bool)> onToggled, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("forumPageSection"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 4, 12, 8);
    column->setSpacing(6);
    auto* header = new QToolButton(frame);
    header->setObjectName(QStringLiteral("forumPageSectionHeader"));
    header->setAutoRaise(true);
    header->setCheckable(true);
    header->setChecked(expanded);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setText(title);
    header->setIcon(icon.isNull() ? kitGlyphIcon(KitGlyph::expandMore, KitRole::onSurfaceVariant) : icon);
    QFont font = header->font();
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    column->addWidget(header);
    content->setParent(frame);
    content->setVisible(expanded);
    column->addWidget(content);
    QObject::connect(header, &QToolButton::toggled, frame, [content, onToggled](bool open) {
        content->setVisible(open);
        if (onToggled) onToggled(open);
    });
    return frame;
}

void forumPageClearLayout(QLayout* layout, const QSet<QWidget*>& keep)
{
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget(); widget && !keep.contains(widget)) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

ForumDetailScreen::ForumDetailScreen(Arguments arguments, QWidget* parent)
    : QWidget(parent), m_args(std::move(arguments)), m_profiles(std::make_shared<ForumAuthorCache>())
{
    setObjectName(QStringLiteral("forumDetailScreen"));
    setProperty(RouteScreenRegistry::kOwnBackControl, true); // every view draws its own back button
    m_descriptionExpanded = !m_args.besidePane;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_stack = new QStackedWidget(this);
    root->addWidget(m_stack);

    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_loadingPage = new QWidget(m_stack);
    {
        auto* column = new QVBoxLayout(m_loadingPage);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(buildBareBar());
        column->addStretch(1);
        column->addWidget(new InlineLoadingIndicator(28, 0, m_loadingPage), 0, Qt::AlignCenter);
        column->addStretch(1);
    }
    m_errorPage = new QWidget(m_stack);
    {
        auto* column = new QVBoxLayout(m_errorPage);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(buildBareBar());
        column->addStretch(1);
        m_errorLabel = forumPagePlainLabel(QString(), m_errorPage);
        m_errorLabel->setObjectName(QStringLiteral("forumDetailError"));
        m_errorLabel->setAlignment(Qt::AlignCenter);
        column->addWidget(m_errorLabel);
        m_retry = new KitButton(KitButton::Kind::text, l10n.forumPageRetry(), false, m_errorPage);
        m_retry->setObjectName(QStringLiteral("forumDetailRetry"));
        connect(m_retry, &QAbstractButton::clicked, this, [this] { loadData(true); });
        column->addWidget(m_retry, 0, Qt::AlignCenter);
        column->addStretch(1);
    }
    m_contentPage = new QWidget(m_stack);
    m_contentLayout = new QVBoxLayout(m_contentPage);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);

    m_postScroll = new QScrollArea();
    m_postScroll->setObjectName(QStringLiteral("forumDetailPostScroll"));
    m_postScroll->setFrameShape(QFrame::NoFrame);
    m_postScroll->setWidgetResizable(true);
    m_postScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_postsHost = new QWidget(m_postScroll);
    m_postsLayout = new QVBoxLayout(m_postsHost);
    m_postsLayout->setContentsMargins(12, 8, 12, 8);
    m_postsLayout->setSpacing(10);
    m_topSections = new QWidget(m_postsHost);
    auto* topColumn = new QVBoxLayout(m_topSections);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(10);
    m_listBox = new QWidget(m_postsHost);
    m_listBox->setObjectName(QStringLiteral("forumDetailPostList"));
    m_listLayout = new QVBoxLayout(m_listBox);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    m_footer = new QWidget(m_postsHost);
    auto* footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(0, 4, 0, 4);
    m_postsLayout->addWidget(m_topSections);
    m_postsLayout->addWidget(m_listBox);
    m_postsLayout->addWidget(m_footer);
    m_postsLayout->addStretch(1);
    m_postScroll->setWidget(m_postsHost);
    QPointer<ForumDetailScreen> self(this);
    m_pull = new PullToRefresh(
        m_postScroll,
        [self]() -> QCoro::Task<void> {
            if (self) co_await self->refresh();
        },
        false);
    connect(m_postScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ForumDetailScreen::onScroll);
    // A list that grew under a still position is no longer at its end: only the button follows.
    connect(m_postScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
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

    m_body = new QWidget(m_contentPage);
    auto* bodyRow = new QHBoxLayout(m_body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);
    m_pull->setParent(m_body);
    m_sideScroll->setParent(m_body);
    bodyRow->addWidget(m_pull, 3);
    bodyRow->addWidget(m_sideScroll, 2);
    m_contentLayout->addWidget(m_body, 1);

    m_stack->addWidget(m_loadingPage);
    m_stack->addWidget(m_errorPage);
    m_stack->addWidget(m_contentPage);

    m_backToBottomButton =
        forumPageIconButton(KitGlyph::arrowDownward, KitRole::onSecondaryContainer, l10n.forumPageBackToBottom(), this);
    m_backToBottomButton->setObjectName(QStringLiteral("forum-detail-back-to-bottom"));
    m_backToBottomButton->setAutoRaise(false);
    m_backToBottomButton->setFixedSize(40, 40);
    connect(m_backToBottomButton, &QToolButton::clicked, this, [this] { scrollToBottom(true); });
    m_fab = forumPageIconButton(KitGlyph::edit, KitRole::onPrimaryContainer, l10n.forumPageNewPost(), this);
    m_fab->setObjectName(QStringLiteral("forumDetailNewPost"));
    m_fab->setAutoRaise(false);
    m_fab->setFixedSize(56, 56);
    m_fab->setIconSize(QSize(24, 24));
    connect(m_fab, &QToolButton::clicked, this, [this] { newPost(); });

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(kRefreshDelayMs);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        if (m_started) refreshPostsOnly();
    });

    m_markdown = SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true);
    connect(&SettingsService::instance(), &SettingsService::changed, this, [this] {
        const bool markdown =
            SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true);
        if (markdown == m_markdown) return;
        m_markdown = markdown;
        syncCards();
    });
    connect(&ForumDataBus::instance(), &ForumDataBus::changed, this, [this] { scheduleRefresh(); });

    // The first load waits for the page to be shown: a wide window keeps the
    // routed forum page hidden behind the section's own one, which must not
    // load the same forum a second time.
    rebuild();
}

ForumDetailScreen::~ForumDetailScreen() = default;

void ForumDetailScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    loadData(true);
}

// --- arguments ----------------------------------------------------------------------------

void ForumDetailScreen::updateArguments(Arguments arguments)
{
    const Arguments old = m_args;
    m_args = std::move(arguments);
    if (m_args.forumId != old.forumId) {
        // Whatever is still under way belongs to the old forum.
        ++m_loadSeq;
        ++m_pagingSeq;
        ++m_postsTicket;
        m_postsTaken = m_postsTicket;
        m_refreshTimer->stop();
        if (m_started) loadData(true);
        return;
    }
    if (m_args.selectedPostId != old.selectedPostId && old.selectedPostId) scheduleRefresh();
    if (m_args.besidePane != old.besidePane) {
        const int offset = m_postScroll->verticalScrollBar()->value();
        rebuild();
        if (offset > 0) {
            QPointer<ForumDetailScreen> self(this);
            QTimer::singleShot(0, this, [self, offset] {
                if (!self) return;
                QScrollBar* bar = self->m_postScroll->verticalScrollBar();
                bar->setValue(std::clamp(offset, 0, bar->maximum()));
            });
        }
        return;
    }
    syncCards();
}

// --- loading ------------------------------------------------------------------------------

QCoro::Task<> ForumDetailScreen::loadData(bool showLoading)
{
    QPointer<ForumDetailScreen> self(this);
    const quint64 seq = ++m_loadSeq;
    const quint64 ticket = ++m_postsTicket;
    if (showLoading) m_loading = true;
    m_error.reset();
    rebuild();

    const QString forumIdText = m_args.forumId;
    const std::optional<qint64> fid = forumPageDecimalId(forumIdText);
    if (!fid) {
        // Not a forum address at all: nothing is asked of the server.
        qCWarning(lcForumDetail) << "ForumDetailScreen: _loadData failed: Invalid forumId";
        m_loading = false;
        m_forum.reset();
        rebuild();
        Q_EMIT loadFinished();
        co_return;
    }
    const std::optional<ForumPageCredentials> credentials = forumPageCredentials();
    OvApiClient& api = OvApiClient::instance();
    try {
        auto forumsTask = api.forums().getForumList(true);
        auto pageTask = api.forums().getPostList(*fid, kPageSize);
        std::optional<QCoro::Task<QList<OvJson>>> membershipsTask;
        std::optional<QCoro::Task<QList<ForumMember>>> membersTask;
        if (credentials) {
            membershipsTask.emplace(api.forums().getMyMemberships(credentials->uid, credentials->password));
            membersTask.emplace(api.forums().getMembers(credentials->uid, credentials->password, *fid));
        }
        const QList<Forum> forums = co_await std::move(forumsTask);
        ForumPostPage page = co_await std::move(pageTask);
        std::optional<QList<OvJson>> memberships;
        std::optional<QList<ForumMember>> members;
        if (membershipsTask) memberships = co_await std::move(*membershipsTask);
        if (membersTask) members = co_await std::move(*membersTask);
        if (!self) co_return;

        std::optional<Forum> found;
        for (const Forum& forum : forums) {
            if (forum.id == forumIdText) {
                found = forum;
                break;
            }
        }

        // The pinned post the server names, when the page does not hold it.
        std::optional<ForumPost> separatePinned;
        if (pinnedIdOffPage(page)) {
            const std::optional<ForumPost> pinned = co_await api.forums().getPost(*fid, *page.pinnedPid);
            if (!self) co_return;
            if (pinned && forumPageDecimalId(pinned->id)) separatePinned = pinned->copyWith();
        }

        const quint64 token = ++m_prefetchToken;
        prefetchProfiles(separatePinned ? page.posts + QList<ForumPost>{*separatePinned} : page.posts, token);
        QDeadlineTimer deadline(kProfileWaitMs);
        constexpr std::chrono::milliseconds kProfileWaitStep{15};
        // Looked at every few milliseconds: a signal wait with a time limit can be
        // resumed by its limit while the signal's queued call is still on its way,
        // which then lands on the finished wait.
        while (!m_prefetchDone.contains(token) && !deadline.hasExpired()) {
            co_await QCoro::sleepFor(kProfileWaitStep);
            if (!self) co_return;
        }
        m_prefetchDone.remove(token);

        if (seq != m_loadSeq) co_return; // a newer load or another forum took over
        m_forum = found;
        if (memberships) {
            m_isMember = std::any_of(memberships->cbegin(), memberships->cend(), [&](const OvJson& entry) {
                const auto it = entry.find("fid");
                if (it == entry.end()) return false;
                if (it->is_number_integer()) return QString::number(it->get<qint64>()) == forumIdText;
                return it->is_string() && fromStd(it->get<std::string>()) == forumIdText;
            });
        }
        m_members = members.value_or(QList<ForumMember>());
        m_ownMembership.reset();
        if (credentials) {
            const QString uidText = QString::number(credentials->uid);
            for (const ForumMember& member : std::as_const(m_members)) {
                if (member.accountUid == uidText) {
                    m_ownMembership = member;
                    break;
                }
            }
        }
        if (ticket > m_postsTaken) {
            m_postsTaken = ticket;
            takePage(page);
            if (separatePinned) m_pinnedPosts = {*separatePinned};
        }
        m_loading = false;
        m_error.reset();
    } catch (const std::exception& e) {
        qCWarning(lcForumDetail) << "ForumDetailScreen: _loadData failed" << e.what();
        if (!self || seq != m_loadSeq) co_return;
        m_loading = false;
        m_error = QStringLiteral("loadFailed");
    }
    rebuild();
    Q_EMIT loadFinished();
}

void ForumDetailScreen::takePage(const ForumPostPage& page)
{
    m_pinnedPosts.clear();
    m_posts.clear();
    QSet<QString> seen;
    for (const ForumPost& post : page.posts) {
        if (!forumPageDecimalId(post.id) || seen.contains(post.id)) continue; // no way to open it
        seen.insert(post.id);
        if (post.isPinned)
            m_pinnedPosts.append(post);
        else
            m_posts.append(post);
    }
    sortNewestFirst(m_posts);
    m_hasMore = page.hasMore;
    m_nextBeforePid = page.nextBeforePid;
    m_loadingMore = false;
    m_loadMoreFailed = false;
}

QCoro::Task<> ForumDetailScreen::prefetchProfiles(QList<ForumPost> posts, quint64 token)
{
    QPointer<ForumDetailScreen> self(this);
    const std::shared_ptr<ForumAuthorCache> profiles = m_profiles;
    QSet<qint64> uids;
    for (const ForumPost& post : std::as_const(posts)) {
        if (const auto uid = forumPageDecimalId(post.authorUid)) uids.insert(*uid);
        if (post.lastCommentUid) {
            if (const auto uid = forumPageDecimalId(*post.lastCommentUid)) uids.insert(*uid);
        }
    }
    bool added = false;
    if (!uids.isEmpty()) {
        try {
            const QMap<qint64, std::optional<UserProfile>> found =
                co_await OvApiClient::instance().users().getUsersByUids(QList<qint64>(uids.cbegin(), uids.cend()));
            for (auto it = found.cbegin(); it != found.cend(); ++it) {
                if (!it.value()) continue;
                profiles->insert(QString::number(it.key()), it.value());
                added = true;
            }
        } catch (const std::exception& e) {
            qCWarning(lcForumDetail) << "ForumDetailScreen: prefetch profiles failed" << e.what();
        }
    }
    if (!self) co_return;
    m_prefetchDone.insert(token);
    Q_EMIT profilesPrefetched(token);
    if (added && !m_loading) syncCards();
}

QCoro::Task<> ForumDetailScreen::loadMorePosts()
{
    QPointer<ForumDetailScreen> self(this);
    const std::optional<qint64> fid = forumPageDecimalId(m_args.forumId);
    if (m_loadingMore || !m_hasMore || !fid) co_return;
    if (!m_nextBeforePid) {
        qCWarning(lcForumDetail) << "ForumDetailScreen: has_more without next_before_pid, stopping";
        m_hasMore = false;
        rebuildSections();
        co_return;
    }
    const quint64 seq = ++m_pagingSeq;
    const quint64 takenAtStart = m_postsTaken;
    const QString forumIdText = m_args.forumId;
    const qint64 cursor = *m_nextBeforePid;
    m_loadingMore = true;
    m_loadMoreFailed = false;
    rebuildSections();
    try {
        const ForumPostPage page = co_await OvApiClient::instance().forums().getPostList(*fid, kPageSize, cursor);
        if (!self) co_return;
        // A reload that replaced the list, or another forum, makes this page stale.
        if (seq != m_pagingSeq || forumIdText != m_args.forumId || takenAtStart != m_postsTaken) co_return;
        QSet<QString> known;
        for (const ForumPost& post : std::as_const(m_posts))
            known.insert(post.id);
        for (const ForumPost& post : std::as_const(m_pinnedPosts))
            known.insert(post.id);
        QList<ForumPost> added;
        for (const ForumPost& post : page.posts) {
            if (post.isPinned || known.contains(post.id) || !forumPageDecimalId(post.id)) continue;
            known.insert(post.id);
            m_posts.append(post);
            added.append(post);
        }
        sortNewestFirst(m_posts);
        m_hasMore = page.hasMore;
        m_nextBeforePid = page.nextBeforePid;
        m_loadingMore = false;
        if (!added.isEmpty()) prefetchProfiles(added, ++m_prefetchToken);
    } catch (const std::exception& e) {
        qCWarning(lcForumDetail) << "ForumDetailScreen: load more posts failed" << e.what();
        if (!self) co_return;
        if (seq != m_pagingSeq) co_return;
        m_loadMoreFailed = true;
        m_loadingMore = false;
    }
    rebuildSections();
    Q_EMIT postsChanged();
}

int ForumDetailScreen::refreshLimit() const
{
    const int loaded = int(m_posts.size() + m_pinnedPosts.size());
    return std::clamp(loaded, kPageSize, kMaxRefreshLimit);
}

QCoro::Task<> ForumDetailScreen::refreshPostsOnly()
{
    QPointer<ForumDetailScreen> self(this);
    const std::optional<qint64> fid = forumPageDecimalId(m_args.forumId);
    if (!fid) co_return;
    const quint64 ticket = ++m_postsTicket;
    const QString forumIdText = m_args.forumId;
    try {
        const ForumPostPage page = co_await OvApiClient::instance().forums().getPostList(*fid, refreshLimit());
        if (!self || forumIdText != m_args.forumId) co_return;
        const quint64 token = ++m_prefetchToken;
        co_await prefetchProfiles(page.posts, token);
        if (!self) co_return;
        m_prefetchDone.remove(token);
        if (ticket <= m_postsTaken || forumIdText != m_args.forumId) co_return; // something newer is shown
        m_postsTaken = ticket;
        ++m_pagingSeq; // a page asked for before this refresh no longer fits
        // The pinned post fetched on its own stays while the server still names
        // it and the refreshed page does not hold it (it is not fetched again).
        std::optional<ForumPost> keptPinned;
        if (const std::optional<QString> pinnedId = pinnedIdOffPage(page)) {
            for (const ForumPost& post : std::as_const(m_pinnedPosts)) {
                if (post.id == *pinnedId) keptPinned = post;
            }
        }
        takePage(page);
        if (keptPinned) m_pinnedPosts = {*keptPinned};
    } catch (const std::exception& e) {
        qCWarning(lcForumDetail) << "ForumDetailScreen: refresh posts failed" << e.what();
        co_return;
    }
    rebuildSections();
    Q_EMIT postsChanged();
}

void ForumDetailScreen::scheduleRefresh()
{
    m_refreshTimer->start(); // a running timer starts over
}

bool ForumDetailScreen::refreshPending() const
{
    return m_refreshTimer->isActive();
}

// --- filters and rights -------------------------------------------------------------------

void ForumDetailScreen::setAttachmentsFilter(TriStateFilter value)
{
    if (value == m_attachmentsFilter) return;
    m_attachmentsFilter = value;
    rebuildSections();
}

void ForumDetailScreen::setOwnPostsFilter(TriStateFilter value)
{
    if (value == m_ownFilter) return;
    m_ownFilter = value;
    rebuildSections();
}

QList<ForumPost> ForumDetailScreen::visiblePosts() const
{
    const std::optional<qint64> uid = AuthState::instance().uid();
    QList<ForumPost> visible;
    for (const ForumPost& post : m_posts) {
        const bool hasFiles = !post.attachments.isEmpty();
        if (m_attachmentsFilter == TriStateFilter::yes && !hasFiles) continue;
        if (m_attachmentsFilter == TriStateFilter::no && hasFiles) continue;
        const bool own = uid && post.authorUid == QString::number(*uid);
        if (m_ownFilter == TriStateFilter::yes && !own) continue;
        if (m_ownFilter == TriStateFilter::no && own) continue;
        visible.append(post);
    }
    return visible;
}

bool ForumDetailScreen::canManagePost(const ForumPost& post) const
{
    const AuthState& auth = AuthState::instance();
    if (!auth.uid()) return false;
    const QString uid = QString::number(*auth.uid());
    if (post.authorUid == uid) return true;
    if (m_forum && m_forum->createdByUid == uid) return true;
    if (ForumRole::isAdmin(role())) return true;
    return auth.profile() && auth.profile()->hasAdminAccess();
}

// --- scrolling ----------------------------------------------------------------------------

bool ForumDetailScreen::isNearBottom() const
{
    const QScrollBar* bar = m_postScroll->verticalScrollBar();
    if (!m_postScroll->isVisible()) return true;
    return bar->value() >= bar->maximum() - kNearBottomPx;
}

void ForumDetailScreen::onScroll()
{
    if (!m_postScroll->isVisible()) return;
    if (m_view == View::narrow && m_header) {
        // The banner folds from its full height down to a plain bar as the list moves up.
        const int value = m_postScroll->verticalScrollBar()->value();
        const int height = std::max(kWideHeaderHeight, kBannerHeight - value);
        if (m_header->height() != height) {
            m_header->setFixedHeight(height);
            m_contentLayout->activate();
        }
    }
    const bool near = isNearBottom();
    if (m_backToBottom == near) { // shown exactly while away from the end
        m_backToBottom = !near;
        placeFloatingButtons();
    }
    if (near && m_hasMore && !m_loadingMore && !m_loadMoreFailed) loadMorePosts();
}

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
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void ForumDetailScreen::setPinnedIndex(int index)
{
    if (m_pinnedPosts.isEmpty()) return;
    m_pinnedIndex = std::clamp(index, 0, int(m_pinnedPosts.size()) - 1);
    rebuildSections();
}

void ForumDetailScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (chooseView() != m_builtView)
        rebuild();
    else
        placeFloatingButtons();
}

void ForumDetailScreen::placeFloatingButtons()
{
    const bool content = m_view == View::narrow || m_view == View::wide;
    const bool signedIn = AuthState::instance().profile() && AuthState::instance().uid();
    m_fab->setVisible(content && signedIn);
    m_backToBottomButton->setVisible(content && m_backToBottom);
    m_fab->move(width() - m_fab->width() - 16, height() - m_fab->height() - 16);
    m_backToBottomButton->move(width() - m_backToBottomButton->width() - 12,
                               height() - m_backToBottomButton->height() - 84);
    m_fab->raise();
    m_backToBottomButton->raise();
}

// --- building -----------------------------------------------------------------------------

ForumDetailScreen::View ForumDetailScreen::chooseView() const
{
    if (m_args.besidePane) return View::compact;
    if (m_loading) return View::loading;
    if (!m_error && m_forum) return WideScreenHelper::isExpanded(this) ? View::wide : View::narrow;
    return View::error;
}

void ForumDetailScreen::rebuild()
{
    m_view = chooseView();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    switch (m_view) {
    case View::loading:
        m_stack->setCurrentWidget(m_loadingPage);
        break;
    case View::error:
        m_errorLabel->setText(m_error ? l10n.forumPageLoadFailed() : l10n.forumPageNotFound());
        m_stack->setCurrentWidget(m_errorPage);
        break;
    case View::narrow:
    case View::wide:
    case View::compact:
        rebuildChrome();
        rebuildSections();
        m_stack->setCurrentWidget(m_contentPage);
        break;
    }
    m_builtView = m_view;
    placeFloatingButtons();
}

void ForumDetailScreen::leaveForum()
{
    AppRouter* router = appRouterOf(this);
    if (!router) return;
    if (!m_args.besidePane && router->canPop())
        router->pop();
    else
        router->go(QStringLiteral("/forum"));
}

QWidget* ForumDetailScreen::buildBareBar()
{
    auto* bar = new QWidget(this);
    bar->setFixedHeight(kWideHeaderHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    auto* back = forumPageIconButton(KitGlyph::arrowBack, KitRole::onSurface,
                                     AppLocalizations::forContext(this).routeBack(), bar);
    back->setObjectName(QStringLiteral("forumDetailBack"));
    connect(back, &QToolButton::clicked, this, &ForumDetailScreen::leaveForum);
    row->addWidget(back);
    row->addStretch(1);
    return bar;
}

QWidget* ForumDetailScreen::buildHeader()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QPointer<ForumDetailScreen> self(this);
    ForumActionMenu::Inputs menuInputs;
    if (m_forum) menuInputs.forum = *m_forum;
    menuInputs.ownMembership = m_ownMembership;
    menuInputs.isMember = m_isMember;
    menuInputs.onChanged = [self] {
        if (self) self->refresh();
    };
    menuInputs.onEdit = [self] {
        if (self) self->handleEditForum();
    };
    menuInputs.onPin = [self] {
        if (self) self->handlePinPost();
    };

    QWidget* header = nullptr;
    const bool onDark = m_view == View::narrow;
    const KitRole iconRole = onDark ? KitRole::onPrimary : KitRole::onSurface;
    if (m_view == View::narrow)
        header = new ForumPageBanner(m_contentPage);
    else if (m_view == View::wide)
        header = new ForumPageTopBar(m_contentPage);
    else
        header = new QWidget(m_contentPage);
    header->setObjectName(QStringLiteral("forumDetailHeader"));
    header->setFixedHeight(m_view == View::narrow
                               ? std::max(kWideHeaderHeight, kBannerHeight - m_postScroll->verticalScrollBar()->value())
                               : kWideHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 4, 8, m_view == View::narrow ? 12 : 4);
    row->setSpacing(8);
    auto* back = forumPageIconButton(KitGlyph::arrowBack, iconRole, l10n.routeBack(), header);
    back->setObjectName(QStringLiteral("forumDetailBack"));
    connect(back, &QToolButton::clicked, this, &ForumDetailScreen::leaveForum);
    row->addWidget(back, 0, m_view == View::narrow ? Qt::AlignTop : Qt::AlignVCenter);

    if (m_forum) {
        const qreal radius = m_view == View::narrow ? 24 : (m_view == View::wide ? 16 : 14);
        auto* picture = new ProfilePictureWidget(m_forum->avatarUrl, radius, header);
        picture->setObjectName(QStringLiteral("forumDetailPicture"));
        picture->setFallbackGlyph(KitGlyph::forum);
        row->addWidget(picture, 0, m_view == View::narrow ? Qt::AlignBottom : Qt::AlignVCenter);
    }
    auto* title = forumPagePlainLabel(m_forum ? m_forum->name : l10n.forumPageForum(), header);
    title->setObjectName(QStringLiteral("forumDetailTitle"));
    title->setMinimumWidth(40);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * (m_view == View::narrow ? 1.5 : 1.15));
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    if (onDark) {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        title->setPalette(palette);
    }
    row->addWidget(title, 1, m_view == View::narrow ? Qt::AlignBottom : Qt::AlignVCenter);

    const bool signedIn = AuthState::instance().profile() && AuthState::instance().uid();
    if (m_view == View::compact && signedIn) {
        auto* write = forumPageIconButton(KitGlyph::edit, iconRole, l10n.forumPageNewPost(), header);
        write->setObjectName(QStringLiteral("forumDetailCompactNewPost"));
        connect(write, &QToolButton::clicked, this, [this] { newPost(); });
        row->addWidget(write, 0, Qt::AlignVCenter);
        m_compactNewPost = write;
    }
    // The member list, for forum administrators and the owner.
    if (m_forum && role() >= ForumRole::adminThreshold) {
        auto* people = forumPageIconButton(KitGlyph::group, iconRole, l10n.forumMembersButton(), header);
        people->setObjectName(QStringLiteral("forumDetailMembers"));
        connect(people, &QToolButton::clicked, this, [this] { openMemberList(); });
        row->addWidget(people, 0, m_view == View::narrow ? Qt::AlignTop : Qt::AlignVCenter);
    }
    if (m_forum) {
        auto* menu = new ForumActionMenu(std::move(menuInputs), header);
        menu->setIcon(kitGlyphIcon(KitGlyph::moreVert, iconRole));
        row->addWidget(menu, 0, m_view == View::narrow ? Qt::AlignTop : Qt::AlignVCenter);
        m_menu = menu;
    }
    return header;
}

void ForumDetailScreen::rebuildChrome()
{
    if (m_header) {
        m_contentLayout->removeWidget(m_header);
        m_header->hide();
        m_header->deleteLater();
    }
    m_header = buildHeader();
    m_contentLayout->insertWidget(0, m_header);
    if (m_contentPage->isVisible()) m_header->show(); // at once, not on the next turn of the loop
    m_sideScroll->setVisible(m_view == View::wide);
}

QWidget* ForumDetailScreen::buildDescriptionCard(bool expanded)
{
    auto* text = forumPagePlainLabel(m_forum ? m_forum->description : QString(), nullptr);
    text->setObjectName(QStringLiteral("forumDetailDescription"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = text->font();
    font.setPixelSize(16);
    text->setFont(font);
    QPointer<ForumDetailScreen> self(this);
    return forumPageExpandable(
        AppLocalizations::forContext(this).forumPageDescription(), QIcon(), text, expanded,
        [self](bool open) {
            if (self) self->m_descriptionExpanded = open;
        },
        nullptr);
}

QWidget* ForumDetailScreen::buildJoinCard()
{
    auto* button = new KitButton(KitButton::Kind::tonal, AppLocalizations::forContext(this).forumPageJoin());
    button->setObjectName(QStringLiteral("forumDetailJoin"));
    button->setIcon(kitGlyphIcon(KitGlyph::add, KitRole::onSecondaryContainer));
    connect(button, &QAbstractButton::clicked, this, [this] { joinForum(); });
    m_joinButton = button;
    return button;
}

QWidget* ForumDetailScreen::buildPinnedCard()
{
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const int windowHeight = window() ? window()->height() : height();
    const int carouselHeight = std::clamp(int(windowHeight * 0.42), 300, 420);
    auto* pages = new QStackedWidget(body);
    pages->setObjectName(QStringLiteral("forumDetailPinnedCarousel"));
    pages->setFixedHeight(carouselHeight);
    m_pinned.clear();
    for (const ForumPost& post : std::as_const(m_pinnedPosts)) {
        auto* scroll = new QScrollArea(pages);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* card = new ForumPostCard(cardInputs(post), scroll);
        card->setObjectName(QStringLiteral("forumDetailPinnedCard"));
        scroll->setWidget(card);
        pages->addWidget(scroll);
        m_pinned.append(card);
    }
    const int current = std::clamp(m_pinnedIndex, 0, int(m_pinnedPosts.size()) - 1);
    pages->setCurrentIndex(current);
    column->addWidget(pages);
    if (m_pinnedPosts.size() > 1) {
        QPointer<ForumDetailScreen> self(this);
        auto* dots = new ForumPageDots(int(m_pinnedPosts.size()), current, body);
        dots->setCursor(Qt::PointingHandCursor);
        dots->onPick = [self](int index) {
            if (self) self->setPinnedIndex(index);
        };
        column->addWidget(dots);
    }
    QPointer<ForumDetailScreen> self(this);
    return forumPageExpandable(
        AppLocalizations::forContext(this).forumPagePinnedPosts(), kitGlyphIcon(KitGlyph::pushPin, KitRole::primary),
        body, m_pinnedExpanded,
        [self](bool open) {
            if (self) self->m_pinnedExpanded = open;
        },
        nullptr);
}

QWidget* ForumDetailScreen::buildFilterBar()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("forumDetailFilters"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QPointer<ForumDetailScreen> self(this);
    const bool enabled = filtersEnabled();
    auto* files = new TriStateFilterChip(
        l10n.forumPageWithAttachments(), m_attachmentsFilter,
        [self](TriStateFilter value) {
            if (self) self->setAttachmentsFilter(value);
        },
        enabled, bar);
    auto* mine = new TriStateFilterChip(
        l10n.forumPagePostedByMe(), m_ownFilter,
        [self](TriStateFilter value) {
            if (self) self->setOwnPostsFilter(value);
        },
        enabled, bar);
    row->addWidget(files);
    row->addWidget(mine);
    row->addStretch(1);
    m_chips = {files, mine};
    return bar;
}

ForumPostCard::Inputs ForumDetailScreen::cardInputs(const ForumPost& post)
{
    QPointer<ForumDetailScreen> self(this);
    ForumPostCard::Inputs inputs;
    inputs.post = post;
    inputs.onTap = [self, post] {
        if (self) self->openPostDetail(post);
    };
    inputs.authorCache = m_profiles;
    inputs.markdown = m_markdown;
    inputs.selected = m_args.selectedPostId && *m_args.selectedPostId == post.id;
    inputs.mayManage = canManagePost(post);
    inputs.onDelete = [self, post] {
        if (self) self->confirmDeletePost(post);
    };
    return inputs;
}

void ForumDetailScreen::rebuildSections()
{
    if (m_view != View::narrow && m_view != View::wide && m_view != View::compact) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QLayout* top = m_topSections->layout();
    forumPageClearLayout(top, {});
    forumPageClearLayout(m_sideHost->layout(), {});
    forumPageClearLayout(m_footer->layout(), {});
    m_chips.clear();
    m_pinned.clear();

    auto* topColumn = static_cast<QVBoxLayout*>(top);
    auto* sideColumn = static_cast<QVBoxLayout*>(m_sideHost->layout());
    const bool loaded = m_forum.has_value();
    if (loaded) {
        QVBoxLayout* infoColumn = m_view == View::wide ? sideColumn : topColumn;
        infoColumn->addWidget(buildDescriptionCard(m_descriptionExpanded));
        if (!m_isMember) infoColumn->addWidget(buildJoinCard());
        if (m_view == View::wide) sideColumn->addStretch(1);
        if (!m_pinnedPosts.isEmpty()) topColumn->addWidget(buildPinnedCard());
        if (m_view != View::narrow && !m_posts.isEmpty()) topColumn->addWidget(buildFilterBar());
    } else if (m_view == View::compact) {
        // Beside a post pane before the forum is known: the spinner or the failure.
        if (m_loading) {
            topColumn->addWidget(new InlineLoadingIndicator(24, 24), 0, Qt::AlignCenter);
        } else {
            auto* text = forumPagePlainLabel(m_error ? l10n.forumPageLoadFailed() : l10n.forumPageNotFound(), nullptr);
            text->setAlignment(Qt::AlignCenter);
            topColumn->addWidget(text);
            auto* retry = new KitButton(KitButton::Kind::text, l10n.forumPageRetry());
            retry->setObjectName(QStringLiteral("forumDetailRetry"));
            connect(retry, &QAbstractButton::clicked, this, [this] { loadData(true); });
            topColumn->addWidget(retry, 0, Qt::AlignCenter);
        }
    }
    m_listBox->setVisible(loaded);
    m_footer->setVisible(loaded);
    if (loaded) {
        auto* footerRow = static_cast<QHBoxLayout*>(m_footer->layout());
        if (m_posts.isEmpty()) {
            auto* none = forumPagePlainLabel(l10n.forumPageNoPosts(), nullptr);
            none->setObjectName(QStringLiteral("forumDetailNoPosts"));
            none->setAlignment(Qt::AlignCenter);
            QPalette palette = none->palette();
            palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
            none->setPalette(palette);
            footerRow->addWidget(none, 1);
        } else if (visiblePosts().isEmpty()) {
            auto* empty = new EmptyState({kitGlyphIcon(KitGlyph::filterOff, KitRole::onSurfaceVariant),
                                          l10n.forumPageNoMatch(), QString(), nullptr, true, false});
            empty->setObjectName(QStringLiteral("forumDetailNoMatch"));
            footerRow->addWidget(empty, 1);
        } else if (m_hasMore) {
            if (m_loadMoreFailed) {
                auto* retry = new KitButton(KitButton::Kind::text, l10n.forumPageRetry());
                retry->setObjectName(QStringLiteral("forumDetailLoadMoreRetry"));
                retry->setIcon(kitGlyphIcon(KitGlyph::refresh, KitRole::primary));
                retry->setEnabled(!m_loadingMore);
                connect(retry, &QAbstractButton::clicked, this, [this] { loadMorePosts(); });
                footerRow->addWidget(retry, 0, Qt::AlignCenter);
                m_loadMoreRetry = retry;
            } else {
                auto* spinner = new InlineLoadingIndicator(20, 8);
                spinner->setObjectName(QStringLiteral("forumDetailLoadingMore"));
                footerRow->addWidget(spinner, 0, Qt::AlignCenter);
            }
        }
    }
    syncCards();
}

void ForumDetailScreen::syncCards()
{
    const QList<ForumPost> visible =
        (m_view == View::narrow || m_view == View::wide || m_view == View::compact) && m_forum ? visiblePosts()
                                                                                               : QList<ForumPost>();
    QHash<QString, QPointer<ForumPostCard>> kept;
    while (m_listLayout->count() > 0)
        delete m_listLayout->takeAt(0);
    for (const ForumPost& post : visible) {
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
    const QList<QPointer<ForumPostCard>> pinned = m_pinned;
    for (const QPointer<ForumPostCard>& card : pinned) {
        if (!card) continue;
        const ForumPost post = card->post();
        card->setInputs(cardInputs(post));
    }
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
    QList<ForumPostCard*> cards;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (auto* card = qobject_cast<ForumPostCard*>(m_listLayout->itemAt(i)->widget())) cards.append(card);
    }
    return cards;
}

QList<ForumPostCard*> ForumDetailScreen::pinnedCards() const
{
    QList<ForumPostCard*> cards;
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

// --- actions ------------------------------------------------------------------------------

QCoro::Task<> ForumDetailScreen::joinForum()
{
    QPointer<ForumDetailScreen> self(this);
    const std::optional<ForumPageCredentials> credentials = forumPageCredentials();
    const std::optional<qint64> fid = forumPageDecimalId(m_args.forumId);
    if (!credentials || !fid) co_return;
    const bool joined =
        co_await OvApiClient::instance().forums().joinForum(credentials->uid, credentials->password, *fid);
    if (!self) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (!joined) {
        OrvaneSnackbarService::instance().show(l10n.forumPageJoinFailed());
        co_return;
    }
    OrvaneSnackbarService::instance().show(l10n.forumPageJoined());
    m_isMember = true;
    rebuild();
}

QCoro::Task<> ForumDetailScreen::handlePinPost()
{
    QPointer<ForumDetailScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QList<ForumPost> candidates = m_pinnedPosts + m_posts;
    if (candidates.isEmpty()) {
        OrvaneSnackbarService::instance().show(l10n.forumPageNoPosts());
        co_return;
    }
    const QString untitled = l10n.forumPageUntitled();
    const QString title = l10n.forumPagePinPost();
    // The builder is named: a lambda made inside the awaited expression is
    // destroyed twice by this compiler.
    const AppSheet::Builder builder = [candidates, untitled, title] {
        auto* sheet = new SheetScaffold(title, 0.7);
        sheet->setObjectName(QStringLiteral("forumDetailPinSheet"));
        auto* scroll = new QScrollArea();
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget(scroll);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const ForumPost& post : candidates) {
            auto* row = new QToolButton(list);
            row->setObjectName(QStringLiteral("forumDetailPinRow"));
            row->setProperty("postId", post.id);
            row->setAutoRaise(true);
            row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            row->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 6px 12px; }"));
            if (post.isPinned) row->setIcon(kitGlyphIcon(KitGlyph::pushPin, KitRole::primary));
            const QString heading = post.title.isEmpty() ? untitled : post.title;
            const QString preview = post.content.simplified();
            row->setText(QFontMetrics(row->font()).elidedText(heading, Qt::ElideRight, 480) + u'\n' +
                         QFontMetrics(row->font()).elidedText(preview, Qt::ElideRight, 480));
            const QString pid = post.id;
            QObject::connect(row, &QToolButton::clicked, sheet, [sheet, pid] { AppSheet::closeWith(sheet, pid); });
            column->addWidget(row);
        }
        column->addStretch(1);
        scroll->setWidget(list);
        sheet->setBody(scroll);
        return sheet;
    };
    const std::optional<QString> chosen = co_await showAppSheet<QString>(this, builder);
    if (!chosen || !self) co_return;
    const std::optional<ForumPageCredentials> credentials = forumPageCredentials();
    const std::optional<qint64> fid = forumPageDecimalId(m_args.forumId);
    const std::optional<qint64> pid = forumPageDecimalId(*chosen);
    if (!credentials || !fid || !pid) co_return;
    const bool pinned =
        co_await OvApiClient::instance().forums().pinPost(credentials->uid, credentials->password, *fid, *pid);
    if (!self) co_return;
    if (!pinned) {
        OrvaneSnackbarService::instance().show(l10n.forumPagePinFailed());
        co_return;
    }
    OrvaneSnackbarService::instance().show(l10n.forumPagePinPost());
    co_await refresh();
}

QCoro::Task<> ForumDetailScreen::handleEditForum()
{
    QPointer<ForumDetailScreen> self(this);
    if (!m_forum) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto name = std::make_shared<QString>(m_forum->name);
    auto description = std::make_shared<QString>(m_forum->description);
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("forumDetailEditForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* nameField = new QLineEdit(*name, form);
    nameField->setObjectName(QStringLiteral("forumDetailEditTitle"));
    nameField->setPlaceholderText(l10n.forumPageTitleField());
    auto* descriptionField = new QPlainTextEdit(form);
    descriptionField->setObjectName(QStringLiteral("forumDetailEditDescription"));
    descriptionField->setPlainText(*description);
    descriptionField->setPlaceholderText(l10n.forumPageDescriptionField());
    descriptionField->setFixedHeight(QFontMetrics(descriptionField->font()).lineSpacing() * 3 + 16);
    column->addWidget(forumPagePlainLabel(l10n.forumPageTitleField(), form));
    column->addWidget(nameField);
    column->addWidget(forumPagePlainLabel(l10n.forumPageDescriptionField(), form));
    column->addWidget(descriptionField);
    QObject::connect(nameField, &QLineEdit::textChanged, form, [name](const QString& text) { *name = text; });
    QObject::connect(descriptionField, &QPlainTextEdit::textChanged, form,
                     [description, descriptionField] { *description = descriptionField->toPlainText(); });
    OrvaneDialogOptions<bool> options;
    options.content = form;
    options.actions = {{l10n.forumPageCancel(), false, false, false}, {l10n.forumPageSave(), true, true, false}};
    const std::optional<bool> answer =
        co_await showOrvaneInfoDialog<bool>(this, QString(), l10n.forumPageEditForum(), options);
    if (!answer.value_or(false) || !self) co_return;
    const std::optional<ForumPageCredentials> credentials = forumPageCredentials();
    const std::optional<qint64> fid = forumPageDecimalId(m_args.forumId);
    if (!credentials || !fid) co_return;
    const bool edited = co_await OvApiClient::instance().forums().editForum(
        credentials->uid, credentials->password, *fid, name->trimmed(), description->trimmed());
    if (!self) co_return;
    if (!edited) {
        OrvaneSnackbarService::instance().show(l10n.forumPageEditFailed());
        co_return;
    }
    OrvaneSnackbarService::instance().show(l10n.forumPageEditForum());
    co_await refresh();
}

QCoro::Task<> ForumDetailScreen::confirmDeletePost(ForumPost post)
{
    QPointer<ForumDetailScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {{l10n.forumPageCancel(), false, false, false}, {l10n.forumPageDeletePost(), true, true, true}};
    const std::optional<bool> answer = co_await showOrvaneInfoDialog<bool>(this, l10n.forumPageDeletePostQuestion(),
                                                                           l10n.forumPageDeletePost(), options);
    if (!answer.value_or(false) || !self) co_return;
    const std::optional<ForumPageCredentials> credentials = forumPageCredentials();
    const std::optional<qint64> fid = forumPageDecimalId(post.forumId.isEmpty() ? m_args.forumId : post.forumId);
    const std::optional<qint64> pid = forumPageDecimalId(post.id);
    if (!credentials || !fid || !pid) co_return;
    const bool removed =
        co_await OvApiClient::instance().forums().removePost(credentials->uid, credentials->password, *fid, *pid);
    if (!self) co_return;
    OrvaneSnackbarService::instance().show(removed ? l10n.forumPagePostDeleted() : l10n.forumPageDeletePostFailed());
    if (removed) co_await refresh();
}

QCoro::Task<> ForumDetailScreen::openPostDetail(ForumPost post)
{
    QPointer<ForumDetailScreen> self(this);
    const std::optional<qint64> fid = forumPageDecimalId(m_args.forumId);
    const std::optional<qint64> pid = forumPageDecimalId(post.id);
    if (!fid || !pid) co_return;
    AppRouter* router = appRouterOf(this);
    if (!router) co_return;
    const QString path = QStringLiteral("/forum/%1/post/%2").arg(*fid).arg(*pid);
    if (WideScreenHelper::forumTwoPane(this)) {
        router->go(path);
        co_return;
    }
    co_await router->push(path);
    if (self) co_await self->refresh();
}

QCoro::Task<> ForumDetailScreen::newPost()
{
    QPointer<ForumDetailScreen> self(this);
    if (!forumPageDecimalId(m_args.forumId)) co_return;
    const std::optional<bool> published = co_await ForumPostComposeSheet::show(this, m_args.forumId, {});
    if (self && published.value_or(false)) co_await self->refresh();
}

// ---- The member list
QCoro::Task<> ForumDetailScreen::openMemberList()
{
    QPointer<ForumDetailScreen> self(this);
    ForumMemberListSheet::Inputs inputs{m_args.forumId, m_ownMembership, m_members};
    co_await ForumMemberListSheet::open(this, std::move(inputs));
    if (self) co_await self->refresh();
}

QAbstractButton* ForumDetailScreen::memberListButton() const
{
    return m_header ? m_header->findChild<QAbstractButton*>(QStringLiteral("forumDetailMembers")) : nullptr;
}
