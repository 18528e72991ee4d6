/*
 * Declares a fixed-size spinning ring whose timer belongs to the widget and follows its show and
 * hide events.
 */
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate progress ring of a given diameter and stroke width.
class MessageProgressRing : public QWidget
{
    Q_OBJECT
public:
    MessageProgressRing(int diameter, double stroke, const QColor& color, QWidget* parent = nullptr);

    int diameter() const { return m_diameter; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    double m_stroke;
    QColor m_color;
    // Current rotation in degrees, 0 .. 359, advanced by the timer and read when painting.
    int m_angle = 0;
    QTimer m_timer;
};
