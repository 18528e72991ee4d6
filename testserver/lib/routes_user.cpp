// Users, friends and profiles: the plain user lookups (one id, one name, a batch of ids), search, friend requests,
// friendships and blocks, presence, and the signed-in user's own profile. Users that already share a private
// conversation in the seed data start as friends.
#include "notification_feed.h"
#include "route_args.h"
#include "route_families.h"
#include "test_server.h"
#include "ws_server.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace ovtest {

namespace user_routes {
namespace {

using Reply = TestServer::EnvelopeReply;
using Request = TestServer::EnvelopeRequest;

// Checked against the split list before any lookup, so repeated ids count towards the limit too.
constexpr qsizetype kMaxBatchUids = 100;
// This limit and the two after it are compared with QString::size(), which counts UTF-16 units: an
// emoji outside the basic plane uses up two of them.
constexpr qsizetype kMaxRequestWordLength = 200;
constexpr qsizetype kMaxSignLength = 100;
constexpr qsizetype kMaxIntroductionLength = 500;
// Measured on the decoded image, not on the longer Base64 text that carries it.
constexpr qsizetype kMaxAvatarBytes = 5 * 1024 * 1024;
constexpr double kAccountsCreatedAt = 1735689600; // 2025-01-01, the creation time every account shows

using route_args::Args;
using route_args::Refusal;
using route_args::refuse;

// What TestUser does not hold.
struct Profile {
    std::optional<QString> email; // a changed address
    // An unset sign or introduction differs from an empty one: userObject sends null for unset.
    // The search and friend request lists send an empty string instead.
    std::optional<QString> sign;
    std::optional<QString> introduction;
    // These defaults are what a user without a stored profile shows, since readers call
    // profiles.value(uid), which gives a default Profile when there is no entry. Changing one
    // changes the answer for each user who never touched the setting.
    bool publicEmail = true;
    bool showReadStatus = true;
    bool showOnlineStatus = true;
    QByteArray avatar;
};

// A request has a direction: from asks, to answers. addFriend keeps at most one entry per pair of
// users, as it replaces a repeated request and turns a crossing one into a friendship.
struct FriendRequest {
    qint64 from = 0;
    qint64 to = 0;
    QString message;
    // Seconds since the epoch with a fraction, taken from nowSeconds().
    double requestAt = 0;
};

using UserPair = QPair<qint64, qint64>;

// Reach this through userState() rather than server.state directly, or the friendships from the
// seed data may not have been filled in yet.
struct UserRouteState {
    bool seeded = false;
    QSet<UserPair> friendships; // (lower uid, higher uid)
    QList<FriendRequest> requests;
    QSet<UserPair> blocks; // (blocking user, blocked user)
    QHash<qint64, Profile> profiles;
    // route() adds the user before the handler runs, so a refused request counts as well.
    // announceSignedOut() takes the user out again.
    QSet<qint64> online; // users that made a request of this family
};

// Puts a pair in its one stored order, so friendship(7, 3) and friendship(3, 7) both give {3, 7}.
// Insert, lookup and removal on friendships must all go through it. The pairs in blocks must not,
// since their order carries meaning.
UserPair friendship(qint64 a, qint64 b)
{
    return {std::min(a, b), std::max(a, b)};
}

// The state, with the seed's conversation partners made friends on first use.
UserRouteState& userState(TestServer& server)
{
    auto& state = server.state<UserRouteState>();
    // Seeding runs once per state. Without the flag, a friendship ended by a block would come back
    // on the next call, because the seeded conversation is still there.
    if (!state.seeded) {
        state.seeded = true;
        const QList<qint64> uids = server.data().users().keys();
        // Visits each pair once: uids 1, 2, 3 give the conversation names U1:2, U1:3 and U2:3. A
        // pair is looked up in the order in which keys() lists the two uids, not in both orders.
        for (qsizetype i = 0; i < uids.size(); ++i) {
            for (qsizetype j = i + 1; j < uids.size(); ++j) {
                if (!server.data().messages(QStringLiteral("U%1:%2").arg(uids[i]).arg(uids[j])).isEmpty())
                    state.friendships.insert(friendship(uids[i], uids[j]));
            }
        }
    }
    return state;
}

// Dividing by 1000.0 rather than 1000 keeps the milliseconds: 1735689600500 ms becomes
// 1735689600.5.
double nowSeconds()
{
    using namespace user_routes;
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace
} // namespace user_routes

// Also used by the message routes and the call relay.
bool areFriends(TestServer& server, qint64 a, qint64 b)
{
    using namespace user_routes;
    // Nobody counts as their own friend, and the order of a and b does not matter.
    return a != b && userState(server).friendships.contains(friendship(a, b));
}

// Calling it again for the same pair changes nothing. It sends no notification, does not check
// that the users exist, and leaves requests and blocks as they are.
void makeFriends(TestServer& server, qint64 a, qint64 b)
{
    using namespace user_routes;
    if (a != b) userState(server).friendships.insert(friendship(a, b));
}

// One direction only: whether by has blocked target. Callers that care about a block from either
// side, as relationship() does, have to ask twice with the arguments swapped.
bool hasBlocked(TestServer& server, qint64 by, qint64 target)
{
    using namespace user_routes;
    return userState(server).blocks.contains({by, target});
}

bool showsReadStatus(TestServer& server, qint64 uid)
{
    using namespace user_routes;
    // A user without a stored profile gets the default, so the answer is true for them.
    return userState(server).profiles.value(uid).showReadStatus;
}

namespace user_routes {
namespace {

// Ends the handler through refuse() when the uid is unknown. The Refusal is caught in route(), so
// use this in handlers registered there. The plain lookups test the pointer themselves and return
// userNotFound().
const TestUser& requireUser(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    if (!user) refuse(QStringLiteral("RESOURCE_USER_NOT_FOUND"), QStringLiteral("User does not exist"));
    return *user;
}

// The comparison with self comes first, so naming oneself gives VALIDATION_INVALID_UID rather than
// a found user. Friendships, requests and blocks made by the handlers rely on this to keep the two
// sides different.
const TestUser& requireOtherUser(TestServer& server, qint64 self, qint64 uid)
{
    if (uid == self) refuse(QStringLiteral("VALIDATION_INVALID_UID"), QStringLiteral("User ID is invalid"));
    return requireUser(server, uid);
}

// A user as the server shows them; the e-mail address only to the user or when public.
OvJson userObject(TestServer& server, const TestUser& user, bool self)
{
    // Profile holds changes on top of the seed data: a changed address wins, and otherwise the one
    // in TestUser still applies.
    const Profile profile = userState(server).profiles.value(user.uid);
    const QString email = profile.email.value_or(user.email);
    OvJson object = OvJson::object();
    object["uid"] = user.uid;
    object["username"] = toStd(user.username);
    // A hidden address is sent as an empty string, so the key is present either way.
    object["email"] = self || profile.publicEmail ? toStd(email) : std::string();
    object["stat"] = toStd(user.stat);
    object["create_time"] = kAccountsCreatedAt;
    object["personal_sign"] = profile.sign ? OvJson(toStd(*profile.sign)) : OvJson();
    object["introduction"] = profile.introduction ? OvJson(toStd(*profile.introduction)) : OvJson();
    object["public_email"] = profile.publicEmail;
    object["show_read_status"] = profile.showReadStatus;
    object["show_online_status"] = profile.showOnlineStatus;
    return object;
}

HttpResponse jsonResponse(int status, const OvJson& body)
{
    return HttpResponse::json(status, dumpJsonBytes(body));
}

// The same error code as in requireUser(), but as an HTTP 404 with a JSON body, because the plain
// routes do not pass through the Refusal handling in route().
HttpResponse userNotFound()
{
    return jsonResponse(404, OvJson{{"error", "RESOURCE_USER_NOT_FOUND"}, {"error_message", "User does not exist"}});
}

HttpResponse invalidUid()
{
    return jsonResponse(400, OvJson{{"error", "VALIDATION_INVALID_UID"}, {"error_message", "User ID is invalid"}});
}

// Accepts a uid only in its plain decimal form. The comparison with QString::number() catches text
// that parses but is written differently: "007" parses to 7, and "7" is not "007". Zero, negative
// numbers, empty text and values beyond 64 bits give nullopt.
std::optional<qint64> uidOf(const QString& text)
{
    bool ok = false;
    const qint64 uid = text.toLongLong(&ok);
    if (!ok || uid <= 0 || text != QString::number(uid)) return std::nullopt;
    return uid;
}

HttpResponse userByUid(TestServer& server, const HttpRequest& request)
{
    static const QString prefix = QStringLiteral("/auth/uid/");
    // Everything after the prefix has to be the id, so "/auth/uid/" with nothing behind it and
    // "/auth/uid/42/x" both end in the 400 answer.
    const std::optional<qint64> uid = uidOf(request.path.mid(prefix.size()));
    if (!uid) return invalidUid();
    const TestUser* user = server.data().user(*uid);
    return user ? jsonResponse(200, userObject(server, *user, false)) : userNotFound();
}

HttpResponse userByName(TestServer& server, const HttpRequest& request)
{
    static const QString prefix = QStringLiteral("/auth/username/");
    // The name is decoded before the lookup, so "ann%20b" searches for "ann b".
    const QString name = QUrl::fromPercentEncoding(request.path.mid(prefix.size()).toUtf8());
    const TestUser* user = server.data().userByName(name);
    return user ? jsonResponse(200, userObject(server, *user, false)) : userNotFound();
}

// An unknown id is left out of the answer, while a malformed one fails the whole batch. The result
// is keyed by uid, so with 9 unknown, "3,3,9" gives a single entry under "3". No ids at all gives
// an empty object.
HttpResponse usersByUids(TestServer& server, const HttpRequest& request)
{
    // Empty parts are dropped, so "1,,2" is two ids and a trailing comma does no harm.
    const QStringList ids =
        request.query.queryItemValue(QStringLiteral("uids"), QUrl::FullyDecoded).split(u',', Qt::SkipEmptyParts);
    if (ids.size() > kMaxBatchUids)
        return jsonResponse(400, OvJson{{"error", "VALIDATION_INVALID_REQUEST"}, {"error_message", "At most 100 ids"}});
    OvJson users = OvJson::object();
    for (const QString& id : ids) {
        const std::optional<qint64> uid = uidOf(id.trimmed());
        if (!uid) return invalidUid();
        if (const TestUser* user = server.data().user(*uid))
            users[toStd(QString::number(*uid))] = userObject(server, *user, false);
    }
    return jsonResponse(200, users);
}

Reply searchUsers(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const QString keyword = args.text("keyword").trimmed();
    // A missing limit becomes 20, and a given one is pulled into range instead of refused: 0
    // becomes 1 and 500 becomes 50.
    const qint64 limit = std::clamp<qint64>(args.optionalInteger("limit").value_or(20), 1, 50);
    if (keyword.isEmpty())
        refuse(QStringLiteral("VALIDATION_SEARCH_KEYWORD_TOO_SHORT"), QStringLiteral("Search keyword is too short"));
    OvJson entries = OvJson::array();
    for (const TestUser& user : server.data().users()) {
        if (static_cast<qint64>(entries.size()) == limit) break;
        // A name matches on any part of it, regardless of case, but a uid only as a whole: "12"
        // finds user 12 and not user 123, unless that user's name contains "12".
        if (!user.username.contains(keyword, Qt::CaseInsensitive) && QString::number(user.uid) != keyword) continue;
        const Profile profile = userState(server).profiles.value(user.uid);
        entries.push_back(OvJson{
            {"uid", user.uid}, {"username", toStd(user.username)}, {"sign", toStd(profile.sign.value_or(QString()))}});
    }
    return Reply::ok(std::move(entries));
}

// A stored pair has the lower uid first, so the caller can be on either side of it and both have
// to be tested.
Reply friendList(TestServer& server, const Request& request)
{
    const qint64 uid = *request.uid;
    QList<qint64> friends;
    for (const UserPair& pair : userState(server).friendships) {
        if (pair.first == uid) friends.append(pair.second);
        if (pair.second == uid) friends.append(pair.first);
    }
    // QSet has no fixed iteration order. Sorting gives the same list on each call.
    std::sort(friends.begin(), friends.end());
    OvJson list = OvJson::array();
    for (qint64 id : friends)
        list.push_back(id);
    return Reply::ok(std::move(list));
}

// Looks in one direction only, so "any request between the two" takes two calls.
bool pendingRequest(const UserRouteState& state, qint64 from, qint64 to)
{
    return std::any_of(state.requests.cbegin(), state.requests.cend(),
                       [&](const FriendRequest& r) { return r.from == from && r.to == to; });
}

Reply relationship(TestServer& server, const Request& request)
{
    const auto& state = userState(server);
    const qint64 uid = *request.uid;
    const qint64 target = requireOtherUser(server, uid, Args(request.body).integer("target")).uid;
    const bool isFriend = areFriends(server, uid, target);
    const bool blockedByMe = hasBlocked(server, uid, target);
    const bool blockedByPeer = hasBlocked(server, target, uid);
    const bool pending = pendingRequest(state, uid, target) || pendingRequest(state, target, uid);
    // The order decides when several hold: a block hides a friendship, and a friendship hides a
    // pending request. If makeFriends() joins two users while a block stands, the summary is
    // "blocked" although is_friend is true.
    const char* summary = blockedByMe || blockedByPeer ? "blocked" : isFriend ? "friend" : pending ? "pending" : "none";
    OvJson reply = OvJson::object();
    reply["success"] = true;
    reply["relationship"] = summary;
    reply["is_friend"] = isFriend;
    reply["blocked_by_me"] = blockedByMe;
    reply["blocked_by_peer"] = blockedByPeer;
    return Reply::ok(std::move(reply));
}

Reply addFriend(TestServer& server, const Request& request)
{
    auto& state = userState(server);
    const qint64 uid = *request.uid;
    const Args args(request.body);
    const qint64 added = requireOtherUser(server, uid, args.integer("added")).uid;
    const QString word = args.text("req_word");
    if (word.size() > kMaxRequestWordLength)
        refuse(QStringLiteral("VALIDATION_REQUEST_MESSAGE_TOO_LONG"), QStringLiteral("Request message is too long"));
    // The asked user is the blocking side here, hence added before uid.
    if (hasBlocked(server, added, uid))
        refuse(QStringLiteral("FRIEND_BLOCKED"),
               QStringLiteral("This user has blocked you, so you cannot send a friend request"));
    if (areFriends(server, uid, added)) refuse(QStringLiteral("CONFLICT"), QStringLiteral("Already friends"));
    if (pendingRequest(state, added, uid)) {
        // Both asked: that is an agreement.
        state.requests.removeIf([&](const FriendRequest& r) { return r.from == added && r.to == uid; });
        state.friendships.insert(friendship(uid, added));
        return Reply::bare("True");
    }
    // Asking again replaces the earlier request, so one entry remains, with the new message and
    // time, and it moves to the end of the list.
    state.requests.removeIf([&](const FriendRequest& r) { return r.from == uid && r.to == added; });
    state.requests.append(FriendRequest{uid, added, word, nowSeconds()});
    // The asked user learns of it through the notification feed.
    const TestUser* asking = server.data().user(uid);
    addNotification(
        server, added, nowSeconds(),
        OvJson{
            {"event", "friend.request"},
            {"title",
             toStd(QStringLiteral("%1 wants to be your friend").arg(asking ? asking->username : QString::number(uid)))},
            {"content", toStd(word)},
            {"sender", toStd(QStringLiteral("U%1").arg(uid))},
            {"meta", OvJson::object()}});
    return Reply::bare("True");
}

// Answers a request that dealt sent to the signed-in user. The uid needs no check of its own: an
// unknown user or the caller's own uid has no pending request and is refused with
// RESOURCE_NOT_FOUND.
Reply dealFriendShip(TestServer& server, const Request& request)
{
    auto& state = userState(server);
    const qint64 uid = *request.uid;
    const Args args(request.body);
    const qint64 dealt = args.integer("dealt");
    const QString stat = args.text("stat");
    if (stat != u"allow" && stat != u"reject") Args::invalid("stat", "\"allow\" or \"reject\"");
    if (!pendingRequest(state, dealt, uid))
        refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("No friend request from this user"));
    // Either answer uses the request up, so a second answer to it is refused. A rejection ends
    // here, without a notification to the asking user.
    state.requests.removeIf([&](const FriendRequest& r) { return r.from == dealt && r.to == uid; });
    if (stat == u"allow") {
        state.friendships.insert(friendship(uid, dealt));
        // The asking user learns of the answer through the notification feed.
        const TestUser* accepting = server.data().user(uid);
        addNotification(server, dealt, nowSeconds(),
                        OvJson{{"event", "friend.accepted"},
                               {"title", toStd(QStringLiteral("%1 accepted your friend request")
                                                   .arg(accepting ? accepting->username : QString::number(uid)))},
                               {"content", ""},
                               {"sender", toStd(QStringLiteral("U%1").arg(uid))},
                               {"meta", OvJson::object()}});
    }
    return Reply::bare("True");
}

// Lists incoming requests only, in the order they were stored, which is oldest first.
Reply friendRequests(TestServer& server, const Request& request)
{
    const auto& state = userState(server);
    OvJson list = OvJson::array();
    for (const FriendRequest& pending : state.requests) {
        if (pending.to != *request.uid) continue;
        const TestUser* user = server.data().user(pending.from);
        list.push_back(OvJson{{"uid", pending.from},
                              {"username", toStd(user ? user->username : QString())},
                              {"sign", toStd(state.profiles.value(pending.from).sign.value_or(QString()))},
                              {"message", toStd(pending.message)},
                              {"request_at", pending.requestAt}});
    }
    return Reply::ok(std::move(list));
}

Reply block(TestServer& server, const Request& request)
{
    const qint64 uid = *request.uid;
    const qint64 target = requireOtherUser(server, uid, Args(request.body).integer("target")).uid;
    auto& state = userState(server);
    // The caller is stored first, the order hasBlocked() looks up. Blocking twice leaves one
    // entry.
    state.blocks.insert({uid, target});
    // Blocking ends the friendship and drops the requests between the two.
    state.friendships.remove(friendship(uid, target));
    // Drops both directions. A request left behind could otherwise still be accepted through
    // dealFriendShip(), which looks at requests and not at blocks.
    state.requests.removeIf(
        [&](const FriendRequest& r) { return (r.from == uid && r.to == target) || (r.from == target && r.to == uid); });
    return Reply::bare("True");
}

// Removes only the caller's own block, not one set by the other user. The friendship that block()
// ended does not come back. Without a block to remove, the answer is the same.
Reply unblock(TestServer& server, const Request& request)
{
    const qint64 target = requireOtherUser(server, *request.uid, Args(request.body).integer("target")).uid;
    userState(server).blocks.remove({*request.uid, target});
    return Reply::bare("True");
}

Reply blockedUsers(TestServer& server, const Request& request)
{
    QList<qint64> blocked;
    for (const UserPair& pair : userState(server).blocks) {
        if (pair.first == *request.uid) blocked.append(pair.second);
    }
    std::sort(blocked.begin(), blocked.end());
    OvJson list = OvJson::array();
    for (qint64 id : blocked)
        list.push_back(id);
    return Reply::ok(OvJson{{"success", true}, {"blocked", std::move(list)}});
}

// With "uids" it reports on those users, and without it on the caller's friends. An empty list
// counts as given and produces an empty result.
Reply presence(TestServer& server, const Request& request)
{
    const auto& state = userState(server);
    const qint64 uid = *request.uid;
    QList<qint64> asked;
    if (const OvJson* uids = Args(request.body).find("uids")) {
        if (!uids->is_array()) Args::invalid("uids", "a list of integers");
        for (const OvJson& id : *uids) {
            // Only JSON integers pass: 3.0 and "3" are refused, and one bad element refuses the
            // whole request.
            if (!id.is_number_integer()) Args::invalid("uids", "a list of integers");
            asked.append(id.get<qint64>());
        }
    } else {
        for (const UserPair& pair : state.friendships) {
            if (pair.first == uid || pair.second == uid) asked.append(pair.first == uid ? pair.second : pair.first);
        }
    }
    OvJson entries = OvJson::object();
    for (qint64 id : asked) {
        // Unknown ids are skipped without an error, so the answer can hold fewer entries than were
        // asked for.
        if (!server.data().user(id)) continue;
        // Online: made a request here, or signed in on the socket.
        const bool online = state.online.contains(id) || server.ws().signedInConnections(id) > 0;
        // A user who hides their status reads as plain "offline", so the asker cannot tell hiding
        // from absence.
        const bool visible = state.profiles.value(id).showOnlineStatus && online;
        entries[toStd(QString::number(id))] = visible ? "online" : "offline";
    }
    return Reply::ok(OvJson{{"success", true}, {"presence", std::move(entries)}});
}

// Passing true for self shows the user their own address even when it is not public.
Reply querySelf(TestServer& server, const Request& request)
{
    return Reply::ok(userObject(server, requireUser(server, *request.uid), true));
}

Reply uploadAvatar(TestServer& server, const Request& request)
{
    const QString pic = Args(request.body).text("pic");
    // By default Qt skips characters that are not Base64. The flag makes decoding fail on them
    // instead. Empty input decodes without an error, which is why the next check also tests for an
    // empty result.
    const auto decoded = QByteArray::fromBase64Encoding(pic.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        refuse(QStringLiteral("VALIDATION_INVALID_BASE64"), QStringLiteral("Base64 data is invalid"));
    if (decoded.decoded.size() > kMaxAvatarBytes)
        refuse(QStringLiteral("FILE_TOO_LARGE"), QStringLiteral("File exceeds the maximum size"));
    userState(server).profiles[*request.uid].avatar = decoded.decoded;
    return Reply::bare("True");
}

Reply changePrivacy(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const std::optional<bool> showRead = args.optionalBoolean("show_read_status");
    const std::optional<bool> showOnline = args.optionalBoolean("show_online_status");
    // This tests whether a setting was sent, not its value: an explicit false is a valid change. A
    // setting that was not sent keeps its stored value.
    if (!showRead && !showOnline) Args::missing("show_read_status");
    Profile& profile = userState(server).profiles[*request.uid];
    if (showRead) profile.showReadStatus = *showRead;
    if (showOnline) profile.showOnlineStatus = *showOnline;
    return Reply::bare("True");
}

Reply changePublicEmail(TestServer& server, const Request& request)
{
    const bool publicEmail = Args(request.body).boolean("public_email");
    userState(server).profiles[*request.uid].publicEmail = publicEmail;
    return Reply::bare("True");
}

Reply changeEmail(TestServer& server, const Request& request)
{
    const QString email = Args(request.body).text("new_email").trimmed();
    const qsizetype at = email.indexOf(u'@');
    if (at <= 0 || email.indexOf(u'.', at) < at + 2 || email.endsWith(u'.') || email.size() > 254 ||
        email.contains(u' '))
        Args::invalid("new_email", "an e-mail address");
    auto& state = userState(server);
    for (const TestUser& user : server.data().users()) {
        // Compares with the address each user has now, so a seed address its owner has changed is
        // free for others. The caller is left out, which lets them resend their own address or
        // change its case.
        const QString current = state.profiles.value(user.uid).email.value_or(user.email);
        if (user.uid != *request.uid && current.compare(email, Qt::CaseInsensitive) == 0)
            refuse(QStringLiteral("CONFLICT"), QStringLiteral("The address is in use"));
    }
    state.profiles[*request.uid].email = email;
    return Reply::bare("True");
}

Reply changeIntroduction(TestServer& server, const Request& request)
{
    const QString introduction = Args(request.body).text("new_introduction");
    if (introduction.size() > kMaxIntroductionLength) Args::invalid("new_introduction", "at most 500 characters");
    userState(server).profiles[*request.uid].introduction = introduction;
    return Reply::bare("True");
}

Reply changeSign(TestServer& server, const Request& request)
{
    const QString sign = Args(request.body).text("new_sign");
    if (sign.size() > kMaxSignLength) Args::invalid("new_sign", "at most 100 characters");
    userState(server).profiles[*request.uid].sign = sign;
    return Reply::bare("True");
}

// Registers an envelope handler and turns its refusals into replies, so handlers can stop at any
// depth by calling refuse(). The lambda keeps a reference to server, which must outlive the
// registration. request.uid is dereferenced here and in the handlers without a test, so these
// paths need a signed-in user.
void route(TestServer& server, const char* path, Reply (*handler)(TestServer&, const Request&))
{
    server.onEnvelope(QString::fromLatin1(path), [&server, handler](const Request& request) {
        userState(server).online.insert(*request.uid);
        try {
            return handler(server, request);
        } catch (const Refusal& refusal) {
            // Only Refusal is turned into an error reply, with "success" set to false in its JSON.
            // Any other exception passes through.
            Reply reply = Reply::error(refusal.code, refusal.message);
            (*reply.json)["success"] = false;
            return reply;
        }
    });
}

} // namespace
} // namespace user_routes

namespace user_routes {
namespace {

// Tells uid's friends signed in on the socket that uid is now online or offline.
void tellFriends(TestServer& server, qint64 uid, const char* status)
{
    const auto& state = userState(server);
    // Keeps the broadcast in line with presence(): friends who see this user as "offline" there
    // must not receive an "online" packet.
    if (!state.profiles.value(uid).showOnlineStatus) return;
    OvJson packet = OvJson::object();
    packet["type"] = "presence.update";
    packet["uid"] = uid;
    packet["status"] = status;
    for (const UserPair& pair : state.friendships) {
        // The user may be either half of the pair, and the packet goes to the other half.
        if (pair.first != uid && pair.second != uid) continue;
        server.ws().pushToUid(pair.first == uid ? pair.second : pair.first, packet);
    }
}

} // namespace
} // namespace user_routes

// Does not add the user to online, since presence() also counts signed-in socket connections.
void announceSignedIn(TestServer& server, qint64 uid)
{
    user_routes::tellFriends(server, uid, "online");
}

void announceSignedOut(TestServer& server, qint64 uid)
{
    // Drops the mark left by earlier requests, so that presence() does not keep reporting the user
    // as online because of them. A later request of this family sets it again, without telling the
    // friends.
    user_routes::userState(server).online.remove(uid);
    user_routes::tellFriends(server, uid, "offline");
}

void registerUserRoutes(TestServer& server)
{
    using namespace user_routes;
    // The first two paths pass true at the end, and their handlers read the id or name from what
    // follows the prefix. The batch path is complete as it stands and takes its ids from the
    // query.
    server.onPlain(
        "GET", QStringLiteral("/auth/uid/"),
        [&server](const HttpRequest& request) { return userByUid(server, request); }, true);
    server.onPlain(
        "GET", QStringLiteral("/auth/username/"),
        [&server](const HttpRequest& request) { return userByName(server, request); }, true);
    server.onPlain("GET", QStringLiteral("/auth/uids"),
                   [&server](const HttpRequest& request) { return usersByUids(server, request); });
    // From here on, handlers go through route(), which marks the caller online and catches
    // refusals. A new handler that calls refuse(), requireUser() or the checking Args methods
    // belongs in this group.
    route(server, "/user/search", searchUsers);
    route(server, "/friend/list", friendList);
    route(server, "/friend/relationship", relationship);
    route(server, "/friend/add_friend", addFriend);
    route(server, "/friend/deal_ship", dealFriendShip);
    route(server, "/friend/requests", friendRequests);
    route(server, "/friend/block", block);
    route(server, "/friend/unblock", unblock);
    route(server, "/friend/blocked", blockedUsers);
    route(server, "/friend/presence", presence);
    route(server, "/auth/query_self", querySelf);
    route(server, "/avatar/upload_user_avatar", uploadAvatar);
    route(server, "/auth/change_privacy", changePrivacy);
    route(server, "/auth/change_public_email", changePublicEmail);
    route(server, "/auth/change_email", changeEmail);
    route(server, "/auth/change_introduction", changeIntroduction);
    route(server, "/auth/change_sign", changeSign);
}

} // namespace ovtest
