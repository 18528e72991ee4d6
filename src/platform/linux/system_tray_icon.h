#pragma once

#include "platform/tray_icon.h"

#include <memory>

class QSystemTrayIcon;

// The tray icon through Qt's system tray (the StatusNotifierItem or XEmbed
// tray of the desktop).
class SystemTrayIcon final : public TrayIcon
{
    Q_OBJECT
public:
    explicit SystemTrayIcon(QObject* parent = nullptr);
    ~SystemTrayIcon() override;

    // Whether the desktop offers a system tray at all.
    static bool isAvailable();

    void setIcon(const QIcon& icon) override;
    void setToolTip(const QString& text) override;
    QString toolTip() const override;
    void setContextMenu(QMenu* menu) override;
    void show() override;
    void hide() override;

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
};
