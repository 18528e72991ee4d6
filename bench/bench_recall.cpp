// A recall in one long stored room of N messages (10,000 and 100,000; also
// 1,000,000 with ORVANE_BENCH_LARGE=1), through the program's path:
// ChatDataService::synced().markMessageRecalled with the room's id, timed until the
// store holds the recalled copy (the read that checks it included). Two cases:
//  - the room is not held in memory (only the stored copy changes);
//  - the room is held in memory with its newest 2,000 messages.
// Every twentieth message is a reply that quotes the message three before it,
// and every recalled message is quoted by one, so a recall changes two rows.
// Beside each program recall, in the same loop (interleaved, so a shift in the
// machine's load touches both sides alike), raw SQLite recalls another row of
// the same file: the message row's payload and its search text, in one
// transaction, with prepared statements and the payload made beforehand.
// Printed per case: median, p5 and p95 of both sides, their ratio and the goal.
// Everything lives in a temporary folder; nothing of the user's data is touched.
#include "chat/chat_data_service.h"
#include "models/chat_message.h"
#include "storage/local_message_store.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const QString kServer = QStringLiteral("https://bench.example.com");
const QString kRoom = QStringLiteral("G1");
constexpr int kBatch = 500;
constexpr int kQuoteEvery = 20;
constexpr int kQuoteBack = 3;
constexpr int kCachedMessages = 2000;
constexpr qint64 kBaseTime = 1'600'000'000'000;
constexpr double kGoalMs = 5;

template <typename T>
T wait(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

std::vector<int> roomSizes()
{
    const char* large = std::getenv("ORVANE_BENCH_LARGE");
    if (large && std::string(large) == "1") return {10'000, 100'000, 1'000'000};
    return {10'000, 100'000};
}

// Recalls per case; a slow path gets fewer, so that a run still ends.
int runsFor(double firstMs)
{
    if (const char* runs = std::getenv("ORVANE_BENCH_RECALLS")) return std::max(1, std::atoi(runs));
    if (firstMs > 2000) return 3;
    if (firstMs > 200) return 9;
    return 41;
}

ChatMessage messageAt(qint64 mid)
{
    ChatMessage m;
    m.id = QString::number(mid);
    m.mid = mid;
    m.senderUid = 1000 + mid % 7;
    m.senderName = QStringLiteral("User %1").arg(mid % 7);
    m.text = QStringLiteral("message number %1 about the meeting tomorrow and the river house").arg(mid);
    m.timestamp = QDateTime::fromMSecsSinceEpoch(kBaseTime + mid * 1000, Qt::UTC);
    m.roomSeq = mid;
    if (mid % kQuoteEvery == 0) {
        QuotedMessagePreview quote;
        quote.mid = mid - kQuoteBack;
        quote.senderUid = 1000 + (mid - kQuoteBack) % 7;
        quote.content = QStringLiteral("message number %1").arg(mid - kQuoteBack);
        m.quotePreview = quote;
        m.quoteMid = mid - kQuoteBack;
    }
    return m;
}

void fillRoom(int count)
{
    QList<ChatMessage> batch;
    for (qint64 mid = 1; mid <= count; ++mid) {
        batch.append(messageAt(mid));
        if (batch.size() == kBatch || mid == count) {
            wait(LocalMessageStore::instance().saveMessages(kRoom, batch));
            batch.clear();
        }
    }
}

using benchsupport::check;

// Raw SQLite recalling one row: the tombstone payload made beforehand, the message
// row and its search text written in one transaction.
class RawRecall
{
public:
    RawRecall(const QString& path, qint64 uid) : m_uid(uid)
    {
        check(sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr),
              m_db, "open");
        check(sqlite3_exec(m_db, "PRAGMA busy_timeout = 10000; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr),
              m_db, "pragmas");
        check(sqlite3_prepare_v2(m_db,
                                 "UPDATE messages SET payload = ? WHERE server_key = ? AND uid = ? AND room_id = ? "
                                 "AND message_key = ?",
                                 -1, &m_message, nullptr),
              m_db, "prepare");
        check(sqlite3_prepare_v2(m_db,
                                 "UPDATE message_search SET text = '' WHERE server_key = ? AND uid = ? AND room_id = ? "
                                 "AND message_key = ?",
                                 -1, &m_search, nullptr),
              m_db, "prepare");
    }
    ~RawRecall()
    {
        sqlite3_finalize(m_message);
        sqlite3_finalize(m_search);
        sqlite3_close_v2(m_db);
    }

    // Prepared outside the timing: the key and the stored form of the tombstone.
    struct Row {
        std::string key;
        std::string payload;
    };
    static Row rowFor(qint64 mid)
    {
        const ChatMessage tombstone = messageAt(mid).asTombstone(QDateTime::fromMSecsSinceEpoch(kBaseTime), 1000);
        return Row{LocalMessageStore::messageKey(tombstone).toStdString(), tombstone.toJson().dump()};
    }

    void recall(const Row& row)
    {
        check(sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), m_db, "begin");
        sqlite3_bind_text(m_message, 1, row.payload.data(), int(row.payload.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_message, 2, m_server.data(), int(m_server.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_message, 3, m_uid);
        sqlite3_bind_text(m_message, 4, m_room.data(), int(m_room.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_message, 5, row.key.data(), int(row.key.size()), SQLITE_STATIC);
        check(sqlite3_step(m_message), m_db, "update message");
        sqlite3_reset(m_message);
        if (sqlite3_changes(m_db) != 1) {
            std::fprintf(stderr, "bench_recall: raw recall found no row\n");
            std::exit(1);
        }
        sqlite3_bind_text(m_search, 1, m_server.data(), int(m_server.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_search, 2, m_uid);
        sqlite3_bind_text(m_search, 3, m_room.data(), int(m_room.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_search, 4, row.key.data(), int(row.key.size()), SQLITE_STATIC);
        check(sqlite3_step(m_search), m_db, "update search text");
        sqlite3_reset(m_search);
        check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), m_db, "commit");
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_message = nullptr;
    sqlite3_stmt* m_search = nullptr;
    std::string m_server = kServer.toStdString();
    std::string m_room = kRoom.toStdString();
    qint64 m_uid;
};

// One recall through the program; milliseconds until the store holds it.
double programRecall(qint64 mid)
{
    QElapsedTimer timer;
    timer.start();
    ChatDataService::instance().synced().markMessageRecalled(mid, QDateTime::fromMSecsSinceEpoch(kBaseTime), 1000,
                                                             kRoom);
    const std::optional<ChatMessage> stored = wait(LocalMessageStore::instance().findMessageByMid(kRoom, mid));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!stored || !stored->isDeleted) {
        std::fprintf(stderr, "bench_recall: message %lld is not stored as recalled\n", static_cast<long long>(mid));
        std::exit(1);
    }
    return ms;
}

double rawRecall(RawRecall& raw, qint64 mid)
{
    const RawRecall::Row row = RawRecall::rowFor(mid);
    QElapsedTimer timer;
    timer.start();
    raw.recall(row);
    return timer.nsecsElapsed() / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

struct Series {
    std::vector<double> program;
    std::vector<double> raw;
};

// Recalls in pairs, raw first then the program, on messages walking back from the
// newest: the program's are quoted, the raw side's are not.
Series recallSeries(RawRecall& raw, qint64 newest, int& next)
{
    Series series;
    const auto pair = [&] {
        const qint64 quoted = newest - qint64(next) * kQuoteEvery - kQuoteBack;
        const qint64 plain = quoted - 5;
        ++next;
        series.raw.push_back(rawRecall(raw, plain));
        series.program.push_back(programRecall(quoted));
    };
    pair();
    const int runs = runsFor(series.program.front());
    for (int i = 1; i < runs; ++i)
        pair();
    return series;
}

void report(const char* what, int size, const Series& s)
{
    const double program = percentile(s.program, 0.5);
    const double raw = percentile(s.raw, 0.5);
    // The first recall of a series is the one a user meets after opening the room.
    std::printf("recall %-10s %7d msgs: program p50 %9.3f ms (p5 %9.3f, p95 %9.3f, first %7.3f) | raw SQLite p50 "
                "%6.3f ms (p5 %6.3f, p95 %6.3f) | ratio p50 %7.1f | goal < %.0f ms | %zu recalls\n",
                what, size, program, percentile(s.program, 0.05), percentile(s.program, 0.95),
                s.program.empty() ? 0.0 : s.program.front(), raw, percentile(s.raw, 0.05), percentile(s.raw, 0.95),
                program / std::max(1e-6, raw), kGoalMs, s.program.size());
    std::fflush(stdout);
}

void BM_Recall(benchmark::State& state, int size)
{
    static qint64 nextUid = 1;
    const qint64 uid = nextUid++;
    ChatDataService::instance().resetForTests();
    LocalMessageStore::instance().configureScope(kServer, uid);
    fillRoom(size);
    const std::optional<QString> path = wait(LocalMessageStore::instance().databasePath());
    RawRecall raw(*path, uid);
    int next = 0;
    Series stored;
    Series open;
    for (auto _ : state) {
        stored = recallSeries(raw, size, next);
        // The room held in memory with its newest messages, as while it is shown.
        QList<ChatMessage> newest;
        for (qint64 mid = std::max(1, size - kCachedMessages + 1); mid <= size; ++mid)
            newest.append(messageAt(mid));
        ChatDataService::instance().history().setMessages(kRoom, newest);
        wait(LocalMessageStore::instance().databaseSize()); // its save written before the timing
        open = recallSeries(raw, size, next);
        state.SetIterationTime(percentile(stored.program, 0.5) / 1e3);
    }
    state.counters["stored_p50_ms"] = percentile(stored.program, 0.5);
    state.counters["open_p50_ms"] = percentile(open.program, 0.5);
    state.counters["raw_p50_ms"] = percentile(stored.raw, 0.5);
    report("not open", size, stored);
    report("open", size, open);
    ChatDataService::instance().resetForTests();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    benchsupport::useHome(home);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const int size : roomSizes()) {
        benchmark::RegisterBenchmark(("BM_Recall/" + std::to_string(size)).c_str(), BM_Recall, size)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LocalMessageStore::instance().resetForTests();
    return 0;
}
