#include "token_store.h"

#include "server_crypto.h"

#include <QDateTime>

namespace ovtest {

QString TokenStore::issue(qint64 uid, int ttlSeconds)
{
    const QString token = QString::fromLatin1(
        ServerCrypto::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_tokens.insert(token, {uid, QDateTime::currentMSecsSinceEpoch() + qint64(ttlSeconds) * 1000});
    return token;
}

TokenStore::Lookup TokenStore::lookup(const QString& token) const
{
    const auto it = m_tokens.constFind(token);
    if (it == m_tokens.constEnd()) return {};
    const bool expired = QDateTime::currentMSecsSinceEpoch() >= it->expiresAtMs;
    return {expired ? State::Expired : State::Valid, it->uid};
}

void TokenStore::expire(const QString& token)
{
    const auto it = m_tokens.find(token);
    if (it != m_tokens.end()) it->expiresAtMs = 0;
}

void TokenStore::expireAll()
{
    for (Entry& entry : m_tokens)
        entry.expiresAtMs = 0;
}

} // namespace ovtest
