#pragma once

#include <QString>

#include <memory>

class ConnectivityMonitor;
class DesktopNotifier;
class SecureStore;
class SingleInstanceChannel;
class TrayIcon;

// Which set of operating-system services a process uses: the system's own
// (this build's platform) or none at all.
enum class PlatformKind { system, null };

// The operating-system services the program uses, behind their interfaces:
// desktop notifications, the secure store, the single-instance channel, the
// tray icon and the network connectivity. One set per process, chosen once by
// the composition root; services and screens ask here and never name an
// implementation. Until something is installed, the system's own set is used.
class PlatformServices
{
public:
    virtual ~PlatformServices() = default;

    // "linux", "null", ...
    virtual QString name() const = 0;
    virtual PlatformKind kind() const = 0;

    // A new notifier for the desktop's notification facility.
    virtual std::unique_ptr<DesktopNotifier> createDesktopNotifier() = 0;
    // A new handle on the system's secure store.
    virtual std::unique_ptr<SecureStore> createSecureStore() = 0;
    // The process's one single-instance channel.
    virtual SingleInstanceChannel& singleInstanceChannel() = 0;
    // Whether the desktop has a system tray to put an icon into.
    virtual bool isTrayAvailable() const = 0;
    virtual std::unique_ptr<TrayIcon> createTrayIcon() = 0;
    // The process's one connectivity monitor.
    virtual ConnectivityMonitor& connectivityMonitor() = 0;

    // The process-wide set.
    static PlatformServices& current();
    // Makes the set of this kind the process-wide one. Choosing the kind that is
    // already in use keeps the set (and what services took from it).
    static void choose(PlatformKind kind);
    // Replaces the process-wide set (tests); null goes back to the system's own.
    static void install(std::unique_ptr<PlatformServices> services);
};

// Makes a set of services of the given kind for this build's platform.
std::unique_ptr<PlatformServices> createPlatformServices(PlatformKind kind);
