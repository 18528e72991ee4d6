#pragma once

#include <QWidget>

#include <optional>

class QVariantAnimation;

// A placeholder block that shimmers between two surface tones while a list
// loads: 0.35 + 0.35 t of the second tone, t running 0 → 1 → 0 over 1100 ms each
// way, or fixed at 0.5 when the platform asks for no animations.
class SkeletonBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHalfCycleMs = 1100;

    // width: none to take the available width.
    SkeletonBox(std::optional<int> width, int height, double borderRadius, QWidget* parent = nullptr);

    double phase() const { return m_t; }
    double borderRadius() const { return m_radius; }
    bool isAnimating() const;
    // The fill for a phase t, from this box's palette.
    QColor colorAt(double t) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    double m_radius;
    double m_t = 0.0;
    QVariantAnimation* m_animation = nullptr;
};
