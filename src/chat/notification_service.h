#pragma once

#include "models/notification_records.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FeedConversationList;
class NotificationPresenter;
class QTimer;
struct ChatWsEvent;

// The one feed of server notifications for the signed-in user on the selected
// server: a full load, then catch-ups after the newest time stamp seen, pushes
// over the real-time connection, a 30 s poll only while that connection is
// down, paging into older notifications, a per-server, per-user cache, and the
// read, delete and answer operations. Runs on the user-interface thread.
class NotificationService : public QObject
{
    Q_OBJECT
public:
    static NotificationService& instance();

    static constexpr int kPollIntervalMs = 30000;
    static constexpr int kPersistDelayMs = 500;
    static constexpr int kFullPageSize = 500;
    static constexpr int kOlderPageSize = 50;
    static constexpr int kCatchUpLimit = 300;

    // Who shows what the feed brings in; nobody when null.
    void setPresenter(NotificationPresenter* presenter) { m_presenter = presenter; }
    NotificationPresenter* presenter() const { return m_presenter; }
    // The conversation list a friend or group notification updates; when null
    // nothing is updated and every room notifies ("all").
    void setConversationList(FeedConversationList* conversations) { m_conversations = conversations; }
    FeedConversationList* conversationList() const { return m_conversations; }

    // --- lifecycle ---------------------------------------------------------
    void startPolling();
    void stopPolling();

    // --- loading -----------------------------------------------------------
    QCoro::Task<void> fetchNotifications();
    QCoro::Task<void> forceRefresh();
    QCoro::Task<bool> loadMoreNotifications();

    // --- read, delete, answer ----------------------------------------------
    QCoro::Task<bool> markReadFor(NotificationInfo notification);
    QCoro::Task<bool> markForumRead();
    QCoro::Task<bool> markInviteRead();
    QCoro::Task<bool> markFriendRead();
    QCoro::Task<bool> markSystemRead();
    QCoro::Task<bool> markAnnouncementRead();
    QCoro::Task<bool> deleteFor(NotificationInfo notification);
    QCoro::Task<bool> acceptFriendRequest(NotificationInfo notification);
    QCoro::Task<bool> rejectFriendRequest(NotificationInfo notification);
    QCoro::Task<bool> handleGroupJoinRequest(NotificationInfo notification, bool approve);

    // --- state -------------------------------------------------------------
    const QList<NotificationInfo>& notifications() const { return m_notifications; }
    int unreadCount() const { return m_unreadCount; }
    bool isLoading() const { return m_isLoading; }
    bool hasMore() const { return m_hasMore; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    std::optional<QString> error() const { return m_error; }
    // The socket was authenticated at its last state change and the feed is
    // subscribed to it: new notifications arrive as pushes.
    bool lastSocketAuthenticated() const { return m_lastSocketAuthenticated; }
    bool hasWsSubscription() const { return bool(m_wsSubscription); }

    QList<NotificationInfo> allNotifications() const { return m_notifications; }
    QList<NotificationInfo> forumNotifications() const;
    QList<NotificationInfo> systemNotifications() const;
    QList<NotificationInfo> inviteNotifications() const;
    QList<NotificationInfo> friendNotifications() const;
    QList<NotificationInfo> announcementNotifications() const;
    int forumUnreadCount() const { return categoryUnreadCount(forumNotifications()); }
    int inviteUnreadCount() const { return categoryUnreadCount(inviteNotifications()); }
    int announcementUnreadCount() const { return categoryUnreadCount(announcementNotifications()); }
    int friendUnreadCount() const { return categoryUnreadCount(friendNotifications()); }

    static int categoryUnreadCount(const QList<NotificationInfo>& list);
    static QList<qint64> unreadNotificationIds(const QList<NotificationInfo>& list);
    static int applyReadAtByIds(QList<NotificationInfo>& list, const QList<qint64>& ids, double readAt);
    // "notif_last_fetch_time:{scheme}://{host}:{port}:{uid}"
    static QString scopedPreferenceKey(const QString& baseUrl, qint64 uid);

    // The real-time push handler (reached through ChatWsService's events).
    void _onWsEvent(const ChatWsEvent& event);

    // Test-only: back to a freshly created service (timers stopped, presenter and conversation list kept).
    void resetForTests();
    bool isPollTimerRunning() const;

Q_SIGNALS:
    void changed();
    // Group ids whose essence messages changed.
    void essenceChanged(qint64 gid);

private:
    NotificationService();

    struct Credentials {
        qint64 uid = 0;
        QString password;
        friend bool operator==(const Credentials&, const Credentials&) = default;
    };
    struct Scope {
        qint64 uid = 0;
        QString baseUrl;
        friend bool operator==(const Scope&, const Scope&) = default;
    };

    static std::optional<Credentials> credentials();
    bool isCurrentScope(const Scope& scope) const { return m_scope && *m_scope == scope; }

    void onWsStateChanged();
    // The first fetch of a polling run, once the socket's first connection has settled.
    QCoro::Task<void> fetchOnceSocketSettled();
    void syncPollTimer();
    QSet<QString> heldKeys() const;
    void sortNewestFirst();
    void publishEssence(const NotificationInfo& n);
    void applyCatchUpSideEffects(const NotificationInfo& n);
    void presentPunishments(const QList<NotificationInfo>& result);
    void presentNotification(const NotificationInfo& n);
    void saveFetchTime(const Scope& scope, double time);
    QCoro::Task<void> refreshUnreadCount(Scope scope);
    QCoro::Task<void> loadLocalCache(Scope scope);
    QCoro::Task<bool> markCategoryRead(QList<NotificationInfo> list);
    QCoro::Task<bool> handleFriendResponse(NotificationInfo notification, QString stat);
    void schedulePersist();
    void removeHeld(const QString& identityKey);
    // A friend event of a sender whose request was answered on this device.
    bool isAnsweredFriendEvent(const NotificationInfo& n) const;
    QList<NotificationInfo> heldWhere(const std::function<bool(const NotificationInfo&)>& keep) const;

    NotificationPresenter* m_presenter = nullptr;
    FeedConversationList* m_conversations = nullptr;

    QList<NotificationInfo> m_notifications;
    int m_unreadCount = 0;
    bool m_isLoading = false;
    bool m_hasMore = true;
    bool m_isLoadingMore = false;
    std::optional<QString> m_error;
    std::optional<Scope> m_scope;
    double m_lastFetchTime = 0;
    bool m_needsFullQuery = true;
    bool m_forcedFullQuery = true;
    bool m_firstLoad = true;
    QSet<qint64> m_answeredSenders;
    QSet<QString> m_handledInvitations;
    QSet<QString> m_presentedPunishments;

    QTimer* m_pollTimer = nullptr;
    QTimer* m_persistTimer = nullptr;
    std::optional<Scope> m_persistScope; // the scope a pending cache write belongs to
    QMetaObject::Connection m_wsSubscription;
    QMetaObject::Connection m_wsStateListener;
    bool m_lastSocketAuthenticated = false;
    // The first fetch waits for the socket; the socket's catch-up leaves it to that fetch.
    int m_firstFetchTurn = 0;
    bool m_firstFetchWaiting = false;
    // The socket came up while a fetch was under way: one more follows it.
    bool m_fetchAgain = false;
};
