/*
 * Passes the calls of the tray interface on to one QSystemTrayIcon owned by this object, and
 * translates Qt's activation reasons into the interface's own before emitting them again.
 */
#include "platform/linux/system_tray_icon.h"

#include <QSystemTrayIcon>

namespace {

TrayIcon::Activation activationOf(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return TrayIcon::Activation::click;
    case QSystemTrayIcon::DoubleClick:
        return TrayIcon::Activation::doubleClick;
    case QSystemTrayIcon::Context:
        return TrayIcon::Activation::contextMenu;
    // Both leave the switch and end as other, as would a reason that matches no case.
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
    return TrayIcon::Activation::other;
}

} // namespace

SystemTrayIcon::SystemTrayIcon(QObject* parent) : TrayIcon(parent), m_tray(std::make_unique<QSystemTrayIcon>())
{
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { Q_EMIT activated(activationOf(reason)); });
}

// Defaulted here because the deleter of m_tray needs the complete QSystemTrayIcon, which the
// header only forward-declares.
SystemTrayIcon::~SystemTrayIcon() = default;

bool SystemTrayIcon::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayIcon::setIcon(const QIcon& icon)
{
    m_tray->setIcon(icon);
}

void SystemTrayIcon::setToolTip(const QString& text)
{
    m_tray->setToolTip(text);
}

QString SystemTrayIcon::toolTip() const
{
    return m_tray->toolTip();
}

void SystemTrayIcon::setContextMenu(QMenu* menu)
{
    // Qt does not take ownership of the menu, so it must be kept alive by the caller.
    m_tray->setContextMenu(menu);
}

void SystemTrayIcon::show()
{
    m_tray->show();
}

void SystemTrayIcon::hide()
{
    m_tray->hide();
}
