#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppRouter;
class QWidget;

// The answer of the first-connect server-key prompt.
enum class RsaFirstConnectChoice { save, dontSave, disconnect };

// What the update check found.
struct UpdateCheckOutcome {
    bool updateAvailable = false;
    QString latestVersion;
    QString currentVersion;
    QString changelog;
};

// The services the root view drives but does not own. Each is filled by the
// part of the program that builds the service; an empty hook is skipped.
struct RootViewHooks {
    static RootViewHooks& instance();

    // The real-time start on a signed-in edge, called in this order.
    std::function<void()> chatDataInit;
    std::function<void()> presenceStart;
    std::function<void()> chatWsConnect;
    std::function<void()> notificationStartPolling;
    std::function<void()> forumPendingStartWatching;
    std::function<void()> ticketInboxStartWatching;

    // The stop on a signed-out edge, called in this order.
    std::function<void()> notificationStopPolling;
    std::function<void()> forumPendingStopWatching;
    std::function<void()> appNotificationClear;
    std::function<void()> presenceClear;
    std::function<void()> chatWsDisconnect;
    std::function<void()> chatDataReset;
    std::function<void()> backgroundServiceStop;
    std::function<void()> backgroundForegroundTaskStop;

    // Calls: the handler to run with the caller's uid, and the call service's start.
    std::function<void(std::function<void(qint64 peerUid)>)> setIncomingCallHandler;
    std::function<void()> callServiceInit;

    // Notifications: bind the presenter to the router; install the platform's
    // route hand-over; the route a notification launched the program with;
    // open a route (replace: go instead of push).
    std::function<void(AppRouter*)> appNotificationInitialize;
    std::function<void()> installNotificationRouteHandler;
    std::function<std::optional<QString>()> takePendingNotificationRoute;
    std::function<void(const QString& route, bool replace)> openNotificationRoute;

    // Server-key prompts: true when the user replaces the pinned key.
    std::function<QCoro::Task<bool>(QWidget* context, QString newFingerprint, QString oldFingerprint)>
        promptRsaKeyChanged;
    std::function<QCoro::Task<RsaFirstConnectChoice>(QWidget* context, QString fingerprint)> promptRsaFirstConnect;

    // An information snackbar.
    std::function<void(QWidget* context, const QString& text)> showInfoSnackbar;

    // Updates: the first-run prompt of the update preference (true when shown),
    // the check, and the prompt for a found update.
    std::function<QCoro::Task<bool>(QWidget* context)> maybeShowUpdatePreferencePrompt;
    std::function<QCoro::Task<UpdateCheckOutcome>()> checkForUpdate;
    std::function<QCoro::Task<void>(QWidget* context, UpdateCheckOutcome outcome)> promptUpdate;

    // Test-only: every hook empty.
    void resetForTests() { *this = RootViewHooks(); }
};
