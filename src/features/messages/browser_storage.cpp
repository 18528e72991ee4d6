/*
 * Keeps three lists as JSON arrays in SettingsService and caches none of them: a call reads the
 * text, parses it, and for a change writes the whole array back. Reading passes through
 * storedArray and then storedEntries or storedStrings, which skip elements of the wrong type, so
 * the next write also removes those from the store. Entries stay JSON while they are filtered and
 * become QVariantMaps in the getters. New entries are put at the front, which keeps the newest
 * first without sorting.
 */
#include "features/messages/browser_storage.h"

#include "base/ov_json.h"
#include "models/settings_service.h"

#include <QLoggingCategory>
#include <QSet>
#include <QUrl>
#include <QVariantList>

#include <limits>

Q_LOGGING_CATEGORY(lcBrowserStorage, "BrowserStorage")

namespace {

const QString kBrowserHistoryKey = QStringLiteral("browserHistory");
const QString kBrowserBookmarksKey = QStringLiteral("browserBookmarks");
const QString kBrowserExternalHostsKey = QStringLiteral("browserAlwaysExternalDomains");

// Initializes the settings on first need, so the lists can be used before other code has done so.
// All access to the store in the functions below goes through here.
SettingsService& browserPreferences()
{
    SettingsService& store = SettingsService::instance();
    if (!store.isInitialized()) store.init();
    return store;
}

// The stored JSON array of a key: empty for an absent or empty value, text
// that is not JSON, or JSON that is not an array.
OvJson storedArray(const QString& key)
{
    const QString text = browserPreferences().getValue<QString>(key, QString());
    if (text.isEmpty()) return OvJson::array();
    std::optional<OvJson> parsed = parseJson(text);
    if (!parsed || !parsed->is_array()) return OvJson::array();
    return std::move(*parsed);
}

// The object elements of a stored entry list; anything else is dropped.
OvJson storedEntries(const QString& key)
{
    OvJson entries = OvJson::array();
    // The temporary array lives until the loop ends, so its elements can be moved out instead of
    // copied.
    for (OvJson& element : storedArray(key)) {
        if (element.is_object()) entries.push_back(std::move(element));
    }
    return entries;
}

// Non-string elements are skipped; order and duplicates stay as stored.
QStringList storedStrings(const QString& key)
{
    QStringList strings;
    for (const OvJson& element : storedArray(key)) {
        if (element.is_string()) strings.append(fromStd(element.get_ref<const std::string&>()));
    }
    return strings;
}

bool writeStored(const QString& key, const OvJson& array)
{
    const bool written = browserPreferences().setValue(key, dumpJson(array));
    if (!written) qCWarning(lcBrowserStorage).noquote() << "Could not write" << key;
    return written;
}

QString entryUrl(const OvJson& entry)
{
    return jsonString(entry, "url").value_or(QString());
}

// Unlike entryUrl, this keeps a missing URL apart from an empty one: an entry without a URL
// matches no search, not even one for an empty text.
bool entryHasUrl(const OvJson& entry, const QString& url)
{
    const std::optional<QString> stored = jsonString(entry, "url");
    return stored && *stored == url;
}

// Drops all matches, not just the first, and keeps the order of the rest. Entries without a URL
// survive. Both adding and removing build on this, which is what holds a list to one entry per
// URL.
OvJson withoutUrl(const OvJson& entries, const QString& url)
{
    OvJson kept = OvJson::array();
    for (const OvJson& entry : entries) {
        if (!entryHasUrl(entry, url)) kept.push_back(entry);
    }
    return kept;
}

// The entry's time under key when it is a JSON integer.
std::optional<qint64> entryTime(const OvJson& entry, const char* key)
{
    const auto it = entry.find(key);
    // The integer test accepts unsigned numbers too, the form in which the JSON parser holds
    // non-negative ones. A time stored as text or as a fraction counts as no time.
    if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

QVariant variantOfJson(const OvJson& value)
{
    switch (value.type()) {
    case OvJson::value_t::boolean:
        return value.get<bool>();
    case OvJson::value_t::number_integer:
        return QVariant::fromValue(value.get<qint64>());
    case OvJson::value_t::number_unsigned: {
        const auto number = value.get<quint64>();
        // Parsed non-negative numbers arrive as unsigned. Those that fit become qint64, so a time
        // has one type for readers of the map; a value such as 9223372036854775808, one past the
        // qint64 maximum, stays quint64.
        if (number <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return QVariant::fromValue(static_cast<qint64>(number));
        return QVariant::fromValue(number);
    }
    case OvJson::value_t::number_float:
        return value.get<double>();
    case OvJson::value_t::string:
        return fromStd(value.get_ref<const std::string&>());
    case OvJson::value_t::array: {
        QVariantList list;
        for (const OvJson& element : value)
            list.append(variantOfJson(element));
        return list;
    }
    case OvJson::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(fromStd(it.key()), variantOfJson(it.value()));
        return map;
    }
    // JSON null ends up here and becomes an invalid QVariant.
    default:
        return QVariant();
    }
}

// Expects objects, as storedEntries delivers; toMap would turn any other element into an empty
// map.
QList<QVariantMap> entryMaps(const OvJson& entries)
{
    QList<QVariantMap> maps;
    maps.reserve(static_cast<qsizetype>(entries.size()));
    for (const OvJson& entry : entries)
        maps.append(variantOfJson(entry).toMap());
    return maps;
}

// timeKey is the one difference between the two kinds of entry: "visitedAt" for history, "addedAt"
// for bookmarks.
OvJson newEntry(const QString& url, const QString& title, const char* timeKey)
{
    OvJson entry = OvJson::object();
    entry["url"] = toStd(url);
    entry["title"] = toStd(title);
    entry[timeKey] = QDateTime::currentMSecsSinceEpoch();
    return entry;
}

} // namespace

BrowserStorage& BrowserStorage::instance()
{
    static BrowserStorage storage;
    return storage;
}

bool BrowserStorage::recordVisit(const QString& url, const QString& title)
{
    // Removing the old entry before inserting the new one moves a revisited page to the front with
    // its latest title and time.
    OvJson history = withoutUrl(storedEntries(kBrowserHistoryKey), url);
    history.insert(history.begin(), newEntry(url, title, "visitedAt"));
    // With 100 other pages stored the insert makes 101, and erasing from index 100 on drops the
    // last one, the oldest.
    if (history.size() > static_cast<size_t>(kMaxHistory)) history.erase(history.begin() + kMaxHistory, history.end());
    return writeStored(kBrowserHistoryKey, history);
}

QList<QVariantMap> BrowserStorage::getHistory() const
{
    return entryMaps(storedEntries(kBrowserHistoryKey));
}

// The result tells whether the write worked, not whether an entry was found: an unknown URL still
// rewrites the list.
bool BrowserStorage::removeHistoryEntry(const QString& url)
{
    return writeStored(kBrowserHistoryKey, withoutUrl(storedEntries(kBrowserHistoryKey), url));
}

bool BrowserStorage::clearHistorySince(std::optional<QDateTime> since)
{
    // Clearing everything removes the key itself, which later reads treat as an empty list.
    if (!since) {
        const bool removed = browserPreferences().remove(kBrowserHistoryKey);
        if (!removed) qCWarning(lcBrowserStorage).noquote() << "Could not remove" << kBrowserHistoryKey;
        return removed;
    }
    const qint64 from = since->toMSecsSinceEpoch();
    OvJson kept = OvJson::array();
    for (const OvJson& entry : storedEntries(kBrowserHistoryKey)) {
        const std::optional<qint64> visited = entryTime(entry, "visitedAt");
        // With from at 1000, entries of 1000 and 1500 go and one of 999 stays. An entry without a
        // usable time stays as well, since it cannot be placed in the period.
        if (visited && *visited >= from) continue;
        kept.push_back(entry);
    }
    return writeStored(kBrowserHistoryKey, kept);
}

QStringList BrowserStorage::historyUrlsSince(const QDateTime& since) const
{
    const qint64 from = since.toMSecsSinceEpoch();
    QStringList urls;
    for (const OvJson& entry : storedEntries(kBrowserHistoryKey)) {
        const std::optional<qint64> visited = entryTime(entry, "visitedAt");
        // Uses the same inclusive boundary as clearHistorySince, so called before it with the same
        // time this lists the URLs about to be cleared.
        if (!visited || *visited < from) continue;
        const QString url = entryUrl(entry);
        if (!url.isEmpty()) urls.append(url);
    }
    return urls;
}

QStringList BrowserStorage::historyDomainsSince(const QDateTime& since) const
{
    QStringList hosts;
    // The set answers whether a host was seen; the list keeps the order of first appearance, so
    // the most recently visited host comes first.
    QSet<QString> seen;
    for (const QString& url : historyUrlsSince(since)) {
        const QUrl parsed(url);
        if (!parsed.isValid()) continue;
        const QString host = parsed.host();
        if (host.isEmpty() || seen.contains(host)) continue;
        seen.insert(host);
        hosts.append(host);
    }
    return hosts;
}

QList<QVariantMap> BrowserStorage::getBookmarks() const
{
    return entryMaps(storedEntries(kBrowserBookmarksKey));
}

bool BrowserStorage::isBookmarked(const QString& url) const
{
    for (const OvJson& entry : storedEntries(kBrowserBookmarksKey)) {
        if (entryHasUrl(entry, url)) return true;
    }
    return false;
}

// Adding a known URL again replaces its entry and moves it to the front with a new title and time.
// No length limit is applied here, unlike in recordVisit.
bool BrowserStorage::addBookmark(const QString& url, const QString& title)
{
    OvJson bookmarks = withoutUrl(storedEntries(kBrowserBookmarksKey), url);
    bookmarks.insert(bookmarks.begin(), newEntry(url, title, "addedAt"));
    return writeStored(kBrowserBookmarksKey, bookmarks);
}

bool BrowserStorage::removeBookmark(const QString& url)
{
    return writeStored(kBrowserBookmarksKey, withoutUrl(storedEntries(kBrowserBookmarksKey), url));
}

QStringList BrowserStorage::getAlwaysExternalDomains() const
{
    return storedStrings(kBrowserExternalHostsKey);
}

// The match is exact and QUrl::host() returns lower case, so a host has to be stored in lower case
// to match a link.
bool BrowserStorage::isAlwaysExternal(const QString& host) const
{
    return storedStrings(kBrowserExternalHostsKey).contains(host);
}

bool BrowserStorage::addAlwaysExternalDomain(const QString& host)
{
    QStringList hosts = storedStrings(kBrowserExternalHostsKey);
    // A host already in the list counts as success without touching the store.
    if (hosts.contains(host)) return true;
    hosts.append(host);
    OvJson array = OvJson::array();
    for (const QString& each : hosts)
        array.push_back(toStd(each));
    return writeStored(kBrowserExternalHostsKey, array);
}

bool BrowserStorage::removeAlwaysExternalDomain(const QString& host)
{
    QStringList hosts = storedStrings(kBrowserExternalHostsKey);
    // Removing one occurrence is enough because addAlwaysExternalDomain does not add a host twice.
    hosts.removeOne(host);
    OvJson array = OvJson::array();
    for (const QString& each : hosts)
        array.push_back(toStd(each));
    return writeStored(kBrowserExternalHostsKey, array);
}
