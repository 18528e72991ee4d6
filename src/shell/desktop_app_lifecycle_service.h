#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QWidget;
class AppLocalizations;
class TrayIcon;

// The main window's life on the desktop: remembers its size, position and
// maximised state across runs, turns a close request into hiding the window
// in the system tray (unless "closeToTray" is off), keeps a tray icon with a
// menu (show, hide, lock, quit) in the chosen language, and quits for real
// from the tray. Without a working tray the window is never hidden where the
// user could not get it back: a close then quits. Ctrl+Q quits everywhere.
class DesktopAppLifecycleService : public QObject
{
    Q_OBJECT
public:
    static DesktopAppLifecycleService& instance();

    // Once: watch the window (close, move, resize, maximise), read "was_in_tray",
    // follow AppState for the tray's language. Later calls do nothing.
    void initialize(QWidget* window);
    // Sets up the tray, then turns close interception on.
    void afterWindowReady();
    // Maximises the window when "window_maximized" is true (without showing it).
    void restoreWindowState();

    void showWindow();
    void hideWindow();
    void quit();
    // A close request (title bar's close button, Alt+F4, the taskbar).
    void onWindowClose();

    bool isCloseToTrayEnabled() const;
    bool wasInTray() const { return m_wasInTray; }
    // Whether the start-up should leave the window hidden: it was left in the tray
    // and there is a tray to bring it back from.
    bool startsHidden() const;

    // Told whether the window is in the foreground after show and hide
    // (AppForegroundService.isForeground).
    std::function<void(bool)> onForegroundChanged;
    // The catalogue for texts outside the screens; the "language" setting's
    // catalogue when not set.
    std::function<const AppLocalizations&()> trayLocalizations;

    QWidget* window() const { return m_window; }
    bool isTrayReady() const { return m_trayReady; }
    bool isQuitting() const { return m_isQuitting; }
    QString trayLocaleName() const { return m_trayLocaleName; }
    TrayIcon* trayIcon() const { return m_tray.get(); }
    QMenu* trayMenu() const { return m_menu.get(); }

    // Test-only: forget the window and every flag; trayAvailable stands in for the
    // desktop's answer whether a system tray exists.
    void resetForTests(bool trayAvailable);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DesktopAppLifecycleService();
    ~DesktopAppLifecycleService() override;
    bool trayAvailable() const;
    void _setupTray();
    void _applyTrayLabels();
    void _onAppStateChanged();
    void _saveWindowState();
    void destroyWindow();
    void setWasInTray(bool value);

    QPointer<QWidget> m_window;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<QMenu> m_menu;
    bool m_initialized = false;
    bool m_isQuitting = false;
    bool m_quitStarted = false;
    bool m_trayReady = false;
    bool m_intercepting = false;
    bool m_wasInTray = false;
    QString m_trayLocaleName;
    int m_trayAvailableOverride = -1;
};
