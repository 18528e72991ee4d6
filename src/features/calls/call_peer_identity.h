#pragma once

#include "models/user_profile.h"

#include <QObject>

#include <optional>

// Who the other party of a call is: the cached profile (under the room id
// "U<uid>", then the uid), else the one the server gives, which is then cached.
// The name is the room's alias, else the user name, else "UID <uid>".
class CallPeerIdentity : public QObject
{
    Q_OBJECT
public:
    explicit CallPeerIdentity(qint64 uid, QObject* parent = nullptr);

    qint64 uid() const { return m_uid; }
    QString name() const;
    std::optional<QString> avatar() const;
    const std::optional<UserProfile>& profile() const { return m_profile; }
    // Looks the profile up (once).
    void load();

Q_SIGNALS:
    void changed();

private:
    qint64 m_uid;
    bool m_loading = false;
    std::optional<UserProfile> m_profile;
};
