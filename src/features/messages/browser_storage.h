#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The in-app browser's history (newest first, one entry per URL, at most 100),
// bookmarks (newest first, one per URL, no limit) and the hosts whose links
// always open in the system browser. Each is one JSON text in the preferences
// store ("browserHistory", "browserBookmarks", "browserAlwaysExternalDomains"),
// read tolerantly: a missing, empty, non-array or broken text is an empty list.
// URLs and hosts compare as exact strings. The store is in memory, so every
// operation is immediate. The writes return false when the preferences file
// could not be written; the stored lists are then unchanged.
class BrowserStorage
{
public:
    static BrowserStorage& instance();

    static constexpr int kMaxHistory = 100;

    // History entries are maps with "url", "title" and "visitedAt" (ms since the epoch).
    bool recordVisit(const QString& url, const QString& title);
    QList<QVariantMap> getHistory() const;
    bool removeHistoryEntry(const QString& url);
    // Without a time: all of it. With one: the entries visited at or after it.
    bool clearHistorySince(std::optional<QDateTime> since);
    QStringList historyUrlsSince(const QDateTime& since) const;
    QStringList historyDomainsSince(const QDateTime& since) const;

    // Bookmark entries are maps with "url", "title" and "addedAt" (ms since the epoch).
    QList<QVariantMap> getBookmarks() const;
    bool isBookmarked(const QString& url) const;
    bool addBookmark(const QString& url, const QString& title);
    bool removeBookmark(const QString& url);

    QStringList getAlwaysExternalDomains() const;
    bool isAlwaysExternal(const QString& host) const;
    bool addAlwaysExternalDomain(const QString& host);
    bool removeAlwaysExternalDomain(const QString& host);

private:
    BrowserStorage() = default;
};
