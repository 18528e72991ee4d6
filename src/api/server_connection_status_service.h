#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

enum class ServerConnectionBannerPhase { hidden, connecting, disconnected, connected };

// Is the server reachable right now? Drives the connection banner: every reply
// reports reachable, every transport failure reports a loss with a probe.
class ServerConnectionStatusService : public QObject
{
    Q_OBJECT
public:
    using Probe = std::function<QCoro::Task<bool>()>;

    static ServerConnectionStatusService& instance();

    ServerConnectionBannerPhase phase() const { return m_phase; }
    bool probing() const { return m_probing; }
    bool hasProbe() const { return static_cast<bool>(m_probe); }

    void reportConnectionLost(Probe probe);
    void reportReachable();
    // The banner's retry: only with a stored probe and none running.
    QCoro::Task<void> retryConnection();

    static QString phaseName(ServerConnectionBannerPhase phase);

    // Test-only: back to hidden with no probe, and a shorter hide delay.
    void resetForTests(std::chrono::milliseconds hideDelay = std::chrono::milliseconds(2000));

Q_SIGNALS:
    void changed();

private:
    ServerConnectionStatusService();
    QCoro::Task<void> _runProbe();
    void _setPhase(ServerConnectionBannerPhase phase);

    ServerConnectionBannerPhase m_phase = ServerConnectionBannerPhase::hidden;
    Probe m_probe;
    QTimer m_hideTimer;
    bool m_probing = false;
};
