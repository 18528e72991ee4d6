// The lower half of the post page: the comment list with its deletion, and
// the floating quick reply with mentions and its draft.
#include "features/forums/forum_post_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/forums/forum_change_bus.h"
#include "features/people/profile_picture_widget.h"
#include "session/auth_state.h"
#include "storage/draft_service.h"
#include "ui/divider_line.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The macro only declares the category; one source file has to define it, as Q_LOGGING_CATEGORY
// does in forum_post_detail_controller.cpp.
Q_DECLARE_LOGGING_CATEGORY(lcForumPostDetail)

namespace {

// Loading, saving and clearing the reply draft must all name the same kind. The controller uses an
// equal literal, so changing one of them alone would leave stored drafts unfound by the other.
const QString kCommentDraftKind = QStringLiteral("forum_comment");

// QLabel guesses the format by default and would render a user name that looks like markup as rich
// text. The plain format is set before the text, so nothing is interpreted.
QLabel* commentPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

// ---------------------------------------------------------------- the list

QWidget* ForumPostDetailScreen::buildCommentSection(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("forumPostComments"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* heading = new QHBoxLayout();
    heading->setSpacing(12);
    // Heading and list are a snapshot of m_comments taken while building. A later change to the
    // list shows once the section is built again, which is why _deleteComment() calls
    // rebuildContent().
    auto* count = commentPlainLabel(l10n.postPageComments(QString::number(m_comments.size())), section);
    count->setObjectName(QStringLiteral("forumPostCommentCount"));
    QFont countFont = count->font();
    countFont.setWeight(QFont::DemiBold);
    count->setFont(countFont);
    heading->addWidget(count);
    auto* divider = dividerLine(section);
    // The stretch gives the line all the width that the count label leaves.
    heading->addWidget(divider, 1);
    column->addLayout(heading);

    // The cards must stay direct children of this widget, because commentCards() does not search
    // deeper.
    m_commentsHost = new QWidget(section);
    auto* list = new QVBoxLayout(m_commentsHost);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    if (m_comments.isEmpty()) {
        auto* empty = new QWidget(m_commentsHost);
        empty->setObjectName(QStringLiteral("forumPostNoComments"));
        auto* emptyColumn = new QVBoxLayout(empty);
        emptyColumn->setContentsMargins(0, 24, 0, 24);
        auto* icon = new QLabel(empty);
        QColor faded = KitStyle::color(this, KitRole::onSurfaceVariant);
        faded.setAlphaF(0.4);
        icon->setPixmap(kitGlyphIcon(KitGlyph::chatBubble, faded, 40).pixmap(40, 40));
        icon->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(icon);
        auto* text = commentPlainLabel(l10n.postPageNoComments(), empty);
        text->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(text);
        list->addWidget(empty);
    } else {
        // as_const keeps the loop from detaching the implicitly shared list, which would copy it.
        for (const CommentData& data : std::as_const(m_comments))
            list->addWidget(buildCommentCard(data, m_commentsHost));
    }
    column->addWidget(m_commentsHost);
    return section;
}

// Finds the cards by the property buildCommentCard() sets instead of keeping a second list that
// could drift from the widgets. The "no comments" placeholder is a direct child too, but lacks the
// property and is skipped.
QList<QWidget*> ForumPostDetailScreen::commentCards() const
{
    // Before the section is first built there is no host, and the answer is an empty list.
    if (!m_commentsHost) return {};
    QList<QWidget*> cards;
    for (QWidget* child : m_commentsHost->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property("forumCommentId").isValid()) cards << child;
    }
    return cards;
}

// Builds one comment's row from the data as it stands now: avatar, author line with the delete
// control, and content. The busy state is read from m_deletingComments, so showing or removing the
// spinner takes a rebuild, not a change to the card.
QWidget* ForumPostDetailScreen::buildCommentCard(const CommentData& data, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const ForumComment& comment = data.comment;
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("forumCommentCard"));
    // This property marks the widget as a card for commentCards().
    card->setProperty("forumCommentId", comment.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(4, 8, 4, 8);
    row->setSpacing(10);

    auto* avatar = new ProfilePictureWidget(data.profile ? data.profile->avatar() : std::nullopt, 16, card);
    // The avatar reacts to clicks only when userRoute() yields something for the author's uid.
    if (userRoute(comment.authorUid)) {
        avatar->setCursor(Qt::PointingHandCursor);
        // The id is copied because comment refers into m_comments, which a reload or deletion may
        // change long before the click.
        const QString uid = comment.authorUid;
        connect(avatar, &ProfilePictureWidget::clicked, this, [this, uid] { openUser(uid); });
    }
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* heading = new QHBoxLayout();
    heading->setSpacing(6);
    // Without a loaded profile the author is named by the uid, so the row still tells who wrote
    // it.
    auto* name = commentPlainLabel(data.profile ? data.profile->username : l10n.postPageUid(comment.authorUid), card);
    name->setObjectName(QStringLiteral("forumCommentAuthor"));
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    heading->addWidget(name);
    heading->addStretch(1);
    // Viewers without the right get neither button nor spinner. While a deletion runs, the spinner
    // takes the button's place, so it cannot be started twice from the card.
    if (_canDeleteComment(comment)) {
        const bool busy = m_deletingComments.contains(comment.id);
        if (busy) {
            auto* spinner = new InlineLoadingIndicator(16, 0, card);
            spinner->setObjectName(QStringLiteral("forumCommentDeleting"));
            heading->addWidget(spinner);
        } else {
            auto* remove = iconButton(KitGlyph::deleteOutline, l10n.postPageDeleteComment(), card);
            remove->setObjectName(QStringLiteral("forumCommentDelete"));
            const QString id = comment.id;
            // The returned task is dropped on purpose: a QCoro task starts at once and runs on
            // without its handle. The id is captured by value because the rebuild inside
            // _deleteComment() may replace this card.
            connect(remove, &QToolButton::clicked, this, [this, id] { _deleteComment(id); });
            heading->addWidget(remove);
        }
    }
    // The relative time is computed once here and does not advance until the card is built again.
    auto* time = commentPlainLabel(_formatRelativeTime(comment.createdAt, QDateTime::currentDateTime(), l10n), card);
    time->setObjectName(QStringLiteral("forumCommentTime"));
    QPalette muted = time->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    time->setPalette(muted);
    heading->addWidget(time);
    column->addLayout(heading);
    QWidget* content = buildContentView(comment.content, false, card);
    content->setObjectName(QStringLiteral("forumCommentText"));
    column->addWidget(content);
    row->addLayout(column, 1);
    return card;
}

// Asks for confirmation, marks the comment busy, removes it on the server and then updates list,
// message and listeners. The id is taken by value because a reference could dangle once the
// coroutine has suspended.
QCoro::Task<> ForumPostDetailScreen::_deleteComment(QString commentId)
{
    if (m_deletingComments.contains(commentId)) co_return;
    // The page may be destroyed during any wait below, so self is checked after each co_await
    // before a member is touched.
    QPointer<ForumPostDetailScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {{l10n.postPageCancel(), false, false, false}, {l10n.postPageDeleteComment(), true, true, true}};
    const std::optional<bool> confirmed = co_await showOrvaneInfoDialog<bool>(this, l10n.postPageDeleteCommentMessage(),
                                                                              l10n.postPageDeleteComment(), options);
    // Comparing with true covers both other outcomes: an explicit cancel (false) and a dialog
    // closed without an answer (none).
    if (!self || confirmed != true) co_return;
    // The session is read after the dialog, since it may have ended while the question was open.
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> fid = decimalId(m_forumId);
    const std::optional<qint64> pid = decimalId(m_postId);
    if (!auth.uid() || !auth.password() || !fid || !pid) co_return;
    // The generation tells later whether the page moved to another post during the request. The
    // post id is copied for the same reason.
    const quint64 generation = m_idGeneration;
    const QString postId = m_postId;
    // The id goes in before the rebuild, so that the new card is built with its spinner.
    m_deletingComments.insert(commentId);
    rebuildContent();
    const bool removed =
        co_await OvApiClient::instance().forums().removeComment(*auth.uid(), *auth.password(), *fid, *pid, commentId);
    if (!self) co_return;
    // This comes before the generation check, so the id does not stay marked as busy when the page
    // has moved on.
    m_deletingComments.remove(commentId);
    if (generation != m_idGeneration) co_return; // another post is shown now
    if (removed) {
        // The entry is looked up by id because the list may have been reloaded during the wait, so
        // a remembered position could point at another comment.
        m_comments.erase(std::remove_if(m_comments.begin(), m_comments.end(),
                                        [&](const CommentData& data) { return data.comment.id == commentId; }),
                         m_comments.end());
    }
    // Needed after a failure as well: it swaps the spinner back for the delete button.
    rebuildContent();
    // Texts are fetched again because the first lookup dates from before the waits.
    const AppLocalizations& now = AppLocalizations::forContext(this);
    OrvaneSnackbarService::instance().show(removed ? now.postPageCommentDeleted() : now.postPageCommentDeleteFailed());
    if (removed) ForumDataBus::instance().notifyPostsChanged(postId);
}

// ---------------------------------------------------------------- the quick reply

QWidget* ForumPostDetailScreen::buildQuickReplyBar(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("forumQuickReply"));
    bar->setMinimumHeight(54);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    // The bar's colours are fixed into its style sheet here, so other colours need a new bar or a
    // new sheet.
    const QColor fill = KitStyle::color(this, KitRole::surfaceContainerHigh);
    const QColor edge = KitStyle::color(this, KitRole::outlineVariant);
    // The id selector keeps border and fill off the child widgets. The radius of 27 is half the
    // minimum height of 54, which makes the ends of a one-line bar full half circles. HexArgb
    // keeps any transparency of the colours.
    bar->setStyleSheet(QStringLiteral("#forumQuickReply { background: %1; border: 1px solid %2; border-radius: 27px; }")
                           .arg(fill.name(QColor::HexArgb), edge.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 8, 6);
    row->setSpacing(6);

    const auto& profile = AuthState::instance().profile();
    auto* avatar = new ProfilePictureWidget(profile ? profile->avatar() : std::nullopt, 16, bar);
    row->addWidget(avatar, 0, Qt::AlignVCenter);

    m_replyField = new MentionTextField(bar);
    m_replyField->setObjectName(QStringLiteral("forumReplyField"));
    m_replyField->setPlaceholderText(l10n.postPageReplyHint());
    m_replyField->setFrameShape(QFrame::NoFrame);
    // Lets the rounded fill of the bar show through instead of a rectangle of the field's own.
    m_replyField->setStyleSheet(QStringLiteral("background: transparent;"));
    QFont font = m_replyField->font();
    font.setPixelSize(14);
    m_replyField->setFont(font);
    m_replyField->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_replyField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row->addWidget(m_replyField, 1);

    m_expandButton = iconButton(KitGlyph::fullscreen, l10n.postPageExpandEditor(), bar);
    m_expandButton->setObjectName(QStringLiteral("forumReplyExpand"));
    connect(m_expandButton, &QToolButton::clicked, this, [this] { _openExpandedEditor(); });
    row->addWidget(m_expandButton);

    m_sendButton = iconButton(KitGlyph::send, l10n.postPageSend(), bar);
    m_sendButton->setObjectName(QStringLiteral("forumReplySend"));
    m_sendButton->setIcon(kitGlyphIcon(KitGlyph::send, KitRole::primary));
    connect(m_sendButton, &QToolButton::clicked, this, [this] { _submitComment(); });
    row->addWidget(m_sendButton);
    // Button and spinner share the end of the row, and _submitComment() shows one of them at a
    // time.
    m_sendSpinner = new InlineLoadingIndicator(18, 0, bar);
    m_sendSpinner->setVisible(false);
    row->addWidget(m_sendSpinner);
    // Must come after the field exists and has its font, since the height is derived from both.
    updateReplyHeight();
    return bar;
}

// Sets the field's height from its laid-out lines. With a line spacing of 17 and a document margin
// of 4, two lines give 2 * 17 + 12 = 46 pixels; seven lines are clamped to five and give 97, and
// the rest scrolls.
void ForumPostDetailScreen::updateReplyHeight()
{
    // One line, growing up to five.
    const QFontMetrics metrics(m_replyField->font());
    int lines = 0;
    // A block is one paragraph and may wrap: one wrapped over three lines plus an empty one make
    // four. A block not laid out yet reports zero lines and is counted as one.
    for (QTextBlock block = m_replyField->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 5);
    // The document margin applies above and below, hence twice; four more pixels are added as
    // slack.
    const int margins = int(m_replyField->document()->documentMargin() * 2) + 4;
    m_replyField->setFixedHeight(lines * metrics.lineSpacing() + margins);
}

QCoro::Task<> ForumPostDetailScreen::_submitComment()
{
    // One reply at a time: a second click while the first is on its way does nothing.
    if (m_submitting) co_return;
    // Surrounding white space is not sent, and a reply made of nothing else is ignored without a
    // message.
    const QString text = m_replyField->toPlainText().trimmed();
    if (text.isEmpty()) co_return;
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> fid = decimalId(m_forumId);
    const std::optional<qint64> pid = decimalId(m_postId);
    if (!auth.uid() || !auth.password() || !fid || !pid) co_return;
    QPointer<ForumPostDetailScreen> self(this);
    // Draft id and post id are fixed before the wait, so the clean-up concerns the post that was
    // answered even if the page shows another one by then.
    const QString draftId = _commentDraftId();
    const QString postId = m_postId;
    m_submitting = true;
    m_sendButton->setVisible(false);
    m_sendSpinner->setVisible(true);
    bool accepted = false;
    // An exception counts as a refused reply. If it escaped, m_submitting would stay true and
    // block every further send, with the spinner still showing.
    try {
        accepted =
            co_await OvApiClient::instance().forums().addComment(*auth.uid(), *auth.password(), *fid, *pid, text);
    } catch (const std::exception& e) {
        qCWarning(lcForumPostDetail) << "_submitComment failed" << e.what();
    }
    if (!self) co_return;
    m_submitting = false;
    m_sendButton->setVisible(true);
    m_sendSpinner->setVisible(false);
    // On failure the text stays in the field and the draft is left alone, so the user can send
    // again.
    if (!accepted) {
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).postPageCommentFailed());
        co_return;
    }
    // The order matters: the timer is stopped first, because a save firing after clearDraft()
    // would store a draft again. The field is then emptied quietly, so that this does not count as
    // typing.
    cancelDraftSave();
    setReplyTextQuietly(QString());
    co_await DraftService::instance().clearDraft(kCommentDraftKind, draftId);
    if (!self) co_return;
    OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).postPageCommentPosted());
    // The reload fetches the list from the server, so the new comment appears with the data stored
    // there. Listeners are told afterwards.
    co_await _loadData();
    if (!self) co_return;
    ForumDataBus::instance().notifyPostsChanged(postId);
}

// Hands the current reply to the large editor and mirrors what is typed there back into the small
// field, so closing the editor without publishing loses nothing.
QCoro::Task<> ForumPostDetailScreen::_openExpandedEditor()
{
    QPointer<ForumPostDetailScreen> self(this);
    ForumPostComposeSheet::Options options;
    options.initialContent = m_replyField->toPlainText();
    options.isReply = true;
    options.postId = m_postId;
    // The callback holds the guarded pointer, not this, because the editor may still call it after
    // the page is gone.
    options.onContentChanged = [self](const QString& content) {
        if (!self || !self->m_replyField) return;
        // Mirrored text is saved like typed text.
        self->m_replyField->setPlainText(content);
        // setPlainText() puts the cursor at the start; moving it to the end lets typing continue
        // where the text stops.
        QTextCursor cursor = self->m_replyField->textCursor();
        cursor.movePosition(QTextCursor::End);
        self->m_replyField->setTextCursor(cursor);
    };
    const QString postId = m_postId;
    const quint64 generation = m_idGeneration;
    const std::optional<bool> published = co_await openComposer(std::move(options));
    // Only true goes on. False and none leave field and draft as mirrored, and a changed
    // generation means the field now belongs to another post.
    if (!self || published != true || generation != m_idGeneration) co_return;
    // The composer now owns the shared draft: it removes it when its send
    // succeeds and writes the reply back when the send fails. Neither a save
    // still pending from the mirrored text nor the clearing below may touch it.
    cancelDraftSave();
    setReplyTextQuietly(QString());
    co_await _loadData();
    if (!self) co_return;
    ForumDataBus::instance().notifyPostsChanged(postId);
}

// ---------------------------------------------------------------- mention candidates

QCoro::Task<> ForumPostDetailScreen::_loadMentionUsers()
{
    const AuthState& auth = AuthState::instance();
    // No post can be answered under ids that are not numbers: nothing to ask.
    if (!auth.uid() || !auth.password() || !decimalId(m_forumId) || !decimalId(m_postId)) co_return;
    QPointer<ForumPostDetailScreen> self(this);
    OvApiClient& api = OvApiClient::instance();
    // Two requests follow each other: the candidates, then the base address needed for their
    // avatar links. The field keeps its former candidates until the whole new list is ready.
    const QList<OvJson> candidates = co_await api.messages().getMentionCandidates(*auth.uid(), *auth.password());
    if (!self) co_return;
    const QString base = co_await api.transport().getBaseUrl();
    if (!self) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QList<MentionUser> users;
    for (const OvJson& entry : candidates) {
        if (!entry.is_object()) continue;
        const auto uidValue = entry.find("uid");
        // The server sends numbers; anything else cannot be mentioned.
        if (uidValue == entry.end() || !uidValue->is_number_integer()) continue;
        const QString uid = QString::number(uidValue->get<qint64>());
        // A missing name, or one that is not a string, is replaced by a text made from the uid, so
        // the user can still be mentioned.
        const auto nameValue = entry.find("username");
        const QString name = nameValue != entry.end() && nameValue->is_string() ? fromStd(nameValue->get<std::string>())
                                                                                : l10n.postPageUserFallback(uid);
        // For uid 42 the link is the base address followed by /avatar/get_avatar/user/42.
        users.append({uid, name, base + QStringLiteral("/avatar/get_avatar/user/") + uid});
    }
    m_replyField->setCandidates(users);
}

// ---------------------------------------------------------------- the reply draft

QCoro::Task<> ForumPostDetailScreen::_restoreCommentDraft()
{
    QPointer<ForumPostDetailScreen> self(this);
    // Remembered so that a draft loaded for one post is not put into the field after the page
    // switched to another.
    const quint64 generation = m_idGeneration;
    const std::optional<OvJson> draft =
        co_await DraftService::instance().loadDraft(kCommentDraftKind, _commentDraftId());
    if (!self || generation != m_idGeneration || !draft || !draft->is_object()) co_return;
    // A draft that arrives after the user began typing is dropped.
    if (!m_replyField->toPlainText().isEmpty()) co_return;
    const auto content = draft->find("content");
    // The type is tested first because get<std::string>() throws on any other JSON type.
    if (content == draft->end() || !content->is_string()) co_return;
    const QString text = fromStd(content->get<std::string>());
    if (text.isEmpty()) co_return;
    // Set quietly, as restoring a stored draft is no edit that would need saving again.
    setReplyTextQuietly(text);
}

void ForumPostDetailScreen::_scheduleCommentDraftSave()
{
    // Starting a running timer begins its interval anew, so the save waits for a pause in typing
    // instead of following each key.
    m_draftTimer->start();
}

void ForumPostDetailScreen::cancelDraftSave()
{
    m_draftTimer->stop();
}

// Stores the text untrimmed under the draft id valid at this moment, so a pending save has to be
// written or cancelled before the page takes other ids. An emptied field is stored as an empty
// string, which _restoreCommentDraft() ignores.
void ForumPostDetailScreen::_saveCommentDraft()
{
    OvJson data = OvJson::object();
    data["content"] = toStd(m_replyField->toPlainText());
    DraftService::instance().saveDraft(kCommentDraftKind, _commentDraftId(), std::move(data));
}

// Replaces the text with m_quietReplyChange raised. The field signals its change during
// setPlainText(), so the flag must be up before that call and down again afterwards, or later
// typing would pass as quiet too.
void ForumPostDetailScreen::setReplyTextQuietly(const QString& text)
{
    m_quietReplyChange = true;
    m_replyField->setPlainText(text);
    QTextCursor cursor = m_replyField->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_replyField->setTextCursor(cursor);
    m_quietReplyChange = false;
}
