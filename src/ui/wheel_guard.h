#pragma once

#include <QObject>

// Sliders, combo boxes and spin boxes inside a scrolled page take the mouse
// wheel only while they have the keyboard focus; otherwise the wheel scrolls
// the page, so scrolling past a control never changes its value.
class WheelGuard : public QObject
{
    Q_OBJECT
public:
    // Watches the wheel events of the whole application (once per process).
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
