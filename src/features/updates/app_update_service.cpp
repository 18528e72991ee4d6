#include "features/updates/app_update_service.h"

int compareVersions(const QString&, const QString&)
{
    return 0;
}

AppUpdateService::AppUpdateService() : m_endpoints(buildEndpoints()) {}

AppUpdateService& AppUpdateService::instance()
{
    static AppUpdateService service;
    return service;
}

UpdateEndpoints AppUpdateService::buildEndpoints()
{
    return {};
}

QCoro::Task<std::optional<QString>> AppUpdateService::currentVersion()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<LatestReleaseFeed>> AppUpdateService::fetchLatestFeed()
{
    co_return std::nullopt;
}

std::optional<LatestReleaseFeed> AppUpdateService::parseLatestFeed(const QString&)
{
    return std::nullopt;
}

QCoro::Task<VersionCheckResult> AppUpdateService::checkForUpdate(bool)
{
    co_return VersionCheckResult{};
}

QCoro::Task<VersionCheckResult> AppUpdateService::forceUpdateCheck()
{
    co_return co_await checkForUpdate(true);
}

QCoro::Task<std::optional<QString>> AppUpdateService::fetchChangelog()
{
    co_return std::nullopt;
}

UpdateTarget AppUpdateService::resolveUpdateTarget(const QString& version) const
{
    return resolveUpdateTargetFor(version, UpdateHost::linuxDesktop);
}

UpdateTarget AppUpdateService::resolveUpdateTargetFor(const QString&, UpdateHost, std::optional<AndroidAbi>) const
{
    return {};
}

QString AppUpdateService::releasePageUrlFor(const QString&) const
{
    return {};
}

QCoro::Task<std::optional<QString>> AppUpdateService::downloadUpdate(QString)
{
    co_return std::nullopt;
}

bool AppUpdateService::launchFile(const QString&)
{
    return false;
}
