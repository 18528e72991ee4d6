// Groups: the plain lookups of group rows, search, preview, joining (directly or through a reviewed request), creation,
// settings, invitations, members and admins, ownership, avatars, leaving and dissolving, essence messages.
#include "notification_feed.h"
#include "route_args.h"
#include "route_families.h"
#include "test_server.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace ovtest {

namespace group_routes {
namespace {

using Reply = TestServer::EnvelopeReply;
using Request = TestServer::EnvelopeRequest;

// Counted in UTF-16 units, as QString::size() does: a message of 200 units passes and one of 201
// is refused.
constexpr qsizetype kMaxRequestMessageLength = 200;
// Compared with the decoded picture, not with its base64 text, which is about a third longer. A
// picture of exactly 5242880 bytes still passes.
constexpr qsizetype kMaxAvatarBytes = 5 * 1024 * 1024;
// previewGroup lists this many members from the front of the member list. Its member_count still
// gives the full number.
constexpr qsizetype kPreviewMembers = 20;

using route_args::Args;
using route_args::Refusal;
using route_args::refuse;

// What TestGroup does not hold. Groups of the seed data take the defaults: joining needs a reviewed request.
struct GroupSettings {
    // Handed to a user who has just joined directly, and shown in the plain rows, the preview and
    // the settings.
    QString enterHint;
    // Consulted by joinGroup after requireReview, so it has an effect on joining just when reviews
    // are off.
    bool allowDirectJoin = false;
    // Takes precedence over allowDirectJoin: with both set, a join still becomes a pending
    // request. It also decides whether a plain member's invitation has to wait.
    bool requireReview = true;
    bool publicMessages = false;
    // Gates addEssence. Messages already on the list can still be queried and removed while this
    // is off.
    bool essenceEnabled = true;
};

// A request that still waits for a decision. There is no status field: the record is erased once
// it is approved or declined, once the user is invited in directly, or when the group is
// dissolved.
struct JoinRequest {
    qint64 rid = 0;
    qint64 gid = 0;
    qint64 uid = 0;
    QString message;
    // Seconds since the epoch with a fractional part, from nowSeconds().
    double requestAt = 0;
    qint64 inviterUid = 0; // a member who invited uid into a group that reviews joins; 0 for a direct request
};

// What these routes remember for one server beyond its seed data, keyed by gid. A gid without an
// entry is normal: readers use value() and so get the defaults, which is why seed groups need no
// setup here.
struct GroupRouteState {
    QHash<qint64, GroupSettings> settings;
    // Holds admins without the owner, whose rank comes from TestGroup::ownerUid. An entry counts
    // only while the uid is also in the group's member list, because groupRole checks membership
    // first.
    QHash<qint64, QSet<qint64>> admins;
    // Dissolved groups keep their row in the server data. This set is what hides them, through
    // liveGroup, so a lookup that goes straight to server.data() still finds them.
    QSet<qint64> dissolved;
    // Message ids per group, in the order they were added. addEssence keeps each id at most once
    // per group.
    QHash<qint64, QList<qint64>> essence;
    // In order of arrival. The join and invite routes keep at most one entry for a pair of group
    // and user.
    QList<JoinRequest> joinRequests;
    // The last id handed out, shared by all groups. It is incremented before use, so the first
    // request gets 1, and the id of a removed request is not given out again.
    qint64 lastRid = 0;
    // The decoded picture bytes. An empty array means the same as no entry.
    QHash<qint64, QByteArray> avatars;
};

// Divides milliseconds by 1000.0 rather than 1000 to keep the fraction: 1500 ms become 1.5.
double nowSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Returns a reference to the server's own record, so changes made through it last beyond the
// current request.
GroupRouteState& groupState(TestServer& server)
{
    return server.state<GroupRouteState>();
}

} // namespace
} // namespace group_routes

// Also used by the message routes.
const TestGroup* liveGroup(TestServer& server, qint64 gid)
{
    using namespace group_routes;
    // Looks at the stored row first and the dissolved set second. Unknown and dissolved groups
    // both give null, so callers answer them alike.
    const TestGroup* group = server.data().group(gid);
    if (!group || groupState(server).dissolved.contains(gid)) return nullptr;
    return group;
}

// "owner", "admin", "member", or empty when uid is no member of a live group.
QString groupRole(TestServer& server, qint64 gid, qint64 uid)
{
    using namespace group_routes;
    // The order of the tests matters: a uid outside the member list has no role even if it is
    // named as owner or admin, and ownership outranks an admin entry. value() is used so that
    // asking for a role does not create an empty admin set.
    const TestGroup* group = liveGroup(server, gid);
    if (!group || !group->members.contains(uid)) return {};
    if (group->ownerUid == uid) return QStringLiteral("owner");
    if (groupState(server).admins.value(gid).contains(uid)) return QStringLiteral("admin");
    return QStringLiteral("member");
}

// Whether a live group shows its messages to non-members (the message history reads it).
bool groupShowsPublicMessages(TestServer& server, qint64 gid)
{
    using namespace group_routes;
    // A group without stored settings gives false here, the default of publicMessages.
    return liveGroup(server, gid) && groupState(server).settings.value(gid).publicMessages;
}

namespace group_routes {
namespace {

// Refuses by throwing Refusal, which route() turns into an error reply, so a caller that gets past
// this line holds a live group. The second lookup is needed because liveGroup returns a const
// pointer while callers change the group.
TestGroup& requireGroup(TestServer& server, qint64 gid)
{
    if (!liveGroup(server, gid))
        refuse(QStringLiteral("RESOURCE_GROUP_NOT_FOUND"), QStringLiteral("Group does not exist"));
    return *server.data().group(gid);
}

// Returns the caller's role so that handlers need not look it up again. The group is checked
// first, so an unknown or dissolved gid is reported as a missing group and not as a missing
// membership.
QString requireMember(TestServer& server, qint64 gid, qint64 uid)
{
    requireGroup(server, gid);
    const QString role = groupRole(server, gid, uid);
    if (role.isEmpty())
        refuse(QStringLiteral("PERMISSION_NOT_GROUP_MEMBER"), QStringLiteral("User is not a member of this group"));
    return role;
}

// Passes for the owner and for admins. It builds on requireMember, so an outsider is told about
// the membership and a plain member about the permission.
void requireManager(TestServer& server, qint64 gid, qint64 uid)
{
    const QString role = requireMember(server, gid, uid);
    if (role != u"owner" && role != u"admin")
        refuse(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Only the group's owner and admins may do this"));
}

// Stricter than requireManager: an admin is refused too. After it returns, the group is known to
// be live.
void requireOwner(TestServer& server, qint64 gid, qint64 uid)
{
    if (requireMember(server, gid, uid) != u"owner")
        refuse(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Only the group's owner may do this"));
}

// The returned reference points into the server's user data. For an unknown uid the refusal throws
// before the pointer is dereferenced.
const TestUser& requireUser(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    if (!user) refuse(QStringLiteral("RESOURCE_USER_NOT_FOUND"), QStringLiteral("User does not exist"));
    return *user;
}

// Drops the admin entry along with the membership. Otherwise someone who was an admin, left and
// joined again would be an admin at once.
void removeMember(TestServer& server, TestGroup& group, qint64 uid)
{
    group.members.removeAll(uid);
    groupState(server).admins[group.gid].remove(uid);
}

// A member uid without a user row is still listed, under a made-up name: uid 7 becomes "User 7".
// The role is worked out afresh from the current state.
OvJson memberObject(TestServer& server, const TestGroup& group, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    return OvJson{{"uid", uid},
                  {"username", toStd(user ? user->username : QStringLiteral("User %1").arg(uid))},
                  {"role", toStd(groupRole(server, group.gid, uid))}};
}

// The row of the plain lookups: gid, creator, name, members (a JSON text), member count, enter hint, introduction,
// direct join, review.
OvJson groupRow(TestServer& server, const TestGroup& group)
{
    // A copy, filled with the defaults if the group has no stored settings.
    const GroupSettings settings = groupState(server).settings.value(group.gid);
    OvJson members = OvJson::array();
    for (qint64 member : group.members)
        members.push_back(member);
    // The values have no keys, so their position is all that identifies them. Inserting or
    // reordering one changes the meaning of those after it.
    return OvJson::array({group.gid, group.ownerUid, toStd(group.groupname), dumpJson(members).toStdString(),
                          group.members.size(), toStd(settings.enterHint), toStd(group.introduction),
                          settings.allowDirectJoin, settings.requireReview});
}

HttpResponse jsonResponse(int status, const OvJson& body)
{
    return HttpResponse::json(status, dumpJsonBytes(body));
}

// Answers with a plain HTTP status instead of an envelope. An id that is not a number and a group
// that is unknown or dissolved lead to the same 404.
HttpResponse groupInfo(TestServer& server, const HttpRequest& request)
{
    static const QString prefix = QStringLiteral("/group/group_info/");
    // What follows the prefix is the id, so "/group/group_info/12" gives "12". toLongLong must
    // accept the whole text: "12a" sets ok to false.
    const QString id = QUrl::fromPercentEncoding(request.path.mid(prefix.size()).toUtf8());
    bool ok = false;
    const qint64 gid = id.toLongLong(&ok);
    const TestGroup* group = ok ? liveGroup(server, gid) : nullptr;
    if (!group)
        return jsonResponse(404,
                            OvJson{{"error", "RESOURCE_GROUP_NOT_FOUND"}, {"error_message", "Group does not exist"}});
    return jsonResponse(200, groupRow(server, *group));
}

// Matches any part of the name regardless of case and returns all hits in one array of groupRow
// rows, without paging. No hit is a 200 with an empty array.
HttpResponse groupnameSearch(TestServer& server, const HttpRequest& request)
{
    static const QString prefix = QStringLiteral("/group/groupname_search/");
    const QString name = QUrl::fromPercentEncoding(request.path.mid(prefix.size()).toUtf8()).trimmed();
    OvJson rows = OvJson::array();
    for (const TestGroup& group : server.data().groups()) {
        // The test for an empty name is needed because every string contains the empty one, so a
        // blank search would otherwise list all live groups.
        if (!name.isEmpty() && liveGroup(server, group.gid) && group.groupname.contains(name, Qt::CaseInsensitive))
            rows.push_back(groupRow(server, group));
    }
    return jsonResponse(200, rows);
}

// Searches names and introductions, unlike groupnameSearch, and returns one page of objects. All
// matches are collected first, because the page and has_more depend on their total number.
Reply searchGroups(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const QString keyword = args.text("keyword").trimmed();
    // Out-of-range values are corrected rather than refused: no limit means 20, 0 becomes 1, 80
    // becomes 50, and a negative offset below becomes 0.
    const qint64 limit = std::clamp<qint64>(args.optionalInteger("limit").value_or(20), 1, 50);
    const qint64 offset = std::max<qint64>(args.optionalInteger("offset").value_or(0), 0);
    if (keyword.isEmpty())
        refuse(QStringLiteral("VALIDATION_SEARCH_KEYWORD_TOO_SHORT"), QStringLiteral("Search keyword is too short"));
    // Holds pointers into the server's group list, so that list must not change until the page is
    // built.
    QList<const TestGroup*> matches;
    for (const TestGroup& group : server.data().groups()) {
        if (liveGroup(server, group.gid) && (group.groupname.contains(keyword, Qt::CaseInsensitive) ||
                                             group.introduction.contains(keyword, Qt::CaseInsensitive)))
            matches.append(&group);
    }
    OvJson groups = OvJson::array();
    // An offset beyond the last match skips the loop and gives an empty page, not an error.
    for (qsizetype i = offset; i < matches.size() && i < offset + limit; ++i) {
        const TestGroup& group = *matches[i];
        const GroupSettings settings = groupState(server).settings.value(group.gid);
        groups.push_back(OvJson{{"gid", group.gid},
                                {"groupname", toStd(group.groupname)},
                                {"introduction", toStd(group.introduction)},
                                {"member_count", group.members.size()},
                                {"allow_direct_join", settings.allowDirectJoin},
                                {"require_review", settings.requireReview},
                                {"public_messages", settings.publicMessages}});
    }
    OvJson page = OvJson::object();
    page["success"] = true;
    page["groups"] = std::move(groups);
    // With 45 matches and a limit of 20, offset 20 gives 40 < 45 and so true, while offset 40
    // gives 60 < 45 and so false.
    page["has_more"] = offset + limit < matches.size();
    return Reply::ok(std::move(page));
}

// Needs a live group but no membership, so someone can look before joining. Members get the
// complete list from groupMembers instead.
Reply previewGroup(TestServer& server, const Request& request)
{
    const qint64 gid = Args(request.body).integer("gid");
    const TestGroup& group = requireGroup(server, gid);
    const GroupSettings settings = groupState(server).settings.value(gid);
    OvJson members = OvJson::array();
    for (qint64 member : group.members.mid(0, kPreviewMembers))
        members.push_back(memberObject(server, group, member));
    OvJson preview = OvJson::object();
    preview["gid"] = gid;
    preview["groupname"] = toStd(group.groupname);
    preview["introduction"] = toStd(group.introduction);
    preview["enter_hint"] = toStd(settings.enterHint);
    preview["member_count"] = group.members.size();
    // Dereferences request.uid, as the other handlers do, so the request must carry a caller's
    // uid.
    preview["is_member"] = group.members.contains(*request.uid);
    preview["allow_direct_join"] = settings.allowDirectJoin;
    preview["require_review"] = settings.requireReview;
    preview["public_messages"] = settings.publicMessages;
    preview["members"] = std::move(members);
    return Reply::ok(std::move(preview));
}

// Shared by joinGroup and invite so that both apply the same limit. A missing message is allowed
// and comes back as an empty optional, which both turn into an empty string.
std::optional<QString> requestMessage(const Args& args)
{
    const std::optional<QString> message = args.optionalText("message");
    if (message && message->size() > kMaxRequestMessageLength)
        refuse(QStringLiteral("VALIDATION_REQUEST_MESSAGE_TOO_LONG"), QStringLiteral("Request message is too long"));
    return message;
}

// Has three outcomes, tested in this order: a group that reviews joins gets a pending request, one
// that allows direct joining gets the member at once, and any other refuses. Existing members and
// users with a pending request are turned away before that.
Reply joinGroup(TestServer& server, const Request& request)
{
    auto& state = groupState(server);
    const qint64 uid = *request.uid;
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const QString message = requestMessage(args).value_or(QString());
    TestGroup& group = requireGroup(server, gid);
    if (group.members.contains(uid)) refuse(QStringLiteral("CONFLICT"), QStringLiteral("Already a member"));
    // Also catches a request that a member's invitation created for this user, since those are
    // kept in the same list.
    if (std::any_of(state.joinRequests.cbegin(), state.joinRequests.cend(),
                    [&](const JoinRequest& r) { return r.gid == gid && r.uid == uid; }))
        refuse(QStringLiteral("CONFLICT"), QStringLiteral("A request to join is already pending"));
    const GroupSettings settings = state.settings.value(gid);
    if (settings.requireReview) {
        // inviterUid is left out and so stays 0, which marks a request the user made directly.
        state.joinRequests.append(JoinRequest{++state.lastRid, gid, uid, message, nowSeconds()});
        // The group's owner and admins find the request in their notification feeds.
        const TestUser* asking = server.data().user(uid);
        // Falls back to the bare uid when the user has no row, so the title still names someone.
        const QString name = asking ? asking->username : QString::number(uid);
        // Walks the member list instead of the admin set, so the owner is included and an admin
        // entry of a non-member gets no notification.
        for (qint64 member : group.members) {
            const QString role = groupRole(server, gid, member);
            if (role != u"owner" && role != u"admin") continue;
            addNotification(server, member, nowSeconds(),
                            OvJson{{"event", "group.join.request"},
                                   {"title", toStd(QStringLiteral("%1 asks to join %2").arg(name, group.groupname))},
                                   {"content", toStd(message)},
                                   {"sender", toStd(QStringLiteral("U%1").arg(uid))},
                                   {"meta", OvJson{{"gid", gid}, {"rid", state.lastRid}}}});
        }
        // lastRid is still the id of the request appended above, as nothing in between hands out
        // another.
        return Reply::ok(OvJson{{"success", true}, {"status", "pending"}, {"pending", true}, {"rid", state.lastRid}});
    }
    if (!settings.allowDirectJoin)
        refuse(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("The group takes members by invitation only"));
    // The earlier membership check keeps the list free of duplicates, which matters because its
    // size is reported as the member count.
    group.members.append(uid);
    return Reply::ok(
        OvJson{{"success", true}, {"status", "joined"}, {"pending", false}, {"enter_hint", toStd(settings.enterHint)}});
}

// Returns every member, with the owner and the settings, and therefore asks for membership, which
// previewGroup does not.
Reply groupMembers(TestServer& server, const Request& request)
{
    const qint64 gid = Args(request.body).integer("gid");
    requireMember(server, gid, *request.uid);
    // Dereferenced without a test because requireMember has already refused when there is no live
    // group.
    const TestGroup& group = *liveGroup(server, gid);
    OvJson members = OvJson::array();
    for (qint64 member : group.members)
        members.push_back(memberObject(server, group, member));
    OvJson reply = OvJson::object();
    reply["success"] = true;
    reply["gid"] = gid;
    reply["owner"] = group.ownerUid;
    reply["members"] = std::move(members);
    reply["settings"] = groupSettingsOf(server, gid);
    return Reply::ok(std::move(reply));
}

// Does all its checks before addGroup, so a refused request leaves no half-made group behind.
Reply createGroup(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const QString name = args.text("groupname").trimmed();
    const QString introduction = args.optionalText("introduction").value_or(QString());
    // Starts from the defaults and fills in what the request can choose. publicMessages and
    // essenceEnabled cannot be set here and stay false and true until updateSettings changes them.
    GroupSettings settings;
    settings.enterHint = args.optionalText("enter_hint").value_or(QString());
    settings.allowDirectJoin = args.boolean("allow_direct_join");
    settings.requireReview = args.boolean("require_review");
    // The bounds the server document announces, counted in UTF-16 units of the trimmed name.
    const OvJson& info = server.info();
    // 1 and 50 apply when the server document lacks the keys.
    const qint64 shortest = info.value("min_group_name_length", qint64(1));
    const qint64 longest = info.value("max_group_name_length", qint64(50));
    // An empty name, which includes one made of spaces alone after trimming, is reported as a
    // missing parameter and not as a wrong length.
    if (name.isEmpty()) Args::missing("groupname");
    // Both bounds are inclusive: with the fallback values a name of 50 units passes and one of 51
    // is refused.
    if (name.size() < shortest || name.size() > longest)
        refuse(QStringLiteral("VALIDATION_GROUP_NAME_LENGTH"),
               QStringLiteral("Group name must be %1 to %2 characters").arg(shortest).arg(longest));
    const TestUser& creator = requireUser(server, *request.uid);
    // The account's state is looked up at creation, so a banned user who can still send requests
    // gets no new group.
    if (creator.stat == u"banned") refuse(QStringLiteral("account_banned"), QStringLiteral("The account is banned"));

    TestGroup group;
    group.groupname = name;
    group.ownerUid = creator.uid;
    // The creator has to be in the member list as well as in ownerUid. groupRole tests membership
    // first, so an owner missing from the list would have no role and could not manage the group.
    group.members = {creator.uid};
    group.introduction = introduction;
    // The settings can be stored only after this call, because it supplies the gid they are filed
    // under.
    const qint64 gid = server.data().addGroup(group);
    groupState(server).settings.insert(gid, settings);
    return Reply::ok(OvJson{{"success", true}, {"gid", gid}});
}

// A partial update: keys that are absent keep their values. The changes are gathered in local
// copies and stored at the end, so one bad key or value refuses the whole request and leaves the
// group as it was.
Reply updateSettings(TestServer& server, const Request& request)
{
    // Keys that may accompany a request without being settings. Any of them missing from this set
    // would be refused below as an unknown setting.
    static const QSet<QString> sessionKeys{QStringLiteral("gid"), QStringLiteral("token"), QStringLiteral("uid"),
                                           QStringLiteral("password"), QStringLiteral("detail_error")};
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    // The settings belong to the owner alone.
    requireOwner(server, gid, *request.uid);
    TestGroup& group = *server.data().group(gid);
    GroupSettings settings = groupState(server).settings.value(gid);
    QString introduction = group.introduction;
    // Becomes true for any key outside sessionKeys, even if its value equals the stored one. A
    // body with nothing but a gid and session keys is refused after the loop.
    bool changed = false;
    for (const auto& [key, value] : request.body.items()) {
        const QString name = fromStd(key);
        if (sessionKeys.contains(name)) continue;
        changed = true;
        // Maps a key to the matching switch in the local copy, so that the four boolean settings
        // share one assignment. Null means a text setting or an unknown name. A new boolean
        // setting needs a line here, or it is refused.
        bool* flag = name == u"public_messages"     ? &settings.publicMessages
                     : name == u"essence_enabled"   ? &settings.essenceEnabled
                     : name == u"require_review"    ? &settings.requireReview
                     : name == u"allow_direct_join" ? &settings.allowDirectJoin
                                                    : nullptr;
        if (flag) {
            *flag = args.boolean(key.c_str());
        } else if (name == u"enter_hint") {
            settings.enterHint = args.text("enter_hint");
        } else if (name == u"introduction") {
            introduction = args.text("introduction");
        } else {
            refuse(QStringLiteral("VALIDATION_INVALID_REQUEST"), QStringLiteral("Unknown setting \"%1\"").arg(name));
        }
    }
    if (!changed) refuse(QStringLiteral("VALIDATION_MISSING_PARAMETER"), QStringLiteral("No setting was given"));
    // The first write of this handler. The introduction is stored separately because it belongs to
    // TestGroup and not to GroupSettings.
    groupState(server).settings.insert(gid, settings);
    group.introduction = introduction;
    return Reply::bare("True");
}

// Lists one group's pending requests, oldest first, for its owner and admins. The rid in each row
// is what handleJoinRequest takes.
Reply joinRequests(TestServer& server, const Request& request)
{
    const qint64 gid = Args(request.body).integer("gid");
    requireManager(server, gid, *request.uid);
    OvJson list = OvJson::array();
    for (const JoinRequest& pending : groupState(server).joinRequests) {
        if (pending.gid != gid) continue;
        const TestUser* user = server.data().user(pending.uid);
        // A direct request has inviterUid 0, so no inviter is looked up and inviter_name is empty.
        const TestUser* inviter = pending.inviterUid ? server.data().user(pending.inviterUid) : nullptr;
        list.push_back(OvJson{{"rid", pending.rid},
                              {"gid", gid},
                              {"uid", pending.uid},
                              {"username", toStd(user ? user->username : QString())},
                              {"inviter_name", toStd(inviter ? inviter->username : QString())},
                              {"message", toStd(pending.message)},
                              {"request_at", pending.requestAt}});
    }
    return Reply::ok(std::move(list));
}

// The caller sends a rid and no gid. The group, and with it the right to decide, follows from the
// stored request.
Reply handleJoinRequest(TestServer& server, const Request& request)
{
    auto& state = groupState(server);
    const Args args(request.body);
    const qint64 rid = args.integer("rid");
    const bool approved = args.boolean("approved");
    const auto it = std::find_if(state.joinRequests.begin(), state.joinRequests.end(),
                                 [&](const JoinRequest& r) { return r.rid == rid; });
    if (it == state.joinRequests.end())
        refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("No such join request"));
    // A copy, because removeIf below makes the iterator invalid while the request's fields are
    // still needed.
    const JoinRequest pending = *it;
    // Must come after the search, which is what reveals the group, and before the removal, so that
    // a caller without the right leaves the request in place.
    requireManager(server, pending.gid, *request.uid);
    // Runs for approval and refusal alike, so a request is decided once: a second call with the
    // same rid gets RESOURCE_NOT_FOUND. A declined user may ask again.
    state.joinRequests.removeIf([&](const JoinRequest& r) { return r.rid == rid; });
    TestGroup& group = *server.data().group(pending.gid);
    // The membership is tested again because the request may have been stored for someone who is
    // in the group by now. Adding them twice would distort the member count.
    if (approved && !group.members.contains(pending.uid)) {
        group.members.append(pending.uid);
        // The new member's client lists the group on this notice.
        addNotification(server, pending.uid, nowSeconds(),
                        OvJson{{"event", "group.join.approved"},
                               {"title", toStd(QStringLiteral("You joined %1").arg(group.groupname))},
                               {"content", OvJson(std::string())},
                               {"sender", toStd(QStringLiteral("U%1").arg(*request.uid))},
                               {"meta", OvJson{{"gid", pending.gid}}}});
    }
    return Reply::bare("True");
}

// Any member may invite. The inviter's role and requireReview decide whether the invited user
// joins at once or a request is filed; allowDirectJoin plays no part.
Reply invite(TestServer& server, const Request& request)
{
    auto& state = groupState(server);
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const qint64 invited = args.integer("invited_uid");
    const QString message = requestMessage(args).value_or(QString());
    // Kept because the role decides below whether the invitation takes effect immediately.
    const QString role = requireMember(server, gid, *request.uid);
    requireUser(server, invited);
    TestGroup& group = *server.data().group(gid);
    if (group.members.contains(invited)) refuse(QStringLiteral("CONFLICT"), QStringLiteral("Already a member"));
    // A plain member's invitation into a group that reviews joins waits for the owner or an admin.
    if (role == u"member" && state.settings.value(gid).requireReview) {
        if (std::any_of(state.joinRequests.cbegin(), state.joinRequests.cend(),
                        [&](const JoinRequest& r) { return r.gid == gid && r.uid == invited; }))
            refuse(QStringLiteral("CONFLICT"), QStringLiteral("A request to join is already pending"));
        // The invited user is stored as the one who wants to join and the caller as inviterUid, so
        // joinRequests can show who vouched for them.
        state.joinRequests.append(JoinRequest{++state.lastRid, gid, invited, message, nowSeconds(), *request.uid});
        return Reply::ok(OvJson{{"success", true}, {"gid", gid}, {"invited_uid", invited}, {"pending", true}});
    }
    group.members.append(invited);
    // The user may have asked to join earlier. The invitation settles that, and without this line
    // the request would stay on the managers' list for someone who is already in.
    state.joinRequests.removeIf([&](const JoinRequest& r) { return r.gid == gid && r.uid == invited; });
    addNotification(server, invited, nowSeconds(),
                    OvJson{{"event", "group.invited"},
                           {"title", toStd(QStringLiteral("You were invited to %1").arg(group.groupname))},
                           {"content", OvJson(std::string())},
                           {"sender", toStd(QStringLiteral("U%1").arg(*request.uid))},
                           {"meta", OvJson{{"gid", gid}}}});
    return Reply::ok(OvJson{{"success", true}, {"gid", gid}, {"invited_uid", invited}, {"pending", false}});
}

// The owner is refused, so that a live group keeps an owner who is among its members. Ownership
// has to be passed on with transferOwner first.
Reply leave(TestServer& server, const Request& request)
{
    const qint64 gid = Args(request.body).integer("gid");
    if (requireMember(server, gid, *request.uid) == u"owner")
        refuse(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("The owner transfers or dissolves the group"));
    removeMember(server, *server.data().group(gid), *request.uid);
    return Reply::bare("True");
}

// Marks the group instead of deleting it. From then on liveGroup returns null, so the checks in
// the other handlers treat the gid as not found, while the row, settings and picture stay stored.
Reply dissolve(TestServer& server, const Request& request)
{
    const qint64 gid = Args(request.body).integer("gid");
    requireOwner(server, gid, *request.uid);
    groupState(server).dissolved.insert(gid);
    // Pending requests are dropped here since nobody can decide them any more: requireManager
    // refuses for a group that is not live.
    groupState(server).joinRequests.removeIf([&](const JoinRequest& r) { return r.gid == gid; });
    return Reply::bare("True");
}

// The former owner stays in the member list. With no entry in the admin set they become a plain
// member.
Reply transferOwner(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const qint64 newOwner = args.integer("new_owner");
    requireOwner(server, gid, *request.uid);
    TestGroup& group = *server.data().group(gid);
    // Naming the current owner is refused with the same code as naming an outsider.
    if (newOwner == group.ownerUid || !group.members.contains(newOwner))
        refuse(QStringLiteral("PERMISSION_NOT_GROUP_MEMBER"), QStringLiteral("The new owner must be another member"));
    group.ownerUid = newOwner;
    // Clears the rank the new owner may have held as an admin. If it stayed, they would turn up as
    // an admin again after passing the group on.
    groupState(server).admins[gid].remove(newOwner);
    return Reply::bare("True");
}

// The owner may remove admins and plain members, an admin just plain members. Nobody can remove
// the owner or, by this route, themselves; leave is there for that.
Reply removeMemberRoute(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const qint64 removed = args.integer("removed");
    requireManager(server, gid, *request.uid);
    // The target's role is read before the permission test, so an unknown uid is reported as a
    // non-member rather than as a denied removal.
    const QString role = groupRole(server, gid, removed);
    if (role.isEmpty())
        refuse(QStringLiteral("PERMISSION_NOT_GROUP_MEMBER"), QStringLiteral("User is not a member of this group"));
    const bool byOwner = groupRole(server, gid, *request.uid) == u"owner";
    if (removed == *request.uid || role == u"owner" || (role == u"admin" && !byOwner))
        refuse(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("This member cannot be removed by you"));
    removeMember(server, *server.data().group(gid), removed);
    return Reply::bare("True");
}

// Open to the owner alone; admins cannot appoint others. The candidate must already be a member of
// the group.
Reply addAdmin(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const qint64 added = args.integer("added");
    requireOwner(server, gid, *request.uid);
    const QString role = groupRole(server, gid, added);
    if (role.isEmpty())
        refuse(QStringLiteral("PERMISSION_NOT_GROUP_MEMBER"), QStringLiteral("User is not a member of this group"));
    // Only a plain member gets past this, so the owner does not end up in the admin set and a
    // repeated call is a conflict.
    if (role != u"member") refuse(QStringLiteral("CONFLICT"), QStringLiteral("Already an admin or the owner"));
    groupState(server).admins[gid].insert(added);
    return Reply::bare("True");
}

// Takes the rank away and leaves the membership. An outsider, a plain member and the owner all
// fail the role test and get the same answer.
Reply removeAdmin(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const qint64 removed = args.integer("removed");
    requireOwner(server, gid, *request.uid);
    if (groupRole(server, gid, removed) != u"admin")
        refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("The user is not an admin of this group"));
    groupState(server).admins[gid].remove(removed);
    return Reply::bare("True");
}

// Accepts the picture as base64 text and stores the decoded bytes, replacing an earlier picture.
// All checks precede the insert, so a refused upload keeps the old one.
Reply uploadAvatar(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const QString pic = args.text("pic");
    requireManager(server, gid, *request.uid);
    // With this option an illegal character makes the decoding fail instead of being skipped. Text
    // that starts with "data:image/png;base64," is refused, for example, because ":" is not in the
    // alphabet.
    const auto decoded = QByteArray::fromBase64Encoding(pic.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error, so emptiness needs its own test. groupAvatar takes
    // empty bytes to mean that there is no picture.
    if (!decoded || decoded.decoded.isEmpty())
        refuse(QStringLiteral("VALIDATION_INVALID_BASE64"), QStringLiteral("Base64 data is invalid"));
    if (decoded.decoded.size() > kMaxAvatarBytes)
        refuse(QStringLiteral("FILE_TOO_LARGE"), QStringLiteral("File exceeds the maximum size"));
    groupState(server).avatars.insert(gid, decoded.decoded);
    return Reply::bare("True");
}

// The group's uploaded picture; 404 while it has none.
HttpResponse groupAvatar(TestServer& server, const HttpRequest& request)
{
    static const QString prefix = QStringLiteral("/avatar/get_avatar/group/");
    bool ok = false;
    const qint64 gid = request.path.mid(prefix.size()).toLongLong(&ok);
    // Requires a live group, so the picture of a dissolved group is no longer served although its
    // bytes are still held. A malformed id ends in the same 404.
    const QByteArray picture = ok && liveGroup(server, gid) ? groupState(server).avatars.value(gid) : QByteArray();
    if (picture.isEmpty())
        return jsonResponse(404, OvJson{{"error", "RESOURCE_NOT_FOUND"}, {"error_message", "No avatar"}});
    return HttpResponse::text(200, picture, "image/png");
}

// The messages of a group are filed under "G" and its gid, so group 12 is read from "G12". Entries
// of type "event" do not count, which keeps them off the essence list.
bool groupHasMessage(TestServer& server, qint64 gid, qint64 mid)
{
    const QList<TestMessage> messages = server.data().messages(QStringLiteral("G%1").arg(gid));
    return std::any_of(messages.cbegin(), messages.cend(),
                       [&](const TestMessage& m) { return m.mid == mid && m.type != u"event"; });
}

// Checks the caller first, then the group's switch, then the message, so someone without the right
// learns nothing about which messages exist.
Reply addEssence(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const qint64 mid = args.integer("mid");
    requireManager(server, gid, *request.uid);
    if (!groupState(server).settings.value(gid).essenceEnabled)
        refuse(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Essence messages are turned off in this group"));
    if (!groupHasMessage(server, gid, mid))
        refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Message %1 is not in this group").arg(mid));
    // operator[] creates the list on a group's first essence message, and the reference makes the
    // append below reach the stored list.
    QList<qint64>& essence = groupState(server).essence[gid];
    if (essence.contains(mid)) refuse(QStringLiteral("CONFLICT"), QStringLiteral("Already an essence message"));
    essence.append(mid);
    return Reply::bare("True");
}

// Does not look at essenceEnabled, so the list can still be cleared after the feature was turned
// off.
Reply removeEssence(TestServer& server, const Request& request)
{
    const Args args(request.body);
    const qint64 gid = args.integer("gid");
    const qint64 mid = args.integer("mid");
    // Site administrators may take any group's message off the list.
    const TestUser* caller = server.data().user(*request.uid);
    // Here "admin" and "root" are states of the account, unrelated to the role groupRole returns.
    // Such a caller need not be a member, but the group must still be live.
    if (caller && (caller->stat == u"admin" || caller->stat == u"root"))
        requireGroup(server, gid);
    else
        requireManager(server, gid, *request.uid);
    // removeAll returns how many entries it took out, so 0 means the message was not on the list.
    if (groupState(server).essence[gid].removeAll(mid) == 0)
        refuse(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Not an essence message"));
    return Reply::bare("True");
}

// Open to every member. The ids are returned even while the feature is off, and essence_enabled
// tells the client which case it is.
Reply queryEssence(TestServer& server, const Request& request)
{
    const qint64 gid = Args(request.body).integer("gid");
    requireMember(server, gid, *request.uid);
    OvJson essence = OvJson::array();
    for (qint64 mid : groupState(server).essence.value(gid))
        essence.push_back(mid);
    OvJson reply = OvJson::object();
    reply["success"] = true;
    reply["essence"] = std::move(essence);
    reply["essence_enabled"] = groupState(server).settings.value(gid).essenceEnabled;
    return Reply::ok(std::move(reply));
}

// Registers a handler for an envelope path and is the one place where a Refusal becomes a reply.
// This lets handlers and the require helpers stop at any depth by throwing. The server is captured
// by reference and must outlive the registration.
void route(TestServer& server, const char* path, Reply (*handler)(TestServer&, const Request&))
{
    server.onEnvelope(QString::fromLatin1(path), [&server, handler](const Request& request) {
        try {
            return handler(server, request);
        } catch (const Refusal& refusal) {
            // Adds success = false to the error body, the counterpart of the success = true that
            // many handlers send.
            Reply reply = Reply::error(refusal.code, refusal.message);
            (*reply.json)["success"] = false;
            return reply;
        }
    });
}

} // namespace
} // namespace group_routes

// Sets the policy directly, without a caller or a permission check. enterHint and essenceEnabled
// keep their values.
void setGroupJoinPolicy(TestServer& server, qint64 gid, bool allowDirectJoin, bool requireReview, bool publicMessages)
{
    using namespace group_routes;
    // operator[] stores default settings first if the group has none, and the reference then
    // changes the stored entry in place.
    GroupSettings& settings = groupState(server).settings[gid];
    settings.allowDirectJoin = allowDirectJoin;
    settings.requireReview = requireReview;
    settings.publicMessages = publicMessages;
}

// Runs a handler as the given uid without an envelope request. The handler's own permission checks
// still apply, so uid needs the matching role. The four paths in the table are supported, and any
// other gives an error object.
OvJson callGroupRouteAs(TestServer& server, const QString& path, qint64 uid, const OvJson& body)
{
    using namespace group_routes;
    static const QHash<QString, Reply (*)(TestServer&, const Request&)> handlers{
        {QStringLiteral("/group/join_requests"), joinRequests},
        {QStringLiteral("/group/handle_join_request"), handleJoinRequest},
        {QStringLiteral("/group/members"), groupMembers},
        {QStringLiteral("/group/preview"), previewGroup}};
    // For a path not in the table, value() returns a null function pointer, which the next line
    // tests.
    const auto handler = handlers.value(path);
    if (!handler) return OvJson{{"error", "RESOURCE_NOT_FOUND"}};
    try {
        const Reply reply = handler(server, Request{path, body, uid, QString()});
        // A reply without JSON comes back as a JSON string, so a handled join request gives "True"
        // as text and not a boolean.
        return reply.json ? *reply.json : OvJson(reply.text.toStdString());
    } catch (const Refusal& refusal) {
        // Refusals are caught here because this call does not pass through route(). Unlike there,
        // no success field is added.
        return OvJson{{"error", toStd(refusal.code)}, {"error_message", toStd(refusal.message)}};
    }
}

// Changes the admin set without testing the membership. For a uid outside the group the entry has
// no effect until it becomes a member, since groupRole looks at the member list first.
void setGroupAdmin(TestServer& server, qint64 gid, qint64 uid, bool admin)
{
    using namespace group_routes;
    if (admin)
        groupState(server).admins[gid].insert(uid);
    else
        groupState(server).admins[gid].remove(uid);
}

// Changes this one setting and keeps the rest. Turning reviews off does not open the group by
// itself: joinGroup then goes by allowDirectJoin.
void setGroupRequiresReview(TestServer& server, qint64 gid, bool requireReview)
{
    using namespace group_routes;
    GroupSettings settings = groupState(server).settings.value(gid);
    settings.requireReview = requireReview;
    groupState(server).settings.insert(gid, settings);
}

// Files a request without the checks of joinGroup and without notifying the managers. The returned
// rid is the one handleJoinRequest expects; an inviterUid of 0 stands for a direct request.
qint64 addGroupJoinRequest(TestServer& server, qint64 gid, qint64 uid, const QString& message, qint64 inviterUid)
{
    using namespace group_routes;
    auto& state = groupState(server);
    state.joinRequests.append(JoinRequest{++state.lastRid, gid, uid, message, nowSeconds(), inviterUid});
    return state.lastRid;
}

OvJson groupSettingsOf(TestServer& server, qint64 gid)
{
    using namespace group_routes;
    // Reads the stored row and not liveGroup, so a dissolved group still yields its settings. An
    // unknown gid gives an empty introduction and the defaults.
    const TestGroup* group = server.data().group(gid);
    const GroupSettings settings = groupState(server).settings.value(gid);
    return OvJson{{"introduction", toStd(group ? group->introduction : QString())},
                  {"enter_hint", toStd(settings.enterHint)},
                  {"allow_direct_join", settings.allowDirectJoin},
                  {"require_review", settings.requireReview},
                  {"essence_enabled", settings.essenceEnabled},
                  {"public_messages", settings.publicMessages}};
}

// Gives an empty array when no picture was uploaded. Unlike groupAvatar it does not ask whether
// the group is still live.
QByteArray groupAvatarOf(TestServer& server, qint64 gid)
{
    using namespace group_routes;
    return groupState(server).avatars.value(gid);
}

// Connects the handlers to their paths. The three GET lookups take their argument from the end of
// the path and build an HttpResponse themselves, while the others go through route() and so share
// its error handling.
void registerGroupRoutes(TestServer& server)
{
    using namespace group_routes;
    server.onPlain(
        "GET", QStringLiteral("/group/group_info/"),
        [&server](const HttpRequest& request) { return groupInfo(server, request); }, true);
    server.onPlain(
        "GET", QStringLiteral("/group/groupname_search/"),
        [&server](const HttpRequest& request) { return groupnameSearch(server, request); }, true);
    server.onPlain(
        "GET", QStringLiteral("/avatar/get_avatar/group/"),
        [&server](const HttpRequest& request) { return groupAvatar(server, request); }, true);
    route(server, "/group/search", searchGroups);
    route(server, "/group/preview", previewGroup);
    route(server, "/group/join", joinGroup);
    route(server, "/group/members", groupMembers);
    route(server, "/group/create_group", createGroup);
    route(server, "/group/update_settings", updateSettings);
    route(server, "/group/join_requests", joinRequests);
    route(server, "/group/handle_join_request", handleJoinRequest);
    route(server, "/group/invite", invite);
    route(server, "/group/leave", leave);
    // Despite the path, the group is marked as dissolved and not deleted.
    route(server, "/group/delete_group", dissolve);
    route(server, "/group/transfer_owner", transferOwner);
    route(server, "/group/remove_member", removeMemberRoute);
    route(server, "/group/add_admin", addAdmin);
    route(server, "/group/remove_admin", removeAdmin);
    route(server, "/avatar/upload_group_avatar", uploadAvatar);
    route(server, "/group/add_essence", addEssence);
    route(server, "/group/remove_essence", removeEssence);
    route(server, "/group/query_essence", queryEssence);
}

} // namespace ovtest
