// The device identity: an application-specific digest of the machine id, or
// of a random installation id kept in the preferences; never the raw value.
#include "session/device_identity_service.h"
#include "support/test_registry.h"

#include "models/settings_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

// Points the DeviceIdentityService singleton at machine-id files written into a temporary
// directory and checks which source the identity comes from. Before each test the preferences are
// opened in that same directory and the stored installation id is removed, so no test sees an id
// left by another.
class TestDeviceIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("preferences.json")));
        SettingsService::instance().init();
        SettingsService::instance().remove(QStringLiteral("device_install_id"));
    }
    void cleanupTestCase() { DeviceIdentityService::instance().resetForTests(); }

    void machineIdIsHashedWithTheApplicationKey();
    void secondLocationIsUsedWhenTheFirstIsMissing();
    void withoutMachineIdTheInstallationIdIsKept();

private:
    // Returns the full path, or an empty string if the file cannot be opened. The file is closed,
    // and so fully written, when the function returns.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(content);
        return file.fileName();
    }
    QTemporaryDir m_dir;
};

void TestDeviceIdentity::machineIdIsHashedWithTheApplicationKey()
{
    const QByteArray machineId = "0123456789abcdef0123456789abcdef";
    auto& service = DeviceIdentityService::instance();
    // The file ends with a line break as a real one does, while the expected digest is built
    // without it, so the service has to trim what it reads.
    service.resetForTests(QStringList{writeFile(QStringLiteral("machine-id"), machineId + '\n')});

    const DeviceIdentity identity = service.get();
    QCOMPARE(identity.deviceId, DeviceIdentityService::_appSpecificId(QString::fromLatin1(machineId)));
    QCOMPARE(identity.deviceId.size(), 64);
    QVERIFY(!identity.deviceId.contains(QString::fromLatin1(machineId)));
    // Not the plain digest either, which any program could compute.
    QVERIFY(identity.deviceId != QCryptographicHash::hash(machineId, QCryptographicHash::Sha256).toHex());
    QCOMPARE(identity.platform, DeviceIdentityService::kLinuxPlatform);
    QCOMPARE(identity.deviceName, QSysInfo::machineHostName());

    QCOMPARE(service.get().deviceId, identity.deviceId);
    // The second get() returns the kept result, so the lookup ran once.
    QCOMPARE(service.resolveCount(), 1);
    QVERIFY(!SettingsService::instance().contains(QStringLiteral("device_install_id")));
}

void TestDeviceIdentity::secondLocationIsUsedWhenTheFirstIsMissing()
{
    auto& service = DeviceIdentityService::instance();
    const QString second = writeFile(QStringLiteral("dbus-machine-id"), "fedcba9876543210fedcba9876543210");
    service.resetForTests(QStringList{m_dir.filePath(QStringLiteral("absent")), second});
    QCOMPARE(service.get().deviceId,
             DeviceIdentityService::_appSpecificId(QStringLiteral("fedcba9876543210fedcba9876543210")));
}

void TestDeviceIdentity::withoutMachineIdTheInstallationIdIsKept()
{
    auto& service = DeviceIdentityService::instance();
    // One path does not exist and the other file holds nothing but a line break. Both must count
    // as having no machine id.
    const QStringList nowhere{m_dir.filePath(QStringLiteral("absent")), writeFile(QStringLiteral("empty"), "\n")};
    service.resetForTests(nowhere);
    const DeviceIdentity first = service.get();
    // Without a machine id the platform is 0 instead of kLinuxPlatform.
    QCOMPARE(first.platform, 0);

    const QString installId = SettingsService::instance().getValue<QString>(QStringLiteral("device_install_id"), {});
    // 24 characters ending in two equals signs are Base64 for 16 bytes: 15 bytes give 20
    // characters, and the last byte gives two more plus the padding.
    QCOMPARE(installId.size(), 24);
    QVERIFY(installId.endsWith(QStringLiteral("==")));
    QCOMPARE(first.deviceId, DeviceIdentityService::_hash(installId));
    QVERIFY(first.deviceId != installId);

    // The next start reads the same installation id.
    service.resetForTests(nowhere);
    // The reset drops the identity held in memory but leaves the preferences alone, so an equal id
    // must have come from the stored value.
    QCOMPARE(service.get().deviceId, first.deviceId);
}

ORVANE_TEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_session_device_identity.moc"
