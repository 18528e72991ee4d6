/*
 * Answers permission questions with fixed values and passes the remaining work on: opening the
 * settings to the platform facility, and recording choices to the settings service, whose success
 * flag is returned.
 */
#include "shell/permission_center.h"

#include "models/settings_service.h"
#include "platform/permission_facility.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcPermissions, "PermissionCenter")

PermissionCenter& PermissionCenter::instance()
{
    // Allocated on first use and not destroyed at exit, so it stays usable during static
    // destruction.
    static PermissionCenter* center = new PermissionCenter();
    return *center;
}

OvPermissionStatus PermissionCenter::statusOf(OvPermissionKind) const
{
    return OvPermissionStatus::notApplicable;
}

bool PermissionCenter::openSystemSettings()
{
    // Turns exceptions into a logged false, so callers need to handle only the result.
    try {
        return PermissionFacility::openAppSettings();
    } catch (const std::exception& e) {
        qCCritical(lcPermissions) << "Failed to open app settings" << e.what();
    } catch (...) {
        qCCritical(lcPermissions) << "Failed to open app settings";
    }
    return false;
}

bool PermissionCenter::markOnboardingHandled()
{
    return SettingsService::instance().setValue(QStringLiteral("permissionOnboardingHandled"), true);
}

bool PermissionCenter::muteBatteryPrompt()
{
    return SettingsService::instance().setValue(QStringLiteral("batteryOptimizationPromptMuted"), true);
}

bool maybeShowBatteryOptimizationPrompt()
{
    return false;
}
