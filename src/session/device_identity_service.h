#pragma once

#include "api/ov_device_fields_source.h"

#include <QString>
#include <QStringList>

#include <optional>

// Which device signs in: a stable id derived from the machine, a readable
// name and a platform code (0 unknown, 1 Windows, 2 macOS, 3 Linux, ...).
struct DeviceIdentity {
    QString deviceId; // 64 lower-case hex digits; never the raw machine id
    QString deviceName;
    int platform = 0;
};

// Works out the device identity once per process. On Linux the id is an
// application-specific HMAC-SHA256 of the machine id (/etc/machine-id, else
// /var/lib/dbus/machine-id), so the raw machine id never leaves the machine;
// without a machine id it is the SHA-256 of a random installation id kept in
// the preference "device_install_id".
class DeviceIdentityService : public OvDeviceFieldsSource
{
public:
    static DeviceIdentityService& instance();

    static constexpr int kLinuxPlatform = 3;

    DeviceIdentity get();
    // The identity as a token sign-in sends it.
    OvDeviceFields deviceFields() override;
    DeviceIdentity _resolve();
    QString _persistentRandomId() const;
    static QString _randomId();
    static QString _hash(const QString& text);
    // HMAC-SHA256 of the application's id keyed by the machine id, lower-case hex.
    static QString _appSpecificId(const QString& machineId);

    // Test-only: forget the cached identity and read the machine id from these files.
    void resetForTests(std::optional<QStringList> machineIdPaths = std::nullopt);
    int resolveCount() const { return m_resolveCount; }

private:
    DeviceIdentityService();
    std::optional<QString> readMachineId() const;

    std::optional<DeviceIdentity> m_cached;
    QStringList m_machineIdPaths;
    int m_resolveCount = 0;
};
