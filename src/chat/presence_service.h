#pragma once

#include "chat/chat_ws_event.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Which users are online, for the avatar badges and the friend lists. Fed by
// "presence.update" packets of the real-time connection and by snapshots of
// the server's presence query. A user without an entry has no presence
// information (shown offline). One instance; changed() after every change.
class PresenceService : public QObject
{
    Q_OBJECT
public:
    static PresenceService& instance();

    // The server's presence switch; the starter points this at the feature
    // flags (on until set).
    void setEnabledSource(std::function<bool()> source) { m_enabledSource = std::move(source); }
    bool enabled() const;

    // Subscribes to the real-time event stream once; later calls do nothing.
    void start();
    // Asks the server about these users (nullopt: whoever it reports) and applies the answer.
    QCoro::Task<> refreshFriends(std::optional<QList<qint64>> uids = std::nullopt);
    // A map user id -> status text; with uids, every listed user the snapshot
    // does not mention is forgotten, without, every user it does not mention.
    void applyPresenceSnapshot(const QMap<qint64, QString>& snapshot, const std::optional<QList<qint64>>& uids);

    bool isOnline(qint64 uid) const { return m_online.value(uid, false); }
    bool isKnown(qint64 uid) const { return m_online.contains(uid); }

    // Sign-out: forgets everyone; the subscription stays.
    void clear();
    // Ends the subscription.
    void dispose();

    // One packet of the event stream.
    void _onEvent(const ChatWsEvent& event);

    // Test-only: no entries, no subscription, the switch on.
    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    PresenceService() = default;

    void _set(qint64 uid, bool online);
    void _remove(qint64 uid);

    QHash<qint64, bool> m_online;
    QMetaObject::Connection m_subscription;
    bool m_started = false;
    std::function<bool()> m_enabledSource;
};
