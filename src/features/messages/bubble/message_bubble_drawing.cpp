#include "features/messages/bubble/message_bubble_drawing.h"

#include "features/messages/bubble/bubble_text_renderer.h"
#include "ui/kit_style.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace BubbleDrawing {

// A forwarded text whose card above shows that very text: the card alone shows it.
bool bubbleForwardRepeatsText(const ChatMessage& m)
{
    if (m.type != MessageType::text || m.quotePreview || !m.forwardPreview) return false;
    const QuotedMessagePreview& preview = *m.forwardPreview;
    if (preview.isDeleted || preview.isMissing || preview.contentType == u"file") return false;
    const QString text = m.text.trimmed();
    return !text.isEmpty() && text == preview.content.trimmed();
}

// An own file message the server does not have yet: there is nothing to download.
bool bubbleUploadPending(const ChatMessage& m)
{
    return m.isMe && m.status == MessageStatus::pending && m.media && m.clientMid;
}

QFont pixelFont(int px, QFont::Weight weight, bool italic)
{
    QFont font = BubbleTextRenderer::bodyFont();
    font.setPixelSize(px);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

bool isRemote(const QString& path)
{
    return path.startsWith(u"http://") || path.startsWith(u"https://");
}

QColor surfaceContainer(const MessageTheme& theme)
{
    // Between the surface and its highest container.
    const QColor a = theme.surface;
    const QColor b = theme.surfaceContainerHighest;
    return QColor::fromRgbF((a.redF() + b.redF() * 2) / 3, (a.greenF() + b.greenF() * 2) / 3,
                            (a.blueF() + b.blueF() * 2) / 3);
}

QColor primaryFixedDim(const MessageTheme& theme)
{
    return theme.isDark ? theme.primary.darker(130) : theme.primary.lighter(150);
}

void drawElided(QPainter& p, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
                Qt::Alignment align)
{
    p.setFont(font);
    p.setPen(color);
    // One elided line in a box of fixed height: a line mixing Latin with CJK is
    // taller than the box, and clipping it would cut the descenders.
    p.drawText(rect, static_cast<int>(align) | Qt::TextDontClip,
               QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

void drawRing(QPainter& p, const QRectF& rect, const QColor& color, std::optional<double> value, double stroke)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    if (value) {
        p.setPen(QPen(KitStyle::withAlpha(color, 0.25), stroke));
        p.drawEllipse(r);
        p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, 90 * 16, -static_cast<int>(std::clamp(*value, 0.0, 1.0) * 360 * 16));
    } else {
        p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, 90 * 16, -270 * 16);
    }
    p.restore();
}

// The indicator of a running download inside its 36-px button: a spinning
// 18-px ring while the progress is unknown, else a 26-px ring filled to it
// with the whole percentage in the middle.
void drawDownloadIndicator(QPainter& p, const QRectF& button, const MessageTheme& t, std::optional<double> progress)
{
    if (!progress) {
        drawRing(p, button.adjusted(9, 9, -9, -9), t.primary, std::nullopt, 2);
        return;
    }
    const QRectF box = button.adjusted(5, 5, -5, -5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = box.adjusted(1.25, 1.25, -1.25, -1.25);
    p.setPen(QPen(t.surfaceContainerHighest.darker(115), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    p.setPen(QPen(t.primary, 2.5, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(ring, 90 * 16, -static_cast<int>(std::clamp(*progress, 0.0, 1.0) * 360 * 16));
    QFont font;
    font.setPixelSize(9);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(t.onSurface);
    p.drawText(box, Qt::AlignCenter,
               QString::number(static_cast<int>(std::lround(std::clamp(*progress, 0.0, 1.0) * 100))));
    p.restore();
}

QSize fitBox(double aspect, int maxWidth, int maxHeight)
{
    if (!(aspect > 0)) aspect = 4.0 / 3.0;
    // Compared before converting: a very thin picture's full-width height fits no int.
    const double height = std::round(maxWidth / aspect);
    if (height > maxHeight)
        return {std::max(1, static_cast<int>(std::round(maxHeight * aspect))), std::max(1, maxHeight)};
    return {std::max(1, maxWidth), std::max(1, static_cast<int>(height))};
}

} // namespace BubbleDrawing
