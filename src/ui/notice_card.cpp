/*
 * Builds a row of icon, texts and close button, and paints the card with a soft shadow behind
 * them. The shadow lies inside the widget's own rectangle, so the width limit, the layout margins
 * and the painting all reckon with kShadow and have to change together. Closing is left to the
 * caller: the button runs the callback, and the card neither hides nor deletes itself.
 */
#include "ui/notice_card.h"

#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kNoticeCardRadius = 14;
constexpr int kShadow = 6;

} // namespace

NoticeCard::NoticeCard(const QIcon& icon, const QString& title, const QString& message, const QString& dismissLabel,
                       std::function<void()> onDismiss, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("noticeCard"));
    // The limit is meant for the visible card, so the shadow's two sides come on top: 560 + 12 =
    // 572.
    setMaximumWidth(kMaxWidth + 2 * kShadow);
    const QColor content = KitStyle::color(this, KitRole::onErrorContainer);

    auto* row = new QHBoxLayout(this);
    // Room for the shadow around the card, then the card's own margins.
    row->setContentsMargins(kShadow + 14, kShadow + 12, kShadow + 6, kShadow + 12);
    row->setSpacing(10);
    auto* iconView = new KitIcon(icon, 20, KitRole::onErrorContainer, this);
    row->addWidget(iconView, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    m_title = new QLabel(title, this);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, content);
    m_title->setPalette(palette);
    texts->addWidget(m_title);

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::RichText);
    // Rich text is what makes the line height possible; escaping first keeps a message such as "a
    // < b" shown as written.
    m_message->setText(QStringLiteral("<div style=\"line-height:135%\">") + message.toHtmlEscaped() +
                       QStringLiteral("</div>"));
    QFont small = m_message->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_message->setFont(small);
    QPalette dimmed = m_message->palette();
    dimmed.setColor(QPalette::WindowText, KitStyle::withAlpha(content, 0.88));
    m_message->setPalette(dimmed);
    texts->addWidget(m_message);
    row->addLayout(texts, 1);

    m_dismiss = new QToolButton(this);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setIcon(kitGlyphIcon(KitGlyph::close, content, 18));
    m_dismiss->setIconSize(QSize(18, 18));
    m_dismiss->setAccessibleName(dismissLabel);
    m_dismiss->setToolTip(dismissLabel);
    // An empty function is allowed and makes the press do nothing.
    connect(m_dismiss, &QToolButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss) onDismiss();
    });
    row->addWidget(m_dismiss, 0, Qt::AlignTop);
}

void NoticeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card sits 2 px above the middle, with 4 px over it and 8 below, since the shadow falls 3
    // px lower.
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow - 2, -kShadow, -kShadow - 2);
    // Larger shapes come first, each almost transparent; their overlap makes the shadow densest
    // next to the card, which then covers the centre.
    for (int i = kShadow; i > 0; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(card.adjusted(-i, -i + 3, i, i + 3), kNoticeCardRadius + i, kNoticeCardRadius + i);
        painter.fillPath(shadow, QColor(0, 0, 0, 5));
    }
    QPainterPath shape;
    shape.addRoundedRect(card, kNoticeCardRadius, kNoticeCardRadius);
    painter.fillPath(shape, KitStyle::color(this, KitRole::errorContainer));
}
