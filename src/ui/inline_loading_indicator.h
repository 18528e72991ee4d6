/*
 * Declares a spinner widget whose size and vertical padding are given at construction and have no
 * setters, so another size needs a new widget; beside painting, it overrides the show and hide
 * events.
 */
#pragma once

#include "ui/progress_animation.h"

#include <QWidget>

// A small circular spinner (20 × 20, stroke 2) centred in its padding.
class InlineLoadingIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit InlineLoadingIndicator(int size = 20, int verticalPadding = 0, QWidget* parent = nullptr);

    int spinnerSize() const { return m_size; }
    int verticalPadding() const { return m_padding; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_padding;
    ProgressAnimation m_animation;
};
