/*
 * Caches profiles in a hash, beside a list of keys in first-stored order and a set of keys whose
 * profile is provisional. Storing, removing, evicting and clearing keep the three in step, so the
 * list holds exactly the hash's keys and the set holds no others. Each store ends by evicting from
 * the front of the list.
 */
#include "chat/user_directory.h"

QSet<QString> UserDirectory::keys() const
{
    QSet<QString> keys;
    keys.reserve(m_profiles.size());
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it)
        keys.insert(it.key());
    return keys;
}

std::optional<UserProfile> UserDirectory::get(const QString& key) const
{
    const auto it = m_profiles.constFind(key);
    if (it == m_profiles.constEnd()) return std::nullopt;
    return it.value();
}

std::optional<UserProfile> UserDirectory::byUsername(const QString& name) const
{
    for (const QString& key : m_order) {
        const UserProfile& profile = m_profiles[key];
        if (profile.username.compare(name, Qt::CaseInsensitive) == 0) return profile;
    }
    return std::nullopt;
}

void UserDirectory::store(const QString& key, const UserProfile& profile)
{
    // A key stored again keeps its old place, so eviction goes by first store, not by latest
    // update.
    if (!m_profiles.contains(key)) m_order.append(key);
    m_profiles.insert(key, profile);
    m_fabricated.remove(key);
    evictIfNeeded();
}

bool UserDirectory::storeFabricated(const QString& key, const UserProfile& profile)
{
    if (m_profiles.contains(key) && !m_fabricated.contains(key)) return false;
    store(key, profile);
    // This has to follow store(), which takes the mark off the key.
    m_fabricated.insert(key);
    return true;
}

void UserDirectory::remove(const QString& key)
{
    if (m_profiles.remove(key)) m_order.removeOne(key);
    m_fabricated.remove(key);
}

void UserDirectory::updateEach(const std::function<void(const QString& key, UserProfile& profile)>& edit)
{
    for (auto it = m_profiles.begin(); it != m_profiles.end(); ++it)
        edit(it.key(), it.value());
}

void UserDirectory::evictIfNeeded()
{
    if (m_profiles.size() <= kMaxCachedUsers) return;
    // With 3001 profiles the excess is 1, so just the key at the front goes.
    const qsizetype excess = m_profiles.size() - kMaxCachedUsers;
    for (qsizetype i = 0; i < excess && !m_order.isEmpty(); ++i) {
        const QString key = m_order.takeFirst();
        m_profiles.remove(key);
        m_fabricated.remove(key);
    }
}

void UserDirectory::clear()
{
    m_profiles.clear();
    m_order.clear();
    m_fabricated.clear();
}
