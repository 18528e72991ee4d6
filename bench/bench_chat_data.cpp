// The conversation model under load, signed in against the local test server
// with the message database in a temporary folder:
//  - 10,000 "MESSAGE.NEW" frames in 50 rooms fed to the signed-in real-time
//    connection's socket, 1, 10 or 100 in each turn of the event loop (a
//    socket hands them over one by one): frame decryption, packet parsing,
//    model insert and store write, until every message is on disk; beside it,
//    interleaved, raw SQLite writing the same rows in the same transactions
//    the program made; and the AES decryption alone;
//  - resident memory of 50 rooms holding 2,000 cached messages each;
//  - one synchronised page of 100 messages into a room of 2,300 messages;
//  - the load of a conversation list of 5,000 conversations;
//  - a stream of live messages into a room of 100, 1,000, 2,000 and 10,000
//    messages, each through the model to the rows of a list model that
//    follows the room (see BM_LiveMessageIntoRoom for what is measured).
#include "support/chat_data_fixture.h"

#include "base/ov_json.h"
#include "bench_support.h"
#include "chat/chat_ws_frame_codec.h"
#include "chat/chat_ws_service.h"
#include "chat/room_messages.h"
#include "chat/room_state_providers.h"
#include "features/conversation/message_list_model.h"
#include "storage/local_message_store.h"
#include "storage/stored_payload.h"
#include "ws_server.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QWebSocket>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchsupport::check;

constexpr int kFrames = 10'000;
constexpr int kRooms = 50;
constexpr qint64 kFirstSender = 500;

std::unique_ptr<chatdata::Fixture> g_fixture;
std::unique_ptr<chatdata::SteadyConnectivity> g_connectivity;

// What the final lines print next to their goals, per frames in a turn.
struct LiveFigures {
    double messagesPerSecond = 0;
    double rawMessagesPerSecond = 0;
    double messagesPerCommit = 0;
};
std::map<int, LiveFigures> g_live;
double g_cachedGrowthMiB = 0;
double g_cachedTotalMiB = 0;
constexpr double kLiveGoal = 5000;       // messages per second
constexpr double kResidentGoalMiB = 150; // whole process with the cached rooms
constexpr double kBytesBefore = 1280;    // per cached message before its text, before this was measured

QByteArray randomKey()
{
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
    return key;
}

// Waits until the message store has done what was queued (its work runs one after the other).
void settleStore()
{
    QCoro::waitFor(LocalMessageStore::instance().databaseSize());
    QCoreApplication::processEvents();
}

struct LiveMessage {
    qint64 sender = 0;
    qint64 mid = 0;
    qint64 seq = 0;
    std::string content;
    qint64 seconds = 0;
};

// kFrames messages from kRooms senders, with gap-free sequences per room and
// times of their own (one second apart, after those of earlier runs).
std::vector<LiveMessage> liveMessages(qint64 firstMid)
{
    std::vector<LiveMessage> messages;
    messages.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i)
        messages.push_back(LiveMessage{kFirstSender + i % kRooms, firstMid + i, i / kRooms + 1,
                                       "a message of ordinary length, about like this one " + std::to_string(i),
                                       1700000000 + firstMid + i});
    return messages;
}

// The encrypted "MESSAGE.NEW" frames of the messages.
std::vector<QString> liveFrames(const QByteArray& key, qint64 firstMid)
{
    std::vector<QString> frames;
    frames.reserve(kFrames);
    for (const LiveMessage& live : liveMessages(firstMid)) {
        OvJson message{{"event", "message.plain"}, {"sender", "U" + std::to_string(live.sender)},
                       {"mid", live.mid},          {"room_seq", live.seq},
                       {"content", live.content},  {"time_stamp", live.seconds}};
        const OvJson packet{{"type", "MESSAGE.NEW"}, {"message", message}};
        frames.push_back(ChatWsFrameCodec::encrypt(dumpJson(packet), key));
    }
    return frames;
}

void cacheSenders()
{
    for (qint64 sender = kFirstSender; sender < kFirstSender + kRooms; ++sender) {
        UserProfile profile;
        profile.uid = QString::number(sender);
        profile.username = QStringLiteral("user%1").arg(sender);
        profile.avatarUrl = QStringLiteral("http://127.0.0.1/avatar/get_avatar/user/%1").arg(sender);
        ChatDataService::instance().profiles().cacheUserProfile(profile);
    }
}

// The model freshly started for the signed-in user and subscribed to the
// connection, which is signed in; false when it cannot be.
bool modelOnline()
{
    ChatDataService& model = ChatDataService::instance();
    g_fixture->beginSession(); // a fresh sequence synchronisation
    model.resetForTests();
    QCoro::waitFor(model.init());
    ChatWsService& ws = g_fixture->socket();
    if (!ws.isAuthenticated() && !QCoro::waitFor(ws.connect())) return false;
    const QDeadlineTimer deadline(10000);
    while (model.list().isLoading() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    cacheSenders();
    return !model.list().isLoading();
}

// Hands the frames to the connection's socket as it hands over what it read,
// perTurn of them in each turn of the event loop; returns once the model has
// taken the last one.
void feedSocket(QWebSocket* socket, const std::vector<QString>& frames, int perTurn)
{
    QEventLoop loop;
    size_t next = 0;
    size_t taken = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&g_fixture->socket(), &ChatWsService::eventReceived, &loop, [&](const ChatWsEvent&) {
            if (++taken == frames.size()) loop.quit();
        });
    std::function<void()> turn = [&] {
        for (int i = 0; i < perTurn && next < frames.size(); ++i)
            Q_EMIT socket->textMessageReceived(frames[next++]);
        if (next < frames.size()) QMetaObject::invokeMethod(&loop, turn, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&loop, turn, Qt::QueuedConnection);
    loop.exec();
    QObject::disconnect(counting);
}

// Raw SQLite writing what the store writes for the live messages (the message row
// and its search row, the search index through the schema's triggers) into a file
// of the store's schema of its own, the payloads serialised beforehand, perCommit
// messages in each transaction.
class RawLiveWriter
{
public:
    RawLiveWriter()
    {
        LocalMessageStore& store = LocalMessageStore::instance();
        const std::optional<LocalMessageScope> signedIn = store.currentScope();
        m_server = signedIn->serverKey.toStdString();
        store.configureScope(signedIn->serverKey, kRawUid);
        const std::optional<QString> path = QCoro::waitFor(store.databasePath());
        store.configureScope(signedIn->serverKey, signedIn->uid);
        check(sqlite3_open_v2(path->toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr),
              m_db, "open");
        check(sqlite3_exec(m_db, "PRAGMA busy_timeout = 10000; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr),
              m_db, "pragmas");
        m_writer = std::make_unique<benchsupport::RawRowWriter>(m_db, m_server, kRawUid);
    }
    ~RawLiveWriter()
    {
        m_writer.reset();
        sqlite3_close_v2(m_db);
    }

    using Row = benchsupport::RawRow;

    static std::vector<Row> rows(const std::vector<LiveMessage>& messages)
    {
        std::vector<Row> out;
        out.reserve(messages.size());
        for (const LiveMessage& live : messages) {
            ChatMessage message =
                chatdata::incoming(live.mid, live.seq, live.sender, fromStd(live.content), live.seconds);
            message.senderName = QStringLiteral("user%1").arg(live.sender);
            message.senderAvatar = QStringLiteral("http://127.0.0.1/avatar/get_avatar/user/%1").arg(live.sender);
            const QString room = ChatRoomIds::roomIdFromUid(live.sender);
            out.push_back(Row{room.toStdString(), LocalMessageStore::messageKey(message).toStdString(),
                              message.timestamp.toMSecsSinceEpoch(), StoredPayload::compact(message.toJson()),
                              message.storedText().toStdString()});
        }
        return out;
    }

    void write(const std::vector<Row>& rows, int perCommit)
    {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i % size_t(perCommit) == 0) m_writer->begin();
            // Each message has a millisecond of its own.
            m_writer->insert(rows[i]);
            if ((i + 1) % size_t(perCommit) == 0 || i + 1 == rows.size()) m_writer->commit();
        }
    }

private:
    static constexpr qint64 kRawUid = 990'001;
    std::string m_server;
    sqlite3* m_db = nullptr;
    std::unique_ptr<benchsupport::RawRowWriter> m_writer;
};

// kFrames frames through the signed-in connection, state.range(0) in each turn,
// timed from the first frame until the last message is written; each iteration
// also times raw SQLite writing the same rows in as many transactions as the
// store used, the two sides in alternating order.
void BM_LiveFramesPerTurn(benchmark::State& state)
{
    const int perTurn = int(state.range(0));
    static qint64 firstMid = 1;
    static std::unique_ptr<RawLiveWriter> raw;
    if (!raw) raw = std::make_unique<RawLiveWriter>();
    double programSeconds = 0;
    double rawSeconds = 0;
    qint64 commits = 0;
    int iteration = 0;
    for (auto _ : state) {
        if (!modelOnline()) {
            state.SkipWithError("the model did not come online");
            break;
        }
        const std::optional<QByteArray> key = g_fixture->server().ws().sessionKeyOf(g_fixture->uid());
        QWebSocket* socket = g_fixture->socket().socketForTests();
        if (!key || !socket) {
            state.SkipWithError("no signed-in connection");
            break;
        }
        const std::vector<QString> frames = liveFrames(*key, firstMid);
        const std::vector<RawLiveWriter::Row> rows = RawLiveWriter::rows(liveMessages(firstMid));
        firstMid += kFrames;
        settleStore();

        int perCommit = 1;
        const auto runProgram = [&] {
            const int writesBefore = LocalMessageStore::instance().gatheredWritesForTests();
            QElapsedTimer timer;
            timer.start();
            feedSocket(socket, frames, perTurn);
            // Until every message is on disk.
            QCoro::waitFor(LocalMessageStore::instance().databaseSize());
            const double seconds = timer.nsecsElapsed() / 1e9;
            const int writes = std::max(1, LocalMessageStore::instance().gatheredWritesForTests() - writesBefore);
            perCommit = std::max(1, int(kFrames / writes));
            commits += writes;
            programSeconds += seconds;
            state.SetIterationTime(seconds);
        };
        const auto runRaw = [&] {
            QElapsedTimer timer;
            timer.start();
            raw->write(rows, perCommit);
            rawSeconds += timer.nsecsElapsed() / 1e9;
        };
        if (iteration++ % 2 == 0) {
            runProgram();
            runRaw();
        } else {
            // The raw side first needs the program's transaction size: the one of the run before.
            perCommit = std::max(1, int(kFrames * (iteration - 1) / std::max<qint64>(1, commits)));
            runRaw();
            runProgram();
        }
        QCoreApplication::processEvents();
    }
    LiveFigures& figures = g_live[perTurn];
    figures.messagesPerSecond = programSeconds > 0 ? kFrames * iteration / programSeconds : 0;
    figures.rawMessagesPerSecond = rawSeconds > 0 ? kFrames * iteration / rawSeconds : 0;
    figures.messagesPerCommit = commits > 0 ? double(kFrames) * iteration / double(commits) : 0;
    state.counters["messages_per_s"] =
        benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["raw_messages_per_s"] = figures.rawMessagesPerSecond;
    state.counters["messages_per_commit"] = figures.messagesPerCommit;
}

void BM_DecryptOnly(benchmark::State& state)
{
    const QByteArray key = randomKey();
    const std::vector<QString> frames = liveFrames(key, 1);
    for (auto _ : state) {
        for (const QString& frame : frames)
            benchmark::DoNotOptimize(ChatWsFrameCodec::tryDecrypt(frame, key));
    }
    state.counters["messages_per_s"] =
        benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QList<ChatMessage> roomMessages(qint64 sender, int count, qint64 firstMid)
{
    QList<ChatMessage> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list << chatdata::incoming(firstMid + i, i + 1, sender,
                                   QStringLiteral("a message of ordinary length, about like this one %1").arg(i),
                                   1700000000 + i);
    return list;
}

void BM_ResidentMemory50x2000(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        ChatDataService::instance().resetForTests();
        QCoreApplication::processEvents();
        const qint64 before = residentKiB();
        std::vector<QList<ChatMessage>> rooms;
        for (int r = 0; r < kRooms; ++r)
            rooms.push_back(roomMessages(kFirstSender + r, 2000, 1'000'000 + r * 10'000));
        state.ResumeTiming();
        for (int r = 0; r < kRooms; ++r)
            ChatDataService::instance().history().setMessages(ChatRoomIds::roomIdFromUid(kFirstSender + r),
                                                              rooms[size_t(r)]);
        rooms.clear(); // the model's lists are the only copies left
        state.PauseTiming();
        settleStore(); // the rooms are written to the store as well, as they were before saves were gathered
        g_cachedGrowthMiB = double(residentKiB() - before) / 1024.0;
        g_cachedTotalMiB = double(residentKiB()) / 1024.0;
        state.counters["rss_growth_MiB"] = g_cachedGrowthMiB;
        state.counters["rss_MiB"] = g_cachedTotalMiB;
        state.ResumeTiming();
    }
}

void BM_SyncPageInto2300(benchmark::State& state)
{
    const QString room = ChatRoomIds::roomIdFromUid(kFirstSender);
    const QList<ChatMessage> base = roomMessages(kFirstSender, 2300, 2'000'000);
    const QList<ChatMessage> page = roomMessages(kFirstSender, 2400, 2'000'000).mid(2300);
    for (auto _ : state) {
        state.PauseTiming();
        ChatDataService::instance().resetForTests();
        cacheSenders();
        ChatDataService::instance().history().setMessages(room, base);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        ChatDataService::instance().synced().processSyncedMessages(room, page);
    }
}

void BM_ListLoad5000(benchmark::State& state)
{
    OvJson rows = OvJson::array();
    for (int i = 0; i < 5000; ++i) {
        const bool group = i % 5 == 0;
        const qint64 id = 20'000 + i;
        rows.push_back(
            OvJson{{"room_id", toStd((group ? QStringLiteral("G") : QStringLiteral("U")) + QString::number(id))},
                   {"room_type", group ? "group" : "direct"},
                   {"partner_uid", group ? 0 : id},
                   {"username", "conversation " + std::to_string(i)},
                   {"avatar", "/avatar/get_avatar/user/" + std::to_string(id)},
                   {"last_content", "the last message of the conversation"},
                   {"last_time", 1700000000.0 + i},
                   {"last_mid", 100'000 + i},
                   {"last_seq", 40},
                   {"is_friend", !group},
                   {"unread_count", i % 7}});
    }
    g_fixture->server().onEnvelope(QStringLiteral("/chat/list"), [rows](const ovtest::TestServer::EnvelopeRequest&) {
        return ovtest::TestServer::EnvelopeReply::ok(rows);
    });
    for (auto _ : state) {
        QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());
        if (ChatDataService::instance().list().rooms().size() != 5000) state.SkipWithError("the list did not load");
    }
}

// A list model that follows one room of the conversation model the way the
// conversation screen does.
class RoomFollower
{
public:
    explicit RoomFollower(const QString& roomId) : m_holder(roomMessagesProvider().watch(roomId))
    {
        m_rows.setRoomMessages(m_holder->messages());
        QObject::connect(m_holder.get(), &RoomMessages::changed, &m_rows,
                         [this](const RoomChange& change) { m_rows.applyRoomChange(change, m_holder->messages()); });
    }
    int rows() const { return m_rows.rowCount(); }

private:
    std::shared_ptr<RoomMessages> m_holder;
    MessageListModel m_rows;
};

// A stream of "MESSAGE.NEW" into a room that held state.range(0) messages
// when the stream began, each timed until the list model's rows have it: the
// cost per live message that a user of a room that long gets. The room is set
// up once per run, never refilled. A room the cache holds whole (below its trim
// threshold) keeps its length: each message is taken out again, untimed, after
// it was timed. A room paged back beyond the threshold (10,000 here) is not: its
// first message cuts it to the newest kRoomTrimTarget, and from then on every
// (threshold - target + 1)th message cuts it back again, so the stream pays the
// first trim once and the later ones as they come, spread over the messages
// like a user gets them. A run is kStreamMessages messages long: in the long
// room that is the first trim and one more.
constexpr int kStreamMessages = 600;

void BM_LiveMessageIntoRoom(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int size = int(state.range(0));
    const qint64 sender = kFirstSender;
    const QString room = ChatRoomIds::roomIdFromUid(sender);
    ChatDataService& model = ChatDataService::instance();
    model.resetForTests();
    g_fixture->beginSession(); // a fresh sequence synchronisation
    cacheSenders();
    // Nothing but the model holds the room's list, as after a page load.
    model.history().setMessages(room, roomMessages(sender, size, 3'000'000));
    settleStore();
    RoomFollower follower(room);
    const auto cachedCount = [&] {
        const QList<ChatMessage>* list = model.cache().find(room);
        return list ? int(list->size()) : 0;
    };
    qint64 mid = 3'000'000 + size;
    double firstUs = -1;
    for (auto _ : state) {
        ++mid;
        const OvJson message{{"event", "message.plain"},
                             {"sender", "U" + std::to_string(sender)},
                             {"mid", mid},
                             {"content", "a live message of ordinary length " + std::to_string(mid)},
                             {"time_stamp", 1800000000 + mid}};
        const auto start = Clock::now();
        model.live().handleWsEvent(ChatWsEvent{QStringLiteral("MESSAGE.NEW"), message});
        QCoreApplication::processEvents();
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        if (firstUs < 0) firstUs = seconds * 1e6;
        const QList<ChatMessage>* list = model.cache().find(room);
        if (!list || list->isEmpty() || list->last().mid != mid || follower.rows() != list->size()) {
            state.SkipWithError("the live message did not reach the rows");
            break;
        }
        if (list->size() > size) {
            // A copy of the message only: a copy of the list would make the next change copy the whole list.
            const ChatMessage last = list->last();
            model.history().deleteLocalMessage(room, last);
        }
        settleStore();
    }
    state.counters["room_messages"] = size;
    // The first message of the stream: in the long room it pays the first trim.
    state.counters["first_us"] = firstUs;
    state.counters["rows_at_end"] = cachedCount();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    g_fixture = std::make_unique<chatdata::Fixture>();
    g_connectivity = std::make_unique<chatdata::SteadyConnectivity>();
    g_fixture->socketOnSessionClock = true;
    g_fixture->socketConnectivity = g_connectivity.get();
    if (!g_fixture->start()) return 1;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nTestServer*=false"));

    benchmark::RegisterBenchmark("BM_LiveFramesPerTurn", BM_LiveFramesPerTurn)
        ->ArgName("frames_per_turn")
        ->Arg(1)
        ->Arg(10)
        ->Arg(100)
        ->Iterations(4)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DecryptOnly/10000", BM_DecryptOnly)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ResidentMemory/50x2000", BM_ResidentMemory50x2000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_SyncPage/100into2300", BM_SyncPageInto2300)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ListLoad/5000", BM_ListLoad5000)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_LiveMessageIntoRoom", BM_LiveMessageIntoRoom)
        ->Arg(100)
        ->Arg(1000)
        ->Arg(2000)
        ->Arg(10000)
        ->Iterations(kStreamMessages)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [perTurn, figures] : g_live) {
        if (figures.messagesPerSecond <= 0) continue;
        std::printf("live frames, %d per turn: %.0f messages/s (goal >= %.0f); raw SQLite, the same rows in the same "
                    "%.0f-message transactions: %.0f messages/s (%.2fx the program)\n",
                    perTurn, figures.messagesPerSecond, kLiveGoal, figures.messagesPerCommit,
                    figures.rawMessagesPerSecond, figures.rawMessagesPerSecond / figures.messagesPerSecond);
    }
    if (g_cachedGrowthMiB > 0) {
        // Each cached message's text is "a message of ordinary length, about like this one N".
        const double messages = double(kRooms) * 2000;
        const double textBytes = 2.0 * 56 + 16; // UTF-16 characters and the string header
        const double perMessage = g_cachedGrowthMiB * 1024 * 1024 / messages;
        std::printf("cached rooms 50x2000: +%.1f MiB, %.0f MiB in all (goal < %.0f MiB); %.0f bytes per message, "
                    "%.0f before its text (was %.0f, goal about half); sizeof(ChatMessage) %zu\n",
                    g_cachedGrowthMiB, g_cachedTotalMiB, kResidentGoalMiB, perMessage, perMessage - textBytes,
                    kBytesBefore, sizeof(ChatMessage));
    }
    g_fixture.reset();
    return 0;
}
