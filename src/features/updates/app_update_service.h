#pragma once

#include "api/ov_http_client.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QUrl;

// The latest release as the update feed names it.
struct LatestReleaseFeed {
    QString version; // without a leading "v"
    QString changelog;
};

// The answer of one update check.
struct VersionCheckResult {
    bool updateAvailable = false;
    std::optional<QString> latestVersion;
    std::optional<QString> currentVersion;
    std::optional<QString> error; // "Latest version unavailable" when the feed was not read
    QString changelog;
};

enum class UpdateDelivery { installer, diskImage, apk, external };
// windows: "windows-x86_64-setup.exe"; linuxDesktop (this build): "linux-x86_64-setup.run".
enum class UpdateHost { windows, linuxDesktop };
enum class AndroidAbi { arm64V8a, armeabiV7a, x86_64 };

// The resolved download of one version.
struct UpdateTarget {
    UpdateDelivery delivery = UpdateDelivery::installer;
    std::optional<QString> downloadUrl;
    QString releasePage;
};

// Where updates come from and whose signature they must carry. The build
// configuration fills them (buildEndpoints); tests point them at a local host
// and a test key.
struct UpdateEndpoints {
    QString updateHost;      // origin of "/updates/ovx/latest" and "/updates/ovx/log"
    QString releaseBase;     // each release has a folder named after its version below it
    QString releasePage;     // the release page is this followed by the version
    QByteArray publicKeyPem; // the publisher's key that signs every update file
};

// Negative when a is older than b, zero when equal, positive when newer.
int compareVersions(const QString& a, const QString& b);

// The one place that knows where new versions come from: reads the running
// version, fetches the feed and the full changelog, decides whether an update
// is on offer, downloads the update file, checks its signature and starts it.
// Shows nothing; every failure is logged and becomes an absent value.
class AppUpdateService
{
public:
    static constexpr std::chrono::seconds kFeedTimeout{12};
    static constexpr std::chrono::seconds kChangelogTimeout{10};
    static constexpr std::chrono::seconds kDownloadTimeout{3600};
    // The largest update file accepted, and its detached signature.
    static constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;
    static constexpr qint64 kMaxSignatureBytes = 16 * 1024;

    // Reads the running program's version (the package information); throws
    // std::exception when it cannot be read.
    using VersionReader = std::function<std::optional<QString>()>;

    static AppUpdateService& instance();
    static UpdateEndpoints buildEndpoints();

    const UpdateEndpoints& endpoints() const { return m_endpoints; }
    void setEndpoints(UpdateEndpoints endpoints) { m_endpoints = std::move(endpoints); }
    // False when this build names no update host: there is nowhere to look.
    bool hasUpdateSource() const { return !m_endpoints.updateHost.trimmed().isEmpty(); }
    // Test-only: where the running version comes from (empty: the application's version).
    void setVersionReaderForTests(VersionReader reader) { m_versionReader = std::move(reader); }

    QCoro::Task<std::optional<QString>> currentVersion();
    QCoro::Task<std::optional<LatestReleaseFeed>> fetchLatestFeed();
    static std::optional<LatestReleaseFeed> parseLatestFeed(const QString& text);
    QCoro::Task<VersionCheckResult> checkForUpdate(bool force = false);
    QCoro::Task<VersionCheckResult> forceUpdateCheck();
    QCoro::Task<std::optional<QString>> fetchChangelog();
    UpdateTarget resolveUpdateTarget(const QString& version) const;
    UpdateTarget resolveUpdateTargetFor(const QString& version, UpdateHost host,
                                        std::optional<AndroidAbi> abi = std::nullopt) const;
    QString releasePageUrlFor(const QString& version) const;
    QCoro::Task<std::optional<QString>> downloadUpdate(QString url);
    // True when the process was started.
    bool launchFile(const QString& path);

    // Whether signature (DER, SHA-256) over the file's bytes checks out against
    // the PEM public key (EC or RSA); the file is read in blocks.
    static bool verifyDetachedSignature(const QString& filePath, const QByteArray& signature,
                                        const QByteArray& publicKeyPem);
    // Only https addresses, and plain http to this machine (tests, the demo).
    static bool isAllowedDownloadUrl(const QUrl& url);

private:
    AppUpdateService();
    OvHttpClient* client();

    UpdateEndpoints m_endpoints;
    VersionReader m_versionReader;
    QPointer<OvHttpClient> m_client;
    bool m_noHostLogged = false;
};
