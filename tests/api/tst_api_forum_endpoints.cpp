// The forum wrappers against the local test server: the keys each request
// carries and their order, the result on success, on an error reply and when no
// reply comes; the plain reads (forum list, post pages, one post, comments,
// search) and the readers of the review queue, memberships and members; the
// ranks the server enforces and a forum from request to review.
#include "api/ov_api_client.h"
#include "support/endpoint_round_trip.h"
#include "support/test_registry.h"

#include <QTest>

using endpoint_test::EndpointFixture;
using endpoint_test::outcome;

namespace {

// Forum 1 ("Orvane lounge", posts 1 and 2, post 1 pinned) and forum 2 are
// seeded, owned by the account with the lowest uid (root).
const QString kAttachment = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// The account a table entry runs as, turned into a uid by forumUidOf. Root owns the seeded forums,
// Admin works the review queue, and User is the ordinary member who wrote post 3 in prepare.
enum class ForumActor { Root, Admin, User };
// How roundTrip provokes the error reply. Other repeats the call as an account that has joined
// nothing, Again repeats it as the same account because the first run has used up the effect, and
// Staged puts a ready error object in place of the server's answer.
enum class ErrorBy { Other, Again, Staged };

// One wrapper call with everything roundTrip needs to judge it: the request it must produce and
// the text its result must give in each of three situations. Results are compared as text, so
// calls with different return types fit in one table.
struct ForumCall {
    const char* name;
    QString path;
    ForumActor actor;
    const char* body; // the endpoint's keys as compact JSON ($other, $target, $comment filled in)
    // Texts in the form outcome() produces, for the server's normal answer, an error answer and no
    // answer. For a bool wrapper the last two are both "false"; getApprovingForumList gives each
    // its own message.
    QString success;
    QString error;
    QString noReply;
    ErrorBy errorBy; // another user, the same call again, or a staged error object
    // Called three times by roundTrip. It reads f.actor at each call, so the account is settled by
    // the last actAs and not by the lambda.
    std::function<QString(EndpointFixture&)> run;
};

using endpoint_test::describeBool;

// Writes each membership as forum:role, so "1:100" is role 100 in forum 1. An empty list leaves
// just the prefix.
QString describeMemberships(const QList<OvJson>& list)
{
    QStringList parts;
    for (const OvJson& entry : list)
        parts << QStringLiteral("%1:%2").arg(entry.at("fid").get<qint64>()).arg(entry.at("role").get<qint64>());
    return QStringLiteral("memberships:") + parts.join(u',');
}

// Writes each entry as id:type:name in the order the client returned them, so the comparison also
// covers the sorting. For example, "17:create:Quay".
QString describeQueue(const QList<PendingForumApproval>& queue)
{
    QStringList parts;
    for (const PendingForumApproval& entry : queue)
        parts << QStringLiteral("%1:%2:%3").arg(entry.requestId).arg(entry.type, entry.forumname);
    return QStringLiteral("queue:") + parts.join(u',');
}

// Keeps the roles only, in the order received; the uids do not enter the comparison.
QString describeMembers(const QList<ForumMember>& members)
{
    QStringList roles;
    for (const ForumMember& member : members)
        roles << QString::number(member.role);
    return QStringLiteral("members:") + roles.join(u',');
}

// Writes a post as forum/post with a star if it is pinned, so "1/2,1/1*" is post 2 followed by the
// pinned post 1 of forum 1. A dash marks an absent next or pinned id, which keeps it apart from 0.
QString describePage(const ForumPostPage& page)
{
    QStringList posts;
    for (const ForumPost& post : page.posts)
        posts << post.forumId + u'/' + post.id + (post.isPinned ? QStringLiteral("*") : QString());
    const auto optional = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    // The four texts go through a single arg call, which replaces them in one pass; a percent sign
    // inside one of them is not taken for a placeholder.
    return QStringLiteral("posts:%1 more:%2 next:%3 pinned:%4")
        .arg(posts.join(u','), page.hasMore ? QStringLiteral("true") : QStringLiteral("false"),
             optional(page.nextBeforePid), optional(page.pinnedPid));
}

// Writes text@milliseconds in list order, so both the sorting and the conversion from seconds show
// up: 1700000001.5 becomes 1700000001500.
QString describeComments(const QList<ForumComment>& comments)
{
    QStringList parts;
    for (const ForumComment& comment : comments)
        parts << QStringLiteral("%1@%2").arg(comment.content).arg(comment.createdAt.toMSecsSinceEpoch());
    return QStringLiteral("comments:") + parts.join(u',');
}

// The table lives in a function-local static: it is built on first use and then kept, so the
// references handed out stay valid. A new wrapper is covered by adding an entry; roundTrip_data
// picks it up by index.
const QList<ForumCall>& forumCalls()
{
    static const QList<ForumCall> calls = {
        {"getMyMemberships", "/forum/my_memberships", ForumActor::User, "{}", "memberships:1:0",
         "memberships:", "memberships:", ErrorBy::Staged,
         [](EndpointFixture& f) {
             // The list is the caller's own, so changing the account would not give an error; it
             // is staged instead. Refusal and silence both end as an empty list, which a caller
             // cannot tell from having no memberships.
             return outcome<QList<OvJson>>(OvApiClient::instance().forums().getMyMemberships(f.actor, f.password),
                                           describeMemberships);
         }},
        {"getApprovingForumList", "/forum/get_approving_forum_list", ForumActor::Admin, "{}",
         "queue:1:create:Tide tables", "fails UNKNOWN_ERROR: Pending forums request was rejected.",
         "fails UNKNOWN_ERROR: Failed to fetch pending forums.", ErrorBy::Other,
         [](EndpointFixture& f) {
             // The one entry is the forum that prepare asked for. The two failure texts differ:
             // one for a refusal by the server, the other for a reply that never came.
             return outcome<QList<PendingForumApproval>>(
                 OvApiClient::instance().forums().getApprovingForumList(f.actor, f.password), describeQueue);
         }},
        {"getMembers", "/forum/members", ForumActor::User, R"({"fid":1})", "members:100,0,0",
         "members:", "members:", ErrorBy::Other,
         [](EndpointFixture& f) {
             // 100 is the owner, and the two zeros are the user and the target who joined in
             // prepare.
             return outcome<QList<ForumMember>>(OvApiClient::instance().forums().getMembers(f.actor, f.password, 1),
                                                describeMembers);
         }},
        {"leaveForumApi", "/forum/leave", ForumActor::User, R"({"fid":1})", "true", "false", "false", ErrorBy::Other,
         [](EndpointFixture& f) {
             // The other account never joined forum 1, so its attempt to leave is refused.
             return outcome<bool>(OvApiClient::instance().forums().leaveForumApi(f.actor, f.password, 1), describeBool);
         }},
        {"removeForum", "/forum/remove_forum", ForumActor::Root, R"({"fid":2})", "true", "false", "false",
         ErrorBy::Other,
         [](EndpointFixture& f) {
             return outcome<bool>(OvApiClient::instance().forums().removeForum(f.actor, f.password, 2), describeBool);
         }},
        {"removePost", "/forum/remove_post", ForumActor::User, R"({"fid":1,"pid":3})", "true", "false", "false",
         ErrorBy::Other,
         [](EndpointFixture& f) {
             // Post 3 is the one the user wrote in prepare, so the author is removing a post of
             // their own.
             return outcome<bool>(OvApiClient::instance().forums().removePost(f.actor, f.password, 1, 3), describeBool);
         }},
        {"joinForum", "/forum/join", ForumActor::User, R"({"fid":2})", "true", "false", "false", ErrorBy::Again,
         [](EndpointFixture& f) {
             // prepare leaves the user out of forum 2, so the first join works and the second is
             // refused as a repeat.
             return outcome<bool>(OvApiClient::instance().forums().joinForum(f.actor, f.password, 2), describeBool);
         }},
        {"pinPost", "/forum/pin_post", ForumActor::Root, R"({"fid":1,"pid":3})", "true", "false", "false",
         ErrorBy::Other,
         [](EndpointFixture& f) {
             return outcome<bool>(OvApiClient::instance().forums().pinPost(f.actor, f.password, 1, 3), describeBool);
         }},
        {"editForum", "/forum/edit_forum", ForumActor::Root,
         R"({"fid":1,"forum_name":"Harbour lounge","introduction":"All hands on deck"})", "true", "false", "false",
         ErrorBy::Other,
         [](EndpointFixture& f) {
             return outcome<bool>(OvApiClient::instance().forums().editForum(f.actor, f.password, 1,
                                                                             QStringLiteral("Harbour lounge"),
                                                                             QStringLiteral("All hands on deck")),
                                  describeBool);
         }},
        {"addMember", "/forum/add_member", ForumActor::Root, R"({"fid":2,"target_uid":$other,"role":0})", "true",
         "false", "false", ErrorBy::Again,
         [](EndpointFixture& f) {
             // The call names no role, yet the body must contain "role":0: the wrapper adds the
             // plain member's rank by itself.
             return outcome<bool>(OvApiClient::instance().forums().addMember(f.actor, f.password, 2, f.other),
                                  describeBool);
         }},
        {"removeMember", "/forum/remove_member", ForumActor::Root, R"({"fid":1,"target_uid":$target})", "true", "false",
         "false", ErrorBy::Other,
         [](EndpointFixture& f) {
             // The target is a member only because prepare had it join; without that there would
             // be nobody to remove.
             return outcome<bool>(OvApiClient::instance().forums().removeMember(f.actor, f.password, 1, f.target),
                                  describeBool);
         }},
        {"changeMemberRole", "/forum/change_member_role", ForumActor::Root,
         R"({"fid":1,"target_uid":$target,"new_role":50})", "true", "false", "false", ErrorBy::Other,
         [](EndpointFixture& f) {
             // The rank travels under new_role here, whereas addMember sends role.
             return outcome<bool>(
                 OvApiClient::instance().forums().changeMemberRole(f.actor, f.password, 1, f.target, 50), describeBool);
         }},
        {"sendPost", "/forum/send_post", ForumActor::User,
         R"({"fid":1,"title":"Tide tables","content":"High water at 6","attachments":["$attachment"]})", "true",
         "false", "false", ErrorBy::Other,
         [](EndpointFixture& f) {
             // Attachments travel as a list of file hashes, here the one that replaces
             // $attachment.
             return outcome<bool>(
                 OvApiClient::instance().forums().sendPost(f.actor, f.password, 1, QStringLiteral("Tide tables"),
                                                           QStringLiteral("High water at 6"), {kAttachment}),
                 describeBool);
         }},
        {"sendPost without attachments", "/forum/send_post", ForumActor::User,
         R"({"fid":1,"title":"Fog","content":"Horn at noon","attachments":[]})", "true", "false", "false",
         ErrorBy::Other,
         [](EndpointFixture& f) {
             // An empty list is still sent as [], so the key is never dropped from a post.
             return outcome<bool>(OvApiClient::instance().forums().sendPost(f.actor, f.password, 1,
                                                                            QStringLiteral("Fog"),
                                                                            QStringLiteral("Horn at noon"), {}),
                                  describeBool);
         }},
        {"addComment", "/forum/comment", ForumActor::User, R"({"fid":1,"pid":1,"comment":"Thanks for the rules"})",
         "true", "false", "false", ErrorBy::Other,
         [](EndpointFixture& f) {
             return outcome<bool>(OvApiClient::instance().forums().addComment(f.actor, f.password, 1, 1,
                                                                              QStringLiteral("Thanks for the rules")),
                                  describeBool);
         }},
        {"removeComment", "/forum/remove_comment", ForumActor::User, R"({"fid":1,"pid":3,"send_time":"$comment"})",
         "true", "false", "false", ErrorBy::Other,
         [](EndpointFixture& f) {
             // A comment is addressed by its send time, sent as text. The value is the id that
             // prepare read back from the server, since it cannot be known beforehand.
             return outcome<bool>(OvApiClient::instance().forums().removeComment(
                                      f.actor, f.password, 1, 3, f.known.value(QStringLiteral("comment"))),
                                  describeBool);
         }},
        {"createForum", "/forum/create_forum", ForumActor::User,
         R"({"forum_name":"Mooring","introduction":"Berths and buoys","request_id":"req-2"})", "true", "false", "false",
         ErrorBy::Staged,
         [](EndpointFixture& f) {
             // The id differs from the req-1 used in prepare, because a request repeated under the
             // same id enters the queue only once.
             return outcome<bool>(OvApiClient::instance().forums().createForum(
                                      f.actor, f.password, QStringLiteral("Mooring"),
                                      QStringLiteral("Berths and buoys"), QStringLiteral("req-2")),
                                  describeBool);
         }},
        {"approveForum", "/forum/approve_forum", ForumActor::Admin, R"({"qid":1})", "true", "false", "false",
         ErrorBy::Other,
         [](EndpointFixture& f) {
             return outcome<bool>(OvApiClient::instance().forums().approveForum(f.actor, f.password, 1), describeBool);
         }},
        {"rejectForum with a reason", "/forum/reject_forum", ForumActor::Admin, R"({"qid":1,"reason":"Too vague"})",
         "true", "false", "false", ErrorBy::Other,
         [](EndpointFixture& f) {
             // The reason is trimmed before it is sent: "  Too vague " arrives as "Too vague".
             return outcome<bool>(
                 OvApiClient::instance().forums().rejectForum(f.actor, f.password, 1, QStringLiteral("  Too vague ")),
                 describeBool);
         }},
        {"rejectForum with a blank reason", "/forum/reject_forum", ForumActor::Admin, R"({"qid":1})", "true", "false",
         "false", ErrorBy::Other,
         [](EndpointFixture& f) {
             // A reason of blanks is empty once trimmed, and then the reason key is left out of
             // the body instead of being sent empty.
             return outcome<bool>(
                 OvApiClient::instance().forums().rejectForum(f.actor, f.password, 1, QStringLiteral("   ")),
                 describeBool);
         }},
    };
    return calls;
}

// Translates the table's account into the uid the fixture created for this run. The uids exist
// only after start(), which is why the table stores an enum. The switch has no default, so a
// compiler can warn about an enumerator that was added but not handled.
qint64 forumUidOf(const EndpointFixture& f, ForumActor actor)
{
    switch (actor) {
    case ForumActor::Root:
        return f.root;
    case ForumActor::Admin:
        return f.admin;
    case ForumActor::User:
        return f.user;
    }
    // Reached only by a value outside the enum.
    return 0;
}

// The user and the target join forum 1; the user asks for the forum "Tide
// tables" (queue entry 1), writes post 3 and comments on it ("comment" is the
// comment's id).
bool prepare(EndpointFixture& f)
{
    auto& client = OvApiClient::instance();
    // The fixture must act as the same account whose uid is passed to the wrapper, so actAs comes
    // before each change of user.
    f.actAs(f.user);
    // Joining comes first, so that the post and the comment below are written by a member. The
    // first failing step returns false, and roundTrip stops there without testing on a half-built
    // state.
    if (!ApiTestEnvironment::wait(client.forums().joinForum(f.user, f.password, 1))) return false;
    if (!ApiTestEnvironment::wait(client.forums().createForum(f.user, f.password, QStringLiteral("Tide tables"),
                                                              QStringLiteral("Water levels"), QStringLiteral("req-1"))))
        return false;
    // Posts 1 and 2 are seeded, which makes this one number 3, the number the table's bodies rely
    // on.
    if (!ApiTestEnvironment::wait(
            client.forums().sendPost(f.user, f.password, 1, QStringLiteral("Hello"), QStringLiteral("First post"), {})))
        return false;
    if (!ApiTestEnvironment::wait(client.forums().addComment(f.user, f.password, 1, 3, QStringLiteral("first!"))))
        return false;
    // addComment reports only success, so the id has to be read back from the list.
    const auto comments = ApiTestEnvironment::wait(client.forums().getAllComments(1, 3));
    // Exactly one comment makes first() below the right one, and keeps it from being called on an
    // empty list.
    if (comments.size() != 1) return false;
    f.known.insert(QStringLiteral("comment"), comments.first().id);
    // The target joins last and the fixture is left acting as the target, so a caller must choose
    // its own account before going on.
    f.actAs(f.target);
    return ApiTestEnvironment::wait(client.forums().joinForum(f.target, f.password, 1));
}

} // namespace

// Tests the forum wrappers from three sides. roundTrip drives the table of authenticated calls;
// the reader slots feed staged replies to the parsing code; ranks, bannedAccountCannotWrite and
// forumFromRequestToReview let the server's own rules decide. Every test function starts a fresh
// EndpointFixture, so rows do not see each other's forums or posts. In many tables status 0 stands
// for "no reply" and an empty body for "let the server answer itself".
class TestForumEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void forumList_data();
    void forumList();
    void postPages_data();
    void postPages();
    void postPageReader_data();
    void postPageReader();
    void onePost_data();
    void onePost();
    void comments_data();
    void comments();
    void search_data();
    void search();
    void reviewQueueReader_data();
    void reviewQueueReader();
    void membershipReaders_data();
    void membershipReaders();
    void ranks_data();
    void ranks();
    void bannedAccountCannotWrite();
    void forumFromRequestToReview();
};

// The column holds an index and not the entry, so ForumCall need not be a type that the Qt Test
// table can store. The row takes the wrapper's name, which lets one call be run alone.
void TestForumEndpoints::roundTrip_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < forumCalls().size(); ++i)
        QTest::newRow(forumCalls()[i].name) << i;
}

// Takes one table entry through three runs of the same call: a normal one, whose request body is
// checked as well, one that the server refuses and one that gets no reply. The order matters,
// since the normal run must meet the state prepare left, and Again depends on it having gone
// first.
void TestForumEndpoints::roundTrip()
{
    QFETCH(int, index);
    const ForumCall& call = forumCalls()[index];
    EndpointFixture f;
    QVERIFY(f.start());
    QVERIFY(prepare(f));

    const qint64 actor = forumUidOf(f, call.actor);
    f.actAs(actor);
    QCOMPARE(call.run(f), call.success);
    // The placeholders are filled in only now, because the uids and the comment's id come from
    // this run's fixture.
    QString body = QString::fromUtf8(call.body);
    body.replace(QStringLiteral("$other"), QString::number(f.other));
    body.replace(QStringLiteral("$target"), QString::number(f.target));
    body.replace(QStringLiteral("$comment"), f.known.value(QStringLiteral("comment")));
    body.replace(QStringLiteral("$attachment"), kAttachment);
    // Both sides are compared as text, so the order of the keys counts as well as their values.
    QCOMPARE(dumpJson(f.lastEndpointBody(call.path)), body);

    // Sets up the refusal; the call itself is repeated unchanged after the switch.
    switch (call.errorBy) {
    case ErrorBy::Other:
        f.actAs(f.other);
        break;
    case ErrorBy::Again:
        // Nothing to set up: the first run has already joined or added the account, and that makes
        // the repeat fail.
        break;
    case ErrorBy::Staged:
        f.answer(call.path, R"({"error":"FEATURE_DISABLED_FORUM","error_message":"The forum is disabled"})");
        break;
    }
    QCOMPARE(call.run(f), call.error);
    // A refusal still arrives with status 200, so the wrapper has to find the error in the body.
    QCOMPARE(f.lastRequest(call.path)->replyStatus, 200);

    // ErrorBy::Other has switched accounts, so the original one is restored before the last run.
    f.actAs(actor);
    f.dropReplies(call.path);
    QCOMPARE(call.run(f), call.noReply);
    // Status 0 records that the request reached the server but was not answered.
    QCOMPARE(f.lastRequest(call.path)->replyStatus, 0);
}

// Expected texts are prefixes of the outcome: a row may stop at the error code, such as "fails
// BAD_REPLY", where the rest of the message is left open.
void TestForumEndpoints::forumList_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the server's forums") << 200 << QByteArray() << "1:Orvane lounge,2:Night shift";
    // The creation time may come as text, and the last field may be null.
    QTest::newRow("a creation time in text") << 200 << QByteArray(R"([[7,"Quay",1,"1700000000.5",null]])") << "7:Quay";
    QTest::newRow("status 500") << 500 << QByteArray("oops") << "fails UNKNOWN_ERROR: get_forum_list HTTP 500";
    QTest::newRow("an object") << 200 << QByteArray("{}") << "fails UNKNOWN_ERROR: get_forum_list unexpected payload";
    // Five fields are required; this row lacks the last one, and the whole list fails.
    QTest::newRow("a row of four") << 200 << QByteArray(R"([[7,"Quay",1,1700000000]])") << "fails BAD_REPLY";
    QTest::newRow("a name that is no text") << 200 << QByteArray(R"([[7,8,1,1700000000,""]])") << "fails BAD_REPLY";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "fails BAD_REPLY";
    QTest::newRow("no reply") << 0 << QByteArray() << "fails NETWORK_ERROR";
}

void TestForumEndpoints::forumList()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    const QString path = QStringLiteral("/forum/get_forum_list");
    // Three cases: drop the reply, stage one, or touch nothing so that the server returns its
    // seeded forums.
    if (status == 0)
        f.dropReplies(path);
    else if (!body.isEmpty())
        f.answerPlain(path, status, body);
    const auto describe = [](const QList<Forum>& forums) {
        QStringList parts;
        for (const Forum& forum : forums)
            parts << forum.id + u':' + forum.name;
        return parts.join(u',');
    };
    auto& client = OvApiClient::instance();
    // Cuts the result to the length of the expected text, which is what allows the shortened error
    // rows.
    QCOMPARE(outcome<QList<Forum>>(client.forums().getForumList(), describe).left(expected.size()), expected);
    // Only the server's own list has known contents, so the fields that the summary leaves out are
    // checked for that row alone.
    if (status == 200 && body.isEmpty()) {
        const QList<Forum> forums = ApiTestEnvironment::wait(client.forums().getForumList()).value();
        QCOMPARE(forums.first().createdByUid, QString::number(f.root));
        QCOMPARE(forums.first().description, QStringLiteral("Say hello to the harbour"));
        // The avatar address is put together from the server's base address and the forum's id.
        QCOMPARE(forums.first().avatarUrl, f.server().httpBaseUrl() + QStringLiteral("/avatar/get_avatar/forum/1"));
    }
}

// Forum 1 has two posts, which is enough to page through with a limit of 1. The first row's next
// value, 2, is the before_pid of the second row.
void TestForumEndpoints::postPages_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<qint64>("beforePid"); // 0: none
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");
    // Newest comes first, so the page holds post 2. Post 1 is reported as pinned although it is
    // not on this page.
    QTest::newRow("first page of one") << 1 << qint64(0) << "limit=1"
                                       << "posts:1/2 more:true next:2 pinned:1";
    // The bound is exclusive: before 2 leaves only post 1, and nothing older remains, so there is
    // no next id.
    QTest::newRow("before the second post, the pinned one marked") << 1 << qint64(2) << "before_pid=2&limit=1"
                                                                   << "posts:1/1* more:false next:- pinned:1";
    QTest::newRow("everything") << 20 << qint64(0) << "limit=20"
                                << "posts:1/2,1/1* more:false next:- pinned:1";
}

void TestForumEndpoints::postPages()
{
    QFETCH(int, limit);
    QFETCH(qint64, beforePid);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    // Turns the column's 0 into an absent value, so the client leaves before_pid out of the query
    // entirely.
    const std::optional<qint64> before = beforePid ? std::optional<qint64>(beforePid) : std::nullopt;
    QCOMPARE(outcome<ForumPostPage>(OvApiClient::instance().forums().getPostList(1, limit, before), describePage),
             expected);
    // Compares the whole query, so an extra parameter or another order would fail.
    QCOMPARE(f.lastRequest(QStringLiteral("/forum/get_post_list/1"))->query, query);
}

// Staged replies for forum 4, one for each shape the page reader accepts or refuses. The reply may
// be a bare list or an object around one, and a post may be a list of fields or an object.
void TestForumEndpoints::postPageReader_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The second field, 5, is the post's id. The row names no forum of its own, so the result
    // shows the requested one, as in "4/5".
    const QByteArray row = R"([0,5,"Buoys",2,"Red to port",1700000000])";
    QTest::newRow("a bare list: nothing pinned, no more")
        << 200 << QByteArray("[" + row + "]") << "posts:4/5 more:false next:- pinned:-";
    // The two lists hold different posts, 5 and 6, so the result shows which was read. pinned_pid
    // 5 matches the post and gives it the star.
    QTest::newRow("post_rows wins over posts")
        << 200 << QByteArray(R"({"post_rows":[)" + row + R"(],"posts":[[0,6,"x",2,"y",1]],"pinned_pid":5})")
        << "posts:4/5* more:false next:- pinned:5";
    // Without a list the page is empty and not an error, and the paging fields are still read; 9.7
    // is cut to 9.
    QTest::newRow("neither list still reports has_more")
        << 200 << QByteArray(R"({"has_more":true,"next_before_pid":9.7})") << "posts: more:true next:9 pinned:-";
    // The number 1 does not count as true.
    QTest::newRow("has_more must be the value true")
        << 200 << QByteArray(R"({"posts":[],"has_more":1})") << "posts: more:false next:- pinned:-";
    // Either pid or id gives the post's number. For the forum only forum_id counts: post 13 takes
    // its 9, while the fid 3 of post 12 is not used and the requested 4 stands.
    QTest::newRow("objects take the forum id: their own, else the requested")
        << 200 << QByteArray(R"({"posts":[{"pid":12,"fid":3},{"id":13,"forum_id":9}]})")
        << "posts:4/12,9/13 more:false next:- pinned:-";
    // A list key with the wrong type is an error, unlike a missing one, which gives an empty page.
    QTest::newRow("a list that is no list")
        << 200 << QByteArray(R"({"post_rows":{}})") << "fails UNKNOWN_ERROR: the post list is not a list";
    QTest::newRow("a number") << 200 << QByteArray("42")
                              << "fails UNKNOWN_ERROR: getPostList 4: unexpected response body";
    QTest::newRow("a row too short") << 200 << QByteArray(R"([[0,5,"t"]])") << "fails BAD_REPLY";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "fails BAD_REPLY";
    QTest::newRow("status 503") << 503 << QByteArray("busy") << "fails UNKNOWN_ERROR: getPostList 4: HTTP 503";
    QTest::newRow("no reply") << 0 << QByteArray() << "fails NETWORK_ERROR";
}

// Stages the reply and reads forum 4. The dropped reply is registered for the full path, the
// staged one for the path up to the forum id, with true as the prefix flag.
void TestForumEndpoints::postPageReader()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    if (status == 0)
        f.dropReplies(QStringLiteral("/forum/get_post_list/4"));
    else
        f.answerPlain(QStringLiteral("/forum/get_post_list/"), status, body, true);
    const QString result = outcome<ForumPostPage>(OvApiClient::instance().forums().getPostList(4, 20), describePage);
    // Compares only as far as the expected text goes, so a row can end at its error code.
    QCOMPARE(result.left(expected.size()), expected);
}

// getPost reports no errors: a broken body, another status and a missing reply all come back as an
// empty optional, written "null" here.
void TestForumEndpoints::onePost_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The summary ends with the comment count and the text of the last comment, both taken from
    // the seeded post 1.
    QTest::newRow("the pinned welcome post")
        << 200 << QByteArray() << "1/1 Welcome aboard pinned comments:1 last:Questions go below.";
    QTest::newRow("an empty object") << 200 << QByteArray("{}") << "null";
    QTest::newRow("a list") << 200 << QByteArray("[]") << "null";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "null";
    QTest::newRow("a title that is no text") << 200 << QByteArray(R"({"id":1,"title":5})") << "null";
    // The body would otherwise describe a post; with status 404 it is not used.
    QTest::newRow("status 404") << 404 << QByteArray(R"({"id":1})") << "null";
    QTest::newRow("no reply") << 0 << QByteArray() << "null";
}

// Reads post 1 of forum 1, either as seeded or from a staged body, and compares the complete
// summary, not just a prefix.
void TestForumEndpoints::onePost()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    if (status == 0)
        f.dropReplies(QStringLiteral("/forum/get_post/1/1"));
    else if (!body.isEmpty())
        f.answerPlain(QStringLiteral("/forum/get_post/"), status, body, true);
    const QString result =
        outcome<std::optional<ForumPost>>(OvApiClient::instance().forums().getPost(1, 1), [](const auto& post) {
            // Has to come before the fields are read, because the optional is empty in all rows
            // but the first.
            if (!post) return QStringLiteral("null");
            return QStringLiteral("%1/%2 %3%4 comments:%5 last:%6")
                .arg(post->forumId, post->id, post->title, post->isPinned ? QStringLiteral(" pinned") : QString())
                .arg(post->commentCount)
                .arg(post->lastCommentContent.value_or(QStringLiteral("-")));
        });
    QCOMPARE(result, expected);
}

// The reply is an object whose keys are send times in seconds and whose values are pairs of author
// and text. The list comes back sorted by time, and every failure gives an empty one.
void TestForumEndpoints::comments_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the seeded comment") << 200 << QByteArray() << "comments:Questions go below.@1700000100500";
    // The keys arrive as 1700000002, 1700000001.5 and "soon". The last becomes time 0 and so sorts
    // first, giving c, a, b. An author may be a number or text.
    QTest::newRow("oldest first; a key that is no number is the epoch")
        << 200 << QByteArray(R"({"1700000002":[5,"b"],"1700000001.5":["6","a"],"soon":[7,"c"]})")
        << "comments:c@0,a@1700000001500,b@1700000002000";
    QTest::newRow("a content that is no text") << 200 << QByteArray(R"({"1":[5,6]})") << "comments:";
    QTest::newRow("a list") << 200 << QByteArray("[]") << "comments:";
    // An empty list also stands for a failed request, so a caller cannot tell the two apart.
    QTest::newRow("status 404") << 404 << QByteArray("{}") << "comments:";
    QTest::newRow("no reply") << 0 << QByteArray() << "comments:";
}

// getAllComments returns the list itself and no error, so it is described directly, without
// outcome().
void TestForumEndpoints::comments()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    if (status == 0)
        f.dropReplies(QStringLiteral("/forum/get_all_comments/1/1"));
    else if (!body.isEmpty())
        f.answerPlain(QStringLiteral("/forum/get_all_comments/"), status, body, true);
    const QList<ForumComment> comments =
        ApiTestEnvironment::wait(OvApiClient::instance().forums().getAllComments(1, 1));
    QCOMPARE(describeComments(comments), expected);
    if (status == 200 && body.isEmpty()) {
        // The id keeps the key's exact text. removeComment sends it back as send_time, so a
        // reformatted number might no longer match.
        QCOMPARE(comments.first().id, QStringLiteral("1700000100.5"));
        QCOMPARE(comments.first().postId, QStringLiteral("1"));
        QCOMPARE(comments.first().authorUid, QString::number(f.root));
        // There is one time per comment, and it fills both fields.
        QCOMPARE(comments.first().updatedAt, comments.first().createdAt);
    }
}

// Each row gives the search text, the reply and the query the server must have seen. Offset 0 and
// limit 30 are in every checked query though the test passes only the text, so they are the
// wrapper's defaults.
void TestForumEndpoints::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");
    QTest::newRow("forums and posts") << "release" << 200 << QByteArray() << "query=release&offset=0&limit=30"
                                      << "forums:0 posts:1";
    QTest::newRow("a forum") << "harbour" << 200 << QByteArray() << "query=harbour&offset=0&limit=30"
                             << "forums:1 posts:0";
    // The plus, the spaces and the ampersand are all encoded: a bare & would end the parameter,
    // and a bare + could be read as a space.
    QTest::newRow("a text sent unchanged")
        << "a+b & c" << 200 << QByteArray() << "query=a%2Bb%20%26%20c&offset=0&limit=30"
        << "forums:0 posts:0";
    QTest::newRow("status 400") << "x" << 400 << QByteArray("{}") << "query=x&offset=0&limit=30"
                                << "fails UNKNOWN_ERROR: Forum search failed";
    QTest::newRow("a list") << "x" << 200 << QByteArray("[]") << "query=x&offset=0&limit=30"
                            << "fails UNKNOWN_ERROR: the search reply is not a JSON object";
    QTest::newRow("not JSON") << "x" << 200 << QByteArray("<html>") << "query=x&offset=0&limit=30"
                              << "fails BAD_REPLY";
    // The query column is empty because the slot skips that check for an empty value.
    QTest::newRow("no reply") << "x" << 0 << QByteArray() << ""
                              << "fails NETWORK_ERROR";
}

void TestForumEndpoints::search()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    const QString path = QStringLiteral("/forum/search");
    if (status == 0)
        f.dropReplies(path);
    else if (!body.isEmpty())
        f.answerPlain(path, status, body);
    // The reply comes back as JSON, so the summary counts the entries of its two lists. at()
    // requires both keys to be present.
    const QString result = outcome<OvJson>(OvApiClient::instance().forums().searchForum(text), [](const OvJson& reply) {
        return QStringLiteral("forums:%1 posts:%2").arg(reply.at("forums").size()).arg(reply.at("posts").size());
    });
    QCOMPARE(result.left(expected.size()), expected);
    if (!query.isEmpty()) QCOMPARE(f.lastRequest(path)->query, query);
}

// The reply is an object with one key per request, alongside queue_num. The rows separate three
// outcomes: an empty queue, a refusal by the server and a reply that cannot be parsed.
void TestForumEndpoints::reviewQueueReader_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only the count") << QByteArray(R"({"queue_num":0})") << "queue:";
    // The key x counts as 0 and sorts before 17, the entry that is not an object is passed over,
    // and a missing type reads as create. queue_num says 3 while two entries come back, so it does
    // not set the length.
    QTest::newRow("sorted by request id; a key that is no number is 0")
        << QByteArray(R"({"queue_num":3,"17":{"creater":5,"forumname":"Quay"},)"
                      R"("x":{"creater":6,"forumname":"Dock","type":"edit","fid":3},"9":"skipped"})")
        << "queue:0:edit:Dock,17:create:Quay";
    QTest::newRow("a list") << QByteArray("[]") << "queue:";
    // The bare word True is taken as a refusal, while False further down counts as a reply that
    // cannot be parsed.
    QTest::newRow("True") << QByteArray("True") << "fails UNKNOWN_ERROR: Pending forums request was rejected.";
    QTest::newRow("an error object") << QByteArray(R"({"error":"PERMISSION_DENIED"})")
                                     << "fails UNKNOWN_ERROR: Pending forums request was rejected.";
    QTest::newRow("False") << QByteArray("False") << "fails UNKNOWN_ERROR: Failed to parse pending forums.";
    // One name of the wrong type fails the whole queue; the entry is not skipped.
    QTest::newRow("a name that is no text")
        << QByteArray(R"({"1":{"forumname":5}})") << "fails UNKNOWN_ERROR: Failed to parse pending forums.";
}

// Stages the raw reply for the administrator's request, so only the reading of it is under test
// and the server's real queue plays no part.
void TestForumEndpoints::reviewQueueReader()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.admin);
    f.answer(QStringLiteral("/forum/get_approving_forum_list"), reply);
    QCOMPARE(outcome<QList<PendingForumApproval>>(
                 OvApiClient::instance().forums().getApprovingForumList(f.admin, f.password), describeQueue),
             expected);
}

// Rows for two readers with the same habit: whatever is wrong with the reply, the result is an
// empty list. The first column picks the reader.
void TestForumEndpoints::membershipReaders_data()
{
    QTest::addColumn<bool>("members");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    // Each pair is forum and role, and fractions are cut off: 2.9 becomes forum 2.
    QTest::newRow("memberships, numbers truncated")
        << false << QByteArray("[[1,100],[2.9,0]]") << "memberships:1:100,2:0";
    QTest::newRow("memberships: True") << false << QByteArray("True") << "memberships:";
    // The first entry is fine, yet the short second one empties the whole list, so a partial
    // result is never returned.
    QTest::newRow("memberships: a short entry") << false << QByteArray("[[1,0],[1]]") << "memberships:";
    QTest::newRow("memberships: a role in text") << false << QByteArray(R"([[1,"x"]])") << "memberships:";
    QTest::newRow("memberships: an object") << false << QByteArray("{}") << "memberships:";
    // The role is the third field. The time after it may be a number or text.
    QTest::newRow("members") << true << QByteArray("[[1,5,50,1700000000],[1,6,0,\"1700000001\"]]") << "members:50,0";
    // A role must be a number: "0" in quotes discards even the good entry before it.
    QTest::newRow("members: a role in text") << true << QByteArray(R"([[1,5,50,1],[1,6,"0",1]])") << "members:";
    QTest::newRow("members: False") << true << QByteArray("False") << "members:";
    QTest::newRow("members: not JSON") << true << QByteArray("<html>") << "members:";
}

// Both branches act as the same user; they differ in the path that gets the staged reply and in
// the function that describes the result.
void TestForumEndpoints::membershipReaders()
{
    QFETCH(bool, members);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.user);
    auto& client = OvApiClient::instance();
    if (members) {
        f.answer(QStringLiteral("/forum/members"), reply);
        QCOMPARE(describeMembers(ApiTestEnvironment::wait(client.forums().getMembers(f.user, f.password, 1))),
                 expected);
    } else {
        f.answer(QStringLiteral("/forum/my_memberships"), reply);
        QCOMPARE(describeMemberships(ApiTestEnvironment::wait(client.forums().getMyMemberships(f.user, f.password))),
                 expected);
    }
}

// The action texts are the keys of the if chain in ranks, so a new row needs a branch there. The
// second column is the server's verdict and not an error text, because these wrappers return a
// bool.
void TestForumEndpoints::ranks_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("a member pins a post") << "member pins" << false;
    QTest::newRow("a forum administrator pins a post") << "forum admin pins" << true;
    QTest::newRow("a forum administrator removes a member") << "forum admin removes member" << true;
    QTest::newRow("a forum administrator removes an equal") << "forum admin removes equal" << false;
    QTest::newRow("a forum administrator changes a role") << "forum admin changes role" << false;
    QTest::newRow("a member removes another's post") << "member removes post" << false;
    QTest::newRow("a site administrator removes a post") << "site admin removes post" << true;
    QTest::newRow("the owner leaves") << "owner leaves" << false;
    QTest::newRow("the owner makes an owner") << "owner makes owner" << false;
}

// Gives three accounts their ranks in forum 1, performs the one action the row names and compares
// the server's answer. Ranks are numbers: 0 for a member, 60 for the forum administrator and 100
// for the owner.
void TestForumEndpoints::ranks()
{
    QFETCH(QString, action);
    QFETCH(bool, allowed);
    EndpointFixture f;
    QVERIFY(f.start());
    auto& client = OvApiClient::instance();
    // user and other are members of forum 1; target is a forum administrator there.
    for (const qint64 uid : {f.user, f.other, f.target}) {
        f.actAs(uid);
        QVERIFY(ApiTestEnvironment::wait(client.forums().joinForum(uid, f.password, 1)));
    }
    f.actAs(f.root);
    // Only now does the target become a forum administrator; joining gave it the plain member's
    // rank.
    QVERIFY(ApiTestEnvironment::wait(client.forums().changeMemberRole(f.root, f.password, 1, f.target, 60)));
    f.actAs(f.other);
    // A plain member cannot raise anyone. It also means that the user still has rank 0 when the
    // action starts.
    QVERIFY(ApiTestEnvironment::wait(client.forums().changeMemberRole(f.other, f.password, 1, f.user, 60)) == false);

    bool result = false;
    if (action == u"member pins") {
        f.actAs(f.user);
        // Post 2 is used because post 1 is pinned from the start.
        result = ApiTestEnvironment::wait(client.forums().pinPost(f.user, f.password, 1, 2));
    } else if (action == u"forum admin pins") {
        f.actAs(f.target);
        result = ApiTestEnvironment::wait(client.forums().pinPost(f.target, f.password, 1, 2));
    } else if (action == u"forum admin removes member") {
        f.actAs(f.target);
        result = ApiTestEnvironment::wait(client.forums().removeMember(f.target, f.password, 1, f.user));
    } else if (action == u"forum admin removes equal") {
        f.actAs(f.root);
        // Lifts the user to the target's own rank first, so 60 meets 60. In the branch above it
        // was 60 against 0, which is allowed.
        QVERIFY(ApiTestEnvironment::wait(client.forums().changeMemberRole(f.root, f.password, 1, f.user, 60)));
        f.actAs(f.target);
        result = ApiTestEnvironment::wait(client.forums().removeMember(f.target, f.password, 1, f.user));
    } else if (action == u"forum admin changes role") {
        f.actAs(f.target);
        // Even a rank of 10, far below the administrator's 60, is refused: changing roles takes
        // more than being able to remove a member.
        result = ApiTestEnvironment::wait(client.forums().changeMemberRole(f.target, f.password, 1, f.user, 10));
    } else if (action == u"member removes post") {
        f.actAs(f.user);
        // Post 2 is seeded and not written by this user. The author's own removal is covered in
        // roundTrip.
        result = ApiTestEnvironment::wait(client.forums().removePost(f.user, f.password, 1, 2));
    } else if (action == u"site admin removes post") {
        f.actAs(f.admin);
        // The site administrator has not joined forum 1; the right comes from the account and not
        // from a rank in the forum.
        result = ApiTestEnvironment::wait(client.forums().removePost(f.admin, f.password, 1, 2));
    } else if (action == u"owner leaves") {
        f.actAs(f.root);
        result = ApiTestEnvironment::wait(client.forums().leaveForumApi(f.root, f.password, 1));
    } else if (action == u"owner makes owner") {
        f.actAs(f.root);
        // 100 is the owner's own rank, and not even the owner can hand it out this way.
        result = ApiTestEnvironment::wait(client.forums().changeMemberRole(f.root, f.password, 1, f.user, 100));
    } else {
        // Without this, a mistyped action would leave result at false and pass each row that
        // expects a refusal.
        QFAIL("unknown action");
    }
    QCOMPARE(result, allowed);
}

// Lets a banned account join a forum and then tries to write there. The post and the comment must
// be refused and leave nothing behind.
void TestForumEndpoints::bannedAccountCannotWrite()
{
    EndpointFixture f;
    QVERIFY(f.start());
    const qint64 banned = f.server().addUser(QStringLiteral("mallory"), f.password, QStringLiteral("banned"));
    f.actAs(banned);
    auto& client = OvApiClient::instance();
    // Joining succeeds, so the refusals below come from the ban and not from missing membership.
    QVERIFY(ApiTestEnvironment::wait(client.forums().joinForum(banned, f.password, 1)));
    QVERIFY(!ApiTestEnvironment::wait(
        client.forums().sendPost(banned, f.password, 1, QStringLiteral("Spam"), QStringLiteral("Buy now"), {})));
    // The refusal came as an ordinary 200 reply, so it was the server's decision and not a failed
    // connection.
    QCOMPARE(f.lastRequest(QStringLiteral("/forum/send_post"))->replyStatus, 200);
    QVERIFY(!ApiTestEnvironment::wait(client.forums().addComment(banned, f.password, 1, 1, QStringLiteral("Buy now"))));
    // Only the seeded comment is left, so the refused one was not stored.
    QCOMPARE(ApiTestEnvironment::wait(client.forums().getAllComments(1, 1)).size(), 1);
}

// Follows one forum through its whole life: request, review, listing, an edit that is reviewed in
// turn, and a first post. The steps build on each other, so the numbers below, such as queue entry
// 3 and forum 3, hold only in this order.
void TestForumEndpoints::forumFromRequestToReview()
{
    EndpointFixture f;
    QVERIFY(f.start());
    auto& client = OvApiClient::instance();
    f.actAs(f.user);
    QVERIFY(ApiTestEnvironment::wait(client.forums().createForum(
        f.user, f.password, QStringLiteral("Tide tables"), QStringLiteral("Water levels"), QStringLiteral("req-1"))));
    // A resend of the same request enters the queue once.
    QVERIFY(ApiTestEnvironment::wait(client.forums().createForum(
        f.user, f.password, QStringLiteral("Tide tables"), QStringLiteral("Water levels"), QStringLiteral("req-1"))));
    // A different request id makes this a new entry. It gets number 2, which shows that the resend
    // above took none.
    QVERIFY(ApiTestEnvironment::wait(client.forums().createForum(f.user, f.password, QStringLiteral("Spam corner"),
                                                                 QString(), QStringLiteral("req-2"))));

    f.actAs(f.admin);
    QCOMPARE(
        describeQueue(ApiTestEnvironment::wait(client.forums().getApprovingForumList(f.admin, f.password)).value()),
        QStringLiteral("queue:1:create:Tide tables,2:create:Spam corner"));
    // Entry 1 is approved and entry 2 rejected, so that the rest of the test can tell the effects
    // apart.
    QVERIFY(ApiTestEnvironment::wait(client.forums().approveForum(f.admin, f.password, 1)));
    QVERIFY(ApiTestEnvironment::wait(client.forums().rejectForum(f.admin, f.password, 2, QStringLiteral("Off topic"))));
    QVERIFY(!ApiTestEnvironment::wait(client.forums().approveForum(f.admin, f.password, 2))); // gone
    QCOMPARE(
        describeQueue(ApiTestEnvironment::wait(client.forums().getApprovingForumList(f.admin, f.password)).value()),
        QStringLiteral("queue:"));

    // The new forum is listed and its requester owns it.
    const QList<Forum> forums = ApiTestEnvironment::wait(client.forums().getForumList()).value();
    // Two seeded forums and the approved one; the rejected request adds nothing.
    QCOMPARE(forums.size(), 3);
    QCOMPARE(forums.last().name, QStringLiteral("Tide tables"));
    QCOMPARE(forums.last().createdByUid, QString::number(f.user));
    f.actAs(f.user);
    // Forum 3 with role 100: approval made the requester the owner without a separate join.
    QCOMPARE(describeMemberships(ApiTestEnvironment::wait(client.forums().getMyMemberships(f.user, f.password))),
             QStringLiteral("memberships:3:100"));

    // An edit waits for review too.
    QVERIFY(ApiTestEnvironment::wait(
        client.forums().editForum(f.user, f.password, 3, QStringLiteral("Tides"), QStringLiteral("High and low"))));
    // The edit call succeeded, but until it is approved the list keeps the old name.
    QCOMPARE(ApiTestEnvironment::wait(client.forums().getForumList())->last().name, QStringLiteral("Tide tables"));
    f.actAs(f.admin);
    const auto queue = ApiTestEnvironment::wait(client.forums().getApprovingForumList(f.admin, f.password)).value();
    // Numbering goes on at 3 although the queue was empty, so handled numbers are not used again.
    QCOMPARE(describeQueue(queue), QStringLiteral("queue:3:edit:Tides"));
    // The entry names the account that asked for the edit.
    QCOMPARE(queue.first().creater, QString::number(f.user));
    QVERIFY(ApiTestEnvironment::wait(client.forums().approveForum(f.admin, f.password, 3)));
    // Now the approved edit shows in the list, which is fetched afresh.
    QCOMPARE(ApiTestEnvironment::wait(client.forums().getForumList())->last().name, QStringLiteral("Tides"));

    // A post with an attachment comes back in the page, newest first.
    f.actAs(f.user);
    QVERIFY(ApiTestEnvironment::wait(client.forums().sendPost(f.user, f.password, 3, QStringLiteral("Spring tide"),
                                                              QStringLiteral("Tonight"), {kAttachment})));
    // value() needs a successful result; the checks that follow assume the page is there.
    const ForumPostPage page = ApiTestEnvironment::wait(client.forums().getPostList(3, 10)).value();
    QCOMPARE(page.posts.size(), 1);
    QCOMPARE(page.posts.first().title, QStringLiteral("Spring tide"));
    QCOMPARE(page.posts.first().authorUid, QString::number(f.user));
    QCOMPARE(page.posts.first().attachments.size(), 1);
    // The hash makes the round trip unchanged: sent as plain text in the post, it comes back as
    // the fileHash of an attachment.
    QCOMPARE(page.posts.first().attachments.first().fileHash, kAttachment);
}

ORVANE_TEST_GUILESS_MAIN(TestForumEndpoints)
#include "tst_api_forum_endpoints.moc"
