#include "features/updates/app_update_flow.h"

AppUpdateFlow& AppUpdateFlow::instance()
{
    static AppUpdateFlow flow;
    return flow;
}

QCoro::Task<void> AppUpdateFlow::promptIfNeeded(QWidget*, QString, std::optional<QString>, std::optional<QString>, bool)
{
    co_return;
}

QCoro::Task<std::optional<VersionCheckResult>> AppUpdateFlow::checkQuietly()
{
    co_return std::nullopt;
}

QCoro::Task<void> AppUpdateFlow::presentResult(QWidget*, VersionCheckResult)
{
    co_return;
}

QCoro::Task<void> AppUpdateFlow::forceUpdateFlow(QWidget*)
{
    co_return;
}
