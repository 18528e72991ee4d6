// Notifications and announcements: each user's notification feed (count,
// queries, mark read, delete) and the server's announcements.
//
// A user's feed is filled on first use with a few realistic notifications
// (a friend request, a group invitation, a forum reply, a private message and
// an announcement), in both item shapes the server sends: the event fields
// nested in "info" -> "info", or directly in "info". Announcements are public to
// read; publishing, editing and deleting them needs "admin" or "root".
#include "notification_feed.h"
#include "route_args.h"
#include "route_families.h"
#include "test_server.h"
#include "ws_server.h"

#include <QDateTime>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <optional>

namespace ovtest {

namespace notification_routes {
namespace {

using Request = TestServer::EnvelopeRequest;
using Reply = TestServer::EnvelopeReply;

// One feed entry as stored; itemOf turns it into the JSON that clients receive.
struct StoredNotification {
    qint64 id = 0;
    double timeStamp = 0;
    // Seconds since the epoch; nullopt means unread, which unreadCount counts and itemOf sends as
    // null.
    std::optional<double> readAt;
    // deleteIds leaves a locked entry in the feed even when its id is listed.
    bool locked = false;
    bool nested = false; // event fields in "info" -> "info"
    OvJson fields;       // event, title, content, sender, meta, ...
};

struct StoredAnnouncement {
    qint64 sender = 0;
    QString content;
};

// The maps start empty and are filled on first use by feedOf and announcementsOf. Code that reads
// them directly would miss the seeded entries, so go through those two functions.
struct NotificationState {
    // The query handlers rely on this order and do not sort, so whoever inserts must keep it.
    QMap<qint64, QList<StoredNotification>> feeds; // uid -> notifications, oldest first
    // Kept apart from the feeds so that a user who deletes everything has an empty feed and does
    // not get the seeds again.
    QSet<qint64> seeded;
    // Shared by the feeds of all users and raised before use, so the first notification gets id
    // 901.
    qint64 lastId = 900;
    QMap<QString, StoredAnnouncement> announcements; // key: creation seconds as text
    bool announcementsSeeded = false;
    qint64 lastAnnouncementSecond = 0;
};

// The seeded notifications add their offsets to this. The fractions used (.25, .5, .75, .125) are
// exact in binary, so a client can send a time stamp back and have it compare equal.
constexpr double kSeedTime = 1700000000;

Reply permissionDenied()
{
    return Reply::error(QStringLiteral("PERMISSION_DENIED"),
                        QStringLiteral("You do not have permission to perform this action"));
}

Reply invalidRequest(const QString& detail)
{
    return Reply::error(QStringLiteral("VALIDATION_INVALID_REQUEST"), QStringLiteral("Request parameters are invalid"),
                        200, detail);
}

Reply missingParameter(const char* key)
{
    return Reply::error(QStringLiteral("VALIDATION_MISSING_PARAMETER"),
                        QStringLiteral("A required parameter is missing"), 200,
                        QStringLiteral("\"%1\" is required").arg(QLatin1String(key)));
}

using route_args::field;

// The role is the user's stat, trimmed and in lower case, so " Admin " counts as "admin". An
// unknown uid is no administrator.
bool isAdmin(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    if (!user) return false;
    const QString role = user->stat.trimmed().toLower();
    return role == u"admin" || role == u"root";
}

// An unknown uid still gets a name, for example "user7" for 7, which the made-up account of peerOf
// depends on.
QString nameOf(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    return user ? user->username : QStringLiteral("user%1").arg(uid);
}

// Another account to send the seeded notifications: the first other user, else a made-up one.
qint64 peerOf(TestServer& server, qint64 uid)
{
    for (auto it = server.data().users().cbegin(); it != server.data().users().cend(); ++it) {
        if (it.key() != uid) return it.key();
    }
    return uid + 1;
}

// Returns the stored list itself, not a copy, so deleteIds, markRead and addNotification change
// the feed through this reference. The first call for a uid adds the five seeds, later calls only
// look the feed up.
QList<StoredNotification>& feedOf(TestServer& server, qint64 uid)
{
    auto& state = server.state<NotificationState>();
    QList<StoredNotification>& feed = state.feeds[uid];
    if (state.seeded.contains(uid)) return feed;
    state.seeded.insert(uid);

    const qint64 peer = peerOf(server, uid);
    const QString peerName = nameOf(server, peer);
    const std::string sender = "U" + std::to_string(peer);
    // Ids follow the order of the calls: the first user seeded on a fresh server gets 901 to 905.
    // A read entry counts as read 60.5 seconds after its time stamp, so the one at 1700000100.25
    // has readAt 1700000160.75.
    auto add = [&](double offset, bool nested, OvJson fields, bool read) {
        StoredNotification n;
        n.id = ++state.lastId;
        n.timeStamp = kSeedTime + offset;
        if (read) n.readAt = n.timeStamp + 60.5;
        n.nested = nested;
        n.fields = std::move(fields);
        feed.append(std::move(n));
    };

    // The offsets rise from call to call, which puts the feed in oldest-first order without
    // sorting.
    add(100.25, true,
        {{"event", "friend.request"},
         {"title", "New friend request"},
         {"content", toStd(peerName + QStringLiteral(" wants to add you as a friend"))},
         {"sender", sender},
         {"meta", {{"rid", 501}, {"avatar_url", "/avatar/get_avatar/user/" + std::to_string(peer)}}}},
        true);
    add(200.5, false,
        {{"event", "group.invited"},
         {"title", "Group invitation"},
         {"content", toStd(peerName + QStringLiteral(" invited you to Weekend hikers"))},
         {"sender", sender},
         {"meta", {{"gid", 42}, {"subtitle", "Weekend hikers"}}}},
        true);
    add(300.75, true,
        {{"event", "forum.post.replied"},
         {"title", "New reply"},
         {"content", "Someone replied to your post \"Trail maps\""},
         {"sender", sender},
         {"meta", {{"fid", 3}, {"pid", 8}}}},
        false);
    // This event carries further fields beside "meta"; in the flat shape they end up directly in
    // "info".
    add(400.125, false,
        {{"event", "message.private"},
         {"title", toStd(peerName)},
         {"content", "See you at five?"},
         {"sender", sender},
         {"meta", OvJson::object()},
         {"mid", 7001},
         {"client_mid", "c-7001"},
         {"room_id", "U" + std::to_string(peer)},
         {"mentioned_uids", OvJson::array()},
         {"mentions_me", false}},
        false);
    add(500, true,
        {{"event", "announcement.published"},
         {"title", "Maintenance window"},
         {"content", "The server restarts on Sunday at 03:00 UTC."},
         {"sender", "U10000"},
         {"meta", {{"action_uri", "/announcement"}}}},
        false);
    return feed;
}

// Builds the JSON for one entry. The nested flag decides how deep the event fields lie; id, time
// stamp, read time and lock are at the top in both shapes.
OvJson itemOf(const StoredNotification& n)
{
    OvJson item = OvJson::object();
    item["id"] = n.id;
    item["time_stamp"] = n.timeStamp;
    item["read_at"] = n.readAt ? OvJson(*n.readAt) : OvJson();
    item["locked"] = n.locked;
    OvJson info = OvJson::object();
    if (n.nested) {
        info["time_stamp"] = n.timeStamp;
        // The sender is repeated one level up and also stays among the inner event fields. Without
        // a sender the outer key is left out.
        if (n.fields.contains("sender")) info["sender"] = n.fields["sender"];
        info["info"] = n.fields;
    } else {
        info = n.fields;
    }
    item["info"] = std::move(info);
    return item;
}

// Integers and fractions are both accepted; a number sent as text counts as missing.
std::optional<double> timeStampOf(const OvJson& body)
{
    const OvJson* value = field(body, "time_stamp");
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// The "ids" list; nullopt when missing or not a list of integers.
std::optional<QSet<qint64>> idsOf(const OvJson& body)
{
    const OvJson* value = field(body, "ids");
    if (!value || !value->is_array()) return std::nullopt;
    QSet<qint64> ids;
    for (const OvJson& id : *value) {
        // One wrong element refuses the whole list, so a request is never applied in part. An
        // empty list is valid and matches nothing, and duplicates collapse in the set.
        if (!id.is_number_integer()) return std::nullopt;
        ids.insert(id.get<qint64>());
    }
    return ids;
}

// Counts the entries without a read time; a freshly seeded feed gives 3. Like the other envelope
// handlers here, it requires request.uid to be set.
Reply unreadCount(TestServer& server, const Request& request)
{
    const auto& feed = feedOf(server, *request.uid);
    const auto unread = std::count_if(feed.cbegin(), feed.cend(), [](const auto& n) { return !n.readAt; });
    return Reply::ok({{"count", static_cast<qint64>(unread)}});
}

Reply queryAll(TestServer& server, const Request& request)
{
    OvJson list = OvJson::array();
    const auto& feed = feedOf(server, *request.uid);
    // The feed is stored oldest first, so walking it backwards sends the newest first.
    for (auto it = feed.crbegin(); it != feed.crend(); ++it)
        list.push_back(itemOf(*it));
    return Reply::ok(std::move(list));
}

// Sends the matches oldest first, unlike queryAll and queryBefore.
Reply queryAfter(TestServer& server, const Request& request)
{
    const auto after = timeStampOf(request.body);
    if (!after) return missingParameter("time_stamp");
    OvJson list = OvJson::array();
    for (const auto& n : feedOf(server, *request.uid)) {
        // The comparison is strict, so a client can pass the last time stamp it has and not get
        // that entry again. On the seeds, 1700000300.75 returns the two at offsets 400.125 and
        // 500.
        if (n.timeStamp > *after) list.push_back(itemOf(n));
    }
    return Reply::ok(std::move(list));
}

Reply queryBefore(TestServer& server, const Request& request)
{
    const auto before = timeStampOf(request.body);
    if (!before) return missingParameter("time_stamp");
    const OvJson* limitValue = field(request.body, "limit");
    if (limitValue && (!limitValue->is_number_integer() || limitValue->get<qint64>() < 1))
        return invalidRequest(QStringLiteral("\"limit\" must be a positive integer"));
    // A missing limit means 50 and larger values are cut to 100, so 250 becomes 100. Zero and
    // negative numbers were refused above.
    const qint64 limit = limitValue ? std::min<qint64>(limitValue->get<qint64>(), 100) : 50;
    OvJson list = OvJson::array();
    const auto& feed = feedOf(server, *request.uid);
    // The limit counts matches, not entries looked at. On the seeds, a time stamp of
    // 1700000400.125 with limit 2 skips the two newest and returns offsets 300.75 and 200.5, in
    // that order.
    for (auto it = feed.crbegin(); it != feed.crend() && static_cast<qint64>(list.size()) < limit; ++it) {
        if (it->timeStamp < *before) list.push_back(itemOf(*it));
    }
    return Reply::ok(std::move(list));
}

Reply deleteIds(TestServer& server, const Request& request)
{
    const auto ids = idsOf(request.body);
    if (!ids) return invalidRequest(QStringLiteral("\"ids\" must be a list of notification ids"));
    auto& feed = feedOf(server, *request.uid);
    // Unknown and locked ids are passed over in silence, and the reply is "True" either way.
    feed.removeIf([&](const StoredNotification& n) { return ids->contains(n.id) && !n.locked; });
    return Reply::bare("True");
}

Reply markRead(TestServer& server, const Request& request)
{
    const auto ids = idsOf(request.body);
    if (!ids) return invalidRequest(QStringLiteral("\"ids\" must be a list of notification ids"));
    // Milliseconds divided by 1000 give seconds with a fraction, the unit of the stored time
    // stamps.
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    for (auto& n : feedOf(server, *request.uid)) {
        // An entry already read keeps its first read time, so repeating the request changes
        // nothing.
        if (ids->contains(n.id) && !n.readAt) n.readAt = now;
    }
    return Reply::ok({{"success", true}});
}

// --- announcements ------------------------------------------------------------

QMap<QString, StoredAnnouncement>& announcementsOf(TestServer& server)
{
    auto& state = server.state<NotificationState>();
    if (!state.announcementsSeeded) {
        // A flag is used instead of a test for an empty map, so the seeds do not return after the
        // last announcement is deleted.
        state.announcementsSeeded = true;
        state.announcements.insert(QStringLiteral("1699990000"),
                                   {TestData::FirstUid, QStringLiteral("# Welcome\nThe forum is open to everyone.")});
        // Keys are compared as text, so edits and deletions must send this one with its fraction,
        // exactly as listed.
        state.announcements.insert(QStringLiteral("1700050000.5"),
                                   {TestData::FirstUid, QStringLiteral("Maintenance on **Sunday** at 03:00 UTC.")});
        state.lastAnnouncementSecond = 1700050000;
    }
    return state.announcements;
}

// Gives a key in whole seconds that is later than the last one given. Two uploads in second
// 1800000000 get "1800000000" and "1800000001", so the second does not replace the first.
QString newAnnouncementKey(TestServer& server)
{
    auto& state = server.state<NotificationState>();
    // Seeding sets lastAnnouncementSecond, so it has to happen before the maximum is taken.
    announcementsOf(server);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    state.lastAnnouncementSecond = std::max(state.lastAnnouncementSecond + 1, now);
    return QString::number(state.lastAnnouncementSecond);
}

std::optional<QString> contentOf(const OvJson& body)
{
    const OvJson* value = field(body, "content");
    if (!value || !value->is_string()) return std::nullopt;
    const QString content = fromStd(value->get<std::string>());
    // Trimming serves only to refuse blank content; the text is stored with its spaces as sent.
    if (content.trimmed().isEmpty()) return std::nullopt;
    return content;
}

std::optional<QString> keyOf(const OvJson& body)
{
    const OvJson* value = field(body, "time_stamp");
    // A JSON number is refused because the announcement keys are texts.
    if (!value || !value->is_string()) return std::nullopt;
    return fromStd(value->get<std::string>());
}

Reply announcementNotFound()
{
    return Reply::error(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Announcement does not exist"));
}

Reply uploadAnnouncement(TestServer& server, const Request& request)
{
    // The role is checked before the parameters, so an ordinary user gets the same refusal
    // whatever the body holds.
    if (!isAdmin(server, *request.uid)) return permissionDenied();
    const auto content = contentOf(request.body);
    if (!content) return missingParameter("content");
    const QString key = newAnnouncementKey(server);
    announcementsOf(server).insert(key, {*request.uid, *content});
    return Reply::bare("True");
}

Reply editAnnouncement(TestServer& server, const Request& request)
{
    if (!isAdmin(server, *request.uid)) return permissionDenied();
    const auto key = keyOf(request.body);
    if (!key) return missingParameter("time_stamp");
    const auto content = contentOf(request.body);
    if (!content) return missingParameter("content");
    auto& announcements = announcementsOf(server);
    // This check must come before the [] below, which would insert an empty announcement under an
    // unknown key.
    if (!announcements.contains(*key)) return announcementNotFound();
    // Only the content changes; the key and the original sender stay.
    announcements[*key].content = *content;
    return Reply::bare("True");
}

Reply deleteAnnouncement(TestServer& server, const Request& request)
{
    if (!isAdmin(server, *request.uid)) return permissionDenied();
    const auto key = keyOf(request.body);
    if (!key) return missingParameter("time_stamp");
    if (announcementsOf(server).remove(*key) == 0) return announcementNotFound();
    return Reply::bare("True");
}

// Answers one object whose keys are the creation times. With no announcements left it is an empty
// object.
HttpResponse listAnnouncements(TestServer& server)
{
    OvJson object = OvJson::object();
    const auto& announcements = announcementsOf(server);
    for (auto it = announcements.cbegin(); it != announcements.cend(); ++it)
        object[toStd(it.key())] = {{"sender", it->sender}, {"content", toStd(it->content)}};
    return HttpResponse::json(200, dumpJsonBytes(object));
}

} // namespace
} // namespace notification_routes

// Adds an entry to a user's feed, tells the user's connected clients and returns the new id. The
// event fields go directly into "info", because nested keeps its default.
qint64 addNotification(TestServer& server, qint64 uid, double timeStamp, OvJson fields, bool read, bool locked)
{
    using namespace notification_routes;
    // Fetching the feed first lets the seeds take their ids. For a new user on a fresh server they
    // get 901 to 905 and this entry gets 906.
    auto& feed = feedOf(server, uid);
    const qint64 id = ++server.state<NotificationState>().lastId;
    StoredNotification n;
    n.id = id;
    n.timeStamp = timeStamp;
    if (read) n.readAt = timeStamp + 1;
    n.locked = locked;
    n.fields = std::move(fields);
    feed.append(std::move(n));
    // The caller may give a time stamp older than entries already stored, so the order has to be
    // restored. Being stable, the sort leaves entries of equal time in the order they were added.
    std::stable_sort(feed.begin(), feed.end(), [](const auto& a, const auto& b) { return a.timeStamp < b.timeStamp; });
    // Signed-in clients of the user hear of it at once.
    server.ws().pushToUid(uid,
                          OvJson{{"type", "NOTIFICATION.NEW"}, {"notification", notificationItem(server, uid, id)}});
    return id;
}

// An existing key is replaced, sender included. The seeds are put in first, so they cannot
// overwrite what is added here.
void addAnnouncement(TestServer& server, const QString& key, qint64 sender, const QString& content)
{
    using namespace notification_routes;
    announcementsOf(server).insert(key, {sender, content});
}

// Gives the item as the query routes would send it, or a null value when this user's feed has no
// such id.
OvJson notificationItem(TestServer& server, qint64 uid, qint64 id)
{
    using namespace notification_routes;
    for (const auto& n : feedOf(server, uid)) {
        if (n.id == id) return itemOf(n);
    }
    return OvJson();
}

void registerNotificationRoutes(TestServer& server)
{
    using namespace notification_routes;
    TestServer* s = &server;
    // The inner lambda captures the server pointer and the handler by value, because it runs long
    // after this function has returned. The server must therefore outlive its routes.
    auto route = [s](const char* path, Reply (*handler)(TestServer&, const Request&)) {
        s->onEnvelope(QString::fromLatin1(path), [s, handler](const Request& request) { return handler(*s, request); });
    };
    route("/notification/unread_count", unreadCount);
    route("/notification/query_all", queryAll);
    route("/notification/query_after", queryAfter);
    route("/notification/query_before", queryBefore);
    route("/notification/delete_ids", deleteIds);
    route("/notification/mark_read", markRead);
    route("/announcement/upload_announcement", uploadAnnouncement);
    route("/announcement/edit_announcement", editAnnouncement);
    route("/announcement/delete_announcement", deleteAnnouncement);
    // A plain GET carries no envelope and no uid, so this handler takes just the server.
    server.onPlain("GET", QStringLiteral("/announcement/query_all"),
                   [s](const HttpRequest&) { return listAnnouncements(*s); });
}

} // namespace ovtest
