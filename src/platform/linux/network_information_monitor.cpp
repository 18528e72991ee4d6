/*
 * Translates what Qt's network information back-end reports into connectivity kinds. The
 * constructor loads the back-end and passes its reachability and medium signals on as
 * platformChanged; platformKinds reads the current state afresh at each call. m_backendLoaded, set
 * once in the constructor, decides whether there is an answer at all.
 */
#include "platform/linux/network_information_monitor.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

Q_LOGGING_CATEGORY(lcConnectivity, "ConnectivityMonitor")

NetworkInformationMonitor::NetworkInformationMonitor(QObject* parent) : ConnectivityMonitor(parent)
{
    // The back-end is one per process, so one that is already loaded is used, and load is tried
    // only without it.
    m_backendLoaded =
        QNetworkInformation::instance() || QNetworkInformation::load(QNetworkInformation::Feature::Reachability);
    if (!m_backendLoaded) {
        qCInfo(lcConnectivity) << "no network information back-end; assuming the network is present";
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationMonitor::platformChanged);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &NetworkInformationMonitor::platformChanged);
}

std::optional<QList<ConnectivityKind>> NetworkInformationMonitor::platformKinds() const
{
    if (!m_backendLoaded) return std::nullopt;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return QList<ConnectivityKind>{ConnectivityKind::none};
    const auto reachability = info->reachability();
    // Reachability is asked first: a disconnected network is none, whatever medium is still
    // reported.
    if (reachability == QNetworkInformation::Reachability::Disconnected) return QList{ConnectivityKind::none};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return QList{ConnectivityKind::ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        return QList{ConnectivityKind::wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return QList{ConnectivityKind::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return QList{ConnectivityKind::bluetooth};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    // A reachable network over a medium the platform does not name.
    if (reachability == QNetworkInformation::Reachability::Online) return QList{ConnectivityKind::ethernet};
    // With the medium unknown, only local or site reachability is left to become other.
    if (reachability == QNetworkInformation::Reachability::Unknown) return QList{ConnectivityKind::none};
    return QList{ConnectivityKind::other};
}
