/*
 * Keeps tokens in a hash that maps them to a user id and an expiry in milliseconds, and answers
 * lookups from memory alone. Each change ends in save(), which rewrites the whole JSON file, or
 * does nothing until setFile() has named one. Expired tokens stay in the hash, so lookup() can
 * tell them from unknown ones.
 */
#include "token_store.h"

#include "server_crypto.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace ovtest {

QString TokenStore::issue(qint64 uid, int ttlSeconds)
{
    // 32 random bytes give 43 URL-safe characters once the padding is left out.
    const QString token = QString::fromLatin1(
        ServerCrypto::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_tokens.insert(token, {uid, QDateTime::currentMSecsSinceEpoch() + qint64(ttlSeconds) * 1000});
    save();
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
    // Zero lies before any current time, so lookup() now answers Expired; an unknown token is left
    // unknown.
    if (it != m_tokens.end()) it->expiresAtMs = 0;
    save();
}

void TokenStore::expireAll()
{
    for (Entry& entry : m_tokens)
        entry.expiresAtMs = 0;
    save();
}

void TokenStore::setFile(const QString& path)
{
    m_file = path;
    QFile file(path);
    // A file that cannot be opened adds nothing, but its path stays set for later saves.
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        m_tokens.insert(it.key(), {entry.value(QStringLiteral("uid")).toInteger(),
                                   entry.value(QStringLiteral("expiresAtMs")).toInteger()});
    }
}

void TokenStore::save() const
{
    if (m_file.isEmpty()) return;
    QJsonObject all;
    for (auto it = m_tokens.constBegin(); it != m_tokens.constEnd(); ++it)
        all.insert(it.key(),
                   QJsonObject{{QStringLiteral("uid"), it->uid}, {QStringLiteral("expiresAtMs"), it->expiresAtMs}});
    // QSaveFile replaces the old file only on commit, so a failed write leaves the earlier tokens
    // readable.
    QSaveFile out(m_file);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
    out.commit();
}

} // namespace ovtest
