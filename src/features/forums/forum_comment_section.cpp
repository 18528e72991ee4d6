/*
 * Builds the comments part of a post page once, in the constructor, out of the Inputs it is
 * handed. The comments run in list order through buildCard, which makes one card each under
 * m_list, and buildCard in turn hands the text to textView. The callbacks stay in m_inputs and are
 * called from there on a click, so the section itself neither deletes a comment nor opens a user.
 * Nothing here rebuilds the widgets afterwards: a changed comment, deletion state or right shows
 * only in a newly built section.
 */
#include "features/forums/forum_comment_section.h"

#include "base/app_localizations.h"
#include "features/forums/forum_post_texts.h"
#include "features/forums/forum_sticker_text.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/messages/stickers/sticker_patterns.h"
#include "features/people/profile_picture_widget.h"
#include "ui/divider_line.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The format is fixed to plain text because a QLabel guesses by default: a user name such as
// "<b>x</b>" would otherwise be rendered as bold instead of being shown as typed.
QLabel* commentPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

// The argument is moved into m_inputs, so the body must read m_inputs and not the emptied
// parameter.
ForumCommentSection::ForumCommentSection(Inputs inputs, QWidget* parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    setObjectName(QStringLiteral("forumPostComments"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* heading = new QHBoxLayout();
    heading->setSpacing(12);
    auto* count = commentPlainLabel(l10n.postPageComments(QString::number(m_inputs.comments.size())), this);
    count->setObjectName(QStringLiteral("forumPostCommentCount"));
    QFont countFont = count->font();
    countFont.setWeight(QFont::DemiBold);
    count->setFont(countFont);
    heading->addWidget(count);
    // The stretch of 1 gives the line all the width the count leaves over.
    heading->addWidget(dividerLine(this), 1);
    column->addLayout(heading);

    // The cards must be direct children of this widget, since cards() searches just that level.
    m_list = new QWidget(this);
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    if (m_inputs.comments.isEmpty()) {
        // The placeholder carries no "forumCommentId" property, so cards() gives an empty list
        // while it is shown.
        auto* empty = new QWidget(m_list);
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
        // std::as_const keeps the loop from detaching, and so copying, the shared list.
        for (const ForumCommentData& data : std::as_const(m_inputs.comments))
            list->addWidget(buildCard(data, m_list));
    }
    column->addWidget(m_list);
}

// Qt keeps children in the order they were created, and the constructor creates the cards in
// comment order, so no sorting is needed here.
QList<QWidget*> ForumCommentSection::cards() const
{
    QList<QWidget*> cards;
    for (QWidget* child : m_list->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A property that was not set reads as an invalid QVariant, which tells cards from other
        // children.
        if (child->property("forumCommentId").isValid()) cards << child;
    }
    return cards;
}

// Stickers are looked for first, so a text with both a sticker and markdown goes to
// ForumStickerText whatever the markdown flag says. The caller gets a widget owned by parent.
QWidget* ForumCommentSection::textView(const QString& text, bool markdown, bool large, QWidget* parent)
{
    QWidget* view = nullptr;
    if (text.contains(stickerTestPattern())) {
        view = new ForumStickerText(text, 96, parent);
    } else if (markdown) {
        view = new MarkdownRenderer(text, true, false, {}, parent);
    } else {
        auto* label = commentPlainLabel(text, parent);
        label->setWordWrap(true);
        // A plain label cannot be selected by default; these flags let the text be marked and
        // copied.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        view = label;
    }
    if (large) {
        QFont font = view->font();
        // The two factors make 1.32, so a 10 point font becomes 13.2 points.
        font.setPointSizeF(font.pointSizeF() * 1.2 * 1.1);
        view->setFont(font);
    }
    return view;
}

// Lays out the avatar on the left and, beside it, a heading row above the text. Without a profile
// the card still works: the avatar gets no picture and the name falls back to a label made from
// the uid.
QWidget* ForumCommentSection::buildCard(const ForumCommentData& data, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const ForumComment& comment = data.comment;
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("forumCommentCard"));
    // This is the mark by which cards() recognises a card.
    card->setProperty("forumCommentId", comment.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(4, 8, 4, 8);
    row->setSpacing(10);

    auto* avatar = new ProfilePictureWidget(data.profile ? data.profile->avatar() : std::nullopt, 16, card);
    // The avatar reacts to clicks only when the uid leads to a user route and a callback was
    // given; otherwise it keeps the normal cursor too.
    if (ForumPostTexts::userRoute(comment.authorUid) && m_inputs.onOpenUser) {
        avatar->setCursor(Qt::PointingHandCursor);
        const QString uid = comment.authorUid;
        connect(avatar, &ProfilePictureWidget::clicked, this, [this, uid] { m_inputs.onOpenUser(uid); });
    }
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* heading = new QHBoxLayout();
    heading->setSpacing(6);
    auto* name = commentPlainLabel(data.profile ? data.profile->username : l10n.postPageUid(comment.authorUid), card);
    name->setObjectName(QStringLiteral("forumCommentAuthor"));
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    heading->addWidget(name);
    heading->addStretch(1);
    // An empty mayDelete means that nobody may delete. While the id is in the deleting set a
    // spinner takes the button's place, so the same deletion cannot be asked for twice from this
    // card.
    if (m_inputs.mayDelete && m_inputs.mayDelete(comment)) {
        if (m_inputs.deleting.contains(comment.id)) {
            auto* spinner = new InlineLoadingIndicator(16, 0, card);
            spinner->setObjectName(QStringLiteral("forumCommentDeleting"));
            heading->addWidget(spinner);
        } else {
            auto* remove = new QToolButton(card);
            remove->setAutoRaise(true);
            remove->setIcon(kitGlyphIcon(KitGlyph::deleteOutline, KitRole::onSurfaceVariant));
            remove->setIconSize(QSize(20, 20));
            remove->setToolTip(l10n.postPageDeleteComment());
            remove->setAccessibleName(l10n.postPageDeleteComment());
            remove->setCursor(Qt::PointingHandCursor);
            remove->setObjectName(QStringLiteral("forumCommentDelete"));
            // The lambda runs long after this method has returned, so it keeps its own copy of the
            // id.
            const QString id = comment.id;
            connect(remove, &QToolButton::clicked, this, [this, id] {
                // Calling an empty std::function throws, hence the check.
                if (m_inputs.onDelete) m_inputs.onDelete(id);
            });
            heading->addWidget(remove);
        }
    }
    // The age is worked out once, when the card is built, and does not advance while the card
    // stays on screen.
    auto* time =
        commentPlainLabel(ForumPostTexts::relativeTime(comment.createdAt, QDateTime::currentDateTime(), l10n), card);
    time->setObjectName(QStringLiteral("forumCommentTime"));
    QPalette muted = time->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    time->setPalette(muted);
    heading->addWidget(time);
    column->addLayout(heading);
    QWidget* content = textView(comment.content, m_inputs.markdown, false, card);
    content->setObjectName(QStringLiteral("forumCommentText"));
    column->addWidget(content);
    row->addLayout(column, 1);
    return card;
}
