#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Whether the main window is in front (focused and visible). The conversation
// view reports messages as read only while it is, and catches up when the
// window comes back to the front.
class AppForegroundService : public QObject
{
    Q_OBJECT
public:
    static AppForegroundService& instance();

    bool isForeground() const { return m_isForeground; }
    // Stores a different value and notifies; the same value does nothing.
    void setForeground(bool foreground);

    // Once: follows the window's activation and reads its initial state
    // (focused and visible). Later calls do nothing.
    void initialize(QWidget* window);

    // Window events.
    void onWindowFocus() { setForeground(true); }
    void onWindowBlur() { setForeground(false); }

    // Test-only: back to the state at creation (in front, not initialised).
    void resetForTests();

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppForegroundService() = default;

    bool m_isForeground = true;
    bool m_initialized = false;
    QPointer<QWidget> m_window;
};
