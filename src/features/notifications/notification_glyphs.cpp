#include "features/notifications/notification_glyphs.h"

#include "ui/glyph_painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void addPerson(QPainterPath& path, qreal cx, qreal scale = 1.0)
{
    path.addEllipse(QPointF(cx, 8), 3.5 * scale, 3.5 * scale);
    path.moveTo(cx - 7 * scale, 20);
    path.cubicTo(cx - 7 * scale, 15, cx - 4 * scale, 13.5, cx, 13.5);
    path.cubicTo(cx + 4 * scale, 13.5, cx + 7 * scale, 15, cx + 7 * scale, 20);
    path.closeSubpath();
}

void addBell(QPainterPath& path)
{
    path.moveTo(6, 17);
    path.lineTo(6, 11);
    path.cubicTo(6, 7.5, 8.5, 5, 12, 5);
    path.cubicTo(15.5, 5, 18, 7.5, 18, 11);
    path.lineTo(18, 17);
    path.lineTo(20, 18.5);
    path.lineTo(4, 18.5);
    path.closeSubpath();
    path.moveTo(10, 21);
    path.lineTo(14, 21);
    path.moveTo(12, 3);
    path.lineTo(12, 5);
}

QPainterPath glyphPath(NotificationGlyph glyph)
{
    QPainterPath path;
    switch (glyph) {
    case NotificationGlyph::bell:
        addBell(path);
        break;
    case NotificationGlyph::personAdd:
        addPerson(path, 10);
        path.moveTo(19, 7);
        path.lineTo(19, 13);
        path.moveTo(16, 10);
        path.lineTo(22, 10);
        break;
    case NotificationGlyph::person:
        addPerson(path, 12);
        break;
    case NotificationGlyph::forum:
        path.addRoundedRect(QRectF(3, 4, 13, 10), 2, 2);
        path.moveTo(6, 14);
        path.lineTo(5, 17);
        path.lineTo(9, 14);
        path.moveTo(19, 8);
        path.lineTo(21, 8);
        path.lineTo(21, 18);
        path.lineTo(19, 20);
        path.lineTo(19, 18);
        path.lineTo(9, 18);
        path.lineTo(9, 16);
        break;
    case NotificationGlyph::group:
        addPerson(path, 8, 0.8);
        path.addEllipse(QPointF(16.5, 8.5), 2.8, 2.8);
        path.moveTo(15, 14);
        path.cubicTo(19, 13.5, 22, 15, 22, 20);
        path.lineTo(15.5, 20);
        break;
    case NotificationGlyph::gavel:
        path.moveTo(5, 9);
        path.lineTo(11, 3);
        path.moveTo(9, 13);
        path.lineTo(15, 7);
        path.moveTo(7, 11);
        path.lineTo(13, 5);
        path.moveTo(11, 9);
        path.lineTo(20, 18);
        path.moveTo(3, 21);
        path.lineTo(13, 21);
        break;
    case NotificationGlyph::campaign:
        path.moveTo(3, 9);
        path.lineTo(8, 9);
        path.lineTo(15, 5);
        path.lineTo(15, 19);
        path.lineTo(8, 15);
        path.lineTo(3, 15);
        path.closeSubpath();
        path.moveTo(8, 15);
        path.lineTo(9, 20);
        path.moveTo(18, 12);
        path.lineTo(21, 12);
        path.moveTo(18, 7.5);
        path.lineTo(20.5, 6);
        path.moveTo(18, 16.5);
        path.lineTo(20.5, 18);
        break;
    case NotificationGlyph::adminShield:
        path.moveTo(12, 3);
        path.lineTo(19, 6);
        path.lineTo(19, 11);
        path.cubicTo(19, 15.5, 16, 19.5, 12, 21);
        path.cubicTo(8, 19.5, 5, 15.5, 5, 11);
        path.lineTo(5, 6);
        path.closeSubpath();
        path.addEllipse(QPointF(12, 10), 2, 2);
        path.moveTo(8.5, 16.5);
        path.cubicTo(9.5, 14.5, 14.5, 14.5, 15.5, 16.5);
        break;
    case NotificationGlyph::lock:
        path.addRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
        path.moveTo(8, 10);
        path.lineTo(8, 7);
        path.cubicTo(8, 4.5, 10, 3, 12, 3);
        path.cubicTo(14, 3, 16, 4.5, 16, 7);
        path.lineTo(16, 10);
        break;
    case NotificationGlyph::deleteBin:
        path.moveTo(4, 6);
        path.lineTo(20, 6);
        path.moveTo(9, 6);
        path.lineTo(9, 3.5);
        path.lineTo(15, 3.5);
        path.lineTo(15, 6);
        path.moveTo(6, 6);
        path.lineTo(7, 20.5);
        path.lineTo(17, 20.5);
        path.lineTo(18, 6);
        path.moveTo(10, 10);
        path.lineTo(10, 17);
        path.moveTo(14, 10);
        path.lineTo(14, 17);
        break;
    case NotificationGlyph::edit:
        path.moveTo(4, 20);
        path.lineTo(4, 16);
        path.lineTo(15, 5);
        path.lineTo(19, 9);
        path.lineTo(8, 20);
        path.closeSubpath();
        path.moveTo(13, 7);
        path.lineTo(17, 11);
        break;
    case NotificationGlyph::editNotification:
        addBell(path);
        path.moveTo(15, 21);
        path.lineTo(21, 15);
        break;
    case NotificationGlyph::refresh:
        path.moveTo(19, 12);
        path.arcTo(QRectF(5, 5, 14, 14), 0, 300);
        path.moveTo(19, 5);
        path.lineTo(19, 10);
        path.lineTo(14, 10);
        break;
    case NotificationGlyph::add:
        path.moveTo(12, 5);
        path.lineTo(12, 19);
        path.moveTo(5, 12);
        path.lineTo(19, 12);
        break;
    case NotificationGlyph::back:
        path.moveTo(20, 12);
        path.lineTo(4, 12);
        path.moveTo(10, 6);
        path.lineTo(4, 12);
        path.lineTo(10, 18);
        break;
    }
    return path;
}

} // namespace

void paintNotificationGlyph(QPainter& painter, const QRectF& rect, NotificationGlyph glyph, const QColor& color)
{
    GlyphPainting::paintPath(painter, rect, glyphPath(glyph), color, 1.8);
}

QIcon notificationGlyphIcon(NotificationGlyph glyph, const QColor& color, int size)
{
    return GlyphPainting::icon([glyph](QPainter& painter, const QRectF& rect,
                                       const QColor& shade) { paintNotificationGlyph(painter, rect, glyph, shade); },
                               color, size);
}
