#include "chat/presence_service.h"

#include "api/ov_api_client.h"
#include "chat/chat_ws_service.h"
#include "models/lenient_readers.h"
#include "session/auth_state.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPresence, "PresenceService")

PresenceService& PresenceService::instance()
{
    static PresenceService* service = new PresenceService();
    return *service;
}

bool PresenceService::enabled() const
{
    return m_enabledSource ? m_enabledSource() : true;
}

void PresenceService::start()
{
    if (m_started) return;
    m_started = true;
    m_subscription = connect(&ChatWsService::instance(), &ChatWsService::eventReceived, this,
                             [this](const ChatWsEvent& event) { _onEvent(event); });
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
    if (status == u"online")
        _set(*uid, true);
    else if (status == u"offline")
        _set(*uid, false);
    else if (status == u"hidden")
        _remove(*uid);
}

void PresenceService::_set(qint64 uid, bool online)
{
    const auto it = m_online.constFind(uid);
    if (it != m_online.constEnd() && *it == online) return;
    m_online.insert(uid, online);
    Q_EMIT changed();
}

void PresenceService::_remove(qint64 uid)
{
    if (m_online.remove(uid) > 0) Q_EMIT changed();
}

QCoro::Task<> PresenceService::refreshFriends(std::optional<QList<qint64>> uids)
{
    if (!enabled()) co_return;
    const AuthState& auth = AuthState::instance();
    if (!auth.isSignedIn()) co_return;
    const qint64 uid = *auth.uid();
    const QString password = auth.password().value_or(QString());
    try {
        const std::optional<QMap<qint64, QString>> answer =
            co_await OvApiClient::instance().users().queryFriendPresence(uid, password, uids);
        if (!answer) co_return;
        // An answer that arrives after sign-out or a user switch is not applied.
        if (AuthState::instance().uid() != uid) co_return;
        applyPresenceSnapshot(*answer, uids);
    } catch (const std::exception& error) {
        qCCritical(lcPresence).noquote() << "PresenceService.refreshFriends failed" << QString::fromUtf8(error.what());
    }
}

void PresenceService::applyPresenceSnapshot(const QMap<qint64, QString>& snapshot,
                                            const std::optional<QList<qint64>>& uids)
{
    bool changedAny = false;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const bool online = it.value() == u"online";
        const auto known = m_online.constFind(it.key());
        if (known != m_online.constEnd() && *known == online) continue;
        m_online.insert(it.key(), online);
        changedAny = true;
    }
    const QList<qint64> checked = uids ? *uids : m_online.keys();
    for (qint64 uid : checked) {
        if (snapshot.contains(uid)) continue;
        if (m_online.remove(uid) > 0) changedAny = true;
    }
    if (changedAny) Q_EMIT changed();
}

void PresenceService::clear()
{
    if (m_online.isEmpty()) return;
    m_online.clear();
    Q_EMIT changed();
}

void PresenceService::dispose()
{
    disconnect(m_subscription);
    m_subscription = {};
}

void PresenceService::resetForTests()
{
    dispose();
    m_online.clear();
    m_started = false;
    m_enabledSource = {};
}
