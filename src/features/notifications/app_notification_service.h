#pragma once

#include "features/notifications/notification_level_state.h"
#include "models/notification_records.h"
#include "platform/toast_activation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppRouter;
class DesktopNotifier;
class SessionClock;
class SessionTimer;

// One queued in-app banner.
struct AppNotificationItem {
    AppNotification notification;
    int index = 0; // the queue length when it was added
    std::chrono::milliseconds displayDuration{5000};
    bool dismissing = false;
    // How many notifications of one conversation this banner stands for; the
    // newest of them is the one shown.
    int count = 1;
    // Bumped each time a newer notification replaces the shown one, which
    // restarts the banner's display time.
    int revision = 0;

    AppNotificationItem copyWith(bool newDismissing) const
    {
        AppNotificationItem copy = *this;
        copy.dismissing = newDismissing;
        return copy;
    }
};

// The application's lifecycle as the presenter sees it.
enum class AppLifecycleState { resumed, inactive, hidden, paused };

// Decides how a notification reaches the user: an in-app banner while the
// window is in front, a desktop notification otherwise, or nothing (settings,
// the quiet period after the feed starts). Owns the banner queue and its
// timers, the desktop notifications, and where a click on either leads.
class AppNotificationService : public QObject
{
    Q_OBJECT
public:
    static AppNotificationService& instance();

    static constexpr std::chrono::milliseconds kBaseDisplay{5000};
    static constexpr std::chrono::milliseconds kPerQueuedBanner{1000};
    static constexpr std::chrono::milliseconds kRemovalDelay{600};
    static constexpr std::chrono::milliseconds kSuppressionPeriod{10000};
    // Banners on screen at once; a newer one pushes the oldest out.
    static constexpr int kMaxBanners = 3;
    static constexpr const char* kAppName = "Orvane";
    // Names the program to the desktop's notification service (its desktop entry).
    static constexpr const char* kDesktopEntrySetting = "notificationDesktopEntry";
    static constexpr const char* kDefaultDesktopEntry = "Orvane.Client";

    // Binds the router and sets up desktop notifications.
    QCoro::Task<void> initialize(AppRouter* router);
    bool isInitialized() const { return m_initialized; }
    // The router bound by initialize (null before).
    AppRouter* router() const;
    bool toastsReady() const { return m_toastsReady; }
    // How often the desktop notifications were set up in this process.
    int initializationAttempts() const { return m_initAttempts; }

    QCoro::Task<void> present(AppNotification notification);
    // A notice that ignores the quiet period (punishments).
    QCoro::Task<void> presentUrgent(AppNotification notification);
    // No banners for the next 10 s.
    void suppressInAppBanners();
    bool bannersSuppressed() const { return m_bannersSuppressed; }
    void clear();

    // --- banner queue ----------------------------------------------------
    // A notification with a group key that already has a banner replaces the
    // banner's content in place and counts up instead of queueing another.
    void add(const AppNotification& notification);
    void dismiss(const QString& id);
    void remove(const QString& id);
    QList<AppNotificationItem> items() const { return m_queue; }
    void open(const AppNotification& notification);

    // Navigation from a notification: only in-app paths; push unless replace.
    void openRoute(const QString& route, bool replace = false);

    bool canShowInApp(const AppNotification& notification) const;
    bool canShowSystem(const AppNotification& notification) const;
    // The test screen's triggers: no focus check, no quiet period.
    void showInAppTest(const AppNotification& notification);
    QCoro::Task<bool> showSystemTest(AppNotification notification);

    void didChangeAppLifecycleState(AppLifecycleState state);
    AppLifecycleState lifecycleState() const { return m_lifecycle; }

    // The same notification id always gives the same desktop notification id:
    // h = h * 31 + unit modulo 2^32, low 31 bits.
    static int stableId(const QString& text);

    // Whether the app lock is engaged; banners then show no message content.
    void setLockQuery(std::function<bool()> isLocked) { m_isLocked = std::move(isLocked); }
    bool isLocked() const { return m_isLocked && m_isLocked(); }

    // --- seams ---------------------------------------------------------------
    // Whether the main window has focus; nullopt when that cannot be told.
    void setFocusQuery(std::function<std::optional<bool>()> query) { m_focusQuery = std::move(query); }
    // The alert sound and haptic impulse of a banner.
    void setFeedback(std::function<void(bool sound, bool haptic)> feedback) { m_feedback = std::move(feedback); }
    // The desktop's notification facility, from PlatformServices.
    DesktopNotifier& notifier() const { return *m_notifier; }
    // Test-only: talk to this notifier instead (for example one on a private bus).
    void setNotifierForTests(std::unique_ptr<DesktopNotifier> notifier);

    // Test-only: a fresh presenter on the given clock (the system clock when null).
    void resetForTests(SessionClock* clock = nullptr);

Q_SIGNALS:
    // After every change of the banner queue.
    void changed();

private:
    AppNotificationService();
    ~AppNotificationService() override;

    SessionClock& clock() const;
    static bool isTypeEnabled(const AppNotification& notification);
    bool shouldShowInApp() const;
    void playFeedback();
    void startDismissTimer(const QString& id, std::chrono::milliseconds after);
    void resetBanners();
    bool foldIntoBanner(const AppNotification& notification);
    void makeRoomForBanner();
    void rebuildAggregatedBanners();
    void onSettingsChanged();
    void onNotificationResponse(const ToastActivation& activation);
    void requestPermissionIfEnabled();
    QCoro::Task<bool> showSystemNotification(AppNotification notification);

    SessionClock* m_clock = nullptr;
    std::unique_ptr<DesktopNotifier> m_notifier;
    QHash<QString, std::shared_ptr<SessionTimer>> m_bannerTimers;
    QHash<QString, std::shared_ptr<SessionTimer>> m_removalTimers;
    QList<AppNotificationItem> m_queue;
    NotificationLevelState m_aggregation;
    QPointer<AppRouter> m_router;
    AppLifecycleState m_lifecycle = AppLifecycleState::resumed;
    bool m_initialized = false;
    bool m_observersRegistered = false;
    bool m_toastsReady = false;
    // The failed initialisation has been reported; retries that fail the same
    // way stay quiet until one succeeds.
    bool m_initFailureReported = false;
    int m_initAttempts = 0;
    bool m_permissionRequested = false;
    bool m_bannersSuppressed = false;
    std::unique_ptr<SessionTimer> m_suppressionTimer;
    std::function<bool()> m_isLocked;
    std::function<std::optional<bool>()> m_focusQuery;
    std::function<void(bool, bool)> m_feedback;
    quint64 m_generation = 0; // bumped by resetForTests; late results of an older one are dropped
};
