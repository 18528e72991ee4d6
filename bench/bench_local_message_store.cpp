// The local message database on N messages (100,000; 1,000,000 with
// ORVANE_BENCH_LARGE=1) in 20 rooms:
//  - insert rate through LocalMessageStore (saveMessages, batches of 500) next to raw
//    SQLite writing the same rows into a file with the same schema, index and search
//    triggers (prepared statements, payloads serialised beforehand); the ratio
//    store / raw is printed at the end;
//  - first-page and deep-page load latency (50 messages);
//  - search latency for 3-, 5- and 10-character queries, with the number of event-loop
//    turns the caller's thread made while the worker searched ("loop_turns"); then,
//    on the same file, p50/p95 of the store's search next to raw SQLite running the
//    same query (newest 200 hits, payloads read), with the ratio and the 30 ms budget.
// Everything lives in a temporary folder; nothing of the user's data is touched.
#include "models/chat_message.h"
#include "storage/local_message_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const QString kServer = QStringLiteral("https://bench.example.com");
constexpr int kRooms = 20;
constexpr int kBatch = 500;
constexpr qint64 kBaseTime = 1'600'000'000'000;

const std::array<const char*, 96> kWords = {
    "the",      "meeting",  "tomorrow", "river",   "house",    "everything", "sunday",   "please",   "check",
    "report",   "budget",   "coffee",   "morning", "evening",  "weekend",    "project",  "deadline", "review",
    "change",   "update",   "server",   "client",  "network",  "picture",    "video",    "music",    "dinner",
    "lunch",    "travel",   "ticket",   "station", "airport",  "flight",     "hotel",    "booking",  "payment",
    "invoice",  "contract", "question", "answer",  "problem",  "solution",   "idea",     "plan",     "draft",
    "final",    "version",  "release",  "testing", "feedback", "design",     "layout",   "colour",   "window",
    "button",   "screen",   "message",  "phone",   "call",     "email",      "address",  "street",   "garden",
    "kitchen",  "table",    "chair",    "doctor",  "hospital", "school",     "teacher",  "student",  "lesson",
    "homework", "library",  "book",     "story",   "movie",    "game",       "football", "running",  "weather",
    "rain",     "snow",     "summer",   "winter",  "holiday",  "birthday",   "party",    "present",  "family",
    "friend",   "thanks",   "sorry",    "great",   "maybe",    "later"};

int messageCount()
{
    const char* large = std::getenv("ORVANE_BENCH_LARGE");
    return large && std::string(large) == "1" ? 1'000'000 : 100'000;
}

QString roomOf(int batch)
{
    return QStringLiteral("G%1").arg(batch % kRooms);
}

// One batch of messages, all of one room; times grow with the index.
struct Batch {
    QString roomId;
    QList<ChatMessage> messages;
};

// The same rows as raw SQLite binds them.
struct RawRow {
    std::string room;
    std::string key;
    qint64 time = 0;
    std::string payload;
    std::string text;
};

struct Data {
    std::vector<Batch> batches;
    std::vector<RawRow> rows;
};

Data& data()
{
    static Data generated = [] {
        Data d;
        std::mt19937 random(42);
        std::uniform_int_distribution<int> wordCount(4, 25);
        std::uniform_int_distribution<size_t> word(0, kWords.size() - 1);
        const int total = messageCount();
        for (int i = 0; i < total; ++i) {
            if (i % kBatch == 0) d.batches.push_back(Batch{roomOf(i / kBatch), {}});
            QString text;
            for (int w = wordCount(random); w > 0; --w) {
                if (!text.isEmpty()) text += QLatin1Char(' ');
                text += QLatin1String(kWords[word(random)]);
            }
            ChatMessage m;
            m.id = QString::number(i + 1);
            m.mid = i + 1;
            m.senderUid = 1000 + (i % 7);
            m.senderName = QStringLiteral("User %1").arg(i % 7);
            m.text = text;
            // Three messages per millisecond now and then: the key orders those.
            m.timestamp = QDateTime::fromMSecsSinceEpoch(kBaseTime + (i / 3) * 1000 + (i % 3 == 0 ? 0 : 1), Qt::UTC);
            m.roomSeq = i + 1;
            d.batches.back().messages.append(m);
            d.rows.push_back(RawRow{d.batches.back().roomId.toStdString(),
                                    LocalMessageStore::messageKey(m).toStdString(), m.timestamp.toMSecsSinceEpoch(),
                                    m.toJson().dump(), text.toStdString()});
        }
        return d;
    }();
    return generated;
}

template <typename T>
T wait(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

qint64 g_nextUid = 1;
std::optional<qint64> g_populatedUid;
double g_storeSeconds = 0;
double g_rawSeconds = 0;

// A new, empty file with the store's schema for a new uid; the store's scope is set to it.
QString freshFile(qint64 uid)
{
    LocalMessageStore::instance().configureScope(kServer, uid);
    const std::optional<QString> path = wait(LocalMessageStore::instance().databasePath());
    if (!path) {
        std::fprintf(stderr, "bench_local_message_store: cannot create the database\n");
        std::exit(1);
    }
    return *path;
}

void insertThroughStore()
{
    LocalMessageStore& store = LocalMessageStore::instance();
    for (const Batch& batch : data().batches)
        wait(store.saveMessages(batch.roomId, batch.messages));
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    std::fprintf(stderr, "bench_local_message_store: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
}

void BM_InsertRaw(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 uid = g_nextUid++;
        const QString path = freshFile(uid);
        sqlite3* db = nullptr;
        check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db,
              "open");
        check(sqlite3_exec(db, "PRAGMA busy_timeout = 10000; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr),
              db, "pragmas");
        sqlite3_stmt* message = nullptr;
        sqlite3_stmt* search = nullptr;
        check(sqlite3_prepare_v2(db,
                                 "INSERT INTO messages(server_key, uid, room_id, message_key, timestamp, payload)\n"
                                 "VALUES (?, ?, ?, ?, ?, ?)\n"
                                 "ON CONFLICT(server_key, uid, room_id, message_key) DO UPDATE SET\n"
                                 "timestamp = excluded.timestamp, payload = excluded.payload\n"
                                 "WHERE messages.timestamp IS NOT excluded.timestamp\n"
                                 "OR messages.payload IS NOT excluded.payload",
                                 -1, &message, nullptr),
              db, "prepare");
        check(sqlite3_prepare_v2(db,
                                 "INSERT INTO message_search(rowid, server_key, uid, room_id, message_key, text)\n"
                                 "VALUES (?, ?, ?, ?, ?, ?)\n"
                                 "ON CONFLICT(server_key, uid, room_id, message_key)\n"
                                 "DO UPDATE SET text = excluded.text\n"
                                 "WHERE message_search.text IS NOT excluded.text",
                                 -1, &search, nullptr),
              db, "prepare");
        const std::string server = kServer.toStdString();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        for (size_t i = 0; i < d.rows.size(); ++i) {
            if (i % kBatch == 0) check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
            const RawRow& row = d.rows[i];
            sqlite3_bind_text(message, 1, server.data(), int(server.size()), SQLITE_STATIC);
            sqlite3_bind_int64(message, 2, uid);
            sqlite3_bind_text(message, 3, row.room.data(), int(row.room.size()), SQLITE_STATIC);
            sqlite3_bind_text(message, 4, row.key.data(), int(row.key.size()), SQLITE_STATIC);
            sqlite3_bind_int64(message, 5, row.time);
            sqlite3_bind_text(message, 6, row.payload.data(), int(row.payload.size()), SQLITE_STATIC);
            check(sqlite3_step(message), db, "insert message");
            sqlite3_reset(message);
            // Rows in time order as the store numbers them (the data's times only grow;
            // a millisecond holds at most two rows, in key order).
            const bool sameMs = i > 0 && d.rows[i - 1].time == row.time;
            sqlite3_bind_int64(search, 1, (row.time << LocalMessageStore::kSearchTieBits) + (sameMs ? 2048 : 1024));
            sqlite3_bind_text(search, 2, server.data(), int(server.size()), SQLITE_STATIC);
            sqlite3_bind_int64(search, 3, uid);
            sqlite3_bind_text(search, 4, row.room.data(), int(row.room.size()), SQLITE_STATIC);
            sqlite3_bind_text(search, 5, row.key.data(), int(row.key.size()), SQLITE_STATIC);
            sqlite3_bind_text(search, 6, row.text.data(), int(row.text.size()), SQLITE_STATIC);
            check(sqlite3_step(search), db, "insert search text");
            sqlite3_reset(search);
            if (i % kBatch == kBatch - 1 || i + 1 == d.rows.size())
                check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        }
        g_rawSeconds = timer.nsecsElapsed() / 1e9;

        state.PauseTiming();
        sqlite3_finalize(message);
        sqlite3_finalize(search);
        sqlite3_close_v2(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(d.rows.size()));
}

void BM_InsertStore(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 uid = g_nextUid++;
        freshFile(uid);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        insertThroughStore();
        g_storeSeconds = timer.nsecsElapsed() / 1e9;
        g_populatedUid = uid;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(d.rows.size()));
}

// The scope whose file holds every message (filled here when the insert benchmark did not run).
void usePopulatedScope()
{
    if (!g_populatedUid) {
        const qint64 uid = g_nextUid++;
        freshFile(uid);
        insertThroughStore();
        g_populatedUid = uid;
    }
    LocalMessageStore::instance().configureScope(kServer, *g_populatedUid);
}

void BM_FirstPage(benchmark::State& state)
{
    usePopulatedScope();
    const QString room = roomOf(0);
    for (auto _ : state) {
        const QList<ChatMessage> page = wait(LocalMessageStore::instance().loadMessages(room, std::nullopt, 50));
        if (page.size() != 50) state.SkipWithError("short first page");
        benchmark::DoNotOptimize(page);
    }
}

void BM_DeepPage(benchmark::State& state)
{
    usePopulatedScope();
    // The page before the room's 101st oldest message: the far end of its history.
    const Batch& oldest = data().batches.front();
    const ChatMessage before = oldest.messages.at(100);
    for (auto _ : state) {
        const QList<ChatMessage> page = wait(LocalMessageStore::instance().loadMessages(oldest.roomId, before, 50));
        if (page.size() != 50) state.SkipWithError("short deep page");
        benchmark::DoNotOptimize(page);
    }
}

void BM_Search(benchmark::State& state, const char* query)
{
    usePopulatedScope();
    int hits = 0;
    int turns = 0;
    // Counts how often the caller's event loop ran while the worker searched.
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    for (auto _ : state) {
        ticker.start();
        const QList<LocalMessageSearchResult> results =
            wait(LocalMessageStore::instance().searchAllRooms(QString::fromUtf8(query)));
        ticker.stop();
        hits = int(results.size());
        benchmark::DoNotOptimize(results);
    }
    state.counters["hits"] = hits;
    state.counters["loop_turns"] = benchmark::Counter(turns, benchmark::Counter::kAvgIterations);
}

// Milliseconds of `runs` calls of f, sorted.
template <typename F>
std::vector<double> timings(int runs, F&& f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) return 0;
    const size_t at = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[at];
}

// The store's search next to raw SQLite running the same query on the same file.
void compareSearchWithRawSqlite()
{
    usePopulatedScope();
    const std::optional<QString> path = wait(LocalMessageStore::instance().databasePath());
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path->toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr), db,
          "open");
    sqlite3_stmt* query = nullptr;
    check(sqlite3_prepare_v2(db, LocalMessageStore::kFullTextQuery, -1, &query, nullptr), db, "prepare");
    const std::string server = kServer.toStdString();
    constexpr int kRuns = 40;
    constexpr double kBudgetMs = 30;
    for (const char* text : {"sun", "river", "everything"}) {
        const std::string phrase = std::string("\"") + text + "\"";
        int rawHits = 0;
        const std::vector<double> raw = timings(kRuns, [&] {
            sqlite3_bind_text(query, 1, phrase.data(), int(phrase.size()), SQLITE_STATIC);
            sqlite3_bind_text(query, 2, server.data(), int(server.size()), SQLITE_STATIC);
            sqlite3_bind_int64(query, 3, *g_populatedUid);
            sqlite3_bind_int(query, 4, LocalMessageStore::kSearchLimit);
            rawHits = 0;
            while (sqlite3_step(query) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(query, 0));
                benchmark::DoNotOptimize(sqlite3_column_blob(query, 1));
                ++rawHits;
            }
            sqlite3_reset(query);
        });
        int storeHits = 0;
        const std::vector<double> store = timings(kRuns, [&] {
            storeHits = int(wait(LocalMessageStore::instance().searchAllRooms(QString::fromUtf8(text))).size());
        });
        std::printf("search %-10s store p50 %6.2f ms p95 %6.2f ms (budget p95 %.0f ms) | raw SQLite p50 %6.2f ms "
                    "p95 %6.2f ms | ratio store/raw p95 %.2f (goal <= 2) | hits %d/%d\n",
                    text, percentile(store, 0.5), percentile(store, 0.95), kBudgetMs, percentile(raw, 0.5),
                    percentile(raw, 0.95), percentile(store, 0.95) / std::max(1e-6, percentile(raw, 0.95)), storeHits,
                    rawHits);
    }
    sqlite3_finalize(query);
    sqlite3_close_v2(db);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    data(); // generating and serialising the messages stays out of the timings

    const std::string n = std::to_string(messageCount());
    benchmark::RegisterBenchmark(("BM_InsertRaw/" + n).c_str(), BM_InsertRaw)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_InsertStore/" + n).c_str(), BM_InsertStore)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_FirstPage/" + n).c_str(), BM_FirstPage)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_DeepPage/" + n).c_str(), BM_DeepPage)->Unit(benchmark::kMicrosecond);
    for (const char* query : {"sun", "river", "everything"}) {
        benchmark::RegisterBenchmark(("BM_Search/" + n + "/" + query).c_str(), BM_Search, query)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    compareSearchWithRawSqlite();
    if (g_storeSeconds > 0 && g_rawSeconds > 0) {
        const double count = double(data().rows.size());
        std::printf("insert: store %.0f msg/s, raw SQLite %.0f msg/s, ratio store/raw %.2f\n", count / g_storeSeconds,
                    count / g_rawSeconds, g_rawSeconds / g_storeSeconds);
    }
    LocalMessageStore::instance().resetForTests();
    return 0;
}
