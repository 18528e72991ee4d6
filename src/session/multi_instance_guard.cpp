#include "session/multi_instance_guard.h"

#include "api/ov_api_client.h"
#include "api/rsa_key_trust_service.h"
#include "base/ov_json.h"
#include "models/settings_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <functional>

Q_LOGGING_CATEGORY(lcInstanceGuard, "MultiInstanceGuard")

namespace {

bool processAlive(qint64 pid)
{
#ifdef Q_OS_LINUX
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
#else
    return pid > 0;
#endif
}

QString instanceOf(const OvJson& claim)
{
    return fromStd(claim.value("instance", std::string()));
}

// Runs change on the live claims under the registry's lock and writes them
// back when change answers true. False when the lock or the file cannot be used.
bool withRegistry(const QString& path, const std::function<bool(OvJson& claims)>& change)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return false;
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(2000)) return false;

    OvJson claims = OvJson::array();
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) return false;
        const auto json = parseJson(file.readAll());
        file.close();
        // An unreadable registry holds no claim worth keeping.
        if (json && json->is_object() && json->contains("claims") && (*json)["claims"].is_array())
            claims = (*json)["claims"];
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 staleMs = std::chrono::milliseconds(MultiInstanceGuard::kStaleAfter).count();
    OvJson live = OvJson::array();
    for (const OvJson& claim : claims) {
        if (!claim.is_object()) continue;
        const qint64 beat = claim.value("heartbeat_ms", qint64(0));
        const qint64 pid = claim.value("pid", qint64(0));
        if (now - beat < staleMs && processAlive(pid)) live.push_back(claim);
    }
    if (!change(live)) return true;

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    OvJson document = OvJson::object();
    document["claims"] = live;
    out.write(dumpJsonBytes(document));
    return out.commit();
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
    if (m_instanceId.isEmpty()) m_instanceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_heartbeatTimer.setInterval(kHeartbeat);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, [this] {
        if (!_heartbeat()) qCWarning(lcInstanceGuard) << "MultiInstanceGuard: heartbeat failed";
    });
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
        .filePath(QStringLiteral("instance_registry.json"));
}

bool MultiInstanceGuard::_claim(const QString& server, qint64 uid, const QString& username, bool* held)
{
    *held = false;
    const bool ok = withRegistry(registryFile(), [&](OvJson& claims) {
        OvJson kept = OvJson::array();
        for (const OvJson& claim : claims) {
            if (instanceOf(claim) == m_instanceId) continue;
            if (fromStd(claim.value("server", std::string())) == server && claim.value("uid", qint64(-1)) == uid) {
                *held = true;
                return false;
            }
            kept.push_back(claim);
        }
        OvJson mine = OvJson::object();
        mine["instance"] = toStd(m_instanceId);
        mine["pid"] = QCoreApplication::applicationPid();
        mine["server"] = toStd(server);
        mine["uid"] = uid;
        mine["username"] = toStd(username);
        mine["heartbeat_ms"] = QDateTime::currentMSecsSinceEpoch();
        kept.push_back(mine);
        claims = kept;
        return true;
    });
    if (ok && !*held) m_claim = Claim{server, uid, username};
    return ok;
}

bool MultiInstanceGuard::_drop()
{
    return withRegistry(registryFile(), [&](OvJson& claims) {
        OvJson kept = OvJson::array();
        for (const OvJson& claim : claims) {
            if (instanceOf(claim) != m_instanceId) kept.push_back(claim);
        }
        claims = kept;
        return true;
    });
}

bool MultiInstanceGuard::_heartbeat()
{
    if (!m_claim) return true;
    const Claim claim = *m_claim;
    bool held = false;
    return _claim(claim.server, claim.uid, claim.username, &held) && !held;
}

QCoro::Task<bool> MultiInstanceGuard::acquire(qint64 uid, QString username)
{
    if (!SettingsService::instance().getValue<bool>(QStringLiteral("allowMultipleInstances"), false)) co_return true;
    try {
        const QString baseUrl = co_await OvApiClient::instance().getBaseUrl();
        const QString server = RsaKeyTrustService::authorityOfBaseUrl(baseUrl);
        bool held = false;
        if (!_claim(server, uid, username, &held)) throw std::runtime_error("the instance registry cannot be used");
        if (held) {
            qCInfo(lcInstanceGuard).noquote()
                << QStringLiteral(
                       "MultiInstanceGuard: (server=%1, uid=%2) is already held by another instance; rejecting.")
                       .arg(server)
                       .arg(uid);
            co_return false;
        }
        m_heartbeatTimer.start();
        co_return true;
    } catch (const std::exception& e) {
        qCWarning(lcInstanceGuard) << "MultiInstanceGuard.acquire failed; allowing anyway." << e.what();
        co_return true;
    }
}

QCoro::Task<void> MultiInstanceGuard::release()
{
    m_heartbeatTimer.stop();
    if (!m_claim) co_return;
    m_claim.reset();
    if (!_drop()) qCWarning(lcInstanceGuard) << "MultiInstanceGuard.release failed.";
}
