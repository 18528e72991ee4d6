#pragma once

#include "models/notification_records.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class NotificationDispatch;
class QTimer;

// The notifications held for the signed-in user on the selected server: a full
// load, then catch-ups after the newest time stamp seen, paging into older
// notifications, the views by category with their unread counts, the server's
// unread count, and a per-server, per-user cache. The read marks, deletes and
// answers, and pushed notifications, change it through its small set of edits.
// Runs on the user-interface thread.
class NotificationInbox : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPersistDelayMs = 500;
    static constexpr int kFullPageSize = 500;
    static constexpr int kOlderPageSize = 50;
    static constexpr int kCatchUpLimit = 300;

    struct Credentials {
        qint64 uid = 0;
        QString password;
        friend bool operator==(const Credentials&, const Credentials&) = default;
    };
    // The user and server the held notifications belong to.
    struct Scope {
        qint64 uid = 0;
        QString baseUrl;
        friend bool operator==(const Scope&, const Scope&) = default;
    };
    // The signed-in user's, none when signed out.
    static std::optional<Credentials> credentials();

    explicit NotificationInbox(NotificationDispatch& dispatch, QObject* parent = nullptr);

    // --- loading -----------------------------------------------------------
    QCoro::Task<void> fetchNotifications();
    QCoro::Task<void> forceRefresh();
    QCoro::Task<bool> loadMoreNotifications();
    // The real-time connection came up: fetch what it may have missed, again
    // after a fetch under way (its answer may predate the connection).
    void catchUp();
    // Polling stopped: no pending cache write and no fetch queued behind another.
    void pause();
    // Back to a freshly created inbox.
    void reset();

    // --- state -------------------------------------------------------------
    const QList<NotificationInfo>& notifications() const { return m_notifications; }
    int unreadCount() const { return m_unreadCount; }
    bool isLoading() const { return m_isLoading; }
    bool hasMore() const { return m_hasMore; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    std::optional<QString> error() const { return m_error; }
    std::optional<Scope> scope() const { return m_scope; }
    bool isCurrentScope(const Scope& scope) const { return m_scope && *m_scope == scope; }
    bool holds(const QString& identityKey) const;
    // Nothing of the current scope has been fully loaded yet.
    bool awaitsFullLoad() const { return m_firstLoad || m_needsFullQuery; }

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

    // --- edits -------------------------------------------------------------
    // A pushed notification joins the held ones as unread.
    void addPushed(const NotificationInfo& n);
    // Marks the held notifications with these ids read at readAt; how many were unread.
    int applyRead(const QList<qint64>& ids, double readAt);
    // Removes the held notification with this id.
    std::optional<NotificationInfo> takeById(qint64 id);
    // Puts a removed notification back, unless the scope changed since or it is held again.
    void restore(const NotificationInfo& n, const std::optional<Scope>& removedIn);
    // A friend request of this sender was answered here: its events are no longer shown.
    void dropAnsweredFriend(qint64 sender, const QString& identityKey);
    // A group invitation or join request was answered here.
    void dropHandledInvitation(const QString& identityKey);
    QCoro::Task<void> refreshUnreadCount(Scope scope);

Q_SIGNALS:
    void changed();

private:
    void sortNewestFirst();
    void saveFetchTime(const Scope& scope, double time);
    QCoro::Task<void> loadLocalCache(Scope scope);
    void schedulePersist();
    void removeHeld(const QString& identityKey);
    QSet<QString> heldKeys() const;
    // A friend event of a sender whose request was answered on this device.
    bool isAnsweredFriendEvent(const NotificationInfo& n) const;
    QList<NotificationInfo> heldWhere(const std::function<bool(const NotificationInfo&)>& keep) const;

    NotificationDispatch& m_dispatch;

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

    QTimer* m_persistTimer = nullptr;
    std::optional<Scope> m_persistScope; // the scope a pending cache write belongs to
    // The socket came up while a fetch was under way: one more follows it.
    bool m_fetchAgain = false;
};
