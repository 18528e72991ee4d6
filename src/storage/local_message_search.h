#pragma once

#include "models/chat_room.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class SqliteDatabase;
class SqliteError;

// The statements of the local message search and where they run: the trigram
// index for queries of three or more code points, a newest-first walk of the
// lower-cased search text for shorter ones (or for a file without a usable
// index), newest hits first, at most kLimit of them. The search proper runs on a
// search thread with its own read-only connection, kept open between searches;
// the same statements run on any connection (the store's fallback, a fuzz
// target's in-memory database).
class LocalMessageSearch
{
public:
    static constexpr int kLimit = 200;
    // The full-text query (parameters: the FTS5 phrase, server key, uid, limit); public
    // so that a benchmark can run the same statement on raw SQLite.
    static const char* const kFullTextQuery;
    // The scan for shorter queries (parameters: server key, uid, substringNeedle, limit).
    static const char* const kSubstringQuery;

    // A hit as stored: the room and the message's payload.
    struct Row {
        QString roomId;
        QByteArray payload;
    };
    // The decoded hits, or why the search failed.
    using Outcome = std::pair<QList<LocalMessageSearchResult>, std::optional<QString>>;

    // Whether a query goes to the full-text index (three or more code points, no
    // NUL character) rather than the substring scan.
    static bool usesFullText(const QString& query);
    // The query as one FTS5 phrase: quotes doubled, the whole enclosed in quotes.
    static QString ftsPhrase(const QString& query);
    // The query as the scan looks for it in the stored text.
    static QString substringNeedle(const QString& query);

    static QList<Row> substringSearch(SqliteDatabase& db, const QString& serverKey, qint64 uid, const QString& query);
    static QList<Row> fullTextSearch(SqliteDatabase& db, const QString& serverKey, qint64 uid, const QString& query);
    // The full-text search where the query allows it, else the scan; the scan also
    // when the index fails, after indexFailed has heard why.
    static QList<Row> search(SqliteDatabase& db, const QString& serverKey, qint64 uid, const QString& query,
                             const std::function<void(const SqliteError&)>& indexFailed = {});
    static QList<LocalMessageSearchResult> decodeHits(const QList<Row>& rows, qint64 uid);

    // Searches the file at path on the search thread and decodes the hits there.
    static QFuture<Outcome> startOnSearchThread(const QString& path, const QString& serverKey, qint64 uid,
                                                const QString& query);
};
