/*
 * Turns the platform's reachability and transport medium into a list of ConnectivityKind values,
 * for a query and for a change signal. Platform changes and test overrides both pass through
 * announce, which drops a list equal to the last one sent. While test kinds are set they answer
 * the query, and platform changes are held back.
 */
#include "features/login/network_connectivity.h"

#include <QNetworkInformation>

#include <stdexcept>

NetworkConnectivity& NetworkConnectivity::instance()
{
    static NetworkConnectivity service;
    return service;
}

NetworkConnectivity::NetworkConnectivity()
{
    m_backendLoaded = QNetworkInformation::load(QNetworkInformation::Feature::Reachability);
    // Without a backend no platform signals are connected, and a query throws unless test kinds
    // are set.
    if (!m_backendLoaded) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    const auto onChange = [this] {
        if (!m_testKinds) announce(platformKinds());
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, onChange);
    connect(info, &QNetworkInformation::transportMediumChanged, this, onChange);
}

QList<ConnectivityKind> NetworkConnectivity::platformKinds() const
{
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return {ConnectivityKind::none};
    const auto reachability = info->reachability();
    // Tested before the medium, so a medium the platform still names cannot make a dead link look
    // usable.
    if (reachability == QNetworkInformation::Reachability::Disconnected) return {ConnectivityKind::none};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectivityKind::ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectivityKind::wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectivityKind::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectivityKind::bluetooth};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    // A reachable network over a medium the platform does not name.
    if (reachability == QNetworkInformation::Reachability::Online) return {ConnectivityKind::ethernet};
    // Online was counted as Ethernet just above so that isOnline accepts it; Local and Site fall
    // through to other, which isOnline rejects.
    if (reachability == QNetworkInformation::Reachability::Unknown) return {ConnectivityKind::none};
    return {ConnectivityKind::other};
}

QCoro::Task<QList<ConnectivityKind>> NetworkConnectivity::checkConnectivity()
{
    // Beats the test kinds and lasts until it is cleared. The test kinds in turn come before the
    // backend test, so they answer even where no backend loads.
    if (m_queryFails) throw std::runtime_error("connectivity query failed");
    if (m_testKinds) co_return std::as_const(*m_testKinds);
    if (!m_backendLoaded) throw std::runtime_error("no network information backend");
    co_return platformKinds();
}

bool NetworkConnectivity::isOnline(const QList<ConnectivityKind>& kinds)
{
    for (const ConnectivityKind kind : kinds) {
        if (kind == ConnectivityKind::wifi || kind == ConnectivityKind::ethernet || kind == ConnectivityKind::mobile)
            return true;
    }
    return false;
}

void NetworkConnectivity::setKindsForTests(std::optional<QList<ConnectivityKind>> kinds)
{
    m_testKinds = std::move(kinds);
    announce(m_testKinds ? *m_testKinds : platformKinds());
}

void NetworkConnectivity::announce(const QList<ConnectivityKind>& kinds)
{
    if (m_lastAnnounced && *m_lastAnnounced == kinds) return;
    // Stored before the signal, so a slot that leads back here compares against the new list.
    m_lastAnnounced = kinds;
    Q_EMIT connectivityChanged(kinds);
}
