#pragma once

#include "platform/platform_services.h"

class NullConnectivityMonitor;
class NullSingleInstanceChannel;

// No operating-system services: notifications and the secure store are
// unavailable (as on a desktop without them), there is no tray, every process
// is the only instance and the connectivity cannot be told. For headless runs
// and as the stand-in on systems without their own implementations yet.
class NullPlatformServices final : public PlatformServices
{
public:
    NullPlatformServices();
    ~NullPlatformServices() override;

    QString name() const override { return QStringLiteral("null"); }
    PlatformKind kind() const override { return PlatformKind::null; }
    std::unique_ptr<DesktopNotifier> createDesktopNotifier() override;
    std::unique_ptr<SecureStore> createSecureStore() override;
    SingleInstanceChannel& singleInstanceChannel() override;
    bool isTrayAvailable() const override { return false; }
    std::unique_ptr<TrayIcon> createTrayIcon() override;
    ConnectivityMonitor& connectivityMonitor() override;

private:
    std::unique_ptr<NullSingleInstanceChannel> m_singleInstance;
    std::unique_ptr<NullConnectivityMonitor> m_connectivity;
};
