#include "features/messages/bubble_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

void arrowHead(QPainter& p, QPointF tip, double angleDeg, double len)
{
    const double a = angleDeg * M_PI / 180.0;
    const QPointF l(tip.x() - len * std::cos(a - 0.6), tip.y() - len * std::sin(a - 0.6));
    const QPointF r(tip.x() - len * std::cos(a + 0.6), tip.y() - len * std::sin(a + 0.6));
    p.drawPolyline(QPolygonF{l, tip, r});
}

} // namespace

void paintBubbleGlyph(QPainter& p, const QRectF& rect, BubbleGlyph glyph, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    p.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case BubbleGlyph::copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(5, 16), QPointF(5, 4), QPointF(15, 4)});
        break;
    case BubbleGlyph::reply: {
        QPainterPath path;
        path.moveTo(20, 19);
        path.cubicTo(20, 12, 15, 10, 5, 10);
        p.drawPath(path);
        p.drawPolyline(QPolygonF{QPointF(10, 5), QPointF(5, 10), QPointF(10, 15)});
        break;
    }
    case BubbleGlyph::forward: {
        QPainterPath path;
        path.moveTo(4, 19);
        path.cubicTo(4, 12, 9, 10, 19, 10);
        p.drawPath(path);
        p.drawPolyline(QPolygonF{QPointF(14, 5), QPointF(19, 10), QPointF(14, 15)});
        break;
    }
    case BubbleGlyph::selectMultiple:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 3, 3);
        p.drawPolyline(QPolygonF{QPointF(8, 12), QPointF(11, 15), QPointF(16, 9)});
        break;
    case BubbleGlyph::pin:
        p.drawPolygon(QPolygonF{QPointF(9, 3), QPointF(15, 3), QPointF(14, 10), QPointF(17, 14), QPointF(7, 14),
                                QPointF(10, 10)});
        p.drawLine(QPointF(12, 14), QPointF(12, 21));
        break;
    case BubbleGlyph::essence: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 4.0 : 9.0;
            const double a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
        }
        p.drawPolygon(star);
        break;
    }
    case BubbleGlyph::recall:
    case BubbleGlyph::rotateLeft: {
        p.drawArc(QRectF(5, 5, 14, 14), 90 * 16, 270 * 16);
        arrowHead(p, QPointF(12, 5), 180, 4);
        break;
    }
    case BubbleGlyph::rotateRight:
        p.drawArc(QRectF(5, 5, 14, 14), 90 * 16, -270 * 16);
        arrowHead(p, QPointF(12, 5), 0, 4);
        break;
    case BubbleGlyph::refresh:
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
        arrowHead(p, QPointF(15.5, 6), 20, 4);
        break;
    case BubbleGlyph::trash:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawPolyline(QPolygonF{QPointF(9, 6), QPointF(9, 3), QPointF(15, 3), QPointF(15, 6)});
        p.drawPolygon(QPolygonF{QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)});
        break;
    case BubbleGlyph::history:
        p.drawEllipse(QRectF(4, 4, 16, 16));
        p.drawPolyline(QPolygonF{QPointF(12, 8), QPointF(12, 12), QPointF(15, 14)});
        break;
    case BubbleGlyph::playCircle:
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.setBrush(color);
        p.drawPolygon(QPolygonF{QPointF(10, 8), QPointF(16, 12), QPointF(10, 16)});
        break;
    case BubbleGlyph::pauseCircle:
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.drawLine(QPointF(10, 8), QPointF(10, 16));
        p.drawLine(QPointF(14, 8), QPointF(14, 16));
        break;
    case BubbleGlyph::play:
        p.setBrush(color);
        p.drawPolygon(QPolygonF{QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)});
        break;
    case BubbleGlyph::pause:
        p.setBrush(color);
        p.drawRect(QRectF(7, 5, 3, 14));
        p.drawRect(QRectF(14, 5, 3, 14));
        break;
    case BubbleGlyph::file:
        p.drawPolygon(QPolygonF{QPointF(6, 3), QPointF(14, 3), QPointF(19, 8), QPointF(19, 21), QPointF(6, 21)});
        p.drawPolyline(QPolygonF{QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)});
        break;
    case BubbleGlyph::download:
    case BubbleGlyph::save:
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        p.drawPolyline(QPolygonF{QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)});
        p.drawLine(QPointF(5, 20), QPointF(19, 20));
        break;
    case BubbleGlyph::eye:
    case BubbleGlyph::eyeOff: {
        QPainterPath path;
        path.moveTo(2, 12);
        path.quadTo(12, 2, 22, 12);
        path.quadTo(12, 22, 2, 12);
        p.drawPath(path);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (glyph == BubbleGlyph::eyeOff) p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case BubbleGlyph::image:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(5, 18), QPointF(10, 12), QPointF(13, 15), QPointF(15, 13), QPointF(19, 18)});
        p.drawEllipse(QPointF(15.5, 8.5), 1.5, 1.5);
        break;
    case BubbleGlyph::brokenImage:
        p.drawPolyline(QPolygonF{QPointF(3, 12), QPointF(3, 4), QPointF(21, 4), QPointF(21, 11)});
        p.drawPolyline(QPolygonF{QPointF(3, 15), QPointF(3, 20), QPointF(21, 20), QPointF(21, 15)});
        p.drawPolyline(QPolygonF{QPointF(3, 13), QPointF(8, 10), QPointF(12, 14), QPointF(16, 11), QPointF(21, 13)});
        break;
    case BubbleGlyph::person:
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 8), 4, 4);
        p.drawChord(QRectF(4, 13, 16, 14), 0, 180 * 16);
        break;
    case BubbleGlyph::chevronRight:
        p.drawPolyline(QPolygonF{QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)});
        break;
    case BubbleGlyph::chevronLeft:
        p.drawPolyline(QPolygonF{QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)});
        break;
    case BubbleGlyph::arrowForward:
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF{QPointF(14, 6), QPointF(20, 12), QPointF(14, 18)});
        break;
    case BubbleGlyph::error:
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawPoint(QPointF(12, 17));
        break;
    case BubbleGlyph::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case BubbleGlyph::zoomIn:
    case BubbleGlyph::zoomOut:
        p.drawEllipse(QRectF(3, 3, 13, 13));
        p.drawLine(QPointF(14, 14), QPointF(21, 21));
        p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
        if (glyph == BubbleGlyph::zoomIn) p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
        break;
    case BubbleGlyph::more:
        p.setBrush(color);
        for (double x : {5.0, 12.0, 19.0})
            p.drawEllipse(QPointF(x, 12), 1.2, 1.2);
        break;
    case BubbleGlyph::share:
        p.drawEllipse(QPointF(18, 5), 2.5, 2.5);
        p.drawEllipse(QPointF(6, 12), 2.5, 2.5);
        p.drawEllipse(QPointF(18, 19), 2.5, 2.5);
        p.drawLine(QPointF(8, 11), QPointF(16, 6));
        p.drawLine(QPointF(8, 13), QPointF(16, 18));
        break;
    case BubbleGlyph::link:
        p.drawRoundedRect(QRectF(2, 9, 11, 6), 3, 3);
        p.drawRoundedRect(QRectF(11, 9, 11, 6), 3, 3);
        break;
    case BubbleGlyph::hd: {
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        QFont font;
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(3, 5, 18, 14), Qt::AlignCenter, QStringLiteral("HD"));
        break;
    }
    case BubbleGlyph::volume:
        p.drawPolygon(
            QPolygonF{QPointF(4, 9), QPointF(8, 9), QPointF(13, 5), QPointF(13, 19), QPointF(8, 15), QPointF(4, 15)});
        p.drawArc(QRectF(11, 8, 8, 8), -60 * 16, 120 * 16);
        break;
    case BubbleGlyph::fullscreen:
        p.drawPolyline(QPolygonF{QPointF(4, 9), QPointF(4, 4), QPointF(9, 4)});
        p.drawPolyline(QPolygonF{QPointF(15, 4), QPointF(20, 4), QPointF(20, 9)});
        p.drawPolyline(QPolygonF{QPointF(20, 15), QPointF(20, 20), QPointF(15, 20)});
        p.drawPolyline(QPolygonF{QPointF(9, 20), QPointF(4, 20), QPointF(4, 15)});
        break;
    case BubbleGlyph::recalled:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(6, 18), QPointF(18, 6));
        break;
    }
    p.restore();
}

QIcon bubbleGlyphIcon(BubbleGlyph glyph, const QColor& color, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintBubbleGlyph(p, QRectF(0, 0, size, size), glyph, color);
    p.end();
    return QIcon(pixmap);
}
