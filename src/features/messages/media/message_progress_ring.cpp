/*
 * Draws a ring that spins or shows a fraction, depending on whether m_progress holds a value. The
 * timer only turns the spinning ring, so setProgress, showEvent and hideEvent between them keep it
 * running just while the widget is visible and the progress unknown.
 */
#include "features/messages/media/message_progress_ring.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

MessageProgressRing::MessageProgressRing(int diameter, double stroke, const QColor& color, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_stroke(stroke), m_color(color)
{
    setObjectName(QStringLiteral("progress-ring"));
    setFixedSize(diameter, diameter);
    m_timer.setInterval(33);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 33 ms is a full turn in 30 ticks, about one second.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void MessageProgressRing::setGeometryOfRing(int diameter, double stroke)
{
    m_diameter = diameter;
    m_stroke = stroke;
    setFixedSize(diameter, diameter);
    update();
}

void MessageProgressRing::setProgress(std::optional<double> progress)
{
    if (progress) progress = std::clamp(*progress, 0.0, 1.0);
    m_progress = progress;
    if (m_progress)
        m_timer.stop();
    else if (isVisible())
        m_timer.start();
    update();
}

void MessageProgressRing::setTrackColor(const QColor& color)
{
    m_track = color;
    update();
}

void MessageProgressRing::setShowsPercent(bool shows)
{
    m_showsPercent = shows;
    update();
}

QString MessageProgressRing::percentLabel() const
{
    if (!m_progress) return {};
    // Rounds to the nearest whole number: 0.456 gives "46".
    return QString::number(static_cast<int>(std::lround(*m_progress * 100)));
}

void MessageProgressRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the pen falls outside the path it follows, so the path moves in by that half plus half
    // a pixel for antialiasing: a stroke of 3 gives an inset of 2.
    const double inset = m_stroke / 2 + 0.5;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (!m_progress) {
        p.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree and grow counter-clockwise, so the negated start
        // turns the arc clockwise.
        p.drawArc(ring, -m_angle * 16, 270 * 16);
        return;
    }
    if (m_track.isValid()) {
        p.setPen(QPen(m_track, m_stroke));
        p.drawEllipse(ring);
    }
    p.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::FlatCap));
    // Starts at twelve o'clock; the negative span fills clockwise: 0.25 gives -1440, a quarter
    // turn.
    p.drawArc(ring, 90 * 16, -static_cast<int>(*m_progress * 360 * 16));
    if (m_showsPercent) {
        QFont font = p.font();
        font.setPixelSize(9);
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignCenter, percentLabel());
    }
}

void MessageProgressRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_progress) m_timer.start();
}

void MessageProgressRing::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}
