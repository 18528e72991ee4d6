/*
 * Builds a strip of icon, wrapping text and close button, and paints its background itself. The
 * height depends on the text and the width: a new text announces changed geometry, and the size
 * hint then asks the layout what height the present width needs.
 */
#include "features/conversation/chat_detail_notice.h"

#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {

constexpr int kNoticeIconSize = 18;

} // namespace

ChatDetailNotice::ChatDetailNotice(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatDetailNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(10);
    m_icon = new KitIcon(kitGlyphIcon(KitGlyph::info), kNoticeIconSize, KitRole::onSecondaryContainer, this);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("chatDetailNoticeText"));
    // Plain text shows any markup in the notice literally instead of rendering it.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSecondaryContainer));
    m_text->setPalette(palette);
    row->addWidget(m_text, 1, Qt::AlignVCenter);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("chatDetailNoticeClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::onSecondaryContainer));
    m_close->setIconSize(QSize(kNoticeIconSize, kNoticeIconSize));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QToolButton::clicked, this, &ChatDetailNotice::dismissed);
    row->addWidget(m_close, 0, Qt::AlignTop);
}

void ChatDetailNotice::setText(const QString& text)
{
    // An unchanged text returns early and spares the parent a new layout.
    if (m_text->text() == text) return;
    m_text->setText(text);
    updateGeometry();
}

QString ChatDetailNotice::text() const
{
    return m_text->text();
}

// The width stays the natural one and the height alone is recomputed. Before the notice has been
// given a width there is nothing to wrap against, so the natural hint stands.
QSize ChatDetailNotice::sizeHint() const
{
    const QSize natural = QWidget::sizeHint();
    if (width() <= 0 || !layout() || !layout()->hasHeightForWidth()) return natural;
    return {natural.width(), layout()->heightForWidth(width())};
}

void ChatDetailNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KitStyle::color(this, KitRole::secondaryContainer));
}
