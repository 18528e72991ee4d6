#pragma once

#include <QColor>
#include <QWidget>

// The colour picker of the custom theme colours: a saturation-value area, a hue
// strip and an alpha strip, 300 pixels wide with an area 0.8 as high as wide.
// Every movement updates the colour. The colour is held as hue, saturation,
// value and alpha, so the hue survives moving through grey.
class ColourPickerWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kStripHeight = 24;

    explicit ColourPickerWidget(const QColor& initial, QWidget* parent = nullptr);

    QColor color() const { return m_color.toRgb(); }
    void setColor(const QColor& color);
    double hueF() const { return m_hue; }

    // The moves behind the pointer, in fractions of each control's range (clamped to 0..1).
    void pickSaturationValue(double saturation, double value);
    void pickHue(double hue);
    void pickAlpha(double alpha);

Q_SIGNALS:
    void colorChanged(const QColor& color);

private:
    void apply();

    double m_hue = 0.0;
    QColor m_color;
    QWidget* m_area = nullptr;
    QWidget* m_hueStrip = nullptr;
    QWidget* m_alphaStrip = nullptr;
};
