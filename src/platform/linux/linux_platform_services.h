#pragma once

#include "platform/platform_services.h"

class RouteConnectivityMonitor;
class SingleInstanceService;

// The Linux desktop: freedesktop notifications over D-Bus, the Secret Service
// keyring through QtKeychain, a per-user local socket for the single
// instance, Qt's system tray and Qt's network information.
class LinuxPlatformServices final : public PlatformServices
{
public:
    LinuxPlatformServices();
    ~LinuxPlatformServices() override;

    QString name() const override { return QStringLiteral("linux"); }
    PlatformKind kind() const override { return PlatformKind::system; }
    std::unique_ptr<DesktopNotifier> createDesktopNotifier() override;
    std::unique_ptr<SecureStore> createSecureStore() override;
    SingleInstanceChannel& singleInstanceChannel() override;
    bool isTrayAvailable() const override;
    std::unique_ptr<TrayIcon> createTrayIcon() override;
    ConnectivityMonitor& connectivityMonitor() override;

private:
    std::unique_ptr<SingleInstanceService> m_singleInstance;
    std::unique_ptr<RouteConnectivityMonitor> m_connectivity;
};
