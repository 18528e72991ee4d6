/*
 * Declares a fixed-height bar that keeps only a colour itself and leaves value, motion and the
 * indeterminate state to its ProgressAnimation.
 */
#pragma once

#include "ui/progress_animation.h"

#include <QWidget>

#include <optional>

// A thin progress bar: indeterminate without a value, else it moves to the value.
class AnimatedProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit AnimatedProgressBar(QWidget* parent = nullptr);

    void setProgress(std::optional<double> value, const QColor& color);
    bool isIndeterminate() const { return m_animation.isIndeterminate(); }
    // The value the bar is heading for; the painted one comes from current() and can differ while
    // it moves.
    std::optional<double> targetValue() const { return m_animation.target(); }

    QSize sizeHint() const override { return {120, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ProgressAnimation m_animation;
    QColor m_color;
};
