#pragma once

#include "platform/tray_icon.h"

// A tray icon nobody sees: it keeps what it is given and is never clicked.
class NullTrayIcon final : public TrayIcon
{
    Q_OBJECT
public:
    using TrayIcon::TrayIcon;

    void setIcon(const QIcon&) override {}
    void setToolTip(const QString& text) override { m_toolTip = text; }
    QString toolTip() const override { return m_toolTip; }
    void setContextMenu(QMenu*) override {}
    void show() override {}
    void hide() override {}

private:
    QString m_toolTip;
};
