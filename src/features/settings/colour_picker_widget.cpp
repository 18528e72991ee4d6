/*
 * Lets the user pick a colour by dragging on three custom-drawn surfaces and announces each change
 * through colorChanged. A surface turns the pointer's place into fractions from 0 to 1 and hands
 * them to a pick method, which updates the stored colour and ends in apply() to repaint and
 * signal. The paint callbacks read the same m_color and m_hue back for gradients and markers.
 * m_hue is kept apart because a grey carries no hue, yet the surfaces still need one to draw.
 */
#include "features/settings/colour_picker_widget.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// NaN and infinities become 0; std::clamp alone would let a NaN through, as both its comparisons
// are false.
double unitClamp(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// A surface that reports the pointer's place as fractions of its size while a
// button is held, and is drawn by a callback.
class PickerSurface : public QWidget
{
public:
    using Painter = std::function<void(QPainter&, const QRect&)>;
    using Picked = std::function<void(double x, double y)>;

    PickerSurface(Painter painter, Picked picked, QWidget* parent)
        : QWidget(parent), m_painter(std::move(painter)), m_picked(std::move(picked))
    {
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_painter(painter, rect());
    }
    void mousePressEvent(QMouseEvent* event) override { report(event->position()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton) report(event->position());
    }

private:
    void report(const QPointF& point)
    {
        // Dividing by the size less one puts the last pixel at exactly 1: with a width of 300, x =
        // 299 gives 299 / 299. A drag can leave the surface, so x = -20 is clamped to 0.
        const double x = width() > 1 ? point.x() / (width() - 1) : 0.0;
        const double y = height() > 1 ? point.y() / (height() - 1) : 0.0;
        m_picked(unitClamp(x), unitClamp(y));
    }

    Painter m_painter;
    Picked m_picked;
};

void drawPickerMarker(QPainter& painter, const QPointF& centre)
{
    painter.setBrush(Qt::NoBrush);
    // The wider black ring goes first and stays visible as a thin rim around the white one, on
    // light and dark colours alike.
    painter.setPen(QPen(Qt::black, 3));
    painter.drawEllipse(centre, 7, 7);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(centre, 7, 7);
}

void drawCheckerboard(QPainter& painter, const QRect& rect)
{
    constexpr int cell = 6;
    for (int y = rect.top(); y <= rect.bottom(); y += cell)
        for (int x = rect.left(); x <= rect.right(); x += cell)
            painter.fillRect(QRect(x, y, cell, cell).intersected(rect),
                             ((x - rect.left()) / cell + (y - rect.top()) / cell) % 2 ? QColor(0xcc, 0xcc, 0xcc)
                                                                                      : QColor(Qt::white));
}

} // namespace

ColourPickerWidget::ColourPickerWidget(const QColor& initial, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("colourPicker"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_area = new PickerSurface(
        [this](QPainter& painter, const QRect& rect) {
            // Three layers make the area: the full hue, white fading out to the right for
            // saturation, black fading in downwards for value. The pure hue is left at the top
            // right corner.
            painter.fillRect(rect, QColor::fromHsvF(float(m_hue), 1.0f, 1.0f));
            QLinearGradient white(rect.topLeft(), rect.topRight());
            white.setColorAt(0, Qt::white);
            white.setColorAt(1, QColor(255, 255, 255, 0));
            painter.fillRect(rect, white);
            QLinearGradient black(rect.topLeft(), rect.bottomLeft());
            black.setColorAt(0, QColor(0, 0, 0, 0));
            black.setColorAt(1, Qt::black);
            painter.fillRect(rect, black);
            drawPickerMarker(painter, QPointF(m_color.hsvSaturationF() * (rect.width() - 1),
                                              (1.0 - m_color.valueF()) * (rect.height() - 1)));
        },
        [this](double x, double y) { pickSaturationValue(x, 1.0 - y); }, this);
    m_area->setObjectName(QStringLiteral("colourArea"));
    m_area->setFixedSize(kWidth, kWidth * 4 / 5);
    column->addWidget(m_area);

    m_hueStrip = new PickerSurface(
        [this](QPainter& painter, const QRect& rect) {
            QLinearGradient hues(rect.topLeft(), rect.topRight());
            // Seven stops sit 60 degrees apart, so step 2 at 1/3 is green; the last is written as
            // hue 0 to close the circle.
            for (int step = 0; step <= 6; ++step)
                hues.setColorAt(step / 6.0, QColor::fromHsvF(step == 6 ? 0.0f : step / 6.0f, 1.0f, 1.0f));
            painter.fillRect(rect, hues);
            drawPickerMarker(painter, QPointF(m_hue * (rect.width() - 1), rect.height() / 2.0));
        },
        [this](double x, double) { pickHue(x); }, this);
    m_hueStrip->setObjectName(QStringLiteral("hueStrip"));
    m_hueStrip->setFixedSize(kWidth, kStripHeight);
    column->addWidget(m_hueStrip);

    m_alphaStrip = new PickerSurface(
        [this](QPainter& painter, const QRect& rect) {
            drawCheckerboard(painter, rect);
            QColor opaque = m_color.toRgb();
            opaque.setAlpha(255);
            QColor clear = opaque;
            clear.setAlpha(0);
            QLinearGradient alphas(rect.topLeft(), rect.topRight());
            alphas.setColorAt(0, clear);
            alphas.setColorAt(1, opaque);
            painter.fillRect(rect, alphas);
            drawPickerMarker(painter, QPointF(m_color.alphaF() * (rect.width() - 1), rect.height() / 2.0));
        },
        [this](double x, double) { pickAlpha(x); }, this);
    m_alphaStrip->setObjectName(QStringLiteral("alphaStrip"));
    m_alphaStrip->setFixedSize(kWidth, kStripHeight);
    column->addWidget(m_alphaStrip);

    // Comes last because setColor() repaints all three surfaces through their pointers.
    setColor(initial.isValid() ? initial : QColor(Qt::white));
}

void ColourPickerWidget::setColor(const QColor& color)
{
    // For a grey the converted hue is -1 and m_hue keeps its old value: blue followed by a mid
    // grey still leaves the area blue.
    m_color = color.toHsv();
    // Greys have no hue of their own: keep the one shown.
    if (m_color.hsvHueF() >= 0) m_hue = m_color.hsvHueF();
    update();
    m_area->update();
    m_hueStrip->update();
    m_alphaStrip->update();
    // Goes out even for an unchanged colour, so a directly connected slot must not call setColor()
    // back unconditionally.
    Q_EMIT colorChanged(color.toRgb());
}

void ColourPickerWidget::pickSaturationValue(double saturation, double value)
{
    // Takes m_hue and not the hue in m_color, which is -1 after setColor() with a grey; dragging
    // away from grey brings back the hue shown.
    m_color.setHsvF(float(m_hue), float(unitClamp(saturation)), float(unitClamp(value)), m_color.alphaF());
    apply();
}

void ColourPickerWidget::pickHue(double hue)
{
    // The strip's right end is red again; keep the hue below a full turn.
    m_hue = std::min(unitClamp(hue), 359.0 / 360.0);
    // On a grey the saturation stays 0, so only m_hue and the area's tint change, not the visible
    // colour.
    m_color.setHsvF(float(m_hue), m_color.hsvSaturationF(), m_color.valueF(), m_color.alphaF());
    apply();
}

void ColourPickerWidget::pickAlpha(double alpha)
{
    m_color.setAlphaF(float(unitClamp(alpha)));
    apply();
}

void ColourPickerWidget::apply()
{
    // One pick can change several surfaces: the hue tints the area, and saturation and value tint
    // the alpha strip. The state is stored before the signal, so color() already agrees inside a
    // slot.
    m_area->update();
    m_hueStrip->update();
    m_alphaStrip->update();
    Q_EMIT colorChanged(m_color.toRgb());
}
