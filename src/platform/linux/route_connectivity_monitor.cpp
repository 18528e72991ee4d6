/*
 * Tells which kinds of link the machine is online through by reading the kernel's routing tables.
 * A netlink socket only signals that something changed: readNetlink empties it and restarts a
 * timer, and the timer's end raises platformChanged. platformKinds does the real work whenever it
 * is called, from the /proc text to the default route devices to their kinds, and needs no socket
 * for that.
 */
#include "platform/linux/route_connectivity_monitor.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcConnectivity, "ConnectivityMonitor")

namespace {

// ok keeps an unreadable file apart from an empty one; platformKinds gives up only when neither
// table can be read.
QByteArray readProcFile(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// Route changes arrive in bursts (an interface going up adds several routes):
// the kinds are read once the burst has been quiet this long.
constexpr int kSettleMs = 200;

} // namespace

RouteConnectivityMonitor::RouteConnectivityMonitor(QObject* parent) : ConnectivityMonitor(parent)
{
    m_settle = new QTimer(this);
    // Each batch of messages restarts the single shot: changes at 0, 50 and 120 ms raise one
    // platformChanged, at about 320 ms.
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, &RouteConnectivityMonitor::platformChanged);

    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Joins the kernel's groups for link changes and for the routes of both IP versions, whose
    // tables platformKinds reads.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        qCInfo(lcConnectivity) << "no route change notifications; links are read when asked";
        if (m_socket >= 0) ::close(m_socket);
        // Keeps the destructor from closing the same descriptor a second time.
        m_socket = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &RouteConnectivityMonitor::readNetlink);
}

RouteConnectivityMonitor::~RouteConnectivityMonitor()
{
    // The notifier watches the descriptor, so it goes before the descriptor is closed.
    m_notifier.reset();
    if (m_socket >= 0) ::close(m_socket);
}

void RouteConnectivityMonitor::readNetlink()
{
    // The messages only say that something changed; the tables are read afresh.
    char buffer[8192];
    // The socket is non-blocking, so recv ends the loop with an error once the queue is empty;
    // messages left unread would set the notifier off again.
    while (::recv(m_socket, buffer, sizeof buffer, 0) > 0) {
    }
    m_settle->start();
}

QStringList RouteConnectivityMonitor::defaultRouteDevices(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes)
{
    constexpr int kRouteUp = 0x1; // RTF_UP
    QStringList devices;
    // A device with both an IPv4 and an IPv6 default route is listed once, at its first place.
    const auto add = [&devices](const QByteArray& device) {
        const QString name = QString::fromLatin1(device);
        if (name != QLatin1String("lo") && !devices.contains(name)) devices.append(name);
    };
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line names the columns.
    const QList<QByteArray> ipv4Lines = ipv4Routes.split('\n');
    for (qsizetype i = 1; i < ipv4Lines.size(); ++i) {
        const QList<QByteArray> fields = ipv4Lines[i].simplified().split(' ');
        // The empty piece after the last newline has a single field and is dropped here.
        if (fields.size() < 8) continue;
        bool flagsOk = false;
        const uint flags = fields[3].toUInt(&flagsOk, 16);
        // A default route has destination and mask zero. The flags are hexadecimal: 0003 passes,
        // since 3 & 1 is 1, and 0002 does not.
        if (fields[1] == "00000000" && fields[7] == "00000000" && flagsOk && (flags & kRouteUp)) add(fields[0]);
    }
    // Destination, prefix length, source, source prefix, next hop, metric, use, refs, flags, device.
    for (const QByteArray& line : ipv6Routes.split('\n')) {
        // This table has no heading line, so its first line is parsed like the rest.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10) continue;
        bool flagsOk = false;
        const uint flags = fields[8].toUInt(&flagsOk, 16);
        if (fields[0] == QByteArray(32, '0') && fields[1] == "00" && flagsOk && (flags & kRouteUp)) add(fields[9]);
    }
    return devices;
}

QList<ConnectivityKind> RouteConnectivityMonitor::kindsOf(const QStringList& devices, const DeviceKind& deviceKind)
{
    QList<ConnectivityKind> kinds;
    for (const QString& device : devices) {
        const ConnectivityKind kind = deviceKind(device);
        // Two wired devices and a wireless one give [ethernet, wifi].
        if (!kinds.contains(kind)) kinds.append(kind);
    }
    if (kinds.isEmpty()) kinds.append(ConnectivityKind::none);
    return kinds;
}

ConnectivityKind RouteConnectivityMonitor::deviceKindFromSys(const QString& sysNet, const QString& device)
{
    // A device without a directory here fails both tests and the uevent read, so its name decides:
    // ppp0 becomes mobile, tun0 ethernet.
    const QDir dir(sysNet + QLatin1Char('/') + device);
    if (dir.exists(QStringLiteral("wireless")) || dir.exists(QStringLiteral("phy80211"))) return ConnectivityKind::wifi;
    // DEVTYPE in the device's uevent names modems and Bluetooth network links.
    QFile uevent(dir.filePath(QStringLiteral("uevent")));
    if (uevent.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : uevent.readAll().split('\n')) {
            if (line == "DEVTYPE=wwan") return ConnectivityKind::mobile;
            if (line == "DEVTYPE=bluetooth") return ConnectivityKind::bluetooth;
            if (line == "DEVTYPE=wlan") return ConnectivityKind::wifi;
        }
    }
    // A mobile modem's point-to-point link.
    if (device.startsWith(QLatin1String("wwan")) || device.startsWith(QLatin1String("ppp")))
        return ConnectivityKind::mobile;
    // Wired, or a tunnel that reaches the internet through some link: either way online.
    return ConnectivityKind::ethernet;
}

std::optional<QList<ConnectivityKind>> RouteConnectivityMonitor::platformKinds() const
{
    bool ipv4Ok = false;
    bool ipv6Ok = false;
    const QByteArray ipv4 = readProcFile(QStringLiteral("/proc/net/route"), &ipv4Ok);
    const QByteArray ipv6 = readProcFile(QStringLiteral("/proc/net/ipv6_route"), &ipv6Ok);
    if (!ipv4Ok && !ipv6Ok) return std::nullopt;
    return kindsOf(defaultRouteDevices(ipv4, ipv6),
                   [](const QString& device) { return deviceKindFromSys(QStringLiteral("/sys/class/net"), device); });
}
