#pragma once

#include "base/ov_json.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// Keeps two running instances from holding the same account on the same
// server when the setting "allowMultipleInstances" lets several instances run
// (when it is off, the shell's single-instance rule applies and this guard
// allows at once). Every instance writes a claim {"inst","server","uid","user","ts"}
// into one per-user registry file ("multi_instance_registry.json", a JSON
// array) under an exclusive, non-waiting lock on "multi_instance_registry.lock"
// beside it, refreshes it every 15 s and removes it at sign-out. A claim whose
// "ts" is more than 45 s old belongs to an instance that is gone.
class MultiInstanceGuard : public QObject
{
    Q_OBJECT
public:
    static MultiInstanceGuard& instance();

    static constexpr std::chrono::seconds kHeartbeat{15};
    static constexpr qint64 kStaleMs = 45000;

    // registryPath empty: "multi_instance_registry.json" in the application-data
    // folder. instanceId empty: "<pid>-<microseconds since the epoch>".
    // Only tests build a second guard.
    explicit MultiInstanceGuard(QString registryPath = {}, QString instanceId = {}, QObject* parent = nullptr);

    // True when the caller may go on: the claim is recorded, the guard is off, or
    // the registry failed (logged). False when another live instance holds the
    // current server's authority and this uid.
    QCoro::Task<bool> acquire(qint64 uid, QString username);
    // Stops the heartbeat and removes this instance's claims.
    QCoro::Task<void> release();

    bool holdsClaim() const { return m_claim.has_value(); }
    QString instanceId() const { return m_instanceId; }
    QString registryFile() const;
    QString lockFile() const;

    // A claim of another instance for the same server and uid.
    static bool hasConflict(const OvJson& claims, const QString& server, qint64 uid, const QString& instanceId);
    // Removes claims older than 45 s before now. A claim without a numeric "ts"
    // has no heartbeat that could ever refresh it and is removed as well.
    static void pruneRegistry(OvJson& claims, qint64 nowMs);

    // One heartbeat tick (the timer calls it every 15 s).
    void _refreshClaim();

    // Test-only: drop the claim (without touching the registry) and use this registry file.
    void resetForTests(QString registryPath);

private:
    template <typename T>
    T withRegistryLock(const std::function<T()>& action);
    OvJson readRegistry() const;
    void writeRegistry(const OvJson& claims) const;
    bool enabled() const;

    QString m_registryPath;
    QString m_instanceId;
    std::optional<OvJson> m_claim;
    QTimer m_heartbeatTimer;
};
