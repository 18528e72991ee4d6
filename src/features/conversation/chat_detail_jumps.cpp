/*
 * Moves a conversation's message list to a given message and blinks the row it lands on. A quote
 * tap looks at the loaded rows alone; a jump looks there first and then pulls older history page
 * by page through the room controller until the message turns up or the walk has to stop. Both
 * share one highlight, which lives in the list model and is driven by one timer and one animation.
 * While a jump walks, a flag stands on the room state and the list; the room generation and a jump
 * counter decide which walk may lower it.
 */
#include "features/conversation/chat_detail_jumps.h"

#include "base/app_localizations.h"
#include "chat/chat_room_state.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "models/message_dedup.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_motion.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <numbers>

namespace {

// A missing id answers -1 at once. Two empty optionals compare equal, so without this test the
// first row that has no server id would pass for a match.
int rowOfServerId(const MessageListModel& model, std::optional<qint64> mid)
{
    if (!mid) return -1;
    const QList<ChatMessage>& rows = model.messages();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).mid == mid) return i;
    }
    return -1;
}

} // namespace

ChatDetailJumps::ChatDetailJumps(ChatDetailController& room, MessageListView* list, QWidget* view)
    : QObject(view), m_room(room), m_list(list), m_view(view)
{}

int ChatDetailJumps::indexOfMessage(const ChatMessage& message) const
{
    if (!m_list) return -1;
    const QList<ChatMessage>& rows = m_list->listModel()->messages();
    const auto find = [&rows](auto same) -> int {
        for (int i = 0; i < rows.size(); ++i) {
            if (same(rows.at(i))) return i;
        }
        return -1;
    };
    // The identities are tried from strongest to weakest, each in a pass over all rows, so a match
    // by server id wins over an earlier row that matches by local id alone.
    int index = -1;
    if (message.mid) index = find([&](const ChatMessage& row) { return row.mid == message.mid; });
    if (index < 0) index = find([&](const ChatMessage& row) { return row.id == message.id; });
    // Skipped when the message has no identifying client id, since an empty value would equal that
    // of any row without one.
    if (const std::optional<QString> clientMid = identifyingClientMid(message); index < 0 && clientMid)
        index = find([&](const ChatMessage& row) { return identifyingClientMid(row) == clientMid; });
    return index;
}

std::optional<qint64> ChatDetailJumps::flashMid() const
{
    return m_list ? m_list->listModel()->highlightedMid() : std::nullopt;
}

void ChatDetailJumps::setJumpingToMessage(bool jumping)
{
    if (ChatRoomState* state = m_room.roomState()) state->setJumpingToMessage(jumping);
    if (m_list) m_list->setJumping(jumping);
}

// May be called while a flash is still running: the timer starts again with its full time and the
// highlight moves to the new message.
void ChatDetailJumps::flashMessage(std::optional<qint64> mid)
{
    if (!mid || !m_list) return;
    MessageListModel* model = m_list->listModel();
    if (!m_flashTimer) {
        m_flashTimer = new QTimer(this);
        m_flashTimer->setSingleShot(true);
        connect(m_flashTimer, &QTimer::timeout, this, [this] {
            if (m_flashBlink) m_flashBlink->stop();
            m_list->listModel()->setHighlightedMid(std::nullopt);
        });
        // Three blinks: the highlight rises and falls once per blink.
        m_flashBlink = new QVariantAnimation(this);
        m_flashBlink->setStartValue(0.0);
        m_flashBlink->setEndValue(1.0);
        connect(m_flashBlink, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            MessageListModel* rows = m_list->listModel();
            const double phase = value.toDouble() * kBlinks;
            // A raised cosine gives 0 at whole phases and 1 halfway between them. At half of the
            // animation the phase is 0.5 * 3 = 1.5, so the level is 0.5 - 0.5 * cos(3 pi) = 1, the
            // top of the second blink.
            rows->setHighlightLevel(0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase));
            // The row is looked up on each tick because loading may have moved it since the last
            // one; only its own rectangle is repainted.
            const int row = rowOfServerId(*rows, rows->highlightedMid());
            if (row >= 0) m_list->viewport()->update(m_list->visualRect(rows->index(row)));
        });
    }
    m_flashTimer->start(kFlashMs);
    // With animations off nothing changes this level again, so the row stays evenly lit until the
    // timer clears it after 1600 ms. With them on, the blinks take 3 * 420 = 1260 ms and end
    // before the timer does.
    model->setHighlightLevel(1);
    model->setHighlightedMid(mid);
    // A running animation ignores start(), so a second flash has to stop the first to begin at
    // zero.
    m_flashBlink->stop();
    if (OVMotion::animationsEnabled(m_view)) {
        m_flashBlink->setDuration(kBlinkMs * kBlinks);
        m_flashBlink->start();
    }
}

void ChatDetailJumps::scrollToQuotedMessage(qint64 mid)
{
    if (!m_list) return;
    m_list->setFollowBottom(false);
    // The highlight goes by server id and not by row, so it is set before the lookup, even when
    // nothing will scroll.
    flashMessage(mid);
    const int row = rowOfServerId(*m_list->listModel(), mid);
    if (row < 0) return;
    const auto duration = OVMotion::respecting(m_view, std::chrono::milliseconds(kQuoteScrollMs));
    m_list->alignRow(row, kJumpAlignment, static_cast<int>(duration.count()));
}

// Lowers the jumping flag on both ways out, which is why jumpToMessage can finish by returning
// from here without clearing it itself.
void ChatDetailJumps::scrollToMessageIndex(int index)
{
    if (!m_list || index < 0 || index >= m_list->listModel()->rowCount()) {
        setJumpingToMessage(false);
        return;
    }
    m_list->setFollowBottom(false);
    flashMessage(m_list->listModel()->messageAt(index).mid);
    // The list measures the rows around the target itself, so one move lands.
    m_list->alignRow(index, kJumpAlignment);
    // Lowered after the move, so a scroll signal sent during it still finds the flag up and loads
    // no older page.
    setJumpingToMessage(false);
}

void ChatDetailJumps::showJumpMessageNotFound()
{
    OrvaneSnackbarService::instance().show(AppLocalizations::forContext(m_view).convJumpNotFound(), SnackbarType::info);
}

// Polls every 100 ms for at most 8 seconds. True means that neither load is running any more;
// false means that time ran out or this object was destroyed during a sleep.
QCoro::Task<bool> ChatDetailJumps::waitForOngoingMessageLoad()
{
    QPointer<ChatDetailJumps> self(this);
    const QDeadlineTimer deadline(std::chrono::seconds(8));
    while (self && (self->m_room.isLoading() || self->m_room.isLoadingOlder())) {
        if (deadline.hasExpired()) co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    if (!self || self->m_room.isLoading()) co_return false;
    co_return !self->m_room.isLoadingOlder();
}

// The message is taken by value because the coroutine outlives the caller's reference at its first
// wait.
QCoro::Task<> ChatDetailJumps::jumpToMessage(ChatMessage message)
{
    if (!m_list) co_return;
    QPointer<ChatDetailJumps> self(this);
    m_list->setFollowBottom(false);
    const QString roomId = m_room.roomId();
    const int generation = m_room.roomGeneration();
    // A newer jump takes over: this walk then ends without touching the flag.
    const int jump = ++m_jumpGeneration;
    int index = indexOfMessage(message);
    if (index >= 0) {
        scrollToMessageIndex(index);
        co_return;
    }
    // Only a message with a server id that is not deleted is worth a walk through older history.
    if (!message.mid || message.isDeleted) {
        showJumpMessageNotFound();
        co_return;
    }
    // Only this walk's own ending clears the flag, and only in the room it ran in.
    const auto current = [self, generation, jump] {
        return self && self->m_room.roomGeneration() == generation && self->m_jumpGeneration == jump;
    };
    const auto end = [self, current](bool notFound) {
        if (!current()) return;
        self->setJumpingToMessage(false);
        if (notFound) self->showJumpMessageNotFound();
    };
    setJumpingToMessage(true);
    // Waiting for someone else's load uses up an attempt too, so the limit of 30 bounds the rounds
    // and not just the pages loaded here.
    for (int attempt = 0; attempt < kJumpMaxPages; ++attempt) {
        if (!current()) co_return end(false);
        if (self->m_room.isLoading() || self->m_room.isLoadingOlder()) {
            const bool finished = co_await self->waitForOngoingMessageLoad();
            if (!current()) co_return end(false);
            index = self->indexOfMessage(message);
            if (index >= 0) co_return self->scrollToMessageIndex(index);
            if (finished) continue;
            co_return end(false);
        }
        if (!self->m_room.hasMore()) co_return end(true);
        const ChatDetailController::OlderPage page =
            co_await self->m_room.loadOlderPage("Jump-to-message: load older failed");
        if (page.failed) co_return end(true);
        // current() comes first because it also tests that this object still exists; self is
        // dereferenced only after that.
        if (!current() || !page.more || self->m_room.roomId() != roomId) co_return end(false);
        // The rows are searched before this value is used, since the last page of the history may
        // be the one that holds the message.
        const bool more = *page.more;
        index = self->indexOfMessage(message);
        if (index >= 0) co_return self->scrollToMessageIndex(index);
        if (!more || self->m_list->listModel()->rowCount() == 0) co_return end(true);
    }
    // The attempts are used up with history possibly left: the flag is lowered and no notice
    // appears.
    end(false);
}
