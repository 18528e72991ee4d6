/*
 * Stands in for an image that has not been loaded, and runs a callback when clicked. It takes the
 * image's proportions within a 520 px limit and paints the decoded BlurHash or, without one, a
 * plain surface with an image symbol. A pill with an eye symbol and the label is drawn on top.
 * Whether the blur image is null decides both the background and the position of the pill.
 */
#include "features/messages/media/attachment_image_placeholder.h"

#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/optimized_image_blurhash.h"
#include "features/messages/message_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

// aspect is width divided by height and is used as a divisor, so it must be greater than zero.
AttachmentImagePlaceholder::AttachmentImagePlaceholder(std::optional<QString> blurhash, double aspect, QString label,
                                                       std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_aspect(aspect), m_label(std::move(label)), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("attachment-image-placeholder"));
    setCursor(Qt::PointingHandCursor);
    // Stays null for a missing or invalid hash. 32 × 32 pixels are enough, as painting scales the
    // blur up smoothly.
    if (isValidBlurHash(blurhash)) m_blur = decodeBlurHash(*blurhash, 32, 32);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int AttachmentImagePlaceholder::heightForWidth(int width) const
{
    // Both sides are capped: with an aspect of 2, a width of 800 counts as 520 and gives 260; with
    // 0.5, a width of 400 would give 800 and is cut to 520.
    return static_cast<int>(std::lround(std::min(520.0, std::min(width, 520) / m_aspect)));
}

QSize AttachmentImagePlaceholder::sizeHint() const
{
    const int w = 360;
    return {w, heightForWidth(w)};
}

void AttachmentImagePlaceholder::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const MessageTheme theme = MessageTheme::of(this);
    // The image's own shape, at most 520 × 520, centred.
    QSizeF box(width(), width() / m_aspect);
    box = box.boundedTo(QSizeF(520, 520));
    // When the layout grants less height than the box wants, it shrinks in proportion: 400 × 300
    // in a height of 150 becomes 200 × 150.
    if (box.height() > height()) box.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF r((width() - box.width()) / 2, (height() - box.height()) / 2, box.width(), box.height());
    QPainterPath clip;
    clip.addRoundedRect(r, 8, 8);
    p.setClipPath(clip);
    if (!m_blur.isNull()) {
        p.fillRect(r, QColor(0x60, 0x7d, 0x8b));
        // The blur is square, so it is drawn as a square on the longer side and the clip cuts the
        // rest: a 400 × 200 box gets 400 × 400, losing 100 px above and below.
        const double side = std::max(r.width(), r.height());
        p.drawImage(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), m_blur);
    } else {
        p.fillRect(r, theme.surfaceContainerHighest);
        paintBubbleGlyph(p, QRectF(r.center().x() - 20, r.center().y() - 20, 40, 40), BubbleGlyph::image,
                         theme.onSurfaceVariant);
    }
    QFont font = p.font();
    font.setPixelSize(12);
    // Padding, eye symbol, gap, text and padding: a 60 px label makes a pill 106 px wide. The same
    // offsets place the symbol and the text below.
    const int w = 12 + 16 + 6 + QFontMetrics(font).horizontalAdvance(m_label) + 12;
    // Below the image symbol when there is no BlurHash, else in the middle.
    const QRectF pill(r.center().x() - w / 2.0, r.center().y() - 14 + (m_blur.isNull() ? 34 : 0), w, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 115));
    p.drawRoundedRect(pill, 16, 16);
    paintBubbleGlyph(p, QRectF(pill.left() + 12, pill.center().y() - 8, 16, 16), BubbleGlyph::eye, Qt::white);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pill.adjusted(12 + 16 + 6, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

void AttachmentImagePlaceholder::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the widget cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onTap) m_onTap();
}
