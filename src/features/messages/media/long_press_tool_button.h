#pragma once

#include <QTimer>
#include <QToolButton>

#include <functional>

// A tool button that tells a long press from a click: held for the long-press
// time it runs onLongPress and the release is no click.
class LongPressToolButton : public QToolButton
{
public:
    std::function<void()> onLongPress;

    LongPressToolButton(int longPressMs, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer m_timer;
    bool m_longPressed = false;
};
