// Forums: the forum list, posts in pages, comments, members with their ranks,
// search, forum creation and edits through the administrators' review queue.
//
// The first request seeds two forums owned by the account with the lowest uid:
// forum 1 with two posts (the first pinned, with a comment) and forum 2 empty.
// Ranks inside a forum: below 50 member, 50 to 99 forum administrator, 100
// owner. Site administrators ("admin", "root") review the queue and may
// moderate any forum.
#include "route_args.h"
#include "route_families.h"
#include "test_server.h"

#include <QMap>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace ovtest {

namespace forum_routes {
namespace {

using Request = TestServer::EnvelopeRequest;
using Reply = TestServer::EnvelopeReply;

// Ranks are compared with >=, so 50 itself already moderates and 49 does not.
constexpr qint64 kAdminRank = 50;
constexpr qint64 kOwnerRank = 100;

// The key is more than a label. The comments route uses it as the JSON name of the comment and
// removeComment finds the comment by it, so within one post no two keys may be equal.
struct Comment {
    QString key; // its send time in seconds, as text
    qint64 author = 0;
    QString content;
};

// Posts are numbered from one counter shared by all forums, so a pid names at most one post on the
// server. Values are built by position in braces, so changing the order of these fields means
// changing those places too.
struct Post {
    qint64 pid = 0;
    qint64 author = 0;
    QString title;
    QString content;
    double createdAt = 0;
    QStringList attachments; // file hashes
    // New comments go to the end, and postObject relies on this when it takes the last element as
    // the newest one.
    QList<Comment> comments; // oldest first
};

struct Member {
    qint64 role = 0;
    double joinedAt = 0;
};

// A forum with all it holds: removing it from the state removes its members and posts with it.
// Both maps sort by their key, so members are listed by rising uid and posts by rising pid.
struct ForumBoard {
    qint64 fid = 0;
    QString name;
    QString introduction;
    // Kept apart from the owner's rank in members. It stays when the account leaves, and
    // removePost grants rights by it alone.
    qint64 creator = 0;
    double createdAt = 0;
    QMap<qint64, Member> members;
    QMap<qint64, Post> posts;
    // Empty when nothing is pinned. Otherwise it names a key of posts, which is why removePost
    // clears it together with the post.
    std::optional<qint64> pinnedPid;
};

// A proposal only. The forum keeps its old name, or does not exist yet, until approve applies the
// entry.
struct QueueEntry {
    qint64 creater = 0;
    QString forumname;
    QString introduction;
    QString type; // "create" or "edit"
    // Set for edits and empty for creations. The forum may be removed while its edit waits, so
    // approve looks it up again.
    std::optional<qint64> fid;
};

// Everything the forum routes remember between requests. Reach it through stateOf, which fills in
// the seed data before the first use.
struct ForumState {
    bool seeded = false;
    QMap<qint64, ForumBoard> forums;
    QMap<qint64, QueueEntry> queue;
    // Entries are never taken out, so a resend stays without effect even after the request was
    // approved or rejected.
    QSet<QString> requestIds; // "<uid>:<request id>" of creation requests already queued
    qint64 nextFid = 1;
    qint64 nextPid = 1;
    qint64 nextQid = 1;
    double clock = 1700000000.0; // the server's time, half a second further at every change
};

// Half a second is exact in a double and shows in the one decimal of timeKey, so two ticks never
// give the same comment key. From 1700003600.0 the first tick gives "1700003600.5" and the second
// "1700003601.0".
double tick(ForumState& state)
{
    state.clock += 0.5;
    return state.clock;
}

QString timeKey(double seconds)
{
    return QString::number(seconds, 'f', 1);
}

// Returns the live state, not a copy, so changes made through the reference are kept. The seeded
// flag makes the seeding happen once, even if all forums are removed later.
ForumState& stateOf(TestServer& server)
{
    auto& state = server.state<ForumState>();
    if (state.seeded) return state;
    state.seeded = true;
    // The emptiness check must come first, because firstKey needs a map with at least one entry. A
    // server without users gets forums owned by uid 0.
    const qint64 owner = server.data().users().isEmpty() ? 0 : server.data().users().firstKey();

    ForumBoard lounge{state.nextFid++,
                      QStringLiteral("Orvane lounge"),
                      QStringLiteral("Say hello to the harbour"),
                      owner,
                      1700000000.0,
                      {},
                      {},
                      std::nullopt};
    lounge.members.insert(owner, {kOwnerRank, 1700000000.0});
    Post welcome{state.nextPid++,
                 owner,
                 QStringLiteral("Welcome aboard"),
                 QStringLiteral("Read the **house rules** before posting."),
                 1700000060.0,
                 {},
                 {}};
    // The seeded comment has a fixed time instead of a tick, so its key is the same on every
    // server: "1700000100.5".
    welcome.comments.append({timeKey(1700000100.5), owner, QStringLiteral("Questions go below.")});
    Post notes{state.nextPid++,
               owner,
               QStringLiteral("Release notes"),
               QStringLiteral("Version 0.6 is out."),
               1700000120.0,
               {QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08")},
               {}};
    lounge.posts.insert(welcome.pid, welcome);
    lounge.posts.insert(notes.pid, notes);
    lounge.pinnedPid = welcome.pid;

    ForumBoard night{state.nextFid++,
                     QStringLiteral("Night shift"),
                     QStringLiteral("For those awake at 3 am"),
                     owner,
                     1700000200.0,
                     {},
                     {},
                     std::nullopt};
    night.members.insert(owner, {kOwnerRank, 1700000200.0});
    // The map stores copies, so members, posts and the pin must be complete before this step.
    // Later changes to the local variables would be lost.
    state.forums.insert(lounge.fid, lounge);
    state.forums.insert(night.fid, night);
    // Moves the clock past every time used in the seed, so whatever is added later also carries a
    // later time.
    state.clock = 1700003600.0;
    return state;
}

// --- replies ------------------------------------------------------------------------

Reply done()
{
    return Reply::bare("True");
}

// The answer of the member list when it will not be shown. It gives no reason, unlike the other
// refusals.
Reply refusedList()
{
    return Reply::bare("False");
}

Reply denied()
{
    return Reply::error(QStringLiteral("PERMISSION_DENIED"),
                        QStringLiteral("You do not have permission to perform this action"));
}

Reply notFound()
{
    return Reply::error(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Requested resource was not found"));
}

Reply invalid(const QString& detail)
{
    return Reply::error(QStringLiteral("VALIDATION_INVALID_REQUEST"), QStringLiteral("Request parameters are invalid"),
                        200, detail);
}

Reply conflict(const QString& detail)
{
    return Reply::error(QStringLiteral("CONFLICT"), QStringLiteral("Resource conflict"), 200, detail);
}

// The refusal of the plain GET routes, which answer with a real HTTP status such as 400 or 404.
// The envelope handlers use the Reply helpers above instead.
HttpResponse errorPage(int status, const char* code, const char* message)
{
    OvJson body = OvJson::object();
    body["error"] = code;
    body["error_message"] = message;
    return HttpResponse::json(status, dumpJsonBytes(body));
}

// --- request fields and roles ----------------------------------------------------------

using route_args::integerField;
using route_args::textField;

// Trimming and lower case make " Admin " count as "admin". An unknown uid gives an empty text,
// which equals none of the roles compared here, so it is neither administrator nor banned.
QString siteRole(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    return user ? user->stat.trimmed().toLower() : QString();
}

bool isSiteAdmin(TestServer& server, qint64 uid)
{
    const QString role = siteRole(server, uid);
    return role == u"admin" || role == u"root";
}

// The rank of uid in the forum; -1 when not a member.
qint64 rankIn(const ForumBoard& forum, qint64 uid)
{
    const auto it = forum.members.constFind(uid);
    // -1 lies below 0, the rank of a plain member, so "rank < 0" tests for membership and every
    // comparison with a rank threshold fails for outsiders.
    return it == forum.members.constEnd() ? -1 : it->role;
}

// The forum named by "fid"; the refusal when it is missing or unknown.
ForumBoard* forumOf(TestServer& server, const Request& request, Reply* refusal)
{
    // The refusal is written only when the result is null, so callers must test the pointer before
    // they read the refusal.
    const std::optional<qint64> fid = integerField(request.body, "fid");
    if (!fid) {
        *refusal = invalid(QStringLiteral("\"fid\" must be an integer"));
        return nullptr;
    }
    auto& forums = stateOf(server).forums;
    const auto it = forums.find(*fid);
    if (it == forums.end()) {
        *refusal = notFound();
        return nullptr;
    }
    // Points into the stored map, so a handler changes the forum in place. The pointer is dead
    // once this forum is removed from the state.
    return &*it;
}

// The post named by "pid" in the forum; the refusal otherwise.
Post* postOf(ForumBoard& forum, const Request& request, Reply* refusal)
{
    // Only this forum's posts are searched: an existing pid from another forum is answered as not
    // found.
    const std::optional<qint64> pid = integerField(request.body, "pid");
    if (!pid) {
        *refusal = invalid(QStringLiteral("\"pid\" must be an integer"));
        return nullptr;
    }
    const auto it = forum.posts.find(*pid);
    if (it == forum.posts.end()) {
        *refusal = notFound();
        return nullptr;
    }
    return &*it;
}

// May moderate the forum: a forum administrator or owner, or a site administrator.
bool moderates(TestServer& server, const ForumBoard& forum, qint64 uid)
{
    // The two ways are independent: a site administrator passes without being a member, and a rank
    // of 50 passes without any site role.
    return rankIn(forum, uid) >= kAdminRank || isSiteAdmin(server, uid);
}

// A banned account may read but not write.
std::optional<Reply> restriction(TestServer& server, qint64 uid)
{
    if (siteRole(server, uid) == u"banned")
        return Reply::error(QStringLiteral("account_banned"), QStringLiteral("User account is banned"));
    // An empty result means the caller may go on. Each handler that checks for a ban has to call
    // this itself.
    return std::nullopt;
}

// --- JSON forms ------------------------------------------------------------------------

// A post's files as the server describes them: what it knows of each upload,
// the bare hash of a file it never stored.
OvJson attachmentList(TestServer& server, const Post& post)
{
    // The list keeps the order in which the post named its files, and every hash yields one
    // element, whether the file is known or not.
    OvJson list = OvJson::array();
    for (const QString& hash : post.attachments) {
        std::optional<OvJson> attachment = storedFileInfo(server, hash);
        if (!attachment) {
            attachment = OvJson::object();
            (*attachment)["hash"] = toStd(hash);
        }
        list.push_back(std::move(*attachment));
    }
    return list;
}

// The compact form for post pages. Readers find the fields by position, so the order is part of
// the format: forum, post, title, author, content, time, files.
OvJson postRow(TestServer& server, const ForumBoard& forum, const Post& post)
{
    return OvJson::array({forum.fid, post.pid, toStd(post.title), post.author, toStd(post.content), post.createdAt,
                          attachmentList(server, post)});
}

// The full form for a single post, with names instead of positions and with the pin, the number of
// comments and the newest comment added.
OvJson postObject(TestServer& server, const ForumBoard& forum, const Post& post)
{
    OvJson object = OvJson::object();
    object["pid"] = post.pid;
    object["fid"] = forum.fid;
    object["creater"] = post.author;
    object["title"] = toStd(post.title);
    object["content"] = toStd(post.content);
    // Comparing an empty optional with a number gives false, so no separate test is needed when
    // nothing is pinned.
    object["is_pinned"] = forum.pinnedPid == post.pid;
    object["send_time"] = post.createdAt;
    object["attachments"] = attachmentList(server, post);
    object["comment_count"] = post.comments.size();
    if (post.comments.isEmpty()) {
        // The field is present even without comments, as null, so readers can tell "no comment"
        // without testing for the name.
        object["last_comment"] = nullptr;
    } else {
        const Comment& last = post.comments.last();
        OvJson comment = OvJson::object();
        comment["uid"] = last.author;
        comment["content"] = toStd(last.content);
        comment["time_stamp"] = toStd(last.key);
        object["last_comment"] = std::move(comment);
    }
    return object;
}

// "/prefix/<a>/<b>" into its two decimal ids.
std::optional<std::pair<qint64, qint64>> twoIds(const QString& path, const QString& prefix)
{
    // For "/forum/get_post/1/2" the rest is "1/2", which gives the pair 1 and 2. A lone "1", or
    // "1/2/" with its empty third part, is refused.
    const QStringList parts = path.mid(prefix.size()).split(u'/');
    if (parts.size() != 2) return std::nullopt;
    bool okA = false;
    bool okB = false;
    const qint64 a = parts[0].toLongLong(&okA);
    const qint64 b = parts[1].toLongLong(&okB);
    if (!okA || !okB) return std::nullopt;
    return std::make_pair(a, b);
}

// --- plain reads --------------------------------------------------------------------------

HttpResponse forumList(TestServer& server, const HttpRequest&)
{
    OvJson rows = OvJson::array();
    for (const ForumBoard& forum : stateOf(server).forums)
        rows.push_back(
            OvJson::array({forum.fid, toStd(forum.name), forum.creator, forum.createdAt, toStd(forum.introduction)}));
    return HttpResponse::json(200, dumpJsonBytes(rows));
}

HttpResponse onePost(TestServer& server, const HttpRequest& request)
{
    const auto ids = twoIds(request.path, QStringLiteral("/forum/get_post/"));
    if (!ids) return errorPage(400, "VALIDATION_INVALID_REQUEST", "Request parameters are invalid");
    const ForumState& state = stateOf(server);
    const auto forum = state.forums.constFind(ids->first);
    if (forum == state.forums.constEnd() || !forum->posts.contains(ids->second))
        return errorPage(404, "RESOURCE_NOT_FOUND", "Requested resource was not found");
    // value() hands over a copy of the post, which is enough here because nothing is written back.
    return HttpResponse::json(200, dumpJsonBytes(postObject(server, *forum, forum->posts.value(ids->second))));
}

HttpResponse postPage(TestServer& server, const HttpRequest& request)
{
    bool ok = false;
    // A text that is no number turns into 0 with ok false. The flag is tested together with the
    // lookup below, so such a path is answered like an unknown forum, with 404.
    const qint64 fid = request.path.mid(QStringLiteral("/forum/get_post_list/").size()).toLongLong(&ok);
    const ForumState& state = stateOf(server);
    const auto forum = state.forums.constFind(fid);
    if (!ok || forum == state.forums.constEnd())
        return errorPage(404, "RESOURCE_NOT_FOUND", "Requested resource was not found");
    bool limitOk = false;
    // A missing limit reads as an empty text, which does not convert, so the parameter is
    // required. There is no default page size.
    const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&limitOk);
    if (!limitOk || limit < 1 || limit > 100)
        return errorPage(400, "VALIDATION_INVALID_REQUEST", "Request parameters are invalid");
    // Left empty when the parameter is absent, which means the page starts at the newest post.
    std::optional<qint64> before;
    if (request.query.hasQueryItem(QStringLiteral("before_pid"))) {
        bool beforeOk = false;
        before = request.query.queryItemValue(QStringLiteral("before_pid")).toLongLong(&beforeOk);
        if (!beforeOk) return errorPage(400, "VALIDATION_INVALID_REQUEST", "Request parameters are invalid");
    }

    QList<Post> older;                             // newest first
    // The order follows the ids, not the times. Walking the ascending list backwards puts the
    // highest pid first.
    const QList<Post> all = forum->posts.values(); // ascending ids
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        // The bound is exclusive, so the post that ended the previous page is not delivered again.
        if (!before || it->pid < *before) older.append(*it);
    }
    // With pids 1 to 5 and limit 2 the first page has 5 and 4, has_more true and next_before_pid
    // 4. The next one has 3 and 2 with next_before_pid 2. The last has only 1, has_more false and
    // a null next_before_pid.
    const bool hasMore = older.size() > limit;
    OvJson rows = OvJson::array();
    for (qsizetype i = 0; i < std::min<qsizetype>(older.size(), limit); ++i)
        rows.push_back(postRow(server, *forum, older[i]));
    OvJson body = OvJson::object();
    body["post_rows"] = std::move(rows);
    // The pinned post keeps its ordinary place in the rows. This field only names it, even when it
    // is not on the page being delivered.
    body["pinned_pid"] = forum->pinnedPid ? OvJson(*forum->pinnedPid) : OvJson();
    body["has_more"] = hasMore;
    // Names the last row of this page. The index is in range only because hasMore means that older
    // has more than limit elements.
    body["next_before_pid"] = hasMore ? OvJson(older[limit - 1].pid) : OvJson();
    return HttpResponse::json(200, dumpJsonBytes(body));
}

HttpResponse search(TestServer& server, const HttpRequest& request)
{
    // Full decoding turns percent escapes back into characters before the text is compared with
    // names and posts.
    const QString query = request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).trimmed();
    bool offsetOk = false;
    bool limitOk = false;
    const int offset = request.query.queryItemValue(QStringLiteral("offset")).toInt(&offsetOk);
    const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&limitOk);
    // An empty query has to be refused, since contains() finds an empty text everywhere and would
    // return the whole server. All bad parameters share this one answer.
    if (query.isEmpty() || !offsetOk || !limitOk || offset < 0 || limit < 1 || limit > 100)
        return errorPage(400, "VALIDATION_SEARCH_KEYWORD_TOO_SHORT", "Search keyword is too short");
    // Every hit is gathered first and cut into pages afterwards. The order is steady between
    // calls: forums by fid, posts by fid and then by pid.
    OvJson forums = OvJson::array();
    OvJson posts = OvJson::array();
    for (const ForumBoard& forum : stateOf(server).forums) {
        if (forum.name.contains(query, Qt::CaseInsensitive) ||
            forum.introduction.contains(query, Qt::CaseInsensitive)) {
            OvJson hit = OvJson::object();
            hit["fid"] = forum.fid;
            hit["forum_name"] = toStd(forum.name);
            hit["introduction"] = toStd(forum.introduction);
            forums.push_back(std::move(hit));
        }
        // Posts are searched in every forum, including those whose own name and introduction do
        // not match.
        for (const Post& post : forum.posts) {
            if (!post.title.contains(query, Qt::CaseInsensitive) && !post.content.contains(query, Qt::CaseInsensitive))
                continue;
            OvJson hit = OvJson::object();
            hit["fid"] = forum.fid;
            hit["pid"] = post.pid;
            hit["title"] = toStd(post.title);
            hit["content"] = toStd(post.content);
            posts.push_back(std::move(hit));
        }
    }
    // The same window is cut from both lists independently. With 3 forums and 5 posts found,
    // offset 2 and limit 2 give one forum and two posts.
    const auto page = [&](const OvJson& list) {
        OvJson result = OvJson::array();
        for (qsizetype i = offset; i < std::min<qsizetype>(qsizetype(list.size()), offset + limit); ++i)
            result.push_back(list[std::size_t(i)]);
        return result;
    };
    OvJson body = OvJson::object();
    body["forums"] = page(forums);
    body["posts"] = page(posts);
    return HttpResponse::json(200, dumpJsonBytes(body));
}

HttpResponse comments(TestServer& server, const HttpRequest& request)
{
    const auto ids = twoIds(request.path, QStringLiteral("/forum/get_all_comments/"));
    if (!ids) return errorPage(400, "VALIDATION_INVALID_REQUEST", "Request parameters are invalid");
    const ForumState& state = stateOf(server);
    const auto forum = state.forums.constFind(ids->first);
    if (forum == state.forums.constEnd() || !forum->posts.contains(ids->second))
        return errorPage(404, "RESOURCE_NOT_FOUND", "Requested resource was not found");
    OvJson body = OvJson::object();
    // The result is one object with the send times as names, so two comments with equal keys would
    // merge into one. The half-second step of tick keeps them apart.
    for (const Comment& comment : forum->posts.value(ids->second).comments)
        body[toStd(comment.key)] = OvJson::array({comment.author, toStd(comment.content)});
    return HttpResponse::json(200, dumpJsonBytes(body));
}

// --- encrypted actions ----------------------------------------------------------------------

Reply memberships(TestServer& server, const Request& request)
{
    // Gives pairs of forum id and the asker's rank there, and leaves out forums the account has
    // not joined.
    OvJson rows = OvJson::array();
    for (const ForumBoard& forum : stateOf(server).forums) {
        // The uid is dereferenced directly here and in the handlers below, so a request must
        // arrive with its uid set.
        if (forum.members.contains(*request.uid))
            rows.push_back(OvJson::array({forum.fid, forum.members.value(*request.uid).role}));
    }
    return Reply::ok(std::move(rows));
}

Reply members(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    // The refusal from forumOf is dropped on purpose of a uniform answer: an unknown forum looks
    // the same as one whose members the asker may not see.
    if (!forum) return refusedList();
    if (!forum->members.contains(*request.uid) && !isSiteAdmin(server, *request.uid)) return refusedList();
    OvJson rows = OvJson::array();
    for (auto it = forum->members.cbegin(); it != forum->members.cend(); ++it)
        rows.push_back(OvJson::array({forum->fid, it.key(), it->role, it->joinedAt}));
    return Reply::ok(std::move(rows));
}

Reply join(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    // Must come before the insert, which would replace the existing entry and so reset the
    // member's rank to 0 and the joining time.
    if (forum->members.contains(*request.uid)) return conflict(QStringLiteral("Already a member"));
    forum->members.insert(*request.uid, {0, tick(stateOf(server))});
    return done();
}

Reply leave(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    const qint64 rank = rankIn(*forum, *request.uid);
    if (rank < 0) return notFound();
    // Without this the forum could lose its only rank of 100, and then nobody could change ranks
    // through changeMemberRole any more.
    if (rank >= kOwnerRank) return invalid(QStringLiteral("The owner cannot leave the forum"));
    forum->members.remove(*request.uid);
    return done();
}

Reply removeForum(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    if (rankIn(*forum, *request.uid) < kOwnerRank && !isSiteAdmin(server, *request.uid)) return denied();
    // Takes all posts and members along, and leaves the forum pointer dangling. Edits of this
    // forum stay in the queue, where approve later answers them with not found.
    stateOf(server).forums.remove(forum->fid);
    return done();
}

Reply removePost(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    Post* post = postOf(*forum, request, &refusal);
    if (!post) return refusal;
    // The forum's creator may remove any post of it, also after leaving it.
    if (post->author != *request.uid && forum->creator != *request.uid && !moderates(server, *forum, *request.uid))
        return denied();
    // Has to run before the removal: it reads the post through a pointer into posts, and otherwise
    // the forum would go on naming a pid that no longer exists.
    if (forum->pinnedPid == post->pid) forum->pinnedPid.reset();
    forum->posts.remove(post->pid);
    return done();
}

Reply pinPost(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    Post* post = postOf(*forum, request, &refusal);
    if (!post) return refusal;
    // The post is looked up before the right is tested, so a plain member who names an unknown pid
    // gets not found instead of a denial.
    if (!moderates(server, *forum, *request.uid)) return denied();
    // A forum has one pin at most, so pinning another post silently replaces the former one.
    forum->pinnedPid = post->pid;
    return done();
}

// A forum's new name and introduction wait for review like a new forum.
Reply editForum(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    if (!moderates(server, *forum, *request.uid)) return denied();
    const std::optional<QString> name = textField(request.body, "forum_name");
    const std::optional<QString> introduction = textField(request.body, "introduction");
    // The length is measured before trimming, so surrounding spaces count towards the 50, while a
    // name of spaces alone is refused as empty.
    if (!name || name->trimmed().isEmpty() || name->size() > 50)
        return invalid(QStringLiteral("The forum name must have 1 to 50 characters"));
    if (!introduction) return invalid(QStringLiteral("\"introduction\" must be a text"));
    ForumState& state = stateOf(server);
    // The forum itself is not touched yet. Several edits of one forum may wait side by side, and
    // whichever is approved last decides the name and introduction.
    state.queue.insert(state.nextQid++,
                       {*request.uid, name->trimmed(), *introduction, QStringLiteral("edit"), forum->fid});
    return done();
}

Reply addMember(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    if (!moderates(server, *forum, *request.uid)) return denied();
    const std::optional<qint64> target = integerField(request.body, "target_uid");
    const std::optional<qint64> role = integerField(request.body, "role");
    if (!target || !role) return invalid(QStringLiteral("\"target_uid\" and \"role\" must be integers"));
    // A higher rank takes a second step: only the owner can raise the new member, through
    // changeMemberRole.
    if (*role != 0) return invalid(QStringLiteral("New members join with role 0"));
    // The account must exist on the server. Otherwise the forum would list a member without a user
    // behind it.
    if (!server.data().user(*target)) return notFound();
    if (forum->members.contains(*target)) return conflict(QStringLiteral("Already a member"));
    forum->members.insert(*target, {0, tick(stateOf(server))});
    return done();
}

Reply removeMember(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    const std::optional<qint64> target = integerField(request.body, "target_uid");
    if (!target) return invalid(QStringLiteral("\"target_uid\" must be an integer"));
    const qint64 targetRank = rankIn(*forum, *target);
    if (targetRank < 0) return notFound();
    // Tested before the actor's own rights, so not even a site administrator can remove an owner
    // here.
    if (targetRank >= kOwnerRank) return denied();
    // Forum administrators remove members ranked below them.
    const qint64 actorRank = rankIn(*forum, *request.uid);
    // An actor of rank 70 may remove ranks up to 69 but not another 70, and one of rank 40 may
    // remove nobody. The same rule stops administrators from removing themselves, for which there
    // is leave. Site administrators skip the comparison.
    if (!isSiteAdmin(server, *request.uid) && (actorRank < kAdminRank || actorRank <= targetRank)) return denied();
    forum->members.remove(*target);
    return done();
}

Reply changeMemberRole(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    // Only the rank in the forum counts here. Site administrators get no exception, unlike in the
    // other member actions.
    if (rankIn(*forum, *request.uid) < kOwnerRank) return denied();
    const std::optional<qint64> target = integerField(request.body, "target_uid");
    const std::optional<qint64> role = integerField(request.body, "new_role");
    if (!target || !role) return invalid(QStringLiteral("\"target_uid\" and \"new_role\" must be integers"));
    // Ranks end at 99, so this route can never make a second owner.
    if (*role < 0 || *role >= kOwnerRank) return invalid(QStringLiteral("The role must be from 0 to 99"));
    // The asker is known to be an owner at this point, so a change to the own rank could only
    // lower it and leave the forum without an owner.
    if (*target == *request.uid) return invalid(QStringLiteral("The owner keeps the owner's role"));
    // Also protects the next step: operator[] on the map would create a new member for an unknown
    // uid.
    if (!forum->members.contains(*target)) return notFound();
    forum->members[*target].role = *role;
    return done();
}

Reply sendPost(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    // Comes before the membership test, so a banned account learns of the ban whether or not it
    // belongs to the forum.
    if (auto restricted = restriction(server, *request.uid)) return *restricted;
    if (!forum->members.contains(*request.uid)) return denied();
    const std::optional<QString> title = textField(request.body, "title");
    const std::optional<QString> content = textField(request.body, "content");
    const auto attachments = request.body.find("attachments");
    if (!title || title->trimmed().isEmpty() || title->size() > 100)
        return invalid(QStringLiteral("The title must have 1 to 100 characters"));
    // The limit comes from the server's settings, so a test can lower it. 20000 applies when the
    // setting is absent.
    const qint64 maxLength = server.info().value("max_post_content_length", qint64(20000));
    if (!content || content->trimmed().isEmpty() || content->size() > maxLength)
        return invalid(QStringLiteral("The content is empty or too long"));
    // The field is required even for a post without files, which sends an empty list.
    if (attachments == request.body.end() || !attachments->is_array())
        return invalid(QStringLiteral("\"attachments\" must be a list"));
    QStringList hashes;
    // All hashes are checked before a pid or a tick is used up, so a refused post leaves the state
    // unchanged. One bad hash refuses the whole post.
    for (const OvJson& hash : *attachments) {
        if (!hash.is_string() || hash.get<std::string>().empty())
            return Reply::error(QStringLiteral("VALIDATION_INVALID_FILE_HASH"), QStringLiteral("File hash is invalid"));
        // Whether the file was ever uploaded is not checked here. attachmentList deals with
        // unknown hashes when the post is read.
        hashes << fromStd(hash.get<std::string>());
    }
    ForumState& state = stateOf(server);
    // Values in braces are evaluated from left to right, so the pid is drawn before the clock
    // moves. The title is stored trimmed, the content exactly as sent.
    const Post post{state.nextPid++, *request.uid, title->trimmed(), *content, tick(state), hashes, {}};
    forum->posts.insert(post.pid, post);
    return done();
}

Reply addComment(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    Post* post = postOf(*forum, request, &refusal);
    if (!post) return refusal;
    if (auto restricted = restriction(server, *request.uid)) return *restricted;
    if (!forum->members.contains(*request.uid)) return denied();
    const std::optional<QString> text = textField(request.body, "comment");
    if (!text || text->trimmed().isEmpty()) return invalid(QStringLiteral("The comment is empty"));
    // The text is kept untrimmed. The tick gives the comment its own key, by which removeComment
    // can find it later.
    post->comments.append({timeKey(tick(stateOf(server))), *request.uid, *text});
    return done();
}

Reply removeComment(TestServer& server, const Request& request)
{
    Reply refusal;
    ForumBoard* forum = forumOf(server, request, &refusal);
    if (!forum) return refusal;
    Post* post = postOf(*forum, request, &refusal);
    if (!post) return refusal;
    // The comment is named by the exact text of its key. "1700003600.5" finds it, while
    // "1700003600.50" does not, although both are the same number.
    const std::optional<QString> key = textField(request.body, "send_time");
    if (!key) return invalid(QStringLiteral("\"send_time\" must be a text"));
    const auto it = std::find_if(post->comments.begin(), post->comments.end(),
                                 [&](const Comment& comment) { return comment.key == *key; });
    if (it == post->comments.end()) return notFound();
    // Authors may remove their own comments without being members any longer. For anyone else's
    // comment the asker must moderate the forum.
    if (it->author != *request.uid && !moderates(server, *forum, *request.uid)) return denied();
    post->comments.erase(it);
    return done();
}

Reply createForum(TestServer& server, const Request& request)
{
    const std::optional<QString> name = textField(request.body, "forum_name");
    const std::optional<QString> introduction = textField(request.body, "introduction");
    const std::optional<QString> requestId = textField(request.body, "request_id");
    if (!name || name->trimmed().isEmpty() || name->size() > 50)
        return invalid(QStringLiteral("The forum name must have 1 to 50 characters"));
    if (!introduction) return invalid(QStringLiteral("\"introduction\" must be a text"));
    if (!requestId || requestId->isEmpty()) return invalid(QStringLiteral("\"request_id\" must be a text"));
    // Stands after the field checks here, so a banned account with a faulty request hears about
    // the fault first.
    if (auto restricted = restriction(server, *request.uid)) return *restricted;
    ForumState& state = stateOf(server);
    // A resend of the same request is answered like the first.
    if (!state.requestIds.contains(QStringLiteral("%1:%2").arg(*request.uid).arg(*requestId))) {
        // The uid is part of the entry, so two accounts may use the same id: uid 7 with "abc" is
        // stored as "7:abc". It is recorded only after all checks passed, so a refused request can
        // be corrected and sent again under its old id.
        state.requestIds.insert(QStringLiteral("%1:%2").arg(*request.uid).arg(*requestId));
        state.queue.insert(state.nextQid++,
                           {*request.uid, name->trimmed(), *introduction, QStringLiteral("create"), std::nullopt});
    }
    return done();
}

Reply approvingList(TestServer& server, const Request& request)
{
    if (!isSiteAdmin(server, *request.uid)) return denied();
    const ForumState& state = stateOf(server);
    OvJson body = OvJson::object();
    // The count shares one object with the entries. The names cannot clash, because the entries
    // are named by their numbers.
    body["queue_num"] = state.queue.size();
    for (auto it = state.queue.cbegin(); it != state.queue.cend(); ++it) {
        OvJson entry = OvJson::object();
        entry["creater"] = it->creater;
        entry["forumname"] = toStd(it->forumname);
        entry["introduction"] = toStd(it->introduction);
        entry["type"] = toStd(it->type);
        // Left out entirely for creations, which have no forum yet.
        if (it->fid) entry["fid"] = *it->fid;
        body[std::to_string(it.key())] = std::move(entry);
    }
    return Reply::ok(std::move(body));
}

// The queue entry named by "qid", taken out of the queue; the refusal otherwise.
std::optional<QueueEntry> takeQueued(TestServer& server, const Request& request, Reply* refusal)
{
    // The right is tested before the qid is even read, so other accounts cannot find out which
    // entries exist.
    if (!isSiteAdmin(server, *request.uid)) {
        *refusal = denied();
        return std::nullopt;
    }
    const std::optional<qint64> qid = integerField(request.body, "qid");
    if (!qid) {
        *refusal = invalid(QStringLiteral("\"qid\" must be an integer"));
        return std::nullopt;
    }
    ForumState& state = stateOf(server);
    if (!state.queue.contains(*qid)) {
        *refusal = notFound();
        return std::nullopt;
    }
    // Taking the entry out means it can be decided only once: a second approve or reject of the
    // same qid gets not found. Nothing puts it back, even if the caller fails afterwards.
    return state.queue.take(*qid);
}

Reply approve(TestServer& server, const Request& request)
{
    Reply refusal;
    const std::optional<QueueEntry> entry = takeQueued(server, request, &refusal);
    if (!entry) return refusal;
    ForumState& state = stateOf(server);
    if (entry->type == u"edit") {
        const auto forum = state.forums.find(entry->fid.value_or(-1));
        if (forum == state.forums.end()) return notFound();
        forum->name = entry->forumname;
        forum->introduction = entry->introduction;
        return done();
    }
    // Every type other than "edit" is treated as a creation. The fid is drawn only now, so ids
    // follow the order of approval, and requests that were rejected use up none.
    ForumBoard forum{state.nextFid++, entry->forumname, entry->introduction, entry->creater, tick(state), {}, {},
                     std::nullopt};
    // The account that asked, not the one that approves, becomes the owner, with the forum's own
    // creation time as the joining time.
    forum.members.insert(entry->creater, {kOwnerRank, forum.createdAt});
    state.forums.insert(forum.fid, forum);
    return done();
}

Reply reject(TestServer& server, const Request& request)
{
    // Checked before the entry is taken, because takeQueued removes it for good. A bad reason
    // therefore leaves the request in the queue. A missing reason is accepted, and a given one is
    // not stored.
    const auto reason = request.body.find("reason");
    if (reason != request.body.end() && (!reason->is_string() || reason->get<std::string>().empty()))
        return invalid(QStringLiteral("\"reason\" must be a text that is not empty"));
    Reply refusal;
    // The entry is simply dropped here, and for an edit the forum stays as it was.
    if (!takeQueued(server, request, &refusal)) return refusal;
    return done();
}

} // namespace
} // namespace forum_routes

// ---- test seams of the post page's tests
bool setForumRank(TestServer& server, qint64 fid, qint64 uid, qint64 rank)
{
    forum_routes::ForumState& state = forum_routes::stateOf(server);
    const auto forum = state.forums.find(fid);
    if (forum == state.forums.end()) return false;
    // A negative rank removes the member, matching the -1 that rankIn gives for outsiders. An
    // existing member keeps the joining time. No upper bound applies, so a test can also set the
    // owner's rank.
    if (rank < 0)
        forum->members.remove(uid);
    else if (forum->members.contains(uid))
        forum->members[uid].role = rank;
    else
        forum->members.insert(uid, {rank, forum_routes::tick(state)});
    return true;
}

bool setForumCreator(TestServer& server, qint64 fid, qint64 uid)
{
    auto& forums = forum_routes::stateOf(server).forums;
    const auto forum = forums.find(fid);
    if (forum == forums.end()) return false;
    // The member list is left alone, so a test can set up a creator who is not a member, the case
    // removePost allows for.
    forum->creator = uid;
    return true;
}
qint64 addForumPost(TestServer& server, qint64 fid, qint64 author, const QString& title, const QString& content)
{
    forum_routes::ForumState& state = forum_routes::stateOf(server);
    const auto forum = state.forums.find(fid);
    if (forum == state.forums.end()) return -1;
    // Skips the checks of sendPost for membership, bans and lengths, and stores the title and
    // content as given.
    const forum_routes::Post post{state.nextPid++, author, title, content, forum_routes::tick(state), {}, {}};
    forum->posts.insert(post.pid, post);
    return post.pid;
}

bool addForumComment(TestServer& server, qint64 fid, qint64 pid, qint64 author, const QString& content)
{
    forum_routes::ForumState& state = forum_routes::stateOf(server);
    const auto forum = state.forums.find(fid);
    // The test for the pid must come first, since operator[] below would otherwise add an empty
    // post under it.
    if (forum == state.forums.end() || !forum->posts.contains(pid)) return false;
    forum->posts[pid].comments.append({forum_routes::timeKey(forum_routes::tick(state)), author, content});
    return true;
}
// ---- end of the post page's seams

// ---- test seams of the forum list's tests
qint64 addForum(TestServer& server, const QString& name, const QString& introduction, qint64 owner)
{
    forum_routes::ForumState& state = forum_routes::stateOf(server);
    // Drawn once and used twice, so the forum's creation and its owner's joining carry the same
    // time. Calling tick for each would put them half a second apart.
    const double created = forum_routes::tick(state);
    forum_routes::ForumBoard forum{state.nextFid++, name, introduction, owner, created, {}, {}, std::nullopt};
    forum.members.insert(owner, {forum_routes::kOwnerRank, created});
    state.forums.insert(forum.fid, forum);
    return forum.fid;
}

// ---- end of the forum list's seams

// ---- test seams of the review queue
bool addForumRequest(TestServer& server, qint64 qid, qint64 creater, const QString& name, const QString& introduction,
                     const QString& type, std::optional<qint64> fid)
{
    forum_routes::ForumState& state = forum_routes::stateOf(server);
    // Refuses a number already waiting, because insert would replace that entry without notice.
    if (qid <= 0 || state.queue.contains(qid)) return false;
    state.queue.insert(qid, {creater, name, introduction, type, fid});
    // Keeps later requests from drawing a number chosen here. If the next qid is 1, adding 7 moves
    // it to 8, and adding 3 afterwards leaves it at 8.
    state.nextQid = std::max(state.nextQid, qid + 1);
    return true;
}

int forumRequestCount(TestServer& server)
{
    return int(forum_routes::stateOf(server).queue.size());
}
// ---- end of the review queue's seams

QList<qint64> addForumPosts(TestServer& server, qint64 fid, qint64 author, int count, const QString& titlePrefix)
{
    QList<qint64> pids;
    for (int i = 0; i < count; ++i) {
        // Numbers start at 1. The prefix "Note" gives the title "Note1" with the body "Body of
        // Note 1".
        const QString number = QString::number(i + 1);
        const qint64 pid = addForumPost(server, fid, author, titlePrefix + number,
                                        QStringLiteral("Body of %1 %2").arg(titlePrefix, number));
        // Stops at the first failure, so an unknown forum gives an empty list, not a list of -1
        // values.
        if (pid < 0) break;
        pids << pid;
    }
    return pids;
}

void registerForumRoutes(TestServer& server)
{
    using namespace forum_routes;
    // The handlers keep this pointer, not a copy, so the server must outlive the routes registered
    // on it.
    TestServer* s = &server;
    s->onPlain("GET", QStringLiteral("/forum/get_forum_list"), [s](const HttpRequest& r) { return forumList(*s, r); });
    // The extra true stands on the routes whose path continues with ids. Their handlers cut off
    // this same prefix, so the text here and the one in the handler must match, with the closing
    // slash.
    s->onPlain(
        "GET", QStringLiteral("/forum/get_post/"), [s](const HttpRequest& r) { return onePost(*s, r); }, true);
    s->onPlain(
        "GET", QStringLiteral("/forum/get_post_list/"), [s](const HttpRequest& r) { return postPage(*s, r); }, true);
    s->onPlain("GET", QStringLiteral("/forum/search"), [s](const HttpRequest& r) { return search(*s, r); });
    s->onPlain(
        "GET", QStringLiteral("/forum/get_all_comments/"), [s](const HttpRequest& r) { return comments(*s, r); }, true);
    // Adapts the handlers, which are plain functions of one signature, to the single-argument
    // callback. The handler is captured by value, as the parameter is gone when a request arrives.
    const auto route = [s](const char* path, Reply (*handler)(TestServer&, const Request&)) {
        s->onEnvelope(QLatin1String(path), [s, handler](const Request& request) { return handler(*s, request); });
    };
    route("/forum/my_memberships", memberships);
    route("/forum/get_approving_forum_list", approvingList);
    route("/forum/members", members);
    route("/forum/leave", leave);
    route("/forum/remove_forum", removeForum);
    route("/forum/remove_post", removePost);
    route("/forum/join", join);
    route("/forum/pin_post", pinPost);
    route("/forum/edit_forum", editForum);
    route("/forum/add_member", addMember);
    route("/forum/remove_member", removeMember);
    route("/forum/change_member_role", changeMemberRole);
    route("/forum/send_post", sendPost);
    route("/forum/comment", addComment);
    route("/forum/remove_comment", removeComment);
    route("/forum/create_forum", createForum);
    route("/forum/approve_forum", approve);
    route("/forum/reject_forum", reject);
}

} // namespace ovtest
