#pragma once

#include "ui/progress_animation.h"

#include <QWidget>

#include <optional>

// A small progress ring with the rounded percentage as a bare number in its
// middle; an endless sweep without a value.
class TaskProgressIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit TaskProgressIndicator(QWidget* parent = nullptr);

    void setProgress(std::optional<double> value, const QColor& color);
    bool isIndeterminate() const { return m_animation.isIndeterminate(); }
    // The number in the middle ("42"); empty when indeterminate.
    QString centreText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ProgressAnimation m_animation;
    QColor m_color;
};
