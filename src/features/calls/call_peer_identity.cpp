/*
 * Keeps the profile of one uid and derives a name and an avatar from it. load() looks in the local
 * store under two keys and then asks the server; a hit on either path ends in changed(), after
 * which name() and avatar() can give more. Both getters also work before a profile is there.
 */
#include "features/calls/call_peer_identity.h"

#include "api/ov_api_client.h"
#include "chat/chat_data_service.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

CallPeerIdentity::CallPeerIdentity(qint64 uid, QObject* parent) : QObject(parent), m_uid(uid) {}

QString CallPeerIdentity::name() const
{
    const QString roomId = QStringLiteral("U") + QString::number(m_uid);
    const QString fallback = QStringLiteral("UID ") + QString::number(m_uid);
    if (!m_profile) return fallback;
    const QString username = m_profile->username.isEmpty() ? fallback : m_profile->username;
    return ChatDataService::instance().preferences().displayNameForRoom(roomId, username);
}

std::optional<QString> CallPeerIdentity::avatar() const
{
    return m_profile ? m_profile->avatar() : std::nullopt;
}

void CallPeerIdentity::load()
{
    if (m_loading || m_profile) return;
    ChatDataService& data = ChatDataService::instance();
    m_profile = data.users().get(QStringLiteral("U") + QString::number(m_uid));
    if (!m_profile) m_profile = data.users().get(QString::number(m_uid));
    if (m_profile) {
        Q_EMIT changed();
        return;
    }
    m_loading = true;
    // The coroutine outlives load(), so it takes what it needs as parameters: these are copied
    // into its frame, while captures would die with the temporary lambda. The QPointer turns null
    // if the owner is deleted during the request.
    [](QPointer<CallPeerIdentity> self, qint64 uid) -> QCoro::Task<void> {
        // Without a profile (a failure is logged by the request) the name stays "UID <uid>".
        const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUid(uid);
        if (!self) co_return;
        // Cleared on failure too, so that a later load() can ask again.
        self->m_loading = false;
        if (!profile) co_return;
        ChatDataService::instance().profiles().cacheUserProfile(*profile);
        self->m_profile = profile;
        Q_EMIT self->changed();
    }(QPointer<CallPeerIdentity>(this), m_uid);
}
