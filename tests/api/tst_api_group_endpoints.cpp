// The group endpoints against the local test server: the plain row lookups, search, preview, joining, creating and
// managing groups, essence messages; request keys in their order, results, refusals and missing replies.
#include "api/ov_api_client.h"
#include "support/chat_endpoint_fixture.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>

using namespace chat_endpoints;

namespace {

// Serves body on a plain lookup path (a prefix) instead of the real route.
void servePlain(TestServer& server, const QString& prefix, int status, const QByteArray& body)
{
    // The handler runs later, when a request arrives, so it captures status and body by value.
    // References would dangle once servePlain() has returned.
    server.onPlain(
        "GET", prefix, [status, body](const ovtest::HttpRequest&) { return ovtest::HttpResponse::json(status, body); },
        true);
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table for the
// slot of the same name without the suffix, which then runs once for each row. Each run gets its
// own fixture from init(), so group changes made in one test or row do not reach the next.
class TestGroupEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void groupRows_data();
    void groupRows();
    void infoGroup();
    void searchGroup();
    void lookupFailures_data();
    void lookupFailures();
    void searchGroups();
    void searchGroupsFailures_data();
    void searchGroupsFailures();
    void previewGroup();
    void previewReplies_data();
    void previewReplies();
    void joinThroughReview();
    void createAndManage();
    void createGroupReplies_data();
    void createGroupReplies();
    void groupAvatar();
    void essence();
    void essenceReplies_data();
    void essenceReplies();
    void failureValues_data();
    void failureValues();

private:
    // Replaced by init() before each test run. Tests use it without a null check because a failed
    // init() keeps the test body from running.
    std::unique_ptr<Fixture> m_fx;
};

void TestGroupEndpoints::init()
{
    // The new fixture is built before the assignment destroys the previous one, and it is started
    // after that. State a test left behind, such as canned replies or created groups, goes with
    // the old fixture.
    m_fx = std::make_unique<Fixture>();
    QVERIFY(m_fx->start());
    // kDemo is the default caller. A test that calls as someone else has to switch with actAs()
    // first, because m_fx->password() is read after the switch and passed along with the uid.
    m_fx->actAs(kDemo);
}

void TestGroupEndpoints::groupRows_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("expected"); // "null": no group

    // A row needs at least nine elements. With eight the result is no group at all, not a group
    // with defaults.
    QTest::newRow("eight elements") << QByteArray(R"([1,2,"g","[]",4,"h","i",true])") << "null";
    QTest::newRow("not a list") << QByteArray(R"({"gid":1})") << "null";
    // Positions map as 0 gid, 1 creater, 2 groupname, 3 members, 5 enter_hint, 6 introduction, 7
    // allow_direct_join and 8 require_review; element 4 is not carried over. The last two are easy
    // to swap: here false is the direct join and true the review. Member 4.9 is cut to 4, not
    // rounded to 5.
    QTest::newRow("nine elements") << QByteArray(R"([1,2,"g",[3,4.9],null,"h","i",false,true])")
                                   << parsed(R"({"gid":1,"creater":2,"groupname":"g","members":[3,4],)"
                                             R"("require_review":true,"enter_hint":"h","introduction":"i",)"
                                             R"("allow_direct_join":false})");
    // Members may also arrive as JSON text inside the row. That text is parsed, 2.0 becomes 2, and
    // the text element "x" stays in the list. The tenth element "extra" is ignored, so longer rows
    // are accepted.
    QTest::newRow("members as text") << QByteArray(R"([1,2,"g","[1, 2.0, \"x\"]",0,"","",true,false,"extra"])")
                                     << parsed(R"({"gid":1,"creater":2,"groupname":"g","members":[1,2,"x"],)"
                                               R"("require_review":false,"enter_hint":"","introduction":"",)"
                                               R"("allow_direct_join":true})");
    // Empty members text gives an empty list; the group itself is kept.
    QTest::newRow("empty members text") << QByteArray(R"([1,2,"g","",0,"","",true,false])")
                                        << parsed(R"({"gid":1,"creater":2,"groupname":"g","members":[],)"
                                                  R"("require_review":false,"enter_hint":"","introduction":"",)"
                                                  R"("allow_direct_join":true})");
    // Text that parses to an object is not a member list, so members becomes empty while the other
    // fields survive.
    QTest::newRow("members neither list nor list text")
        << QByteArray(R"([1,2,"g","{\"a\":1}",0,"","",true,false])")
        << parsed(R"({"gid":1,"creater":2,"groupname":"g","members":[],"require_review":false,)"
                  R"("enter_hint":"","introduction":"","allow_direct_join":true})");
    // Apart from members, values are neither converted nor checked: gid stays the text "1",
    // creater stays null and require_review stays 0. The number 5 as members gives an empty list.
    QTest::newRow("values copied as sent") << QByteArray(R"(["1",null,7,5,0,1,2,"yes",0])")
                                           << parsed(R"({"gid":"1","creater":null,"groupname":7,"members":[],)"
                                                     R"("require_review":0,"enter_hint":1,"introduction":2,)"
                                                     R"("allow_direct_join":"yes"})");
}

void TestGroupEndpoints::groupRows()
{
    QFETCH(QByteArray, row);
    QFETCH(QString, expected);
    const std::optional<OvJson> group = OvGroupRows::groupObject(OvJson::parse(row.toStdString()));
    // A missing group is written as "null" so that one text column can express both outcomes.
    QCOMPARE(group ? dumpJson(*group) : QStringLiteral("null"), expected);
}

void TestGroupEndpoints::infoGroup()
{
    const auto groups = Fixture::waitResult(api().groups().infoGroup(kBookClub));
    // QVERIFY2 returns from the test on failure, so the dereferences below it are reached only
    // with a value.
    QVERIFY2(groups.value, qPrintable(groups.error));
    // A lookup by id also yields a list, here with one entry, in the same form as the lookup by
    // name.
    QCOMPARE(groups.value->size(), 1);
    QCOMPARE(dumpJson(groups.value->first()),
             parsed(R"({"gid":2,"creater":10002,"groupname":"Book Club","members":[10002,10001,10005],)"
                    R"("require_review":true,"enter_hint":"","introduction":"One chapter a week.",)"
                    R"("allow_direct_join":false})"));
    // The request is inspected as the server recorded it: a GET with the gid as the last part of
    // the path, sent unencrypted.
    const auto request = m_fx->server().requests().last();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/group/group_info/2"));
    QVERIFY(!request.encrypted);
}

void TestGroupEndpoints::searchGroup()
{
    // The lower-case "book" finds "Book Club", so the match ignores case and accepts a part of the
    // name.
    const auto found = Fixture::waitResult(api().groups().searchGroup(QStringLiteral("book")));
    QVERIFY2(found.value, qPrintable(found.error));
    QCOMPARE(found.value->size(), 1);
    QVERIFY(found.value->first()["gid"] == OvJson(kBookClub));

    // The name travels percent-encoded in the path.
    const auto none = Fixture::waitResult(api().groups().searchGroup(QStringLiteral("a b/c?")));
    // No match is a success with an empty list, not a failure.
    QVERIFY(none.value && none.value->isEmpty());
    // The space, the slash and the question mark become %20, %2F and %3F. Unescaped, the slash
    // would start another path segment and the question mark a query.
    QCOMPARE(m_fx->server().requests().last().path, QStringLiteral("/group/groupname_search/a%20b%2Fc%3F"));

    // Rows that are no arrays or too short are skipped; the others keep their order.
    servePlain(m_fx->server(), QStringLiteral("/group/groupname_search/"), 200,
               R"([[2,1,"b","[]",0,"","",true,false],5,[1,1,"short"],[1,1,"a","[]",0,"","",true,false]])");
    // Of the four entries sent, 5 is no array and [1,1,"short"] has three elements, which leaves
    // gid 2 followed by gid 1. That order also shows that the client does not sort by gid.
    const auto rows = Fixture::waitResult(api().groups().searchGroup(QStringLiteral("x")));
    QVERIFY(rows.value);
    QCOMPARE(rows.value->size(), 2);
    QVERIFY((*rows.value)[0]["gid"] == OvJson(2));
    QVERIFY((*rows.value)[1]["gid"] == OvJson(1));
}

void TestGroupEndpoints::lookupFailures_data()
{
    // Chooses the call under test: infoGroup() when true, searchGroup() when false.
    QTest::addColumn<bool>("byId");
    QTest::addColumn<int>("status"); // 0: the server's own reply
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("drop");
    // An empty kind means the call succeeded; otherwise it is the failure category in the result.
    QTest::addColumn<QString>("kind");

    // Status 0 without a drop makes the test body ask for gid 99, which the test server does not
    // know.
    QTest::newRow("unknown group: 404") << true << 0 << QByteArray() << false << "state";
    QTest::newRow("status 500") << false << 500 << QByteArray("[]") << false << "state";
    // Status 200 is not enough: a body that does not parse is "badReply", separate from the
    // "state" of a bad status.
    QTest::newRow("body not JSON") << true << 200 << QByteArray("<html>") << false << "badReply";
    // Valid JSON that is not a list counts as nothing found, so both lookups succeed with an empty
    // list.
    QTest::newRow("by id: an object") << true << 200 << QByteArray(R"({"gid":1})") << false << "";
    QTest::newRow("by name: an object") << false << 200 << QByteArray(R"({"gid":1})") << false << "";
    QTest::newRow("no reply") << true << 0 << QByteArray() << true << "network";
}

void TestGroupEndpoints::lookupFailures()
{
    QFETCH(bool, byId);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, drop);
    QFETCH(QString, kind);

    const QString prefix = byId ? QStringLiteral("/group/group_info/") : QStringLiteral("/group/groupname_search/");
    // With status 0 the server's real route stays in place; any other status replaces it with the
    // canned reply.
    if (status != 0) servePlain(m_fx->server(), prefix, status, body);
    // Just the "unknown group" row has status 0 and no drop, so it alone asks for 99. The "no
    // reply" row has status 0 too, but its drop flag keeps it on kLounge.
    const qint64 gid = status == 0 && !drop ? 99 : kLounge;
    // The dropped path ends in the gid, for example "/group/group_info/1", so it fits the lookup
    // by id. A row that drops the lookup by name would need the name there instead.
    if (drop) m_fx->dropNextReply(prefix + QString::number(gid));
    const auto result = byId ? Fixture::waitResult(api().groups().infoGroup(gid))
                             : Fixture::waitResult(api().groups().searchGroup(QStringLiteral("lounge")));
    QCOMPARE(result.kind, kind);
    // Both lookups share this error text, whether the status was 404 or 500.
    if (kind == u"state") QCOMPARE(result.error, QStringLiteral("Group search failed"));
    if (kind.isEmpty()) QVERIFY(result.value->isEmpty());
}

void TestGroupEndpoints::searchGroups()
{
    // The two arguments left out, limit and offset, show up in the request as 20 and 0.
    const auto page = Fixture::waitResult(api().groups().searchGroups(kDemo, m_fx->password(), QStringLiteral("o")));
    QVERIFY2(page.value, qPrintable(page.error));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/search")),
             parsed(R"({"keyword":"o","limit":20,"offset":0})"));
    QCOMPARE(page.value->groups.size(), 2);
    QCOMPARE(page.value->groups[0].groupName, QStringLiteral("Orvane Lounge"));
    QCOMPARE(page.value->groups[0].memberCount, 6);
    QVERIFY(page.value->groups[1].requireReview);
    // Both matches fit into a page of 20, so nothing is left to fetch.
    QVERIFY(!page.value->hasMore);

    // The offset counts groups, not pages: 1 skips the first of the two matches and leaves Book
    // Club.
    const auto second =
        Fixture::waitResult(api().groups().searchGroups(kDemo, m_fx->password(), QStringLiteral("o"), 1));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/search")),
             parsed(R"({"keyword":"o","limit":20,"offset":1})"));
    QVERIFY(second.value);
    QCOMPARE(second.value->groups.size(), 1);
    QCOMPARE(second.value->groups[0].gid, kBookClub);
}

void TestGroupEndpoints::searchGroupsFailures_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    // With neither a canned reply nor a drop the row shows the refusal of a blank keyword, whose
    // code arrives as the error text with kind "server".
    QTest::newRow("refused keyword") << " " << QByteArray() << false << "server"
                                     << "VALIDATION_SEARCH_KEYWORD_TOO_SHORT";
    // A refusal that names no error still has to fail, and gets the fallback code UNKNOWN_ERROR.
    QTest::newRow("success false") << "o" << QByteArray(R"({"success":false})") << false << "server"
                                   << "UNKNOWN_ERROR";
    // A missing reply is kind "state" here, while the plain lookups report "network" for it.
    QTest::newRow("no reply") << "o" << QByteArray() << true << "state"
                              << "searchGroups request failed";
    QTest::newRow("not JSON") << "o" << QByteArray("nope") << false << "badReply" << QString();
    // JSON that parses but is no object gives an empty page and no failure, unlike text that does
    // not parse.
    QTest::newRow("not an object: empty page") << "o" << QByteArray("[1]") << false << "" << QString();
    // An error key holding null does not count as a refusal. The group with nothing but a gid is
    // accepted as well, so the page holds one entry.
    QTest::newRow("null error: a page") << "o" << QByteArray(R"({"error":null,"groups":[{"gid":9}]})") << false << ""
                                        << QString();
}

void TestGroupEndpoints::searchGroupsFailures()
{
    QFETCH(QString, keyword);
    QFETCH(QByteArray, reply);
    QFETCH(bool, drop);
    QFETCH(QString, kind);
    QFETCH(QString, error);

    // An empty reply column means that no canned answer is set, not that an empty body is sent.
    if (!reply.isEmpty()) m_fx->answer(QStringLiteral("/group/search"), reply);
    if (drop) m_fx->dropNextReply(QStringLiteral("/group/search"));
    const auto result = Fixture::waitResult(api().groups().searchGroups(kDemo, m_fx->password(), keyword));
    QCOMPARE(result.kind, kind);
    // The error text is compared just for rows that name one; the "not JSON" row checks the kind
    // alone.
    if (!error.isEmpty()) QCOMPARE(result.error, error);
    // The expected count follows from the raw reply: the null-error row contains "gid" and expects
    // 1, while "[1]" does not and expects 0.
    if (kind.isEmpty()) QCOMPARE(result.value->groups.size(), reply.contains("gid") ? 1 : 0);
}

void TestGroupEndpoints::previewGroup()
{
    // kDave is not in the Lounge, which is what the isMember check below relies on.
    m_fx->actAs(kDave);
    const auto preview = Fixture::waitResult(api().groups().previewGroup(kDave, m_fx->password(), kLounge));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/preview")), parsed(R"({"gid":1})"));
    // There are two levels to check: value says whether the call succeeded, and the optional
    // inside it whether there was a preview. The double dereference below needs both.
    QVERIFY2(preview.value && *preview.value, qPrintable(preview.error));
    const OvGroupPreview& group = **preview.value;
    QCOMPARE(group.groupname, QStringLiteral("Orvane Lounge"));
    QCOMPARE(group.memberCount, 6);
    QVERIFY(!group.isMember);
    QVERIFY(group.requireReview);
    QCOMPARE(group.members.size(), 6);
    // The owner comes first in the list with the role "owner"; the plain member after it carries
    // "member".
    QCOMPARE(group.members[0].uid, kAdmin);
    QCOMPARE(group.members[0].role, QStringLiteral("owner"));
    QCOMPARE(group.members[1].username, QStringLiteral("demo"));
    QCOMPARE(group.members[1].role, QStringLiteral("member"));

    const auto missing = Fixture::waitResult(api().groups().previewGroup(kDave, m_fx->password(), 99));
    QVERIFY(missing.value);
    QVERIFY(*missing.value); // the refusal is an object: its fields stay at their defaults
    QCOMPARE((*missing.value)->groupname, QString());
}

void TestGroupEndpoints::previewReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("members"); // uid:username:role, ...; "null": no preview

    // The 5 is no object and {"username":"x"} has no uid, so both are dropped. For {"uid":7.9} the
    // uid is cut to 7, the name is made up as "User 7" and the role falls back to "member". The
    // last entry is taken as it is.
    QTest::newRow("members kept, dropped and defaulted")
        << QByteArray(R"({"gid":1,"members":[5,{"username":"x"},{"uid":7.9},{"uid":8,"username":"h","role":"admin"}]})")
        << ""
        << "7:User 7:member,8:h:admin";
    // A members value of the wrong type costs the list but not the preview, hence the empty text
    // and not "null".
    QTest::newRow("members not a list") << QByteArray(R"({"members":"none"})") << ""
                                        << "";
    // A uid of the wrong type fails the whole reply, whereas a member without a uid is just
    // skipped.
    QTest::newRow("member uid a text") << QByteArray(R"({"members":[{"uid":"7"}]})") << "badReply"
                                       << "";
    QTest::newRow("gid a text") << QByteArray(R"({"gid":"1"})") << "badReply"
                                << "";
    QTest::newRow("member_count a text") << QByteArray(R"({"member_count":"3"})") << "badReply"
                                         << "";
    // Unlike in searchGroups(), a reply that does not parse is no failure here: the kind stays
    // empty and the preview is missing.
    QTest::newRow("not JSON") << QByteArray("{oops") << ""
                              << "null";
    QTest::newRow("array") << QByteArray("[]") << ""
                           << "null";
}

void TestGroupEndpoints::previewReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, kind);
    QFETCH(QString, members);

    m_fx->answer(QStringLiteral("/group/preview"), reply);
    // Has to be registered before the call that logs. The test fails if the message does not
    // appear, so this also checks that the broken reply is logged.
    if (reply.startsWith("{oops"))
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^secretPost /group/preview"));
    const auto result = Fixture::waitResult(api().groups().previewGroup(kDemo, m_fx->password(), kLounge));
    QCOMPARE(result.kind, kind);
    // A failed result has no value, so the checks below must not run for it.
    if (!kind.isEmpty()) return;
    if (members == u"null") {
        QVERIFY(!*result.value);
        return;
    }
    // Members are flattened to text such as "8:h:admin", so one comparison covers their number,
    // order and fields. The username and role go in through a single arg() call, so a "%3" in a
    // username would not be replaced.
    QStringList described;
    for (const OvGroupPreviewMember& member : (*result.value)->members)
        described << QStringLiteral("%1:%2:%3").arg(member.uid).arg(member.username, member.role);
    QCOMPARE(described.join(u','), members);
}

void TestGroupEndpoints::joinThroughReview()
{
    m_fx->actAs(kDave);
    // The surrounding blanks check the trimming: the request carries "let me in". The Lounge
    // requires a review, so the status is "pending" and kDave is not a member yet.
    const auto joined = Fixture::waitRaising(
        api().groups().joinGroup(kDave, m_fx->password(), kLounge, QStringLiteral("  let me in  ")));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/join")), parsed(R"({"gid":1,"message":"let me in"})"));
    QVERIFY(joined.value && *joined.value);
    QCOMPARE(jsonString(**joined.value, "status"), QStringLiteral("pending"));
    // A message of blanks is left out of the request altogether instead of being sent empty. The
    // first request is still open, so the server answers CONFLICT, which arrives as a reply object
    // and not as a failure.
    const auto again =
        Fixture::waitRaising(api().groups().joinGroup(kDave, m_fx->password(), kLounge, QStringLiteral("   ")));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/join")), parsed(R"({"gid":1})"));
    QCOMPARE(jsonString(**again.value, "error"), QStringLiteral("CONFLICT"));

    // Members cannot see the requests; the owner can and decides.
    QVERIFY(Fixture::wait(api().groups().getJoinRequests(kDave, m_fx->password(), kLounge)).isEmpty());
    // From here the calls are made as kAdmin, the owner of the Lounge; the caller has to change
    // before password() is read.
    m_fx->actAs(kAdmin);
    const QList<OvJson> requests = Fixture::wait(api().groups().getJoinRequests(kAdmin, m_fx->password(), kLounge));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/join_requests")), parsed(R"({"gid":1})"));
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests[0]["uid"] == OvJson(kDave));
    QCOMPARE(jsonString(requests[0], "message"), QStringLiteral("let me in"));
    // The server assigns the request id, so it is taken from the list and not written as a
    // constant.
    const qint64 rid = requests[0]["rid"].get<qint64>();

    QVERIFY(Fixture::wait(api().groups().handleJoinRequest(kAdmin, m_fx->password(), rid, true)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/handle_join_request")),
             dumpJson(OvJson{{"rid", rid}, {"approved", true}}));
    // The request was decided by the call before, so deciding it a second time is refused.
    QVERIFY(!Fixture::wait(api().groups().handleJoinRequest(kAdmin, m_fx->password(), rid, true)));

    m_fx->actAs(kDave);
    const auto members = Fixture::waitRaising(api().groups().getGroupMembers(kDave, m_fx->password(), kLounge));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/members")), parsed(R"({"gid":1})"));
    QVERIFY(members.value && *members.value);
    const OvJson& list = (**members.value)["members"];
    // Looks for kDave anywhere in the list, so the test does not depend on where the server puts a
    // new member.
    QVERIFY(std::any_of(list.begin(), list.end(), [](const OvJson& m) { return m["uid"] == OvJson(kDave); }));

    // Not a member: the error object comes back as the reply.
    m_fx->actAs(kCarol);
    const auto refused = Fixture::waitRaising(api().groups().getGroupMembers(kCarol, m_fx->password(), kBookClub));
    QCOMPARE(jsonString(**refused.value, "error"), QStringLiteral("PERMISSION_NOT_GROUP_MEMBER"));
}

void TestGroupEndpoints::createAndManage()
{
    // Taken while acting as kDemo and reused whenever the test switches back to kDemo. Steps made
    // as kBob read m_fx->password() again instead.
    const QString pw = m_fx->password();
    const auto created = Fixture::waitResult(api().groups().createGroup(
        kDemo, pw, QStringLiteral("Chess"), QStringLiteral("Weekly games"), QStringLiteral("Say hi"), false, true));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/create_group")),
             parsed(R"({"groupname":"Chess","introduction":"Weekly games","enter_hint":"Say hi",)"
                    R"("allow_direct_join":false,"require_review":true})"));
    // As with the preview, the call can succeed without yielding a gid, so both levels are checked
    // before the double dereference.
    QVERIFY2(created.value && *created.value, qPrintable(created.error));
    const qint64 gid = **created.value;
    // Reads the server's own data, which shows that the group really exists and belongs to its
    // creator.
    QCOMPARE(m_fx->server().data().group(gid)->ownerUid, kDemo);

    const OvJson settings{{"allow_direct_join", true}, {"require_review", false}};
    // This step opens the group for direct joining. Without it, the review set at creation would
    // still apply when kBob joins below.
    QVERIFY(Fixture::wait(api().groups().updateGroupSettings(kDemo, pw, gid, settings)));
    // The settings are sent beside the gid on the same level, not nested under a key of their own.
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/update_settings")),
             dumpJson(OvJson{{"gid", gid}, {"allow_direct_join", true}, {"require_review", false}}));
    // A setting the server does not know is refused and comes back as false.
    QVERIFY(!Fixture::wait(api().groups().updateGroupSettings(kDemo, pw, gid, OvJson{{"colour", "red"}})));

    m_fx->actAs(kBob);
    // The new settings are in force: the status is "joined" at once, where the Lounge gave
    // "pending". The reply also hands over the enter_hint from the creation.
    const auto joined = Fixture::waitRaising(api().groups().joinGroup(kBob, m_fx->password(), gid));
    QCOMPARE(jsonString(**joined.value, "status"), QStringLiteral("joined"));
    QCOMPARE(jsonString(**joined.value, "enter_hint"), QStringLiteral("Say hi"));
    QVERIFY(!Fixture::wait(api().groups().setGroupAdmin(kBob, m_fx->password(), gid, kBob,
                                                        true))); // only the owner

    m_fx->actAs(kDemo);
    const auto invited =
        Fixture::waitRaising(api().groups().inviteToGroup(kDemo, pw, gid, kCarol, QStringLiteral(" join us ")));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/invite")),
             dumpJson(OvJson{{"gid", gid}, {"invited_uid", kCarol}, {"message", "join us"}}));
    QVERIFY(invited.value && *invited.value && !(*invited.value)->contains("error"));
    // The reply does not matter here; the call is made to see that a blank message leaves the key
    // out of the request.
    Fixture::waitRaising(api().groups().inviteToGroup(kDemo, pw, gid, kDave, QStringLiteral(" ")));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/invite")),
             dumpJson(OvJson{{"gid", gid}, {"invited_uid", kDave}}));

    // One method serves two endpoints: true posts to add_admin with the key "added", false to
    // remove_admin with the key "removed". The count of 0 below shows that granting does not touch
    // the other endpoint.
    QVERIFY(Fixture::wait(api().groups().setGroupAdmin(kDemo, pw, gid, kBob, true)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/add_admin")),
             dumpJson(OvJson{{"gid", gid}, {"added", kBob}}));
    QCOMPARE(m_fx->server().requestCount(QStringLiteral("/group/remove_admin")), 0);

    // An admin removes a plain member but not the owner.
    m_fx->actAs(kBob);
    // This depends on the step before, which made kBob an admin; it has to come before that right
    // is taken away again below.
    QVERIFY(Fixture::wait(api().groups().removeGroupMember(kBob, m_fx->password(), gid, kCarol)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/remove_member")),
             dumpJson(OvJson{{"gid", gid}, {"removed", kCarol}}));
    QVERIFY(!Fixture::wait(api().groups().removeGroupMember(kBob, m_fx->password(), gid, kDemo)));

    m_fx->actAs(kDemo);
    QVERIFY(Fixture::wait(api().groups().setGroupAdmin(kDemo, pw, gid, kBob, false)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/remove_admin")),
             dumpJson(OvJson{{"gid", gid}, {"removed", kBob}}));

    // The owner cannot leave; after handing the group over they can, and the new owner dissolves it.
    QVERIFY(!Fixture::wait(api().groups().leaveGroup(kDemo, pw, gid)));
    // The transfer takes effect at once: kDemo may no longer dissolve the group but may now leave
    // it, the reverse of what held one line earlier.
    QVERIFY(Fixture::wait(api().groups().transferGroupOwner(kDemo, pw, gid, kBob)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/transfer_owner")),
             dumpJson(OvJson{{"gid", gid}, {"new_owner", kBob}}));
    QVERIFY(!Fixture::wait(api().groups().deleteGroup(kDemo, pw, gid)));
    QVERIFY(Fixture::wait(api().groups().leaveGroup(kDemo, pw, gid)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/leave")), dumpJson(OvJson{{"gid", gid}}));

    m_fx->actAs(kBob);
    QVERIFY(Fixture::wait(api().groups().deleteGroup(kBob, m_fx->password(), gid)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/delete_group")), dumpJson(OvJson{{"gid", gid}}));
    // The dissolved group is gone for the plain lookup too, which fails with "state" as it does
    // for an unknown gid.
    QCOMPARE(Fixture::waitResult(api().groups().infoGroup(gid)).kind, QStringLiteral("state"));
}

void TestGroupEndpoints::createGroupReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("gid"); // -1: null

    // A reply without a gid is no failure: the kind stays empty and the optional gid is missing.
    QTest::newRow("no gid") << QByteArray(R"({"success":true})") << "" << qint64(-1);
    // A refusal looks the same to the caller as a missing gid; its code does not turn into a
    // failure kind.
    QTest::newRow("refusal") << QByteArray(R"({"error":"FEATURE_DISABLED_GROUP_CREATE"})") << "" << qint64(-1);
    // Fractions are cut off, so 12.7 gives 12 and not 13.
    QTest::newRow("gid truncated") << QByteArray(R"({"gid":12.7})") << "" << qint64(12);
    // The text "12" is not converted to a number; a gid of the wrong type fails the call.
    QTest::newRow("gid a text") << QByteArray(R"({"gid":"12"})") << "badReply" << qint64(-1);
    // With a capital T this is not valid JSON, yet it ends as "no gid" and not as "badReply".
    QTest::newRow("True") << QByteArray("True") << "" << qint64(-1);
}

void TestGroupEndpoints::createGroupReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, kind);
    QFETCH(qint64, gid);

    m_fx->answer(QStringLiteral("/group/create_group"), reply);
    const auto result = Fixture::waitResult(
        api().groups().createGroup(kDemo, m_fx->password(), QStringLiteral("x"), QString(), QString(), true, false));
    QCOMPARE(result.kind, kind);
    // A missing gid turns into -1, the marker used in the table; the value is read only after a
    // successful call.
    if (kind.isEmpty()) QCOMPARE(result.value->value_or(-1), gid);
}

void TestGroupEndpoints::groupAvatar()
{
    // The length is given so that the bytes are taken exactly as counted: 8 for the PNG signature
    // and 13 for the text after it make 21, without the closing NUL.
    const QByteArray picture("\x89PNG\r\n\x1a\n-avatar-bytes", 21);
    m_fx->actAs(kAlice);
    QVERIFY(Fixture::wait(api().groups().uploadGroupAvatar(kAlice, m_fx->password(), kBookClub, picture)));
    // The picture travels as base64 text inside the JSON, because raw bytes such as 0x89 are not
    // valid in a JSON string.
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/avatar/upload_group_avatar")),
             dumpJson(OvJson{{"gid", kBookClub}, {"pic", picture.toBase64().toStdString()}}));
    m_fx->actAs(kDave);
    QVERIFY(!Fixture::wait(api().groups().uploadGroupAvatar(kDave, m_fx->password(), kBookClub, picture)));
    // Back to kAlice, whose upload worked above, so that the refusal can come from the empty
    // picture and not from missing rights.
    m_fx->actAs(kAlice);
    QVERIFY(!Fixture::wait(api().groups().uploadGroupAvatar(kAlice, m_fx->password(), kBookClub, QByteArray())));
}

void TestGroupEndpoints::essence()
{
    // Still acting as kDemo from init(), so this must stay before the switch to kAdmin.
    QVERIFY(!Fixture::wait(api().groups().addEssence(kDemo, m_fx->password(), kLounge, 5))); // a plain member
    m_fx->actAs(kAdmin);
    const QString pw = m_fx->password();
    QVERIFY(Fixture::wait(api().groups().addEssence(kAdmin, pw, kLounge, 5)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/add_essence")), parsed(R"({"gid":1,"mid":5})"));
    QVERIFY(!Fixture::wait(api().groups().addEssence(kAdmin, pw, kLounge, 7))); // a message of another group

    // The path is written without its leading "/"; the transport adds it.
    const std::optional<EssenceResult> essence =
        Fixture::wait(api().groups().queryEssence(kAdmin, pw, kLounge)).value();
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/query_essence")), parsed(R"({"gid":1})"));
    QVERIFY(essence);
    // Exactly one id is expected: the refused attempts by kDemo and with message 7 have left no
    // trace.
    QCOMPARE(essence->essence, QList<qint64>{5});
    QVERIFY(essence->essenceEnabled);

    QVERIFY(Fixture::wait(api().groups().removeEssence(kAdmin, pw, kLounge, 5)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/remove_essence")), parsed(R"({"gid":1,"mid":5})"));
    // Message 5 is no longer in the list, so removing it again reports false.
    QVERIFY(!Fixture::wait(api().groups().removeEssence(kAdmin, pw, kLounge, 5)));

    // With the feature off, adding is refused even for kAdmin, who could add the same message
    // earlier. The query keeps working and reports the flag.
    QVERIFY(Fixture::wait(api().groups().updateGroupSettings(kAdmin, pw, kLounge, OvJson{{"essence_enabled", false}})));
    QVERIFY(!Fixture::wait(api().groups().addEssence(kAdmin, pw, kLounge, 5)));
    const std::optional<EssenceResult> off = Fixture::wait(api().groups().queryEssence(kAdmin, pw, kLounge)).value();
    QVERIFY(off);
    QVERIFY(!off->essenceEnabled);
}

void TestGroupEndpoints::essenceReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected"); // "null", or ids and the flag

    // Ids are cut to whole numbers, 4.5 to 4, and a missing flag counts as enabled.
    QTest::newRow("ids, flag missing") << QByteArray(R"({"essence":[3,4.5]})") << "3,4 on";
    // The blank before "off" is intended: the joined id list is empty and the flag text starts
    // with a blank.
    QTest::newRow("flag false") << QByteArray(R"({"essence":[],"essence_enabled":false})") << " off";
    QTest::newRow("no essence") << QByteArray(R"({"success":true})") << "null";
    // One text among the ids discards the whole result; the valid 3 is not kept.
    QTest::newRow("essence with a text") << QByteArray(R"({"essence":[3,"4"]})") << "null";
    QTest::newRow("essence not a list") << QByteArray(R"({"essence":3})") << "null";
    // The flag may be missing but not of another type: 1 is not taken for true.
    QTest::newRow("flag not a boolean") << QByteArray(R"({"essence":[],"essence_enabled":1})") << "null";
    // A server without the endpoint answers with its error, which is passed on as such.
    QTest::newRow("server error") << QByteArray(
                                         R"({"error":"RESOURCE_NOT_FOUND","error_message":"Resource not found"})")
                                  << "refused RESOURCE_NOT_FOUND";
    // The error wins over usable data in the same reply, so the id 1 is not delivered.
    QTest::newRow("error beside an essence list")
        << QByteArray(R"({"essence":[1],"error":"FORBIDDEN"})") << "refused FORBIDDEN";
}

void TestGroupEndpoints::essenceReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);

    m_fx->answer(QStringLiteral("/group/query_essence"), reply);
    // The expected log line has to be registered before the call. Unusable replies log a critical
    // message and refusals a warning, so a mix-up of the two paths fails the test.
    if (expected == u"null") QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^queryEssence failed"));
    if (expected.startsWith(u"refused"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^queryEssence: the server refused"));
    const auto raised = Fixture::waitResult(api().groups().queryEssence(kDemo, m_fx->password(), kLounge));
    // Folds a failed call and a successful one without a result into one empty optional; the kind
    // is looked at separately below.
    const std::optional<EssenceResult> result = raised.value.value_or(std::nullopt);
    // Starts as "null" and is overwritten by a refusal or a result. Ids 3 and 4 with the flag set,
    // for example, become "3,4 on".
    QString described = QStringLiteral("null");
    if (raised.kind == u"server") described = QStringLiteral("refused ") + raised.error;
    if (result) {
        QStringList ids;
        for (qint64 id : result->essence)
            ids << QString::number(id);
        described = ids.join(u',') + (result->essenceEnabled ? QStringLiteral(" on") : QStringLiteral(" off"));
    }
    QCOMPARE(described, expected);
}

void TestGroupEndpoints::failureValues_data()
{
    QTest::addColumn<QString>("path");
    // For these rows an empty reply makes the test drop the answer, unlike in
    // searchGroupsFailures(), which has a flag of its own for that.
    QTest::addColumn<QByteArray>("reply"); // empty: no reply at all
    QTest::addColumn<Probe>("probe");

    // Qt Test calls a _data function before init() sets up the fixture for its rows, so the
    // password comes from a static function and not from m_fx. The probes copy it, since they run
    // long after this function has returned.
    const QString pw = Fixture::passwordOf(kAdmin);
    // For calls whose result may be missing without a failure. It demands an empty kind first, so
    // a call that reports a failure does not pass as "no value", and only then reads the inner
    // optional.
    const auto noValue = [](auto&& task) {
        const auto result = Fixture::waitResult(std::move(task));
        return result.kind.isEmpty() && !*result.value;
    };
    const Probe preview = [=](Fixture&) { return noValue(api().groups().previewGroup(kAdmin, pw, kLounge)); };
    const Probe join = [=](Fixture&) { return !Fixture::wait(api().groups().joinGroup(kAdmin, pw, kBookClub)); };
    const Probe members = [=](Fixture&) { return !Fixture::wait(api().groups().getGroupMembers(kAdmin, pw, kLounge)); };
    const Probe create = [=](Fixture&) {
        return noValue(api().groups().createGroup(kAdmin, pw, QStringLiteral("g"), QString(), QString(), true, false));
    };
    const Probe invite = [=](Fixture&) {
        return !Fixture::wait(api().groups().inviteToGroup(kAdmin, pw, kLounge, kDave));
    };
    const Probe settings = [=](Fixture&) {
        return !Fixture::wait(
            api().groups().updateGroupSettings(kAdmin, pw, kLounge, OvJson{{"public_messages", true}}));
    };
    // The fallback here is an empty list, where the other probes expect false or a missing value.
    const Probe requests = [=](Fixture&) {
        return Fixture::wait(api().groups().getJoinRequests(kAdmin, pw, kLounge)).isEmpty();
    };
    const Probe handle = [=](Fixture&) {
        return !Fixture::wait(api().groups().handleJoinRequest(kAdmin, pw, 1, true));
    };
    const Probe leave = [=](Fixture&) { return !Fixture::wait(api().groups().leaveGroup(kAdmin, pw, kBookClub)); };
    const Probe dissolve = [=](Fixture&) { return !Fixture::wait(api().groups().deleteGroup(kAdmin, pw, kLounge)); };
    const Probe transfer = [=](Fixture&) {
        return !Fixture::wait(api().groups().transferGroupOwner(kAdmin, pw, kLounge, kBob));
    };
    const Probe remove = [=](Fixture&) {
        return !Fixture::wait(api().groups().removeGroupMember(kAdmin, pw, kLounge, kBob));
    };
    // Passes true, so the request goes to add_admin, the path its row has to name for the drop to
    // hit.
    const Probe admin = [=](Fixture&) {
        return !Fixture::wait(api().groups().setGroupAdmin(kAdmin, pw, kLounge, kBob, true));
    };
    const Probe avatar = [=](Fixture&) {
        return !Fixture::wait(api().groups().uploadGroupAvatar(kAdmin, pw, kLounge, "png"));
    };
    const Probe addEssence = [=](Fixture&) {
        return !Fixture::wait(api().groups().addEssence(kAdmin, pw, kLounge, 5));
    };
    const Probe removeEssence = [=](Fixture&) {
        return !Fixture::wait(api().groups().removeEssence(kAdmin, pw, kLounge, 5));
    };
    const Probe essence = [=](Fixture&) { return noValue(api().groups().queryEssence(kAdmin, pw, kLounge)); };

    QTest::newRow("previewGroup") << "/group/preview" << QByteArray() << preview;
    QTest::newRow("joinGroup") << "/group/join" << QByteArray() << join;
    QTest::newRow("getGroupMembers") << "/group/members" << QByteArray() << members;
    // A members reply has to be an object; a list, even a valid one, counts as no reply.
    QTest::newRow("getGroupMembers, array") << "/group/members" << QByteArray("[]") << members;
    QTest::newRow("createGroup") << "/group/create_group" << QByteArray() << create;
    QTest::newRow("inviteToGroup") << "/group/invite" << QByteArray() << invite;
    QTest::newRow("updateGroupSettings") << "/group/update_settings" << QByteArray() << settings;
    // A bare true is not a success: the call still returns false.
    QTest::newRow("updateGroupSettings, true") << "/group/update_settings" << QByteArray("true") << settings;
    QTest::newRow("getJoinRequests") << "/group/join_requests" << QByteArray() << requests;
    // The 2 is no object, and that empties the whole list: the valid request with rid 1 is not
    // returned either.
    QTest::newRow("getJoinRequests, element not an object")
        << "/group/join_requests" << QByteArray(R"([{"rid":1},2])") << requests;
    // An error object gives the same empty list as no reply, so a caller cannot tell a refusal
    // from having no requests.
    QTest::newRow("getJoinRequests, error object")
        << "/group/join_requests" << QByteArray(R"({"error":"x"})") << requests;
    QTest::newRow("handleJoinRequest") << "/group/handle_join_request" << QByteArray() << handle;
    QTest::newRow("leaveGroup") << "/group/leave" << QByteArray() << leave;
    QTest::newRow("deleteGroup") << "/group/delete_group" << QByteArray() << dissolve;
    QTest::newRow("transferGroupOwner") << "/group/transfer_owner" << QByteArray() << transfer;
    QTest::newRow("removeGroupMember") << "/group/remove_member" << QByteArray() << remove;
    QTest::newRow("setGroupAdmin") << "/group/add_admin" << QByteArray() << admin;
    QTest::newRow("uploadGroupAvatar") << "/avatar/upload_group_avatar" << QByteArray() << avatar;
    QTest::newRow("addEssence") << "/group/add_essence" << QByteArray() << addEssence;
    QTest::newRow("removeEssence") << "/group/remove_essence" << QByteArray() << removeEssence;
    QTest::newRow("queryEssence") << "/group/query_essence" << QByteArray() << essence;
}

void TestGroupEndpoints::failureValues()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(Probe, probe);

    // Must be the same user as in the probes, which carry the uid and password of kAdmin.
    m_fx->actAs(kAdmin);
    if (reply.isEmpty()) {
        // Just the next reply on this path is dropped. The missing reply must also be logged: for
        // "/group/leave" the pattern is "^secretPost /?group/leave failed", and the test fails if
        // no such message appears.
        m_fx->dropNextReply(path);
        // queryEssence names its path without the leading "/".
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^secretPost /?" + path.mid(1) + " failed"));
    } else {
        m_fx->answer(path, reply);
    }
    // The probe returns true when the call ended in its fallback value.
    QVERIFY(probe(*m_fx));
    // Proves that the request reached the server. Without this check a probe would also pass if
    // the client gave up before sending anything.
    QVERIFY(m_fx->server().requestCount(path) >= 1);
}

// The .moc file is included below because the Q_OBJECT class is defined in a .cpp file; its
// generated code needs the full class definition above it.
ORVANE_TEST_GUILESS_MAIN(TestGroupEndpoints)
#include "tst_api_group_endpoints.moc"
