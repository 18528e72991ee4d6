#pragma once

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

enum class ConnectivityKind { none, wifi, ethernet, mobile, vpn, bluetooth, other };

// The computer's network links as the sign-in screen shows them: a query of
// the current kinds and a change signal that never repeats the same list
// twice in a row. Backed by the platform's network information.
class NetworkConnectivity : public QObject
{
    Q_OBJECT
public:
    static NetworkConnectivity& instance();

    // The current kinds; throws when the platform cannot tell.
    QCoro::Task<QList<ConnectivityKind>> checkConnectivity();

    // Online: any link that reaches the internet (Wi-Fi, Ethernet, mobile).
    static bool isOnline(const QList<ConnectivityKind>& kinds);

    // Test-only: answer these kinds and announce them as a change (nullopt:
    // the platform again); failNextQuery makes the next query throw.
    void setKindsForTests(std::optional<QList<ConnectivityKind>> kinds);
    void setQueryFailsForTests(bool fails) { m_queryFails = fails; }

Q_SIGNALS:
    void connectivityChanged(const QList<ConnectivityKind>& kinds);

private:
    NetworkConnectivity();
    QList<ConnectivityKind> platformKinds() const;
    void announce(const QList<ConnectivityKind>& kinds);

    bool m_backendLoaded = false;
    std::optional<QList<ConnectivityKind>> m_testKinds;
    std::optional<QList<ConnectivityKind>> m_lastAnnounced;
    bool m_queryFails = false;
};
