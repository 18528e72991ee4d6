/*
 * Answers link queries and filters change announcements, with test kinds taking precedence over
 * the platform's. Both queries test the failure switch first, then the test kinds, then the
 * platform.
 */
#include "platform/connectivity_monitor.h"

#include <stdexcept>

QCoro::Task<QList<ConnectivityKind>> ConnectivityMonitor::checkConnectivity()
{
    // Thrown inside a coroutine, so the caller receives it when awaiting the task.
    if (m_queryFails) throw std::runtime_error("connectivity query failed");
    if (m_testKinds) co_return std::as_const(*m_testKinds);
    const std::optional<QList<ConnectivityKind>> kinds = platformKinds();
    if (!kinds) throw std::runtime_error("no network information backend");
    co_return *kinds;
}

bool ConnectivityMonitor::hasNetworkConnectivity()
{
    if (m_queryFails) return true;
    if (m_testKinds) return hasAnyLink(*m_testKinds);
    const std::optional<QList<ConnectivityKind>> kinds = platformKinds();
    return !kinds || hasAnyLink(*kinds);
}

// A list of just vpn gives false here but true in hasAnyLink(); an empty list gives false in both.
bool ConnectivityMonitor::isOnline(const QList<ConnectivityKind>& kinds)
{
    for (const ConnectivityKind kind : kinds) {
        if (kind == ConnectivityKind::wifi || kind == ConnectivityKind::ethernet || kind == ConnectivityKind::mobile)
            return true;
    }
    return false;
}

bool ConnectivityMonitor::hasAnyLink(const QList<ConnectivityKind>& kinds)
{
    for (const ConnectivityKind kind : kinds) {
        if (kind != ConnectivityKind::none) return true;
    }
    return false;
}

void ConnectivityMonitor::setKindsForTests(std::optional<QList<ConnectivityKind>> kinds)
{
    m_testKinds = std::move(kinds);
    announce(m_testKinds ? *m_testKinds : platformKinds().value_or(QList<ConnectivityKind>{ConnectivityKind::none}));
}

void ConnectivityMonitor::platformChanged()
{
    // While test kinds are set, real changes must not overwrite what was announced.
    if (m_testKinds) return;
    if (const std::optional<QList<ConnectivityKind>> kinds = platformKinds()) announce(*kinds);
}

void ConnectivityMonitor::announce(const QList<ConnectivityKind>& kinds)
{
    if (m_lastAnnounced && *m_lastAnnounced == kinds) return;
    // Stored before the signal, so a slot that re-enters compares against the new list.
    m_lastAnnounced = kinds;
    Q_EMIT connectivityChanged(kinds);
}
