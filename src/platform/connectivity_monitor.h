#pragma once

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

enum class ConnectivityKind { none, wifi, ethernet, mobile, vpn, bluetooth, other };

// The computer's network links, as the sign-in screen shows them and the
// real-time connection follows them: a query of the current kinds and a change
// signal that never repeats the same list twice in a row. One per process,
// from PlatformServices; each platform says what its links are.
class ConnectivityMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The current kinds; throws when the platform cannot tell.
    QCoro::Task<QList<ConnectivityKind>> checkConnectivity();

    // True when any reported kind is other than "none", and true as well when
    // the check itself cannot be made.
    bool hasNetworkConnectivity();

    // Online: any link that reaches the internet (Wi-Fi, Ethernet, mobile).
    static bool isOnline(const QList<ConnectivityKind>& kinds);
    // Some link of any kind other than "none".
    static bool hasAnyLink(const QList<ConnectivityKind>& kinds);

    // Test-only: answer these kinds and announce them as a change (nullopt:
    // the platform again); a failing query makes checkConnectivity throw.
    void setKindsForTests(std::optional<QList<ConnectivityKind>> kinds);
    void setQueryFailsForTests(bool fails) { m_queryFails = fails; }

Q_SIGNALS:
    void connectivityChanged(const QList<ConnectivityKind>& kinds);

protected:
    // The platform's current kinds; nullopt when it cannot tell.
    virtual std::optional<QList<ConnectivityKind>> platformKinds() const = 0;
    // Implementations call this after every change the platform reports.
    void platformChanged();

private:
    void announce(const QList<ConnectivityKind>& kinds);

    std::optional<QList<ConnectivityKind>> m_testKinds;
    std::optional<QList<ConnectivityKind>> m_lastAnnounced;
    bool m_queryFails = false;
};
