// The conversation's painted message list with 10,000 cached messages of
// mixed heights: opening it to its first painted frame (newest row in view),
// one scrolling frame, applying an acknowledgement, prepending an older page,
// and the memory the open list holds; a stream of live messages through the
// signed-in conversation model to a painted frame of the list, in rooms of 100,
// 1,000, 2,000 and 10,000 messages (see BM_LiveMessageToFrame).
#include "support/chat_data_fixture.h"

#include "base/ov_json.h"
#include "chat/room_messages.h"
#include "chat/room_state_providers.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "storage/local_message_store.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <unistd.h>

namespace {

constexpr int kMessages = 10000;

QList<ChatMessage> makeMessages(int count, int firstIndex = 0)
{
    QList<ChatMessage> list;
    list.reserve(count);
    const QString longText = QStringLiteral(
        "A longer message that wraps over several lines of the bubble, so the rows of the list do not all share "
        "one height and the layout cache has something to remember. ");
    for (int i = firstIndex; i < firstIndex + count; ++i) {
        ChatMessage m;
        m.mid = 1000000 + i;
        m.id = QString::number(*m.mid);
        m.senderUid = i % 3 == 0 ? 1 : 2;
        m.isMe = i % 3 == 0;
        m.text = i % 5 == 0 ? longText.repeated(1 + i % 3) : QStringLiteral("message %1").arg(i);
        m.timestamp = QDateTime::fromSecsSinceEpoch(1700000000 + i * 90, Qt::UTC);
        m.roomSeq = i + 1;
        list << m;
    }
    return list;
}

// Waits until the message store has done what was queued (its work runs one after the other).
void settleStore()
{
    QCoro::waitFor(LocalMessageStore::instance().databaseSize());
    QCoreApplication::processEvents();
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

void paintFrame(MessageListView& view)
{
    QPixmap frame(view.viewport()->size());
    view.viewport()->render(&frame);
    benchmark::DoNotOptimize(frame.cacheKey());
}

void BM_OpenRoomToFirstPaint(benchmark::State& state)
{
    const QList<ChatMessage> messages = makeMessages(kMessages);
    qint64 memory = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        MessageListView view;
        view.resize(800, 600);
        view.setMessages(messages);
        paintFrame(view);
        if (!view.isAtBottom()) state.SkipWithError("the newest row is not in view");
        memory = std::max(memory, residentBytes() - before);
    }
    state.counters["rows"] = kMessages;
    state.counters["open_room_bytes"] = static_cast<double>(memory);
}
BENCHMARK(BM_OpenRoomToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollFrame(benchmark::State& state)
{
    MessageListView view;
    view.resize(800, 600);
    view.setMessages(makeMessages(kMessages));
    paintFrame(view);
    QScrollBar* bar = view.verticalScrollBar();
    int measuredBefore = view.listDelegate()->measuredCount();
    int frames = 0;
    for (auto _ : state) {
        // One wheel notch upwards per frame, wrapping at the top.
        int next = bar->value() - 120;
        if (next < 0) next = bar->maximum();
        bar->setValue(next);
        paintFrame(view);
        ++frames;
    }
    state.counters["measured_per_frame"] =
        frames ? static_cast<double>(view.listDelegate()->measuredCount() - measuredBefore) / frames : 0;
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMicrosecond);

void BM_AckOneRow(benchmark::State& state)
{
    MessageListView view;
    view.resize(800, 600);
    QList<ChatMessage> messages = makeMessages(kMessages);
    ChatMessage& own = messages.last();
    own.clientMid = QStringLiteral("c1");
    own.status = MessageStatus::pending;
    view.setMessages(messages);
    paintFrame(view);
    bool sent = false;
    for (auto _ : state) {
        sent = !sent;
        messages.last().status = sent ? MessageStatus::sent : MessageStatus::pending;
        view.setMessages(messages);
        paintFrame(view);
    }
}
BENCHMARK(BM_AckOneRow)->Unit(benchmark::kMillisecond);

void BM_PrependOlderPage(benchmark::State& state)
{
    double drift = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MessageListView view;
        view.resize(800, 600);
        const QList<ChatMessage> messages = makeMessages(kMessages, 50);
        view.setMessages(messages);
        view.verticalScrollBar()->setValue(0);
        paintFrame(view);
        const QString key = view.listModel()->keyAt(0);
        const int bottomBefore = view.visualRect(view.listModel()->index(0)).bottom();
        const QList<ChatMessage> longer = makeMessages(50, 0) + messages;
        state.ResumeTiming();
        view.setMessages(longer);
        paintFrame(view);
        state.PauseTiming();
        // The row that was on top keeps its bubble (bottom edge) in place.
        const int row = view.listModel()->rowOfKey(key);
        drift = std::max(
            drift,
            row < 0 ? 1e9 : std::abs(view.visualRect(view.listModel()->index(row)).bottom() - bottomBefore) * 1.0);
        state.ResumeTiming();
    }
    state.counters["anchor_drift_px"] = drift;
}
BENCHMARK(BM_PrependOlderPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// The conversation screen's wiring of one room to its list view.
class RoomView
{
public:
    RoomView(const QString& roomId, MessageListView& view)
        : m_holder(roomMessagesProvider().watch(roomId)), m_view(view)
    {
        m_view.setRoomMessages(m_holder->messages());
        QObject::connect(m_holder.get(), &RoomMessages::changed, &m_view,
                         [this](const RoomChange& change) { m_view.applyRoomChange(change, m_holder->messages()); });
    }

private:
    std::shared_ptr<RoomMessages> m_holder;
    MessageListView& m_view;
};

std::unique_ptr<chatdata::Fixture> g_fixture;

// A stream of "MESSAGE.NEW" from the peer of an open room that held
// state.range(0) messages when the stream began, each timed through the
// conversation model to the next painted frame of the list: the cost per live
// message that a user of a room that long gets. The room is set up once per
// run, never refilled. A room the cache holds whole (below its trim threshold)
// keeps its length: each message is taken out again, untimed, after it was
// timed. A room paged back beyond the threshold (10,000 here) is not: its first
// message cuts it to the newest kRoomTrimTarget, and from then on every
// (threshold - target + 1)th message cuts it back again, so the stream pays the
// first trim once and the later ones as they come, spread over the messages
// like a user gets them. A run is kStreamMessages messages long: in the long
// room that is the first trim and one more.
constexpr int kStreamMessages = 600;

void BM_LiveMessageToFrame(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int size = int(state.range(0));
    constexpr qint64 kPeer = 2;
    const QString room = ChatDataService::roomIdFromUid(kPeer);
    ChatDataService& model = ChatDataService::instance();
    model.resetForTests();
    MessageSyncService::instance().resetForTests();
    {
        // Nothing but the model holds the room's list, as after a page load.
        QList<ChatMessage> base = makeMessages(size);
        for (ChatMessage& message : base)
            message.senderUid = message.isMe ? g_fixture->uid() : kPeer;
        model.setMessages(room, base);
    }
    settleStore();
    MessageListView view;
    view.resize(800, 600);
    RoomView wiring(room, view);
    paintFrame(view);
    qint64 mid = 5'000'000;
    double firstUs = -1;
    for (auto _ : state) {
        ++mid;
        const OvJson message{{"event", "message.plain"},
                             {"sender", "U" + std::to_string(kPeer)},
                             {"mid", mid},
                             {"content", "a live message " + std::to_string(mid)},
                             {"time_stamp", 1800000000 + mid}};
        const auto start = Clock::now();
        model.handleWsEvent(ChatWsEvent{QStringLiteral("MESSAGE.NEW"), message});
        QCoreApplication::processEvents();
        paintFrame(view);
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        if (firstUs < 0) firstUs = seconds * 1e6;
        const int rows = view.listModel()->rowCount();
        if (rows == 0 || view.listModel()->messageAt(rows - 1).mid != mid || !view.isAtBottom()) {
            state.SkipWithError("the live message did not reach the bottom of the list");
            break;
        }
        const QList<ChatMessage>* list = model.cachedMessages(room);
        if (list && list->size() > size && list->last().mid == mid) {
            // A copy of the message only: a copy of the list would make the next change copy the whole list.
            const ChatMessage last = list->last();
            model.deleteLocalMessage(room, last);
        }
        settleStore();
    }
    state.counters["room_messages"] = size;
    // The first message of the stream: in the long room it pays the first trim.
    state.counters["first_us"] = firstUs;
    state.counters["rows_at_end"] = view.listModel()->rowCount();
}
BENCHMARK(BM_LiveMessageToFrame)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Iterations(kStreamMessages)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    g_fixture = std::make_unique<chatdata::Fixture>();
    if (!g_fixture->start()) return 1;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nTestServer*=false"));
    benchmark::RunSpecifiedBenchmarks();
    g_fixture.reset();
    benchmark::Shutdown();
    return 0;
}
