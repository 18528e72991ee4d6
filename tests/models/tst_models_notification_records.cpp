/*
 * Checks how notification records are read from JSON, written back and turned into something the
 * desktop can show. Server items, realtime payloads and the locally stored form each go through
 * their own NotificationInfo reader; the resulting record is then asked for its identity key,
 * sender, event kind and route, or converted to an AppNotification with a reply rule and a toast
 * payload. Table rows hold raw JSON next to the expected values, so a case can be added without
 * touching the test body. The tests share no state: each builds its records from literals.
 * Announcements, which have a separate reader, are checked at the end.
 */
#include "models/notification_records.h"
#include "support/record_test_data.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>

namespace {

using recordtest::json;

using recordtest::keysOf;

// -1 stands for "absent" in the tables below.
qint64 orNone(const std::optional<qint64>& value)
{
    // A stored -1 would look the same as a missing value, so a row must not use -1 as a real
    // message or user number.
    return value.value_or(-1);
}

// Fills a record directly instead of going through a reader, so the event getters can be tested
// apart from the JSON conversion rules. The meta text has to be valid JSON; the default is an
// empty object.
NotificationInfo withEvent(const char* event, const char* metaJson = "{}")
{
    NotificationInfo info;
    info.event = QString::fromLatin1(event);
    info.meta = json(metaJson);
    return info;
}

} // namespace

// Qt Test runs the private slots in declaration order and pairs a slot with the one of the same
// name plus "_data", which supplies its rows. Renaming one of a pair without the other leaves the
// QFETCH calls without a table.
class TestNotificationRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void serverItem_data();
    void serverItem();
    void serverItemFailures_data();
    void serverItemFailures();
    void serverItemMessageFields();
    void realtimePayload();
    void localRoundTrip_data();
    void localRoundTrip();
    void localFormLenience();
    void identityKey_data();
    void identityKey();
    void senderUid_data();
    void senderUid();
    void getters();
    void routeFor_data();
    void routeFor();
    void malformedRoomIdsLeaveNoRoute_data();
    void malformedRoomIdsLeaveNoRoute();
    void presentableForm();
    void payload_data();
    void payload();
    void canReply_data();
    void canReply();
    void announcement();
};

// Columns left at -1, 0.0, "-" or "{}" state that the reader must find nothing there, so each row
// also checks that a value does not leak into a neighbouring field.
void TestNotificationRecords::serverItem_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<double>("timeStamp");
    QTest::addColumn<QString>("sender"); // "-" for none
    QTest::addColumn<QString>("meta");
    QTest::addColumn<qint64>("quoteMid");
    QTest::addColumn<QString>("quotePreview"); // "-" for none
    QTest::addColumn<qint64>("recalledMid");

    // The event sits two levels down, in info.info. The text id "17" is read as 17, and the number
    // sender 12 becomes the text "12".
    QTest::newRow("nested info with a number sender")
        << QByteArray(R"({"id":"17","info":{"info":{"event":"friend.request","sender":12}}})") << qint64(17) << 0.0
        << "12"
        << "{}" << qint64(-1) << "-" << qint64(-1);
    // The inner info has just the event, so the time 5.5 and the sender "U99" are taken from the
    // info around it.
    QTest::newRow("outer info supplies sender and time")
        << QByteArray(R"({"id":3,"info":{"time_stamp":5.5,"sender":"U99","info":{"event":"group.invited"}}})")
        << qint64(3) << 5.5 << "U99"
        << "{}" << qint64(-1) << "-" << qint64(-1);
    // Both levels carry a time: the item's 7.25 is kept and the 1 inside info is passed over. A
    // meta that is an object is stored unchanged.
    QTest::newRow("flat info, item time wins")
        << QByteArray(R"({"id":4,"time_stamp":7.25,"info":{"time_stamp":1,"event":"group.invited","sender":"U5",
              "meta":{"gid":42}}})")
        << qint64(4) << 7.25 << "U5"
        << R"({"gid":42})" << qint64(-1) << "-" << qint64(-1);
    // Without an info object the item still converts: the id falls to -1, the time to 0.0 and the
    // meta to an empty object. The textual read_at must not make the conversion throw.
    QTest::newRow("no info, no id") << QByteArray(R"({"read_at":"12.5"})") << qint64(-1) << 0.0 << "-"
                                    << "{}" << qint64(-1) << "-" << qint64(-1);
    // A meta that is a plain number holds the quoted message's number: 42 moves to quoteMid, and
    // the record's meta becomes an empty object.
    QTest::newRow("meta number is the quote")
        << QByteArray(R"({"info":{"event":"message.group","meta":42}})") << qint64(-1) << 0.0 << "-"
        << "{}" << qint64(42) << "-" << qint64(-1);
    // An explicit quote goes before a numeric meta, so "55" gives 55 and the 42 is dropped.
    QTest::newRow("quote text number") << QByteArray(R"({"info":{"quote":"55","meta":42}})") << qint64(-1) << 0.0 << "-"
                                       << "{}" << qint64(55) << "-" << qint64(-1);
    // Text that does not parse as a number leaves the quote absent rather than failing the item,
    // and it is not taken for a preview either.
    QTest::newRow("quote text not a number") << QByteArray(R"({"info":{"quote":"abc"}})") << qint64(-1) << 0.0 << "-"
                                             << "{}" << qint64(-1) << "-" << qint64(-1);
    // A quote given as an object fills quotePreview. Its inner mid of 3 is not lifted out, so
    // quoteMid stays absent.
    QTest::newRow("quote object is the preview")
        << QByteArray(R"({"info":{"quote":{"mid":3,"content":"hi"}}})") << qint64(-1) << 0.0 << "-"
        << "{}" << qint64(-1) << R"({"mid":3,"content":"hi"})" << qint64(-1);
    // The null quote_preview is skipped as if missing, then reply_preview supplies {"b":2} before
    // the quote object gets a turn.
    QTest::newRow("preview keys beat the quote object")
        << QByteArray(R"({"info":{"quote":{"a":1},"quote_preview":null,"reply_preview":{"b":2}}})") << qint64(-1) << 0.0
        << "-"
        << "{}" << qint64(-1) << R"({"b":2})" << qint64(-1);
    QTest::newRow("recalled falls back to mid")
        << QByteArray(R"({"info":{"event":"message.recalled","mid":9}})") << qint64(-1) << 0.0 << "-"
        << "{}" << qint64(-1) << "-" << qint64(9);
    // With both present, message_mid is taken first, and its text form "8" is read as 8; the mid
    // of 9 does not count.
    QTest::newRow("message_mid before mid")
        << QByteArray(R"({"info":{"message_mid":"8","mid":9}})") << qint64(-1) << 0.0 << "-"
        << "{}" << qint64(-1) << "-" << qint64(8);
}

void TestNotificationRecords::serverItem()
{
    QFETCH(QByteArray, item);
    QFETCH(qint64, id);
    QFETCH(double, timeStamp);
    QFETCH(QString, sender);
    QFETCH(QString, meta);
    QFETCH(qint64, quoteMid);
    QFETCH(QString, quotePreview);
    QFETCH(qint64, recalledMid);

    const NotificationInfo info = NotificationInfo::fromServerJson(json(item.constData()));
    QCOMPARE(info.id, id);
    // QCOMPARE on doubles is a relative, fuzzy comparison, yet an expected 0.0 matches nothing but
    // zero, so the rows without a time are exact.
    QCOMPARE(info.timeStamp, timeStamp);
    QCOMPARE(info.sender.value_or(QStringLiteral("-")), sender);
    // JSON values are compared as dumped text, so the expected strings must be compact and have
    // their keys in the order the dump writes them.
    QCOMPARE(dumpJson(info.meta), meta);
    QCOMPARE(orNone(info.quoteMid), quoteMid);
    QCOMPARE(info.quotePreview ? dumpJson(*info.quotePreview) : QStringLiteral("-"), quotePreview);
    QCOMPARE(orNone(info.recalledMid), recalledMid);
}

// Each row has one field of the wrong type and is otherwise acceptable. Together they mark where
// the server reader is strict, in contrast to ids, quotes and durations, which may arrive as text.
void TestNotificationRecords::serverItemFailures_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::newRow("info is text") << QByteArray(R"({"info":"x"})");
    QTest::newRow("item time is text") << QByteArray(R"({"time_stamp":"5","info":{}})");
    QTest::newRow("locked is a number") << QByteArray(R"({"locked":1,"info":{}})");
    QTest::newRow("title is a number") << QByteArray(R"({"info":{"title":3}})");
    // The same textual mid is accepted in a realtime payload and in the local form; it is refused
    // here, in a server item.
    QTest::newRow("mid is text") << QByteArray(R"({"info":{"mid":"9"}})");
    // One bad entry fails the whole item; the valid 1 before it is not kept as a partial list.
    QTest::newRow("mentioned uid is text") << QByteArray(R"({"info":{"mentioned_uids":[1,"2"]}})");
    QTest::newRow("mentioned uids not a list") << QByteArray(R"({"info":{"mentioned_uids":5}})");
    QTest::newRow("mentions_me is text") << QByteArray(R"({"info":{"mentions_me":"true"}})");
    QTest::newRow("client_mid is a number") << QByteArray(R"({"info":{"client_mid":5}})");
}

void TestNotificationRecords::serverItemFailures()
{
    QFETCH(QByteArray, item);
    // The text is parsed inside the checked expression, so a row must be well-formed JSON for the
    // exception to come from the conversion.
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, NotificationInfo::fromServerJson(json(item.constData())));
}

void TestNotificationRecords::serverItemMessageFields()
{
    const NotificationInfo info = NotificationInfo::fromServerJson(json(
        R"({"id":5,"read_at":12.5,"locked":true,"info":{"event":"message.group","title":"Hikers","content":"hi @bob",
            "sender":"G5U7","mid":70.9,"client_mid":"c70","room_id":"G5","file_hash":"fh","duration":"1500",
            "group_id":5,"mentioned_uids":[7,8.5],"mentions_me":true,"should_alert":false,
            "forwarded_message_id":"33","forwarded_message":{"mid":33},"file":{"file_name":"a.ogg"},
            "deleted_by":7,"deleted_at":1700000000500}})"));
    QCOMPARE(info.readAt, std::optional<double>(12.5));
    QVERIFY(info.locked);
    // Fractions are cut off, not rounded: 70.9 gives 70, and below the mentioned uid 8.5 gives 8.
    QCOMPARE(info.mid, std::optional<qint64>(70));
    QCOMPARE(info.duration, std::optional<qint64>(1500));
    QCOMPARE(info.groupId, std::optional<qint64>(5));
    QCOMPARE(info.mentionedUids, (QList<qint64>{7, 8}));
    QVERIFY(info.mentionsMe);
    // The optional keeps an explicit false apart from a missing key, which a plain bool could not
    // do.
    QCOMPARE(info.shouldAlert, std::optional<bool>(false));
    // The number comes from forwarded_message_id, here as the text "33", while the
    // forwarded_message object next to it becomes the preview.
    QCOMPARE(info.forwardedMid, std::optional<qint64>(33));
    QCOMPARE(dumpJson(*info.forwardPreview), QStringLiteral(R"({"mid":33})"));
    QCOMPARE(dumpJson(*info.fileMetadata), QStringLiteral(R"({"file_name":"a.ogg"})"));
    QCOMPARE(info.deletedBy, std::optional<qint64>(7));
    QCOMPARE(info.deletedAt->toMSecsSinceEpoch(), qint64(1700000000500)); // above 1e11: milliseconds
    // For a sender of the form "G5U7" the uid is the number after the U, so 7 and not the group's
    // 5.
    QCOMPARE(info.senderUid(), std::optional<qint64>(7));
}

void TestNotificationRecords::realtimePayload()
{
    // Lenient message numbers; no meta quote, no forwarded_message_id, id -1.
    const NotificationInfo info = NotificationInfo::fromServerMessageInfo(
        json(R"({"id":99,"read_at":3,"locked":true,"time_stamp":1700000000.25,"event":"message.private",
                 "content":"hi","sender":10001,"mid":"12","group_id":"4","meta":42,"forwarded_message_id":3,
                 "forward_preview":{"x":1},"forwarded_message":{"y":2}})"));
    // The payload does carry an id of 99, a read_at and a locked flag. This reader ignores all
    // three, so the record starts out without an id, unread and unlocked.
    QCOMPARE(info.id, qint64(-1));
    QVERIFY(!info.readAt);
    QVERIFY(!info.locked);
    // The fuzzy comparison allows a relative difference of about 1e-12, which is under two
    // milliseconds for a time of this size.
    QCOMPARE(info.timeStamp, 1700000000.25);
    QCOMPARE(info.sender, std::optional<QString>(QStringLiteral("10001")));
    // Text numbers are fine here: "12" gives mid 12 and "4" gives group 4.
    QCOMPARE(info.mid, std::optional<qint64>(12));
    QCOMPARE(info.groupId, std::optional<qint64>(4));
    QVERIFY(!info.quoteMid);
    QVERIFY(!info.forwardedMid);
    // With both preview keys present, forward_preview is used and forwarded_message is passed
    // over.
    QCOMPARE(dumpJson(*info.forwardPreview), QStringLiteral(R"({"x":1})"));
    // No recall key is present, so the value falls back to mid. This happens for an ordinary
    // message.private too, so a filled recalledMid does not by itself mean that a message was
    // recalled.
    QCOMPARE(info.recalledMid, std::optional<qint64>(12));
    // The 42 is neither a quote here nor kept as meta; anything but an object ends up as an empty
    // object.
    QCOMPARE(dumpJson(info.meta), QStringLiteral("{}"));

    // The leniency stops at the event, which has to be text.
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, NotificationInfo::fromServerMessageInfo(json(R"({"event":1})")));
}

void TestNotificationRecords::localRoundTrip_data()
{
    QTest::addColumn<QByteArray>("item");
    // Nearly every field is absent, which shows that missing values survive being written and read
    // again.
    QTest::newRow("bare") << QByteArray(R"({"info":{"event":"friend.request"}})");
    QTest::newRow("full") << QByteArray(
        R"({"id":5,"time_stamp":1700000000.125,"read_at":1700000100,"locked":true,"info":{"event":"message.group",
            "title":"Hikers","content":"hi","sender":"U7","meta":{"gid":5,"subtitle":"s"},"mid":70,
            "client_mid":"c70","room_id":"G5","file_hash":"fh","duration":1500,"group_id":5,
            "mentioned_uids":[7,8],"mentions_me":true,"should_alert":true,"quote":71,"quote_preview":{"mid":71},
            "forwarded":72,"forward_preview":{"mid":72},"file":{"hash":"fh"},"recalled_mid":73,"deleted_by":7,
            "deleted_at":"2024-03-01T12:00:00.250Z"}})");
    // The time 12 has no fraction and the deletion time has no zone suffix. These are the two
    // forms most easily changed by a round trip, to an integer or to another instant.
    QTest::newRow("whole time stamp and local deletion time")
        << QByteArray(R"({"id":6,"time_stamp":12,"info":{"event":"x","deleted_at":"2024-03-01T12:00:00"}})");
}

void TestNotificationRecords::localRoundTrip()
{
    QFETCH(QByteArray, item);
    const NotificationInfo info = NotificationInfo::fromServerJson(json(item.constData()));
    const OvJson written = info.toJson();
    // The same list is expected for the bare row, so toJson writes every key even when its value
    // is absent, and in this order. The local form is flat and uses other names than the server:
    // quote becomes quote_mid, forwarded becomes forwarded_mid and file becomes file_metadata. A
    // new field belongs in toJson, in fromLocalJson and in this list.
    QCOMPARE(keysOf(written), (QStringList{"id",
                                           "time_stamp",
                                           "read_at",
                                           "event",
                                           "title",
                                           "content",
                                           "sender",
                                           "meta",
                                           "mid",
                                           "client_mid",
                                           "room_id",
                                           "file_hash",
                                           "duration",
                                           "group_id",
                                           "mentioned_uids",
                                           "mentions_me",
                                           "should_alert",
                                           "quote_mid",
                                           "quote_preview",
                                           "forwarded_mid",
                                           "forward_preview",
                                           "file_metadata",
                                           "recalled_mid",
                                           "deleted_by",
                                           "deleted_at",
                                           "locked"}));
    // Whole seconds must stay floating point as well: 12 is written as 12.0, not as the integer
    // 12.
    QVERIFY(written["time_stamp"].is_number_float());
    const NotificationInfo back = NotificationInfo::fromLocalJson(written);
    // The checks after this one look at the read time, the deletion time and the key on their own,
    // so they hold whatever operator== takes into account. For readAt just its presence is
    // compared.
    QVERIFY(back == info);
    QCOMPARE(back.readAt.has_value(), info.readAt.has_value());
    QCOMPARE(back.deletedAt, info.deletedAt);
    QCOMPARE(back.identityKey(), info.identityKey());
}

void TestNotificationRecords::localFormLenience()
{
    // Stored data is read more gently than a server item: numbers may be text, and several fields
    // of the wrong type fall back to empty instead of throwing.
    const NotificationInfo info = NotificationInfo::fromLocalJson(
        json(R"({"id":"8","time_stamp":3,"read_at":"4.5","event":"e","sender":12,"meta":[1],"mid":"9",
                 "mentioned_uids":"7","quote_preview":"x","deleted_at":"","locked":false})"));
    QCOMPARE(info.id, qint64(8));
    QCOMPARE(info.readAt, std::optional<double>(4.5));
    QCOMPARE(info.sender, std::optional<QString>(QStringLiteral("12")));
    QCOMPARE(dumpJson(info.meta), QStringLiteral("{}"));
    QCOMPARE(info.mid, std::optional<qint64>(9));
    // A lone "7" is not turned into a list of one; anything but a list gives no mentions.
    QVERIFY(info.mentionedUids.isEmpty());
    QVERIFY(!info.quotePreview);
    // Empty text means no deletion time, whereas a number in the same field throws, as checked
    // below.
    QVERIFY(!info.deletedAt);
    // The time stamp is the strict exception among the numbers: the integer 3 above is fine, the
    // text "3" is not.
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, NotificationInfo::fromLocalJson(json(R"({"time_stamp":"3"})")));
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, NotificationInfo::fromLocalJson(json(R"({"deleted_at":5})")));
}

void TestNotificationRecords::identityKey_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("key");
    // The parts are time, event, sender, mid, client_mid and content, joined with bars. A missing
    // part leaves its place empty, hence three bars between "U12" and "hi", and a whole second
    // keeps its ".0".
    QTest::newRow("whole second")
        << QByteArray(R"({"time_stamp":12,"info":{"event":"friend.request","sender":"U12","content":"hi"}})")
        << "12.0|friend.request|U12|||hi";
    // A bar inside the content is not escaped. Content is the last part, so the fields before it
    // keep their positions.
    QTest::newRow("fraction and message")
        << QByteArray(
               R"({"time_stamp":1700000000.125,"info":{"event":"message.private","sender":"U3","mid":70,
            "client_mid":"c70","content":"a|b"}})")
        << "1700000000.125|message.private|U3|70|c70|a|b";
    // An empty item still has a key, and every such item has the same one: a zero time followed by
    // five bars.
    QTest::newRow("nothing") << QByteArray(R"({})") << "0.0|||||";
}

void TestNotificationRecords::identityKey()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, key);
    QCOMPARE(NotificationInfo::fromServerJson(json(item.constData())).identityKey(), key);
}

void TestNotificationRecords::senderUid_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<qint64>("uid");
    QTest::newRow("U12") << "U12" << qint64(12);
    // The number after the U counts, so 44 is returned and the group number 3 is not.
    QTest::newRow("G3U44") << "G3U44" << qint64(44);
    // Digits without any prefix are taken as the uid itself.
    QTest::newRow("77") << "77" << qint64(77);
    QTest::newRow("Ux") << "Ux" << qint64(-1);
    QTest::newRow("abc") << "abc" << qint64(-1);
}

void TestNotificationRecords::senderUid()
{
    QFETCH(QString, sender);
    QFETCH(qint64, uid);
    NotificationInfo info;
    info.sender = sender;
    QCOMPARE(orNone(info.senderUid()), uid);
    // A record without a sender has to answer with an empty optional rather than fail.
    QVERIFY(!NotificationInfo().senderUid());
}

void TestNotificationRecords::getters()
{
    NotificationInfo info = withEvent("group.join.request", R"({"gid":5.7,"rid":"8"})");
    // The added fraction is 1/128 second, which a double holds exactly at this size. It is 7.8125
    // ms, so the expected 7 shows that milliseconds are cut off, not rounded to 8.
    info.timeStamp = 1700000000.0078125;
    QCOMPARE(info.dateTime().toMSecsSinceEpoch(), qint64(1700000000007));
    // Cut off like the other numbers: 5.7 gives 5.
    QCOMPARE(info.groupEventGid(), std::optional<qint64>(5));
    QVERIFY(!info.groupRequestRid()); // a text is no number
    // One event can belong to several kinds: a join request is both a group event and an invite
    // event.
    QVERIFY(info.isGroupEvent() && info.isInviteEvent() && !info.isFriendEvent());
    QVERIFY(withEvent("friend.accepted").isInviteEvent());
    QVERIFY(!withEvent("group.kicked").isInviteEvent());
    QVERIFY(withEvent("auth.login").isAuthEvent());
    QVERIFY(withEvent("announcement.published").isAnnouncementEvent());
    // Beginning with the letters "forum" is not enough to make a forum event.
    QVERIFY(!withEvent("forumx").isForumEvent());
}

// The rows follow the order of decision: a usable action_uri in the meta comes first, and without
// one the event name picks the route, helped by ids from the record or its meta.
void TestNotificationRecords::routeFor_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("route");

    // In the two-slash form "settings" stands where a host would be, and it must become the first
    // path segment. The three-slash form in the next row has no host, and its path is used as it
    // is.
    QTest::newRow("app link") << QByteArray(R"({"info":{"event":"x","meta":{"action_uri":"orvane://settings"}}})")
                              << "/settings";
    QTest::newRow("app link with a path")
        << QByteArray(R"({"info":{"event":"x","meta":{"action_uri":"orvane:///forum/3"}}})") << "/forum/3";
    QTest::newRow("in-app path") << QByteArray(R"({"info":{"event":"x","meta":{"action_uri":"/people"}}})")
                                 << "/people";
    // A link with a foreign scheme does not fail the route; the event decides as if no link were
    // there, so fid 3 gives "/forum/3".
    QTest::newRow("other scheme ignored")
        << QByteArray(R"({"info":{"event":"forum.post.replied","meta":{"action_uri":"https://x.org/a","fid":3}}})")
        << "/forum/3";
    QTest::newRow("message with group id")
        << QByteArray(R"({"info":{"event":"message.group","group_id":5}})") << "/chat/G5";
    // The room id is used before the group id: "U9" wins although group_id would give "G5".
    QTest::newRow("message with room id")
        << QByteArray(R"({"info":{"event":"message.private","room_id":"U9","group_id":5}})") << "/chat/U9";
    // Empty text counts as no room, so the sender "U44" names the conversation.
    QTest::newRow("message with empty room falls to sender")
        << QByteArray(R"({"info":{"event":"message.private","room_id":"","sender":"U44"}})") << "/chat/U44";
    QTest::newRow("message without room") << QByteArray(R"({"info":{"event":"message.private"}})") << "/account";
    QTest::newRow("announcement") << QByteArray(R"({"info":{"event":"announcement.new"}})") << "/announcement";
    QTest::newRow("group invitation") << QByteArray(R"({"info":{"event":"group.invited","meta":{"gid":3}}})")
                                      << "/account";
    QTest::newRow("auth event") << QByteArray(R"({"info":{"event":"auth.password_changed"}})") << "/account";
    // Reviews go to the admin page even though a fid is present, so this case must be decided
    // before the general forum routes.
    QTest::newRow("forum review") << QByteArray(R"({"info":{"event":"forum.review.pending","meta":{"fid":3}}})")
                                  << "/admin/pending-forums";
    // The pid is dropped on purpose of the event: for a deleted post the route stops at its forum.
    QTest::newRow("post deleted") << QByteArray(R"({"info":{"event":"forum.post.deleted","meta":{"fid":3,"pid":8}}})")
                                  << "/forum/3";
    QTest::newRow("post deleted without fid")
        << QByteArray(R"({"info":{"event":"forum.post.deleted","meta":{"pid":8}}})") << "/forum";
    QTest::newRow("forum post") << QByteArray(R"({"info":{"event":"forum.post.replied","meta":{"fid":3,"pid":8}}})")
                                << "/forum/3/post/8";
    QTest::newRow("forum without fid") << QByteArray(R"({"info":{"event":"forum.joined"}})") << "/forum";
    // The forum id is cut off as elsewhere, so 3.9 leads to forum 3.
    QTest::newRow("forum without pid") << QByteArray(R"({"info":{"event":"forum.joined","meta":{"fid":3.9}}})")
                                       << "/forum/3";
    // Ids inside the meta must be JSON numbers; the text "3" is not converted, so the route stops
    // at the forum list.
    QTest::newRow("text fid counts as absent")
        << QByteArray(R"({"info":{"event":"forum.joined","meta":{"fid":"3"}}})") << "/forum";
}

void TestNotificationRecords::routeFor()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, route);
    QCOMPARE(AppNotification::routeFor(NotificationInfo::fromServerJson(json(item.constData()))), route);
}

void TestNotificationRecords::malformedRoomIdsLeaveNoRoute_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<bool>("kept");
    QTest::newRow("private room") << "U9" << true;
    QTest::newRow("group room") << "G5" << true;
    QTest::newRow("letter only") << "U" << false;
    QTest::newRow("other letter") << "X1" << false;
    QTest::newRow("path after the id") << "U1/../" << false;
    // A plain integer parse would accept "-1", so digits have to be checked one by one.
    QTest::newRow("negative group") << "G-1" << false;
    // In a regular expression "$" also matches just before a final line break, so the whole id
    // must be matched to its real end.
    QTest::newRow("line break after the id") << "U1\n" << false;
    QTest::newRow("query after the id") << "U1?x=1" << false;
}

// A room id from the server becomes a route and a banner group only when it is
// "U" or "G" and digits: in "room_id", in an app link and in a toast's payload.
void TestNotificationRecords::malformedRoomIdsLeaveNoRoute()
{
    QFETCH(QString, roomId);
    QFETCH(bool, kept);
    const QRegularExpression logged(QStringLiteral("malformed room id"));

    OvJson item = json(R"({"info":{"event":"message.private","sender":"U44"}})");
    // The id is assigned as a value instead of being pasted into the JSON text, so the line break
    // in one row needs no manual escaping.
    item["info"]["room_id"] = toStd(roomId);
    const NotificationInfo info = NotificationInfo::fromServerJson(item);
    // An expected message must be registered before the call that logs it, and each registration
    // covers one message. That is why this line is repeated before every call below; a registered
    // warning that never comes fails the test.
    if (!kept) QTest::ignoreMessage(QtWarningMsg, logged);
    // A malformed room does not fall back to the sender "U44", unlike an empty one, so the route
    // below ends at "/account" instead of "/chat/U44".
    QCOMPARE(AppNotification::roomIdFor(info), kept ? std::optional<QString>(roomId) : std::nullopt);
    if (!kept) QTest::ignoreMessage(QtWarningMsg, logged);
    QCOMPARE(AppNotification::routeFor(info), kept ? QStringLiteral("/chat/") + roomId : QStringLiteral("/account"));

    // An app link to a conversation names a well-formed room too; otherwise the
    // event decides the route.
    OvJson linked = json(R"({"info":{"event":"announcement.new","meta":{}}})");
    linked["info"]["meta"]["action_uri"] = toStd(QStringLiteral("orvane://chat/") + roomId);
    if (!kept) QTest::ignoreMessage(QtWarningMsg, logged);
    QCOMPARE(AppNotification::routeFor(NotificationInfo::fromServerJson(linked)),
             kept ? QStringLiteral("/chat/") + roomId : QStringLiteral("/announcement"));

    // A toast's payload comes back through the desktop's notification service.
    OvJson payload{{"route", "/chat"}, {"room_id", toStd(roomId)}};
    if (!kept) QTest::ignoreMessage(QtWarningMsg, logged);
    // Dropping the room leaves the route in the payload untouched.
    const auto [room, route] = AppNotification::parsePayload(dumpJson(payload));
    QCOMPARE(room, kept ? std::optional<QString>(roomId) : std::nullopt);
    QCOMPARE(route, QStringLiteral("/chat"));
}

void TestNotificationRecords::presentableForm()
{
    const NotificationInfo info = NotificationInfo::fromServerJson(
        json(R"({"time_stamp":12,"info":{"event":"message.group","title":"Hikers","content":"hi","sender":"U7",
                 "group_id":5,"meta":{"subtitle":"Alice","avatar":"/avatar/get_avatar/user/7"}}})"));
    // The conversion takes subtitle and avatar from the meta and works out room and route from
    // group_id 5, which gives "G5" and "/chat/G5". The identity key becomes the id, so the same
    // record yields the same id again.
    const AppNotification n = AppNotification::fromNotificationInfo(info);
    QCOMPARE(n.id, info.identityKey());
    QCOMPARE(n.title, QStringLiteral("Hikers"));
    QCOMPARE(n.body, QStringLiteral("hi"));
    QCOMPARE(n.subtitle, std::optional<QString>(QStringLiteral("Alice")));
    QCOMPARE(n.avatarUrl, std::optional<QString>(QStringLiteral("/avatar/get_avatar/user/7")));
    QCOMPARE(n.route, QStringLiteral("/chat/G5"));
    QCOMPARE(n.roomId, std::optional<QString>(QStringLiteral("G5")));
    QCOMPARE(n.groupKey, n.roomId);

    const AppNotification absolute = n.copyWith(QStringLiteral("https://x.org/avatar/get_avatar/user/7"));
    QCOMPARE(absolute.avatarUrl, std::optional<QString>(QStringLiteral("https://x.org/avatar/get_avatar/user/7")));
    QCOMPARE(absolute.route, n.route);
    // Passing no avatar means "keep the present one", not "clear it", so the copy equals the
    // source.
    QCOMPARE(n.copyWith(std::nullopt), n);

    const AppNotification friendRequest = AppNotification::fromNotificationInfo(
        NotificationInfo::fromServerJson(json(R"({"info":{"event":"friend.request","sender":"U12",
            "meta":{"avatar_url":"/a.png","avatar":"/b.png"}}})")));
    // Without a room the banner group falls back to the sender, so requests from one user are
    // grouped together.
    QCOMPARE(friendRequest.groupKey, std::optional<QString>(QStringLiteral("U12")));
    QVERIFY(!friendRequest.roomId);
    // When both avatar keys are given, avatar_url goes before avatar.
    QCOMPARE(friendRequest.avatarUrl, std::optional<QString>(QStringLiteral("/a.png")));
}

void TestNotificationRecords::payload_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("room"); // "-" for none
    QTest::addColumn<QString>("route");
    QTest::newRow("route and room") << R"({"route":"/chat/U5","room_id":"U5"})"
                                    << "U5"
                                    << "/chat/U5";
    QTest::newRow("route alone") << R"({"route":"/account"})"
                                 << "-"
                                 << "/account";
    // An empty room id reads as no room, while the route is still used.
    QTest::newRow("empty room") << R"({"route":"/chat/U5","room_id":""})"
                                << "-"
                                << "/chat/U5";
    // Text that is not JSON is taken whole as the route.
    QTest::newRow("bare route") << "/chat/U5"
                                << "-"
                                << "/chat/U5";
    // JSON without a usable text route is treated like plain text too: the entire input comes back
    // as the route, so parsePayload reports no error and callers must expect a route that is not a
    // path.
    QTest::newRow("route not text") << R"({"route":5})"
                                    << "-"
                                    << R"({"route":5})";
    QTest::newRow("not an object") << "[1]"
                                   << "-"
                                   << "[1]";
}

void TestNotificationRecords::payload()
{
    QFETCH(QString, text);
    QFETCH(QString, room);
    QFETCH(QString, route);
    // The pair holds the room first and the route second, the reverse of the key order in the
    // payload text.
    const auto [roomId, parsedRoute] = AppNotification::parsePayload(text);
    QCOMPARE(roomId.value_or(QStringLiteral("-")), room);
    QCOMPARE(parsedRoute, route);

    AppNotification n;
    n.route = QStringLiteral("/account");
    // An absent room leaves its key out instead of writing null or empty text.
    QCOMPARE(n.payload(), QStringLiteral(R"({"route":"/account"})"));
    n.route = QStringLiteral("/chat/U5");
    n.roomId = QStringLiteral("U5");
    QCOMPARE(n.payload(), QStringLiteral(R"({"route":"/chat/U5","room_id":"U5"})"));
    QCOMPARE(AppNotification::parsePayload(n.payload()), std::make_pair(n.roomId, n.route));
}

void TestNotificationRecords::canReply_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("withRoom");
    QTest::addColumn<bool>("canReply");
    QTest::newRow("message with room") << "message.private" << true << true;
    // A summary is a message event with a room and still cannot be replied to.
    QTest::newRow("summary with room") << "message.summary" << true << false;
    QTest::newRow("message without room") << "message.private" << false << false;
    // A room alone is not enough; the event has to be a message.
    QTest::newRow("friend event with room") << "friend.request" << true << false;
}

void TestNotificationRecords::canReply()
{
    QFETCH(QString, event);
    QFETCH(bool, withRoom);
    QFETCH(bool, canReply);
    // Nothing but the event and the room is set, so a true result must not depend on any other
    // field.
    AppNotification n;
    n.event = event;
    if (withRoom) n.roomId = QStringLiteral("U5");
    QCOMPARE(n.canReply(), canReply);
}

void TestNotificationRecords::announcement()
{
    // The time is passed separately, as text in seconds, and the sender may be a whole number in
    // floating-point form: 10000.0 gives 10000.
    const Announcement a =
        Announcement::fromJson(QStringLiteral("1700000000.5"), json(R"({"sender":10000.0,"content":"# Hi"})"));
    QCOMPARE(a.sender, qint64(10000));
    QCOMPARE(a.content, QStringLiteral("# Hi"));
    QCOMPARE(a.dateTime().toMSecsSinceEpoch(), qint64(1700000000500));
    // A time that is not a number gives the epoch instead of an exception, and empty content is
    // accepted.
    QCOMPARE(Announcement::fromJson(QStringLiteral("soon"), json(R"({"sender":1,"content":""})"))
                 .dateTime()
                 .toMSecsSinceEpoch(),
             qint64(0));
    // The fields themselves are strict: a text sender, missing content and numeric content each
    // throw.
    QVERIFY_THROWS_EXCEPTION(OvJson::exception,
                             Announcement::fromJson(QStringLiteral("1"), json(R"({"sender":"1","content":"x"})")));
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, Announcement::fromJson(QStringLiteral("1"), json(R"({"sender":1})")));
    QVERIFY_THROWS_EXCEPTION(OvJson::exception,
                             Announcement::fromJson(QStringLiteral("1"), json(R"({"sender":1,"content":2})")));
}

// The moc include below is needed because the Q_OBJECT class is defined in a source file; without
// it the class's meta-object code would be missing from the build.
ORVANE_TEST_GUILESS_MAIN(TestNotificationRecords)
#include "tst_models_notification_records.moc"
