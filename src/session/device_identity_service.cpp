/*
 * Supplies the device id, host name and platform code that accompany a sign-in. The first get()
 * runs _resolve() and caches the result, and deviceFields() repacks it for the API. _resolve()
 * tries the machine id files in order and turns to the installation id in the settings only if
 * none yields text. The cache and the counter are plain members without a lock.
 */
#include "session/device_identity_service.h"

#include "models/settings_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSysInfo>

Q_LOGGING_CATEGORY(lcDeviceIdentity, "DeviceIdentityService")

namespace {

const QStringList kDefaultMachineIdPaths{QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
const QString kInstallIdKey = QStringLiteral("device_install_id");
// This application's fixed id: the device id is bound to it, so other
// programs hashing the same machine id get unrelated values.
const QByteArray kApplicationId = QByteArrayLiteral("orvane-client/device-id/v1/5f0c1e7a9b2d4c38");

} // namespace

DeviceIdentityService& DeviceIdentityService::instance()
{
    // Created on first use and never deleted, so it stays valid while other static objects are
    // destroyed at exit.
    static DeviceIdentityService* service = new DeviceIdentityService();
    return *service;
}

DeviceIdentityService::DeviceIdentityService() : m_machineIdPaths(kDefaultMachineIdPaths) {}

// nullopt brings back the default paths, while an empty list leaves no file to read and so leads
// to the installation id.
void DeviceIdentityService::resetForTests(std::optional<QStringList> machineIdPaths)
{
    m_cached.reset();
    m_machineIdPaths = machineIdPaths.value_or(kDefaultMachineIdPaths);
    m_resolveCount = 0;
}

DeviceIdentity DeviceIdentityService::get()
{
    if (!m_cached) m_cached = _resolve();
    return *m_cached;
}

OvDeviceFields DeviceIdentityService::deviceFields()
{
    const DeviceIdentity identity = get();
    return OvDeviceFields{identity.deviceId, identity.deviceName, identity.platform};
}

// The first file with non-blank text wins; one that cannot be opened is skipped. Trimming matters
// because a trailing newline would change the derived id.
std::optional<QString> DeviceIdentityService::readMachineId() const
{
    for (const QString& path : m_machineIdPaths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString id = QString::fromLatin1(file.read(256)).trimmed();
        if (!id.isEmpty()) return id;
    }
    return std::nullopt;
}

DeviceIdentity DeviceIdentityService::_resolve()
{
    ++m_resolveCount;
    DeviceIdentity identity;
    identity.deviceName = QSysInfo::machineHostName();
    if (const std::optional<QString> machineId = readMachineId()) {
        identity.deviceId = _appSpecificId(*machineId);
        identity.platform = kLinuxPlatform;
        return identity;
    }
    qCInfo(lcDeviceIdentity) << "DeviceIdentityService: no machine id; using the installation id";
    identity.deviceId = _hash(_persistentRandomId());
    identity.platform = 0;
    return identity;
}

// If storing fails, the new id is still returned and holds for this process through m_cached, but
// the next start draws another.
QString DeviceIdentityService::_persistentRandomId() const
{
    auto& settings = SettingsService::instance();
    const QString stored = settings.getValue<QString>(kInstallIdKey, QString());
    if (!stored.isEmpty()) return stored;
    const QString id = _randomId();
    if (!settings.setValue(kInstallIdKey, id))
        qCWarning(lcDeviceIdentity) << "DeviceIdentityService: the installation id could not be stored";
    return id;
}

// 16 bytes give 128 random bits, written as 24 characters including the "==" padding.
QString DeviceIdentityService::_randomId()
{
    QByteArray bytes(16, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(generator->bounded(256));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString DeviceIdentityService::_hash(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString DeviceIdentityService::_appSpecificId(const QString& machineId)
{
    // QMessageAuthenticationCode::hash(message, key, method)
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(kApplicationId, machineId.toUtf8(), QCryptographicHash::Sha256).toHex());
}
