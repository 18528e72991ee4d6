#pragma once

#include <QHash>
#include <QString>

namespace ovtest {

// Access tokens the test server issued: opaque random texts mapped to a user
// id and an expiry time (wall clock).
class TokenStore
{
public:
    enum class State { Unknown, Expired, Valid };
    struct Lookup {
        State state = State::Unknown;
        qint64 uid = 0;
    };

    QString issue(qint64 uid, int ttlSeconds);
    Lookup lookup(const QString& token) const;
    void expire(const QString& token);
    void expireAll();
    void clear()
    {
        m_tokens.clear();
        save();
    }
    // Keeps the tokens in path (JSON, owner-only) from now on; loads what it holds.
    void setFile(const QString& path);

private:
    void save() const;

    struct Entry {
        qint64 uid = 0;
        qint64 expiresAtMs = 0;
    };
    QHash<QString, Entry> m_tokens;
    QString m_file;
};

} // namespace ovtest
