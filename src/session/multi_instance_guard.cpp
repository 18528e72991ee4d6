/*
 * Keeps two running instances from holding the same account on the same server, through a JSON
 * array of claims in a shared file. Acquiring reads the array, drops stale claims, looks for a
 * conflict and writes its own claim, all under one file lock. A timer then renews the claim's time
 * stamp until release removes it. Nothing is claimed while the setting is off, and file errors are
 * logged without stopping the sign-in, so only a conflict makes acquire() return false.
 */
#include "session/multi_instance_guard.h"

#include "api/rsa_key_trust_service.h"
#include "models/lenient_readers.h"
#include "models/settings_service.h"
#include "platform/exclusive_file_lock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcInstanceGuard, "MultiInstanceGuard")

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A missing or non-text field reads as empty, so a malformed claim is compared like any other
// instead of throwing.
QString textOf(const OvJson& claim, const char* key)
{
    const auto it = claim.find(key);
    return it != claim.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// Only a JSON integer can match; a uid stored as "5" or 5.0 does not equal 5.
bool uidEquals(const OvJson& claim, qint64 uid)
{
    const auto it = claim.find("uid");
    return it != claim.end() && it->is_number_integer() && it->get<qint64>() == uid;
}

} // namespace

MultiInstanceGuard& MultiInstanceGuard::instance()
{
    static MultiInstanceGuard* guard = new MultiInstanceGuard();
    return *guard;
}

MultiInstanceGuard::MultiInstanceGuard(QString registryPath, QString instanceId, QObject* parent)
    : QObject(parent), m_registryPath(std::move(registryPath)), m_instanceId(std::move(instanceId))
{
    // The system reuses process ids, so the creation time is added to tell this instance from an
    // earlier one with the same id. Process 812 at 1700000000000 ms gives "812-1700000000000000".
    if (m_instanceId.isEmpty())
        m_instanceId = QStringLiteral("%1-%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000);
    m_heartbeatTimer.setInterval(kHeartbeat);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &MultiInstanceGuard::_refreshClaim);
}

void MultiInstanceGuard::resetForTests(QString registryPath)
{
    m_heartbeatTimer.stop();
    m_claim.reset();
    m_registryPath = std::move(registryPath);
}

QString MultiInstanceGuard::registryFile() const
{
    if (!m_registryPath.isEmpty()) return m_registryPath;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("multi_instance_registry.json"));
}

QString MultiInstanceGuard::lockFile() const
{
    QString path = registryFile();
    // Removes the five characters of ".json", so "registry.json" is guarded by "registry.lock".
    // The lock needs a file of its own because each save replaces the registry file, and a lock on
    // the old one would not cover its successor.
    if (path.endsWith(QStringLiteral(".json"))) path.chop(5);
    return path + QStringLiteral(".lock");
}

bool MultiInstanceGuard::enabled() const
{
    return SettingsService::instance().getValue<bool>(QStringLiteral("allowMultipleInstances"), false);
}

// All three conditions must hold in the same claim. This instance's own claim is no conflict, so
// it can acquire the same account again.
bool MultiInstanceGuard::hasConflict(const OvJson& claims, const QString& server, qint64 uid, const QString& instanceId)
{
    if (!claims.is_array()) return false;
    for (const OvJson& claim : claims) {
        if (!claim.is_object()) continue;
        if (textOf(claim, "inst") != instanceId && textOf(claim, "server") == server && uidEquals(claim, uid))
            return true;
    }
    return false;
}

// Removes claims that are no longer renewed, such as those of a crashed instance. A claim exactly
// kStaleMs old is still kept. kStaleMs must stay longer than kHeartbeat, or claims of live
// instances would vanish between two renewals.
void MultiInstanceGuard::pruneRegistry(OvJson& claims, qint64 now)
{
    if (!claims.is_array()) return;
    OvJson kept = OvJson::array();
    for (const OvJson& claim : claims) {
        const auto ts = claim.find("ts");
        if (ts == claim.end() || !ts->is_number()) continue;
        // A fractional stamp is truncated; one that cannot be converted counts as 0 and is
        // therefore dropped as stale.
        const qint64 stamp =
            ts->is_number_float() ? LenientReaders::truncatedToInt(ts->get<double>()).value_or(0) : ts->get<qint64>();
        if (stamp < now - kStaleMs) continue;
        kept.push_back(claim);
    }
    claims = std::move(kept);
}

// Reading, changing and writing the registry must happen inside one action, or two instances could
// both see no conflict and overwrite each other's claim. Errors from the lock or the action reach
// the caller as exceptions.
template <typename T>
T MultiInstanceGuard::withRegistryLock(const std::function<T()>& action)
{
    const QFileInfo info(registryFile());
    QDir().mkpath(info.absolutePath()); // a failure shows when the lock file cannot be opened
    ExclusiveFileLock lock;
    if (!lock.tryLock(lockFile())) throw std::runtime_error(lock.errorString().toStdString());
    return action(); // the lock is released on the way out, also after an error
}

// A missing, unreadable or malformed file gives an empty array, and elements that are not objects
// are left out. The next write therefore replaces such content.
OvJson MultiInstanceGuard::readRegistry() const
{
    QFile file(registryFile());
    if (!file.exists()) return OvJson::array();
    OvJson claims = OvJson::array();
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcInstanceGuard).noquote()
            << "MultiInstanceGuard registry unreadable; treating as empty." << file.errorString();
        return claims;
    }
    const auto json = parseJson(file.readAll());
    if (!json) {
        qCWarning(lcInstanceGuard).noquote() << "MultiInstanceGuard registry unreadable; treating as empty."
                                             << "not valid JSON";
        return claims;
    }
    if (!json->is_array()) return claims;
    for (const OvJson& element : *json) {
        if (element.is_object()) claims.push_back(element);
    }
    return claims;
}

void MultiInstanceGuard::writeRegistry(const OvJson& claims) const
{
    // QSaveFile writes to a temporary file and swaps it in on commit, so a failure midway leaves
    // the old registry whole. A failed write also makes commit() fail, which is why write() is not
    // checked.
    QSaveFile out(registryFile());
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error(out.errorString().toStdString());
    out.write(dumpJsonBytes(claims));
    if (!out.commit()) throw std::runtime_error(out.errorString().toStdString());
}

QCoro::Task<bool> MultiInstanceGuard::acquire(qint64 uid, QString username)
{
    if (!enabled()) co_return true;
    QString server;
    try {
        // Awaited before the lock is taken, so the lock is never held while the coroutine is
        // suspended.
        server = co_await RsaKeyTrustService::currentAuthority();
        if (server.isEmpty()) throw std::runtime_error("no server address is set");
        const qint64 now = nowMs();
        const std::optional<OvJson> claim = withRegistryLock<std::optional<OvJson>>([&]() -> std::optional<OvJson> {
            OvJson claims = readRegistry();
            // Pruning comes before the conflict check, so a claim left by a crashed instance
            // blocks the account only until it is stale.
            pruneRegistry(claims, now);
            if (hasConflict(claims, server, uid, m_instanceId)) return std::nullopt;
            OvJson kept = OvJson::array();
            for (const OvJson& c : claims) {
                // Dropping every earlier claim of this instance leaves it with one claim, also
                // after a switch of account.
                if (textOf(c, "inst") != m_instanceId) kept.push_back(c);
            }
            OvJson mine = OvJson::object();
            mine["inst"] = toStd(m_instanceId);
            mine["server"] = toStd(server);
            mine["uid"] = uid;
            mine["user"] = toStd(username);
            mine["ts"] = now;
            kept.push_back(mine);
            writeRegistry(kept);
            return mine;
        });
        if (!claim) {
            qCInfo(lcInstanceGuard).noquote()
                << QStringLiteral(
                       "MultiInstanceGuard: (server=%1, uid=%2) is already held by another instance; rejecting.")
                       .arg(server)
                       .arg(uid);
            co_return false;
        }
        m_claim = *claim;
    } catch (const std::exception& e) {
        qCWarning(lcInstanceGuard).noquote() << "MultiInstanceGuard.acquire failed; allowing anyway." << e.what();
        // The guard must not lock the user out, so a failure allows the sign-in; no new claim is
        // kept and the heartbeat is not started here.
        co_return true;
    }
    m_heartbeatTimer.start();
    co_return true;
}

void MultiInstanceGuard::_refreshClaim()
{
    if (!enabled() || !m_claim) return;
    const OvJson held = *m_claim;
    try {
        withRegistryLock<bool>([&] {
            const qint64 now = nowMs();
            OvJson claims = readRegistry();
            pruneRegistry(claims, now);
            OvJson fresh = held;
            fresh["ts"] = now;
            bool replaced = false;
            for (OvJson& c : claims) {
                if (textOf(c, "inst") == textOf(held, "inst") && textOf(c, "server") == textOf(held, "server") &&
                    c.value("uid", OvJson()) == held.value("uid", OvJson())) {
                    c = fresh;
                    replaced = true;
                    break;
                }
            }
            // After a pause longer than kStaleMs, for example while the computer slept, the claim
            // may have been pruned, so it is added again.
            if (!replaced) claims.push_back(fresh);
            writeRegistry(claims);
            return true;
        });
    } catch (const std::exception& e) {
        // The timer keeps running, so the next tick tries again.
        qCWarning(lcInstanceGuard).noquote() << "MultiInstanceGuard heartbeat refresh failed." << e.what();
    }
}

QCoro::Task<void> MultiInstanceGuard::release()
{
    m_heartbeatTimer.stop();
    // The timer is stopped and the claim cleared before the file is touched, so no later tick can
    // write the claim back. If the setting was turned off meanwhile, the entry stays in the file
    // until it is stale.
    const std::optional<OvJson> claim = std::exchange(m_claim, std::nullopt);
    if (!enabled() || !claim) co_return;
    try {
        withRegistryLock<bool>([&] {
            OvJson claims = readRegistry();
            OvJson kept = OvJson::array();
            for (const OvJson& c : claims) {
                if (textOf(c, "inst") != m_instanceId) kept.push_back(c);
            }
            writeRegistry(kept);
            return true;
        });
    } catch (const std::exception& e) {
        qCWarning(lcInstanceGuard).noquote() << "MultiInstanceGuard.release failed." << e.what();
    }
}
