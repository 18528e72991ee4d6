// The local message database on N messages (100,000; 1,000,000 with
// ORVANE_BENCH_LARGE=1) in 20 rooms, one in eight of them Chinese text:
//  - insert rate through LocalMessageStore (saveMessages, batches of 500) next to raw
//    SQLite writing the same rows into a file with the same schema, index and search
//    triggers (prepared statements, payloads serialised beforehand); the ratio
//    store / raw is printed at the end;
//  - first-page and deep-page load latency (50 messages);
//  - search latency for a few queries, with the number of event-loop turns the
//    caller's thread made while the worker searched ("loop_turns");
//  - a table of queries (one and two characters, Chinese, common words, a phrase with
//    few hits) at 10,000, 100,000 and (with the variable) 1,000,000 messages: p50/p95
//    of the store's search next to raw SQLite running the store's statements on the
//    same file (newest 200 hits with their room, text, time and payload; a short query
//    walks the blocks of search rows whose bits may hold it), the two sides taking turns run by
//    run so that a change of load weighs on both alike (ORVANE_BENCH_PASSES=N: the
//    table N times over the same files).
// Everything lives in a temporary folder; nothing of the user's data is touched.
#include "models/chat_message.h"
#include "storage/local_message_search.h"
#include "storage/local_message_search_summary.h"
#include "storage/local_message_store.h"
#include "storage/sqlite_database.h"
#include "storage/stored_payload.h"

#include "bench_support.h"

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
#include <cstring>
#include <map>
#include <optional>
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

// Chinese words; one message in eight is made of them, without spaces.
const std::array<const char*, 24> kCjkWords = {"会议", "明天", "项目", "报告", "咖啡", "周末", "你好", "谢谢",
                                               "问题", "设计", "下午", "晚上", "电影", "天气", "朋友", "学校",
                                               "老师", "音乐", "旅行", "机场", "酒店", "生日", "礼物", "家里"};

bool large()
{
    const char* variable = std::getenv("ORVANE_BENCH_LARGE");
    return variable && std::string(variable) == "1";
}

int messageCount()
{
    return large() ? 1'000'000 : 100'000;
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
using benchsupport::RawRow;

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
            if (i % 8 == 7) {
                for (int w = wordCount(random); w > 0; --w)
                    text += QString::fromUtf8(kCjkWords[word(random) % kCjkWords.size()]);
            } else {
                for (int w = wordCount(random); w > 0; --w) {
                    if (!text.isEmpty()) text += QLatin1Char(' ');
                    text += QLatin1String(kWords[word(random)]);
                }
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

// The first `count` messages (a multiple of the batch size).
void insertThroughStore(int count = messageCount())
{
    LocalMessageStore& store = LocalMessageStore::instance();
    for (int i = 0; i < count / kBatch; ++i)
        wait(store.saveMessages(data().batches[size_t(i)].roomId, data().batches[size_t(i)].messages));
}

using benchsupport::check;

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
        std::optional<benchsupport::RawRowWriter> writer(std::in_place, db, kServer.toStdString(), uid);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        for (size_t i = 0; i < d.rows.size(); ++i) {
            if (i % kBatch == 0) writer->begin();
            // Rows in time order as the store numbers them (the data's times only grow;
            // a millisecond holds at most two rows, in key order).
            writer->insert(d.rows[i], i > 0 && d.rows[i - 1].time == d.rows[i].time);
            if (i % kBatch == kBatch - 1 || i + 1 == d.rows.size()) writer->commit();
        }
        g_rawSeconds = timer.nsecsElapsed() / 1e9;

        state.PauseTiming();
        writer.reset();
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

// What turning the newest 200 hits of a common word into messages costs: the search
// no longer does it (a hit's message is decoded when it is opened), shown for scale.
void BM_DecodeHits(benchmark::State& state)
{
    usePopulatedScope();
    const std::optional<QString> path = wait(LocalMessageStore::instance().databasePath());
    SqliteDatabase db(*path, SqliteDatabase::Mode::readOnly);
    const QList<LocalMessageSearchResult> rows = LocalMessageSearch::fullTextSearch(
        db, LocalMessageStore::normalizeServerKey(kServer), *g_populatedUid, QStringLiteral("the"));
    if (rows.size() != LocalMessageStore::kSearchLimit) state.SkipWithError("fewer hits than the limit");
    for (auto _ : state) {
        int decoded = 0;
        for (const LocalMessageSearchResult& row : rows)
            decoded += StoredPayload::decode(row.payload, *g_populatedUid, nullptr).has_value();
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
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

// A file holding the first `count` messages, filled once per count.
qint64 populatedUidFor(int count)
{
    static std::map<int, qint64> filled;
    if (count == messageCount()) {
        usePopulatedScope();
        return *g_populatedUid;
    }
    auto it = filled.find(count);
    if (it == filled.end()) {
        const qint64 uid = g_nextUid++;
        freshFile(uid);
        insertThroughStore(count);
        it = filled.emplace(count, uid).first;
    }
    LocalMessageStore::instance().configureScope(kServer, it->second);
    return it->second;
}

struct Query {
    const char* text;
    const char* kind;
};

// What users type: single letters and pairs (common and absent), Chinese, common
// words, and phrases with many and with few hits (the three-word one has fewer than
// 200 even at 1,000,000 messages).
const std::array<Query, 12> kQueries = {{
    {"e", "1 char"},
    {"x", "1 char, absent"},
    {"th", "2 chars"},
    {"Mo", "2 chars, case"},
    {"qz", "2 chars, absent"},
    {"会", "CJK 1 char"},
    {"会议", "CJK 2 chars"},
    {"项目报告", "CJK 4 chars"},
    {"the", "common word"},
    {"everything", "common word"},
    {"coffee morning", "phrase"},
    {"river house garden", "rare phrase"},
}};

// The raw side: the store's own statements for the query, prepared once per file. A
// short query reads the blocks newest first and walks the ranges whose bits may hold it,
// as the store does.
struct RawSearch {
    sqlite3* db = nullptr;
    sqlite3_stmt* fullText = nullptr;
    sqlite3_stmt* range = nullptr;
    sqlite3_stmt* blocks = nullptr;
    std::string server;
    qint64 uid = 0;

    // Steps a search statement whose columns are room, text, time and payload.
    static int readHits(sqlite3_stmt* statement)
    {
        int hits = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
            benchmark::DoNotOptimize(sqlite3_column_int64(statement, 2));
            benchmark::DoNotOptimize(sqlite3_column_blob(statement, 3));
            ++hits;
        }
        sqlite3_reset(statement);
        return hits;
    }

    int run(const QString& query)
    {
        const QString trimmed = query.trimmed();
        if (LocalMessageSearch::usesFullText(trimmed)) {
            const std::string bound = LocalMessageSearch::ftsPhrase(trimmed).toStdString();
            sqlite3_bind_text(fullText, 1, bound.data(), int(bound.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(fullText, 2, server.data(), int(server.size()), SQLITE_STATIC);
            sqlite3_bind_int64(fullText, 3, uid);
            sqlite3_bind_int(fullText, 4, LocalMessageStore::kSearchLimit);
            return readHits(fullText);
        }
        const QByteArray needle = LocalMessageSearch::substringNeedle(trimmed).toUtf8();
        const LocalMessageSearchSummary::Probe probe = LocalMessageSearchSummary::probe(needle);
        sqlite3_bind_text(range, 1, server.data(), int(server.size()), SQLITE_STATIC);
        sqlite3_bind_int64(range, 2, uid);
        sqlite3_bind_text(range, 3, needle.constData(), int(needle.size()), SQLITE_STATIC);
        int hits = 0;
        auto walk = [&](qint64 low, qint64 high) {
            sqlite3_bind_int(range, 4, LocalMessageStore::kSearchLimit - hits);
            sqlite3_bind_int64(range, 5, low);
            sqlite3_bind_int64(range, 6, high);
            hits += readHits(range);
            return hits >= LocalMessageStore::kSearchLimit;
        };
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        qint64 high = LocalMessageSearchSummary::kAfterAll;
        bool complete = false;
        while (!complete && sqlite3_step(blocks) == SQLITE_ROW) {
            const qint64 first = sqlite3_column_int64(blocks, 0);
            const QByteArray bits(static_cast<const char*>(sqlite3_column_blob(blocks, 1)),
                                  sqlite3_column_bytes(blocks, 1));
            if (LocalMessageSearchSummary::mayHold(bits, probe)) complete = walk(first, high);
            high = first - 1;
        }
        sqlite3_reset(blocks);
        if (!complete) walk(LocalMessageSearchSummary::kBeforeAll, high);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        return hits;
    }
};

// The store's search next to raw SQLite running the same statement on the same file.
void compareSearchWithRawSqlite()
{
    std::vector<int> sizes = {10'000, 100'000};
    if (large()) sizes.push_back(1'000'000);
    constexpr int kMaxRuns = 40;
    constexpr int kMinRuns = 5;
    constexpr double kSideBudgetMs = 4000; // per query and side, then fewer runs
    // ORVANE_BENCH_PASSES=N measures the table N times over the same files.
    const int passes = std::max(1, qEnvironmentVariableIntValue("ORVANE_BENCH_PASSES"));
    for (int pass = 1; pass <= passes; ++pass) {
        std::printf("pass %d of %d\n", pass, passes);
        std::printf("%-9s %-20s %-16s %6s | %9s %9s | %9s %9s | %6s %6s\n", "messages", "query", "kind", "hits",
                    "store p50", "p95", "raw p50", "p95", "p50 x", "p95 x");
        for (const int size : sizes) {
            const qint64 uid = populatedUidFor(size);
            const std::optional<QString> path = wait(LocalMessageStore::instance().databasePath());
            RawSearch raw;
            raw.server = kServer.toStdString();
            raw.uid = uid;
            check(sqlite3_open_v2(path->toUtf8().constData(), &raw.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                  nullptr),
                  raw.db, "open");
            check(sqlite3_prepare_v2(raw.db, LocalMessageSearch::kFullTextQuery, -1, &raw.fullText, nullptr), raw.db,
                  "prepare");
            check(sqlite3_prepare_v2(raw.db, LocalMessageSearch::kSubstringRangeQuery, -1, &raw.range, nullptr), raw.db,
                  "prepare");
            check(sqlite3_prepare_v2(raw.db, LocalMessageSearchSummary::kBlocksNewestFirst, -1, &raw.blocks, nullptr),
                  raw.db, "prepare");
            for (const Query& query : kQueries) {
                const QString text = QString::fromUtf8(query.text);
                std::vector<double> store;
                std::vector<double> rawMs;
                int storeHits = 0;
                int rawHits = 0;
                double storeTotal = 0;
                double rawTotal = 0;
                for (int run = 0; run < kMaxRuns; ++run) {
                    if (run >= kMinRuns && (storeTotal > kSideBudgetMs || rawTotal > kSideBudgetMs)) break;
                    // Alternate which side goes first.
                    for (int side = 0; side < 2; ++side) {
                        QElapsedTimer timer;
                        timer.start();
                        if ((side == 0) == (run % 2 == 0)) {
                            rawHits = raw.run(text);
                            rawMs.push_back(timer.nsecsElapsed() / 1e6);
                            rawTotal += rawMs.back();
                        } else {
                            storeHits = int(wait(LocalMessageStore::instance().searchAllRooms(text)).size());
                            store.push_back(timer.nsecsElapsed() / 1e6);
                            storeTotal += store.back();
                        }
                    }
                }
                std::sort(store.begin(), store.end());
                std::sort(rawMs.begin(), rawMs.end());
                const QByteArray hits = storeHits == rawHits
                                            ? QByteArray::number(storeHits)
                                            : QByteArray::number(storeHits) + "/" + QByteArray::number(rawHits);
                std::printf("%-9d %-*s %-16s %6s | %6.2f ms %6.2f ms | %6.2f ms %6.2f ms | %6.2f %6.2f\n", size,
                            20 + int(strlen(query.text)) - int(text.size()), query.text, query.kind, hits.constData(),
                            percentile(store, 0.5), percentile(store, 0.95), percentile(rawMs, 0.5),
                            percentile(rawMs, 0.95), percentile(store, 0.5) / std::max(1e-6, percentile(rawMs, 0.5)),
                            percentile(store, 0.95) / std::max(1e-6, percentile(rawMs, 0.95)));
                std::fflush(stdout);
            }
            sqlite3_finalize(raw.fullText);
            sqlite3_finalize(raw.range);
            sqlite3_finalize(raw.blocks);
            sqlite3_close_v2(raw.db);
        }
    }
    std::printf("goals: p95 < 50 ms at 1,000,000 for one and two characters and for the rare phrase; "
                "store/raw <= 2 for common words\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    benchsupport::useHome(home);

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
    for (const char* query : {"e", "river", "everything"}) {
        benchmark::RegisterBenchmark(("BM_Search/" + n + "/" + query).c_str(), BM_Search, query)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    benchmark::RegisterBenchmark(("BM_DecodeHits/" + n).c_str(), BM_DecodeHits)->Unit(benchmark::kMicrosecond);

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
