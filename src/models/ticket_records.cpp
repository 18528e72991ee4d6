/*
 * Reads tickets, their messages and punishments from server JSON and converts the enumerations to
 * and from their wire texts. The conversions share one text table per enumeration, used in both
 * directions. The fromJson() readers collect fields through the strict helpers, send times through
 * _toDateTime(), and let exceptions pass to the caller, so no half-read record is returned.
 */
#include "models/ticket_records.h"

#include "models/forum_records.h"
#include "models/record_readers.h"

#include <array>
#include <cmath>

using namespace record_json;

namespace {

// A text's position in these tables is its enumerator's numeric value, so both must keep the same
// order and length. "processing" at index 1, for example, is TicketStatus::processing.
constexpr std::array<const char*, 3> kTicketTypes{"report", "consult", "appeal"};
constexpr std::array<const char*, 4> kTicketStatuses{"open", "processing", "resolved", "rejected"};
constexpr std::array<const char*, 4> kTicketPriorities{"low", "normal", "high", "urgent"};
constexpr std::array<const char*, 3> kPunishmentKinds{"warn", "mute", "ban"};

// Searches the table and casts the matching index straight to the enumerator. Missing and unknown
// texts both give the fallback, so a new server value does not stop a record from being read.
template <typename Enum, std::size_t N>
Enum fromWireText(const std::array<const char*, N>& texts, const std::optional<QString>& text, Enum fallback)
{
    if (!text) return fallback;
    for (std::size_t i = 0; i < N; ++i) {
        if (*text == QLatin1String(texts[i])) return static_cast<Enum>(i);
    }
    return fallback;
}

template <std::size_t N>
QString wireOf(const std::array<const char*, N>& texts, int index)
{
    // The index is not range-checked: the value must be a declared enumerator.
    return QLatin1String(texts[static_cast<std::size_t>(index)]);
}

QList<FileAttachment> attachmentsOf(const OvJson& map)
{
    const OvJson* value = present(map, "attachments");
    return value ? _parseAttachments(*value) : QList<FileAttachment>();
}

} // namespace

QString wireText(TicketType value)
{
    return wireOf(kTicketTypes, static_cast<int>(value));
}

QString wireText(TicketStatus value)
{
    return wireOf(kTicketStatuses, static_cast<int>(value));
}

QString wireText(TicketPriority value)
{
    return wireOf(kTicketPriorities, static_cast<int>(value));
}

QString wireText(PunishmentKind value)
{
    return wireOf(kPunishmentKinds, static_cast<int>(value));
}

TicketType ticketTypeFromWire(const std::optional<QString>& text)
{
    return fromWireText(kTicketTypes, text, TicketType::consult);
}

TicketStatus ticketStatusFromWire(const std::optional<QString>& text)
{
    return fromWireText(kTicketStatuses, text, TicketStatus::open);
}

TicketPriority ticketPriorityFromWire(const std::optional<QString>& text)
{
    return fromWireText(kTicketPriorities, text, TicketPriority::normal);
}

PunishmentKind punishmentKindFromWire(const std::optional<QString>& text)
{
    return fromWireText(kPunishmentKinds, text, PunishmentKind::warn);
}

// Takes a pointer so that the result of present() can be passed on directly. A null pointer and a
// JSON null both become the epoch.
QDateTime _toDateTime(const OvJson* value)
{
    if (!value || value->is_null()) return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    if (!value->is_number()) throwTypeError("time", "a number");
    // 1.5 seconds become 1500 ms; 0.0625 seconds are 62.5 ms and become 63, and -0.0625 seconds
    // become -63.
    const double ms = std::round(value->get<double>() * 1000.0); // halves away from zero
    // Checked before the cast, because converting a double outside the range of qint64 is
    // undefined. The finite test is needed for NaN, which would pass both comparisons, and it also
    // catches a product that overflowed to infinity. The limits themselves are accepted.
    if (!std::isfinite(ms) || ms < -8.64e15 || ms > 8.64e15)
        throw OvJson::out_of_range::create(406, "a time is out of range", nullptr);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

TicketMessage TicketMessage::fromJson(const OvJson& map)
{
    TicketMessage message;
    message.id = strictInt(map, "id").value_or(0);
    strictInt(map, "ticket_id"); // not stored, but its kind is checked
    message.senderUid = strictInt(map, "sender_uid").value_or(0);
    message.senderName = strictText(map, "sender_name");
    message.content = strictText(map, "content").value_or(QString());
    message.isStaff = isTrue(map, "is_staff");
    message.createdAt = _toDateTime(present(map, "created_at"));
    message.attachments = attachmentsOf(map);
    return message;
}

SupportTicket SupportTicket::fromJson(const OvJson& map)
{
    SupportTicket ticket;
    ticket.id = strictInt(map, "id").value_or(0);
    ticket.uid = strictInt(map, "uid").value_or(0);
    ticket.userUnread = strictInt(map, "user_unread").value_or(0);
    ticket.creatorName = strictText(map, "creator_name");
    ticket.targetType = strictText(map, "target_type");
    // Read as text, like target_type, so a bare number is a wrong kind here.
    ticket.targetId = strictText(map, "target_id");
    ticket.assigneeName = strictText(map, "assignee_name");
    ticket.title = strictText(map, "title").value_or(QString());
    ticket.content = strictText(map, "content").value_or(QString());
    // Two steps with different strictness: a value that is not a text throws, while a text that is
    // not in the table quietly becomes the default.
    ticket.type = ticketTypeFromWire(strictText(map, "type"));
    ticket.status = ticketStatusFromWire(strictText(map, "status"));
    ticket.priority = ticketPriorityFromWire(strictText(map, "priority"));
    strictInt(map, "handler_uid"); // not stored, but its kind is checked
    // Stays optional, so a ticket without an assignee differs from one whose assignee is 0.
    ticket.assigneeUid = strictInt(map, "assignee_uid");
    strictText(map, "reply"); // not stored, but its kind is checked
    ticket.createdAt = _toDateTime(present(map, "created_at"));
    ticket.updatedAt = _toDateTime(present(map, "updated_at"));
    ticket.attachments = attachmentsOf(map);
    // Lenient about the container, strict about the content: a value that is not a list leaves the
    // thread empty and elements that are not objects are skipped, but a message with a wrong field
    // throws and the whole ticket is lost.
    if (const OvJson* messages = present(map, "messages"); messages && messages->is_array()) {
        for (const OvJson& element : *messages) {
            if (element.is_object()) ticket.messages.append(TicketMessage::fromJson(element));
        }
    }
    return ticket;
}

Punishment Punishment::fromJson(const OvJson& map)
{
    // Not stored, but their kind is checked.
    strictNumber(map, "revoked_at");
    strictNumber(map, "created_at");
    strictNumber(map, "uid");
    strictNumber(map, "issued_by");

    Punishment punishment;
    punishment.id = strictInt(map, "id").value_or(0);
    punishment.kind = punishmentKindFromWire(strictText(map, "kind"));
    punishment.reason = strictText(map, "reason").value_or(QString());
    // The presence test matters: _toDateTime() would turn a missing time into the epoch, and a
    // permanent measure would look as if it had ended in 1970.
    if (const OvJson* expires = present(map, "expires_at")) punishment.expiresAt = _toDateTime(expires);
    punishment.active = isTrue(map, "active");
    return punishment;
}
