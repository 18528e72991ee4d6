#include "features/forums/forum_post_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/forums/forum_attachments_row.h"
#include "features/forums/forum_change_bus.h"
#include "features/forums/forum_post_pane_button.h"
#include "features/forums/forum_sticker_text.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/messages/stickers/sticker_patterns.h"
#include "features/people/profile_picture_widget.h"
#include "features/support/ticket_compose_sheet.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/clipboard_text.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/skeleton_box.h"
#include "ui/symbol_icons.h"

#include <QEasingCurve>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcForumPostDetail, "ForumPostDetail")

namespace {

ForumPostDetailScreen::ComposeOpener& postComposeOpener()
{
    static ForumPostDetailScreen::ComposeOpener opener;
    return opener;
}

// A block of the page, centred and at most the content width wide.
QWidget* centredBlock(QWidget* child, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 0, 16, 0);
    row->addStretch(1);
    child->setParent(holder);
    child->setMaximumWidth(ForumPostDetailScreen::kMaxContentWidth);
    row->addWidget(child, 100);
    row->addStretch(1);
    return holder;
}

QLabel* postPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

QToolButton* ForumPostDetailScreen::iconButton(KitGlyph glyph, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(kitGlyphIcon(glyph, KitRole::onSurfaceVariant));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

ForumPostDetailScreen::ForumPostDetailScreen(QString forumId, QString postId, QWidget* parent)
    : QWidget(parent), m_forumId(std::move(forumId)), m_postId(std::move(postId))
{
    setObjectName(QStringLiteral("forumPostDetailScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground, true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_markdown = SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true);

    // A grid, not a column: the router lays its back control over the top left corner.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_titleBar = new PageTitleBar(l10n.postPageTitle(), PageTitleBar::Back::router, QString(), this);
    m_titleBar->titleLabel()->setTextFormat(Qt::PlainText);
    // In the forum section's post pane: the switch to and from a post filling the section.
    m_titleBar->addTrailing(new ForumPostPaneButton(m_titleBar));
    // Anyone may report the post: a report is a support ticket about it.
    m_reportButton = new QToolButton(m_titleBar);
    m_reportButton->setAutoRaise(true);
    m_reportButton->setIcon(Symbols::icon({"flag"}, KitRole::onSurfaceVariant));
    m_reportButton->setIconSize(QSize(20, 20));
    m_reportButton->setToolTip(l10n.postPageReport());
    m_reportButton->setAccessibleName(l10n.postPageReport());
    m_reportButton->setCursor(Qt::PointingHandCursor);
    m_reportButton->setObjectName(QStringLiteral("forumPostReport"));
    connect(m_reportButton, &QToolButton::clicked, this, [this] {
        TicketComposeOptions options;
        options.targetType = QStringLiteral("post");
        options.targetId = m_forumId + QLatin1Char(':') + m_postId;
        options.initialTitle = AppLocalizations::forContext(this).postPageReport();
        QCoro::Task<std::optional<qint64>> reporting =
            showTicketComposeSheet(this, TicketType::report, std::move(options));
        Q_UNUSED(reporting)
    });
    m_titleBar->addTrailing(m_reportButton);
    m_deleteButton = iconButton(KitGlyph::deleteOutline, l10n.postPageDelete(), m_titleBar);
    m_deleteButton->setObjectName(QStringLiteral("forumPostDelete"));
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { _deletePost(); });
    m_titleBar->addTrailing(m_deleteButton);
    m_deleteSpinner = new InlineLoadingIndicator(18, 0, m_titleBar);
    m_titleBar->addTrailing(m_deleteSpinner);
    grid->addWidget(m_titleBar, 0, 0);

    m_body = new QStackedWidget(this);
    // The placeholder: an avatar with two short lines, a title line, text lines and a block.
    m_loadingPage = new QWidget(m_body);
    {
        auto* inner = new QWidget();
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 16, 0, 16);
        column->setSpacing(12);
        auto* authorRow = new QHBoxLayout();
        authorRow->addWidget(new SkeletonBox(40, 40, 20, inner));
        auto* lines = new QVBoxLayout();
        lines->addWidget(new SkeletonBox(120, 12, 4, inner));
        lines->addWidget(new SkeletonBox(80, 10, 4, inner));
        authorRow->addLayout(lines);
        authorRow->addStretch(1);
        column->addLayout(authorRow);
        column->addWidget(new SkeletonBox(std::nullopt, 22, 6, inner));
        column->addWidget(new SkeletonBox(std::nullopt, 14, 4, inner));
        column->addWidget(new SkeletonBox(std::nullopt, 14, 4, inner));
        column->addWidget(new SkeletonBox(std::max(120, int(width() * 0.6)), 14, 4, inner));
        column->addWidget(new SkeletonBox(std::nullopt, 56, 12, inner));
        auto* outer = new QVBoxLayout(m_loadingPage);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(centredBlock(inner, m_loadingPage));
        outer->addStretch(1);
    }
    m_notFoundPage = new QWidget(m_body);
    {
        auto* column = new QVBoxLayout(m_notFoundPage);
        auto* label = postPlainLabel(l10n.postPageNotFound(), m_notFoundPage);
        label->setObjectName(QStringLiteral("forumPostNotFound"));
        label->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(label);
        column->addStretch(1);
    }
    m_shownPage = new QWidget(m_body);
    {
        // The scroll view, with the quick reply and "Back to bottom" floating over its lower edge.
        auto* overlay = new QGridLayout(m_shownPage);
        overlay->setContentsMargins(0, 0, 0, 0);
        m_scroll = new QScrollArea(m_shownPage);
        m_scroll->setObjectName(QStringLiteral("forumPostScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        overlay->addWidget(m_scroll, 0, 0);
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScrolled(); });

        auto* floating = new QWidget(m_shownPage);
        auto* floatingColumn = new QVBoxLayout(floating);
        floatingColumn->setContentsMargins(0, 0, 0, 16);
        floatingColumn->setSpacing(8);
        m_backToBottom = iconButton(KitGlyph::arrowDownward, l10n.postPageBackToBottom(), floating);
        m_backToBottom->setObjectName(QStringLiteral("forumPostBackToBottom"));
        m_backToBottom->setAutoRaise(false);
        m_backToBottom->setFixedSize(40, 40);
        m_backToBottom->setVisible(false);
        connect(m_backToBottom, &QToolButton::clicked, this, [this] { _scrollToBottom(true); });
        auto* buttonRow = new QHBoxLayout();
        buttonRow->setContentsMargins(0, 0, 16, 0);
        buttonRow->addStretch(1);
        buttonRow->addWidget(m_backToBottom);
        floatingColumn->addLayout(buttonRow);
        floatingColumn->addWidget(centredBlock(buildQuickReplyBar(floating), floating));
        overlay->addWidget(floating, 0, 0, Qt::AlignBottom);
    }
    for (QWidget* page : {m_loadingPage, m_notFoundPage, m_shownPage})
        m_body->addWidget(page);
    grid->addWidget(m_body, 1, 0);
    grid->setRowStretch(1, 1);

    m_draftTimer = new QTimer(this);
    m_draftTimer->setSingleShot(true);
    m_draftTimer->setInterval(kDraftSaveDelayMs);
    connect(m_draftTimer, &QTimer::timeout, this, [this] { _saveCommentDraft(); });
    const auto onReplyChanged = [this] {
        updateReplyHeight();
        if (!m_quietReplyChange) _scheduleCommentDraftSave();
    };
    connect(m_replyField, &QPlainTextEdit::textChanged, this, onReplyChanged);
    connect(m_replyField, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!m_quietReplyChange) _scheduleCommentDraftSave();
    });
    connect(&SettingsService::instance(), &SettingsService::changed, this, [this] { _onSettingsChanged(); });

    rebuildTitleBar();
    showState();
    _loadData();
    _loadMentionUsers();
    _restoreCommentDraft();
}

ForumPostDetailScreen::~ForumPostDetailScreen()
{
    // The last keystrokes still reach the draft.
    if (m_draftTimer && m_draftTimer->isActive()) {
        m_draftTimer->stop();
        _saveCommentDraft();
    }
}

void ForumPostDetailScreen::setComposeOpenerForTests(ComposeOpener opener)
{
    postComposeOpener() = std::move(opener);
}

QCoro::Task<std::optional<bool>> ForumPostDetailScreen::openComposer(ForumPostComposeSheet::Options options)
{
    const ComposeOpener opener = postComposeOpener();
    if (opener) co_return co_await opener(this, m_forumId, std::move(options));
    co_return co_await ForumPostComposeSheet::show(this, m_forumId, std::move(options));
}

ForumPostDetailScreen::State ForumPostDetailScreen::state() const
{
    if (m_loading) return State::loading;
    return m_post ? State::shown : State::notFound;
}

void ForumPostDetailScreen::setIds(const QString& forumId, const QString& postId)
{
    if (forumId == m_forumId && postId == m_postId) return;
    // What was typed belongs to the old post: its pending save lands there, never under the new ids.
    if (m_draftTimer->isActive()) {
        m_draftTimer->stop();
        _saveCommentDraft();
    }
    m_forumId = forumId;
    m_postId = postId;
    ++m_idGeneration;
    setReplyTextQuietly(QString());
    _loadData();
    _loadMentionUsers();
    _restoreCommentDraft();
}

// ---------------------------------------------------------------- rules and texts

std::optional<qint64> ForumPostDetailScreen::decimalId(const QString& text)
{
    if (text.isEmpty() || text.size() > 18) return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    return text.toLongLong();
}

bool ForumPostDetailScreen::mayDeleteComment(const DeleteRights& rights)
{
    if (!rights.viewerUid) return false;
    if (QString::number(*rights.viewerUid) == rights.authorUid) return true;
    return rights.ownRole >= ForumRole::adminThreshold || rights.serverAdmin;
}

bool ForumPostDetailScreen::mayDeletePost(const DeleteRights& rights)
{
    if (!rights.viewerUid) return false;
    if (rights.creatorUid && QString::number(*rights.viewerUid) == *rights.creatorUid) return true;
    return mayDeleteComment(rights);
}

bool ForumPostDetailScreen::_hasForumModerationAccess() const
{
    const auto& profile = AuthState::instance().profile();
    return m_ownRole >= ForumRole::adminThreshold || (profile && profile->hasAdminAccess());
}

bool ForumPostDetailScreen::_canDeletePost() const
{
    if (!m_post) return false;
    const auto& profile = AuthState::instance().profile();
    return mayDeletePost({AuthState::instance().uid(), m_post->authorUid,
                          m_forum ? std::optional<QString>(m_forum->createdByUid) : std::nullopt, m_ownRole,
                          profile && profile->hasAdminAccess()});
}

bool ForumPostDetailScreen::_canDeleteComment(const ForumComment& comment) const
{
    const auto& profile = AuthState::instance().profile();
    return mayDeleteComment({AuthState::instance().uid(), comment.authorUid, std::nullopt, m_ownRole,
                             profile && profile->hasAdminAccess()});
}

QString ForumPostDetailScreen::_formatDateTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(clock.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock.minute(), 2, 10, QLatin1Char('0'));
}

QString ForumPostDetailScreen::_formatRelativeTime(const QDateTime& time, const QDateTime& now,
                                                   const AppLocalizations& l10n)
{
    const qint64 ms = time.msecsTo(now);
    constexpr qint64 minute = 60 * 1000;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    if (ms >= 7 * day) return _formatDateTime(time);
    if (ms >= day) return l10n.postPageDaysAgo(QString::number(ms / day));
    if (ms >= hour) return l10n.postPageHoursAgo(QString::number(ms / hour));
    if (ms < minute) return l10n.postPageJustNow();
    return l10n.postPageMinutesAgo(QString::number(ms / minute));
}

QString ForumPostDetailScreen::postShareText(const ForumPost& post, const AppLocalizations& l10n)
{
    QString text;
    if (!post.title.isEmpty()) text += post.title + QStringLiteral("\n\n");
    text += post.content + QStringLiteral("\n\n---\n") + l10n.postPageFooter() + u'\n';
    return text;
}

std::optional<QString> ForumPostDetailScreen::userRoute(const QString& uid)
{
    if (!decimalId(uid)) return std::nullopt;
    return QStringLiteral("/user/") + uid;
}

// ---------------------------------------------------------------- loading

QCoro::Task<> ForumPostDetailScreen::_loadData()
{
    QPointer<ForumPostDetailScreen> self(this);
    const quint64 seq = ++m_loadSeq;
    // Only the newest load may write: an older reply arriving late is dropped.
    const auto current = [self, seq] { return self && self->m_loadSeq == seq; };
    m_loading = true;
    showState();
    OvApiClient& api = OvApiClient::instance();
    try {
        const std::optional<qint64> fid = decimalId(m_forumId);
        const std::optional<qint64> pid = decimalId(m_postId);
        if (!fid || !pid) {
            m_post.reset();
            throw std::runtime_error("Invalid IDs");
        }
        const QString forumIdText = m_forumId;

        std::optional<ForumPost> post = co_await api.forums().getPost(*fid, *pid);
        if (!current()) co_return;
        m_post = std::move(post);

        const QList<Forum> forums = co_await api.forums().getForumList();
        if (!current()) co_return;
        m_forum.reset();
        for (const Forum& forum : forums) {
            if (forum.id == forumIdText) {
                m_forum = forum;
                break;
            }
        }

        const AuthState& auth = AuthState::instance();
        if (auth.uid() && auth.password()) {
            const QList<OvJson> memberships = co_await api.forums().getMyMemberships(*auth.uid(), *auth.password());
            if (!current()) co_return;
            qint64 role = -1;
            for (const OvJson& entry : memberships) {
                if (!entry.is_object()) continue;
                const auto entryFid = entry.find("fid");
                if (entryFid == entry.end() || !entryFid->is_number_integer() || entryFid->get<qint64>() != *fid)
                    continue;
                const auto entryRole = entry.find("role");
                const qint64 value =
                    entryRole != entry.end() && entryRole->is_number_integer() ? entryRole->get<qint64>() : -1;
                role = std::max(role, value);
            }
            m_ownRole = role;
        }

        const QList<ForumComment> comments = co_await api.forums().getAllComments(*fid, *pid);
        if (!current()) co_return;
        m_comments.clear();
        for (const ForumComment& comment : comments)
            m_comments.append({comment, std::nullopt});

        QList<qint64> uids;
        const auto addUid = [&uids](const QString& text) {
            const std::optional<qint64> uid = decimalId(text);
            if (uid && !uids.contains(*uid)) uids.append(*uid);
        };
        if (m_post) addUid(m_post->authorUid);
        for (const CommentData& data : std::as_const(m_comments))
            addUid(data.comment.authorUid);
        const QMap<qint64, std::optional<UserProfile>> profiles = co_await api.users().getUsersByUids(uids);
        if (!current()) co_return;
        const auto profileOf = [&profiles](const QString& uid) -> std::optional<UserProfile> {
            const std::optional<qint64> id = decimalId(uid);
            return id ? profiles.value(*id) : std::nullopt;
        };
        m_author = m_post ? profileOf(m_post->authorUid) : std::nullopt;
        for (CommentData& data : m_comments)
            data.profile = profileOf(data.comment.authorUid);
    } catch (const std::exception& e) {
        qCWarning(lcForumPostDetail) << "ForumPostDetail: _loadData failed" << e.what();
        if (!current()) co_return;
    }
    m_loading = false;
    rebuildContent();
    rebuildTitleBar();
    showState();
    Q_EMIT loadFinished();
}

void ForumPostDetailScreen::showState()
{
    switch (state()) {
    case State::loading:
        m_body->setCurrentWidget(m_loadingPage);
        break;
    case State::notFound:
        m_body->setCurrentWidget(m_notFoundPage);
        break;
    case State::shown:
        m_body->setCurrentWidget(m_shownPage);
        break;
    }
}

void ForumPostDetailScreen::rebuildTitleBar()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool shown = state() == State::shown;
    m_titleBar->titleLabel()->setText(shown && !m_post->title.isEmpty() ? m_post->title : l10n.postPageTitle());
    m_reportButton->setVisible(shown);
    const bool mayDelete = shown && _canDeletePost();
    m_deleteButton->setVisible(mayDelete && !m_deletingPost);
    m_deleteButton->setEnabled(!m_deletingPost);
    m_deleteSpinner->setVisible(mayDelete && m_deletingPost);
}

void ForumPostDetailScreen::_onSettingsChanged()
{
    const bool markdown = SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true);
    if (markdown == m_markdown) return;
    m_markdown = markdown;
    if (state() == State::shown) rebuildContent();
}

// ---------------------------------------------------------------- the post

void ForumPostDetailScreen::rebuildContent()
{
    if (!m_post) return;
    const int scrollValue = m_scroll->verticalScrollBar()->value();
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("forumPostContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(16);
    column->addWidget(centredBlock(buildPostBody(content), content));
    column->addWidget(centredBlock(buildActionRow(content), content));
    column->addWidget(centredBlock(buildCommentSection(content), content));
    column->addStretch(1);
    // Room under the last comment, so the floating reply bar never hides it.
    auto* endArea = new QWidget(content);
    endArea->setFixedHeight(80 + 56);
    column->addWidget(endArea);
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrollValue);
}

void ForumPostDetailScreen::openUser(const QString& uid)
{
    const std::optional<QString> route = userRoute(uid);
    if (!route) return;
    if (AppRouter* router = appRouterOf(this)) router->push(*route);
}

QWidget* ForumPostDetailScreen::buildContentView(const QString& text, bool large, QWidget* parent)
{
    QWidget* view = nullptr;
    if (text.contains(stickerTestPattern())) {
        view = new ForumStickerText(text, 96, parent);
    } else if (m_markdown) {
        view = new MarkdownRenderer(text, true, false, {}, parent);
    } else {
        auto* label = postPlainLabel(text, parent);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        view = label;
    }
    if (large) {
        // The post reads larger than the comments.
        QFont font = view->font();
        font.setPointSizeF(font.pointSizeF() * 1.2 * 1.1);
        view->setFont(font);
    }
    return view;
}

QWidget* ForumPostDetailScreen::buildPostBody(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const ForumPost& post = *m_post;
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("forumPostBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* authorRow = new QWidget(body);
    authorRow->setObjectName(QStringLiteral("forumPostAuthor"));
    auto* row = new QHBoxLayout(authorRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* avatar = new ProfilePictureWidget(m_author ? m_author->avatar() : std::nullopt, 20, authorRow);
    row->addWidget(avatar);
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    auto* name = postPlainLabel(m_author ? m_author->username : l10n.postPageUid(post.authorUid), authorRow);
    name->setObjectName(QStringLiteral("forumPostAuthorName"));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    name->setFont(nameFont);
    names->addWidget(name);
    auto* time = postPlainLabel(_formatDateTime(post.createdAt), authorRow);
    time->setObjectName(QStringLiteral("forumPostTime"));
    QPalette muted = time->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    time->setPalette(muted);
    names->addWidget(time);
    row->addLayout(names, 1);
    if (post.isPinned) {
        auto* pinned = new KitButton(KitButton::Kind::tonal, l10n.postPagePinned(), false, authorRow);
        pinned->setObjectName(QStringLiteral("forumPostPinned"));
        pinned->setLeadingIcon(kitGlyphIcon(KitGlyph::pushPin, KitRole::onSecondaryContainer));
        pinned->setFocusPolicy(Qt::NoFocus);
        pinned->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(pinned, 0, Qt::AlignTop);
    }
    if (userRoute(post.authorUid)) {
        const QString uid = post.authorUid;
        avatar->setCursor(Qt::PointingHandCursor);
        name->setCursor(Qt::PointingHandCursor);
        connect(avatar, &ProfilePictureWidget::clicked, this, [this, uid] { openUser(uid); });
        name->installEventFilter(this);
        name->setProperty("forumUserUid", uid);
    }
    column->addWidget(authorRow);

    if (!post.title.isEmpty()) {
        auto* title = postPlainLabel(post.title, body);
        title->setObjectName(QStringLiteral("forumPostTitle"));
        QFont font = title->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.5);
        title->setFont(font);
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(title);
    }
    QWidget* content = buildContentView(post.content, true, body);
    content->setObjectName(QStringLiteral("forumPostText"));
    column->addWidget(content);
    if (!post.attachments.isEmpty()) column->addWidget(new ForumAttachmentsRow(post.attachments, body));
    return body;
}

QWidget* ForumPostDetailScreen::buildActionRow(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* comments =
        new KitButton(KitButton::Kind::tonal, l10n.postPageComments(QString::number(m_comments.size())), false, holder);
    comments->setObjectName(QStringLiteral("forumPostJumpToComments"));
    comments->setLeadingIcon(kitGlyphIcon(KitGlyph::chatBubble, KitRole::onSecondaryContainer));
    connect(comments, &QPushButton::clicked, this, [this] { _scrollToBottom(true); });
    auto* copy = new KitButton(KitButton::Kind::tonal, l10n.postPageCopy(), false, holder);
    copy->setObjectName(QStringLiteral("forumPostCopy"));
    copy->setLeadingIcon(kitGlyphIcon(KitGlyph::contentCopy, KitRole::onSecondaryContainer));
    connect(copy, &QPushButton::clicked, this, [this] { _copyPostContent(); });
    auto* share = new KitButton(KitButton::Kind::tonal, l10n.postPageShare(), false, holder);
    share->setObjectName(QStringLiteral("forumPostShare"));
    share->setLeadingIcon(kitGlyphIcon(KitGlyph::share, KitRole::onSecondaryContainer));
    connect(share, &QPushButton::clicked, this, [this] { _sharePost(); });
    row->addWidget(comments);
    row->addWidget(copy);
    row->addWidget(share);
    row->addStretch(1);
    return holder;
}

// ---------------------------------------------------------------- actions on the post

QCoro::Task<> ForumPostDetailScreen::_copyPostContent()
{
    if (!m_post) co_return;
    QPointer<ForumPostDetailScreen> self(this);
    const QString text = postShareText(*m_post, AppLocalizations::forContext(this));
    const bool copied = co_await copyTextToClipboard(text);
    if (!self) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (copied)
        OrvaneSnackbarService::instance().show(l10n.postPageCopied());
    else
        OrvaneSnackbarService::instance().showError(l10n.postPageCopyFailed());
}

QCoro::Task<> ForumPostDetailScreen::_sharePost()
{
    // The desktop has no share facility: the text goes to the clipboard and the user is told so.
    if (!m_post) co_return;
    QPointer<ForumPostDetailScreen> self(this);
    const QString text = postShareText(*m_post, AppLocalizations::forContext(this));
    const bool copied = co_await copyTextToClipboard(text);
    if (!self) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (copied) {
        OrvaneSnackbarService::instance().show(l10n.postPageShareCopied());
    } else {
        qCWarning(lcForumPostDetail) << "share post failed";
        OrvaneSnackbarService::instance().showError(l10n.postPageShareFailed());
    }
}

QCoro::Task<> ForumPostDetailScreen::_deletePost()
{
    if (m_deletingPost) co_return;
    QPointer<ForumPostDetailScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {{l10n.postPageCancel(), false, false, false}, {l10n.postPageDelete(), true, true, true}};
    const std::optional<bool> confirmed =
        co_await showOrvaneInfoDialog<bool>(this, l10n.postPageDeleteMessage(), l10n.postPageDelete(), options);
    if (!self || confirmed != true) co_return;
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> fid = decimalId(m_forumId);
    const std::optional<qint64> pid = decimalId(m_postId);
    if (!auth.uid() || !auth.password() || !fid || !pid) co_return;
    m_deletingPost = true;
    rebuildTitleBar();
    const bool removed =
        co_await OvApiClient::instance().forums().removePost(*auth.uid(), *auth.password(), *fid, *pid);
    if (!self) co_return;
    const AppLocalizations& now = AppLocalizations::forContext(this);
    if (!removed) {
        m_deletingPost = false;
        rebuildTitleBar();
        OrvaneSnackbarService::instance().show(now.postPageDeleteFailed());
        co_return;
    }
    OrvaneSnackbarService::instance().show(now.postPageDeleted());
    ForumDataBus::instance().notifyPostsChanged();
    if (self) self->_leavePost();
}

void ForumPostDetailScreen::_leavePost()
{
    AppRouter* router = appRouterOf(this);
    if (!router) return;
    if (router->canGoBack()) {
        router->back();
    } else if (decimalId(m_forumId)) {
        router->go(QStringLiteral("/forum/") + m_forumId);
    } else {
        router->go(QStringLiteral("/forum"));
    }
}

bool ForumPostDetailScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The author's name opens the author's profile, like the avatar beside it.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QVariant uid = watched->property("forumUserUid");
        if (uid.isValid()) {
            openUser(uid.toString());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- scrolling

void ForumPostDetailScreen::onScrolled()
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    const bool nearBottom = bar->value() >= bar->maximum() - kNearBottomPx;
    if (m_showBackToBottom == !nearBottom) return;
    m_showBackToBottom = !nearBottom;
    m_backToBottom->setVisible(m_showBackToBottom);
}

void ForumPostDetailScreen::_scrollToBottom(bool animated)
{
    QPointer<ForumPostDetailScreen> self(this);
    QTimer::singleShot(0, this, [self, animated] {
        if (!self || !self->m_scroll) return;
        QScrollBar* bar = self->m_scroll->verticalScrollBar();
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
