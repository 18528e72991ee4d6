/*
 * Paints a filled circle with a glyph in its middle and, when an address is given, lays an
 * OptimizedImage over it as a child widget. Child widgets paint above their parent, so the glyph
 * shows until the picture covers it.
 */
#include "features/conversation/round_picture_avatar.h"

#include "features/messages/media/optimized_image.h"
#include "ui/kit_style.h"

#include <QPainter>
#include <QUrl>

RoundPictureAvatar::RoundPictureAvatar(KitGlyph glyph, int size, int glyphSize, const std::optional<QString>& url,
                                       QWidget* parent)
    : QWidget(parent), m_glyph(glyph), m_glyphSize(glyphSize)
{
    setFixedSize(size, size);
    if (!url || url->isEmpty()) return;
    OptimizedImage::Options options;
    options.width = size;
    options.height = size;
    // Half the side, so the square picture is cut to a circle.
    options.cornerRadius = size / 2.0;
    // A picture that cannot be loaded leaves the symbol beneath in view.
    options.errorBuilder = [](QWidget*, const QString&) -> QWidget* { return nullptr; };
    const ImageSourcePtr source =
        resizedImageProvider(OptimizedImageSource::network(QUrl(*url)), size, size, devicePixelRatioF());
    auto* image = new OptimizedImage(source, options, this);
    // The widget's size is fixed above, so placing the image once is enough and no resize handling
    // is needed.
    image->setGeometry(rect());
}

void RoundPictureAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(this, KitRole::primaryContainer));
    painter.drawEllipse(QRectF(rect()));
    const QRectF icon((width() - m_glyphSize) / 2.0, (height() - m_glyphSize) / 2.0, m_glyphSize, m_glyphSize);
    paintKitGlyph(painter, icon, m_glyph, KitStyle::color(this, KitRole::onPrimaryContainer));
}
