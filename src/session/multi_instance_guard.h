#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Keeps two running instances from holding the same account on the same
// server when the setting "allowMultipleInstances" lets several instances
// run (when it is off, the single-instance rule of the shell applies and this
// guard allows at once). Claims live in a per-user registry file (JSON,
// guarded by a lock file) and are kept alive by a 15 s heartbeat; a claim
// whose heartbeat is older than three beats, or whose process is gone, no
// longer counts.
class MultiInstanceGuard : public QObject
{
    Q_OBJECT
public:
    static MultiInstanceGuard& instance();

    static constexpr std::chrono::seconds kHeartbeat{15};
    static constexpr std::chrono::seconds kStaleAfter{45};

    // registryPath empty: "instance_registry.json" in the application-data folder.
    // instanceId empty: a random one. Only tests build a second guard.
    explicit MultiInstanceGuard(QString registryPath = {}, QString instanceId = {}, QObject* parent = nullptr);

    // True when this instance may hold the account on the current server.
    QCoro::Task<bool> acquire(qint64 uid, QString username);
    // Drops this instance's claim, if any.
    QCoro::Task<void> release();

    bool holdsClaim() const { return m_claim.has_value(); }
    // Test-only: drop the claim (without touching the registry) and use this registry file.
    void resetForTests(QString registryPath);

    // The registry operations on an explicit server authority. False when the
    // registry cannot be used; *held tells that another live instance holds the pair.
    bool _claim(const QString& server, qint64 uid, const QString& username, bool* held);
    bool _drop();

private:
    struct Claim {
        QString server;
        qint64 uid = 0;
        QString username;
    };
    QString registryFile() const;
    bool _heartbeat();

    QString m_registryPath;
    QString m_instanceId;
    std::optional<Claim> m_claim;
    QTimer m_heartbeatTimer;
};
