#pragma once

#include <QObject>
#include <QString>

class QIcon;
class QMenu;

// The program's icon in the desktop's system tray, with a tool tip and a
// context menu. Made by PlatformServices, and only where the desktop has a
// tray (PlatformServices::isTrayAvailable).
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    enum class Activation { click, doubleClick, contextMenu, other };

    using QObject::QObject;

    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual QString toolTip() const = 0;
    // The menu stays owned by the caller and must outlive its use here.
    virtual void setContextMenu(QMenu* menu) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;

Q_SIGNALS:
    // The user clicked the icon (the context menu opens by itself).
    void activated(TrayIcon::Activation activation);
};
