/*
 * Answers trust questions from two sources: the selected server's host, which is resolved
 * asynchronously and cached, and the host patterns, which are read from the settings on each
 * question. Image and URL checks narrow down to isTrustedHost, which asks for the server host
 * first and then tries the patterns. The cached host is tied to the base address it came from, so
 * the two members must be set and cleared together. Confirm counts live only in the settings and
 * are loaded and saved whole around each change. The protection switches do not alter what counts
 * as trusted; of the methods here, only requiresImageBlock consults one.
 */
#include "api/domain_trust_service.h"

#include "api/ov_api_client.h"
#include "models/settings_service.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcDomainTrust, "DomainTrustService")

namespace {
// These names are the storage keys: renaming one leaves the value a user has already saved unread.
const QString kTrustedDomainsKey = QStringLiteral("trustedDomains");
const QString kConfirmCountsKey = QStringLiteral("domainTrustConfirmCounts");
const QString kLinkWarningKey = QStringLiteral("domainTrustLinkWarningEnabled");
const QString kImageBlockKey = QStringLiteral("domainTrustImageBlockEnabled");
} // namespace

DomainTrustService& DomainTrustService::instance()
{
    // Allocated once and not deleted, so the object outlives other statics that may still use it
    // during shutdown.
    static DomainTrustService* service = new DomainTrustService();
    return *service;
}

const QStringList& DomainTrustService::builtInPatterns()
{
    static const QStringList patterns{
        // The product's own services and its community.
        QStringLiteral("orvane.net/*"),
        QStringLiteral("*.orvane.net/*"),
        QStringLiteral("orvane.app/*"),
        QStringLiteral("*.orvane.app/*"),
        QStringLiteral("orvane.chat/*"),
        QStringLiteral("*.orvane.chat/*"),
        QStringLiteral("orvane.dev/*"),
        QStringLiteral("*.orvane.dev/*"),
        QStringLiteral("orvane.community/*"),
        QStringLiteral("forum.orvane.org/*"),
        // Code hosting and its raw content.
        QStringLiteral("github.com/*"),
        QStringLiteral("*.githubusercontent.com/*"),
        // Programming practice.
        QStringLiteral("leetcode.com/*"),
        QStringLiteral("*.leetcode.com/*"),
        QStringLiteral("leetcode.cn/*"),
        QStringLiteral("*.leetcode.cn/*"),
        QStringLiteral("leetcode-cn.com/*"),
        // Video and its short links.
        QStringLiteral("bilibili.com/*"),
        QStringLiteral("b23.tv/*"),
        // Web search.
        QStringLiteral("google.com/*"),
        QStringLiteral("bing.com/*"),
    };
    return patterns;
}

// Clears only the cached server host; saved patterns, counts and switches stay in the settings.
void DomainTrustService::resetForTests()
{
    m_serverHost.reset();
    m_serverHostBase.clear();
}

QStringList DomainTrustService::trustedDomains() const
{
    const QString stored = SettingsService::instance().getValue<QString>(kTrustedDomainsKey, QString());
    if (stored.trimmed().isEmpty()) return builtInPatterns();
    QStringList patterns;
    static const QRegularExpression separators(QStringLiteral("[\\n,]"));
    for (const QString& piece : stored.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) patterns << trimmed;
    }
    return patterns;
}

// Saves one trimmed pattern per line, the form trustedDomains() splits again. A list with nothing
// left after trimming is saved as empty text, which reads back as the built-in list.
void DomainTrustService::setTrustedDomains(const QStringList& patterns)
{
    QStringList kept;
    for (const QString& pattern : patterns) {
        const QString trimmed = pattern.trimmed();
        if (!trimmed.isEmpty()) kept << trimmed;
    }
    SettingsService::instance().setValue(kTrustedDomainsKey, kept.join(u'\n'));
    Q_EMIT changed();
}

void DomainTrustService::resetTrustedDomains()
{
    // Removing the key, not writing the built-in patterns, lets later changes to the built-in list
    // take effect.
    SettingsService::instance().remove(kTrustedDomainsKey);
    Q_EMIT changed();
}

// The host is taken by value because a reference could dangle once the coroutine suspends. A host
// that is already trusted, the server's own included, leaves the list untouched.
QCoro::Task<void> DomainTrustService::addTrustedDomain(QString host)
{
    const QString lower = host.toLower();
    if (co_await isTrustedHost(lower)) co_return;
    // Read after the co_await, so a list changed during the wait is not overwritten with old
    // content. On the first addition this is the built-in list, which is then saved along with the
    // new host.
    QStringList patterns = trustedDomains();
    patterns << lower + QStringLiteral("/*");
    setTrustedDomains(patterns);
}

bool DomainTrustService::matchesHostPattern(const QString& host, const QString& pattern)
{
    QString text = pattern.trimmed();
    if (text.isEmpty()) return false;
    const qsizetype slash = text.indexOf(u'/');
    if (slash >= 0) text = text.left(slash);
    if (text.isEmpty()) return false;
    text = text.toLower();
    if (!text.startsWith(QStringLiteral("*."))) return host == text;
    const QString suffix = text.mid(2);
    return host == suffix || host.endsWith(u'.' + suffix);
}

// Gives the selected server's lower-case host without its port, or nullopt when the address cannot
// be read or has no host. Failures are not cached, so the next question tries again.
QCoro::Task<std::optional<QString>> DomainTrustService::_currentServerHost()
{
    auto& client = OvApiClient::instance();
    // The client forgets its base address when the server list or selection
    // changes; the host cached for the previous server goes with it.
    const std::optional<QString> cachedBase = client.transport().cachedBaseUrl();
    if (m_serverHost && cachedBase && *cachedBase == m_serverHostBase) co_return std::as_const(m_serverHost);
    // Cleared before the wait, so a failed lookup cannot leave the previous server's host behind.
    m_serverHost.reset();
    m_serverHostBase.clear();
    try {
        const QString base = co_await client.transport().getBaseUrl();
        const QUrl url(base, QUrl::TolerantMode);
        const QString host = url.host().toLower();
        if (!url.isValid() || host.isEmpty()) co_return std::nullopt;
        m_serverHost = host;
        m_serverHostBase = base;
        co_return host;
    } catch (const std::exception& e) {
        qCWarning(lcDomainTrust) << "DomainTrustService: the server address could not be read" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<bool> DomainTrustService::isTrustedHost(QString host)
{
    const QString lower = host.toLower();
    // With no server host known, the patterns alone decide.
    const std::optional<QString> server = co_await _currentServerHost();
    if (server && !lower.isEmpty() && lower == *server) co_return true;
    const QStringList patterns = trustedDomains();
    for (const QString& pattern : patterns) {
        if (matchesHostPattern(lower, pattern)) co_return true;
    }
    co_return false;
}

QCoro::Task<bool> DomainTrustService::isTrustedUrl(QUrl uri)
{
    const QString scheme = uri.scheme().toLower();
    // A relative address resolves against the chat server.
    if (scheme.isEmpty() && uri.host().isEmpty()) co_return true;
    // An address such as "//cdn.example/a.png" has a host but no scheme, and is judged by that
    // host like http and https.
    if (scheme.isEmpty() || scheme == u"http" || scheme == u"https") {
        const QString host = uri.host();
        if (host.isEmpty()) co_return false;
        co_return co_await isTrustedHost(host);
    }
    co_return false;
}

// Rebuilds the table from JSON that may hold anything; a missing or non-object setting gives an
// empty table.
QHash<QString, int> DomainTrustService::_loadConfirmCounts() const
{
    QHash<QString, int> counts;
    const std::optional<OvJson> json = SettingsService::instance().getJsonValue(kConfirmCountsKey);
    if (!json || !json->is_object()) return counts;
    constexpr int kMax = std::numeric_limits<int>::max();
    for (const auto& [key, value] : json->items()) {
        int count = 0; // null, texts and other kinds count 0
        // Clamping before the cast keeps the count within int: -3 becomes 0, 2.9 becomes 2 and
        // 5000000000 becomes 2147483647.
        if (value.is_number_integer())
            count = int(std::clamp<qint64>(value.get<qint64>(), 0, kMax));
        else if (value.is_number_float() && std::isfinite(value.get<double>()))
            count = int(std::clamp<double>(std::trunc(value.get<double>()), 0, kMax));
        counts.insert(fromStd(key), count);
    }
    return counts;
}

void DomainTrustService::_saveConfirmCounts(const QHash<QString, int>& counts)
{
    OvJson json = OvJson::object();
    QStringList hosts = counts.keys();
    // QHash has no fixed iteration order; sorting makes the hosts go in by name.
    hosts.sort();
    for (const QString& host : hosts)
        json[toStd(host)] = counts.value(host);
    SettingsService::instance().setJsonValue(kConfirmCountsKey, json);
}

void DomainTrustService::recordConfirmedOpen(const QUrl& uri)
{
    const QString host = uri.host().toLower();
    // Addresses without a host, such as mailto:, are not counted.
    if (host.isEmpty()) return;
    QHash<QString, int> counts = _loadConfirmCounts();
    counts[host] = counts.value(host) + 1;
    _saveConfirmCounts(counts);
}

int DomainTrustService::confirmCountFor(const QString& host) const
{
    // A host not in the table gives 0, the default value of int.
    return _loadConfirmCounts().value(host.toLower());
}

bool DomainTrustService::shouldSuggestTrust(const QString& host) const
{
    // True from the second confirmed opening on: a count of 1 gives false, 2 gives true.
    return confirmCountFor(host) > 1;
}

bool DomainTrustService::linkProtectionEnabled() const
{
    return SettingsService::instance().getValue<bool>(kLinkWarningKey, true);
}

bool DomainTrustService::imageProtectionEnabled() const
{
    return SettingsService::instance().getValue<bool>(kImageBlockKey, true);
}

QCoro::Task<bool> DomainTrustService::requiresImageBlock(QUrl uri)
{
    // With the protection off, the answer comes without looking up the server address.
    if (!imageProtectionEnabled()) co_return false;
    const bool trusted = co_await isTrustedUrl(uri);
    co_return !trusted;
}

// Notifies last, so listeners that ask again find the newly resolved host. The signal is also sent
// when the address could not be read, since the lookup turns that failure into nullopt.
QCoro::Task<void> DomainTrustService::refreshServerHost()
{
    invalidateServerHost();
    co_await _currentServerHost();
    Q_EMIT changed();
}

// Sends no changed(); callers that need listeners to ask again use refreshServerHost().
void DomainTrustService::invalidateServerHost()
{
    m_serverHost.reset();
    m_serverHostBase.clear();
}
