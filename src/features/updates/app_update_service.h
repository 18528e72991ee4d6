#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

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
    static AppUpdateService& instance();
    static UpdateEndpoints buildEndpoints();

    const UpdateEndpoints& endpoints() const { return m_endpoints; }
    void setEndpoints(UpdateEndpoints endpoints) { m_endpoints = std::move(endpoints); }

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

private:
    AppUpdateService();

    UpdateEndpoints m_endpoints;
};
