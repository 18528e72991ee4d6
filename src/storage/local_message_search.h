#pragma once

#include "models/chat_room.h"

#include <QList>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class SqliteDatabase;
class SqliteError;

// The statements of the local message search and where they run: the trigram
// index for queries of three or more code points, a newest-first walk of the
// lower-cased search text for shorter ones (or for a file without a usable
// index) that reads only the blocks of rows whose summary may hold the query,
// newest hits first, at most kLimit of them. A hit is handed back as the result
// list shows it, its stored message undecoded. The search proper runs on a
// search thread with its own read-only connection, kept open between searches;
// the same statements run on any connection (the store's fallback, a fuzz
// target's in-memory database).
class LocalMessageSearch
{
public:
    static constexpr int kLimit = 200;
    // The full-text query (parameters: the FTS5 phrase, server key, uid, limit; columns:
    // room, text, time, payload); public so that a benchmark can run the same
    // statement on raw SQLite.
    static const char* const kFullTextQuery;
    // The scan for shorter queries over every search row (parameters: server key, uid,
    // substringNeedle, limit), for a file without the blocks of LocalMessageSearchSummary.
    static const char* const kSubstringQuery;
    // The same scan over one range of rowids (parameters: server key, uid, needle,
    // limit, lowest rowid, highest rowid).
    static const char* const kSubstringRangeQuery;

    // The hits, or why the search failed.
    using Outcome = std::pair<QList<LocalMessageSearchResult>, std::optional<QString>>;

    // Whether a query goes to the full-text index (three or more code points, no
    // NUL character) rather than the substring scan.
    static bool usesFullText(const QString& query);
    // The query as one FTS5 phrase: quotes doubled, the whole enclosed in quotes.
    static QString ftsPhrase(const QString& query);
    // The query as the scan looks for it in the stored text.
    static QString substringNeedle(const QString& query);

    // The hits as the result list shows them (room, text, time) with their stored
    // messages, which are decoded only when one is opened.
    static QList<LocalMessageSearchResult> substringSearch(SqliteDatabase& db, const QString& serverKey, qint64 uid,
                                                           const QString& query);
    // The scan that reads only the blocks of search rows whose summary may hold the
    // query, newest first: the same hits as the scan over every row.
    static QList<LocalMessageSearchResult> blockSearch(SqliteDatabase& db, const QString& serverKey, qint64 uid,
                                                       const QString& query);
    static QList<LocalMessageSearchResult> fullTextSearch(SqliteDatabase& db, const QString& serverKey, qint64 uid,
                                                          const QString& query);
    // The full-text search where the query allows it, else the scan; the scan also
    // when the index fails, after indexFailed has heard why.
    static QList<LocalMessageSearchResult> search(SqliteDatabase& db, const QString& serverKey, qint64 uid,
                                                  const QString& query,
                                                  const std::function<void(const SqliteError&)>& indexFailed = {});

    // Searches the file at path on the search thread when awaited: the awaiting
    // coroutine goes on in its own thread once the hits are there, through one event
    // posted to that thread. A waiting coroutine destroyed meanwhile is never resumed
    // (its search still runs to its end, and the hits are dropped).
    class OnSearchThread
    {
    public:
        OnSearchThread(QString path, QString serverKey, qint64 uid, QString query);
        OnSearchThread(const OnSearchThread&) = delete;
        OnSearchThread& operator=(const OnSearchThread&) = delete;
        OnSearchThread(OnSearchThread&&) noexcept = default;
        OnSearchThread& operator=(OnSearchThread&&) = delete;
        ~OnSearchThread();

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting);
        Outcome await_resume();

        struct Handoff;

    private:
        std::shared_ptr<Handoff> m_handoff;
    };
    static OnSearchThread onSearchThread(const QString& path, const QString& serverKey, qint64 uid,
                                         const QString& query)
    {
        return OnSearchThread(path, serverKey, uid, query);
    }
};
