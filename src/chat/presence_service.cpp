/*
 * Merges two sources into one online map: pushed packets, each about one user, and answers to
 * presence queries, applied as a whole. A counter orders them: each write stamps its users, and a
 * query remembers the counter from when it was asked, so its answer passes over users stamped
 * since. Listeners are told only when the map itself changed.
 */
#include "chat/presence_service.h"

#include "api/ov_api_client.h"
#include "base/while_alive.h"
#include "chat/chat_ws_service.h"
#include "chat/session_foundation.h"
#include "models/lenient_readers.h"
#include "session/auth_state.h"

PresenceService::PresenceService(const SessionFoundation& foundation, ChatWsService& ws)
    : m_auth(foundation.auth), m_api(foundation.api), m_enabledSource(foundation.presenceEnabled)
{
    connect(&ws, &ChatWsService::eventReceived, this, &PresenceService::_onEvent);
}

PresenceService::~PresenceService() = default;

bool PresenceService::enabled() const
{
    return m_enabledSource ? m_enabledSource() : true;
}

void PresenceService::_onEvent(const ChatWsEvent& event)
{
    if (event.type != u"presence.update") return;
    const OvJson& data = event.data;
    if (!data.is_object()) return;
    const auto uidIt = data.find("uid");
    if (uidIt == data.end() || !uidIt->is_number()) return;
    const auto statusIt = data.find("status");
    if (statusIt == data.end() || !statusIt->is_string()) return;
    const std::optional<qint64> uid = LenientReaders::integerPartOf(*uidIt);
    if (!uid) return;
    const QString status = fromStd(statusIt->get<std::string>());
    // Any other status leaves the user's entry and stamp as they are.
    if (status == u"online")
        _set(*uid, true);
    else if (status == u"offline")
        _set(*uid, false);
    else if (status == u"hidden")
        _remove(*uid);
}

void PresenceService::_set(qint64 uid, bool online)
{
    // Stamped even when the value stays the same: a push confirming "online" must still outrank an
    // answer asked for earlier.
    m_changedAt.insert(uid, ++m_stamp);
    const auto it = m_online.constFind(uid);
    if (it != m_online.constEnd() && *it == online) return;
    m_online.insert(uid, online);
    Q_EMIT changed();
}

void PresenceService::_remove(qint64 uid)
{
    // The stamp outlives the removed entry, so a late answer cannot bring the user back.
    m_changedAt.insert(uid, ++m_stamp);
    if (m_online.remove(uid) > 0) Q_EMIT changed();
}

bool PresenceService::_newerThan(qint64 uid, std::optional<quint64> askedAt) const
{
    // A user never stamped counts as 0 and so is never newer; without askedAt the snapshot applies
    // to everyone.
    return askedAt && m_changedAt.value(uid, 0) > *askedAt;
}

QCoro::Task<> PresenceService::refreshFriends(std::optional<QList<qint64>> uids)
{
    if (!enabled()) co_return;
    if (!m_auth.isSignedIn()) co_return;
    const qint64 uid = *m_auth.uid();
    const QString password = m_auth.password().value_or(QString());
    // Read before the request goes out, so that pushes arriving during the wait get higher stamps.
    const quint64 askedAt = m_stamp;
    // Ends here if the session ended meanwhile; a failure is logged by the request and gives no answer.
    const std::optional<QMap<qint64, QString>> answer =
        co_await whileAlive(this, m_api.users().queryFriendPresence(uid, password, uids));
    if (!answer) co_return;
    // An answer that arrives after a user switch is not applied.
    if (m_auth.uid() != uid) co_return;
    applyPresenceSnapshot(*answer, uids, askedAt);
}

void PresenceService::applyPresenceSnapshot(const QMap<qint64, QString>& snapshot,
                                            const std::optional<QList<qint64>>& uids, std::optional<quint64> askedAt)
{
    // Two answers can cross (the friends list's and an opened conversation's):
    // what changed after this one was asked is not taken back by it.
    bool changedAny = false;
    // One stamp serves the whole snapshot. If two answers were both asked for at 7, the first to
    // arrive stamps its users 8, and the second skips them because 8 > 7.
    const quint64 now = ++m_stamp;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        if (_newerThan(it.key(), askedAt)) continue;
        m_changedAt.insert(it.key(), now);
        if (uids)
            m_namedOnly.insert(it.key());
        else
            m_namedOnly.remove(it.key());
        const bool online = it.value() == u"online";
        const auto known = m_online.constFind(it.key());
        if (known != m_online.constEnd() && *known == online) continue;
        m_online.insert(it.key(), online);
        changedAny = true;
    }
    // The keys are a copy, so entries can be removed during the loop. With 1, 2, 3 and 4 held, 4
    // by name only, a full answer naming 1 and 2 removes 3 and keeps 4.
    const QList<qint64> checked = uids ? *uids : m_online.keys();
    for (qint64 uid : checked) {
        if (snapshot.contains(uid) || _newerThan(uid, askedAt)) continue;
        if (!uids && m_namedOnly.contains(uid)) continue;
        m_changedAt.insert(uid, now);
        m_namedOnly.remove(uid);
        if (m_online.remove(uid) > 0) changedAny = true;
    }
    // Sent once, after both loops, so listeners see the finished map.
    if (changedAny) Q_EMIT changed();
}
