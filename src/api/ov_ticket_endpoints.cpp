// OvApiClient: support tickets and punishments.
#include "api/ov_ticket_endpoints.h"

#include "models/record_readers.h"

#include <QLoggingCategory>

namespace {

// Every log line of this file goes out under the same category, "OvApiClient", so one logging
// filter rule covers them.
Q_LOGGING_CATEGORY(lcTicketsApi, "OvApiClient")

const QString kNetwork = QStringLiteral("network");
// Stands for two cases: a reply that did not parse to a JSON object, and one whose reading threw
// an exception.
const QString kInvalidResponse = QStringLiteral("invalid_response");
// Used when the server refused but its reply carries no "error" value, so a refusal still gives a
// code and cannot be taken for the nullopt of success.
const QString kUnknown = QStringLiteral("unknown");

// Builds the JSON array in the order of the list and keeps duplicates. An empty list would give
// []; both callers test for that first and leave the "attachments" field out instead.
OvJson hashList(const QStringList& hashes)
{
    OvJson list = OvJson::array();
    for (const QString& hash : hashes)
        list.push_back(toStd(hash));
    return list;
}

void logParseFailure(const QString& methodName, const std::exception& e)
{
    // The message and the exception text are joined into one critical line; noquote keeps Qt from
    // putting quotation marks around the QString.
    qCCritical(lcTicketsApi).noquote() << methodName + QStringLiteral(" parse failed") << e.what();
}

// The "error" of a refusal: its text, the text form of another value, or nullopt when absent or null.
std::optional<QString> errorCodeOf(const OvJson& reply)
{
    // Both {} and {"error": null} give nullopt, while {"error": 5} gives "5", so a caller can tell
    // a missing code from an unusual one.
    return record_json::textFormOf(reply, "error");
}

// nullopt for success; otherwise "network", "invalid_response", the server's code or "unknown".
std::optional<QString> readErrorCode(const std::optional<QString>& reply, const char* methodName)
{
    // A missing reply is settled before parsing, since parseJsonMap also ends in an empty result
    // for text that is no object. Testing later would mix "network" up with "invalid_response".
    if (!reply) return kNetwork;
    try {
        const auto object = OvApiTransport::parseJsonMap(reply);
        if (!object) return kInvalidResponse;
        // The success flag decides before "error" is looked at: a reply that counts as success
        // gives nullopt even if it also has an "error" field.
        if (OvApiTransport::isSuccessFlag(object)) return std::nullopt;
        // {"error": "closed"} without success gives "closed"; a refusal that names no error gives
        // "unknown".
        return errorCodeOf(*object).value_or(kUnknown);
    } catch (const std::exception& e) {
        logParseFailure(QString::fromLatin1(methodName), e);
        // A reply that breaks while being read is reported like one that was no object, so callers
        // of the error-code methods need no exception handling for it.
        return kInvalidResponse;
    }
}

// The integer part of a number under key of a reply object; 0 when absent. Throws
// when the value is not a number.
qint64 countOf(const OvJson& object, const char* key)
{
    // A reply of {"unread": 3} read with the key "unread" gives 3, and {} gives 0. The exception
    // for a wrong type is left to the caller, whose attemptNow turns it into 0 as well.
    return record_json::strictInt(object, key).value_or(0);
}

} // namespace

// Turns a reply into tickets for both list requests. The optional keeps two outcomes apart:
// {"tickets": []} gives an empty list, while a missing reply, a refusal without a list or
// unreadable text gives nullopt.
std::optional<QList<SupportTicket>> OvTicketEndpoints::_parseTicketList(const std::optional<QString>& text,
                                                                        const QString& methodName)
{
    if (!text) return std::nullopt;
    try {
        const auto object = OvApiTransport::parseJsonMap(text);
        if (!object) return std::nullopt;
        const auto list = object->find("tickets");
        // The end() test must come first, because dereferencing the end iterator is not allowed. A
        // "tickets" value that is null or an object counts as a failure, not as zero tickets.
        if (list == object->end() || !list->is_array()) return std::nullopt;
        QList<SupportTicket> tickets;
        for (const OvJson& element : *list) {
            // Elements that are no objects are skipped and the rest of the list is kept: [{...},
            // null, {...}] gives two tickets. An exception from fromJson, in contrast, gives up
            // the whole list.
            if (element.is_object()) tickets.append(SupportTicket::fromJson(element));
        }
        return tickets;
    } catch (const std::exception& e) {
        logParseFailure(methodName, e);
        return std::nullopt;
    }
}

// The arguments of these coroutines are taken by value, so the coroutine frame owns them while it
// waits for the reply; a reference could dangle once the caller's own variables are gone.
QCoro::Task<std::optional<QList<SupportTicket>>> OvTicketEndpoints::fetchMyTickets(qint64 uid, QString password)
{
    OvJson body = OvJson::object();
    body["offset"] = 0;
    // Offset 0 and 30 to take ask for the first page and no more. With 45 tickets on the server
    // the request covers 30, and nothing here asks for the other 15.
    body["take"] = kTicketPageSize;
    const std::optional<QString> reply =
        co_await m_api.secretPost(QStringLiteral("/ticket/list"), body, OvSecretPostOptions::signedIn(uid, password));
    // The log name is that of listMyTickets, so a parse failure reads the same whichever of the
    // two forms the caller used.
    co_return _parseTicketList(reply, QStringLiteral("listMyTickets"));
}

// The filters are put into the body one by one, so a filter that is not given is absent from the
// request instead of being sent as null. The reply goes through the same parser as the user's own
// tickets.
QCoro::Task<std::optional<QList<SupportTicket>>>
OvTicketEndpoints::fetchTicketQueue(qint64 uid, QString password, std::optional<qint64> creatorUid, bool allTickets,
                                    std::optional<TicketPriority> priority, QString sort,
                                    std::optional<TicketType> type)
{
    OvJson body = OvJson::object();
    // With allTickets false no "scope" is sent, which leaves the choice of scope to the server.
    if (allTickets) body["scope"] = "all";
    // Unlike the optional filters, the sort is sent in every request, even when the string is
    // empty.
    body["sort"] = toStd(sort);
    // The enum values travel as their wire text, not as numbers, so reordering the enumerators
    // does not change the request.
    if (type) body["type"] = toStd(wireText(*type));
    if (priority) body["priority"] = toStd(wireText(*priority));
    if (creatorUid) body["creator_uid"] = *creatorUid;
    body["offset"] = 0;
    body["take"] = kTicketPageSize;
    const std::optional<QString> reply =
        co_await m_api.secretPost(QStringLiteral("/ticket/queue"), body, OvSecretPostOptions::signedIn(uid, password));
    co_return _parseTicketList(reply, QStringLiteral("listTicketQueue"));
}

QCoro::Task<QList<SupportTicket>> OvTicketEndpoints::listMyTickets(qint64 uid, QString password)
{
    // The password is moved into the inner coroutine, as it is not needed here afterwards.
    const std::optional<QList<SupportTicket>> tickets = co_await fetchMyTickets(uid, std::move(password));
    // This drops the difference between a failure and an empty list: nullopt and an empty result
    // both come out as an empty list. Code that has to show an error must call fetchMyTickets.
    co_return tickets.value_or(QList<SupportTicket>());
}

QCoro::Task<QList<SupportTicket>> OvTicketEndpoints::listTicketQueue(qint64 uid, QString password,
                                                                     std::optional<qint64> creatorUid, bool allTickets,
                                                                     std::optional<TicketPriority> priority,
                                                                     QString sort, std::optional<TicketType> type)
{
    // The arguments are passed on in the same order as they came in. The password and the sort
    // text are moved because this frame does not use them again.
    const std::optional<QList<SupportTicket>> tickets =
        co_await fetchTicketQueue(uid, std::move(password), creatorUid, allTickets, priority, std::move(sort), type);
    co_return tickets.value_or(QList<SupportTicket>());
}

QCoro::Task<qint64> OvTicketEndpoints::getTicketUnreadCount(qint64 uid, QString password)
{
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/ticket/my_count"), OvJson::object(),
                                                                   OvSecretPostOptions::signedIn(uid, password));
    // attemptNow gives back a plain value instead of a task, so the lambda has run by the time it
    // returns, and capturing the local reply by reference is fine. The 0 is the result when the
    // lambda throws.
    co_return OvApiTransport::attemptNow<qint64>(QStringLiteral("getTicketUnreadCount parse"), 0, [&]() -> qint64 {
        const auto object = OvApiTransport::parseJsonMap(reply);
        if (!object) return 0;
        // This reply keeps its number under "unread", that of getTicketPendingCount under "count".
        // A mixed-up key would go unnoticed, since an absent key gives 0.
        return countOf(*object, "unread");
    });
}

QCoro::Task<qint64> OvTicketEndpoints::getTicketPendingCount(qint64 uid, QString password)
{
    const std::optional<QString> reply = co_await m_api.secretPost(
        QStringLiteral("/ticket/pending_count"), OvJson::object(), OvSecretPostOptions::signedIn(uid, password));
    // Works like getTicketUnreadCount: a missing object gives 0 quietly, and an exception gives
    // the fallback 0 through attemptNow.
    co_return OvApiTransport::attemptNow<qint64>(QStringLiteral("getTicketPendingCount parse"), 0, [&]() -> qint64 {
        const auto object = OvApiTransport::parseJsonMap(reply);
        if (!object) return 0;
        return countOf(*object, "count");
    });
}

// The reply object is itself the ticket, with no wrapping field, so there is no success flag to
// test. A refusal is recognised by its "error" value.
QCoro::Task<std::optional<SupportTicket>> OvTicketEndpoints::getTicketDetail(qint64 uid, QString password,
                                                                             qint64 ticketId)
{
    OvJson body = OvJson::object();
    body["ticket_id"] = ticketId;
    const std::optional<QString> reply =
        co_await m_api.secretPost(QStringLiteral("/ticket/detail"), body, OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::attemptNow<std::optional<SupportTicket>>(
        QStringLiteral("getTicketDetail parse"), std::nullopt, [&]() -> std::optional<SupportTicket> {
            const auto object = OvApiTransport::parseJsonMap(reply);
            if (!object) return std::nullopt;
            // A refusal ({"error": ...}) is no ticket: it must not read as an empty one.
            if (const auto code = errorCodeOf(*object)) {
                qCWarning(lcTicketsApi).noquote() << "getTicketDetail refused:" << *code;
                return std::nullopt;
            }
            return SupportTicket::fromJson(*object);
        });
}

QCoro::Task<std::optional<QString>> OvTicketEndpoints::sendTicketMessage(qint64 uid, QString password, qint64 ticketId,
                                                                         QString content, QStringList attachmentHashes)
{
    OvJson body = OvJson::object();
    body["ticket_id"] = ticketId;
    body["content"] = toStd(content);
    // The field is left out for a message without files, so the server sees no "attachments"
    // rather than an empty array.
    if (!attachmentHashes.isEmpty()) body["attachments"] = hashList(attachmentHashes);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/ticket/message/send"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    // Turns the reply into the error code that the user interface gets; the method name passed
    // along appears in the log only when parsing throws.
    co_return readErrorCode(reply, "sendTicketMessage");
}

// Sends the status text as it was given, without checking it against the known states. It shares
// the path "/ticket/handle" with updateTicketMeta, and the two requests differ in their fields
// alone.
QCoro::Task<std::optional<QString>> OvTicketEndpoints::handleTicket(qint64 uid, QString password, qint64 ticketId,
                                                                    QString status)
{
    OvJson body = OvJson::object();
    body["ticket_id"] = ticketId;
    body["status"] = toStd(status);
    const std::optional<QString> reply =
        co_await m_api.secretPost(QStringLiteral("/ticket/handle"), body, OvSecretPostOptions::signedIn(uid, password));
    co_return readErrorCode(reply, "handleTicket");
}

// Changes priority and assignee through "/ticket/handle" without sending a "status". Fields that
// are not given are left out of the body.
QCoro::Task<std::optional<QString>> OvTicketEndpoints::updateTicketMeta(qint64 uid, QString password, qint64 ticketId,
                                                                        std::optional<qint64> assigneeUid,
                                                                        bool clearAssignee,
                                                                        std::optional<TicketPriority> priority)
{
    OvJson body = OvJson::object();
    body["ticket_id"] = ticketId;
    if (priority) body["priority"] = toStd(wireText(*priority));
    if (assigneeUid) body["assignee_uid"] = *assigneeUid;
    // Clearing needs a flag of its own because an assigneeUid of nullopt already means that no
    // assignee is sent. The flag is put in only when true; nothing here stops a caller from
    // sending it together with an assignee.
    if (clearAssignee) body["clear_assignee"] = true;
    const std::optional<QString> reply =
        co_await m_api.secretPost(QStringLiteral("/ticket/handle"), body, OvSecretPostOptions::signedIn(uid, password));
    co_return readErrorCode(reply, "updateTicketMeta");
}

// Reports through three channels: the returned id, lastTicketError and lastTicketAccepted. The two
// fields belong to the endpoint object and are reset by the next call, so read them before
// creating another ticket.
QCoro::Task<std::optional<qint64>>
OvTicketEndpoints::createTicket(qint64 uid, QString password, TicketType type, QString title, QString content,
                                TicketPriority priority, std::optional<QString> targetType,
                                std::optional<QString> targetId, QStringList attachmentHashes)
{
    // A code left by an earlier call must not be shown for this one.
    lastTicketError.reset();
    // Reset before the first wait, so that an early return below leaves the flag false.
    lastTicketAccepted = false;
    OvJson body = OvJson::object();
    body["type"] = toStd(wireText(type));
    body["title"] = toStd(title);
    body["content"] = toStd(content);
    body["priority"] = toStd(wireText(priority));
    // target_type and target_id are tested separately; giving one without the other sends just
    // that one.
    if (targetType) body["target_type"] = toStd(*targetType);
    if (targetId) body["target_id"] = toStd(*targetId);
    if (!attachmentHashes.isEmpty()) body["attachments"] = hashList(attachmentHashes);
    const std::optional<QString> reply =
        co_await m_api.secretPost(QStringLiteral("/ticket/create"), body, OvSecretPostOptions::signedIn(uid, password));
    // No reply came, so it is unknown here whether the server made the ticket. The code "network"
    // marks this case, and the accepted flag stays false.
    if (!reply) {
        lastTicketError = kNetwork;
        co_return std::nullopt;
    }
    try {
        const auto object = OvApiTransport::parseJsonMap(reply);
        // A reply that is no object leaves lastTicketError empty, so nullopt without an error code
        // and without the accepted flag means an unreadable answer.
        if (!object) co_return std::nullopt;
        if (!OvApiTransport::isSuccessFlag(object)) {
            // A refusal that names no error leaves lastTicketError empty here; the "unknown" of
            // readErrorCode is not filled in.
            lastTicketError = errorCodeOf(*object);
            co_return std::nullopt;
        }
        // Set before the id is read. If "ticket_id" is missing or its reading throws, the result
        // is nullopt but the flag stays true, and a caller can tell that sending again would make
        // a second ticket.
        lastTicketAccepted = true;
        co_return record_json::strictInt(*object, "ticket_id");
    } catch (const std::exception& e) {
        logParseFailure(QStringLiteral("createTicket"), e);
        co_return std::nullopt;
    }
}

// Follows the rules of the ticket list with the key "punishments": a missing or wrongly typed list
// is nullopt, [] is an empty list, and elements that are no objects are skipped.
QCoro::Task<std::optional<QList<Punishment>>> OvTicketEndpoints::fetchPunishments(qint64 uid, QString password,
                                                                                  qint64 targetUid)
{
    OvJson body = OvJson::object();
    body["target_uid"] = targetUid;
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/punishment/list"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    try {
        const auto object = OvApiTransport::parseJsonMap(reply);
        if (!object) co_return std::nullopt;
        const auto list = object->find("punishments");
        if (list == object->end() || !list->is_array()) co_return std::nullopt;
        QList<Punishment> punishments;
        for (const OvJson& element : *list) {
            if (element.is_object()) punishments.append(Punishment::fromJson(element));
        }
        co_return punishments;
    } catch (const std::exception& e) {
        // Logged as listPunishments, the same name for both forms of the call.
        logParseFailure(QStringLiteral("listPunishments"), e);
        co_return std::nullopt;
    }
}

QCoro::Task<QList<Punishment>> OvTicketEndpoints::listPunishments(qint64 uid, QString password, qint64 targetUid)
{
    const std::optional<QList<Punishment>> punishments = co_await fetchPunishments(uid, std::move(password), targetUid);
    // A failure and an account without measures look alike from here on; fetchPunishments keeps
    // them apart.
    co_return punishments.value_or(QList<Punishment>());
}

QCoro::Task<std::optional<QString>> OvTicketEndpoints::createPunishment(qint64 uid, QString password,
                                                                        std::optional<qint64> durationSeconds,
                                                                        PunishmentKind kind, QString reason,
                                                                        qint64 targetUid)
{
    OvJson body = OvJson::object();
    body["target_uid"] = targetUid;
    body["kind"] = toStd(wireText(kind));
    body["reason"] = toStd(reason);
    // The field is left out for a permanent measure; a 0 or a null is not sent in its place. One
    // day would be sent as 86400.
    if (durationSeconds) body["duration_seconds"] = *durationSeconds;
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/punishment/create"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    co_return readErrorCode(reply, "createPunishment");
}

QCoro::Task<bool> OvTicketEndpoints::revokePunishment(qint64 uid, QString password, qint64 punishmentId)
{
    OvJson body = OvJson::object();
    body["punishment_id"] = punishmentId;
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/punishment/revoke"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    // The error code of a refusal is not kept: unlike createPunishment, this call tells its caller
    // just yes or no.
    co_return OvApiTransport::parseBool(reply);
}
