/*
 * Moves a banner through its phases from reports of lost and restored contact. A loss stores a
 * probe and runs it; the result leads to connected or disconnected, and connected falls back to
 * hidden after a delay. m_probing keeps a second probe from starting while one runs, and
 * _setPhase() emits changed() only when the phase differs.
 */
#include "api/server_connection_status_service.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConnStatus, "ServerConnectionStatusService")

ServerConnectionStatusService& ServerConnectionStatusService::instance()
{
    static ServerConnectionStatusService* service = new ServerConnectionStatusService();
    return *service;
}

ServerConnectionStatusService::ServerConnectionStatusService()
{
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(2000);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] { _setPhase(ServerConnectionBannerPhase::hidden); });
}

void ServerConnectionStatusService::resetForTests(std::chrono::milliseconds hideDelay)
{
    m_hideTimer.stop();
    m_hideTimer.setInterval(hideDelay);
    m_probe = nullptr;
    m_probing = false;
    _setPhase(ServerConnectionBannerPhase::hidden);
}

QString ServerConnectionStatusService::phaseName(ServerConnectionBannerPhase phase)
{
    switch (phase) {
    case ServerConnectionBannerPhase::hidden:
        return QStringLiteral("hidden");
    case ServerConnectionBannerPhase::connecting:
        return QStringLiteral("connecting");
    case ServerConnectionBannerPhase::disconnected:
        return QStringLiteral("disconnected");
    case ServerConnectionBannerPhase::connected:
        return QStringLiteral("connected");
    }
    return {};
}

void ServerConnectionStatusService::reportConnectionLost(Probe probe)
{
    // The newest probe is kept even while one is running, for a later retryConnection().
    m_probe = std::move(probe);
    if (m_probing) return;
    m_hideTimer.stop();
    _setPhase(ServerConnectionBannerPhase::connecting);
    // Set before the call, because the coroutine runs at once up to its first suspension.
    m_probing = true;
    _runProbe(); // started, not awaited
}

QCoro::Task<void> ServerConnectionStatusService::_runProbe()
{
    if (!m_probe) {
        m_probing = false;
        _setPhase(ServerConnectionBannerPhase::disconnected);
        co_return;
    }
    // Stays false when the probe throws a std::exception, which then counts as unreachable.
    bool reachable = false;
    try {
        // The local copy keeps the callable alive across the await, since reportConnectionLost()
        // may replace m_probe meanwhile.
        const Probe probe = m_probe;
        reachable = co_await probe();
    } catch (const std::exception& e) {
        qCWarning(lcConnStatus) << "probe failed" << e.what();
    }
    if (reachable)
        reportReachable();
    else
        _setPhase(ServerConnectionBannerPhase::disconnected);
    m_probing = false;
}

void ServerConnectionStatusService::reportReachable()
{
    // Replies in normal operation end here, so the banner does not flash up for each one.
    if (m_phase == ServerConnectionBannerPhase::hidden && !m_probing) return;
    m_hideTimer.stop();
    _setPhase(ServerConnectionBannerPhase::connected);
    // A further report restarts the delay: with 2000 ms, reports at 0 and 1500 hide the banner at
    // 3500.
    m_hideTimer.start();
}

QCoro::Task<void> ServerConnectionStatusService::retryConnection()
{
    if (!m_probe || m_probing) co_return;
    m_hideTimer.stop();
    _setPhase(ServerConnectionBannerPhase::connecting);
    m_probing = true;
    co_await _runProbe();
}

void ServerConnectionStatusService::_setPhase(ServerConnectionBannerPhase phase)
{
    if (m_phase == phase) return;
    m_phase = phase;
    Q_EMIT changed();
}
