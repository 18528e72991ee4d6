/*
 * Builds and paints a clickable strip that shows an essence count. The rounded background is
 * painted by hand inside an inset rectangle, and that same rectangle decides whether a click
 * counts, so the margin around it stays inert. The count reaches the label through setCount, which
 * the constructor also calls once to give the label its first text.
 */
#include "features/conversation/essence_bar.h"

#include "base/app_localizations.h"
#include "features/messages/bubble_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kInsetSide = 12;
constexpr int kInsetVertical = 6;
constexpr int kIconSize = 16;

} // namespace

EssenceBar::EssenceBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("essenceBar"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    // The layout margins are the strip's inset plus its inner padding: 12 + 12 = 24 at the sides
    // and 6 + 8 = 14 above and below. Changing an inset constant therefore moves the background
    // and the content together.
    row->setContentsMargins(kInsetSide + 12, kInsetVertical + 8, kInsetSide + 12, kInsetVertical + 8);
    row->setSpacing(6);
    const QColor primary = KitStyle::color(this, KitRole::primary);
    m_icon = new QLabel(this);
    m_icon->setPixmap(bubbleGlyphIcon(BubbleGlyph::essence, primary, kIconSize).pixmap(kIconSize, kIconSize));
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("essenceBarText"));
    m_text->setTextFormat(Qt::PlainText);
    QFont font = m_text->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    m_text->setFont(font);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, primary);
    m_text->setPalette(palette);
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    // Needs m_text, so it comes after the label is made.
    setCount(0);
}

QString EssenceBar::countTextFor(int count, const AppLocalizations& l10n)
{
    // Zero takes the plural wording too, and the bar does not hide itself at 0; showing or hiding
    // it is up to the owner.
    if (count == 1) return l10n.convEssenceOne();
    return l10n.convEssenceMany(QString::number(count));
}

void EssenceBar::setCount(int count)
{
    m_count = count;
    m_text->setText(countTextFor(count, AppLocalizations::forContext(this)));
}

QString EssenceBar::text() const
{
    return m_text->text();
}

QRect EssenceBar::stripRect() const
{
    return rect().adjusted(kInsetSide, kInsetVertical, -kInsetSide, -kInsetVertical);
}

void EssenceBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(stripRect()), 8, 8);
    painter.fillPath(path, KitStyle::color(this, KitRole::surfaceContainerHigh));
    // Keyboard focus is shown by a one-pixel outline along the strip's edge.
    if (hasFocus()) {
        painter.setPen(QPen(KitStyle::color(this, KitRole::primary), 1));
        painter.drawPath(path);
    }
}

void EssenceBar::mouseReleaseEvent(QMouseEvent* event)
{
    // A release of another button, or one in the margin outside the strip, goes on to the default
    // handling.
    if (event->button() == Qt::LeftButton && stripRect().contains(event->position().toPoint())) {
        Q_EMIT activated();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void EssenceBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT activated();
        return;
    }
    QWidget::keyPressEvent(event);
}
