#pragma once

#include <QObject>

// Device permissions as a phone has them. A desktop has none of them: every
// status is notApplicable at once, and only opening the system settings and
// recording the user's choices about the permission prompts do real work.
enum class OvPermissionKind { notification, batteryOptimization, camera, microphone };
enum class OvPermissionStatus { granted, denied, permanentlyDenied, restricted, notApplicable, unknown };

class PermissionCenter : public QObject
{
    Q_OBJECT
public:
    static PermissionCenter& instance();

    // notApplicable for every kind on this platform.
    OvPermissionStatus statusOf(OvPermissionKind kind) const;
    // Asks the platform to open the program's page of the system settings; false
    // when there is none or it failed ("Failed to open app settings" is logged).
    bool openSystemSettings();
    // Record the user's choices: "permissionOnboardingHandled" and
    // "batteryOptimizationPromptMuted" become true. False when not stored.
    bool markOnboardingHandled();
    bool muteBatteryPrompt();

private:
    PermissionCenter() = default;
};

// The battery-optimisation prompt of the first run: never shown on a desktop (false).
bool maybeShowBatteryOptimizationPrompt();
