/*
 * Hands out the null implementations under two ownership rules: notifier, store and tray icon are
 * made anew for each call and belong to the caller, while the instance channel and the
 * connectivity monitor are built once and shared by reference.
 */
#include "platform/null/null_platform_services.h"

#include "platform/null/null_connectivity_monitor.h"
#include "platform/null/null_desktop_notifier.h"
#include "platform/null/null_secure_store.h"
#include "platform/null/null_single_instance_channel.h"
#include "platform/null/null_tray_icon.h"

NullPlatformServices::NullPlatformServices()
    : m_singleInstance(std::make_unique<NullSingleInstanceChannel>()),
      m_connectivity(std::make_unique<NullConnectivityMonitor>())
{}

// Needs the complete types included above to delete both members.
NullPlatformServices::~NullPlatformServices() = default;

std::unique_ptr<DesktopNotifier> NullPlatformServices::createDesktopNotifier()
{
    return std::make_unique<NullDesktopNotifier>();
}

std::unique_ptr<SecureStore> NullPlatformServices::createSecureStore()
{
    return std::make_unique<NullSecureStore>();
}

SingleInstanceChannel& NullPlatformServices::singleInstanceChannel()
{
    // The reference is valid only as long as this object lives.
    return *m_singleInstance;
}

std::unique_ptr<TrayIcon> NullPlatformServices::createTrayIcon()
{
    return std::make_unique<NullTrayIcon>();
}

ConnectivityMonitor& NullPlatformServices::connectivityMonitor()
{
    return *m_connectivity;
}
