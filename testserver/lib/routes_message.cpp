// Messages and conversations: sending (a repeated client message id is answered with the first message's id), sync
// batches, history, pins, merged forwards, recalls, read receipts, the conversation list and its preferences, mention
// candidates.
#include "route_args.h"
#include "route_families.h"
#include "test_server.h"
#include "ws_server.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>

namespace ovtest {

// Shared with the group and user routes (defined in routes_group.cpp and routes_user.cpp).
const TestGroup* liveGroup(TestServer& server, qint64 gid);
// Callers here take an empty result to mean that the user is not in the group, and compare other
// results with "owner" and "admin".
QString groupRole(TestServer& server, qint64 gid, qint64 uid);
bool groupShowsPublicMessages(TestServer& server, qint64 gid);
// The order of the arguments matters: `by` is the user who set the block and `target` the one shut
// out. targetConversation passes the recipient first.
bool hasBlocked(TestServer& server, qint64 by, qint64 target);
bool showsReadStatus(TestServer& server, qint64 uid);

namespace message_routes {
namespace {

using Reply = TestServer::EnvelopeReply;
using Request = TestServer::EnvelopeRequest;

// Compared with QString::size(), which counts UTF-16 units, so a character outside the basic
// plane, such as most emoji, counts as two. The bundle of a merged forward is bounded by
// kMaxForwardedMessages instead.
constexpr int kMaxContentLength = 10000;
constexpr int kMaxForwardedMessages = 100;

using route_args::Args;
using route_args::Refusal;
using route_args::refuse;

// Per message: what TestMessage does not hold.
struct MessageExtras {
    // Set for file messages sent through sendMessage. Where it is absent, readers of a file
    // message fall back to the message content as the hash.
    std::optional<QString> fileHash;
    std::optional<qint64> durationMs;
    // The id of the message this one forwards, or -1 for none; readers test for > 0. A message
    // without an entry in `extras` reads as these defaults.
    qint64 forwarded = -1;
};

// A recall is a mark laid over the stored message, which stays unchanged. That is why
// recalledOriginal can still give the content, and why code that hands out content has to look in
// `recalls` first.
struct Recall {
    double at = 0;
    qint64 by = 0;
};

struct Pin {
    qint64 pinId = 0;
    qint64 mid = 0;
    qint64 pinnedBy = 0;
    double createdAt = 0;
};

// An unset field means the user has no value for it, and the conversation list then shows null.
// This differs from a stored false or 0.
struct ChatPreference {
    std::optional<bool> isPinned;
    std::optional<qint64> notifyLevel;
    std::optional<QString> alias;
    std::optional<QString> description;
};

using UserKey = QPair<qint64, QString>; // a user and a conversation key, client id or room id

// What the handlers keep beside the messages of server.data(). They fetch it with
// server.state<MessageRouteState>() and change it through the reference, so a pin, recall or read
// mark made by one request is seen by the next.
struct MessageRouteState {
    QHash<qint64, MessageExtras> extras;
    QHash<qint64, Recall> recalls;
    QHash<qint64, QList<Pin>> pins; // gid -> pins, oldest first
    // Counts over all groups and only goes up, so the first pin gets 1 and the id of a removed pin
    // is not given out again.
    qint64 lastPinId = 0;
    // Keyed by the conversation key, which both sides of a private chat share, so the reader's uid
    // has to be part of the key. A missing entry reads as 0, meaning nothing read.
    QHash<UserKey, qint64> readSeq;             // (reader, conversation key) -> sequence read up to
    // Keyed by the room id as the user names it ("U12"), not by the shared key ("U3:12");
    // chatListRow has to look it up in the same form.
    QHash<UserKey, ChatPreference> preferences; // (user, room id) -> preferences
};

double nowSeconds()
{
    // Seconds with the milliseconds as the fraction: 1500 ms gives 1.5.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Storage says "text" where requests and replies say "plain"; other types, such as "file" and
// "redirect", pass through unchanged. sendMessage does the reverse mapping.
QString contentTypeOf(const TestMessage& message)
{
    return message.type == u"text" ? QStringLiteral("plain") : message.type;
}

// Events lie in the same list as messages and take sequence numbers too, so code that lists,
// counts or looks up messages for a user has to leave them out itself.
bool isEvent(const TestMessage& message)
{
    return message.type == u"event";
}

// The two users of a private conversation key "U<low>:<high>".
QPair<qint64, qint64> partiesOf(const QString& key)
{
    // "U3:12" loses its prefix and splits into 3 and 12. A key of another shape gives {0, 0}, and
    // a part that is not a number reads as 0.
    const QStringList parts = key.mid(1).split(u':');
    if (!key.startsWith(u'U') || parts.size() != 2) return {0, 0};
    return {parts[0].toLongLong(), parts[1].toLongLong()};
}

// The room id of a conversation as the viewer names it.
QString roomIdFor(const QString& key, qint64 viewer)
{
    if (key.startsWith(u'G')) return key;
    const auto [a, b] = partiesOf(key);
    // The room is named after the other side: for "U3:12", user 3 gets "U12" and user 12 gets
    // "U3". A viewer who is neither party would get the first one, so access has to be settled
    // before.
    return QStringLiteral("U%1").arg(a == viewer ? b : a);
}

// Holds a copy of the message, so it stays usable when the conversation's list changes later, as
// in recallMessage, which stores an event after the lookup.
struct Located {
    TestMessage message;
    QString key;
};

// Every conversation key that can hold messages.
QStringList conversationKeys(TestServer& server)
{
    QStringList keys;
    for (const TestGroup& group : server.data().groups())
        keys.append(QStringLiteral("G%1").arg(group.gid));
    // A private key has the lower uid first, so this relies on keys() giving the uids in ascending
    // order.
    const QList<qint64> uids = server.data().users().keys();
    for (qsizetype i = 0; i < uids.size(); ++i) {
        // Starting at i + 1 gives each pair once and no user paired with themselves: 4 users make
        // 6 keys.
        for (qsizetype j = i + 1; j < uids.size(); ++j)
            keys.append(QStringLiteral("U%1:%2").arg(uids[i]).arg(uids[j]));
    }
    return keys;
}

// Searches conversation after conversation, since a message id alone does not tell its room. The
// cost grows with the square of the number of users, which suits small test data. It checks no
// access; requireVisibleMessage adds that.
std::optional<Located> findMessage(TestServer& server, qint64 mid)
{
    for (const QString& key : conversationKeys(server)) {
        for (const TestMessage& message : server.data().messages(key)) {
            if (message.mid == mid) return Located{message, key};
        }
    }
    return std::nullopt;
}

// Refuses unless uid may read the conversation.
void requireAccess(TestServer& server, qint64 uid, const QString& key)
{
    // Tested first because an empty key has no prefix to choose a branch by and would otherwise be
    // treated as a private conversation.
    if (key.isEmpty()) refuse(QStringLiteral("VALIDATION_INVALID_TARGET"), QStringLiteral("Message target is invalid"));
    if (key.startsWith(u'G')) {
        const qint64 gid = key.mid(1).toLongLong();
        // Existence comes before membership, so a group that is gone is reported as not found,
        // even to someone who was in it.
        if (!liveGroup(server, gid))
            refuse(QStringLiteral("RESOURCE_GROUP_NOT_FOUND"), QStringLiteral("Group does not exist"));
        if (groupRole(server, gid, uid).isEmpty())
            refuse(QStringLiteral("PERMISSION_NOT_GROUP_MEMBER"), QStringLiteral("User is not a member of this group"));
        return;
    }
    const auto [a, b] = partiesOf(key);
    // A malformed key was read as {0, 0} and fails here for any real uid. The check for both
    // accounts comes after, so an outsider is told of the denial and not of a missing user.
    if (uid != a && uid != b) refuse(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Not your conversation"));
    if (!server.data().user(a) || !server.data().user(b))
        refuse(QStringLiteral("RESOURCE_USER_NOT_FOUND"), QStringLiteral("User does not exist"));
}

// The conversation key of a room id the user names; refuses when it is not theirs.
QString accessibleConversation(TestServer& server, qint64 uid, const QString& roomId)
{
    // Turns the user's own name for the room into the shared key: user 3 naming "U12" gets
    // "U3:12". A group's room id is already its key.
    const QString key = TestData::conversationKey(uid, roomId);
    requireAccess(server, uid, key);
    return key;
}

// Looks a message up by id and checks the reader against the conversation it was found in. Events
// count as missing. Recalled messages do pass, so callers that must not use them have to test
// `recalls` themselves.
Located requireVisibleMessage(TestServer& server, qint64 uid, qint64 mid)
{
    const std::optional<Located> found = findMessage(server, mid);
    if (!found || isEvent(found->message))
        refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Message %1 does not exist").arg(mid));
    requireAccess(server, uid, found->key);
    return *found;
}

// Tells whether the user may recall a message or see its original. It does not check that the user
// can read the conversation; callers run requireVisibleMessage first.
bool canModerate(TestServer& server, qint64 uid, const Located& located)
{
    if (located.message.senderUid == uid) return true;
    // Site administrators moderate every conversation they can see.
    const TestUser* user = server.data().user(uid);
    if (user && (user->stat == u"admin" || user->stat == u"root")) return true;
    // In a private conversation nobody but the sender and site administrators has this right; the
    // other party does not.
    if (!located.key.startsWith(u'G')) return false;
    const QString role = groupRole(server, located.key.mid(1).toLongLong(), uid);
    return role == u"owner" || role == u"admin";
}

QString displayName(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    // Keeps a message presentable when its sender has no user record: uid 7 becomes "User 7".
    return user ? user->username : QStringLiteral("User %1").arg(uid);
}

// The short form of a quoted or forwarded message. It holds no preview of its own, so a chain of
// quotes ends after one level and recordOf cannot recurse. An unknown id still gives an object,
// marked as missing.
OvJson previewOf(TestServer& server, const MessageRouteState& state, qint64 mid)
{
    const std::optional<Located> found = findMessage(server, mid);
    if (!found) return OvJson{{"mid", mid}, {"missing", true}};
    const TestMessage& message = found->message;
    OvJson preview = OvJson::object();
    preview["mid"] = message.mid;
    preview["sender_uid"] = message.senderUid;
    preview["sender_name"] = toStd(displayName(server, message.senderUid));
    // Has to return before the content is added, or the quote of a recalled message would still
    // show its text.
    if (state.recalls.contains(mid)) {
        preview["deleted"] = true;
        return preview;
    }
    preview["content"] = toStd(message.content);
    preview["content_type"] = toStd(contentTypeOf(message));
    if (message.type == u"file") {
        const QString hash = state.extras.value(mid).fileHash.value_or(message.content);
        preview["file_hash"] = toStd(hash);
        // With no stored file, or no name in its information, file_name is simply left out and the
        // rest of the preview stands.
        if (const std::optional<OvJson> file = storedFileInfo(server, hash)) {
            if (const auto name = jsonString(*file, "file_name")) preview["file_name"] = toStd(*name);
        }
    }
    return preview;
}

// A message as the history and sync replies carry it. original: the content even when the message was recalled (for its
// sender's look at the original).
OvJson recordOf(TestServer& server, const MessageRouteState& state, const TestMessage& message, const QString& key,
                qint64 viewer, bool original = false)
{
    const MessageExtras extras = state.extras.value(message.mid);
    const auto recall = state.recalls.constFind(message.mid);
    // With `original` set, a recalled message is treated as if it were not recalled: the content
    // goes out and the deleted fields are left out. `recall` may be dereferenced only where
    // `recalled` is true, since otherwise it may be the end iterator.
    const bool recalled = recall != state.recalls.constEnd() && !original;
    OvJson record = OvJson::object();
    record["mid"] = message.mid;
    // A message sent without a client id carries null here, not an empty string.
    record["client_mid"] = message.clientMid.isEmpty() ? OvJson() : OvJson(toStd(message.clientMid));
    record["sender_uid"] = message.senderUid;
    record["room_id"] = toStd(roomIdFor(key, viewer));
    record["content"] = recalled ? std::string() : toStd(message.content);
    record["content_type"] = toStd(contentTypeOf(message));
    record["send_time"] = message.time;
    record["room_seq"] = message.seq;
    if (extras.fileHash) record["file_hash"] = toStd(*extras.fileHash);
    if (extras.durationMs) record["duration"] = *extras.durationMs;
    // A file message carries what "/file/get_file_info/" tells of its file.
    if (message.type == u"file" && !recalled) {
        if (std::optional<OvJson> file = storedFileInfo(server, extras.fileHash.value_or(message.content)))
            record["file"] = std::move(*file);
    }
    // -1 stands for no quote. The preview is built at each read, so a quoted message recalled
    // later shows as deleted in old replies too.
    if (message.quote > 0) {
        record["quote"] = message.quote;
        record["quote_preview"] = previewOf(server, state, message.quote);
    }
    if (extras.forwarded > 0) {
        record["forwarded"] = extras.forwarded;
        record["forward_preview"] = previewOf(server, state, extras.forwarded);
    }
    if (recalled) {
        record["deleted"] = true;
        record["deleted_at"] = recall->at;
        record["deleted_by"] = recall->by;
    }
    return record;
}

// Relies on the list being in ascending sequence order. Events count as well, so the result can
// lie above the last message a user sees.
qint64 latestSeq(const QList<TestMessage>& messages)
{
    return messages.isEmpty() ? 0 : messages.last().seq;
}

void markRead(MessageRouteState& state, qint64 uid, const QString& key, qint64 seq)
{
    // operator[] starts a new reader at 0, and std::max keeps the mark from going back: with 8
    // stored, a late report of 5 leaves 8.
    qint64& read = state.readSeq[{uid, key}];
    read = std::max(read, seq);
}

void requireSender(TestServer& server, qint64 uid)
{
    // Only a known and banned account is stopped; a uid without a user record passes this check
    // and is left to the access checks.
    const TestUser* sender = server.data().user(uid);
    if (sender && sender->stat == u"banned")
        refuse(QStringLiteral("account_banned"), QStringLiteral("The account is banned"));
}

// Checks a room a message goes to; gives its conversation key.
QString targetConversation(TestServer& server, qint64 uid, const QString& recipient)
{
    const QString key = accessibleConversation(server, uid, recipient);
    if (key.startsWith(u'U')) {
        // The block is looked up from the recipient's side, so a sender who has blocked the
        // recipient can still write. Reading goes through accessibleConversation alone and is not
        // touched by blocks.
        const qint64 peer = recipient.mid(1).toLongLong();
        if (hasBlocked(server, peer, uid))
            refuse(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("The recipient does not accept your messages"));
    }
    return key;
}

// New and repeated messages share this reply, so a client that retries gets the same id, sequence
// and time as the first time.
Reply acceptedReply(const TestMessage& message)
{
    return Reply::ok(
        OvJson{{"success", true}, {"mid", message.mid}, {"room_seq", message.seq}, {"send_time", message.time}});
}

// The message a repeated client id names; refuses a client id reused for other content.
std::optional<TestMessage> repeatOf(TestServer& server, const MessageRouteState& state, qint64 uid,
                                    const QString& clientMid, const QString& key, const QString& content)
{
    // Over either door: a message sent on the socket and again here is one message.
    const std::optional<qint64> mid = server.data().midOfClientMid(uid, clientMid);
    // The lookup is per sender, so two users may use the same client id without disturbing each
    // other.
    if (!mid) return std::nullopt;
    const std::optional<Located> earlier = findMessage(server, *mid);
    // "hi" sent twice under one client id to one room gives back the first message; "hello" under
    // that id, or "hi" to another room, is refused. An id whose message cannot be found is refused
    // too, rather than stored again.
    if (!earlier || earlier->key != key || earlier->message.content != content)
        refuse(QStringLiteral("MESSAGE_CLIENT_MID_CONFLICT"),
               QStringLiteral("Message client ID conflicts with existing content"));
    return earlier->message;
}

// Stamps the time, stores the message and reads it back, because addMessage returns only the id
// while callers need the sequence too. message.room, as seen by the sender, has to lead to the
// same conversation as `key`, or the search below finds nothing.
TestMessage storeMessage(TestServer& server, MessageRouteState& state, TestMessage message, const QString& key)
{
    message.time = nowSeconds();
    const qint64 mid = server.data().addMessage(message);
    if (mid < 0) refuse(QStringLiteral("SERVER_ERROR"), QStringLiteral("The message could not be stored"));
    const QList<TestMessage> messages = server.data().messages(key);
    const auto it =
        std::find_if(messages.cbegin(), messages.cend(), [&](const TestMessage& m) { return m.mid == mid; });
    if (it == messages.cend()) refuse(QStringLiteral("SERVER_ERROR"), QStringLiteral("The message was not stored"));
    // Sending counts as reading: the sender's mark moves to the new entry, and with it past
    // whatever came before it in the room.
    markRead(state, message.senderUid, key, it->seq);
    return *it;
}

// Checks the plain fields first, then the target, then a repeated client id, then quote and
// forward, and stores last. A refusal at any check leaves no message behind.
Reply sendMessage(TestServer& server, const Request& request)
{
    auto& state = server.state<MessageRouteState>();
    // Dereferenced without a test, here and in the other handlers, so they need a request that
    // carries a user.
    const qint64 uid = *request.uid;
    const Args args(request.body);
    const QString recipient = args.text("recipient");
    const QString content = args.text("content");
    const QString contentType = args.optionalText("content_type").value_or(QStringLiteral("plain"));
    const QString clientMid = args.optionalText("client_mid").value_or(QString());
    const std::optional<QString> fileHash = args.optionalText("file_hash");
    // An absent quote becomes -1, and the tests for > 0 treat 0 and negative numbers as none too.
    const qint64 quote = args.optionalInteger("quote").value_or(-1);
    const qint64 forwarded = args.optionalInteger("forwarded").value_or(-1);
    const std::optional<qint64> durationMs = args.optionalInteger("duration_ms");

    requireSender(server, uid);
    if (contentType != u"plain" && contentType != u"file")
        refuse(QStringLiteral("VALIDATION_INVALID_REQUEST"), QStringLiteral("Unknown content type"));
    if (contentType == u"file" && (!fileHash || fileHash->isEmpty()))
        refuse(QStringLiteral("VALIDATION_INVALID_FILE_HASH"), QStringLiteral("File hash is invalid"));
    // Applies to files as well: a file message needs both a hash and some content.
    if (content.isEmpty()) Args::missing("content");
    if (content.size() > kMaxContentLength)
        refuse(QStringLiteral("VALIDATION_MESSAGE_TOO_LONG"), QStringLiteral("Message is too long"));
    const QString key = targetConversation(server, uid, recipient);
    // Comes before the checks on quote and forward, so the retry of an accepted message is
    // answered even if the sender has since lost sight of the forwarded one.
    if (!clientMid.isEmpty()) {
        if (const auto earlier = repeatOf(server, state, uid, clientMid, key, content)) return acceptedReply(*earlier);
    }
    if (quote > 0) {
        const std::optional<Located> quoted = findMessage(server, quote);
        // A quote has to come from the same conversation, while a forwarded message may come from
        // any room the sender can read.
        if (!quoted || quoted->key != key || isEvent(quoted->message))
            refuse(QStringLiteral("VALIDATION_INVALID_QUOTE"), QStringLiteral("Quoted message is invalid"));
    }
    if (forwarded > 0) requireVisibleMessage(server, uid, forwarded);

    TestMessage message;
    message.clientMid = clientMid;
    message.room = recipient;
    message.senderUid = uid;
    message.content = content;
    message.type = contentType == u"file" ? QStringLiteral("file") : QStringLiteral("text");
    message.quote = quote > 0 ? quote : -1;
    const TestMessage stored = storeMessage(server, state, message, key);
    // Has to follow storeMessage, which yields the id used as the key. A file hash sent along with
    // plain text is dropped here.
    state.extras.insert(stored.mid, MessageExtras{contentType == u"file" ? fileHash : std::nullopt, durationMs,
                                                  forwarded > 0 ? forwarded : -1});
    return acceptedReply(stored);
}

// Sequences asked for again: single ones and inclusive ranges.
QSet<qint64> missingSequences(const OvJson& body)
{
    // A set, so sequences named twice count once: single 5 with the range 4 to 6 gives 4, 5 and 6.
    QSet<qint64> wanted;
    for (qint64 seq : Args(body).integers("missing_sequences"))
        wanted.insert(seq);
    if (const OvJson* ranges = Args(body).find("missing_sequence_ranges")) {
        if (!ranges->is_array()) Args::invalid("missing_sequence_ranges", "a list of ranges");
        for (const OvJson& range : *ranges) {
            if (!range.is_object()) Args::invalid("missing_sequence_ranges", "a list of ranges");
            const Args bounds(range);
            const qint64 start = bounds.integer("start_seq");
            const qint64 end = bounds.integer("end_seq");
            // Bounds the loop below, for each range by itself: 1 to 10001 passes with a difference
            // of 10000, 1 to 10002 is refused. A range with equal ends is one sequence.
            if (end < start || end - start > 10000) Args::invalid("missing_sequence_ranges", "a list of short ranges");
            for (qint64 seq = start; seq <= end; ++seq)
                wanted.insert(seq);
        }
    }
    return wanted;
}

// Gives the messages after last_seq, up to the limit, along with older ones the client asks for
// again. current_seq is where the client's next sync should start.
Reply syncMessages(TestServer& server, const Request& request)
{
    auto& state = server.state<MessageRouteState>();
    const qint64 uid = *request.uid;
    const Args args(request.body);
    const QString roomId = args.text("room_id");
    qint64 lastSeq = args.integer("last_seq");
    // Absent means 50; 0 is raised to 1 and 900 cut to 500, so a page can always make progress.
    const qint64 limit = std::clamp<qint64>(args.optionalInteger("limit").value_or(50), 1, 500);
    bool withEvents = false;
    if (const OvJson* capabilities = args.find("capabilities"); capabilities && capabilities->is_array()) {
        withEvents =
            std::find(capabilities->begin(), capabilities->end(), OvJson("event_stream_v1")) != capabilities->end();
    }
    const QSet<qint64> missing = missingSequences(request.body);
    const QString key = accessibleConversation(server, uid, roomId);

    const QList<TestMessage> messages = server.data().messages(key);
    // A first page may start after a message id instead of a sequence.
    if (const std::optional<qint64> lastMid = args.optionalInteger("last_mid")) {
        // The id can only move the start forward. An id that is not in this room leaves last_seq
        // as the client sent it.
        for (const TestMessage& message : messages) {
            if (message.mid == *lastMid) lastSeq = std::max(lastSeq, message.seq);
        }
    }
    OvJson batch = OvJson::array();
    qint64 forwardCount = 0;
    qint64 lastForwardSeq = lastSeq;
    bool hasMore = false;
    for (const TestMessage& message : messages) {
        if (!withEvents && isEvent(message)) continue;
        // Sequences asked for again come on top of the limit. With messages 1 to 6, last_seq 3,
        // limit 2 and 2 missing, the batch is 2, 4, 5; at 6 the loop stops with has_more set and
        // current_seq 5.
        if (message.seq <= lastSeq) {
            if (missing.contains(message.seq)) batch.push_back(recordOf(server, state, message, key, uid));
            continue;
        }
        // Tested before adding, so has_more is set only when a further entry is really waiting;
        // exactly `limit` new messages leave it false.
        if (forwardCount == limit) {
            hasMore = true;
            break;
        }
        batch.push_back(recordOf(server, state, message, key, uid));
        lastForwardSeq = message.seq;
        ++forwardCount;
    }
    // On the last page this jumps to the end of the room, past events the client did not ask for.
    // With message 5 followed by event 6, a client without the capability gets 6 and does not stop
    // short of it for ever.
    const qint64 currentSeq = hasMore ? lastForwardSeq : latestSeq(messages);
    // Catching up is not reading: a new device syncs every room at sign-in and
    // must still find the server's unread counts in the next "/chat/list".
    OvJson reply = OvJson::object();
    reply["success"] = true;
    reply["messages"] = std::move(batch);
    reply["current_seq"] = currentSeq;
    reply["has_more"] = hasMore;
    return Reply::ok(std::move(reply));
}

Reply messageHistory(TestServer& server, const Request& request)
{
    auto& state = server.state<MessageRouteState>();
    const qint64 uid = *request.uid;
    const Args args(request.body);
    // Read in either case, but it names the room only when there is no group_id.
    const qint64 targetUid = args.integer("target_uid");
    const qint64 beforeMid = args.optionalInteger("before_mid").value_or(0);
    const qint64 limit = std::clamp<qint64>(args.optionalInteger("limit").value_or(50), 1, 100);
    const std::optional<qint64> groupId = args.optionalInteger("group_id");
    const QString roomId = groupId ? QStringLiteral("G%1").arg(*groupId) : QStringLiteral("U%1").arg(targetUid);
    // A group that shows its messages to non-members lets them read its history (read-only, nothing marked read).
    const bool publicReader =
        groupId && groupRole(server, *groupId, uid).isEmpty() && groupShowsPublicMessages(server, *groupId);
    // The public reader skips the access check, which would refuse a non-member. The room id can
    // serve as the key because the two are the same for groups.
    const QString key = publicReader ? roomId : accessibleConversation(server, uid, roomId);

    const QList<TestMessage> messages = server.data().messages(key);
    QList<TestMessage> page;
    for (const TestMessage& message : messages) {
        // Paging back takes lower ids to be older messages; before_mid itself is left out, so
        // pages do not overlap.
        if (isEvent(message) || (beforeMid > 0 && message.mid >= beforeMid)) continue;
        page.append(message);
    }
    // Keeps the newest ones, still oldest first: of 120 messages with limit 50, the first 70 are
    // dropped.
    if (page.size() > limit) page = page.mid(page.size() - limit);
    // Opening the newest page marks the whole room read, including messages that did not fit the
    // page. Loading older pages moves nothing.
    if (beforeMid <= 0 && !publicReader) markRead(state, uid, key, latestSeq(messages));
    OvJson records = OvJson::array();
    for (const TestMessage& message : page)
        records.push_back(recordOf(server, state, message, key, uid));
    return Reply::ok(std::move(records));
}

void requireGroupMember(TestServer& server, qint64 uid, qint64 gid)
{
    requireAccess(server, uid, QStringLiteral("G%1").arg(gid));
}

// Membership is checked first, so an outsider gets the membership refusal and a plain member the
// one below. Unlike canModerate, it looks at the role in the group alone, not at the account's
// site-wide standing.
void requireGroupManager(TestServer& server, qint64 uid, qint64 gid)
{
    requireGroupMember(server, uid, gid);
    const QString role = groupRole(server, gid, uid);
    if (role != u"owner" && role != u"admin")
        refuse(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Only the group's owner and admins may do this"));
}

Reply pinnedMessages(TestServer& server, const Request& request)
{
    const auto& state = server.state<MessageRouteState>();
    const qint64 gid = Args(request.body).integer("gid");
    requireGroupMember(server, *request.uid, gid);
    OvJson pins = OvJson::array();
    for (const Pin& pin : state.pins.value(gid)) {
        pins.push_back(OvJson{{"pin_id", pin.pinId},
                              {"message_id", pin.mid},
                              {"pinned_by_uid", pin.pinnedBy},
                              {"group_id", gid},
                              {"created_at", pin.createdAt}});
    }
    return Reply::ok(std::move(pins));
}

Reply pinMessage(TestServer& server, const Request& request)
{
    auto& state = server.state<MessageRouteState>();
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const qint64 mid = args.integer("mid");
    requireGroupManager(server, *request.uid, gid);
    const std::optional<Located> found = findMessage(server, mid);
    // The id must belong to this very group, as the caller's rights were checked for this group
    // only. Events and recalled messages are refused with the same answer.
    if (!found || found->key != QStringLiteral("G%1").arg(gid) || isEvent(found->message) ||
        state.recalls.contains(mid))
        refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Message %1 is not in this group").arg(mid));
    QList<Pin>& pins = state.pins[gid];
    if (std::any_of(pins.cbegin(), pins.cend(), [&](const Pin& pin) { return pin.mid == mid; }))
        refuse(QStringLiteral("CONFLICT"), QStringLiteral("The message is already pinned"));
    // The id is drawn only after the duplicate check, so a refused pin uses none up. Appending
    // keeps the list oldest first.
    pins.append(Pin{++state.lastPinId, mid, *request.uid, nowSeconds()});
    return Reply::bare("True");
}

Reply unpinMessage(TestServer& server, const Request& request)
{
    auto& state = server.state<MessageRouteState>();
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const qint64 pinId = args.integer("pin_id");
    requireGroupManager(server, *request.uid, gid);
    QList<Pin>& pins = state.pins[gid];
    // Searches this group's list alone, so the id of a pin in another group is not found.
    // remove_if keeps the order of the remaining pins.
    const auto removed = std::remove_if(pins.begin(), pins.end(), [&](const Pin& pin) { return pin.pinId == pinId; });
    if (removed == pins.end()) refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("No such pin"));
    pins.erase(removed, pins.end());
    return Reply::bare("True");
}

// Packs several messages of one room into a single new message whose content is a JSON bundle. The
// entries are copies, so they keep their text if a source is recalled later.
Reply redirectMessages(TestServer& server, const Request& request)
{
    auto& state = server.state<MessageRouteState>();
    const qint64 uid = *request.uid;
    const Args args(request.body);
    const QString recipient = args.text("recipient");
    const QList<qint64> mids = args.integers("mids");
    // Required here, while sendMessage lets it be absent.
    const QString clientMid = args.text("client_mid");
    requireSender(server, uid);
    if (mids.isEmpty()) Args::missing("mids");
    if (mids.size() > kMaxForwardedMessages)
        refuse(QStringLiteral("VALIDATION_INVALID_REQUEST"), QStringLiteral("Too many messages"));

    QString sourceKey;
    OvJson entries = OvJson::array();
    // Entries follow the order in which the ids were sent. One message that is hidden or recalled
    // refuses the whole request.
    for (qint64 mid : mids) {
        const Located found = requireVisibleMessage(server, uid, mid);
        if (state.recalls.contains(mid))
            refuse(QStringLiteral("MESSAGE_ALREADY_RECALLED"), QStringLiteral("Message has already been recalled"));
        // With ids 4 and 5 in G1 and 9 in G2, the request is refused at 9, since the bundle names
        // a single source room.
        if (!sourceKey.isEmpty() && found.key != sourceKey)
            refuse(QStringLiteral("VALIDATION_INVALID_REQUEST"), QStringLiteral("The messages are of several rooms"));
        sourceKey = found.key;
        OvJson entry = OvJson::object();
        entry["mid"] = mid;
        entry["sender_uid"] = found.message.senderUid;
        entry["sender_name"] = toStd(displayName(server, found.message.senderUid));
        entry["content"] = toStd(found.message.content);
        entry["content_type"] = toStd(contentTypeOf(found.message));
        if (const auto hash = state.extras.value(mid).fileHash) entry["file_hash"] = toStd(*hash);
        if (found.message.type == u"file") {
            const QString hash = state.extras.value(mid).fileHash.value_or(found.message.content);
            if (const std::optional<OvJson> file = storedFileInfo(server, hash)) {
                if (const auto name = jsonString(*file, "file_name")) entry["file_name"] = toStd(*name);
            }
        }
        entry["send_time"] = found.message.time;
        entries.push_back(std::move(entry));
    }
    const QString sourceRoom = roomIdFor(sourceKey, uid);
    const bool fromGroup = sourceKey.startsWith(u'G');
    // The group pointer needs no test: the loop ran at least once, and requireVisibleMessage
    // refused any message whose group is not live.
    const QString sourceName = fromGroup ? liveGroup(server, sourceKey.mid(1).toLongLong())->groupname
                                         : displayName(server, sourceRoom.mid(1).toLongLong());
    OvJson bundle = OvJson::object();
    bundle["version"] = 2;
    bundle["kind"] = "history_segment";
    bundle["source_room"] =
        OvJson{{"id", toStd(sourceRoom)}, {"type", fromGroup ? "group" : "direct"}, {"name", toStd(sourceName)}};
    // Has to be read before `entries` is moved into the bundle below.
    bundle["message_count"] = entries.size();
    bundle["redirected_by"] = uid;
    bundle["messages"] = std::move(entries);
    // repeatOf compares this text, so the bundle holds nothing that depends on the moment of
    // sending. A retry with the same ids in the same order yields the same text, unless a name in
    // it has changed meanwhile.
    const QString content = dumpJson(bundle);

    const QString key = targetConversation(server, uid, recipient);
    if (const auto earlier = repeatOf(server, state, uid, clientMid, key, content)) return acceptedReply(*earlier);
    TestMessage message;
    message.clientMid = clientMid;
    message.room = recipient;
    message.senderUid = uid;
    message.content = content;
    message.type = QStringLiteral("redirect");
    return acceptedReply(storeMessage(server, state, message, key));
}

// Marks the message as recalled, adds an event for clients that sync later, and pushes the news to
// those connected now.
Reply recallMessage(TestServer& server, const Request& request)
{
    auto& state = server.state<MessageRouteState>();
    const qint64 uid = *request.uid;
    const qint64 mid = Args(request.body).integer("mid");
    const Located found = requireVisibleMessage(server, uid, mid);
    if (!canModerate(server, uid, found))
        refuse(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("You cannot recall this message"));
    if (state.recalls.contains(mid))
        refuse(QStringLiteral("MESSAGE_ALREADY_RECALLED"), QStringLiteral("Message has already been recalled"));
    state.recalls.insert(mid, Recall{nowSeconds(), uid});

    // The recall also enters the conversation's event stream.
    TestMessage event;
    // Named as the recaller sees it, because the event is stored as sent by them: user 3 recalling
    // in "U3:12" needs "U12" to land in the same conversation.
    event.room = roomIdFor(found.key, uid);
    event.senderUid = uid;
    event.content = dumpJson(OvJson{{"kind", "recall"}, {"target_mid", mid}});
    event.type = QStringLiteral("event");
    storeMessage(server, state, event, found.key);

    // Everyone in the conversation, the recaller's other devices too, learns it at once.
    QList<qint64> members;
    if (found.key.startsWith(u'G')) {
        if (const TestGroup* group = liveGroup(server, found.key.mid(1).toLongLong())) members = group->members;
    } else {
        const auto [a, b] = partiesOf(found.key);
        members = {a, b};
    }
    // The time is read back from the state, so the push agrees with the deleted_at that history
    // and sync give later.
    const OvJson recalled{
        {"type", "MESSAGE.RECALLED"},
        {"message", OvJson{{"mid", mid}, {"deleted_at", state.recalls.value(mid).at}, {"deleted_by", uid}}}};
    // std::as_const keeps the loop from detaching the list, which may share its data with the
    // group's own member list.
    for (qint64 member : std::as_const(members))
        server.ws().pushToUid(member, recalled);

    // The recall is already recorded, so this record has empty content and the deleted fields,
    // although found.message still holds the text.
    return Reply::ok(OvJson{{"success", true}, {"message", recordOf(server, state, found.message, found.key, uid)}});
}

Reply recalledOriginal(TestServer& server, const Request& request)
{
    const auto& state = server.state<MessageRouteState>();
    const qint64 uid = *request.uid;
    const qint64 mid = Args(request.body).integer("mid");
    const Located found = requireVisibleMessage(server, uid, mid);
    if (!state.recalls.contains(mid))
        refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("The message was not recalled"));
    // canModerate lets site administrators through as well as those the refusal text names.
    if (!canModerate(server, uid, found))
        refuse(QStringLiteral("PERMISSION_DENIED"),
               QStringLiteral("Only the sender and the group's managers may see it"));
    return Reply::ok(
        OvJson{{"success", true}, {"message", recordOf(server, state, found.message, found.key, uid, true)}});
}

Reply readReceipt(TestServer& server, const Request& request)
{
    const auto& state = server.state<MessageRouteState>();
    const qint64 uid = *request.uid;
    const Args args(request.body);
    const QString roomId = args.text("room_id");
    const qint64 mid = args.integer("mid");
    const QString key = accessibleConversation(server, uid, roomId);
    const Located found = requireVisibleMessage(server, uid, mid);
    // Both the room and the message may be open to the user and still not belong together; the
    // sequence comparison below makes sense only within one conversation.
    if (found.key != key)
        refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Message %1 is not in this room").arg(mid));

    OvJson reply{{"success", true}};
    if (key.startsWith(u'G')) {
        qint64 readers = 0;
        for (qint64 member : liveGroup(server, key.mid(1).toLongLong())->members) {
            // The sender is not counted as a reader. For a message at sequence 5 and other members
            // at 7, 5 and 3, the count is 2; a member who has read nothing stands at 0.
            if (member != found.message.senderUid && state.readSeq.value({member, key}) >= found.message.seq) ++readers;
        }
        reply["hidden"] = false;
        reply["read_count"] = readers;
        // Fixed at 0 for groups, where there is no single reader whose position could be told.
        reply["reader_last_seq"] = 0;
    } else {
        const qint64 peer = roomId.mid(1).toLongLong();
        const bool hidden = !showsReadStatus(server, peer);
        // A hidden peer reports 0 here as well as in the count, so the reply does not give the
        // position away. Otherwise a peer at 8 has read a message at 6, and the count is 1.
        const qint64 peerSeq = hidden ? 0 : state.readSeq.value({peer, key});
        reply["hidden"] = hidden;
        reply["read_count"] = !hidden && peerSeq >= found.message.seq ? 1 : 0;
        reply["reader_last_seq"] = peerSeq;
    }
    return Reply::ok(std::move(reply));
}

OvJson chatListRow(TestServer& server, const MessageRouteState& state, qint64 uid, const QString& key)
{
    const bool isGroup = key.startsWith(u'G');
    const QString roomId = roomIdFor(key, uid);
    const qint64 partner = roomId.mid(1).toLongLong();
    const QList<TestMessage> messages = server.data().messages(key);
    // Searches from the end for the newest entry that is not an event, so a recall does not appear
    // as the room's last message.
    const auto last =
        std::find_if(messages.crbegin(), messages.crend(), [](const TestMessage& m) { return !isEvent(m); });
    const ChatPreference preference = state.preferences.value({uid, roomId});
    const qint64 readSeq = state.readSeq.value({uid, key});
    // Counts messages by others above the user's mark. With the mark at 4, messages by others at 5
    // and 7 and an event at 6, the result is 2.
    const qint64 unread = std::count_if(messages.cbegin(), messages.cend(), [&](const TestMessage& m) {
        return !isEvent(m) && m.senderUid != uid && m.seq > readSeq;
    });
    const bool hasLast = last != messages.crend();
    const bool lastDeleted = hasLast && state.recalls.contains(last->mid);

    OvJson row = OvJson::object();
    row["room_id"] = toStd(roomId);
    row["room_type"] = isGroup ? "group" : "direct";
    row["partner_uid"] = isGroup ? 0 : partner;
    // A group's name goes in the same field. The group pointer is not tested, so callers must pass
    // live groups only, as chatList does.
    row["username"] = toStd(isGroup ? liveGroup(server, partner)->groupname : displayName(server, partner));
    row["avatar"] = toStd(QStringLiteral("/avatar/get_avatar/%1/%2").arg(isGroup ? "group" : "user").arg(partner));
    // Null means that the room has no message; an empty string means that the last one was
    // recalled.
    row["last_content"] = !hasLast ? OvJson() : OvJson(lastDeleted ? std::string() : toStd(last->content));
    row["last_time"] = hasLast ? OvJson(last->time) : OvJson();
    row["last_mid"] = hasLast ? OvJson(last->mid) : OvJson();
    // Takes events into account, unlike last_mid: after message 5 and a recall event at 6,
    // last_mid names the message at 5 while last_seq is 6.
    row["last_seq"] = hasLast ? OvJson(latestSeq(messages)) : OvJson();
    row["last_deleted"] = lastDeleted;
    row["is_friend"] = !isGroup && areFriends(server, uid, partner);
    // Null tells "not set" apart from a stored false.
    row["is_pinned"] = preference.isPinned ? OvJson(*preference.isPinned) : OvJson();
    row["notify_level"] = preference.notifyLevel ? OvJson(*preference.notifyLevel) : OvJson();
    row["alias"] = preference.alias ? OvJson(toStd(*preference.alias)) : OvJson();
    row["description"] = preference.description ? OvJson(toStd(*preference.description)) : OvJson();
    row["unread_count"] = unread;
    row["last_content_type"] = hasLast ? OvJson(toStd(contentTypeOf(*last))) : OvJson();
    row["last_sender_uid"] = hasLast ? OvJson(last->senderUid) : OvJson();
    return row;
}

Reply chatList(TestServer& server, const Request& request)
{
    const auto& state = server.state<MessageRouteState>();
    const qint64 uid = *request.uid;
    QStringList keys;
    for (const TestGroup& group : server.data().groups()) {
        // The test for a live group is needed for chatListRow, which reads the group's name
        // through that pointer.
        if (liveGroup(server, group.gid) && group.members.contains(uid))
            keys.append(QStringLiteral("G%1").arg(group.gid));
    }
    for (const TestUser& user : server.data().users()) {
        const QString key = TestData::conversationKey(uid, QStringLiteral("U%1").arg(user.uid));
        // A friend's conversation is listed (marked as a friend) before its first message.
        if (!key.isEmpty() && (!server.data().messages(key).isEmpty() || areFriends(server, uid, user.uid)))
            keys.append(key);
    }
    QList<OvJson> rows;
    for (const QString& key : keys)
        rows.append(chatListRow(server, state, uid, key));
    // Newest last message first; rooms without messages last.
    std::stable_sort(rows.begin(), rows.end(), [](const OvJson& a, const OvJson& b) {
        // Rooms without messages count as -1 and so fall below any real time. The stable sort
        // keeps equal ones in the order they were added, groups before users. Each row must hold
        // last_time, since a constant row cannot have it added on access.
        const double left = a["last_time"].is_number() ? a["last_time"].get<double>() : -1;
        const double right = b["last_time"].is_number() ? b["last_time"].get<double>() : -1;
        return left > right;
    });
    OvJson list = OvJson::array();
    for (OvJson& row : rows)
        list.push_back(std::move(row));
    return Reply::ok(std::move(list));
}

// Changes only the fields present in the request; the others keep their values.
Reply updateChatPreference(TestServer& server, const Request& request)
{
    auto& state = server.state<MessageRouteState>();
    const qint64 uid = *request.uid;
    const Args args(request.body);
    const QString roomId = args.text("room_id");
    const std::optional<bool> isPinned = args.optionalBoolean("is_pinned");
    const std::optional<qint64> notifyLevel = args.optionalInteger("notify_level");
    const std::optional<QString> alias = args.optionalText("alias");
    const std::optional<QString> description = args.optionalText("description");
    if (notifyLevel && (*notifyLevel < 0 || *notifyLevel > 2)) Args::invalid("notify_level", "0, 1 or 2");
    // Called for its refusal alone. It has to come before operator[] below, which would create an
    // entry for a room that is not the user's.
    accessibleConversation(server, uid, roomId);
    ChatPreference& preference = state.preferences[{uid, roomId}];
    if (isPinned) preference.isPinned = isPinned;
    if (notifyLevel) preference.notifyLevel = notifyLevel;
    // An empty text clears the alias, so the list shows null again; the description works the same
    // way. is_pinned has no such way back: false is stored as false.
    if (alias) preference.alias = alias->isEmpty() ? std::nullopt : alias;
    if (description) preference.description = description->isEmpty() ? std::nullopt : description;
    return Reply::bare("True");
}

Reply mentionCandidates(TestServer& server, const Request& request)
{
    const qint64 uid = *request.uid;
    // A set, because a person may share several groups with the user and be a friend too, but
    // should be offered once.
    QSet<qint64> candidates;
    for (const TestGroup& group : server.data().groups()) {
        if (!liveGroup(server, group.gid) || !group.members.contains(uid)) continue;
        for (qint64 member : group.members)
            candidates.insert(member);
    }
    for (const TestUser& user : server.data().users()) {
        if (areFriends(server, uid, user.uid)) candidates.insert(user.uid);
    }
    // Needed because the member lists above contain the user as well.
    candidates.remove(uid);
    QList<qint64> sorted = candidates.values();
    // QSet has no fixed order; sorting by uid gives the same reply for the same data.
    std::sort(sorted.begin(), sorted.end());
    OvJson users = OvJson::array();
    for (qint64 candidate : sorted) {
        if (const TestUser* user = server.data().user(candidate))
            users.push_back(OvJson{{"uid", user->uid}, {"username", toStd(user->username)}});
    }
    return Reply::ok(std::move(users));
}

// Registers a handler and turns a Refusal thrown at any depth below it into an error reply, which
// is why the helpers need not return a status. Other exceptions are not caught here. The handler
// keeps a reference to the server, which must outlive it.
void route(TestServer& server, const char* path, Reply (*handler)(TestServer&, const Request&))
{
    server.onEnvelope(QString::fromLatin1(path), [&server, handler](const Request& request) {
        try {
            return handler(server, request);
        } catch (const Refusal& refusal) {
            Reply reply = Reply::error(refusal.code, refusal.message);
            (*reply.json)["success"] = false;
            return reply;
        }
    });
}

} // namespace
} // namespace message_routes

// Moves the reader's mark to a reported message and tells the peer. There is no reply to carry an
// error, so a packet that does not fit is dropped silently.
void applyReadReport(TestServer& server, qint64 uid, const OvJson& packet)
{
    using namespace message_routes;
    const QString roomId = jsonString(packet, "room_id").value_or(QString());
    const auto lastMid = packet.find("last_mid");
    if (roomId.isEmpty() || lastMid == packet.end() || !lastMid->is_number_integer()) return;
    try {
        const QString key = accessibleConversation(server, uid, roomId);
        auto& state = server.state<MessageRouteState>();
        for (const TestMessage& message : server.data().messages(key)) {
            // Looks for the id within this room only, so an id from elsewhere moves nothing.
            // markRead ignores a report that is older than the stored mark.
            if (message.mid == lastMid->get<qint64>()) markRead(state, uid, key, message.seq);
        }
        // The peer of a private room hears how far the reader has read, unless the reader hides it.
        if (key.startsWith(u'U') && roomId.startsWith(u'U') && showsReadStatus(server, uid)) {
            OvJson receipt = OvJson::object();
            receipt["type"] = "message.read_receipt";
            // Named as the peer knows the room: when user 3 reports reading "U12", user 12 is told
            // about "U3".
            receipt["room_id"] = "U" + std::to_string(uid);
            // Taken from the stored mark, not from the packet, so a late report of an older
            // message still sends the furthest position.
            receipt["last_seq"] = state.readSeq.value({uid, key});
            server.ws().pushToUid(roomId.mid(1).toLongLong(), receipt);
        }
    } catch (const Refusal&) {
        // Not a conversation of the reader: nothing to move.
    } catch (const std::exception&) {
        // A malformed room id: nothing to move.
    }
}

void registerMessageRoutes(TestServer& server)
{
    using namespace message_routes;
    // Replies sent over the socket are pushed with the same preview the history carries.
    server.setQuotePreviewer(
        [&server](qint64 mid) { return previewOf(server, server.state<MessageRouteState>(), mid); });
    // The state is fetched anew in each call rather than kept from here, so the handlers
    // registered below need no set-up of their own and may be called in any order.
    route(server, "/message/send", sendMessage);
    route(server, "/message/sync", syncMessages);
    route(server, "/message/history", messageHistory);
    route(server, "/group/pinned_messages", pinnedMessages);
    route(server, "/group/pin_message", pinMessage);
    route(server, "/group/unpin_message", unpinMessage);
    route(server, "/message/redirect", redirectMessages);
    route(server, "/message/recall", recallMessage);
    route(server, "/message/recalled_original", recalledOriginal);
    route(server, "/message/read_receipt", readReceipt);
    route(server, "/chat/list", chatList);
    route(server, "/chat/preferences/update", updateChatPreference);
    route(server, "/auth/mention_candidates", mentionCandidates);
}

} // namespace ovtest
