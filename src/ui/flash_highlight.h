#pragma once

#include <QWidget>

class QVariantAnimation;

// A short pulsing highlight behind one element: a rounded rectangle in the
// primary-container colour that rises to 42 % and back once per pulse, fading
// out over the last 15 % of the run. Runs once, from creation.
class FlashHighlight : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kPeakAlpha = 0.42;
    static constexpr int kRadius = 12;

    FlashHighlight(QWidget* child, bool active = true, int pulses = 3, int pulseMs = 420, QWidget* parent = nullptr);

    // The highlight's alpha at animation value t (0..1).
    static double alphaAt(double t, int pulses);
    double value() const { return m_t; }
    double currentAlpha() const;
    bool isRunning() const;
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
    bool m_active;
    int m_pulses;
    double m_t = 0.0;
    QVariantAnimation* m_animation = nullptr;
};
