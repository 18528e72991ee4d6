/*
 * Chooses between an in-app banner, a desktop notification and nothing for each notification
 * passed to present, and runs banners from arrival to removal. present checks type settings and
 * focus, then calls add, which folds into a live banner of the same group or queues a new one, or
 * showSystemNotification, which needs a successful initialize first. The queue, the aggregation
 * and the two timer maps describe the same banners, so they have to change together. initialize
 * and showSystemNotification compare m_generation after their first wait and stop if a reset came
 * between. Clicks on desktop notifications return through onNotificationResponse and end in
 * openRoute.
 */
#include "features/notifications/app_notification_service.h"

#include "features/notifications/inline_reply_service.h"
#include "features/notifications/notification_avatar_cache.h"
#include "models/settings_service.h"
#include "platform/desktop_notifier.h"
#include "platform/platform_services.h"
#include "session/session_clock.h"
#include "shell/app_router.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAppNotification, "AppNotificationService")

namespace {

// The true is the fallback for a key without a stored value, so these switches count as on until
// they are turned off.
bool setting(const char* key)
{
    return SettingsService::instance().getValue<bool>(QLatin1String(key), true);
}

AppLifecycleState fromQt(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    // Reached only for a value outside the four cases above; it counts as being in front.
    return AppLifecycleState::resumed;
}

std::optional<bool> windowHasFocus()
{
    // Without a QGuiApplication there is no window to ask, so the answer is nullopt and not false.
    // shouldShowInApp then logs a warning and goes by the lifecycle alone.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    return QGuiApplication::focusWindow() != nullptr;
}

} // namespace

AppNotificationService& AppNotificationService::instance()
{
    // Allocated once and never deleted, so the destructor does not run at process exit, when the
    // Qt application object may already be gone.
    static AppNotificationService* service = new AppNotificationService();
    return *service;
}

AppNotificationService::AppNotificationService() : m_notifier(PlatformServices::current().createDesktopNotifier()) {}

AppNotificationService::~AppNotificationService() = default;

AppRouter* AppNotificationService::router() const
{
    return m_router;
}

SessionClock& AppNotificationService::clock() const
{
    return m_clock ? *m_clock : SessionClock::system();
}

void AppNotificationService::resetForTests(SessionClock* clock)
{
    m_clock = clock;
    // A coroutine still waiting from before the reset holds the old number and drops its result.
    // m_observersRegistered is left as it is: the signal connections survive the reset, and
    // connecting again would deliver each signal twice.
    ++m_generation;
    m_bannerTimers.clear();
    m_removalTimers.clear();
    m_queue.clear();
    m_aggregation.clear();
    m_router = nullptr;
    m_lifecycle = AppLifecycleState::resumed;
    m_initialized = false;
    m_toastsReady = false;
    m_initFailureReported = false;
    m_initAttempts = 0;
    m_permissionRequested = false;
    m_bannersSuppressed = false;
    m_suppressionTimer.reset();
    m_isLocked = {};
    m_focusQuery = {};
    m_feedback = {};
    m_notifier = PlatformServices::current().createDesktopNotifier();
}

void AppNotificationService::setNotifierForTests(std::unique_ptr<DesktopNotifier> notifier)
{
    m_notifier = std::move(notifier);
}

// ----------------------------------------------------------------- set-up

QCoro::Task<void> AppNotificationService::initialize(AppRouter* router)
{
    // Runs on repeated calls too, so a later caller can bind another router without setting up the
    // notifier again.
    m_router = router;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_lifecycle = fromQt(app->applicationState());
    if (m_initialized) co_return;
    // Set before the wait below, so that a second call arriving during it returns above and does
    // not start a parallel set-up.
    m_initialized = true;
    // Kept apart from m_initialized, which a failed set-up clears: a retry passes here again and
    // must not connect twice.
    if (!m_observersRegistered) {
        m_observersRegistered = true;
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            connect(app, &QGuiApplication::applicationStateChanged, this,
                    [this](Qt::ApplicationState state) { didChangeAppLifecycleState(fromQt(state)); });
        }
        connect(&SettingsService::instance(), &SettingsService::changed, this,
                &AppNotificationService::onSettingsChanged);
    }

    const quint64 generation = m_generation;
    ++m_initAttempts;
    const QString desktopEntry = SettingsService::instance().getValue<QString>(QLatin1String(kDesktopEntrySetting),
                                                                               QLatin1String(kDefaultDesktopEntry));
    const bool ready = co_await m_notifier->initialize(
        QLatin1String(kAppName), desktopEntry,
        [this](const ToastActivation& activation) { onNotificationResponse(activation); });
    // After a reset the fields belong to a fresh presenter; a late answer must not mark it ready.
    if (generation != m_generation) co_return;
    if (!ready) {
        // Without a notification service (no desktop, a bare X server) every
        // retry fails the same way: say so once, not on every settings write.
        if (!m_initFailureReported)
            qCCritical(lcAppNotification).noquote()
                << "Local notification initialization failed" << m_notifier->lastError();
        m_initFailureReported = true;
        // Opens the way for another attempt, which onSettingsChanged makes while system
        // notifications are enabled and a router is bound.
        m_initialized = false;
        co_return;
    }
    if (m_initFailureReported) qCInfo(lcAppNotification) << "Local notifications available";
    m_initFailureReported = false;
    m_toastsReady = true;
    requestPermissionIfEnabled();
    // Desktop notifications cannot launch the program here, so there is no
    // launch payload to open.
}

void AppNotificationService::requestPermissionIfEnabled()
{
    if (m_permissionRequested || !setting("systemNotifications")) return;
    // Set before the write below, so a changed() signal raised by that write comes back here and
    // stops at the check above.
    m_permissionRequested = true;
    const QString key = QStringLiteral("notificationPermissionPrompted");
    // The desktop asks for no permission: only the setting records the step.
    if (!SettingsService::instance().getValue<bool>(key, false)) SettingsService::instance().setValue(key, true);
}

// ------------------------------------------------------------- presenting

bool AppNotificationService::isTypeEnabled(const AppNotification& notification)
{
    // Only private and group messages have a switch of their own; other events count as enabled.
    if (notification.event == u"message.private") return setting("privateChat");
    if (notification.event == u"message.group") return setting("groupChat");
    return true;
}

bool AppNotificationService::canShowInApp(const AppNotification& notification) const
{
    return setting("inAppNotifications") && isTypeEnabled(notification);
}

bool AppNotificationService::canShowSystem(const AppNotification& notification) const
{
    return m_toastsReady && setting("systemNotifications") && isTypeEnabled(notification);
}

bool AppNotificationService::shouldShowInApp() const
{
    // A query installed through setFocusQuery takes the place of asking Qt. A focused window
    // decides at once; for false or nullopt the lifecycle has the last word, and only resumed
    // gives a banner.
    const std::optional<bool> focused = m_focusQuery ? m_focusQuery() : windowHasFocus();
    if (focused && *focused) return true;
    if (!focused) qCWarning(lcAppNotification) << "Failed to read desktop window focus state: no window system";
    return m_lifecycle == AppLifecycleState::resumed;
}

void AppNotificationService::playFeedback()
{
    const bool sound = setting("notificationSound");
    const bool haptic = setting("notifyWithHaptic");
    if (m_feedback) {
        m_feedback(sound, haptic);
        return;
    }
    // A desktop has no haptic engine.
    if (sound && qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

// The quiet period silences banners only: a notification that arrives while the app is away still
// goes to the desktop. The argument is taken by value because the coroutine can outlive the
// caller's object.
QCoro::Task<void> AppNotificationService::present(AppNotification notification)
{
    if (!isTypeEnabled(notification)) co_return;
    if (!shouldShowInApp()) {
        if (setting("systemNotifications")) co_await showSystemNotification(notification);
        co_return;
    }
    if (!m_bannersSuppressed && setting("inAppNotifications")) {
        playFeedback();
        add(notification);
    }
}

QCoro::Task<void> AppNotificationService::presentUrgent(AppNotification notification)
{
    // Unlike present, this path does not look at m_bannersSuppressed, so an urgent notice shows as
    // a banner even in the quiet period.
    if (!canShowInApp(notification)) co_return;
    if (shouldShowInApp()) {
        playFeedback();
        add(notification);
        co_return;
    }
    if (setting("systemNotifications")) co_await showSystemNotification(notification);
}

void AppNotificationService::suppressInAppBanners()
{
    // Only present reads this flag to hold back a banner; direct calls to add still queue one.
    m_bannersSuppressed = true;
    m_suppressionTimer = clock().startTimer(kSuppressionPeriod, [this] {
        m_bannersSuppressed = false;
        m_suppressionTimer.reset();
    });
}

void AppNotificationService::showInAppTest(const AppNotification& notification)
{
    if (!canShowInApp(notification)) return;
    // Plays the sound alone, so it does not go through playFeedback, which would also pass on the
    // haptic setting.
    if (setting("notificationSound")) {
        if (m_feedback)
            m_feedback(true, false);
        else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::beep();
    }
    add(notification);
}

QCoro::Task<bool> AppNotificationService::showSystemTest(AppNotification notification)
{
    if (!canShowSystem(notification)) co_return false;
    co_return co_await showSystemNotification(notification);
}

QCoro::Task<bool> AppNotificationService::showSystemNotification(AppNotification notification)
{
    // Nothing can be shown until the notifications are set up; that failure
    // was reported when it happened.
    if (!m_toastsReady) co_return false;
    // Taken before the avatar is fetched, which may take a while; a reset in that time makes the
    // result stale, and nothing is shown.
    const quint64 generation = m_generation;
    const std::optional<QString> avatar = co_await cacheNotificationAvatarAttachment(notification.avatarUrl);
    if (generation != m_generation) co_return false;
    DesktopNotifier::Toast toast;
    // The notifier replaces a shown toast that has the same id, so a repeated notification updates
    // its toast and does not add a second one.
    toast.id = stableId(notification.id);
    toast.title = notification.title;
    toast.body = notification.body;
    toast.subtitle = notification.subtitle;
    toast.imagePath = avatar;
    toast.silent = !setting("notificationSound");
    toast.payload = notification.payload();
    toast.offerReply = notification.canReply();
    const bool shown = co_await m_notifier->show(toast);
    if (!shown) qCCritical(lcAppNotification) << "Failed to show system notification";
    co_return shown;
}

int AppNotificationService::stableId(const QString& text)
{
    // Unsigned arithmetic wraps without undefined behaviour, and the final mask clears the top bit
    // so that the int is never negative. For "ab": 0 * 31 + 97 = 97, then 97 * 31 + 98 = 3105. An
    // empty text gives 0.
    quint32 h = 0;
    for (const QChar c : text)
        h = h * 31u + c.unicode();
    return int(h & 0x7fffffffu);
}

void AppNotificationService::onNotificationResponse(const ToastActivation& activation)
{
    // The lambda captures nothing and takes the activation as a by-value parameter: the closure is
    // gone once this statement ends, while the coroutine frame keeps its own copy across the wait.
    if (activation.actionId == u"reply") {
        // A sent reply withdraws the notification it answered.
        [](ToastActivation a) -> QCoro::Task<void> {
            const bool sent = co_await InlineReplyService::handle(a);
            if (sent && a.toastId) AppNotificationService::instance().notifier().cancel(*a.toastId);
        }(activation);
        return;
    }
    if (activation.payload.isEmpty()) return;
    // The second part of the payload is the route. It is pushed, not replaced, so the user can go
    // back to the page that was open.
    openRoute(AppNotification::parsePayload(activation.payload).second);
}

// ----------------------------------------------------------- banner queue

void AppNotificationService::startDismissTimer(const QString& id, std::chrono::milliseconds after)
{
    // insert replaces the entry under the same id, so calling this for a banner that already has a
    // timer restarts its display time.
    m_bannerTimers.insert(id, std::shared_ptr<SessionTimer>(clock().startTimer(after, [this, id] { dismiss(id); })));
}

void AppNotificationService::add(const AppNotification& notification)
{
    // Catches a repeat of the id a banner carries, even while that banner is leaving. Repeats of
    // messages folded into it are caught in foldIntoBanner.
    for (const AppNotificationItem& item : std::as_const(m_queue))
        if (item.notification.id == notification.id) return;
    // Folding comes before making room, because a folded message needs no new place and must not
    // push another banner out.
    if (foldIntoBanner(notification)) return;
    makeRoomForBanner();
    // Counted after making room, and leaving banners still count. An empty queue gives 5000 ms;
    // with three live banners the oldest is marked as leaving but stays queued, so n is 3 and the
    // new one gets 8000 ms.
    const int n = int(m_queue.size());
    AppNotificationItem item{notification, n, kBaseDisplay + n * kPerQueuedBanner, false};
    m_queue.append(item);
    const QString key = notification.groupKey.value_or(QString());
    if (!key.isEmpty()) {
        // foldIntoBanner may have found an entry whose banner is gone or leaving; it is taken out
        // so that the new entry starts again at a count of 1.
        m_aggregation.removeSender(key);
        m_aggregation.entries.push_back({key, notification, clock().now(), 1, 0, {notification.id}});
        ++m_aggregation.total;
    }
    startDismissTimer(notification.id, item.displayDuration);
    Q_EMIT changed();
}

bool AppNotificationService::foldIntoBanner(const AppNotification& notification)
{
    const QString key = notification.groupKey.value_or(QString());
    if (key.isEmpty()) return false;
    NotificationLevelState::Entry* entry = m_aggregation.find(key);
    if (!entry) return false;
    // A leaving banner cannot take the message, so false is returned and add queues a new one.
    const auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const AppNotificationItem& item) {
        return !item.dismissing && item.notification.id == entry->latest.id;
    });
    if (it == m_queue.end()) return false;
    // A notification already folded in (a message delivered twice) changes nothing.
    if (entry->ids.contains(notification.id)) return true;
    // The banner keeps its id, so its card stays in place; it shows the newest
    // message and how many came.
    AppNotification shown = notification;
    shown.id = it->notification.id;
    // The entry stores the copy with the banner's id, which is what the search above matches next
    // time. If "b" folds into banner "a", latest.id stays "a", ids holds both and count is 2; a
    // second "b" passes the check in add but is stopped by ids.
    entry->latest = shown;
    entry->lastTime = clock().now();
    entry->ids.insert(notification.id);
    ++entry->count;
    ++m_aggregation.total;
    it->notification = shown;
    it->count = entry->count;
    ++it->revision;
    startDismissTimer(shown.id, it->displayDuration);
    Q_EMIT changed();
    return true;
}

void AppNotificationService::makeRoomForBanner()
{
    // Banners already leaving give their place at once; then the oldest shown
    // one leaves while the new one comes in.
    const auto live = [this] {
        return std::count_if(m_queue.cbegin(), m_queue.cend(),
                             [](const AppNotificationItem& i) { return !i.dismissing; });
    };
    if (m_queue.size() >= kMaxBanners) {
        // The ids are collected first because remove changes m_queue, which must not happen while
        // it is being iterated.
        QStringList leaving;
        for (const AppNotificationItem& item : std::as_const(m_queue))
            if (item.dismissing) leaving.append(item.notification.id);
        for (const QString& id : std::as_const(leaving))
            remove(id);
    }
    // Ends because dismiss marks one live banner as leaving on each pass. New banners are
    // appended, so the first live one is the oldest.
    while (live() >= kMaxBanners) {
        const auto oldest =
            std::find_if(m_queue.cbegin(), m_queue.cend(), [](const AppNotificationItem& i) { return !i.dismissing; });
        dismiss(oldest->notification.id);
    }
}

void AppNotificationService::dismiss(const QString& id)
{
    // The timer may be the one running this call: keep it alive until we return.
    const std::shared_ptr<SessionTimer> running = m_bannerTimers.take(id);
    const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                 [&](const AppNotificationItem& item) { return item.notification.id == id; });
    // An unknown id or a banner already leaving changes nothing, so a second dismiss does not
    // restart the removal delay.
    if (it == m_queue.end() || it->dismissing) return;
    *it = it->copyWith(true);
    const AppNotification& notification = it->notification;
    // A summary banner stands for no single group, so the whole aggregation goes with it;
    // otherwise only the banner's own group is dropped, and its next message starts a new banner.
    if (notification.event == u"message.summary")
        m_aggregation.clear();
    else if (notification.groupKey && !notification.groupKey->isEmpty())
        m_aggregation.removeSender(*notification.groupKey);
    // The banner stays queued, marked as dismissing, for 600 ms before remove takes it out. The
    // callback holds its own timer in self, since taking it from the map could otherwise destroy
    // the timer that is running.
    m_removalTimers.insert(id, std::shared_ptr<SessionTimer>(clock().startTimer(kRemovalDelay, [this, id] {
                               const std::shared_ptr<SessionTimer> self = m_removalTimers.take(id);
                               const bool stillDismissing =
                                   std::any_of(m_queue.cbegin(), m_queue.cend(), [&](const AppNotificationItem& i) {
                                       return i.notification.id == id && i.dismissing;
                                   });
                               if (stillDismissing) remove(id);
                           })));
    Q_EMIT changed();
}

void AppNotificationService::remove(const QString& id)
{
    // The timers are held in locals until return, because one of them may be running this call.
    // The aggregation is not touched here; dismiss has already done that on the usual path.
    const std::shared_ptr<SessionTimer> banner = m_bannerTimers.take(id);
    const std::shared_ptr<SessionTimer> removal = m_removalTimers.take(id);
    m_queue.removeIf([&](const AppNotificationItem& item) { return item.notification.id == id; });
    Q_EMIT changed();
}

void AppNotificationService::open(const AppNotification& notification)
{
    dismiss(notification.id);
    openRoute(notification.route, true);
}

void AppNotificationService::clear()
{
    resetBanners();
}

void AppNotificationService::resetBanners()
{
    // Drops the banners at once, without the removal delay, and with them the timers that would
    // otherwise fire for ids no longer queued.
    m_bannerTimers.clear();
    m_removalTimers.clear();
    m_queue.clear();
    m_aggregation.clear();
    Q_EMIT changed();
}

void AppNotificationService::rebuildAggregatedBanners()
{
    m_aggregation.prune(clock().now());
    QList<AppNotificationItem> rebuilt;
    // One banner per remaining entry, so banners without a group key do not survive a rebuild.
    // Durations grow by position: 5000 ms, 6000 ms and so on.
    for (const NotificationLevelState::Entry& entry : m_aggregation.entries) {
        const int i = int(rebuilt.size());
        rebuilt.append(AppNotificationItem{entry.latest, i, kBaseDisplay + i * kPerQueuedBanner, false, entry.count});
    }
    QSet<QString> keep;
    for (const AppNotificationItem& item : std::as_const(rebuilt))
        keep.insert(item.notification.id);
    // Timers of banners that stay are kept, so a rebuild does not lengthen their display; only
    // banners without a timer get one below.
    for (auto it = m_bannerTimers.begin(); it != m_bannerTimers.end();)
        it = keep.contains(it.key()) ? std::next(it) : m_bannerTimers.erase(it);
    for (auto it = m_removalTimers.begin(); it != m_removalTimers.end();)
        it = keep.contains(it.key()) ? std::next(it) : m_removalTimers.erase(it);
    m_queue = rebuilt;
    for (const AppNotificationItem& item : std::as_const(m_queue))
        if (!m_bannerTimers.contains(item.notification.id))
            startDismissTimer(item.notification.id, item.displayDuration);
    Q_EMIT changed();
}

void AppNotificationService::onSettingsChanged()
{
    if (!setting("inAppNotifications")) clear();
    m_aggregation.clear();
    rebuildAggregatedBanners();
    // Retries a set-up that failed earlier. The task is not awaited and runs on by itself; if an
    // attempt is still waiting, m_initialized makes this call return early.
    if (!m_toastsReady && setting("systemNotifications") && m_router) initialize(m_router);
    requestPermissionIfEnabled();
}

void AppNotificationService::didChangeAppLifecycleState(AppLifecycleState state)
{
    const AppLifecycleState previous = m_lifecycle;
    m_lifecycle = state;
    // inactive is left out, so merely losing focus keeps the banners. On the way hidden, inactive,
    // resumed the last step does not count as back, but the queue was already emptied at hidden.
    const bool away = state == AppLifecycleState::paused || state == AppLifecycleState::hidden;
    const bool back = state == AppLifecycleState::resumed &&
                      (previous == AppLifecycleState::paused || previous == AppLifecycleState::hidden);
    if (away || back) resetBanners();
}

// ------------------------------------------------------------- navigation

void AppNotificationService::openRoute(const QString& route, bool replace)
{
    // Anything that is not an in-app path is ignored, and so is an empty route.
    if (!route.startsWith(u'/')) return;
    if (!m_router) return;
    // Already on that page: pushing it again would leave a duplicate to go back through.
    if (m_router->currentLocation() == route) return;
    if (replace)
        m_router->go(route);
    else
        m_router->push(route);
}
