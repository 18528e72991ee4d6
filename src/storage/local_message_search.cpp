#include "storage/local_message_search.h"

#include "storage/local_message_search_summary.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_error.h"
#include "storage/sqlite_statement.h"
#include "storage/stored_payload.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The trigram tokenizer cannot match fewer than three characters.
constexpr qsizetype kMinFullTextCodePoints = 3;

// Searches run one after the other on a thread of their own, which keeps its
// read-only connection open from one search to the next (a new connection reads the
// schema again before its first query).
QThreadPool& searchThread()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(60'000);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// The search thread's connection, opened again for another path or when the file
// at the path is another one (removed, replaced).
SqliteDatabase& searchConnection(const QString& path)
{
    struct Open {
        QString path;
        dev_t device = 0;
        ino_t inode = 0;
        std::unique_ptr<SqliteDatabase> db;
    };
    thread_local Open open;
    struct stat info {
    };
    const bool exists = ::stat(QFile::encodeName(path).constData(), &info) == 0;
    if (!open.db || !exists || open.path != path || open.device != info.st_dev || open.inode != info.st_ino) {
        open.db.reset();
        open.db = std::make_unique<SqliteDatabase>(path, SqliteDatabase::Mode::readOnly);
        open.db->execute("PRAGMA busy_timeout = 10000");
        open.path = path;
        open.device = info.st_dev;
        open.inode = info.st_ino;
    }
    return *open.db;
}

// The scan over the payloads themselves, for a file whose search rows are incomplete.
// The text is what the search table would hold: empty for a recalled message, and for
// a payload that is not JSON (which would otherwise fail the whole statement).
const QByteArray kPayloadScan = QByteArray("SELECT room_id, ") + StoredPayload::kSearchTextSql +
                                ", timestamp, payload FROM messages\n"
                                "WHERE server_key = ? AND uid = ?\n"
                                "AND instr(lower(" +
                                StoredPayload::kSearchTextSql +
                                "), ?) > 0\n"
                                "ORDER BY timestamp DESC LIMIT ?";

qsizetype codePoints(const QString& text)
{
    return text.toUcs4().size();
}

// Runs read in one read transaction of db (a savepoint, so that it nests in one already
// open): its statements share one snapshot and one lock of the file instead of taking
// and dropping one each. The statements are kept, not compiled for every search.
template <typename Read>
auto inOneSnapshot(SqliteDatabase& db, const char* begin, const char* rollback, const char* end, Read&& read)
{
    db.cached(begin).run();
    try {
        auto result = read();
        db.cached(end).run();
        return result;
    } catch (...) {
        db.cached(rollback).run();
        db.cached(end).run();
        throw;
    }
}

// The object that hands a search's end back to the thread that awaits it: one per
// such thread (the store's), made on its first search and kept until the process
// ends, so that a search still running at exit never posts to a destroyed object.
QObject* searchReceiver()
{
    thread_local QObject* const receiver = new QObject;
    return receiver;
}

// The hits of a statement whose columns are room, text, time and payload, appended
// to hits. Hits of one room share one copy of its id (a page holds few rooms, and
// each copy is an allocation).
void readHits(SqliteStatement& statement, qint64 uid, QList<LocalMessageSearchResult>& hits)
{
    constexpr size_t kRoomsRemembered = 8;
    std::vector<std::pair<QByteArray, QString>> rooms;
    while (statement.step()) {
        const QByteArrayView room = statement.view(0);
        auto known = std::find_if(rooms.begin(), rooms.end(), [&](const auto& seen) { return seen.first == room; });
        if (known == rooms.end()) {
            if (rooms.size() == kRoomsRemembered) rooms.erase(rooms.begin());
            rooms.emplace_back(room.toByteArray(), QString::fromUtf8(room));
            known = rooms.end() - 1;
        }
        hits.append(LocalMessageSearchResult{known->second, statement.text(1),
                                             QDateTime::fromMSecsSinceEpoch(statement.int64(2), Qt::UTC),
                                             statement.bytes(3), uid});
    }
}

} // namespace

const char* const LocalMessageSearch::kFullTextQuery = "SELECT s.room_id, s.text, m.timestamp, m.payload\n"
                                                       "FROM message_search_fts f\n"
                                                       "CROSS JOIN message_search s ON s.rowid = f.rowid\n"
                                                       "CROSS JOIN messages m\n"
                                                       "ON m.server_key = s.server_key AND m.uid = s.uid\n"
                                                       "AND m.room_id = s.room_id AND m.message_key = s.message_key\n"
                                                       "WHERE message_search_fts MATCH ?\n"
                                                       "AND s.server_key = ? AND s.uid = ?\n"
                                                       "ORDER BY f.rowid DESC LIMIT ?";

// Search rows run in time order and hold their text lower-cased: the table is walked
// from the newest row, each match joined with its message on the way, and the walk
// stops at the limit. The unary "+" keeps SQLite from taking the primary key's index
// for the scope, which would read every row of it and sort them.
const char* const LocalMessageSearch::kSubstringQuery = "SELECT s.room_id, s.text, m.timestamp, m.payload\n"
                                                        "FROM message_search s\n"
                                                        "CROSS JOIN messages m\n"
                                                        "ON m.server_key = s.server_key AND m.uid = s.uid\n"
                                                        "AND m.room_id = s.room_id AND m.message_key = s.message_key\n"
                                                        "WHERE +s.server_key = ? AND +s.uid = ?\n"
                                                        "AND instr(s.folded, ?) > 0\n"
                                                        "ORDER BY s.rowid DESC LIMIT ?";

// The same walk over one range of rowids (parameters: server key, uid, needle, limit,
// lowest rowid, highest rowid).
const char* const LocalMessageSearch::kSubstringRangeQuery =
    "SELECT s.room_id, s.text, m.timestamp, m.payload\n"
    "FROM message_search s\n"
    "CROSS JOIN messages m\n"
    "ON m.server_key = s.server_key AND m.uid = s.uid\n"
    "AND m.room_id = s.room_id AND m.message_key = s.message_key\n"
    "WHERE s.rowid BETWEEN ?5 AND ?6\n"
    "AND +s.server_key = ?1 AND +s.uid = ?2\n"
    "AND instr(s.folded, ?3) > 0\n"
    "ORDER BY s.rowid DESC LIMIT ?4";

QString LocalMessageSearch::substringNeedle(const QString& query)
{
    return query.toLower();
}

bool LocalMessageSearch::usesFullText(const QString& query)
{
    // FTS5 reads a query only up to a NUL character, so a query holding one cannot
    // be written as a phrase: the scan finds it instead.
    return codePoints(query) >= kMinFullTextCodePoints && !query.contains(QChar(u'\0'));
}

QString LocalMessageSearch::ftsPhrase(const QString& query)
{
    QString phrase = query;
    phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + phrase + QLatin1Char('"');
}

QList<LocalMessageSearchResult> LocalMessageSearch::substringSearch(SqliteDatabase& db, const QString& serverKey,
                                                                    qint64 uid, const QString& query)
{
    // Without the full-text index the search rows of older messages were never written
    // (see _backfillSearch): the messages themselves are scanned. What the file holds
    // and the rows are read in one snapshot.
    return inOneSnapshot(db, "SAVEPOINT search_scan", "ROLLBACK TO search_scan", "RELEASE search_scan", [&] {
        const bool rowsComplete = db.tableExists("message_search_fts");
        if (rowsComplete && LocalMessageSearchSummary::exists(db)) return blockSearch(db, serverKey, uid, query);
        SqliteStatement statement = rowsComplete ? db.cached(kSubstringQuery) : db.cached(kPayloadScan.constData());
        statement.bind(1, serverKey).bind(2, uid).bind(3, substringNeedle(query)).bind(4, kLimit);
        QList<LocalMessageSearchResult> hits;
        hits.reserve(kLimit);
        readHits(statement, uid, hits);
        return hits;
    });
}

QList<LocalMessageSearchResult> LocalMessageSearch::blockSearch(SqliteDatabase& db, const QString& serverKey,
                                                                qint64 uid, const QString& query)
{
    const QByteArray needle = substringNeedle(query).toUtf8();
    const LocalMessageSearchSummary::Probe probe = LocalMessageSearchSummary::probe(needle);
    QList<LocalMessageSearchResult> hits;
    hits.reserve(kLimit);
    // Reads the rows of [low, high] newest first; true when the hits are complete.
    auto walk = [&](qint64 low, qint64 high) {
        SqliteStatement statement = db.cached(kSubstringRangeQuery);
        statement.bind(1, serverKey).bind(2, uid).bind(3, needle).bind(4, kLimit - int(hits.size()));
        statement.bind(5, low).bind(6, high);
        readHits(statement, uid, hits);
        return hits.size() >= kLimit;
    };
    // The blocks and the rows are read in one snapshot: a row written meanwhile is
    // either in both or in neither.
    inOneSnapshot(db, "SAVEPOINT search_blocks", "ROLLBACK TO search_blocks", "RELEASE search_blocks", [&] {
        SqliteStatement blocks = db.cached(LocalMessageSearchSummary::kBlocksNewestFirst);
        // Each block that may hold the needle is walked as soon as it is read, so a
        // query with many hits stops within the newest blocks.
        qint64 high = LocalMessageSearchSummary::kAfterAll;
        bool complete = false;
        while (!complete && blocks.step()) {
            const qint64 first = blocks.int64(0);
            if (LocalMessageSearchSummary::mayHold(blocks.bytes(1), probe)) complete = walk(first, high);
            high = first - 1;
        }
        blocks.reset();
        // Any row before the first block.
        if (!complete) walk(LocalMessageSearchSummary::kBeforeAll, high);
        return true;
    });
    return hits;
}

QList<LocalMessageSearchResult> LocalMessageSearch::fullTextSearch(SqliteDatabase& db, const QString& serverKey,
                                                                   qint64 uid, const QString& query)
{
    // Search rowids run in time order: the index is walked from the newest match and
    // the walk stops at the limit; each hit is joined with its row on the way (CROSS
    // JOIN keeps the index as the outer loop, so no match beyond the page is read).
    SqliteStatement statement = db.cached(kFullTextQuery);
    // The user's text is one quoted phrase: none of its characters act as query syntax.
    statement.bind(1, ftsPhrase(query)).bind(2, serverKey).bind(3, uid).bind(4, kLimit);
    QList<LocalMessageSearchResult> hits;
    hits.reserve(kLimit);
    readHits(statement, uid, hits);
    return hits;
}

QList<LocalMessageSearchResult> LocalMessageSearch::search(SqliteDatabase& db, const QString& serverKey, qint64 uid,
                                                           const QString& query,
                                                           const std::function<void(const SqliteError&)>& indexFailed)
{
    if (!usesFullText(query)) return substringSearch(db, serverKey, uid, query);
    try {
        return fullTextSearch(db, serverKey, uid, query);
    } catch (const SqliteError& error) {
        // No (usable) full-text index: scan instead.
        if (indexFailed) indexFailed(error);
        return substringSearch(db, serverKey, uid, query);
    }
}

// What the awaiting side and the search share. The search thread writes the outcome
// before it posts the search's end; everything else is read and written only on the
// awaiting thread.
struct LocalMessageSearch::OnSearchThread::Handoff {
    QString path;
    QString serverKey;
    qint64 uid = 0;
    QString query;
    Outcome outcome;
    std::coroutine_handle<> waiting;
    bool abandoned = false;
};

LocalMessageSearch::OnSearchThread::OnSearchThread(QString path, QString serverKey, qint64 uid, QString query)
    : m_handoff(std::make_shared<Handoff>(
          Handoff{std::move(path), std::move(serverKey), uid, std::move(query), {}, {}, false}))
{}

LocalMessageSearch::OnSearchThread::~OnSearchThread()
{
    // Before the search's end only when the waiting coroutine itself is destroyed while
    // it waits: the end then resumes nothing.
    if (m_handoff) m_handoff->abandoned = true;
}

void LocalMessageSearch::OnSearchThread::await_suspend(std::coroutine_handle<> waiting)
{
    m_handoff->waiting = waiting;
    QObject* const receiver = searchReceiver();
    // The worker receives and returns plain values only; the end reaches the awaiting
    // thread as one queued call, and no more.
    searchThread().start([handoff = m_handoff, receiver]() {
        try {
            handoff->outcome.first =
                search(searchConnection(handoff->path), handoff->serverKey, handoff->uid, handoff->query);
        } catch (const std::exception& error) {
            handoff->outcome.second = QString::fromUtf8(error.what());
        }
        QMetaObject::invokeMethod(
            receiver,
            [handoff]() {
                if (!handoff->abandoned) handoff->waiting.resume();
            },
            Qt::QueuedConnection);
    });
}

LocalMessageSearch::Outcome LocalMessageSearch::OnSearchThread::await_resume()
{
    return std::move(m_handoff->outcome);
}
