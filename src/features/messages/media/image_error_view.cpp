#include "features/messages/media/image_error_view.h"

#include "features/messages/media/optimized_image_blurhash.h"
#include "ui/kit_glyphs.h"

#include <QPainter>
#include <QRegularExpression>

namespace {

const QRegularExpression& statusPattern()
{
    // Compiled once and shared by all calls.
    static const QRegularExpression pattern(QStringLiteral("Invalid statusCode: (\\d+)"));
    return pattern;
}

} // namespace

void paintImageErrorIcon(QPainter& p, const QRectF& square, ImageErrorView::Icon icon, const QColor& color)
{
    switch (icon) {
    case ImageErrorView::Icon::Lock:
        paintKitGlyph(p, square, KitGlyph::lock, color);
        break;
    case ImageErrorView::Icon::Error:
        paintKitGlyph(p, square, KitGlyph::errorOutline, color);
        break;
    case ImageErrorView::Icon::BrokenImage:
        paintKitGlyph(p, square, KitGlyph::brokenImage, color);
        break;
    }
}

ImageErrorView::ImageErrorView(std::optional<QString> blurhash, QString error, QWidget* parent)
    : QWidget(parent), m_status(statusCode(error))
{
    setObjectName(QStringLiteral("image-error-view"));
    if (isValidBlurHash(blurhash)) m_blurhash = decodeBlurHash(*blurhash, 32, 32);
    setMinimumSize(40, 40);
}

std::optional<int> ImageErrorView::statusCode(const QString& errorText)
{
    const QRegularExpressionMatch match = statusPattern().match(errorText);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const int value = match.captured(1).toInt(&ok);
    // A digit run too long for an int fails the conversion and counts as no status.
    return ok ? std::optional<int>(value) : std::nullopt;
}

ImageErrorView::Icon ImageErrorView::iconFor(std::optional<int> status)
{
    // An empty optional equals none of these numbers, so an error without a status falls through
    // to the broken image.
    if (status == 401 || status == 403) return Icon::Lock;
    if (status == 500 || status == 502 || status == 503) return Icon::Error;
    return Icon::BrokenImage;
}

void ImageErrorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const MessageTheme theme = MessageTheme::of(this);
    const bool overHash = !m_blurhash.isNull();
    if (overHash) {
        // Backs the hash picture, which replaces the theme surface used when there is none.
        p.fillRect(rect(), QColor(0x60, 0x7D, 0x8B));
        // Cover: the square hash picture fills the box, cropped.
        const double side = qMax(width(), height());
        // In a 200 by 100 box the side is 200 and the picture starts at y = -50, so it loses 50
        // pixels above and below.
        p.drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_blurhash);
    } else {
        p.fillRect(rect(), theme.surfaceContainerHighest);
    }
    // Icon, gap of 6 and pill of 18 are centred as one block. In a box 100 high with a status the
    // icon spans 22 to 54 and the pill 60 to 78; without one the icon spans 34 to 66.
    const double pillHeight = m_status ? 6 + 18 : 0;
    const QRectF icon(width() / 2.0 - 16, height() / 2.0 - (32 + pillHeight) / 2, 32, 32);
    if (overHash) {
        // A soft shadow under the white symbol.
        for (int i = 3; i >= 1; --i)
            paintImageErrorIcon(p, icon.translated(0, i * 0.6), iconFor(m_status), QColor(0, 0, 0, 40));
    }
    paintImageErrorIcon(p, icon, iconFor(m_status), overHash ? QColor(Qt::white) : theme.onSurfaceVariant);
    if (m_status) {
        QFont font;
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        const QString text = QString::number(*m_status);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
        const QRectF pill(width() / 2.0 - textWidth / 2 - 8, icon.bottom() + 6, textWidth + 16, 18);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawRoundedRect(pill, 10, 10);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, text);
    }
}
