#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class CustomTitleBar;
class QWindow;

// Every page's frame: the program's title bar on top and the child (the lock
// gate with the routed screens) filling the rest. The window has no system
// frame, so the frame also lets the edges of a normal (not maximised) window
// resize it.
class WindowFrame : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kResizeMargin = 6;

    explicit WindowFrame(QWidget* child, QString title = QStringLiteral("Orvane Client"), QWidget* parent = nullptr);

    CustomTitleBar* titleBar() const { return m_titleBar; }
    QWidget* child() const { return m_child; }

    // Hides the system title bar and frame of the main window (before it is shown).
    static void hideSystemTitleBar(QWidget* window);
    // The window edges under a point of the window (none inside or when maximised).
    static Qt::Edges edgesAt(const QWidget* window, const QPoint& position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CustomTitleBar* m_titleBar = nullptr;
    QPointer<QWidget> m_child;
    QPointer<QWindow> m_watchedWindow;
    bool m_cursorSet = false;
};
