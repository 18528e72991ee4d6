#include "shell/orvane_app_background.h"

#include "ui/bounded_image_reader.h"
#include "ui/kit_style.h"

#include <QLoggingCategory>
#include <QPainter>

Q_LOGGING_CATEGORY(lcAppBackground, "OrvaneAppBackground")

OrvaneAppBackground::OrvaneAppBackground(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("backgroundImageLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void OrvaneAppBackground::setImagePath(const QString& path)
{
    if (path == m_path) return;
    m_path = path;
    m_image = QImage();
    if (!path.isEmpty()) {
        // Drawn at a fifth of its strength behind the pages: a screen-sized copy is plenty.
        BoundedImageReader::Result read = BoundedImageReader::readFitting(path, kDecodedBounds);
        if (read.ok())
            m_image = std::move(read.image);
        else
            qCWarning(lcAppBackground) << "Background image could not be read";
    }
    // A chosen picture that cannot be read leaves the plain surface: the pages
    // above are see-through while a picture is chosen.
    setVisible(!path.isEmpty());
    update();
}

void OrvaneAppBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor surface = KitStyle::color(this, KitRole::surface);
    painter.fillRect(rect(), surface);
    if (m_image.isNull()) return;
    painter.fillRect(rect(), KitStyle::withAlpha(surface, 0.85));
    // Cover: the image scaled to fill the window, the overflow cut at the centre.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - scaled.width()) / 2.0, (height() - scaled.height()) / 2.0, scaled.width(),
                        scaled.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(0.2);
    painter.setCompositionMode(QPainter::CompositionMode_Darken);
    painter.drawImage(target, m_image);
}
