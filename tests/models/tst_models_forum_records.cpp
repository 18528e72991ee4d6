/*
 * Feeds JSON rows and objects to the forum record types and checks the parsed fields, the JSON
 * they write back and the input they refuse. Qt Test runs a slot once for each row that the slot
 * with the same name plus "_data" adds, and hands the columns over through QFETCH. Tables with an
 * "ok" column mix good and bad input: a bad row must throw OvJson::exception and leaves the test
 * before a field is compared. Times are compared as milliseconds since the epoch, so the machine's
 * time zone does not change those results.
 */
#include "models/forum_records.h"
#include "models/lenient_readers.h"
#include "support/record_test_data.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

using recordtest::json;

// Reduces a time to its instant, so expected values can be plain integers and a difference in time
// zone between two QDateTime values plays no part.
qint64 ms(const QDateTime& time)
{
    return time.toMSecsSinceEpoch();
}

// Builds an expected instant from calendar parts. Fixing the zone to UTC keeps the result the same
// on each machine, which a QDateTime in local time would not.
qint64 utcMs(int year, int month, int day, int hour, int minute, int second, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC).toMSecsSinceEpoch();
}

using recordtest::keysOf;

// Handed to Forum::fromServerRow as the base of the avatar address. It has no trailing slash
// because the path that forumRow() appends in its expectation starts with one.
const QString kBase = QStringLiteral("https://chat.example.org");

} // namespace

// A table slot and its test are tied together by name alone, so renaming one without the other
// leaves the test without its rows.
class TestForumRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void forumRow_data();
    void forumRow();
    void forumToJson();
    void postRow_data();
    void postRow();
    void postObject_data();
    void postObject();
    void postObjectFailures_data();
    void postObjectFailures();
    void postJsonRoundTrip();
    void lastCommentWithoutContent();
    void pinAndOrder();
    void memberRow_data();
    void memberRow();
    void pendingApproval_data();
    void pendingApproval();
};

// A row holds id, name, creator uid, creation time in seconds and description, in that order. Ids
// and times may be numbers or text, while name and description are strict. Rows that must fail
// still fill each column, because forumRow() fetches them all before it looks at "ok".
void TestForumRecords::forumRow_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("description");
    // Values streamed into this column need the exact type, hence the qint64(...) around literals
    // further down. A plain int would be refused by Qt Test as a mismatch.
    QTest::addColumn<qint64>("createdMs");

    // Seconds become milliseconds: 1700000000 * 1000 = 1700000000000.
    QTest::newRow("numbers") << QByteArray(R"([12,"Hiking",10001,1700000000,"Trails and maps"])") << true << "12"
                             << "Trails and maps" << qint64(1700000000000);
    QTest::newRow("time as decimal text equals the number")
        << QByteArray(R"(["12","Hiking","10001","1700000000","d"])") << true << "12"
        << "d" << qint64(1700000000000);
    // The fraction is 1/128, which a double holds exactly, so the product is 1700000000007.8125.
    // Truncation gives 7 at the end where rounding would give 8.
    QTest::newRow("fraction truncated to ms") << QByteArray(R"([1,"n",2,1700000000.0078125,"d"])") << true << "1"
                                              << "d" << qint64(1700000000007);
    // Text may carry a fraction too: half a second becomes 500 ms.
    QTest::newRow("fractional text") << QByteArray(R"([1,"n",2,"1700000000.5",null])") << true << "1"
                                     << "" << qint64(1700000000500);
    QTest::newRow("null description is empty") << QByteArray(R"([1,"n",2,5,null])") << true << "1"
                                               << "" << qint64(5000);
    // A time that cannot be read does not fail the row. It yields the epoch, unlike a wrongly
    // typed name or description, which throws.
    QTest::newRow("unparsable time is the epoch") << QByteArray(R"([1,"n",2,"soon","d"])") << true << "1"
                                                  << "d" << qint64(0);
    QTest::newRow("null time is the epoch") << QByteArray(R"([1,"n",2,null,"d"])") << true << "1"
                                            << "d" << qint64(0);
    // The description may be null, but its position has to exist.
    QTest::newRow("four positions fail") << QByteArray(R"([1,"n",2,5])") << false << ""
                                         << "" << qint64(0);
    // A number is accepted as an id and turned into text, yet it is not converted for a text field
    // such as this one.
    QTest::newRow("number as description fails") << QByteArray(R"([1,"n",2,5,7])") << false << ""
                                                 << "" << qint64(0);
    QTest::newRow("number as name fails") << QByteArray(R"([1,3,2,5,"d"])") << false << ""
                                          << "" << qint64(0);
    // Records are read here by position, so an object is refused even when its keys look right.
    QTest::newRow("object instead of a row fails") << QByteArray(R"({"id":1,"name":"n"})") << false << ""
                                                   << "" << qint64(0);
}

// Good rows are compared field by field, bad rows need only throw. The name is the same in the
// good rows and is not compared.
void TestForumRecords::forumRow()
{
    QFETCH(QByteArray, row);
    QFETCH(bool, ok);
    QFETCH(QString, id);
    QFETCH(QString, description);
    QFETCH(qint64, createdMs);

    const OvJson value = json(row.constData());
    // The return is needed: without it the same bad value would be parsed again below and the
    // exception would escape from the test.
    if (!ok) {
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, Forum::fromServerRow(value, kBase));
        return;
    }
    const Forum forum = Forum::fromServerRow(value, kBase);
    QCOMPARE(forum.id, id);
    QCOMPARE(forum.description, description);
    QCOMPARE(ms(forum.createdAt), createdMs);
    // The row carries a single time, so the update time has to start out equal to the creation
    // time.
    QCOMPARE(forum.updatedAt, forum.createdAt);
    // No position in the row holds these two flags, so they must be set for each forum read this
    // way.
    QVERIFY(forum.isPublic && forum.isCommunity);
    // The address is made from the base and the forum id alone. For id "12" the path ends in
    // "/forum/12".
    QCOMPARE(forum.avatarUrl, std::optional<QString>(kBase + "/avatar/get_avatar/forum/" + id));
}

// Checks the written form of a forum: which keys appear and in what order, that the creator uid is
// text, and how times are laid out.
void TestForumRecords::forumToJson()
{
    // A quarter of a second is exact in binary, so the 250 ms expected at the end do not hang on
    // rounding.
    const Forum forum = Forum::fromServerRow(json(R"([3,"Hiking",10001,1700000000.25,"Trails"])"), kBase);
    const OvJson object = forum.toJson();
    // Comparing lists makes the order of the keys count as well as their presence. A new key in
    // toJson() has to be added here at the same place.
    QCOMPARE(keysOf(object), (QStringList{"id", "name", "description", "is_public", "is_community", "created_by_uid",
                                          "created_at", "updated_at", "avatar_url"}));
    QVERIFY(object["is_public"] == OvJson(true));
    // The uid came in as the number 10001 and goes out as text.
    QCOMPARE(fromStd(object["created_by_uid"].get<std::string>()), QStringLiteral("10001"));
    // Local time without an offset, reading back as the same instant.
    const QString created = fromStd(object["created_at"].get<std::string>());
    // Only "Z" and "+" are looked for, since a "-" also stands between the parts of the date. The
    // exact comparison that follows covers the remaining forms.
    QVERIFY2(!created.endsWith(u'Z') && !created.contains(u'+'), qPrintable(created));
    QCOMPARE(created, forum.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
    // Reading the text back must treat it as local time again, otherwise the instant would shift
    // by the zone offset on a machine away from UTC.
    QCOMPARE(ms(*LenientReaders::parseIsoDateTime(created)), qint64(1700000000250));
}

// Counting from 0, position 1 is the post id, 3 the author, 5 the time in seconds and 6 an
// optional list of attachments. The forum id is not taken from the row: the test passes "3" while
// position 0 holds 0.
void TestForumRecords::postRow_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("hashes");

    QTest::newRow("six positions: no attachments")
        << QByteArray(R"([0,8,"Title",10001,"Body",1700000000])") << true << QStringList();
    // A seventh position of the wrong kind is ignored and does not fail the post, in contrast to a
    // wrongly typed title or content.
    QTest::newRow("seventh position not a list: none")
        << QByteArray(R"([0,8,"Title",10001,"Body",1700000000,"a1"])") << true << QStringList();
    // Of four entries two survive, in their order: "h1" from the key hash and "h3" from file_hash.
    // The object without a hash and the plain text "h2" are dropped without an error.
    QTest::newRow("attachments without a hash dropped") << QByteArray(R"([0,8,"Title",10001,"Body",1700000000,
              [{"hash":"h1","file_name":"a.png"},{"file_name":"nohash.txt"},"h2",{"file_hash":"h3"}]])")
                                                        << true << QStringList{"h1", "h3"};
    // Null is accepted in both places, while the number and the list in the last two rows throw
    // there.
    QTest::newRow("missing title and content are empty")
        << QByteArray(R"([0,8,null,10001,null,1700000000])") << true << QStringList();
    // Six positions are the minimum, so a row without its time is refused.
    QTest::newRow("five positions fail") << QByteArray(R"([0,8,"Title",10001,"Body"])") << false << QStringList();
    QTest::newRow("number as title fails")
        << QByteArray(R"([0,8,5,10001,"Body",1700000000])") << false << QStringList();
    QTest::newRow("list as content fails")
        << QByteArray(R"([0,8,"t",10001,["Body"],1700000000])") << false << QStringList();
}

// The expected id, author and time are fixed in the code and not held in columns. A new good row
// therefore has to use post 8, author 10001 and time 1700000000.
void TestForumRecords::postRow()
{
    QFETCH(QByteArray, row);
    QFETCH(bool, ok);
    QFETCH(QStringList, hashes);

    const OvJson value = json(row.constData());
    if (!ok) {
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, ForumPost::fromServerRow(QStringLiteral("3"), value));
        return;
    }
    const ForumPost post = ForumPost::fromServerRow(QStringLiteral("3"), value);
    QCOMPARE(post.forumId, QStringLiteral("3"));
    QCOMPARE(post.id, QStringLiteral("8"));
    QCOMPARE(post.authorUid, QStringLiteral("10001"));
    QCOMPARE(ms(post.createdAt), qint64(1700000000000));
    QCOMPARE(post.updatedAt, post.createdAt);
    // A row has no place for a pin, a comment count or a last comment, so these must keep their
    // empty defaults.
    QVERIFY(!post.isPinned);
    QCOMPARE(post.commentCount, qint64(0));
    QVERIFY(!post.lastCommentContent);
    // Gathers the hashes in the order of the attachments, so the comparison catches a lost entry
    // as well as a swapped one.
    QStringList actual;
    for (const FileAttachment& attachment : post.attachments)
        actual << attachment.fileHash;
    QCOMPARE(actual, hashes);
}

// Here a post is an object and several keys may supply one field. Absent keys do not fail: ids
// become empty text, times the epoch and the count 0. An update time that is absent or unreadable
// takes the creation time.
void TestForumRecords::postObject_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("forumId");
    QTest::addColumn<QString>("author");
    QTest::addColumn<qint64>("createdMs");
    QTest::addColumn<qint64>("updatedMs");
    QTest::addColumn<qint64>("commentCount");

    const qint64 noon = utcMs(2024, 3, 1, 12, 0, 0);
    // pid, fid and creater are used as there is no id, forum_id or author key beside them. 100
    // seconds become 100000 ms for both times.
    QTest::newRow("pid and fid stand in") << QByteArray(R"({"pid":12,"fid":3,"creater":9,"created_at":100})") << "12"
                                          << "3"
                                          << "9" << qint64(100000) << qint64(100000) << qint64(0);
    // Both keys are present for each id, and the values differ so that the winner shows: "p1" over
    // 12 and 4 over 3.
    QTest::newRow("id beats pid") << QByteArray(R"({"id":"p1","pid":12,"forum_id":4,"fid":3,"uid":1})") << "p1"
                                  << "4"
                                  << "1" << qint64(0) << qint64(0) << qint64(0);
    // A null counts as absent, so the search goes on to pid. The count 4.9 is cut to 4, not
    // rounded to 5.
    QTest::newRow("null id falls back to pid")
        << QByteArray(R"({"id":null,"pid":12,"fid":3,"sender_uid":5,"comment_count":4.9})") << "12"
        << "3"
        << "5" << qint64(0) << qint64(0) << qint64(4);
    // With four author keys present author_uid wins. The rows above show creater, uid and
    // sender_uid each working alone.
    QTest::newRow("author order") << QByteArray(R"({"author_uid":1,"creater":2,"sender_uid":3,"uid":4})") << ""
                                  << ""
                                  << "1" << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("half second kept") << QByteArray(R"({"created_at":1700000000.5})") << ""
                                      << ""
                                      << "" << qint64(1700000000500) << qint64(1700000000500) << qint64(0);
    // send_time supplies the creation time when created_at is absent, and the update time follows
    // it.
    QTest::newRow("send_time stands in") << QByteArray(R"({"send_time":1700000000})") << ""
                                         << ""
                                         << "" << qint64(1700000000000) << qint64(1700000000000) << qint64(0);
    // The second text is 5.250 seconds after noon, hence noon + 5250.
    QTest::newRow("ISO text with Z is UTC")
        << QByteArray(R"({"created_at":"2024-03-01T12:00:00Z","updated_at":"2024-03-01T12:00:05.250Z"})") << ""
        << ""
        << "" << noon << noon + 5250 << qint64(0);
    QTest::newRow("unparsable text is the epoch") << QByteArray(R"({"created_at":"yesterday"})") << ""
                                                  << ""
                                                  << "" << qint64(0) << qint64(0) << qint64(0);
    // Text is read as an ISO time here, so digits in quotes end up at the epoch. Forum rows
    // differ: they accept the same digits as seconds.
    QTest::newRow("numeric text is no number") << QByteArray(R"({"created_at":"1700000000"})") << ""
                                               << ""
                                               << "" << qint64(0) << qint64(0) << qint64(0);
    // The fallback is the creation time of 100 seconds and not the epoch, which an unreadable
    // created_at would give.
    QTest::newRow("unparsable updated_at is the creation time")
        << QByteArray(R"({"created_at":100,"updated_at":"later"})") << ""
        << ""
        << "" << qint64(100000) << qint64(100000) << qint64(0);
}

// Applies one set of comparisons to each object, since none of the rows in this table is meant to
// throw.
void TestForumRecords::postObject()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, id);
    QFETCH(QString, forumId);
    QFETCH(QString, author);
    QFETCH(qint64, createdMs);
    QFETCH(qint64, updatedMs);
    QFETCH(qint64, commentCount);

    const ForumPost post = ForumPost::fromJson(json(object.constData()));
    QCOMPARE(post.id, id);
    QCOMPARE(post.forumId, forumId);
    QCOMPARE(post.authorUid, author);
    QCOMPARE(ms(post.createdAt), createdMs);
    QCOMPARE(ms(post.updatedAt), updatedMs);
    QCOMPARE(post.commentCount, commentCount);
    // No row sets a title, content or pin, so one check of the defaults serves the whole table. A
    // row that sets one of them needs its own test.
    QVERIFY(post.title.isEmpty() && post.content.isEmpty() && !post.isPinned);
}

// Each object has a single field of the wrong type, which shows that this field alone causes the
// failure. The count "4" is refused although the number 4.9 is accepted and truncated.
void TestForumRecords::postObjectFailures_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::newRow("number title") << QByteArray(R"({"title":5})");
    QTest::newRow("object content") << QByteArray(R"({"content":{}})");
    QTest::newRow("text pin flag") << QByteArray(R"({"is_pinned":"true"})");
    QTest::newRow("text comment count") << QByteArray(R"({"comment_count":"4"})");
}

void TestForumRecords::postObjectFailures()
{
    QFETCH(QByteArray, object);
    // The text is turned into JSON inside the checked expression. Keep the table entries
    // well-formed, so that the exception comes from reading the post and not from the JSON parser.
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, ForumPost::fromJson(json(object.constData())));
}

// Reads a full post, writes it, reads it again and writes it a second time. The input mixes number
// ids, fractional seconds and ISO text, which shows that these forms settle into one written form
// that can be read back.
void TestForumRecords::postJsonRoundTrip()
{
    const ForumPost post = ForumPost::fromJson(json(R"({"id":8,"forum_id":3,"author_uid":10001,"title":"Maps",
        "content":"**bold**","is_pinned":true,"created_at":1700000000.123,"updated_at":"2024-03-01T12:00:00Z",
        "attachments":[{"hash":"h1","file_name":"map.png","size":2048,"mime_type":"image/png","width":10}],
        "comment_count":2,"last_comment":{"uid":10002,"content":"Nice","time_stamp":1700000100.5}})"));
    // The uid and the time of the last comment are kept as text. The number 1700000100.5 keeps its
    // fraction and is not turned into a date.
    QCOMPARE(post.lastCommentUid, std::optional<QString>(QStringLiteral("10002")));
    QCOMPARE(post.lastCommentTimeStamp, std::optional<QString>(QStringLiteral("1700000100.5")));

    const OvJson written = post.toJson();
    QCOMPARE(keysOf(written),
             (QStringList{"id", "forum_id", "author_uid", "title", "content", "is_pinned", "created_at", "updated_at",
                          "attachments", "comment_count", "last_comment"}));
    // The input attachment also had a width of 10, which must not be written.
    QCOMPARE(keysOf(written["attachments"][0]), (QStringList{"hash", "file_name", "size", "mime_type"}));
    // From here on the fields are compared with the first post, not with literals, so a value that
    // changes while being written or read shows up.
    const ForumPost back = ForumPost::fromJson(written);
    QCOMPARE(back.id, post.id);
    QCOMPARE(back.forumId, post.forumId);
    QCOMPARE(back.authorUid, post.authorUid);
    QCOMPARE(back.title, post.title);
    QCOMPARE(back.content, post.content);
    QCOMPARE(back.isPinned, true);
    QCOMPARE(back.createdAt, post.createdAt);
    QCOMPARE(back.updatedAt, post.updatedAt);
    QCOMPARE(back.commentCount, qint64(2));
    QCOMPARE(back.lastCommentUid, post.lastCommentUid);
    QCOMPARE(back.lastCommentContent, post.lastCommentContent);
    QCOMPARE(back.lastCommentTimeStamp, post.lastCommentTimeStamp);
    QCOMPARE(back.attachments.size(), 1);
    QCOMPARE(back.attachments[0].fileHash, QStringLiteral("h1"));
    QCOMPARE(back.attachments[0].fileName, QStringLiteral("map.png"));
    QCOMPARE(back.attachments[0].fileSize, std::optional<qint64>(2048));
    QCOMPARE(back.attachments[0].mimeType, std::optional<QString>(QStringLiteral("image/png")));
    QVERIFY(!back.attachments[0].width); // only hash, name, size and type travel
    // Comparing the whole text also covers fields that have no comparison of their own above.
    QCOMPARE(dumpJson(back.toJson()), dumpJson(written));
}

// The content decides whether there is a last comment to write: with a uid and a time but no
// content, toJson() gives null for it.
void TestForumRecords::lastCommentWithoutContent()
{
    const ForumPost post = ForumPost::fromJson(json(R"({"last_comment":{"uid":5,"time_stamp":"1700000000"}})"));
    QVERIFY(!post.lastCommentContent);
    QVERIFY(post.toJson()["last_comment"].is_null());
    // Text where an object belongs is ignored, so the post still reads and has no last comment.
    const ForumPost notAnObject = ForumPost::fromJson(json(R"({"last_comment":"Nice"})"));
    QVERIFY(!notAnObject.lastCommentUid && !notAnObject.lastCommentContent);
}

// Covers the pin set by copyWith() and the sort order by creation time.
void TestForumRecords::pinAndOrder()
{
    const ForumPost older = ForumPost::fromJson(json(R"({"id":1,"created_at":100})"));
    const ForumPost newer = ForumPost::fromJson(json(R"({"id":2,"created_at":200,"is_pinned":true})"));
    // Called without arguments, copyWith() returns a pinned copy, even of a post that was read
    // without a pin.
    QVERIFY(older.copyWith().isPinned);
    QVERIFY(newer.copyWith().isPinned);
    QCOMPARE(older.copyWith().id, older.id);
    // A negative result puts the first argument in front, so the post from second 200 comes before
    // the one from second 100.
    QVERIFY(ForumPost::compareNewestFirst(newer, older) < 0);
    QVERIFY(ForumPost::compareNewestFirst(older, newer) > 0);
    // The copy is pinned and the original is not, yet they compare equal: the pin takes no part in
    // this order.
    QCOMPARE(ForumPost::compareNewestFirst(older, older.copyWith()), 0);
}

// A row holds forum id, account uid, role and joining time. The roles sit around the two
// thresholds: 49 is still a member, 50 is an admin and 100 is an owner.
void TestForumRecords::memberRow_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("role");
    QTest::addColumn<QString>("rank"); // member, admin, owner

    QTest::newRow("49 member") << QByteArray(R"([3,10001,49,1700000000])") << true << qint64(49) << "member";
    QTest::newRow("50 admin") << QByteArray(R"([3,10001,50,1700000000])") << true << qint64(50) << "admin";
    // The role 99.9 is cut to 99 and stays admin. Rounding would make it 100 and so an owner.
    QTest::newRow("99 admin") << QByteArray(R"([3,10001,99.9,1700000000])") << true << qint64(99) << "admin";
    // The joining time may be text, but a role given as text fails, as the next row shows.
    QTest::newRow("100 owner") << QByteArray(R"([3,10001,100,"1700000000"])") << true << qint64(100) << "owner";
    QTest::newRow("text role fails") << QByteArray(R"([3,10001,"100",1700000000])") << false << qint64(0) << "";
    QTest::newRow("null role fails") << QByteArray(R"([3,10001,null,1700000000])") << false << qint64(0) << "";
    QTest::newRow("three positions fail") << QByteArray(R"([3,10001,50])") << false << qint64(0) << "";
}

// Good rows share the forum, account and time, which are therefore written out in the code. The
// role and the rank derived from it vary.
void TestForumRecords::memberRow()
{
    QFETCH(QByteArray, row);
    QFETCH(bool, ok);
    QFETCH(qint64, role);
    QFETCH(QString, rank);

    const OvJson value = json(row.constData());
    if (!ok) {
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, ForumMember::fromServerRow(value));
        return;
    }
    const ForumMember member = ForumMember::fromServerRow(value);
    QCOMPARE(member.forumId, QStringLiteral("3"));
    QCOMPARE(member.accountUid, QStringLiteral("10001"));
    QCOMPARE(member.role, role);
    QCOMPARE(ms(member.joinedAt), qint64(1700000000000));
    // The row has one time, and it fills the creation and update times as well.
    QCOMPARE(member.createdAt, member.joinedAt);
    QCOMPARE(member.updatedAt, member.joinedAt);
    // The owner question comes first, so an owner gets the right name whether or not isAdmin()
    // also accepts the role 100.
    const QString actual = ForumRole::isOwner(member.role)   ? QStringLiteral("owner")
                           : ForumRole::isAdmin(member.role) ? QStringLiteral("admin")
                                                             : QStringLiteral("member");
    QCOMPARE(actual, rank);
    // isMemberOnly() has to agree with the rank both ways: true for 49 and false for 50, 99 and
    // 100.
    QCOMPARE(ForumRole::isMemberOnly(member.role), rank == u"member");
    QCOMPARE(keysOf(member.toJson()),
             (QStringList{"forum_id", "account_uid", "role", "joined_at", "created_at", "updated_at"}));
}

// A queue entry comes in two parts: its key, which supplies the request id, and an object with the
// details.
void TestForumRecords::pendingApproval_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("requestId");
    QTest::addColumn<QString>("creater");
    QTest::addColumn<QString>("type");

    // Without a type the request counts as "create". The creater is the number 10001 here and text
    // in the next row, and both end up as text.
    QTest::newRow("no type is create") << "17" << QByteArray(R"({"creater":10001,"forumname":"Hiking"})") << true
                                       << qint64(17) << "10001"
                                       << "create";
    QTest::newRow("edit with fid") << "18" << QByteArray(R"({"creater":"10002","type":"edit","fid":3})") << true
                                   << qint64(18) << "10002"
                                   << "edit";
    // A key that is not a number gives request id 0 and does not fail the entry.
    QTest::newRow("key not a number") << "abc" << QByteArray(R"({"creater":1})") << true << qint64(0) << "1"
                                      << "create";
    // The key is fine in this row and the next, so the wrongly typed field in the object is what
    // makes them throw.
    QTest::newRow("number forum name fails") << "1" << QByteArray(R"({"forumname":5})") << false << qint64(0) << ""
                                             << "";
    QTest::newRow("number type fails") << "1" << QByteArray(R"({"type":1})") << false << qint64(0) << ""
                                       << "";
}

// Passes key and object separately, then compares the id, the creater and the type, the fields
// that the table varies.
void TestForumRecords::pendingApproval()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, entry);
    QFETCH(bool, ok);
    QFETCH(qint64, requestId);
    QFETCH(QString, creater);
    QFETCH(QString, type);

    const OvJson value = json(entry.constData());
    if (!ok) {
        QVERIFY_THROWS_EXCEPTION(OvJson::exception, PendingForumApproval::fromQueueEntry(key, value));
        return;
    }
    const PendingForumApproval approval = PendingForumApproval::fromQueueEntry(key, value);
    QCOMPARE(approval.requestId, requestId);
    QCOMPARE(approval.creater, creater);
    QCOMPARE(approval.type, type);
}

// The moc output is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its generated meta-object code in the same source.
ORVANE_TEST_GUILESS_MAIN(TestForumRecords)
#include "tst_models_forum_records.moc"
