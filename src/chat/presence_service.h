#pragma once

#include "chat/chat_ws_event.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AuthState;
class ChatWsService;
class OvApiClient;
struct SessionFoundation;

// Which users are online, for the avatar badges and the friend lists. Fed by
// "presence.update" packets of the real-time connection and by snapshots of
// the server's presence query. A user without an entry has no presence
// information (shown offline). Part of the signed-in session: it listens to
// the connection from its construction until it is destroyed, so every session
// starts knowing nobody. changed() after every change.
class PresenceService : public QObject
{
    Q_OBJECT
public:
    PresenceService(const SessionFoundation& foundation, ChatWsService& ws);
    ~PresenceService() override;

    // The server's presence switch (on when the foundation names no source).
    bool enabled() const;

    // Asks the server about these users (nullopt: whoever it reports) and applies the answer.
    QCoro::Task<> refreshFriends(std::optional<QList<qint64>> uids = std::nullopt);
    // A map user id -> status text; with uids, every listed user the snapshot
    // does not mention is forgotten, without, every user it does not mention
    // except those a question by name answered for since the last full answer
    // that named them (an opened conversation's peer who is no friend): the full
    // answer names friends only and does not speak for them.
    // A snapshot asked for at askedAt (a stamp()) leaves alone the users whose
    // state changed after it was asked: the newer news holds.
    void applyPresenceSnapshot(const QMap<qint64, QString>& snapshot, const std::optional<QList<qint64>>& uids,
                               std::optional<quint64> askedAt = std::nullopt);
    // Counts every change of any user's state; a snapshot asked for now carries it.
    quint64 stamp() const { return m_stamp; }

    bool isOnline(qint64 uid) const { return m_online.value(uid, false); }
    bool isKnown(qint64 uid) const { return m_online.contains(uid); }

    // One packet of the event stream.
    void _onEvent(const ChatWsEvent& event);

Q_SIGNALS:
    void changed();

private:
    void _set(qint64 uid, bool online);
    void _remove(qint64 uid);

    bool _newerThan(qint64 uid, std::optional<quint64> askedAt) const;

    QHash<qint64, bool> m_online;
    // When each user's state last changed, on the stamp() clock.
    QHash<qint64, quint64> m_changedAt;
    // Users answered for by name and not named by a full answer since.
    QSet<qint64> m_namedOnly;
    quint64 m_stamp = 0;
    const AuthState& m_auth;
    OvApiClient& m_api;
    std::function<bool()> m_enabledSource;
};
