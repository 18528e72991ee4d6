/*
 * Loads an avatar asynchronously and paints it clipped to a circle. A new address clears the old
 * picture, raises m_generation and starts a fetch, whose callback drops its result when the
 * generation has moved on. The outcome is kept as m_image or as m_failed, and the repaint that
 * follows picks between picture, plain circle and icon from those two and m_url.
 */
#include "features/people/profile_picture_widget.h"

#include "features/notifications/notification_avatar_cache.h"
#include "ui/image_content_format.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>

#include <qcoro/qcorotask.h>

namespace {

// Fetches the avatar into the program's avatar cache (trusted hosts, size cap)
// and decodes it at the drawn size; a null image on any failure.
QCoro::Task<void> fetchProfilePicture(QPointer<ProfilePictureWidget> widget, std::optional<QString> url, QSize box,
                                      std::function<void(const QImage&)> done)
{
    const std::optional<QString> path = co_await cacheNotificationAvatarAttachment(url);
    // The callback holds a bare pointer to the widget, so done may run only while the widget still
    // exists.
    if (!widget) co_return;
    if (!path) {
        done(QImage());
        co_return;
    }
    QImageReader reader(*path);
    ImageContentFormat::apply(reader);
    const QSize source = reader.size();
    // Expanding covers the box rather than fitting inside it: for a 216 by 216 box a 400 by 300
    // image becomes 288 by 216, and the paint clip cuts the sides. An unknown size skips the
    // scaling.
    if (source.isValid()) reader.setScaledSize(source.scaled(box, Qt::KeepAspectRatioByExpanding));
    done(reader.read());
}

} // namespace

ProfilePictureWidget::ProfilePictureWidget(std::optional<QString> imageUrl, qreal radius, QWidget* parent)
    : QWidget(parent), m_radius(radius)
{
    const int side = qCeil(radius * 2);
    setFixedSize(side, side);
    setImageUrl(imageUrl);
}

QSize ProfilePictureWidget::sizeHint() const
{
    const int side = qCeil(m_radius * 2);
    return {side, side};
}

void ProfilePictureWidget::setImageUrl(const std::optional<QString>& imageUrl)
{
    const std::optional<QString> url = imageUrl && !imageUrl->isEmpty() ? imageUrl : std::nullopt;
    // The same address is skipped only once its picture is there, so setting it again after a
    // failure tries anew.
    if (url == m_url && (!url || !m_image.isNull())) return;
    m_url = url;
    m_image = QPixmap();
    m_failed = false;
    // Must rise before load() copies it, or a late answer for the previous address would be
    // accepted.
    ++m_generation;
    update();
    if (m_url) load();
}

void ProfilePictureWidget::load()
{
    const qreal dpr = devicePixelRatioF();
    const QSize box(qRound(m_radius * 2 * dpr), qRound(m_radius * 2 * dpr));
    const quint64 generation = m_generation;
    fetchProfilePicture(this, m_url, box, [this, generation, dpr](const QImage& image) {
        if (generation != m_generation) return; // a newer address took over
        if (image.isNull()) {
            m_failed = true;
            update();
            return;
        }
        m_image = QPixmap::fromImage(image);
        m_image.setDevicePixelRatio(dpr);
        update();
    });
}

void ProfilePictureWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, m_radius * 2, m_radius * 2);
    QPainterPath clip;
    clip.addEllipse(circle);
    if (!showsFallback()) {
        painter.fillPath(clip, KitStyle::color(this, KitRole::surfaceContainerHighest));
        if (!m_image.isNull()) {
            painter.setClipPath(clip);
            // Centred in logical pixels: at radius 72 and ratio 1.5, 288 by 216 pixels are drawn
            // as 192 by 144, starting at x -24, y 0.
            const QSizeF drawn = m_image.deviceIndependentSize();
            const QPointF origin(circle.center().x() - drawn.width() / 2, circle.center().y() - drawn.height() / 2);
            painter.drawPixmap(origin, m_image);
        }
        return;
    }
    painter.fillPath(clip, KitStyle::color(this, KitRole::primaryContainer));
    const qreal icon = m_radius;
    const QRectF iconRect(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon);
    paintKitGlyph(painter, iconRect, m_fallback, KitStyle::color(this, KitRole::onPrimaryContainer));
}

void ProfilePictureWidget::setFallbackGlyph(KitGlyph glyph)
{
    m_fallback = glyph;
    m_fallbackOnFailure = true;
    update();
}

void ProfilePictureWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A press that is dragged off the widget before the release is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}
