/*
 * Finds holes in the numbered message streams of chat rooms and fetches what is absent.
 * observeMessage() compares a live sequence with the room's baseline in m_lastSeq; a narrow gap is
 * queued and repaired by _syncMissing(), a wide one is marked in m_unpagedFrom and paged in by
 * _syncRoomIncremental(). m_syncing keeps these two from running at once in one room. Fetched
 * pages collect between _beginSync() and the outermost _endSync(), which passes them to the
 * handler and then stores the sync point. Queues, marks and counters live in memory; sync points
 * and the full-sync rooms go to the local store.
 */
#include "chat/message_sync_service.h"

#include "api/ov_api_client.h"
#include "base/while_alive.h"
#include "chat/session_foundation.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "session/session_clock.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>

#include <algorithm>
#include <coroutine>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcMessageSync, "MessageSyncService")

namespace {

// Suspends the awaiting coroutine until the clock's timer fires.
class ClockDelay
{
public:
    ClockDelay(SessionClock& clock, std::chrono::milliseconds delay) : m_clock(clock), m_delay(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_timer = m_clock.startTimer(m_delay, [handle] { handle.resume(); });
    }
    void await_resume() noexcept {}

private:
    SessionClock& m_clock;
    std::chrono::milliseconds m_delay;
    std::unique_ptr<SessionTimer> m_timer;
};

QString setText(QList<qint64> seqs)
{
    std::sort(seqs.begin(), seqs.end());
    QStringList parts;
    for (qint64 seq : seqs)
        parts << QString::number(seq);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QList<qint64> sortedList(const QSet<qint64>& set)
{
    QList<qint64> list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

void logGapSyncFailure(const QString& roomId, const QString& failure)
{
    qCCritical(lcMessageSync).noquote() << "MessageSyncService gap sync failed for " + roomId << failure;
}

} // namespace

MessageSyncService::MessageSyncService(const SessionFoundation& foundation)
    : m_auth(foundation.auth), m_api(foundation.api), m_clock(foundation.clock)
{}

MessageSyncService::~MessageSyncService() = default;

std::optional<MessageSyncService::Credentials> MessageSyncService::credentials() const
{
    const std::optional<qint64> uid = m_auth.uid();
    const std::optional<QString> password = m_auth.password();
    if (!uid || !password) return std::nullopt;
    return Credentials{*uid, *password};
}

// Walks runs of consecutive numbers: 4, 5, 6, 9 become the range 4 to 6 and the single 9. The
// input must be ascending without duplicates, since a repeated number ends a run. An empty list
// gives two empty lists.
MessageSyncService::CompressedSequences MessageSyncService::compressMissingRanges(const QList<qint64>& sortedSeqs)
{
    CompressedSequences out;
    qsizetype i = 0;
    while (i < sortedSeqs.size()) {
        qsizetype j = i;
        while (j + 1 < sortedSeqs.size() && sortedSeqs[j + 1] == sortedSeqs[j] + 1)
            ++j;
        if (j > i)
            out.ranges.append(OvSequenceRange{sortedSeqs[i], sortedSeqs[j]});
        else
            out.singles.append(sortedSeqs[i]);
        i = j + 1;
    }
    return out;
}

// --- sequences ------------------------------------------------------------------

bool MessageSyncService::isFullSyncRoom(const QString& roomId) const
{
    // The setting is read on every call, so a change takes effect at once. Any mode other than
    // "browsing" counts as full.
    const QString mode =
        SettingsService::instance().getValue<QString>(QStringLiteral("syncMode"), QStringLiteral("full"));
    if (mode == u"browsing") return m_fullSyncRooms.contains(roomId) || m_currentRoom == roomId;
    return true;
}

void MessageSyncService::observeMessage(const QString& roomId, const ChatMessage& message)
{
    if (!message.roomSeq || *message.roomSeq <= 0) return;
    const qint64 seq = *message.roomSeq;
    const auto known = m_lastSeq.constFind(roomId);
    // The first sequence seen cannot show a gap, so it becomes the baseline. The live mark records
    // that it came from a live message and that earlier ones may be absent; a stored point or the
    // conversation list's sequence is compared with it later.
    if (known == m_lastSeq.constEnd()) {
        m_lastSeq.insert(roomId, seq);
        m_liveBaselines.insert(roomId);
        return;
    }
    const qint64 last = *known;
    if (last >= seq) return;
    // With a baseline of 10 and a new sequence of 14 the width is 3, and 11 to 13 are queued. In a
    // room that is not fully synced the gap is passed over and the baseline simply moves up.
    if (isFullSyncRoom(roomId) && last + 1 < seq) {
        const qint64 width = seq - last - 1;
        if (width > kMaxEnumeratedGap || queuedTotal() + width > kMaxQueuedSeqs) {
            // Too wide to hold as single sequences, or the queues are full: page
            // through it from the old baseline instead. Until a sync has done so,
            // the gap stays marked, so a failed page-in is taken up again.
            if (m_syncing.contains(roomId)) return; // the baseline stays, so the gap is seen again
            // A mark already set is at or below this baseline, which never goes down, so it covers
            // the new gap as well.
            if (!m_unpagedFrom.contains(roomId)) m_unpagedFrom.insert(roomId, last);
            _pageInGap(roomId, width);
        } else {
            QSet<qint64>& queue = m_queued[roomId];
            const QSet<qint64> forgotten = m_forgotten.value(roomId);
            for (qint64 s = last + 1; s < seq; ++s) {
                if (!forgotten.contains(s)) queue.insert(s);
            }
            // operator[] created the entry; if all the sequences were forgotten it must go, as
            // resyncAfterReconnect() takes a key in m_queued for a room with gaps.
            if (queue.isEmpty()) m_queued.remove(roomId);
            // QCoro tasks start running at the call, so the request is made with the old baseline,
            // before registerRoomSeq() below raises it.
            _syncMissing(roomId);
        }
    }
    registerRoomSeq(roomId, seq);
}

void MessageSyncService::registerRoomSeq(const QString& roomId, qint64 seq)
{
    if (seq <= 0) return;
    const auto known = m_lastSeq.constFind(roomId);
    if (known != m_lastSeq.constEnd() && *known >= seq) return;
    m_lastSeq.insert(roomId, seq);
}

// A room without a baseline gets the stored point as its baseline; a known one is raised if the
// point is higher. The mark that may be set starts no request: the next incremental sync picks it
// up.
void MessageSyncService::restoreSyncPoint(const QString& roomId, qint64 seq)
{
    if (seq <= 0) return;
    _syncFromPointBelowLiveBaseline(roomId, seq, "the stored point");
    registerRoomSeq(roomId, seq);
}

bool MessageSyncService::_syncFromPointBelowLiveBaseline(const QString& roomId, qint64 seq, const char* point)
{
    const std::optional<qint64> last = lastSeqOf(roomId);
    // The live mark is taken off on the first comparison, whatever the outcome, so a later point
    // is not measured against it. Live baseline 20 and point 15 mean that 16 to 19 may be absent,
    // and the room is marked from 15. Point 19 leaves no hole, because 20 follows directly.
    if (!m_liveBaselines.remove(roomId) || !last || *last <= seq + 1 || !isFullSyncRoom(roomId)) return false;
    qCInfo(lcMessageSync).noquote() << QStringLiteral("MessageSyncService: %1 was learnt live at %2, %3 is %4; "
                                                      "syncing from it")
                                           .arg(roomId)
                                           .arg(*last)
                                           .arg(QLatin1String(point))
                                           .arg(seq);
    const auto from = m_unpagedFrom.constFind(roomId);
    if (from == m_unpagedFrom.constEnd() || *from > seq) m_unpagedFrom.insert(roomId, seq);
    return true;
}

std::optional<qint64> MessageSyncService::lastSeqOf(const QString& roomId) const
{
    const auto known = m_lastSeq.constFind(roomId);
    if (known == m_lastSeq.constEnd()) return std::nullopt;
    return *known;
}

// Drops a sequence from the queue and, while there is space, remembers it, so that neither a new
// gap nor the requeueing after a failed batch brings it back.
void MessageSyncService::forgetMissingSeq(const QString& roomId, qint64 seq)
{
    if (seq <= 0) return;
    if (auto queue = m_queued.find(roomId); queue != m_queued.end()) {
        queue->remove(seq);
        if (queue->isEmpty()) m_queued.erase(queue);
    }
    _forget(roomId, seq);
}

void MessageSyncService::_forget(const QString& roomId, qint64 seq)
{
    if (m_forgotten.value(roomId).contains(seq)) return;
    if (forgottenTotal() >= kMaxForgottenSeqs) {
        // What lies at or below a room's known sequence is never queued again anyway.
        for (const QString& room : m_forgotten.keys())
            _pruneForgotten(room);
        if (forgottenTotal() >= kMaxForgottenSeqs) {
            // The flag limits the warning to one until a sequence can be stored again. The
            // sequence itself is not remembered here and may be queued again.
            if (!m_forgottenFull) {
                qCWarning(lcMessageSync).noquote()
                    << "MessageSyncService: too many permanently missing seqs, no longer remembering more (from " +
                           QString::number(seq) + " in " + roomId + ")";
            }
            m_forgottenFull = true;
            return;
        }
    }
    m_forgottenFull = false;
    m_forgotten[roomId].insert(seq);
}

void MessageSyncService::_pageInGap(const QString& roomId, qint64 width)
{
    qCInfo(lcMessageSync).noquote()
        << QStringLiteral("MessageSyncService: gap of %1 seqs in %2, paging it in").arg(width).arg(roomId);
    // The incremental sync reads the old baseline before any wait.
    _syncRoomIncremental(roomId);
}

qsizetype MessageSyncService::queuedTotal() const
{
    qsizetype total = 0;
    for (const QSet<qint64>& queue : m_queued)
        total += queue.size();
    for (const QList<qint64>& inFlight : m_inFlight)
        total += inFlight.size();
    return total;
}

std::optional<qint64> MessageSyncService::_lowestUnresolved(const QString& roomId) const
{
    std::optional<qint64> lowest;
    const auto lower = [&lowest](qint64 seq) {
        if (!lowest || seq < *lowest) lowest = seq;
    };
    for (qint64 seq : m_queued.value(roomId))
        lower(seq);
    for (qint64 seq : m_inFlight.value(roomId))
        lower(seq);
    // The mark holds the last sequence known before the gap, so the first absent one is the mark
    // plus 1. Queued and in-flight sequences are already exact.
    if (const auto from = m_unpagedFrom.constFind(roomId); from != m_unpagedFrom.constEnd()) lower(*from + 1);
    return lowest;
}

qsizetype MessageSyncService::forgottenTotal() const
{
    qsizetype total = 0;
    for (const QSet<qint64>& forgotten : m_forgotten)
        total += forgotten.size();
    return total;
}

void MessageSyncService::_pruneForgotten(const QString& roomId)
{
    const auto forgotten = m_forgotten.find(roomId);
    if (forgotten == m_forgotten.end()) return;
    const std::optional<qint64> last = lastSeqOf(roomId);
    if (!last) return;
    forgotten->removeIf([&](qint64 seq) { return seq <= *last; });
    if (forgotten->isEmpty()) m_forgotten.erase(forgotten);
}

// --- gap repair -----------------------------------------------------------------

QCoro::Task<> MessageSyncService::_pause(std::chrono::milliseconds delay)
{
    co_await ClockDelay(m_clock, delay);
}

// Works through the room's queue in ascending batches, with several pages per batch if needed. The
// room id is taken by value because a reference could dangle once the caller's string is gone
// during a wait.
QCoro::Task<> MessageSyncService::_syncMissing(QString roomId)
{
    if (m_queued.value(roomId).isEmpty() || m_syncing.contains(roomId)) co_return;
    const std::optional<Credentials> auth = credentials();
    if (!auth) co_return;

    m_syncing.insert(roomId);
    _beginSync(roomId);
    while (true) {
        // Read again for each batch, since observeMessage() can add to the queue while a request
        // is waiting.
        QList<qint64> queued = sortedList(m_queued.value(roomId));
        if (queued.isEmpty()) break;
        QList<qint64> batch = queued.mid(0, kGapBatchSize);
        const QList<qint64> rest = queued.mid(kGapBatchSize);
        if (rest.isEmpty())
            m_queued.remove(roomId);
        else
            m_queued.insert(roomId, QSet<qint64>(rest.cbegin(), rest.cend()));
        // The batch stays visible here after leaving the queue, so the cap on queuedTotal() and
        // the floor from _lowestUnresolved() still take it into account.
        m_inFlight.insert(roomId, batch);

        bool failed = false;
        bool more = true;
        while (!batch.isEmpty() && more) {
            const CompressedSequences compressed = compressMissingRanges(batch);
            const qint64 last = m_lastSeq.value(roomId, 0);
            const ApiResult<OvMessageSyncBatch> synced = co_await whileAlive(
                this, m_api.messages().syncMessages(auth->uid, auth->password, roomId, std::nullopt, last, kPageLimit,
                                                    compressed.ranges, compressed.singles));
            if (!synced.ok()) {
                logGapSyncFailure(roomId, synced.error().message);
                failed = true;
                break;
            }
            const OvMessageSyncBatch& reply = *synced;
            if (!reply.messages.isEmpty()) {
                _processMessages(roomId, reply.messages);
                _recordSyncBatch(roomId, int(reply.messages.size()));
            }
            bool progressed = false;
            for (const ChatMessage& message : reply.messages) {
                if (!message.roomSeq) continue;
                registerRoomSeq(roomId, *message.roomSeq);
                // removeAll() stands first so that it runs for each message; behind a true
                // progressed it would be skipped by short-circuit evaluation.
                progressed = batch.removeAll(*message.roomSeq) > 0 || progressed;
            }
            QList<qint64> dropped;
            // Asked for 11 to 13, with 11 delivered and currentSeq 13: 12 is below 13 and given
            // up, while 13 itself stays in the batch. If no more pages follow, 13 goes back to the
            // queue and a retry is scheduled.
            for (qint64 seq : std::as_const(batch)) {
                if (seq < reply.currentSeq) dropped.append(seq);
            }
            if (!dropped.isEmpty()) {
                qCInfo(lcMessageSync).noquote()
                    << "MessageSyncService: dropped permanently missing seqs " + setText(dropped) + " in " + roomId;
                for (qint64 seq : std::as_const(dropped)) {
                    batch.removeAll(seq);
                    _forget(roomId, seq);
                }
            }
            m_inFlight.insert(roomId, batch);
            if (!batch.isEmpty() && !reply.hasMore) {
                failed = true;
                break;
            }
            // A page that delivers none of the wanted sequences could lead to the same request
            // again and again, so the batch counts as failed instead.
            if (reply.hasMore && !progressed && !batch.isEmpty()) {
                logGapSyncFailure(roomId, "Gap sync did not advance for " + roomId);
                failed = true;
                break;
            }
            m_silentFailures.remove(roomId);
            more = reply.hasMore;
            if (more) {
                co_await whileAlive(this, _pause(kPagePause));
            }
        }
        m_inFlight.remove(roomId);
        if (!failed) continue;

        // forgetMissingSeq() may have run during a wait; what it gave up must not return to the
        // queue.
        const QSet<qint64> forgotten = m_forgotten.value(roomId);
        QSet<qint64>& queue = m_queued[roomId];
        for (qint64 seq : std::as_const(batch)) {
            if (!forgotten.contains(seq)) queue.insert(seq);
        }
        if (queue.isEmpty()) m_queued.remove(roomId);
        _scheduleRetry(roomId);
        break;
    }

    // Freed before _endSync(), whose handler and signal can start a new sync for this room; with
    // the mark still set it would be turned away.
    m_syncing.remove(roomId);
    if (m_queued.value(roomId).isEmpty()) {
        m_queued.remove(roomId);
        m_retryCounts.remove(roomId);
    }
    _pruneForgotten(roomId);
    _endSync(roomId);
}

void MessageSyncService::_scheduleRetry(const QString& roomId)
{
    if (m_retryTimers.count(roomId)) return;
    const int count = m_retryCounts.value(roomId) + 1;
    m_retryCounts.insert(roomId, count);
    if (count > kMaxRetries) {
        qCWarning(lcMessageSync).noquote()
            << "MessageSyncService: retry limit reached for " + roomId + ", will retry on next reconnect or room entry";
        // The queue is kept, and with the counter gone the next failure starts again from the
        // shortest delay.
        m_retryCounts.remove(roomId);
        return;
    }
    // Doubles per attempt: the base delay times 1, 2, 4 and so on, up to kRetryMaxDelay. The check
    // above bounds the shift.
    const std::chrono::milliseconds delay =
        std::min<std::chrono::milliseconds>(kRetryBaseDelay * (qint64(1) << (count - 1)), kRetryMaxDelay);
    m_retryDelays.insert(roomId, delay.count());
    m_retryTimers[roomId] = m_clock.startTimer(delay, [this, roomId] {
        m_retryTimers.erase(roomId);
        m_retryDelays.remove(roomId);
        _syncMissing(roomId);
    });
}

// --- incremental sync -----------------------------------------------------------

QCoro::Task<bool> MessageSyncService::syncRoomFromMid(QString roomId, qint64 lastMid)
{
    const bool result = co_await _syncRoomIncremental(roomId, lastMid);
    co_return result;
}

// Pages forward from the baseline, or from an older mark, until the server reports no more.
// Returns false as well when nothing was tried: the room is busy, the credentials are absent, or
// there is neither a baseline nor lastMid. silent leaves the visible progress alone.
QCoro::Task<bool> MessageSyncService::_syncRoomIncremental(QString roomId, std::optional<qint64> lastMid, bool silent)
{
    if (m_syncing.contains(roomId)) co_return false;
    const std::optional<Credentials> auth = credentials();
    if (!auth) co_return false;
    if (!m_lastSeq.contains(roomId) && !lastMid) {
        qCInfo(lcMessageSync).noquote() << "MessageSyncService: skip incremental sync for " + roomId + " (no baseline)";
        co_return false;
    }

    m_syncing.insert(roomId);
    _beginSync(roomId, !silent);
    bool result = false;
    // Baseline 900 with a mark at 500 starts from 500, so the sequences between them are covered.
    qint64 cursor = m_lastSeq.value(roomId, 0);
    if (const auto from = m_unpagedFrom.constFind(roomId); from != m_unpagedFrom.constEnd())
        cursor = std::min(cursor, *from);
    // Tells afterwards which mark was dealt with: if restoreSyncPoint() lowers it to 300 while a
    // sync from 500 waits, the mark must stay for the next sync.
    const qint64 start = cursor;
    std::optional<QString> failure;
    std::optional<qint64> mid = lastMid;
    bool more = true;
    while (more) {
        const qint64 before = cursor;
        const ApiResult<OvMessageSyncBatch> synced = co_await whileAlive(
            this, m_api.messages().syncMessages(auth->uid, auth->password, roomId, mid, cursor, kPageLimit));
        if (!synced.ok()) {
            failure = synced.error().message;
            break;
        }
        const OvMessageSyncBatch& reply = *synced;
        if (!reply.messages.isEmpty()) {
            _processMessages(roomId, reply.messages);
            _recordSyncBatch(roomId, int(reply.messages.size()));
            for (const ChatMessage& message : reply.messages) {
                if (!message.roomSeq) continue;
                cursor = std::max(cursor, *message.roomSeq);
                _unqueue(roomId, *message.roomSeq);
            }
        } else if (lastMid && before == 0 && !reply.hasMore) {
            // A room still at 0 that got no messages takes the server's current sequence, so that
            // later gaps can be seen.
            cursor = reply.currentSeq;
        }
        more = reply.hasMore;
        // More pages are promised but the cursor stands still; another request would ask from the
        // same place.
        if (more && cursor <= before) {
            failure = "Message sync did not advance for " + roomId;
            break;
        }
        m_silentFailures.remove(roomId);
        if (more) {
            co_await whileAlive(this, _pause(kPagePause));
            mid.reset();
        }
    }
    // After a failure this sync moves neither the baseline nor the mark and holds no sync point.
    // Pages already received are still handed over by _endSync().
    if (failure) {
        qCCritical(lcMessageSync).noquote() << "MessageSyncService incremental sync failed for " + roomId << *failure;
    } else {
        if (cursor > 0) {
            registerRoomSeq(roomId, cursor);
            _holdSyncPoint(roomId, cursor);
        }
        // Everything above the start is in now, a gap to page in included.
        if (const auto from = m_unpagedFrom.constFind(roomId); from != m_unpagedFrom.constEnd() && *from >= start)
            m_unpagedFrom.erase(from);
        result = true;
    }
    // The mark is gone before _endSync() stores the held point; otherwise _saveSyncPoint() would
    // keep the point below a gap that is already filled.
    m_syncing.remove(roomId);
    _endSync(roomId, !silent);
    // A gap seen while this sync ran waited for it to end.
    if (!m_queued.value(roomId).isEmpty() && !m_retryTimers.count(roomId)) _syncMissing(roomId);
    co_return result;
}

void MessageSyncService::_unqueue(const QString& roomId, qint64 seq)
{
    const auto queue = m_queued.find(roomId);
    if (queue == m_queued.end()) return;
    queue->remove(seq);
    if (queue->isEmpty()) m_queued.erase(queue);
}

QCoro::Task<> MessageSyncService::silentSyncRoom(QString roomId)
{
    // After kMaxSilentFailures failures the room is left alone until a page fetched by another
    // sync, or a new baseline, clears the counter.
    if (!isFullSyncRoom(roomId) || m_syncing.contains(roomId) || !m_lastSeq.contains(roomId) ||
        m_silentFailures.value(roomId) >= kMaxSilentFailures)
        co_return;
    const bool ok = co_await _syncRoomIncremental(roomId, std::nullopt, true);
    if (ok)
        m_silentFailures.remove(roomId);
    else
        m_silentFailures.insert(roomId, m_silentFailures.value(roomId) + 1);
}

// Rooms are synced one after another, without duplicates: the caller's rooms first, then the
// current one, then those with a queued gap or a mark.
QCoro::Task<> MessageSyncService::resyncAfterReconnect(QStringList roomIds)
{
    QStringList targets;
    const auto add = [&targets](const QString& room) {
        if (!targets.contains(room)) targets.append(room);
    };
    for (const QString& room : std::as_const(roomIds))
        add(room);
    if (m_currentRoom) add(*m_currentRoom);
    QStringList queuedRooms = m_queued.keys() + m_unpagedFrom.keys();
    queuedRooms.sort();
    for (const QString& room : std::as_const(queuedRooms))
        add(room);

    const bool browsing = SettingsService::instance().getValue<QString>(QStringLiteral("syncMode"),
                                                                        QStringLiteral("full")) == u"browsing";
    for (const QString& room : std::as_const(targets)) {
        if (browsing && !m_fullSyncRooms.contains(room) && m_currentRoom != room) continue;
        co_await _syncMissing(room);
        // A gap that is still queued keeps the incremental sync back. A mark in m_unpagedFrom does
        // not count here, as that sync is what pages it in.
        if (hasPendingGapsFor(room)) continue;
        co_await _syncRoomIncremental(room);
    }
}

// --- baselines ------------------------------------------------------------------

QCoro::Task<> MessageSyncService::establishBaseline(QString roomId)
{
    if (m_lastSeq.contains(roomId)) co_return;
    const std::optional<Credentials> auth = credentials();
    if (!auth) co_return;

    _beginSync(roomId);
    // The reply's messages are not handed on; what counts is currentSeq. With 120 the baseline
    // becomes 120, and 120 is held until _endSync() stores it, while a live message that set a
    // higher baseline during the wait keeps it.
    const ApiResult<OvMessageSyncBatch> synced = co_await whileAlive(
        this, m_api.messages().syncMessages(auth->uid, auth->password, roomId, std::nullopt, 0, kBaselineLimit));
    if (!synced.ok()) {
        qCCritical(lcMessageSync).noquote()
            << "MessageSyncService baseline failed for " + roomId << synced.error().message;
    } else {
        const OvMessageSyncBatch& reply = *synced;
        m_silentFailures.remove(roomId);
        registerRoomSeq(roomId, reply.currentSeq);
        if (reply.currentSeq > 0) _holdSyncPoint(roomId, reply.currentSeq);
        // An empty room starts at 0: its first messages are then synchronised like any
        // others, instead of the first one seen (or the server's count after a
        // reconnect) becoming the baseline and those before it never being fetched.
        else if (!m_lastSeq.contains(roomId))
            m_lastSeq.insert(roomId, 0);
    }
    _endSync(roomId);
}

QCoro::Task<> MessageSyncService::adoptServerBaseline(QString roomId, qint64 seq)
{
    if (seq <= 0) co_return;
    // A live message that came before the list became the baseline: what lies
    // between the list's sequence and it never arrived.
    if (_syncFromPointBelowLiveBaseline(roomId, seq, "the conversation list's sequence")) co_return;
    // A baseline already known is left alone: raising it from 10 to 20 here would hide that 11 to
    // 20 were not fetched.
    if (m_lastSeq.contains(roomId)) co_return;
    registerRoomSeq(roomId, seq);
    co_await _saveSyncPoint(roomId, seq);
}

QCoro::Task<> MessageSyncService::_saveSyncPoint(QString roomId, qint64 seq)
{
    // A sequence still unresolved stays above the stored point, so that a sync
    // after a restart (which forgets the queues) fetches it again.
    if (const std::optional<qint64> unresolved = _lowestUnresolved(roomId); unresolved && *unresolved <= seq) {
        qCInfo(lcMessageSync).noquote() << QStringLiteral("MessageSyncService: sync point of %1 held at %2, below "
                                                          "the unresolved seq %3")
                                               .arg(roomId)
                                               .arg(*unresolved - 1)
                                               .arg(*unresolved);
        // With an unresolved 42 and a point of 50, 41 is stored. If 1 is unresolved the result is
        // 0, and nothing is written.
        seq = *unresolved - 1;
    }
    if (seq <= 0) co_return;
    try {
        co_await LocalMessageStore::instance().saveRoomSyncPoint(roomId, seq);
    } catch (const std::exception& error) {
        qCWarning(lcMessageSync).noquote()
            << "MessageSyncService: save sync point failed " + QString::fromUtf8(error.what());
    }
}

// --- full-sync rooms ------------------------------------------------------------

QCoro::Task<> MessageSyncService::markRoomFullySynced(QString roomId)
{
    if (m_fullSyncRooms.contains(roomId)) co_return;
    // Set before the write, so the room counts as fully synced during the wait and also if the
    // write fails.
    m_fullSyncRooms.insert(roomId);
    try {
        co_await LocalMessageStore::instance().setRoomSyncEnabled(roomId);
    } catch (const std::exception& error) {
        qCWarning(lcMessageSync).noquote()
            << "MessageSyncService: persist sync-enabled room failed " + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> MessageSyncService::loadFullSyncRooms()
{
    if (m_fullSyncRoomsLoaded) co_return;
    try {
        const QSet<QString> stored = co_await whileAlive(this, LocalMessageStore::instance().loadSyncEnabledRooms());
        // United rather than replaced, since markRoomFullySynced() can add rooms during the load.
        // The flag follows on success, so a failed load can be tried again.
        m_fullSyncRooms.unite(stored);
        m_fullSyncRoomsLoaded = true;
    } catch (const std::exception& error) {
        qCWarning(lcMessageSync).noquote()
            << "MessageSyncService: load sync-enabled rooms failed " + QString::fromUtf8(error.what());
    }
}

// --- entry bookkeeping and progress ----------------------------------------------

void MessageSyncService::recordEntrySync(const QString& roomId)
{
    m_entrySync.insert(roomId, m_clock.now());
}

bool MessageSyncService::isWithinSyncCooldown(const QString& roomId, std::chrono::milliseconds duration) const
{
    const auto at = m_entrySync.constFind(roomId);
    if (at == m_entrySync.constEnd()) return false;
    // The end is exclusive: with a duration of 5000 ms, 4999 ms is within the cooldown and 5000 ms
    // is not.
    return at->msecsTo(m_clock.now()) < duration.count();
}

bool MessageSyncService::hasPendingGapsFor(const QString& roomId) const
{
    return !m_queued.value(roomId).isEmpty();
}

bool MessageSyncService::isSyncingFor(const QString& roomId) const
{
    return m_visibleDepth.value(roomId) > 0;
}

int MessageSyncService::syncedCountFor(const QString& roomId) const
{
    return m_syncedCount.value(roomId);
}

int MessageSyncService::batchRoundFor(const QString& roomId) const
{
    return m_pageCount.value(roomId);
}

bool MessageSyncService::syncJustCompletedFor(const QString& roomId) const
{
    // Set when the outermost visible sync ends, whatever its outcome, and cleared by the hold
    // timer or the next visible sync.
    return m_completedAt.contains(roomId);
}

void MessageSyncService::_holdSyncPoint(const QString& roomId, qint64 seq)
{
    // The room's pages are held until its outermost sync ends, and only then handed
    // over and stored: a point stored before them would let a crash in between skip
    // them. The highest point of the nested syncs is stored right after them.
    m_heldSyncPoints[roomId] = std::max(m_heldSyncPoints.value(roomId), seq);
}

void MessageSyncService::_processMessages(const QString& roomId, const QList<ChatMessage>& messages)
{
    // The sync coroutines call _beginSync() first, so their pages wait here and reach the handler
    // in one list.
    if (m_activeDepth.contains(roomId))
        m_pending[roomId].append(messages);
    else
        _handOver(roomId, messages);
}

void MessageSyncService::_handOver(const QString& roomId, const QList<ChatMessage>& messages)
{
    if (!m_syncedHandler) return;
    // An exception must not escape into _endSync(), which still has a sync point to store and a
    // visible depth to lower.
    try {
        m_syncedHandler(roomId, messages);
    } catch (const std::exception& error) {
        qCWarning(lcMessageSync).noquote() << "MessageSyncService: synced messages of " + roomId +
                                                  " were not taken: " + QString::fromUtf8(error.what());
    }
}

// Depths are counted because syncs of a room can overlap: establishBaseline() does not check
// m_syncing. The visible depth is separate, so a silent sync shows no progress.
void MessageSyncService::_beginSync(const QString& roomId, bool visible)
{
    m_activeDepth[roomId] += 1;
    if (visible) {
        m_visibleDepth[roomId] += 1;
        m_syncedCount.insert(roomId, 0);
        m_pageCount.insert(roomId, 0);
        m_completedAt.remove(roomId);
        m_completionTimers.erase(roomId);
    }
    Q_EMIT changed();
}

// visible must match the value given to _beginSync(), or the visible depth no longer adds up.
void MessageSyncService::_endSync(const QString& roomId, bool visible)
{
    if (m_activeDepth.value(roomId) <= 1) {
        // The depth and the pending list are cleared before the handler runs, so a sync it starts
        // collects its own pages.
        m_activeDepth.remove(roomId);
        const QList<ChatMessage> pending = m_pending.take(roomId);
        if (!pending.isEmpty()) _handOver(roomId, pending);
        const auto held = m_heldSyncPoints.constFind(roomId);
        if (held != m_heldSyncPoints.constEnd()) {
            const qint64 seq = held.value();
            m_heldSyncPoints.erase(held);
            _saveSyncPoint(roomId, seq);
        }
    } else {
        m_activeDepth[roomId] -= 1;
    }
    if (visible) {
        if (m_visibleDepth.value(roomId) <= 1) {
            m_visibleDepth.remove(roomId);
            m_completedAt.insert(roomId, m_clock.now());
            m_completionTimers[roomId] = m_clock.startTimer(kCompletedHold, [this, roomId] {
                m_completedAt.remove(roomId);
                m_completionTimers.erase(roomId);
                Q_EMIT changed();
            });
        } else {
            m_visibleDepth[roomId] -= 1;
        }
    }
    Q_EMIT changed();
}

void MessageSyncService::_recordSyncBatch(const QString& roomId, int count)
{
    // Two pages of 50 and 20 messages give a count of 70 and 2 rounds; without a visible sync
    // nothing is counted.
    if (m_visibleDepth.value(roomId) <= 0) return;
    m_syncedCount[roomId] += count;
    m_pageCount[roomId] += 1;
    Q_EMIT changed();
}

QList<qint64> MessageSyncService::queuedMissingFor(const QString& roomId) const
{
    return sortedList(m_queued.value(roomId));
}

std::optional<std::chrono::milliseconds> MessageSyncService::retryDelayFor(const QString& roomId) const
{
    // An entry exists while a retry timer is waiting; it is removed when the timer fires.
    const auto it = m_retryDelays.constFind(roomId);
    if (it == m_retryDelays.constEnd()) return std::nullopt;
    return std::chrono::milliseconds(*it);
}

QList<qint64> MessageSyncService::forgottenFor(const QString& roomId) const
{
    return sortedList(m_forgotten.value(roomId));
}
