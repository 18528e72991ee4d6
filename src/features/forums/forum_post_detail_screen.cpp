/*
 * Shows one forum post as a page: a title bar over a body that switches between a loading
 * placeholder, a not-found text and the scrollable post with a reply bar floating over it. The
 * controller holds the data and does the server work; clicks and typing go to it, and its signals
 * come back here to switch the view, redraw the title bar or rebuild the content. The content is
 * thrown away and built anew on a state change, so nothing lasting may live in its widgets, while
 * the reply bar sits outside it and keeps its text. The constructor depends on order: controller,
 * widgets, connections, then start(). Waits for dialogs, the clipboard and the controller go
 * through whileAlive with the page as guard.
 */
#include "features/forums/forum_post_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/forums/forum_attachments_row.h"
#include "features/forums/forum_change_bus.h"
#include "features/forums/forum_comment_section.h"
#include "features/forums/forum_post_pane_button.h"
#include "features/forums/forum_post_texts.h"
#include "features/forums/forum_quick_reply_bar.h"
#include "features/people/profile_picture_widget.h"
#include "features/support/ticket_compose_sheet.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "storage/draft_service.h"
#include "ui/clipboard_text.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/load_state_body.h"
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
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcForumPostPage, "ForumPostDetail")

namespace {

// One opener shared by the pages of the process. It is returned by reference so that
// setComposeOpenerForTests() can assign to it, and it starts out empty, which openComposer() takes
// as the sign to show the real sheet.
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
    // The stretches of 1, 100 and 1 give the child nearly the whole row until it reaches its
    // maximum width; what is left then goes to both sides equally. With 1020 pixels inside the
    // margins and no limit reached, that is about 1000 for the child and 10 on each side.
    row->addWidget(child, 100);
    row->addStretch(1);
    return holder;
}

QLabel* postPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Names, titles and other text from the server pass through here. QLabel's default format
    // would detect markup in them and render it; plain text shows the characters as they are.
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
    // The button has no text of its own, so the tooltip's words also serve as its name for screen
    // readers.
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The form for the running program: it passes the shared instances on to the constructor below,
// which accepts other services in their place. Settings and localizations are not among these
// services and come from their own lookups either way.
ForumPostDetailScreen::ForumPostDetailScreen(QString forumId, QString postId, QWidget* parent)
    : ForumPostDetailScreen(
          std::move(forumId), std::move(postId),
          {AuthState::instance(), OvApiClient::instance(), DraftService::instance(), ForumDataBus::instance()}, parent)
{}

ForumPostDetailScreen::ForumPostDetailScreen(QString forumId, QString postId,
                                             ForumPostDetailController::Services services, QWidget* parent)
    : QWidget(parent),
      m_controller(new ForumPostDetailController(services, std::move(forumId), std::move(postId), this))
{
    setObjectName(QStringLiteral("forumPostDetailScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground, true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Kept as a member so that _onSettingsChanged() can tell a change of this setting from a
    // change of some other one.
    m_markdown = SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true);

    // A grid, not a column: the router lays its back control over the top left corner.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_titleBar = new PageTitleBar(l10n.postPageTitle(), PageTitleBar::Back::router, QString(), this);
    // rebuildTitleBar() puts the post's own title here, which must not be read as markup.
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
        // The target is "<forumId>:<postId>", so post 345 in forum 12 gives "12:345". The
        // separator is a colon, unlike the slash of the draft id. Both ids are read at the click,
        // so after setIds() the report names the post now on the page.
        options.targetId = m_controller->forumId() + QLatin1Char(':') + m_controller->postId();
        options.initialTitle = AppLocalizations::forContext(this).postPageReport();
        // The result is not awaited. A QCoro task starts running when it is called and goes on
        // after its handle is destroyed, so the sheet outlives this handler. The other click
        // handlers that drop a returned task rely on the same.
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

    auto* notFound = new QWidget();
    {
        auto* column = new QVBoxLayout(notFound);
        auto* label = postPlainLabel(l10n.postPageNotFound(), notFound);
        label->setObjectName(QStringLiteral("forumPostNotFound"));
        label->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(label);
        column->addStretch(1);
    }
    // A post that cannot be read is shown as not found.
    m_body = new LoadStateBody({buildLoadingView(), notFound, nullptr, buildShownView()}, this);
    grid->addWidget(m_body, 1, 0);
    grid->setRowStretch(1, 1);

    // The reply bar exists only from this point: buildShownView(), called while the body was being
    // put together, creates it. These connections therefore cannot move above the body.
    MentionTextField* field = m_replyBar->field();
    // Typed text goes to replyEdited(), which leads to a draft save. Text the page sets itself is
    // only recorded, so a draft that was just restored does not count as a new edit.
    connect(field, &QPlainTextEdit::textChanged, this, [this, field] {
        if (m_quietReplyChange)
            m_controller->setReplyText(field->toPlainText());
        else
            m_controller->replyEdited(field->toPlainText());
    });
    // Moving the cursor reports the text too, even when it has not changed. setReplyTextQuietly()
    // also moves the cursor, so the flag has to be tested here as well as above.
    connect(field, &QPlainTextEdit::cursorPositionChanged, this, [this, field] {
        if (!m_quietReplyChange) m_controller->replyEdited(field->toPlainText());
    });
    connect(m_replyBar, &ForumQuickReplyBar::sendRequested, this, [this] { _submitComment(); });
    connect(m_replyBar, &ForumQuickReplyBar::expandRequested, this, [this] { _openExpandedEditor(); });
    connect(&SettingsService::instance(), &SettingsService::changed, this, [this] { _onSettingsChanged(); });

    connect(m_controller, &ForumPostDetailController::loadStarted, this, &ForumPostDetailScreen::showState);
    // The order matters: the widgets are rebuilt before the view is switched, so the content page
    // already matches the controller when it comes up.
    connect(m_controller, &ForumPostDetailController::stateChanged, this, [this] {
        rebuildContent();
        rebuildTitleBar();
        showState();
    });
    connect(m_controller, &ForumPostDetailController::loadFinished, this, &ForumPostDetailScreen::loadFinished);
    connect(m_controller, &ForumPostDetailController::deletingChanged, this, &ForumPostDetailScreen::rebuildTitleBar);
    connect(m_controller, &ForumPostDetailController::submittingChanged, this,
            [this] { m_replyBar->setSubmitting(m_controller->isSubmitting()); });
    connect(m_controller, &ForumPostDetailController::notice, this, &ForumPostDetailScreen::showNotice);
    connect(m_controller, &ForumPostDetailController::postRemoved, this, &ForumPostDetailScreen::_leavePost);
    connect(m_controller, &ForumPostDetailController::replyTextReplaced, this,
            &ForumPostDetailScreen::setReplyTextQuietly);
    connect(m_controller, &ForumPostDetailController::mentionCandidatesChanged, this,
            [this] { m_replyBar->field()->setCandidates(m_controller->mentionCandidates()); });

    // The signals report changes only, so the first look of the title bar and body is set by hand.
    // start() stays last, when the connections that receive its results are in place.
    rebuildTitleBar();
    showState();
    m_controller->start();
}

ForumPostDetailScreen::~ForumPostDetailScreen()
{
    // The controller goes first and saves the reply's last keystrokes; the
    // field's removal must not reach it.
    m_replyBar->field()->disconnect(this);
    // Deleted by hand because the parent's own cleanup would run only in the base class
    // destructors, when this class's members are already gone. The disconnect above drops just the
    // field's connections to this page, lambdas included, since the page is their context object.
    delete m_controller;
    m_controller = nullptr;
}

QWidget* ForumPostDetailScreen::buildLoadingView()
{
    // The placeholder: an avatar with two short lines, a title line, text lines and a block.
    auto* loadingPage = new QWidget();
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
        // The last text line is shorter, at 60 percent of the page's width but at least 120
        // pixels: a width of 640 gives 384, a width of 100 would give 60 and is raised to 120.
        // This runs once from the constructor, so the line does not follow later resizing.
        column->addWidget(new SkeletonBox(std::max(120, int(width() * 0.6)), 14, 4, inner));
        column->addWidget(new SkeletonBox(std::nullopt, 56, 12, inner));
        auto* outer = new QVBoxLayout(loadingPage);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(centredBlock(inner, loadingPage));
        outer->addStretch(1);
    }
    return loadingPage;
}

// Sets m_scroll, m_backToBottom and m_replyBar, which the constructor and later methods use
// without checking. The scroll area stays empty here; rebuildContent() gives it its widget once
// there is a post.
QWidget* ForumPostDetailScreen::buildShownView()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* shownPage = new QWidget();
    {
        // The scroll view, with the quick reply and "Back to bottom" floating over its lower edge.
        auto* overlay = new QGridLayout(shownPage);
        overlay->setContentsMargins(0, 0, 0, 0);
        m_scroll = new QScrollArea(shownPage);
        m_scroll->setObjectName(QStringLiteral("forumPostScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        // The content takes the viewport's width, so long texts wrap instead of running out to the
        // side. That is what allows the horizontal bar to be switched off on the next line.
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        overlay->addWidget(m_scroll, 0, 0);
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScrolled(); });

        auto* floating = new QWidget(shownPage);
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
        m_replyBar = new ForumQuickReplyBar(m_controller->viewerProfile(), floating);
        floatingColumn->addWidget(centredBlock(m_replyBar, floating));
        // Both widgets share grid cell (0, 0). The floating one was created later and is stacked
        // on top, and the bottom alignment keeps it at its own height; without it, it would cover
        // the whole scroll area and take its mouse events.
        overlay->addWidget(floating, 0, 0, Qt::AlignBottom);
    }
    return shownPage;
}

void ForumPostDetailScreen::setComposeOpenerForTests(ComposeOpener opener)
{
    // Holds for the pages of the whole process until it is set again. An empty function brings
    // back the real sheet.
    postComposeOpener() = std::move(opener);
}

QCoro::Task<std::optional<bool>> ForumPostDetailScreen::openComposer(ForumPostComposeSheet::Options options)
{
    // The opener and the forum id are copied into the coroutine's frame. Replacing the opener or
    // pointing the page at another forum while the composer is open then leaves this call's own
    // values alive and unchanged.
    const ComposeOpener opener = postComposeOpener();
    const QString forumId = m_controller->forumId();
    std::optional<bool> published;
    if (opener)
        published = co_await whileAlive(this, opener(this, forumId, std::move(options)));
    else
        published = co_await whileAlive(this, ForumPostComposeSheet::show(this, forumId, std::move(options)));
    co_return published;
}

void ForumPostDetailScreen::setIds(const QString& forumId, const QString& postId)
{
    // No widget is touched here. The emptied reply, the loading view and the new content arrive
    // through the controller's signals.
    m_controller->setIds(forumId, postId);
}

// ---------------------------------------------------------------- the state

void ForumPostDetailScreen::showState()
{
    switch (state()) {
    case State::loading:
        m_body->setState(LoadStateBody::State::loading);
        break;
    case State::notFound:
        // The not-found text was handed to the body as its error page.
        m_body->setState(LoadStateBody::State::error);
        break;
    case State::shown:
        m_body->setState(LoadStateBody::State::content);
        break;
    }
}

void ForumPostDetailScreen::rebuildTitleBar()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool shown = state() == State::shown;
    const std::optional<ForumPost>& post = m_controller->post();
    // There may be no post while loading, so the state is tested before the post is dereferenced.
    // An untitled post keeps the general page title.
    m_titleBar->titleLabel()->setText(shown && !post->title.isEmpty() ? post->title : l10n.postPageTitle());
    m_reportButton->setVisible(shown);
    const bool mayDelete = shown && m_controller->canDeletePost();
    const bool deleting = m_controller->isDeletingPost();
    // Button and spinner take turns: with the right to delete, the button shows while idle and the
    // spinner while deleting. Without that right, or before the post is shown, both stay hidden.
    m_deleteButton->setVisible(mayDelete && !deleting);
    m_deleteButton->setEnabled(!deleting);
    m_deleteSpinner->setVisible(mayDelete && deleting);
}

void ForumPostDetailScreen::_onSettingsChanged()
{
    const bool markdown = SettingsService::instance().getValue<bool>(QStringLiteral("enableMarkdownRendering"), true);
    if (markdown == m_markdown) return;
    // Stored even when no post is on show, because the next rebuildContent() reads it. Only a
    // visible post has to be drawn again at once.
    m_markdown = markdown;
    if (state() == State::shown) rebuildContent();
}

// ---------------------------------------------------------------- the post

void ForumPostDetailScreen::rebuildContent()
{
    // Without a post the old widgets stay where they are; the body shows another page over them in
    // that case. buildPostBody() relies on this check.
    if (!m_controller->post()) return;
    // Read before the exchange because setWidget() moves the scroll bars back to zero. The value
    // is put back at the end, where setValue() limits it to the range the bar has at that moment.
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
    // The scroll area owns its widget and deletes the previous one here, with everything inside
    // it. Pointers into the content must not be kept across a rebuild; m_comments is sound because
    // buildCommentSection() has already pointed it at the new section.
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrollValue);
}

void ForumPostDetailScreen::openUser(const QString& uid)
{
    // A uid that yields no route, or a page that sits in no router, makes the click do nothing.
    const std::optional<QString> route = ForumPostTexts::userRoute(uid);
    if (!route) return;
    if (AppRouter* router = appRouterOf(this)) router->push(*route);
}

QWidget* ForumPostDetailScreen::buildPostBody(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Needs a post, which rebuildContent() has checked. The post and author references belong to
    // the controller and serve only while building; the click handler below takes its own copy of
    // the uid.
    const ForumPost& post = *m_controller->post();
    const std::optional<UserProfile>& author = m_controller->author();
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
    auto* avatar = new ProfilePictureWidget(author ? author->avatar() : std::nullopt, 20, authorRow);
    row->addWidget(avatar);
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    // Until the author's profile is known, or if it never is, the uid stands in for the name. A
    // later stateChanged rebuilds the row with the name.
    auto* name = postPlainLabel(author ? author->username : l10n.postPageUid(post.authorUid), authorRow);
    name->setObjectName(QStringLiteral("forumPostAuthorName"));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    name->setFont(nameFont);
    names->addWidget(name);
    auto* time = postPlainLabel(ForumPostTexts::dateTime(post.createdAt), authorRow);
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
        // A button used as a badge: without focus and transparent to the mouse, it keeps the look
        // but can be neither clicked nor reached with the keyboard.
        pinned->setFocusPolicy(Qt::NoFocus);
        pinned->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(pinned, 0, Qt::AlignTop);
    }
    // Avatar and name look and act clickable only when the uid leads to a profile page.
    if (ForumPostTexts::userRoute(post.authorUid)) {
        const QString uid = post.authorUid;
        avatar->setCursor(Qt::PointingHandCursor);
        name->setCursor(Qt::PointingHandCursor);
        connect(avatar, &ProfilePictureWidget::clicked, this, [this, uid] { openUser(uid); });
        // A QLabel has no signal for a plain click, so the page watches the label's events. The
        // property carries the uid to eventFilter() and also marks the label as one to react to.
        name->installEventFilter(this);
        name->setProperty("forumUserUid", uid);
    }
    column->addWidget(authorRow);

    if (!post.title.isEmpty()) {
        auto* title = postPlainLabel(post.title, body);
        title->setObjectName(QStringLiteral("forumPostTitle"));
        QFont font = title->font();
        font.setBold(true);
        // Scales whatever font the label has, so 10 points become 15.
        font.setPointSizeF(font.pointSizeF() * 1.5);
        title->setFont(font);
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(title);
    }
    QWidget* content = ForumCommentSection::textView(post.content, m_markdown, true, body);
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
    // The number is fixed when the row is built. It stays current because a change of the comments
    // is announced by stateChanged, which builds the row again.
    auto* comments = new KitButton(
        KitButton::Kind::tonal, l10n.postPageComments(QString::number(m_controller->comments().size())), false, holder);
    comments->setObjectName(QStringLiteral("forumPostJumpToComments"));
    comments->setLeadingIcon(kitGlyphIcon(KitGlyph::chatBubble, KitRole::onSecondaryContainer));
    // Goes to the very end of the page, not to the first comment.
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
    if (!m_controller->post()) co_return;
    // Composed before the wait, so a reload in the meantime does not alter what is copied. The
    // localizations are looked up again afterwards instead of holding a reference across the wait.
    const QString text = ForumPostTexts::shareText(*m_controller->post(), AppLocalizations::forContext(this));
    const bool copied = co_await whileAlive(this, copyTextToClipboard(text));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (copied)
        OrvaneSnackbarService::instance().show(l10n.postPageCopied());
    else
        OrvaneSnackbarService::instance().showError(l10n.postPageCopyFailed());
}

QCoro::Task<> ForumPostDetailScreen::_sharePost()
{
    // The desktop has no share facility: the text goes to the clipboard and the user is told so.
    if (!m_controller->post()) co_return;
    // The same text as for copying; only the messages and the log entry differ.
    const QString text = ForumPostTexts::shareText(*m_controller->post(), AppLocalizations::forContext(this));
    const bool copied = co_await whileAlive(this, copyTextToClipboard(text));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (copied) {
        OrvaneSnackbarService::instance().show(l10n.postPageShareCopied());
    } else {
        qCWarning(lcForumPostPage) << "share post failed";
        OrvaneSnackbarService::instance().showError(l10n.postPageShareFailed());
    }
}

QCoro::Task<> ForumPostDetailScreen::_deletePost()
{
    if (m_controller->isDeletingPost()) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {{l10n.postPageCancel(), false, false, false}, {l10n.postPageDelete(), true, true, true}};
    const std::optional<bool> confirmed = co_await whileAlive(
        this, showOrvaneInfoDialog<bool>(this, l10n.postPageDeleteMessage(), l10n.postPageDelete(), options));
    // Closing the dialog without an answer gives no value, and an empty optional also differs from
    // true. Both that and Cancel end here.
    if (confirmed != true) co_return;
    // There is no result to look at: the controller reports success or failure through notice()
    // and asks the page to leave through postRemoved().
    co_await whileAlive(this, m_controller->deletePost());
}

void ForumPostDetailScreen::_leavePost()
{
    AppRouter* router = appRouterOf(this);
    if (!router) return;
    // Prefers the page the user came from. Without a history it opens the post's forum, so "12"
    // leads to "/forum/12", but an id that is not made of digits, such as "abc", leads to the
    // forum list.
    if (router->canGoBack()) {
        router->back();
    } else if (ForumPostDetailController::decimalId(m_controller->forumId())) {
        router->go(QStringLiteral("/forum/") + m_controller->forumId());
    } else {
        router->go(QStringLiteral("/forum"));
    }
}

bool ForumPostDetailScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The author's name opens the author's profile, like the avatar beside it.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The property decides, not the widget: a watched label without it falls through to the
        // base class. A handled release returns true and goes no further.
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
    // With a maximum of 1000 and a margin of 100, for example, values from 900 up count as near
    // the bottom. Content that fits the view has a maximum of 0 and so counts as near too.
    const bool nearBottom = bar->value() >= bar->maximum() - kNearBottomPx;
    // Runs for each step of a scroll, so the button is touched only when the answer changes.
    if (m_showBackToBottom == !nearBottom) return;
    m_showBackToBottom = !nearBottom;
    m_backToBottom->setVisible(m_showBackToBottom);
}

void ForumPostDetailScreen::_scrollToBottom(bool animated)
{
    QPointer<ForumPostDetailScreen> self(this);
    // Waits for the next turn of the event loop, so that layout work already queued can settle
    // before the bar's maximum is read. The page is the timer's context, so the call is dropped if
    // the page is destroyed first.
    QTimer::singleShot(0, this, [self, animated] {
        if (!self || !self->m_scroll) return;
        QScrollBar* bar = self->m_scroll->verticalScrollBar();
        if (!animated) {
            bar->setValue(bar->maximum());
            return;
        }
        // With no start value set, the animation begins at the bar's current position. It is the
        // bar's child, so it goes with the bar if that is deleted midway, and otherwise deletes
        // itself when it stops. Its steps change the bar's value and therefore pass through
        // onScrolled().
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// ---------------------------------------------------------------- comments and the quick reply

QWidget* ForumPostDetailScreen::buildCommentSection(QWidget* parent)
{
    QPointer<ForumPostDetailScreen> self(this);
    // The section receives copies of the comments and of the set being deleted, and it follows the
    // controller only by being rebuilt. The right to delete is instead asked of the controller
    // whenever the callback is called.
    ForumCommentSection::Inputs inputs;
    inputs.comments = m_controller->comments();
    inputs.deleting = m_controller->commentsBeingDeleted();
    inputs.markdown = m_markdown;
    inputs.mayDelete = [self](const ForumComment& comment) {
        return self && self->m_controller->canDeleteComment(comment);
    };
    inputs.onDelete = [self](const QString& commentId) {
        if (self) self->_deleteComment(commentId);
    };
    inputs.onOpenUser = [self](const QString& uid) {
        if (self) self->openUser(uid);
    };
    m_comments = new ForumCommentSection(std::move(inputs), parent);
    return m_comments;
}

QList<QWidget*> ForumPostDetailScreen::commentCards() const
{
    // Empty until the first content has been built.
    return m_comments ? m_comments->cards() : QList<QWidget*>();
}

MentionTextField* ForumPostDetailScreen::replyField() const
{
    return m_replyBar->field();
}

QToolButton* ForumPostDetailScreen::sendButton() const
{
    return m_replyBar->sendButton();
}

QToolButton* ForumPostDetailScreen::expandButton() const
{
    return m_replyBar->expandButton();
}

void ForumPostDetailScreen::showNotice(ForumPostDetailController::Notice notice)
{
    using Notice = ForumPostDetailController::Notice;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    // Without a default case, compilers can warn when Notice gains a value that has no message
    // here.
    switch (notice) {
    case Notice::postDeleted:
        snackbar.show(l10n.postPageDeleted());
        break;
    case Notice::postDeleteFailed:
        snackbar.show(l10n.postPageDeleteFailed());
        break;
    case Notice::commentDeleted:
        snackbar.show(l10n.postPageCommentDeleted());
        break;
    case Notice::commentDeleteFailed:
        snackbar.show(l10n.postPageCommentDeleteFailed());
        break;
    case Notice::replySent:
        snackbar.show(l10n.postPageCommentPosted());
        break;
    case Notice::replyFailed:
        snackbar.show(l10n.postPageCommentFailed());
        break;
    }
}

// The id is taken by value because the wait for the dialog can outlast the comment card it came
// from: a rebuild meanwhile deletes that card.
QCoro::Task<> ForumPostDetailScreen::_deleteComment(QString commentId)
{
    // A comment already being deleted gets no second dialog.
    if (m_controller->commentsBeingDeleted().contains(commentId)) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {{l10n.postPageCancel(), false, false, false}, {l10n.postPageDeleteComment(), true, true, true}};
    const std::optional<bool> confirmed =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, l10n.postPageDeleteCommentMessage(),
                                                             l10n.postPageDeleteComment(), options));
    if (confirmed != true) co_return;
    co_await whileAlive(this, m_controller->deleteComment(std::move(commentId)));
}

QCoro::Task<> ForumPostDetailScreen::_submitComment()
{
    // Not a coroutine itself: it passes on the controller's task. The text is read at the moment
    // of sending, and the field is emptied later through replyTextReplaced().
    return m_controller->submitComment(m_replyBar->field()->toPlainText());
}

QCoro::Task<> ForumPostDetailScreen::_openExpandedEditor()
{
    QPointer<ForumPostDetailScreen> self(this);
    ForumPostComposeSheet::Options options;
    options.initialContent = m_replyBar->field()->toPlainText();
    options.isReply = true;
    options.postId = m_controller->postId();
    // The composer passes its text back while it is open, so the quick reply holds the same words
    // when it closes without sending. The guarded pointer covers a call that comes after the page
    // is gone. The quiet flag is left off on purpose of saving: the change goes through
    // replyEdited().
    options.onContentChanged = [self](const QString& content) {
        if (!self) return;
        // Mirrored text is saved like typed text.
        MentionTextField* field = self->m_replyBar->field();
        field->setPlainText(content);
        // setPlainText() puts the cursor at the start, so it is moved to the end, where typing
        // would go on.
        QTextCursor cursor = field->textCursor();
        cursor.movePosition(QTextCursor::End);
        field->setTextCursor(cursor);
    };
    // Tells whether the page still shows the same post after the wait. If it was 3 here and
    // setIds() has since made it 4, the sent reply belonged to the old post, and the reply now in
    // the field must be left alone.
    const quint64 generation = m_controller->idGeneration();
    const std::optional<bool> published = co_await whileAlive(this, openComposer(std::move(options)));
    if (published != true || generation != m_controller->idGeneration()) co_return;
    co_await whileAlive(this, m_controller->replySentByComposer());
}

void ForumPostDetailScreen::setReplyTextQuietly(const QString& text)
{
    MentionTextField* field = m_replyBar->field();
    // The flag has to cover both the text and the cursor change, because each signal reaches its
    // handler before the call that caused it returns. The text still goes to the controller
    // through setReplyText(), so its copy matches the field. An early return added in between
    // would leave the flag set and stop typed text from being saved.
    m_quietReplyChange = true;
    field->setPlainText(text);
    QTextCursor cursor = field->textCursor();
    cursor.movePosition(QTextCursor::End);
    field->setTextCursor(cursor);
    m_quietReplyChange = false;
}
