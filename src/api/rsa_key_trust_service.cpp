/*
 * Keeps one pinned PEM per server authority, along with the authorities whose key prompt was
 * dismissed, and compares a live key with the pin. Both lists are read from the settings on first
 * use and then served from memory. A check resolves the current authority, looks up its pin and
 * reports the outcome without changing either list. Saving, deleting and dismissing edit the
 * lists, write them back and then emit changed(), so listeners see the stored state.
 */
#include "api/rsa_key_trust_service.h"

#include "api/ov_crypto.h"
#include "api/ov_server_access.h"
#include "models/settings_service.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcKeyTrust, "RsaKeyTrustService")

namespace {
// A JSON object that maps each authority to its PEM; the dismissals below are one text with an
// authority per line.
const QString kSavedKeys = QStringLiteral("savedRsaKeysV1");
const QString kDismissed = QStringLiteral("dismissedRsaKeysV1");

std::optional<QString> fingerprintOf(const std::optional<QString>& pem)
{
    if (!pem) return std::nullopt;
    return OvCrypto::rsaPublicKeyFingerprint(*pem);
}
} // namespace

std::optional<QString> RsaKeyCheckResult::liveFingerprint() const
{
    return fingerprintOf(livePem);
}

std::optional<QString> RsaKeyCheckResult::savedFingerprint() const
{
    return fingerprintOf(savedPem);
}

QString RsaKeyCheckResult::kindName(RsaKeyCheckKind kind)
{
    switch (kind) {
    case RsaKeyCheckKind::firstTime:
        return QStringLiteral("firstTime");
    case RsaKeyCheckKind::changed:
        return QStringLiteral("changed");
    case RsaKeyCheckKind::matches:
        return QStringLiteral("matches");
    }
    return {};
}

void RsaKeyCheckResult::log() const
{
    // A matching result carries no livePem, so its live fingerprint is logged as "null".
    qCInfo(lcKeyTrust).noquote() << QStringLiteral("RsaKeyTrustService check: ") + kindName(kind) +
                                        QStringLiteral(" (live=") + liveFingerprint().value_or(QStringLiteral("null")) +
                                        QStringLiteral(", saved=") +
                                        savedFingerprint().value_or(QStringLiteral("null")) + u')';
}

RsaKeyTrustService& RsaKeyTrustService::instance()
{
    // Allocated once and never deleted, so it outlives static destruction at exit.
    static RsaKeyTrustService* service = new RsaKeyTrustService();
    return *service;
}

void RsaKeyTrustService::resetForTests()
{
    // Clears memory only: the settings and m_client stay, and the next access loads the stored
    // lists again.
    m_pinnedKeys.clear();
    m_dismissedAuthorities.clear();
    m_loaded = false;
}

QString RsaKeyTrustService::authorityOfBaseUrl(const QString& baseUrl)
{
    const QUrl url(baseUrl);
    // Host "example" with port 8443 gives "example:8443". Text without an authority part, such as
    // plain "localhost", is itself used as the key.
    if (url.isValid() && !url.authority().isEmpty()) return url.authority();
    return baseUrl;
}

QCoro::Task<QString> RsaKeyTrustService::currentAuthority()
{
    OvServerAccess* client = instance().m_client;
    if (!client) co_return QString();
    const QString baseUrl = co_await client->getBaseUrl();
    co_return authorityOfBaseUrl(baseUrl);
}

void RsaKeyTrustService::_ensureLoaded()
{
    if (m_loaded) return;
    auto& settings = SettingsService::instance();
    settings.init();
    m_pinnedKeys.clear();
    if (const auto saved = settings.getJsonValue(kSavedKeys)) {
        for (const auto& [authority, pem] : saved->items()) {
            // A stored value that is not a string is kept as its JSON text instead of being
            // dropped.
            const QString text = pem.is_string() ? fromStd(pem.get_ref<const std::string&>()) : dumpJson(pem);
            m_pinnedKeys.append({fromStd(authority), text});
        }
    }
    m_dismissedAuthorities.clear();
    const QString dismissed = settings.getValue(kDismissed, QString());
    // Blank lines and repeats are skipped: "a", "", " a" on three lines load as the single entry
    // "a".
    for (const QString& piece : dismissed.split(u'\n')) {
        const QString name = piece.trimmed();
        if (!name.isEmpty() && !m_dismissedAuthorities.contains(name)) m_dismissedAuthorities.append(name);
    }
    m_loaded = true;
}

std::optional<QString> RsaKeyTrustService::savedKeyFor(const QString& authority)
{
    _ensureLoaded();
    for (const auto& [key, pem] : m_pinnedKeys) {
        if (key == authority) return pem;
    }
    return std::nullopt;
}

std::optional<QString> RsaKeyTrustService::dismissedKeyFor(const QString& authority)
{
    _ensureLoaded();
    // Returns the authority itself, not a PEM; checkKey only asks whether there is a value.
    if (m_dismissedAuthorities.contains(authority)) return authority;
    return std::nullopt;
}

QMap<QString, QString> RsaKeyTrustService::savedKeys()
{
    _ensureLoaded();
    // The map sorts by authority, so the order of pinning is not kept in the copy.
    QMap<QString, QString> copy;
    for (const auto& [authority, pem] : m_pinnedKeys)
        copy.insert(authority, pem);
    return copy;
}

void RsaKeyTrustService::persistKeys()
{
    // The object is rebuilt from the whole list, which is how a deleted pin disappears from the
    // settings.
    OvJson object = OvJson::object();
    for (const auto& [authority, pem] : m_pinnedKeys)
        object[toStd(authority)] = toStd(pem);
    SettingsService::instance().setJsonValue(kSavedKeys, object);
}

void RsaKeyTrustService::persistDismissed()
{
    SettingsService::instance().setValue(kDismissed, m_dismissedAuthorities.join(u'\n'));
}

QCoro::Task<void> RsaKeyTrustService::saveKey(QString pem, std::optional<QString> authority)
{
    const QString normalized = OvCrypto::normalizePem(pem);
    // A PEM that normalises to nothing leaves pins and dismissals untouched and emits no signal.
    if (normalized.isEmpty()) co_return;
    // (No co_await inside a conditional expression: GCC 12 destroys its temporaries twice.)
    QString target;
    if (authority)
        target = *authority;
    else
        target = co_await currentAuthority();
    // Nothing suspends from here on, so no other coroutine on this thread can alter the lists
    // between the search and the append.
    _ensureLoaded();
    bool replaced = false;
    for (auto& [key, value] : m_pinnedKeys) {
        if (key == target) {
            // Overwriting in place keeps one entry per authority and its position in the list.
            value = normalized;
            replaced = true;
        }
    }
    if (!replaced) m_pinnedKeys.append({target, normalized});
    m_dismissedAuthorities.removeAll(target);
    persistKeys();
    persistDismissed();
    Q_EMIT changed();
}

void RsaKeyTrustService::deleteKey(const QString& authority)
{
    _ensureLoaded();
    const auto before = m_pinnedKeys.size();
    m_pinnedKeys.removeIf([&](const auto& entry) { return entry.first == authority; });
    // An unknown authority causes neither a write nor a signal.
    if (m_pinnedKeys.size() == before) return;
    persistKeys();
    Q_EMIT changed();
}

QCoro::Task<void> RsaKeyTrustService::dismissKey()
{
    const QString authority = co_await currentAuthority();
    _ensureLoaded();
    // Keeps the list free of duplicates; a repeated dismissal writes and signals nothing.
    if (m_dismissedAuthorities.contains(authority)) co_return;
    m_dismissedAuthorities.append(authority);
    persistDismissed();
    Q_EMIT changed();
}

QCoro::Task<RsaKeyCheckResult> RsaKeyTrustService::checkKey(std::optional<QString> livePem)
{
    const QString authority = co_await currentAuthority();
    const auto saved = savedKeyFor(authority);
    RsaKeyCheckResult result;
    if (!saved) {
        result.kind = RsaKeyCheckKind::firstTime;
        result.livePem = livePem;
        result.wasDismissed = dismissedKeyFor(authority).has_value();
        co_return result;
    }
    // Both sides are normalised, so differences that normalizePem removes do not count as a
    // change. Without a live key there is nothing to compare, and an existing pin is reported as
    // matches.
    if (livePem && OvCrypto::normalizePem(*livePem) != OvCrypto::normalizePem(*saved)) {
        result.kind = RsaKeyCheckKind::changed;
        result.livePem = livePem;
        result.savedPem = saved;
        co_return result;
    }
    result.kind = RsaKeyCheckKind::matches;
    result.savedPem = saved;
    co_return result;
}
