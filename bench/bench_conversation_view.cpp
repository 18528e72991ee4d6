// The conversation's painted message list, drawn with the bubble painter the
// program installs: opening a room of 100 to 100,000 cached messages of mixed
// heights to its first painted frame (newest row in view); opening 10,000,
// 100,000 and 1,000,000 in a shown window to its first frame beside a plain QListView
// given the same messages, in turns (see BM_OpenLongRoomShown); one scrolling frame
// in a room larger than the painter's cache, an acknowledgement applied the way
// the conversation screen applies it (one changed row of the room), prepending
// an older page while the user reads at the top, and the memory the open list
// holds; a stream of live messages through the signed-in conversation model to
// a painted frame of the list, in rooms of 100, 1,000, 2,000 and 10,000
// messages (see BM_LiveMessageToFrame). Each prints its budget beside what it
// measured.
#include "support/chat_data_fixture.h"

#include "base/ov_json.h"
#include "chat/room_messages.h"
#include "chat/room_state_providers.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "storage/local_message_store.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QLoggingCategory>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using BenchClock = std::chrono::steady_clock;

constexpr int kAckRoom = 10000;
constexpr int kScrollRoom = 2000;
constexpr int kPrependRoom = 10000;
constexpr int kOlderPage = 50;
constexpr double kOpenBudgetMs = 50;
constexpr double kScrollP95BudgetMs = 8;
constexpr double kAckBudgetMs = 1;
constexpr double kPrependBudgetMs = 16;

// One line per benchmark run, printed after all ran.
std::map<std::string, std::string>& summaries()
{
    static std::map<std::string, std::string> lines;
    return lines;
}

void summarize(const std::string& name, const char* format, double value, double budget)
{
    char line[200];
    std::snprintf(line, sizeof line, format, value, budget);
    summaries()[name] = line;
}

double msSince(BenchClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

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

const QList<ChatMessage>& cachedMessages(int count)
{
    static std::map<int, QList<ChatMessage>> lists;
    auto it = lists.find(count);
    if (it == lists.end()) it = lists.emplace(count, makeMessages(count, kOlderPage)).first;
    return it->second;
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

// The rows are the program's bubbles: the painter is the one installed, and the newest row was laid out by it.
bool drawnAsBubbles(MessageListView& view)
{
    auto* painter = dynamic_cast<BubbleRowPainter*>(&view.rowPainter());
    const int rows = view.listModel()->rowCount();
    return painter && rows > 0 && painter->cachedBubble(view.listModel()->keyAt(rows - 1)) != nullptr;
}

int bubbleLayouts(MessageListView& view)
{
    auto* painter = dynamic_cast<BubbleRowPainter*>(&view.rowPainter());
    return painter ? painter->layoutCount() : 0;
}

void BM_OpenRoomToFirstPaint(benchmark::State& state)
{
    const int size = int(state.range(0));
    const QList<ChatMessage>& messages = cachedMessages(size);
    {
        // What the first list of the process pays once (fonts, text shaping), with other messages.
        MessageListView warm;
        warm.resize(800, 600);
        warm.setRoomMessages(makeMessages(40, 900000));
        paintFrame(warm);
    }
    qint64 memory = 0;
    double totalMs = 0;
    int measured = 0;
    int layouts = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        const auto start = BenchClock::now();
        {
            MessageListView view;
            view.resize(800, 600);
            view.setRoomMessages(messages);
            paintFrame(view);
            const double ms = msSince(start);
            state.SetIterationTime(ms / 1000);
            totalMs += ms;
            if (!view.isAtBottom()) state.SkipWithError("the newest row is not in view");
            if (!drawnAsBubbles(view)) state.SkipWithError("the rows are not the program's bubbles");
            memory = std::max(memory, residentBytes() - before);
            measured = view.listDelegate()->measuredCount();
            layouts = bubbleLayouts(view);
        }
    }
    const double meanMs = totalMs / std::max<int64_t>(1, state.iterations());
    state.counters["rows"] = size;
    state.counters["measured_rows"] = measured;
    state.counters["bubble_layouts"] = layouts;
    state.counters["open_room_bytes"] = static_cast<double>(memory);
    state.counters["budget_ms"] = kOpenBudgetMs;
    summarize("open " + std::to_string(size),
              ("open " + std::to_string(size) + " rows: %.1f ms (budget %.0f ms)").c_str(), meanMs, kOpenBudgetMs);
}
BENCHMARK(BM_OpenRoomToFirstPaint)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The toolkit's own floor for showing a room: the same messages in a plain
// QListView over a QAbstractListModel that shares the list, a delegate that
// draws one line of text per row and rows of one height.
class PlainMessageModel : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_messages.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return m_messages.at(index.row()).text;
    }
    void setMessages(const QList<ChatMessage>& messages)
    {
        beginResetModel();
        m_messages = messages;
        endResetModel();
    }

private:
    QList<ChatMessage> m_messages;
};

class PlainLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), 40};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->drawText(option.rect.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data().toString().left(200));
    }
};

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Turns the event loop until the widget has painted once (the window's first frame).
bool waitForFirstPaint(QWidget& widget, PaintCounter& counter)
{
    for (int turn = 0; turn < 1000 && counter.paints == 0; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return counter.paints > 0 && widget.isVisible();
}

// A room opened as the conversation screen opens it: a new list is given the
// room's messages and shown, timed to its first painted frame.
double openWithProgramPainter(const QList<ChatMessage>& messages, bool& ok)
{
    const auto start = BenchClock::now();
    MessageListView view;
    view.resize(800, 600);
    view.setRoomMessages(messages);
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    view.show();
    ok = waitForFirstPaint(*view.viewport(), counter);
    const double ms = msSince(start);
    ok = ok && view.isAtBottom() && drawnAsBubbles(view);
    view.viewport()->removeEventFilter(&counter);
    return ms;
}

double openWithPlainList(const QList<ChatMessage>& messages, bool& ok)
{
    const auto start = BenchClock::now();
    QListView view;
    PlainMessageModel model;
    PlainLineDelegate delegate;
    view.setUniformItemSizes(true);
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.resize(800, 600);
    model.setMessages(messages);
    view.scrollToBottom();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    view.show();
    ok = waitForFirstPaint(*view.viewport(), counter);
    const double ms = msSince(start);
    const QModelIndex last = model.index(model.rowCount() - 1);
    ok = ok && view.viewport()->rect().intersects(view.visualRect(last));
    view.viewport()->removeEventFilter(&counter);
    return ms;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Opening a long room in a shown window to its first painted frame, beside the
// plain list's floor for the same messages in the same run. Each iteration
// opens both, in turns (the program first in every other one), so a change of
// the machine's load falls on both sides alike.
void BM_OpenLongRoomShown(benchmark::State& state)
{
    const int size = int(state.range(0));
    const QList<ChatMessage>& messages = cachedMessages(size);
    {
        // What the first list of the process pays once (fonts, text shaping, the window system).
        bool ok = false;
        openWithProgramPainter(makeMessages(40, 900000), ok);
        openWithPlainList(makeMessages(40, 900000), ok);
    }
    std::vector<double> program;
    std::vector<double> plain;
    int turn = 0;
    for (auto _ : state) {
        bool programOk = false;
        bool plainOk = false;
        double programMs = 0;
        if (turn++ % 2 == 0) {
            programMs = openWithProgramPainter(messages, programOk);
            plain.push_back(openWithPlainList(messages, plainOk));
        } else {
            plain.push_back(openWithPlainList(messages, plainOk));
            programMs = openWithProgramPainter(messages, programOk);
        }
        program.push_back(programMs);
        state.SetIterationTime(programMs / 1000);
        if (!programOk) state.SkipWithError("the list did not paint its newest bubbles");
        if (!plainOk) state.SkipWithError("the plain list did not paint its newest row");
    }
    const double programMedian = median(program);
    const double plainMedian = median(plain);
    const auto spread = [](const std::vector<double>& values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return values.empty() ? 0.0 : *high - *low;
    };
    state.counters["rows"] = size;
    state.counters["median_ms"] = programMedian;
    state.counters["spread_ms"] = spread(program);
    state.counters["plain_median_ms"] = plainMedian;
    state.counters["plain_spread_ms"] = spread(plain);
    state.counters["budget_ms"] = kOpenBudgetMs;
    char line[300];
    std::snprintf(line, sizeof line,
                  "open %d rows, shown, to the first frame: median %.1f ms (spread %.1f), plain list %.1f ms "
                  "(spread %.1f) (budget %.0f ms)",
                  size, programMedian, spread(program), plainMedian, spread(plain), kOpenBudgetMs);
    summaries()["open shown " + std::to_string(size)] = line;
}
BENCHMARK(BM_OpenLongRoomShown)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// One wheel notch upwards per frame, from the newest row up and round again
// from the bottom at the top, in a room larger than the painter's cache.
void BM_ScrollFrame(benchmark::State& state)
{
    MessageListView view;
    view.resize(800, 600);
    view.setRoomMessages(cachedMessages(kScrollRoom));
    paintFrame(view);
    if (!drawnAsBubbles(view)) state.SkipWithError("the rows are not the program's bubbles");
    QScrollBar* bar = view.verticalScrollBar();
    const int measuredBefore = view.listDelegate()->measuredCount();
    const int layoutsBefore = bubbleLayouts(view);
    std::vector<double> frames;
    for (auto _ : state) {
        const auto start = BenchClock::now();
        int next = bar->value() - 120;
        if (next < 0) next = bar->maximum();
        bar->setValue(next);
        paintFrame(view);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        frames.push_back(ms);
    }
    if (frames.empty()) return;
    std::sort(frames.begin(), frames.end());
    const auto at = [&](double q) { return frames[std::min(frames.size() - 1, size_t(q * frames.size()))]; };
    const double count = static_cast<double>(frames.size());
    state.counters["rows"] = kScrollRoom;
    // The rows the painter keeps laid out (the room is larger).
    auto* painter = dynamic_cast<BubbleRowPainter*>(&view.rowPainter());
    state.counters["painter_cache_rows"] = painter ? painter->cachedCount() : 0;
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["budget_p95_ms"] = kScrollP95BudgetMs;
    state.counters["measured_per_frame"] = (view.listDelegate()->measuredCount() - measuredBefore) / count;
    state.counters["layouts_per_frame"] = (bubbleLayouts(view) - layoutsBefore) / count;
    char line[200];
    std::snprintf(line, sizeof line, "scroll %d rows, one frame: p50 %.2f ms, p95 %.2f ms (budget p95 %.0f ms)",
                  kScrollRoom, at(0.50), at(0.95), kScrollP95BudgetMs);
    summaries()["scroll"] = line;
}
BENCHMARK(BM_ScrollFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1200);

// Counts what the list's viewport repaints.
class PaintedArea : public QObject
{
public:
    qint64 pixels = 0;
    int events = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                pixels += qint64(rect.width()) * rect.height();
            ++events;
        }
        return false;
    }
};

// A pending own message becomes sent: the room's change of one row, applied
// as the conversation screen applies it, and the repaint that follows, in a
// shown list.
void BM_AckOneRow(benchmark::State& state)
{
    MessageListView view;
    view.resize(800, 600);
    QList<ChatMessage> room = cachedMessages(kAckRoom);
    const int last = static_cast<int>(room.size()) - 1;
    room[last].clientMid = QStringLiteral("c1");
    room[last].isMe = true;
    room[last].status = MessageStatus::pending;
    view.setRoomMessages(room);
    view.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (!drawnAsBubbles(view)) state.SkipWithError("the rows are not the program's bubbles");
    PaintedArea painted;
    view.viewport()->installEventFilter(&painted);
    const int measuredBefore = view.listDelegate()->measuredCount();
    const int layoutsBefore = bubbleLayouts(view);
    bool sent = false;
    double totalMs = 0;
    for (auto _ : state) {
        sent = !sent;
        room[last].status = sent ? MessageStatus::sent : MessageStatus::pending;
        RoomChange change;
        change.steps << RoomChange::Step{RoomChange::Kind::changed, last, 1, {room[last]}};
        const auto start = BenchClock::now();
        view.applyRoomChange(change, room);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(view.window(), QEvent::UpdateRequest);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        totalMs += ms;
    }
    const double acks = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    const double rowPixels =
        static_cast<double>(view.visualRect(view.listModel()->index(last)).height()) * view.viewport()->width();
    state.counters["rows"] = kAckRoom;
    state.counters["measured_per_ack"] = (view.listDelegate()->measuredCount() - measuredBefore) / acks;
    state.counters["layouts_per_ack"] = (bubbleLayouts(view) - layoutsBefore) / acks;
    state.counters["repainted_rows_per_ack"] = rowPixels > 0 ? painted.pixels / rowPixels / acks : 0;
    state.counters["budget_ms"] = kAckBudgetMs;
    summarize("ack", "ack in 10000 rows: %.3f ms (budget %.0f ms)", totalMs / acks, kAckBudgetMs);
    view.viewport()->removeEventFilter(&painted);
}
BENCHMARK(BM_AckOneRow)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The user reads at the top of a long room and pages back: each older page
// arrives as the room's insert at its first row while the list is scrolled to
// the top. The row that was on top stays where it was. The first page also
// moves the list's rows once to make room above them (first_ms).
void BM_PrependOlderPage(benchmark::State& state)
{
    MessageListView view;
    view.resize(800, 600);
    // The room's own list, as the conversation model holds it (changed by the model before the view).
    QList<ChatMessage> room = makeMessages(kPrependRoom, kOlderPage * 1000);
    view.setRoomMessages(room);
    view.setFollowBottom(false);
    paintFrame(view);
    double drift = 0;
    double totalMs = 0;
    double firstMs = -1;
    int measured = 0;
    int page = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        view.verticalScrollBar()->setValue(0);
        paintFrame(view);
        const QString key = view.listModel()->keyAt(0);
        // The row on top keeps its bubble (bottom edge) in place: its top may change when it continues a group.
        const int bottomBefore = view.visualRect(view.listModel()->index(0)).bottom();
        const int measuredBefore = view.listDelegate()->measuredCount();
        --page;
        const QList<ChatMessage> older = makeMessages(kOlderPage, kOlderPage * page);
        RoomChange change;
        change.steps << RoomChange::Step{RoomChange::Kind::inserted, 0, kOlderPage, older};
        room = older + room;
        state.ResumeTiming();
        const auto start = BenchClock::now();
        view.applyRoomChange(change, room);
        paintFrame(view);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        totalMs += ms;
        if (firstMs < 0) firstMs = ms;
        state.PauseTiming();
        measured = std::max(measured, view.listDelegate()->measuredCount() - measuredBefore);
        const int row = view.listModel()->rowOfKey(key);
        drift = std::max(
            drift,
            row < 0 ? 1e9 : std::abs(view.visualRect(view.listModel()->index(row)).bottom() - bottomBefore) * 1.0);
        state.ResumeTiming();
    }
    state.counters["rows"] = kPrependRoom;
    state.counters["anchor_drift_px"] = drift;
    state.counters["measured_rows_max"] = measured;
    state.counters["first_ms"] = firstMs;
    state.counters["budget_ms"] = kPrependBudgetMs;
    summarize("prepend", "prepend 50 older rows to 10000: %.1f ms (budget %.0f ms), anchor drift must be 0",
              totalMs / std::max<int64_t>(1, state.iterations()), kPrependBudgetMs);
    if (drift != 0) state.SkipWithError("the row on top moved");
}
BENCHMARK(BM_PrependOlderPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
    const QString room = ChatRoomIds::roomIdFromUid(kPeer);
    ChatDataService& model = ChatDataService::instance();
    model.resetForTests();
    g_fixture->beginSession(); // a fresh sequence synchronisation
    {
        // Nothing but the model holds the room's list, as after a page load.
        QList<ChatMessage> base = makeMessages(size);
        for (ChatMessage& message : base)
            message.senderUid = message.isMe ? g_fixture->uid() : kPeer;
        model.history().setMessages(room, base);
    }
    settleStore();
    MessageListView view;
    view.resize(800, 600);
    RoomView wiring(room, view);
    paintFrame(view);
    qint64 mid = 5'000'000;
    double firstUs = -1;
    const int layoutsBefore = bubbleLayouts(view);
    const int measuredBefore = view.listDelegate()->measuredCount();
    for (auto _ : state) {
        ++mid;
        const OvJson message{{"event", "message.plain"},
                             {"sender", "U" + std::to_string(kPeer)},
                             {"mid", mid},
                             {"content", "a live message " + std::to_string(mid)},
                             {"time_stamp", 1800000000 + mid}};
        const auto start = Clock::now();
        model.live().handleWsEvent(ChatWsEvent{QStringLiteral("MESSAGE.NEW"), message});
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
        const QList<ChatMessage>* list = model.cache().find(room);
        if (list && list->size() > size && list->last().mid == mid) {
            // A copy of the message only: a copy of the list would make the next change copy the whole list.
            const ChatMessage last = list->last();
            model.history().deleteLocalMessage(room, last);
        }
        settleStore();
    }
    state.counters["room_messages"] = size;
    // The first message of the stream: in the long room it pays the first trim.
    state.counters["first_us"] = firstUs;
    state.counters["rows_at_end"] = view.listModel()->rowCount();
    const double messages = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["layouts_per_message"] = (bubbleLayouts(view) - layoutsBefore) / messages;
    state.counters["measured_per_message"] = (view.listDelegate()->measuredCount() - measuredBefore) / messages;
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

QtMessageHandler g_otherNotes = nullptr;

// The offscreen platform's note on every shown window says nothing about the list.
void quietPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(u"propagateSizeHints")) return;
    if (g_otherNotes)
        g_otherNotes(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_otherNotes = qInstallMessageHandler(quietPlatformNotes);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    g_fixture = std::make_unique<chatdata::Fixture>();
    if (!g_fixture->start()) return 1;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nTestServer*=false"));
    // The program's lists draw their rows as message bubbles (see conversation_screens.cpp).
    MessageRowPainter::install([] { return std::make_unique<BubbleRowPainter>(); });
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [name, line] : summaries())
        std::printf("%s\n", line.c_str());
    g_fixture.reset();
    benchmark::Shutdown();
    return 0;
}
