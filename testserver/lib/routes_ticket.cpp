// Support tickets and punishments.
//
// Any signed-in user opens tickets, lists their own, reads and answers them.
// Staff ("admin" or "root") see the queue and the pending count, answer any
// ticket, change its status, priority and assignee, and list, issue and revoke
// punishments. A user may list the punishments against their own account.
// Refusals carry {"success": false, "error": code, ...}.
#include "route_args.h"
#include "route_families.h"
#include "test_server.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace ovtest {

namespace ticket_routes {
namespace {

using Request = TestServer::EnvelopeRequest;
using Reply = TestServer::EnvelopeReply;

// One entry in a ticket's conversation. It is stored by value inside its ticket, and entries stay
// in the order they were sent.
struct StoredTicketMessage {
    qint64 id = 0;
    qint64 senderUid = 0;
    QString content;
    // Decided once when the message is sent, so a later change of the sender's role does not alter
    // old messages.
    bool isStaff = false;
    // Seconds since the Unix epoch with a fractional part, as now() returns them. The other time
    // fields here use the same unit.
    double createdAt = 0;
    QStringList attachments;
};

// A ticket with its whole conversation. The optional fields turn into JSON null when empty, so
// clients see the key either way.
struct StoredTicket {
    qint64 id = 0;
    qint64 uid = 0;
    QString type;
    std::optional<QString> targetType;
    std::optional<QString> targetId;
    QString title;
    QString content;
    QString status = QStringLiteral("open");
    QString priority = QStringLiteral("normal");
    // Who the ticket is assigned to. It is set and cleared only through handle() and is
    // independent of handlerUid.
    std::optional<qint64> assigneeUid;
    // The staff member who last answered the ticket or changed its status. Changing the priority
    // or the assignee leaves it alone.
    std::optional<qint64> handlerUid;
    // Copy of the latest staff answer. Earlier answers remain in messages.
    std::optional<QString> reply;
    // Staff events the opener has not seen yet. Staff messages and status changes raise it, and
    // detail() resets it when the opener reads the ticket.
    qint64 userUnread = 0;
    double createdAt = 0;
    double updatedAt = 0;
    QStringList attachments;
    QList<StoredTicketMessage> messages;
};

// A punishment record. Revoking one fills revokedAt and keeps the entry, so the history stays
// listable.
struct StoredPunishment {
    qint64 id = 0;
    qint64 uid = 0;
    QString kind;
    QString reason;
    // Empty means the punishment has no end date.
    std::optional<double> expiresAt;
    qint64 issuedBy = 0;
    double createdAt = 0;
    std::optional<double> revokedAt;
};

// All tickets and punishments of one server, reached by the handlers through
// server.state<TicketState>(). Each map key equals the id of its entry, and since ids only grow,
// walking a map in key order is walking it in creation order. The list handlers rely on that.
struct TicketState {
    QMap<qint64, StoredTicket> tickets;
    QMap<qint64, StoredPunishment> punishments;
    // The counters hold the last id given out and are raised before use, so the first ticket gets
    // 101, the first message 5001 and the first punishment 301. Message ids run across all
    // tickets, not per ticket.
    qint64 lastTicketId = 100;
    qint64 lastMessageId = 5000;
    qint64 lastPunishmentId = 300;
};

const QStringList kTypes{QStringLiteral("report"), QStringLiteral("consult"), QStringLiteral("appeal")};
const QStringList kStatuses{QStringLiteral("open"), QStringLiteral("processing"), QStringLiteral("resolved"),
                            QStringLiteral("rejected")};
// Order matters: the position in this list is the rank that listQueue() sorts by, from lowest to
// highest. A new priority has to be inserted at its rank, not simply appended.
const QStringList kPriorities{QStringLiteral("low"), QStringLiteral("normal"), QStringLiteral("high"),
                              QStringLiteral("urgent")};
const QStringList kKinds{QStringLiteral("warn"), QStringLiteral("mute"), QStringLiteral("ban")};

// Current time in seconds with millisecond resolution: 1500 ms becomes 1.5.
double now()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Builds the common refusal by adding "success": false to the error object. It writes through
// reply.json, so Reply::error must have filled that in.
Reply refuse(const QString& code, const QString& message, const QString& detail = {})
{
    Reply reply = Reply::error(code, message, 200, detail);
    (*reply.json)["success"] = false;
    return reply;
}

Reply permissionDenied()
{
    return refuse(QStringLiteral("PERMISSION_DENIED"),
                  QStringLiteral("You do not have permission to perform this action"));
}

Reply invalidRequest(const QString& detail)
{
    return refuse(QStringLiteral("VALIDATION_INVALID_REQUEST"), QStringLiteral("Request parameters are invalid"),
                  detail);
}

// The key ends up quoted in the detail text, for example "title" is required. Handlers also use
// this for text that is present but blank, so whitespace alone is reported as missing.
Reply missingParameter(const char* key)
{
    return refuse(QStringLiteral("VALIDATION_MISSING_PARAMETER"), QStringLiteral("A required parameter is missing"),
                  QStringLiteral("\"%1\" is required").arg(QLatin1String(key)));
}

Reply ticketNotFound()
{
    return refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Ticket does not exist"));
}

Reply succeeded()
{
    return Reply::ok({{"success", true}});
}

using route_args::field;
using route_args::integerField;
using route_args::textField;

// A present key must hold an integer; a missing one gives nullopt with *ok true.
std::optional<qint64> optionalInteger(const OvJson& body, const char* key, bool* ok)
{
    // Callers have to test *ok before trusting the result, because nullopt stands for both a
    // missing key and a wrong type. With 5 the result is 5 and *ok is true; with "5" it is nullopt
    // and *ok is false.
    const OvJson* value = field(body, key);
    *ok = !value || value->is_number_integer();
    // The condition groups as (*ok && value), so value is dereferenced only when it exists and
    // holds an integer.
    return *ok && value ? std::optional<qint64>(value->get<qint64>()) : std::nullopt;
}

// "attachments": a list of file hashes; nullopt when present and malformed.
std::optional<QStringList> hashesOf(const OvJson& body)
{
    QStringList hashes;
    const OvJson* value = field(body, "attachments");
    // A missing key is a valid request without attachments, so it yields an empty list and not
    // nullopt.
    if (!value) return hashes;
    if (!value->is_array()) return std::nullopt;
    for (const OvJson& hash : *value) {
        // One bad entry rejects the whole list. The type test has to come first, since get_ref
        // throws on a value that is not a string.
        if (!hash.is_string() || hash.get_ref<const std::string&>().empty()) return std::nullopt;
        hashes << fromStd(hash.get<std::string>());
    }
    return hashes;
}

// The role is looked up on each call and compared trimmed and in lower case, so " Admin " counts
// as admin. An unknown uid gives an empty string, which matches no role.
QString roleOf(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    return user ? user->stat.trimmed().toLower() : QString();
}

bool isStaff(TestServer& server, qint64 uid)
{
    const QString role = roleOf(server, uid);
    return role == u"admin" || role == u"root";
}

// Gives null both for an empty uid and for a uid without an account, so a ticket can still be
// rendered when its user cannot be found.
OvJson nameOrNull(TestServer& server, std::optional<qint64> uid)
{
    if (!uid) return nullptr;
    const TestUser* user = server.data().user(*uid);
    return user ? OvJson(toStd(user->username)) : OvJson();
}

// Only the hashes are stored; the rest is made up on output. The name takes the first eight
// characters, so "0123456789ab" becomes "01234567.png", while size and MIME type are the same for
// each entry.
OvJson attachmentList(const QStringList& hashes)
{
    OvJson list = OvJson::array();
    for (const QString& hash : hashes)
        list.push_back({{"file_hash", toStd(hash)},
                        {"file_name", toStd(hash.left(8) + QStringLiteral(".png"))},
                        {"size", 20480},
                        {"mime_type", "image/png"}});
    return list;
}

// Renders a ticket for both lists and the detail view. Without withMessages the "messages" key is
// left out entirely, not sent as an empty array.
OvJson ticketObject(TestServer& server, const StoredTicket& ticket, bool withMessages)
{
    OvJson object = OvJson::object();
    object["id"] = ticket.id;
    object["uid"] = ticket.uid;
    object["creator_name"] = nameOrNull(server, ticket.uid);
    object["type"] = toStd(ticket.type);
    object["target_type"] = ticket.targetType ? OvJson(toStd(*ticket.targetType)) : OvJson();
    object["target_id"] = ticket.targetId ? OvJson(toStd(*ticket.targetId)) : OvJson();
    object["title"] = toStd(ticket.title);
    object["content"] = toStd(ticket.content);
    object["status"] = toStd(ticket.status);
    object["priority"] = toStd(ticket.priority);
    object["assignee_uid"] = ticket.assigneeUid ? OvJson(*ticket.assigneeUid) : OvJson();
    object["assignee_name"] = nameOrNull(server, ticket.assigneeUid);
    object["handler_uid"] = ticket.handlerUid ? OvJson(*ticket.handlerUid) : OvJson();
    object["reply"] = ticket.reply ? OvJson(toStd(*ticket.reply)) : OvJson();
    object["user_unread"] = ticket.userUnread;
    object["created_at"] = ticket.createdAt;
    object["updated_at"] = ticket.updatedAt;
    object["attachments"] = attachmentList(ticket.attachments);
    if (withMessages) {
        OvJson messages = OvJson::array();
        for (const StoredTicketMessage& message : ticket.messages) {
            messages.push_back({{"id", message.id},
                                {"ticket_id", ticket.id},
                                {"sender_uid", message.senderUid},
                                {"sender_name", nameOrNull(server, message.senderUid)},
                                {"content", toStd(message.content)},
                                {"is_staff", message.isStaff},
                                {"created_at", message.createdAt},
                                {"attachments", attachmentList(message.attachments)}});
        }
        object["messages"] = std::move(messages);
    }
    return object;
}

// The page of the list: "offset" and "take" (at most 100).
std::optional<Reply> readPage(const OvJson& body, qint64* offset, qint64* take)
{
    // A returned Reply is the refusal to send; nullopt means both outputs are valid. Each
    // optionalInteger call overwrites ok, so it is tested right after each one.
    bool ok = true;
    *offset = optionalInteger(body, "offset", &ok).value_or(0);
    // The ok test is needed here: a value of the wrong type has already fallen back to 0, which
    // would pass the range check.
    if (!ok || *offset < 0) return invalidRequest(QStringLiteral("\"offset\" must be a non-negative integer"));
    *take = optionalInteger(body, "take", &ok).value_or(30);
    // Values below 1 are refused, while large ones are quietly reduced: 250 becomes 100. A missing
    // "take" means 30.
    if (!ok || *take < 1) return invalidRequest(QStringLiteral("\"take\" must be a positive integer"));
    *take = std::min<qint64>(*take, 100);
    return std::nullopt;
}

// Expects tickets already filtered and sorted, and cuts out one page. "total" counts the tickets
// before paging: with 45 tickets, offset 30 and take 30 the reply holds positions 30 to 44 and a
// total of 45. An offset past the end gives an empty list with the same total.
Reply ticketList(TestServer& server, QList<const StoredTicket*> tickets, qint64 offset, qint64 take)
{
    OvJson list = OvJson::array();
    // The size test comes first, so offset + take is computed only while i lies within the list
    // and a huge offset cannot overflow the sum.
    for (qint64 i = offset; i < tickets.size() && i < offset + take; ++i)
        list.push_back(ticketObject(server, *tickets.at(i), false));
    return Reply::ok({{"tickets", std::move(list)}, {"total", static_cast<qint64>(tickets.size())}});
}

// The ticket named by "ticket_id" when the caller may see it.
std::optional<Reply> findTicket(TestServer& server, const Request& request, StoredTicket** ticket)
{
    // As in readPage(), a returned Reply is the refusal. *ticket is written only on success, so
    // callers must return the refusal before touching it.
    const OvJson* idValue = field(request.body, "ticket_id");
    if (!idValue) return missingParameter("ticket_id");
    if (!idValue->is_number_integer()) return invalidRequest(QStringLiteral("\"ticket_id\" must be an integer"));
    // Taken by reference because the pointer handed out points into this map. Changes made through
    // it land in the stored ticket, and it holds only while that entry stays in the map.
    auto& tickets = server.state<TicketState>().tickets;
    const auto it = tickets.find(idValue->get<qint64>());
    if (it == tickets.end()) return ticketNotFound();
    // Openers reach their own tickets and staff reach all of them.
    if (it->uid != *request.uid && !isStaff(server, *request.uid)) return permissionDenied();
    *ticket = &*it;
    return std::nullopt;
}

// Separates closed tickets from pending ones; "open" and "processing" both count as pending. The
// queue, the pending count and the block on new messages share this test, so a new final status
// belongs here as well as in kStatuses.
bool isFinished(const StoredTicket& ticket)
{
    return ticket.status == u"resolved" || ticket.status == u"rejected";
}

// --- tickets ----------------------------------------------------------------------

Reply createTicket(TestServer& server, const Request& request)
{
    const auto type = textField(request.body, "type");
    if (!type) return missingParameter("type");
    if (!kTypes.contains(*type)) return invalidRequest(QStringLiteral("Unknown ticket type"));
    const auto title = textField(request.body, "title");
    if (!title || title->trimmed().isEmpty()) return missingParameter("title");
    const auto content = textField(request.body, "content");
    if (!content || content->trimmed().isEmpty()) return missingParameter("content");
    const QString priority = textField(request.body, "priority").value_or(QStringLiteral("normal"));
    if (!kPriorities.contains(priority)) return invalidRequest(QStringLiteral("Unknown priority"));
    const auto hashes = hashesOf(request.body);
    if (!hashes) return invalidRequest(QStringLiteral("\"attachments\" must be a list of file hashes"));

    auto& state = server.state<TicketState>();
    StoredTicket ticket;
    ticket.id = ++state.lastTicketId;
    ticket.uid = *request.uid;
    ticket.type = *type;
    ticket.targetType = textField(request.body, "target_type");
    ticket.targetId = textField(request.body, "target_id");
    // The title is stored trimmed, while the content keeps its surrounding whitespace.
    ticket.title = title->trimmed();
    ticket.content = *content;
    ticket.priority = priority;
    ticket.createdAt = now();
    // Reuses the creation time instead of calling now() again, so an untouched ticket has two
    // identical times.
    ticket.updatedAt = ticket.createdAt;
    ticket.attachments = *hashes;
    // The map receives a copy, so every field has to be set before this line.
    state.tickets.insert(ticket.id, ticket);
    return Reply::ok({{"success", true}, {"ticket_id", ticket.id}});
}

// Lists the caller's tickets in any status, finished ones included.
Reply listMine(TestServer& server, const Request& request)
{
    qint64 offset = 0, take = 0;
    if (auto refused = readPage(request.body, &offset, &take)) return *refused;
    QList<const StoredTicket*> mine;
    const auto& tickets = server.state<TicketState>().tickets;
    // Walks the map backwards from the end. The end iterator has no entry, so the step back has to
    // precede the read; an empty map never enters the loop.
    for (auto it = tickets.cend(); it != tickets.cbegin();) {
        --it; // newest first
        if (it->uid == *request.uid) mine.append(&*it);
    }
    return ticketList(server, mine, offset, take);
}

// Filters all tickets, sorts the matches and returns one page. The filters combine, so a ticket
// has to pass each one that was sent.
Reply listQueue(TestServer& server, const Request& request)
{
    if (!isStaff(server, *request.uid)) return permissionDenied();
    const OvJson& body = request.body;
    qint64 offset = 0, take = 0;
    if (auto refused = readPage(body, &offset, &take)) return *refused;
    // Only "all" includes finished tickets; any other text behaves like "pending".
    const QString scope = textField(body, "scope").value_or(QStringLiteral("pending"));
    // An order the server does not know lists newest first.
    const QString sort = textField(body, "sort").value_or(QStringLiteral("newest"));
    const auto type = textField(body, "type");
    if (type && !kTypes.contains(*type)) return invalidRequest(QStringLiteral("Unknown ticket type"));
    const auto priority = textField(body, "priority");
    if (priority && !kPriorities.contains(*priority)) return invalidRequest(QStringLiteral("Unknown priority"));
    bool ok = true;
    const auto creator = optionalInteger(body, "creator_uid", &ok);
    if (!ok) return invalidRequest(QStringLiteral("\"creator_uid\" must be an integer"));

    QList<const StoredTicket*> queue;
    // The queue keeps pointers to the stored tickets, so the loop variable must stay a reference
    // and the map must not change until the reply is built.
    for (const StoredTicket& ticket : server.state<TicketState>().tickets) {
        if (scope != u"all" && isFinished(ticket)) continue;
        if (type && ticket.type != *type) continue;
        if (priority && ticket.priority != *priority) continue;
        if (creator && ticket.uid != *creator) continue;
        queue.append(&ticket);
    }
    // The priority order puts the higher rank first, so "urgent" (index 3) precedes "high" (index
    // 2), and equal priorities fall through to newest first. For "oldest" and "updated" the stable
    // sort keeps tickets with equal times in id order.
    std::stable_sort(queue.begin(), queue.end(), [&](const StoredTicket* a, const StoredTicket* b) {
        if (sort == u"oldest") return a->createdAt < b->createdAt;
        if (sort == u"updated") return a->updatedAt > b->updatedAt;
        if (sort == u"priority" && a->priority != b->priority)
            return kPriorities.indexOf(a->priority) > kPriorities.indexOf(b->priority);
        return a->createdAt > b->createdAt || (a->createdAt == b->createdAt && a->id > b->id);
    });
    return ticketList(server, queue, offset, take);
}

// Counts tickets, not events: a ticket with three unseen answers adds one.
Reply myCount(TestServer& server, const Request& request)
{
    qint64 unread = 0;
    for (const StoredTicket& ticket : server.state<TicketState>().tickets) {
        if (ticket.uid == *request.uid && ticket.userUnread > 0) ++unread;
    }
    return Reply::ok({{"unread", unread}});
}

// Uses the same test as the default queue scope, so the count equals the queue's "total" when no
// other filter is sent.
Reply pendingCount(TestServer& server, const Request& request)
{
    if (!isStaff(server, *request.uid)) return permissionDenied();
    qint64 pending = 0;
    for (const StoredTicket& ticket : server.state<TicketState>().tickets) {
        if (!isFinished(ticket)) ++pending;
    }
    return Reply::ok({{"count", pending}});
}

Reply detail(TestServer& server, const Request& request)
{
    StoredTicket* ticket = nullptr;
    if (auto refused = findTicket(server, request, &ticket)) return *refused;
    // Runs before the ticket is rendered, so the opener's reply already shows user_unread as 0.
    // Staff reading someone else's ticket leave the count alone.
    if (ticket->uid == *request.uid) ticket->userUnread = 0; // the opener has now seen it
    return Reply::ok(ticketObject(server, *ticket, true));
}

// Appends to the conversation and, for a staff answer, also updates the ticket's summary fields.
// All refusals come before the first change.
Reply sendMessage(TestServer& server, const Request& request)
{
    StoredTicket* ticket = nullptr;
    if (auto refused = findTicket(server, request, &ticket)) return *refused;
    const auto content = textField(request.body, "content");
    if (!content || content->trimmed().isEmpty()) return missingParameter("content");
    const auto hashes = hashesOf(request.body);
    if (!hashes) return invalidRequest(QStringLiteral("\"attachments\" must be a list of file hashes"));
    // A finished ticket takes no messages from anyone, staff included, until handle() sets it back
    // to "open" or "processing".
    if (isFinished(*ticket)) return refuse(QStringLiteral("TICKET_CLOSED"), QStringLiteral("The ticket is closed"));

    StoredTicketMessage message;
    message.id = ++server.state<TicketState>().lastMessageId;
    message.senderUid = *request.uid;
    message.content = *content;
    // Staff writing in a ticket they opened themselves count as its user, so such a message raises
    // no unread count and sets no handler or reply.
    message.isStaff = ticket->uid != *request.uid && isStaff(server, *request.uid);
    message.createdAt = now();
    message.attachments = *hashes;
    ticket->messages.append(message);
    ticket->updatedAt = message.createdAt;
    if (message.isStaff) {
        ++ticket->userUnread;
        ticket->handlerUid = *request.uid;
        ticket->reply = *content;
        // Only an "open" ticket moves on. The move adds nothing to userUnread, which the message
        // itself has already raised by one.
        if (ticket->status == u"open") ticket->status = QStringLiteral("processing");
    }
    return succeeded();
}

// Both forms of "/ticket/handle": {ticket_id, status} and {ticket_id, priority?, assignee_uid?, clear_assignee?}.
Reply handle(TestServer& server, const Request& request)
{
    // With this check first, the ownership test in findTicket() always passes here.
    if (!isStaff(server, *request.uid)) return permissionDenied();
    StoredTicket* ticket = nullptr;
    if (auto refused = findTicket(server, request, &ticket)) return *refused;
    const OvJson& body = request.body;

    // All fields are validated before any is applied, so one bad value leaves the whole ticket
    // unchanged.
    const OvJson* statusValue = field(body, "status");
    if (statusValue && (!statusValue->is_string() || !kStatuses.contains(fromStd(statusValue->get<std::string>()))))
        return invalidRequest(QStringLiteral("Unknown status"));
    const OvJson* priorityValue = field(body, "priority");
    if (priorityValue &&
        (!priorityValue->is_string() || !kPriorities.contains(fromStd(priorityValue->get<std::string>()))))
        return invalidRequest(QStringLiteral("Unknown priority"));
    bool ok = true;
    const auto assignee = optionalInteger(body, "assignee_uid", &ok);
    if (!ok) return invalidRequest(QStringLiteral("\"assignee_uid\" must be an integer"));
    // Also refuses a uid without an account, since isStaff() is false for it.
    if (assignee && !isStaff(server, *assignee))
        return invalidRequest(QStringLiteral("Tickets can only be assigned to staff"));
    const OvJson* clear = field(body, "clear_assignee");
    if (clear && !clear->is_boolean()) return invalidRequest(QStringLiteral("\"clear_assignee\" must be a boolean"));

    if (statusValue) {
        const QString status = fromStd(statusValue->get<std::string>());
        // Sending the current status again is not news to the opener, so it changes neither the
        // handler nor the unread count.
        if (status != ticket->status) {
            ticket->status = status;
            ticket->handlerUid = *request.uid;
            ++ticket->userUnread;
        }
    }
    if (priorityValue) ticket->priority = fromStd(priorityValue->get<std::string>());
    if (assignee) ticket->assigneeUid = *assignee;
    // Applied after the assignment, so clear_assignee wins when a request carries both.
    if (clear && clear->get<bool>()) ticket->assigneeUid.reset();
    // Moves even if no field changed, which lifts the ticket in the queue's "updated" order.
    ticket->updatedAt = now();
    return succeeded();
}

// --- punishments ------------------------------------------------------------------

OvJson punishmentObject(const StoredPunishment& p)
{
    // Worked out on each read, so expiry needs no timer or stored flag. A punishment that expires
    // at 1060 is active at 1059.9 and inactive from 1060 on; a revoked one is inactive whatever
    // its end.
    const bool active = !p.revokedAt && (!p.expiresAt || *p.expiresAt > now());
    return {{"id", p.id},
            {"uid", p.uid},
            {"kind", toStd(p.kind)},
            {"reason", toStd(p.reason)},
            {"expires_at", p.expiresAt ? OvJson(*p.expiresAt) : OvJson()},
            {"active", active},
            {"issued_by", p.issuedBy},
            {"created_at", p.createdAt},
            {"revoked_at", p.revokedAt ? OvJson(*p.revokedAt) : OvJson()}};
}

// Returns revoked and expired punishments too; "active" tells them apart. Staff asking about a uid
// without any get an empty list, not an error.
Reply listPunishments(TestServer& server, const Request& request)
{
    const auto target = integerField(request.body, "target_uid");
    if (!target) return missingParameter("target_uid");
    if (*target != *request.uid && !isStaff(server, *request.uid)) return permissionDenied();
    OvJson list = OvJson::array();
    const auto& punishments = server.state<TicketState>().punishments;
    for (auto it = punishments.cend(); it != punishments.cbegin();) {
        --it; // newest first
        if (it->uid == *target) list.push_back(punishmentObject(*it));
    }
    return Reply::ok({{"punishments", std::move(list)}});
}

Reply createPunishment(TestServer& server, const Request& request)
{
    if (!isStaff(server, *request.uid)) return permissionDenied();
    const OvJson& body = request.body;
    const auto target = integerField(body, "target_uid");
    if (!target) return missingParameter("target_uid");
    if (!server.data().user(*target))
        return refuse(QStringLiteral("RESOURCE_USER_NOT_FOUND"), QStringLiteral("User does not exist"));
    if (*target == *request.uid) return invalidRequest(QStringLiteral("Staff cannot punish their own account"));
    // Admins may punish ordinary users only. Acting against another admin or a root account takes
    // the root role.
    if (isStaff(server, *target) && roleOf(server, *request.uid) != u"root") return permissionDenied();
    const auto kind = textField(body, "kind");
    if (!kind) return missingParameter("kind");
    if (!kKinds.contains(*kind)) return invalidRequest(QStringLiteral("Unknown punishment kind"));
    const auto reason = textField(body, "reason");
    if (!reason || reason->trimmed().isEmpty()) return missingParameter("reason");
    bool ok = true;
    const auto duration = optionalInteger(body, "duration_seconds", &ok);
    // Zero and negative durations are refused. Leaving the key out is allowed and gives a
    // punishment without an end.
    if (!ok || (duration && *duration < 1))
        return invalidRequest(QStringLiteral("\"duration_seconds\" must be a positive integer"));

    auto& state = server.state<TicketState>();
    StoredPunishment punishment;
    punishment.id = ++state.lastPunishmentId;
    punishment.uid = *target;
    punishment.kind = *kind;
    punishment.reason = reason->trimmed();
    punishment.issuedBy = *request.uid;
    punishment.createdAt = now();
    // The end is counted from the stored creation time: created at 1000 with a duration of 60, it
    // expires at 1060.
    if (duration) punishment.expiresAt = punishment.createdAt + static_cast<double>(*duration);
    state.punishments.insert(punishment.id, punishment);
    return Reply::ok({{"success", true}, {"punishment_id", punishment.id}});
}

// Marks a punishment as revoked. One that has already expired can still be revoked, as only
// revokedAt is checked.
Reply revokePunishment(TestServer& server, const Request& request)
{
    if (!isStaff(server, *request.uid)) return permissionDenied();
    const auto id = integerField(request.body, "punishment_id");
    if (!id) return missingParameter("punishment_id");
    auto& punishments = server.state<TicketState>().punishments;
    const auto it = punishments.find(*id);
    if (it == punishments.end())
        return refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Punishment does not exist"));
    // Refusing a second revocation keeps the first revocation time.
    if (it->revokedAt) return invalidRequest(QStringLiteral("The punishment is already revoked"));
    it->revokedAt = now();
    // Success is answered with a bare value here, not with the object the other handlers return.
    return Reply::bare("True");
}

} // namespace
} // namespace ticket_routes

// Binds each path to its handler. The handlers read request.uid without testing it, so they need
// requests that carry a signed-in user.
void registerTicketRoutes(TestServer& server)
{
    using namespace ticket_routes;
    // The stored callbacks keep this pointer, so the server has to outlive them.
    TestServer* s = &server;
    auto route = [s](const char* path, Reply (*handler)(TestServer&, const Request&)) {
        // Captures by value, because s and handler are gone once registration returns while the
        // callback lives on.
        s->onEnvelope(QString::fromLatin1(path), [s, handler](const Request& request) { return handler(*s, request); });
    };
    route("/ticket/create", createTicket);
    route("/ticket/list", listMine);
    route("/ticket/queue", listQueue);
    route("/ticket/my_count", myCount);
    route("/ticket/pending_count", pendingCount);
    route("/ticket/detail", detail);
    route("/ticket/message/send", sendMessage);
    route("/ticket/handle", handle);
    route("/punishment/list", listPunishments);
    route("/punishment/create", createPunishment);
    route("/punishment/revoke", revokePunishment);
}

} // namespace ovtest
