#pragma once

#include "models/user_profile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The profiles the conversation model knows, by key (a uid as text, or a
// room id such as "U5" or "G7"), at most kMaxCachedUsers of them: the oldest
// stored go first.
class UserDirectory
{
public:
    static constexpr int kMaxCachedUsers = 3000;

    const QHash<QString, UserProfile>& profiles() const { return m_profiles; }
    bool contains(const QString& key) const { return m_profiles.contains(key); }
    QSet<QString> keys() const;
    std::optional<UserProfile> get(const QString& key) const;
    // The first stored profile with that name, ignoring case.
    std::optional<UserProfile> byUsername(const QString& name) const;

    void store(const QString& key, const UserProfile& profile);
    // A profile pieced together from a partial source (a member list): stored
    // only where the key holds nothing or holds another such profile, so a
    // real profile is never replaced by a made-up one. True when stored.
    bool storeFabricated(const QString& key, const UserProfile& profile);
    bool isFabricated(const QString& key) const { return m_fabricated.contains(key); }
    void remove(const QString& key);
    // Lets edit change every stored profile in place.
    void updateEach(const std::function<void(const QString& key, UserProfile& profile)>& edit);
    void evictIfNeeded();
    void clear();

private:
    QHash<QString, UserProfile> m_profiles;
    QStringList m_order;        // insertion order of m_profiles
    QSet<QString> m_fabricated; // keys whose profile came from storeFabricated
};
