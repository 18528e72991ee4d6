/*
 * Shows a forum post as a card with its author, a preview of its content, its attachments and the
 * latest comment. The constructor and setInputs() draw what the inputs hold at once; _loadData()
 * then gets profiles and comments, stores them and draws again. A generation counter lets only the
 * newest load write to the card. Requests are shared between cards through two static maps, so
 * cards that need the same data wait for one request. The maps have no lock, so all of this
 * belongs on the GUI thread.
 */
#include "features/forums/forum_post_card.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/forums/forum_attachments_row.h"
#include "features/forums/forum_change_bus.h"
#include "features/forums/forum_shared_request.h"
#include "features/forums/forum_sticker_text.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/messages/stickers/sticker_patterns.h"
#include "features/people/profile_picture_widget.h"
#include "features/support/ticket_compose_sheet.h"
#include "ui/elided_label.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/symbol_icons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcForumPostCard, "ForumPostCard")

namespace {

using CommentsRequest = ForumSharedRequest<QList<ForumComment>>;
using AuthorRequest = ForumSharedRequest<std::optional<UserProfile>>;

// Used for painting and for the hit test in mouseReleaseEvent(), so that the area that takes a tap
// matches the drawn corners.
constexpr qreal kCardRadius = 20;
constexpr int kCardAvatarRadius = 16;
constexpr int kCommenterAvatarRadius = 12;
constexpr int kCardStickerSize = 96;

// The comments request of each post, pending or finished, by "<forum id>/<post id>".
QHash<QString, std::shared_ptr<CommentsRequest>>& commentRequests()
{
    // Finished entries stay, which makes this map the comment cache as well. An entry leaves when
    // its request fails, when its post changes, when fetchComments() finds the map full, or on a
    // reset.
    static QHash<QString, std::shared_ptr<CommentsRequest>> requests;
    return requests;
}

// The profile requests that are running, by user id.
QHash<qint64, std::shared_ptr<AuthorRequest>>& authorRequests()
{
    // Unlike the comment map, an entry here lasts only until its request ends; the finished
    // profile is kept in the ForumAuthorCache of the cards that asked.
    static QHash<qint64, std::shared_ptr<AuthorRequest>> requests;
    return requests;
}

QString commentKey(qint64 forumId, qint64 postId)
{
    // The slash keeps the pairs apart: forum 1 with post 23 and forum 12 with post 3 would
    // otherwise both give "123".
    return QString::number(forumId) + u'/' + QString::number(postId);
}

// The arguments are taken by value because fetchComments() returns without waiting; references to
// its locals would dangle after the first suspension.
QCoro::Task<> runCommentsRequest(QString key, qint64 forumId, qint64 postId, std::shared_ptr<CommentsRequest> request)
{
    const std::optional<QList<ForumComment>> comments =
        co_await OvApiClient::instance().forums().getAllCommentsOrFailure(forumId, postId);
    // A failure is not kept: the next card asks again. The entry may already
    // have been replaced (the cache was emptied meanwhile); leave that one.
    if (!comments && commentRequests().value(key) == request) commentRequests().remove(key);
    // Reached after a failure too, with an empty list, so that no waiting card is left hanging. A
    // failed entry is already out of the map by now, so a card that asks from here on starts a new
    // request.
    request->finish(comments.value_or(QList<ForumComment>{}));
}

std::shared_ptr<CommentsRequest> fetchComments(qint64 forumId, qint64 postId)
{
    const QString key = commentKey(forumId, postId);
    auto& requests = commentRequests();
    if (const auto it = requests.constFind(key); it != requests.constEnd()) return *it;
    // A full map is emptied as a whole, not entry by entry. Requests still running survive this,
    // since their coroutines and the cards waiting for them share ownership. The lookup comes
    // first, so a hit never clears anything.
    if (requests.size() >= ForumPostCard::kCommentCacheLimit) requests.clear();
    auto request = std::make_shared<CommentsRequest>();
    requests.insert(key, request);
    // The returned task is dropped; a QCoro coroutine runs on without it.
    runCommentsRequest(key, forumId, postId, request);
    return request;
}

QCoro::Task<> runAuthorRequest(qint64 uid, std::shared_ptr<AuthorRequest> request)
{
    // A failure is logged by the request and gives no profile.
    const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUid(uid);
    // Only this request's own entry is removed: after a reset the map may hold a newer request for
    // the same uid, and that one has to stay.
    if (authorRequests().value(uid) == request) authorRequests().remove(uid);
    request->finish(profile);
}

std::shared_ptr<AuthorRequest> fetchAuthor(qint64 uid)
{
    auto& requests = authorRequests();
    if (const auto it = requests.constFind(uid); it != requests.constEnd()) return *it;
    auto request = std::make_shared<AuthorRequest>();
    // Inserted before the start, because the coroutine begins at once. Were it to end without
    // suspending, a later insert would leave a finished request among the running ones for good.
    requests.insert(uid, request);
    runAuthorRequest(uid, request);
    return request;
}

// The profile of uid: from the owner's cache, else asked for (when the uid is
// a number) and written into the cache, also when there is none.
QCoro::Task<std::optional<UserProfile>> cardProfileFor(QString uid, std::shared_ptr<ForumAuthorCache> cache)
{
    // A stored empty profile is a hit too, so a user without one is not asked for again through
    // this cache.
    if (const auto it = cache->constFind(uid); it != cache->constEnd()) {
        const std::optional<UserProfile> known = *it;
        co_return known;
    }
    bool ok = false;
    const qint64 number = uid.toLongLong(&ok);
    // A uid that is no number costs no request, and nothing is cached for it.
    if (!ok) co_return std::nullopt;
    const std::optional<UserProfile> profile = co_await AuthorRequest::result(fetchAuthor(number));
    // Several cards that share a cache may have waited for the same request; each writes the same
    // result, and insert() just replaces the entry.
    cache->insert(uid, profile);
    co_return profile;
}

QString profileName(const AppLocalizations& l10n, const std::optional<UserProfile>& profile, const QString& uid)
{
    // A profile with an empty name is treated like a missing one, so the label never stays blank
    // for lack of a name.
    if (profile && !profile->username.isEmpty()) return profile->username;
    return l10n.forumCardUidFallback(uid);
}

void setRoleColor(QWidget* widget, KitRole role, QWidget* context)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(context, role));
    widget->setPalette(palette);
}

// The latest comment's box: low surface colour, a thin outline.
class LatestCommentBox : public QWidget
{
public:
    explicit LatestCommentBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(KitStyle::withAlpha(KitStyle::color(this, KitRole::outlineVariant), 0.5), 1));
        painter.setBrush(KitStyle::color(this, KitRole::surfaceContainerLow));
        // The inset of half a pixel puts the outline, 1 wide, fully inside the widget; on the bare
        // edge its outer half would be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// What one load found out.
struct PostCardValues {
    std::optional<UserProfile> author;
    qint64 commentCount = 0;
    std::optional<QString> latestUid;
    std::optional<QString> latestText;
    std::optional<UserProfile> latestCommenter;
};

// Gathers the values without touching the card, so a load shows either its whole result or nothing
// of it. Post and cache are taken by value because the card may get new inputs, or be gone, while
// this waits.
QCoro::Task<PostCardValues> loadCardValues(ForumPost post, std::shared_ptr<ForumAuthorCache> cache)
{
    PostCardValues values;
    values.commentCount = post.commentCount;
    values.latestUid = post.lastCommentUid;
    values.latestText = post.lastCommentContent;

    bool forumOk = false;
    bool postOk = false;
    const qint64 forumId = post.forumId.toLongLong(&forumOk);
    const qint64 postId = post.id.toLongLong(&postOk);

    values.author = co_await cardProfileFor(post.authorUid, cache);

    // Comments are fetched only when the post itself lacks the uid or the text of its last
    // comment. The fetched list then also overrides the count: a post that says 5 but comes with 7
    // comments shows 7. The last element is taken as the latest, which relies on the list running
    // from oldest to newest. With ids that are no numbers, the post's own values stand.
    if ((!values.latestUid || !values.latestText) && forumOk && postOk) {
        const QList<ForumComment> comments = co_await CommentsRequest::result(fetchComments(forumId, postId));
        values.commentCount = comments.size();
        if (!comments.isEmpty()) {
            values.latestUid = comments.last().authorUid;
            values.latestText = comments.last().content;
        }
    }

    // Runs after the author's lookup, so a commenter who is also the author is found in the cache.
    if (values.latestUid) values.latestCommenter = co_await cardProfileFor(*values.latestUid, cache);
    co_return values;
}

} // namespace

ForumPostCard::ForumPostCard(Inputs inputs, QWidget* parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("forumPostCard"));
    // Makes Qt repaint the card when the pointer enters or leaves, which the hover tint in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // The Tab key can reach the card, but a click does not give it the focus and so leaves no
    // focus tint behind.
    setFocusPolicy(Qt::TabFocus);
    // Stands in when the inputs bring no shared cache. It lives as long as the card, so repeated
    // loads still reuse the profiles.
    m_ownAuthorCache = std::make_shared<ForumAuthorCache>();
    // The number shown if the first load fails; until that load ends, the loading mark takes its
    // place.
    m_commentCount = m_inputs.post.commentCount;
    buildViews();
    refresh();
    connect(&ForumDataBus::instance(), &ForumDataBus::changed, this, &ForumPostCard::_onForumChanged);
    // The coroutine starts running inside this call and ends in refresh(), so the views must have
    // been built before.
    _loadData();
}

void ForumPostCard::setInputs(Inputs inputs)
{
    // A copy, because m_inputs is overwritten on the next line and the old values are needed for
    // the comparison.
    const ForumPost before = m_inputs.post;
    m_inputs = std::move(inputs);
    const ForumPost& after = m_inputs.post;
    // Only the id, the author and the comment fields start a new load. A new title, text, pin or
    // attachment list needs no request, and refresh() alone shows it.
    const bool reload = before.id != after.id || before.authorUid != after.authorUid ||
                        before.commentCount != after.commentCount || before.lastCommentUid != after.lastCommentUid ||
                        before.lastCommentContent != after.lastCommentContent;
    refresh();
    if (reload) _loadData();
}

QCoro::Task<> ForumPostCard::_loadData()
{
    // Suppose load 1 is still waiting when load 2 starts: the counter is then 2, so load 1 finds
    // that its own number no longer matches and leaves without changing the card or emitting
    // loadFinished().
    const quint64 generation = ++m_loadGeneration;
    const std::shared_ptr<ForumAuthorCache> cache = m_inputs.authorCache ? m_inputs.authorCache : m_ownAuthorCache;
    try {
        const PostCardValues values = co_await whileAlive(this, loadCardValues(m_inputs.post, cache));
        // A later load owns the card now; only its values are shown.
        if (m_loadGeneration != generation) co_return;
        m_author = values.author;
        m_commentCount = values.commentCount;
        m_latestUid = values.latestUid;
        m_latestText = values.latestText;
        m_latestCommenter = values.latestCommenter;
        m_loaded = true;
    } catch (const std::exception& e) {
        qCWarning(lcForumPostCard).noquote() << "ForumDetailScreen: post card load failed" << e.what();
        if (m_loadGeneration != generation) co_return;
        // A failed load ends the loading state as well. The values of the last good load, or the
        // count taken from the post, stay in view.
        m_loaded = true;
    }
    refresh();
    // Comes after refresh(), so listeners find the card already redrawn. It is sent after a failed
    // load too.
    Q_EMIT loadFinished();
}

void ForumPostCard::_onForumChanged(const ForumPostChange& change)
{
    if (!change.affects(m_inputs.post.id)) return;
    bool forumOk = false;
    bool postOk = false;
    const qint64 forumId = m_inputs.post.forumId.toLongLong(&forumOk);
    const qint64 postId = m_inputs.post.id.toLongLong(&postOk);
    // The cached list has to go before the load starts, or the load would be answered with the old
    // comments. If that request is still running, its ending cannot disturb the new entry, as
    // runCommentsRequest() compares before it removes.
    if (forumOk && postOk) commentRequests().remove(commentKey(forumId, postId));
    _loadData();
}

QString ForumPostCard::_formatDate(const QDateTime& time)
{
    // The day is taken in local time, as it can differ from the UTC day: 23:30 UTC already belongs
    // to the next day one hour further east. Month and day are padded, so month 3 becomes 03.
    const QDate date = time.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

bool ForumPostCard::isContentTruncated(const QString& content)
{
    // Counts code points, not UTF-16 units, so a character stored as a surrogate pair counts once.
    // Blanks around the text do not count, and a text of exactly kPreviewLimit characters is not
    // truncated.
    return content.trimmed().toUcs4().size() > kPreviewLimit;
}

int ForumPostCard::cachedCommentRequestCount()
{
    return static_cast<int>(commentRequests().size());
}

bool ForumPostCard::hasCachedCommentRequest(qint64 forumId, qint64 postId)
{
    return commentRequests().contains(commentKey(forumId, postId));
}

int ForumPostCard::runningAuthorRequestCount()
{
    return static_cast<int>(authorRequests().size());
}

void ForumPostCard::resetRequestCachesForTests()
{
    // Running requests are not stopped. They still finish for the cards that wait, and then find
    // that the maps no longer hold them.
    commentRequests().clear();
    authorRequests().clear();
}

QString ForumPostCard::authorName() const
{
    return profileName(AppLocalizations::forContext(this), m_author, m_inputs.post.authorUid);
}

QString ForumPostCard::latestCommenterName() const
{
    return profileName(AppLocalizations::forContext(this), m_latestCommenter, m_latestUid.value_or(QString()));
}

QString ForumPostCard::previewText() const
{
    return previewMarkdown(m_inputs.post.content);
}

bool ForumPostCard::truncationMarkShown() const
{
    // isHidden() tells whether the mark itself was switched off; isVisible() would also be false
    // while the card or its window is not on screen.
    return m_truncated && !m_truncated->isHidden();
}

QColor ForumPostCard::cardColor() const
{
    if (m_inputs.selected) return KitStyle::withAlpha(KitStyle::color(this, KitRole::secondaryContainer), 0.45);
    return KitStyle::color(this, KitRole::surfaceContainerLow);
}

// Creates the fixed parts once; refresh() later only fills, shows or hides them. The preview and
// the attachments row are made on demand, since their kind or presence depends on the post.
void ForumPostCard::buildViews()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 14, 16, 12);
    m_column->setSpacing(8);

    // Author, date, pin and the menu.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    m_avatar = new ProfilePictureWidget(std::nullopt, kCardAvatarRadius, header);
    headerRow->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    m_authorLabel = new QLabel(header);
    m_authorLabel->setObjectName(QStringLiteral("forumPostCardAuthor"));
    m_authorLabel->setTextFormat(Qt::PlainText);
    m_dateLabel = new QLabel(header);
    m_dateLabel->setObjectName(QStringLiteral("forumPostCardDate"));
    m_dateLabel->setTextFormat(Qt::PlainText);
    names->addWidget(m_authorLabel);
    names->addWidget(m_dateLabel);
    headerRow->addLayout(names, 1);
    m_pinIcon = new KitIcon(Symbols::icon({"keep"}), 18, KitRole::primary, header);
    m_pinIcon->setObjectName(QStringLiteral("forumPostCardPin"));
    headerRow->addWidget(m_pinIcon, 0, Qt::AlignVCenter);
    m_menuButton = new QToolButton(header);
    m_menuButton->setObjectName(QStringLiteral("forumPostCardMenu"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setIcon(Symbols::icon({"more_horiz"}, KitRole::onSurfaceVariant));
    m_menuButton->setIconSize(QSize(20, 20));
    m_menuButton->setToolTip(l10n.forumCardMore());
    m_menuButton->setAccessibleName(l10n.forumCardMore());
    m_menuButton->setCursor(Qt::ArrowCursor);
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        // A new menu is made for each press, so its entries match the inputs of that moment, and
        // it deletes itself on closing.
        QMenu* menu = _buildMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    headerRow->addWidget(m_menuButton, 0, Qt::AlignVCenter);
    m_column->addWidget(header);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("forumPostCardTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_column->addWidget(m_title);

    m_previewHost = new QWidget(this);
    m_previewLayout = new QVBoxLayout(m_previewHost);
    m_previewLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_previewHost);

    m_truncated = new QWidget(this);
    m_truncated->setObjectName(QStringLiteral("forumPostCardTruncated"));
    auto* truncatedRow = new QHBoxLayout(m_truncated);
    truncatedRow->setContentsMargins(0, 0, 0, 0);
    truncatedRow->setSpacing(4);
    truncatedRow->addWidget(new KitIcon(Symbols::icon({"more_horiz"}), 14, KitRole::onSurfaceVariant, m_truncated));
    auto* truncatedText = new QLabel(l10n.forumCardContentTruncated(), m_truncated);
    truncatedText->setTextFormat(Qt::PlainText);
    truncatedRow->addWidget(truncatedText);
    truncatedRow->addStretch(1);
    m_column->addWidget(m_truncated);

    // The comment count, or "..." while the first load runs.
    m_commentLine = new QWidget(this);
    m_commentLine->setObjectName(QStringLiteral("forumPostCardCommentLine"));
    auto* commentRow = new QHBoxLayout(m_commentLine);
    commentRow->setContentsMargins(0, 0, 0, 0);
    commentRow->setSpacing(6);
    // Spinner and icon share this place; refreshComments() shows one of them at a time.
    m_commentSpinner = new InlineLoadingIndicator(14, 0, m_commentLine);
    m_commentIcon = new KitIcon(Symbols::icon({"chat_bubble"}), 16, KitRole::onSurfaceVariant, m_commentLine);
    m_commentCountLabel = new QLabel(m_commentLine);
    m_commentCountLabel->setObjectName(QStringLiteral("forumPostCardCommentCount"));
    m_commentCountLabel->setTextFormat(Qt::PlainText);
    commentRow->addWidget(m_commentSpinner);
    commentRow->addWidget(m_commentIcon);
    commentRow->addWidget(m_commentCountLabel);
    commentRow->addStretch(1);
    m_column->addWidget(m_commentLine);

    // The latest comment.
    m_commentBox = new LatestCommentBox(this);
    m_commentBox->setObjectName(QStringLiteral("forumPostCardLatestComment"));
    auto* boxColumn = new QVBoxLayout(m_commentBox);
    boxColumn->setContentsMargins(12, 10, 12, 10);
    boxColumn->setSpacing(6);
    m_commentBoxHeading = new QLabel(m_commentBox);
    m_commentBoxHeading->setObjectName(QStringLiteral("forumPostCardLatestHeading"));
    m_commentBoxHeading->setTextFormat(Qt::PlainText);
    boxColumn->addWidget(m_commentBoxHeading);
    auto* commenterRow = new QHBoxLayout;
    commenterRow->setSpacing(8);
    m_commenterAvatar = new ProfilePictureWidget(std::nullopt, kCommenterAvatarRadius, m_commentBox);
    m_commenterName = new QLabel(m_commentBox);
    m_commenterName->setObjectName(QStringLiteral("forumPostCardCommenter"));
    m_commenterName->setTextFormat(Qt::PlainText);
    m_commentText = new ElidedLabel(m_commentBox);
    m_commentText->setObjectName(QStringLiteral("forumPostCardLatestText"));
    commenterRow->addWidget(m_commenterAvatar, 0, Qt::AlignVCenter);
    commenterRow->addWidget(m_commenterName, 0, Qt::AlignVCenter);
    commenterRow->addWidget(m_commentText, 1, Qt::AlignVCenter);
    boxColumn->addLayout(commenterRow);
    m_column->addWidget(m_commentBox);

    // Has to come last, as it sets fonts and colours on labels made throughout this method.
    applyStyles();
}

void ForumPostCard::applyStyles()
{
    // All sizes start from the card's own font, not from what a label has now, so running this
    // again does not shrink them: 10 points always gives 8.5 for small text, not 7.2 the second
    // time.
    QFont authorFont = font();
    authorFont.setWeight(QFont::DemiBold);
    m_authorLabel->setFont(authorFont);
    QFont smallFont = font();
    smallFont.setPointSizeF(font().pointSizeF() * 0.85);
    m_dateLabel->setFont(smallFont);
    setRoleColor(m_dateLabel, KitRole::onSurfaceVariant, this);
    QFont titleFont = font();
    titleFont.setPointSizeF(font().pointSizeF() * 1.15);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    for (QLabel* label : m_truncated->findChildren<QLabel*>()) {
        label->setFont(smallFont);
        setRoleColor(label, KitRole::onSurfaceVariant, this);
    }
    m_commentCountLabel->setFont(smallFont);
    setRoleColor(m_commentCountLabel, KitRole::onSurfaceVariant, this);
    m_commentBoxHeading->setFont(smallFont);
    setRoleColor(m_commentBoxHeading, KitRole::onSurfaceVariant, this);
    QFont nameFont = smallFont;
    nameFont.setWeight(QFont::DemiBold);
    m_commenterName->setFont(nameFont);
    m_commentText->setFont(smallFont);
}

// Redraws everything from m_inputs and the last load's results. It may run before any load has
// ended: without a profile the author's line falls back to a text made from the uid.
void ForumPostCard::refresh()
{
    const ForumPost& post = m_inputs.post;
    m_avatar->setImageUrl(m_author ? m_author->avatar() : std::nullopt);
    m_authorLabel->setText(authorName());
    m_dateLabel->setText(_formatDate(post.createdAt));
    m_pinIcon->setVisible(post.isPinned);
    m_title->setText(post.title);
    m_title->setVisible(!post.title.isEmpty());
    refreshPreview();
    m_truncated->setVisible(isContentTruncated(post.content));
    refreshComments();
    refreshAttachments();
    update();
}

void ForumPostCard::refreshPreview()
{
    const QString text = previewText();
    // The full content is tested, not the preview text, and a sticker anywhere in it takes
    // precedence over markdown.
    const bool stickers = stickerTestPattern().match(m_inputs.post.content).hasMatch();
    const bool markdown = m_inputs.markdown && !stickers;
    // The prefix makes the kind part of the key, since the same text needs another widget when it
    // changes from plain to markdown. While the key is equal the old widget stays, so a refresh()
    // for new comments does not render the text again.
    const QString key = (stickers   ? QStringLiteral("sticker:")
                         : markdown ? QStringLiteral("md:")
                                    : QStringLiteral("plain:")) +
                        text;
    if (key == m_previewKey && m_preview) return;
    m_previewKey = key;
    if (m_preview) {
        // Hidden at once because deleteLater() acts only when control is back in the event loop;
        // until then the old and the new preview would both be visible.
        m_preview->hide();
        m_preview->deleteLater();
        m_preview = nullptr;
    }
    if (text.isEmpty()) {
        m_previewHost->hide();
        return;
    }
    m_previewHost->show();
    if (stickers) {
        auto* stickerText = new ForumStickerText(text, kCardStickerSize, m_previewHost);
        stickerText->setObjectName(QStringLiteral("forumPostCardPreview"));
        m_preview = stickerText;
    } else if (markdown) {
        auto* renderer = new MarkdownRenderer(text, false, false, {}, m_previewHost);
        renderer->setObjectName(QStringLiteral("forumPostCardPreview"));
        // The card takes the taps: the preview is for reading.
        renderer->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_preview = renderer;
    } else {
        auto* label = new QLabel(text, m_previewHost);
        label->setObjectName(QStringLiteral("forumPostCardPreview"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        m_preview = label;
    }
    m_previewLayout->addWidget(m_preview);
}

void ForumPostCard::refreshComments()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool hasLatest = m_latestText && !m_latestText->isEmpty();
    m_commentSpinner->setVisible(!m_loaded);
    m_commentIcon->setVisible(m_loaded);
    m_commentCountLabel->setText(m_loaded ? QString::number(m_commentCount) : l10n.forumCardLoadingMark());
    // Once loaded, the count line and the comment box exclude each other, as the box carries the
    // count in its heading. A reload does not reset m_loaded, so the earlier values stay in view
    // and the loading mark does not return.
    m_commentLine->setVisible(!m_loaded || !hasLatest);
    m_commentBox->setVisible(hasLatest);
    if (!hasLatest) return;
    m_commentBoxHeading->setText(l10n.forumCardCommentsHeading(QString::number(m_commentCount)));
    m_commenterAvatar->setImageUrl(m_latestCommenter ? m_latestCommenter->avatar() : std::nullopt);
    m_commenterName->setText(latestCommenterName());
    // Line breaks and runs of blanks become single spaces, so the comment reads as one line before
    // it is elided.
    m_commentText->setText(m_latestText->simplified());
}

void ForumPostCard::refreshAttachments()
{
    const QList<FileAttachment>& attachments = m_inputs.post.attachments;
    if (attachments.isEmpty()) {
        if (m_attachments) {
            m_attachments->hide();
            m_attachments->deleteLater();
            m_attachments = nullptr;
        }
        return;
    }
    if (!m_attachments) {
        m_attachments = new ForumAttachmentsRow(attachments, this);
        m_column->addWidget(m_attachments);
        return;
    }
    // Comparing the sizes first also makes the index access in the loop below valid for both
    // lists.
    if (m_attachments->attachments().size() != attachments.size()) {
        m_attachments->setAttachments(attachments);
        return;
    }
    // The row is refilled only when a file hash differs at some position, so a refresh() with the
    // same files leaves it alone. The order counts: the same two files swapped already differ at
    // index 0.
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        if (attachments[i].fileHash != m_attachments->attachments()[i].fileHash) {
            m_attachments->setAttachments(attachments);
            return;
        }
    }
}

QMenu* ForumPostCard::_buildMenu(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("forumPostCardMenuPopup"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { padding: 14px 24px 14px 12px; }"));
    QPointer<ForumPostCard> self(this);
    QAction* copy = menu->addAction(Symbols::icon({"content_copy"}), l10n.forumCardCopyText());
    copy->setObjectName(QStringLiteral("forumPostCardCopy"));
    connect(copy, &QAction::triggered, this, [self] {
        if (self) self->_handleMenu(PostMenuAction::copy);
    });
    QAction* report = menu->addAction(Symbols::icon({"flag"}), l10n.forumCardReport());
    report->setObjectName(QStringLiteral("forumPostCardReport"));
    connect(report, &QAction::triggered, this, [self] {
        if (self) self->_handleMenu(PostMenuAction::report);
    });
    // The entry depends on the inputs when the menu opens; _handleMenu() checks mayManage again,
    // since setInputs() may change it while the menu is up.
    if (m_inputs.mayManage) {
        QAction* remove = menu->addAction(Symbols::icon({"delete"}), l10n.forumCardDeletePost());
        remove->setObjectName(QStringLiteral("forumPostCardDelete"));
        connect(remove, &QAction::triggered, this, [self] {
            if (self) self->_handleMenu(PostMenuAction::remove);
        });
    }
    return menu;
}

void ForumPostCard::_handleMenu(PostMenuAction action)
{
    switch (action) {
    case PostMenuAction::copy:
        // Copies the post's raw content in full, markup included, not the preview.
        QGuiApplication::clipboard()->setText(m_inputs.post.content);
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).forumCardCopied());
        break;
    case PostMenuAction::report: {
        // A report is a ticket about this post; the sheet tells the outcome itself.
        TicketComposeOptions options;
        options.targetType = QStringLiteral("post");
        // A post is named together with its forum: forum 12 and post 34 give "12:34".
        options.targetId = m_inputs.post.forumId + QLatin1Char(':') + m_inputs.post.id;
        options.initialTitle = AppLocalizations::forContext(this).forumCardReport();
        // Not waited for: the task object goes at the end of this block while the sheet's
        // coroutine runs on.
        QCoro::Task<std::optional<qint64>> reporting =
            showTicketComposeSheet(this, TicketType::report, std::move(options));
        Q_UNUSED(reporting)
        break;
    }
    case PostMenuAction::remove:
        // The card deletes nothing itself; it leaves that to the owner's callback and does nothing
        // when none is set.
        if (m_inputs.mayManage && m_inputs.onDelete) m_inputs.onDelete();
        break;
    }
}

void ForumPostCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cardColor());
    painter.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    if (underMouse() || hasFocus()) {
        // A translucent second coat over the card colour marks hover or focus, and twice as strong
        // a press.
        painter.setBrush(KitStyle::withAlpha(KitStyle::color(this, KitRole::onSurface), m_pressed ? 0.10 : 0.05));
        painter.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    }
}

void ForumPostCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
    // Accepting the press makes the card the receiver of the matching release, even when the
    // pointer has left it by then.
    event->accept();
}

void ForumPostCard::mouseReleaseEvent(QMouseEvent* event)
{
    // A release counts only after a press that began on this card.
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    event->accept();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    // Moving off the card before letting go cancels the tap. The corners count as outside: (1, 1)
    // lies about 26.9 from the corner's centre at (20, 20), beyond the radius of 20. The callback
    // comes last, so nothing here touches the card after a handler that may remove it.
    if (shape.contains(event->position()) && m_inputs.onTap) m_inputs.onTap();
}

void ForumPostCard::keyPressEvent(QKeyEvent* event)
{
    // Without a tap handler these keys go on to the base class like any other key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        m_inputs.onTap) {
        m_inputs.onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ForumPostCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        // The event can arrive before buildViews() has made the labels, hence the check.
        // applyStyles() changes only child widgets, so it does not send this event back to the
        // card.
        if (m_title) applyStyles();
    }
}
