/*
 * Builds the rounded reply bar and keeps its field as tall as its text. The bar neither sends nor
 * clears anything: its buttons are passed on as sendRequested and expandRequested, and the owner
 * reads the field and reports progress through setSubmitting(). Each text change runs
 * updateHeight(), which fixes the field's height, and the row layout lets the bar grow with it
 * from its minimum.
 */
#include "features/forums/forum_quick_reply_bar.h"

#include "base/app_localizations.h"
#include "features/conversation/mention_text_field.h"
#include "features/people/profile_picture_widget.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QTextBlock>
#include <QToolButton>

#include <algorithm>

namespace {

QToolButton* replyBarButton(KitGlyph glyph, KitRole role, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(kitGlyphIcon(glyph, role));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ForumQuickReplyBar::ForumQuickReplyBar(const std::optional<UserProfile>& viewer, QWidget* parent) : QFrame(parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    setObjectName(QStringLiteral("forumQuickReply"));
    setMinimumHeight(54);
    setAttribute(Qt::WA_StyledBackground, true);
    const QColor fill = KitStyle::color(this, KitRole::surfaceContainerHigh);
    const QColor edge = KitStyle::color(this, KitRole::outlineVariant);
    // The id selector keeps the border and fill on the bar itself; without it the child widgets
    // would inherit them. The radius of 27 is half the minimum height of 54, so a one-line bar has
    // fully round ends.
    setStyleSheet(QStringLiteral("#forumQuickReply { background: %1; border: 1px solid %2; border-radius: 27px; }")
                      .arg(fill.name(QColor::HexArgb), edge.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 8, 6);
    row->setSpacing(6);

    auto* avatar = new ProfilePictureWidget(viewer ? viewer->avatar() : std::nullopt, 16, this);
    row->addWidget(avatar, 0, Qt::AlignVCenter);

    m_field = new MentionTextField(this);
    m_field->setObjectName(QStringLiteral("forumReplyField"));
    m_field->setPlaceholderText(l10n.postPageReplyHint());
    m_field->setFrameShape(QFrame::NoFrame);
    // Lets the bar's own fill show through the field.
    m_field->setStyleSheet(QStringLiteral("background: transparent;"));
    QFont font = m_field->font();
    font.setPixelSize(14);
    // The font has to be set before the first updateHeight(), which measures lines with it.
    m_field->setFont(font);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row->addWidget(m_field, 1);
    connect(m_field, &QPlainTextEdit::textChanged, this, &ForumQuickReplyBar::updateHeight);

    m_expandButton = replyBarButton(KitGlyph::fullscreen, KitRole::onSurfaceVariant, l10n.postPageExpandEditor(), this);
    m_expandButton->setObjectName(QStringLiteral("forumReplyExpand"));
    connect(m_expandButton, &QToolButton::clicked, this, &ForumQuickReplyBar::expandRequested);
    row->addWidget(m_expandButton);

    m_sendButton = replyBarButton(KitGlyph::send, KitRole::primary, l10n.postPageSend(), this);
    m_sendButton->setObjectName(QStringLiteral("forumReplySend"));
    connect(m_sendButton, &QToolButton::clicked, this, &ForumQuickReplyBar::sendRequested);
    row->addWidget(m_sendButton);
    m_sendSpinner = new InlineLoadingIndicator(18, 0, this);
    m_sendSpinner->setVisible(false);
    row->addWidget(m_sendSpinner);
    // textChanged has not fired yet, so the empty field gets its one-line height here.
    updateHeight();
}

void ForumQuickReplyBar::setSubmitting(bool submitting)
{
    // The spinner takes the send button's place in the row. The field and the expand button stay
    // usable, so limits on them during a send are the owner's business.
    m_sendButton->setVisible(!submitting);
    m_sendSpinner->setVisible(submitting);
}

void ForumQuickReplyBar::updateHeight()
{
    // One line, growing up to five.
    const QFontMetrics metrics(m_field->font());
    int lines = 0;
    // A block is one paragraph and may wrap into several lines. One not laid out yet can report
    // zero lines, so it counts as one: blocks reporting 1, 3 and 0 lines make 1 + 3 + 1 = 5.
    for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // Beyond five lines the height stays put and the field scrolls.
    lines = std::clamp(lines, 1, 5);
    // The document margin counts twice, for top and bottom. With a margin of 4 and a line spacing
    // of 17, two lines give 2 * 17 + 8 + 4 = 46 pixels.
    const int margins = int(m_field->document()->documentMargin() * 2) + 4;
    m_field->setFixedHeight(lines * metrics.lineSpacing() + margins);
}
