#pragma once

#include "platform/connectivity_monitor.h"

#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

// The network links as the kernel's routing tables show them: a link counts
// when a default route (IPv4 or IPv6) leaves through it, and its kind comes
// from the device (wireless, mobile modem, Bluetooth, else wired). Changes
// arrive on a route netlink socket and are read once the burst is over.
// Without the routing tables (no /proc) the kinds cannot be told.
class RouteConnectivityMonitor final : public ConnectivityMonitor
{
    Q_OBJECT
public:
    // The kind of a network device by name; the default reads /sys/class/net.
    using DeviceKind = std::function<ConnectivityKind(const QString& device)>;

    explicit RouteConnectivityMonitor(QObject* parent = nullptr);
    ~RouteConnectivityMonitor() override;

    // The devices that carry a default route, from the text of /proc/net/route
    // and /proc/net/ipv6_route (either may be empty); loopback never counts.
    static QStringList defaultRouteDevices(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes);
    // The kinds of those devices, in order and without repeats; [none] when there are none.
    static QList<ConnectivityKind> kindsOf(const QStringList& devices, const DeviceKind& deviceKind);
    // A device's kind as /sys/class/net under `sysNet` describes it.
    static ConnectivityKind deviceKindFromSys(const QString& sysNet, const QString& device);

protected:
    std::optional<QList<ConnectivityKind>> platformKinds() const override;

private:
    void readNetlink();

    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer* m_settle = nullptr;
};
