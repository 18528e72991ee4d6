/*
 * Keeps the pinned messages of the open group room: the pin list from the server, and the message
 * contents looked up for it by server id. fetchPinnedMessages replaces the list and then starts
 * resolvePinnedContents, which fills the contents one by one and may ask for the list again when a
 * pin turns out recalled. Since the user can change rooms during a request, the coroutines note
 * the room id and generation first and drop their result when either differs afterwards. The index
 * of the shown pin lives in the room state, not here.
 */
#include "features/conversation/chat_pins_controller.h"

#include "api/ov_api_client.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "features/conversation/chat_room_context.h"
#include "session/auth_state.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChatPins, "ChatDetailScreen.pins")

namespace {

// The signed-in user's credentials and the group of the room: what every pin request carries.
struct PinRequest {
    qint64 uid = 0;
    QString password;
    qint64 gid = 0;
};

// Empty when signed out, outside a group room or when the room id has no number; callers then
// return without a request.
std::optional<PinRequest> pinRequestOf(const ChatRoomContext& room)
{
    const AuthState& auth = room.services.auth;
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    const std::optional<qint64> gid = room.isGroupRoom() ? ChatRoomIds::parseUid(room.roomId) : std::optional<qint64>();
    if (!uid || !password || !gid) return std::nullopt;
    return PinRequest{*uid, *password, *gid};
}

} // namespace

ChatPinsController::ChatPinsController(ChatRoomContext& room, QObject* parent) : QObject(parent), m_room(room) {}

// Clearing the fetch marks lets the next opening fetch at once, even if an older request is still
// under way; that one is dropped by its generation. The signal tells listeners that the list is
// now empty.
void ChatPinsController::reset()
{
    m_pinnedMessages.clear();
    m_pinnedContents.clear();
    m_pinnedFetchRoom.reset();
    m_pinnedFetchGeneration = -1;
    m_pinRecallRefetched.clear();
    Q_EMIT pinsChanged();
}

// A message without a server id is ignored, as pins refer to messages by that id.
void ChatPinsController::rememberContent(const ChatMessage& message)
{
    if (message.mid) m_pinnedContents.insert(*message.mid, message);
}

bool ChatPinsController::isPinned(qint64 mid) const
{
    return std::any_of(m_pinnedMessages.cbegin(), m_pinnedMessages.cend(),
                       [mid](const PinnedMessage& pin) { return pin.messageId == mid; });
}

int ChatPinsController::pinCurrentPage() const
{
    // Without a room state the index reads as 0, and setting it does nothing.
    return m_room.roomState ? m_room.roomState->state().pinnedCurrentPage : 0;
}

void ChatPinsController::setPinCurrentPage(int page)
{
    if (m_room.roomState) m_room.roomState->setPinnedPage(page);
}

QCoro::Task<> ChatPinsController::fetchPinnedMessages()
{
    const QString roomId = m_room.roomId;
    const int generation = m_room.generation;
    // A second call for the same room and generation while a request runs is dropped, since its
    // answer is already on the way.
    if (m_pinnedFetchRoom == roomId && m_pinnedFetchGeneration == generation) co_return;
    const std::optional<PinRequest> target = pinRequestOf(m_room);
    if (!target) co_return;
    QPointer<ChatPinsController> self(this);
    OvApiClient& api = m_room.services.api;
    m_pinnedFetchRoom = roomId;
    m_pinnedFetchGeneration = generation;
    // A failed fetch reads as no pins (the request logs why): the bar hides until a later one succeeds.
    const QList<PinnedMessage> pins =
        co_await api.messages().getPinnedMessages(target->uid, target->password, target->gid);
    if (!self) co_return;
    // A later opening may have put its own marks here during the wait, so only this request's
    // marks are cleared. This comes before the staleness check, or a dropped answer would leave
    // them set.
    if (m_pinnedFetchRoom == roomId && m_pinnedFetchGeneration == generation) {
        m_pinnedFetchRoom.reset();
        m_pinnedFetchGeneration = -1;
    }
    if (m_room.generation != generation || m_room.roomId != roomId) co_return;

    // The pin shown now stays shown when the new list still has it; else the newest pin.
    std::optional<qint64> keep;
    // Read from the old list before it is replaced, because the index alone means nothing in the
    // new one. If B of A, B, C is shown and the new list is B, C, D, page 1 becomes 0; if B is
    // gone, the page is 2, the last.
    const int current = pinCurrentPage();
    if (current >= 0 && current < m_pinnedMessages.size()) keep = m_pinnedMessages.at(current).messageId;
    m_pinnedMessages = pins;
    int page = 0;
    if (!pins.isEmpty()) {
        page = int(pins.size()) - 1;
        if (keep) {
            const auto found = std::find_if(pins.cbegin(), pins.cend(),
                                            [&](const PinnedMessage& pin) { return pin.messageId == *keep; });
            if (found != pins.cend()) page = int(found - pins.cbegin());
        }
    }
    // Set before the signal, so listeners never pair the new list with the old index.
    setPinCurrentPage(page);
    Q_EMIT pinsChanged();
    // Signalled from the event loop, after the direct handlers of pinsChanged have run; by then
    // the object may be gone or another room open, hence the check.
    QTimer::singleShot(0, this, [self, generation] {
        if (self && self->m_room.generation == generation) Q_EMIT self->pinsLoaded();
    });
    resolvePinnedContents(pins);
}

// Lookups run one after another, each shown as soon as it is found. A failed or empty lookup
// stores nothing, so the next fetch tries that pin again.
QCoro::Task<> ChatPinsController::resolvePinnedContents(QList<PinnedMessage> pins)
{
    QPointer<ChatPinsController> self(this);
    ChatDataService& data = m_room.services.data;
    const QString roomId = m_room.roomId;
    const int generation = m_room.generation;
    for (const PinnedMessage& pin : std::as_const(pins)) {
        if (m_pinnedContents.contains(pin.messageId)) continue;
        std::optional<ChatMessage> message;
        try {
            message = co_await data.history().findMessageByMid(roomId, pin.messageId);
        } catch (const std::exception& e) {
            qCWarning(lcChatPins) << "pinned message lookup failed:" << e.what();
        }
        if (!self || m_room.generation != generation || m_room.roomId != roomId) co_return;
        // rememberContent may have stored this message during the lookup, and that content is
        // kept.
        if (!message || m_pinnedContents.contains(pin.messageId)) continue;
        if (message->isDeleted) {
            // A recalled pin: the server is asked for its list again, once per pin and opening,
            // so a server that keeps listing it does not start a loop.
            if (isPinned(pin.messageId) && !m_pinRecallRefetched.contains(pin.messageId)) {
                // Recorded before the fetch, because that fetch leads back into this method with
                // the same pin if the server still lists it.
                m_pinRecallRefetched.insert(pin.messageId);
                fetchPinnedMessages();
            }
            continue;
        }
        m_pinnedContents.insert(pin.messageId, *message);
        Q_EMIT contentsChanged();
    }
}

// Whether to pin or unpin is decided from the list held here, not from the message. Nothing
// changes before the server confirms, and a refusal leaves the list as it is.
QCoro::Task<> ChatPinsController::togglePin(ChatMessage message)
{
    const QString roomId = m_room.roomId;
    const int generation = m_room.generation;
    const std::optional<PinRequest> target = pinRequestOf(m_room);
    if (!target || !message.mid) co_return;
    QPointer<ChatPinsController> self(this);
    OvApiClient& api = m_room.services.api;
    const qint64 mid = *message.mid;
    const auto existing = std::find_if(m_pinnedMessages.cbegin(), m_pinnedMessages.cend(),
                                       [&](const PinnedMessage& pin) { return pin.messageId == mid; });
    if (existing == m_pinnedMessages.cend()) {
        const bool confirmed = co_await api.messages().pinMessage(target->uid, target->password, target->gid, mid);
        if (!confirmed || !self || m_room.generation != generation || m_room.roomId != roomId) co_return;
        // The server gives the new pin its own pin id, which unpinning needs, so the list is
        // fetched instead of adding an entry here.
        fetchPinnedMessages();
        co_return;
    }
    // Copied before the co_await, as a fetch finishing meanwhile would replace the list and leave
    // the iterator dangling.
    const qint64 pinId = existing->pinId;
    const bool confirmed = co_await api.messages().unpinMessage(target->uid, target->password, target->gid, pinId);
    if (!confirmed || !self || m_room.generation != generation || m_room.roomId != roomId) co_return;
    // The shown index stays as it is: the bar clamps it into the shorter list.
    m_pinnedMessages.removeIf([pinId](const PinnedMessage& pin) { return pin.pinId == pinId; });
    Q_EMIT pinsChanged();
}

// Takes the pin id directly, so the pin need not be in the list held here. It fetches the list
// again instead of removing the entry, which also keeps the shown pin in view if it is still
// there.
QCoro::Task<> ChatPinsController::unpinFromSheet(qint64 pinId)
{
    const QString roomId = m_room.roomId;
    const int generation = m_room.generation;
    const std::optional<PinRequest> target = pinRequestOf(m_room);
    if (!target) co_return;
    QPointer<ChatPinsController> self(this);
    OvApiClient& api = m_room.services.api;
    const bool confirmed = co_await api.messages().unpinMessage(target->uid, target->password, target->gid, pinId);
    if (!confirmed || !self || m_room.generation != generation || m_room.roomId != roomId) co_return;
    fetchPinnedMessages();
}
