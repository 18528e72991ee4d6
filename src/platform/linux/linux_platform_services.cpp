/*
 * Supplies the services of the client that depend on the Linux desktop. The notifier, the secure
 * store and the tray icon are made anew at each call and belong to the caller; the single-instance
 * channel and the connectivity monitor are made at first use, kept here and lent out by reference.
 */
#include "platform/linux/linux_platform_services.h"

#include "platform/linux/freedesktop_notifier.h"
#include "platform/linux/keychain_secure_store.h"
#include "platform/linux/route_connectivity_monitor.h"
#include "platform/linux/single_instance_service.h"
#include "platform/linux/system_tray_icon.h"

// Defined here, where the two types the header only declares are complete: unique_ptr needs that
// to destroy them.
LinuxPlatformServices::LinuxPlatformServices() = default;
LinuxPlatformServices::~LinuxPlatformServices() = default;

std::unique_ptr<DesktopNotifier> LinuxPlatformServices::createDesktopNotifier()
{
    return std::make_unique<FreedesktopNotifier>();
}

std::unique_ptr<SecureStore> LinuxPlatformServices::createSecureStore()
{
    return std::make_unique<KeychainSecureStore>();
}

SingleInstanceChannel& LinuxPlatformServices::singleInstanceChannel()
{
    if (!m_singleInstance) m_singleInstance = std::make_unique<SingleInstanceService>();
    return *m_singleInstance;
}

bool LinuxPlatformServices::isTrayAvailable() const
{
    return SystemTrayIcon::isAvailable();
}

std::unique_ptr<TrayIcon> LinuxPlatformServices::createTrayIcon()
{
    return std::make_unique<SystemTrayIcon>();
}

ConnectivityMonitor& LinuxPlatformServices::connectivityMonitor()
{
    if (!m_connectivity) m_connectivity = std::make_unique<RouteConnectivityMonitor>();
    return *m_connectivity;
}
