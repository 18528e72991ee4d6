#pragma once

#include "base/ov_json.h"
#include "models/file_attachment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Support tickets, their message threads and moderation measures, as the ticket
// and punishment endpoints read them from the server.
//
// Every enumeration value has a wire text equal to its name; an unrecognised or
// missing wire text reads as the enumeration's default, never as an error. The
// declaration order is part of the contract (screens list the values in it).
//
// Readers throw an OvJson::exception when a value has the wrong kind where a
// number or a text is required (keys that are not stored included); missing keys
// take defaults. Times are seconds since the epoch rounded to the nearest
// millisecond (UTC QDateTimes); a missing time is the epoch.

enum class TicketType { report, consult, appeal };
enum class TicketStatus { open, processing, resolved, rejected };
enum class TicketPriority { low, normal, high, urgent };
enum class PunishmentKind { warn, mute, ban };

// Wire texts and their readers; fromWire compares exactly (case-sensitive, no trimming).
QString wireText(TicketType value);
QString wireText(TicketStatus value);
QString wireText(TicketPriority value);
QString wireText(PunishmentKind value);
TicketType ticketTypeFromWire(const std::optional<QString>& text);         // default consult
TicketStatus ticketStatusFromWire(const std::optional<QString>& text);     // default open
TicketPriority ticketPriorityFromWire(const std::optional<QString>& text); // default normal
PunishmentKind punishmentKindFromWire(const std::optional<QString>& text); // default warn

// The finished states of a ticket.
inline bool isFinished(TicketStatus status)
{
    return status == TicketStatus::resolved || status == TicketStatus::rejected;
}

// The priority a new ticket of this type starts with.
inline TicketPriority defaultPriorityFor(TicketType type)
{
    return type == TicketType::report ? TicketPriority::high : TicketPriority::normal;
}

// A time value in seconds (a number, or missing for the epoch), rounded to the
// nearest millisecond, halves away from zero. Throws when present and not a number.
QDateTime _toDateTime(const OvJson* value);

// One reply in a ticket's thread.
struct TicketMessage {
    qint64 id = 0;
    qint64 senderUid = 0;
    std::optional<QString> senderName;
    QString content;
    bool isStaff = false; // only the JSON value true counts
    QDateTime createdAt;
    QList<FileAttachment> attachments;

    static TicketMessage fromJson(const OvJson& map);
};

// A user's report, question or appeal.
struct SupportTicket {
    qint64 id = 0;
    qint64 uid = 0;
    std::optional<QString> creatorName;
    TicketType type = TicketType::consult;
    std::optional<QString> targetType; // e.g. "post"
    std::optional<QString> targetId;
    QString title;
    QString content;
    TicketStatus status = TicketStatus::open;
    TicketPriority priority = TicketPriority::normal;
    std::optional<qint64> assigneeUid;
    std::optional<QString> assigneeName;
    qint64 userUnread = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<FileAttachment> attachments;
    QList<TicketMessage> messages; // the thread, when the reply carries it

    static SupportTicket fromJson(const OvJson& map);
};

// A warning, mute or ban against an account.
struct Punishment {
    qint64 id = 0;
    PunishmentKind kind = PunishmentKind::warn;
    QString reason;
    std::optional<QDateTime> expiresAt; // absent: permanent
    bool active = false;                // only an active measure can be revoked

    static Punishment fromJson(const OvJson& map);
};
