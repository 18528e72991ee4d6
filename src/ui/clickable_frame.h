#pragma once

#include <QFrame>

#include <functional>

// A frame that works as one button: a left-button release inside it emits
// clicked() and runs the click handler, if there is one. A frame that takes the
// focus by Tab (its focus policy) is clicked by Return, Enter and Space too.
// A release that clicks is taken; any other goes on to the widgets under it.
class ClickableFrame : public QFrame
{
    Q_OBJECT
public:
    // Shows the pointing hand.
    explicit ClickableFrame(QWidget* parent = nullptr);
    // Runs onClick on every click; the pointing hand shows only when there is
    // one.
    ClickableFrame(std::function<void()> onClick, QWidget* parent);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void click();

    std::function<void()> m_onClick;
};
