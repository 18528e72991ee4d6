// The local message search fed arbitrary queries. The query is run, as the store
// routes it, through the store's own full-text or substring statement against an
// in-memory database made by the store's own schema steps: whatever the user
// types, neither gives an SQL error. The excerpt of a hit keeps its match inside the excerpt.
// The first byte splits the rest into a message text and a query.

#include "fuzz_support.h"

#include "storage/local_message_search.h"
#include "storage/local_message_store.h"
#include "storage/local_message_store_schema.h"
#include "storage/search_excerpt.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_error.h"
#include "storage/sqlite_statement.h"

#include <QLoggingCategory>

#include <memory>

// Defined with the store, which is not built here.
Q_LOGGING_CATEGORY(lcLocalMessageStore, "LocalMessageStore")

namespace {

const QString kServerKey = QStringLiteral("http://127.0.0.1:7001");
constexpr qint64 kUid = 1001;

SqliteDatabase& database()
{
    static const std::unique_ptr<SqliteDatabase> db = [] {
        auto opened =
            std::make_unique<SqliteDatabase>(QStringLiteral(":memory:"), SqliteDatabase::Mode::readWriteCreate);
        bool fresh = false;
        LocalMessageStoreSchema::runSteps(*opened, fresh, 0, 1, LocalMessageStore::kSchemaVersion);
        const char* const texts[] = {"hello world",  "Ünïcödé ß straße", "\"quoted\" AND OR NOT NEAR(a b) *",
                                     "李雷和韩梅梅", "emoji 😀😀 here",    "x'); DROP TABLE messages; --"};
        qint64 time = 1'700'000'000'000;
        int key = 0;
        for (const char* text : texts) {
            SqliteStatement message =
                opened->prepare("INSERT INTO messages (server_key, uid, room_id, message_key, timestamp, payload)"
                                " VALUES (?, ?, ?, ?, ?, json_object('text', ?))");
            const QString messageKey = QStringLiteral("id:%1").arg(++key);
            message.bind(1, kServerKey).bind(2, kUid).bind(3, QStringLiteral("U7")).bind(4, messageKey);
            message.bind(5, time).bind(6, QString::fromUtf8(text));
            message.step();
            SqliteStatement search = opened->prepare(
                "INSERT INTO message_search (rowid, server_key, uid, room_id, message_key, text, folded)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, lower(?6))");
            search.bind(1, (time++) << LocalMessageStore::kSearchTieBits).bind(2, kServerKey).bind(3, kUid);
            search.bind(4, QStringLiteral("U7")).bind(5, messageKey).bind(6, QString::fromUtf8(text));
            search.step();
        }
        return opened;
    }();
    return *db;
}

void search(const QString& typed)
{
    // The store trims the query and does not search for nothing.
    const QString query = typed.trimmed();
    if (query.isEmpty()) return;
    // The routing of the store: the index where it can, else the scan.
    const bool fullText = LocalMessageSearch::usesFullText(query);
    try {
        if (fullText)
            LocalMessageSearch::fullTextSearch(database(), kServerKey, kUid, query);
        else
            LocalMessageSearch::substringSearch(database(), kServerKey, kUid, query);
    } catch (const SqliteError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        fuzz::fail(fullText ? "the full-text query gives an SQL error" : "the substring query gives an SQL error");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t split = std::min<size_t>(data[0], size - 1);
    const QString text = fuzz::text(data + 1, split);
    const QString query = fuzz::text(data + 1 + split, size - 1 - split);
    search(query);
    const SearchExcerpt excerpt = buildSearchExcerpt(text, query);
    if (excerpt.matchStart >= 0)
        fuzz::check(excerpt.matchLength >= 0 && excerpt.matchStart + excerpt.matchLength <= excerpt.text.size(),
                    "the excerpt's match lies outside the excerpt");
    return 0;
}
