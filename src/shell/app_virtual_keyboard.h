#pragma once

#include <QWidget>

// The host of the built-in on-screen keyboard in the root view's overlay. On the
// desktop there is no such keyboard: it shows nothing and keeps the keyboard
// inset at 0.
class AppVirtualKeyboard : public QWidget
{
    Q_OBJECT
public:
    explicit AppVirtualKeyboard(QWidget* parent = nullptr);
    ~AppVirtualKeyboard() override;

    QSize sizeHint() const override { return {0, 0}; }

private:
    void rebuild();
};
