/*
 * Checks how support tickets, their messages and punishments are read from JSON, and how their
 * enums map to wire text and back. The readers are lenient about unknown enum words and about
 * flags that are not booleans, which fall back to a default, but throw OvJson::exception for the
 * wrong types listed in the failure tables. The time tests feed the same seconds to the ticket
 * code and to the forum code, because the two turn fractions of a millisecond into whole ones
 * differently. The tests share no state, so each row stands alone.
 */
#include "models/forum_records.h"
#include "models/ticket_records.h"
#include "support/record_test_data.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

using recordtest::json;

} // namespace

class TestTicketRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wireTexts();
    void fromWire_data();
    void fromWire();
    void ticketDefaults();
    void ticketFull();
    void ticketFailures_data();
    void ticketFailures();
    void ticketMessages_data();
    void ticketMessages();
    void timeRounding_data();
    void timeRounding();
    void punishment_data();
    void punishment();
    void punishmentFailures_data();
    void punishmentFailures();
};

void TestTicketRecords::wireTexts()
{
    QCOMPARE(wireText(TicketType::appeal), QStringLiteral("appeal"));
    QCOMPARE(wireText(TicketStatus::processing), QStringLiteral("processing"));
    QCOMPARE(wireText(TicketPriority::urgent), QStringLiteral("urgent"));
    QCOMPARE(wireText(PunishmentKind::ban), QStringLiteral("ban"));
    // Both end states count as finished, a rejected ticket as much as a resolved one. Open and
    // processing tickets do not.
    QVERIFY(isFinished(TicketStatus::resolved) && isFinished(TicketStatus::rejected));
    QVERIFY(!isFinished(TicketStatus::open) && !isFinished(TicketStatus::processing));
    // The default priority depends on the ticket type: a report starts high, an appeal normal.
    QCOMPARE(defaultPriorityFor(TicketType::report), TicketPriority::high);
    QCOMPARE(defaultPriorityFor(TicketType::appeal), TicketPriority::normal);
}

void TestTicketRecords::fromWire_data()
{
    // Names the enum under test and so the conversion function that fromWire() calls.
    QTest::addColumn<QString>("enumeration");
    QTest::addColumn<QString>("text"); // "<none>" for a missing text
    QTest::addColumn<QString>("expected");

    // Matching is case sensitive: "Resolved" is not "resolved", so it counts as unknown and reads
    // as open.
    QTest::newRow("status Resolved") << "status"
                                     << "Resolved"
                                     << "open";
    QTest::newRow("status rejected") << "status"
                                     << "rejected"
                                     << "rejected";
    // The text is not trimmed before matching, so one leading space is enough to end up at the
    // default.
    QTest::newRow("status with space") << "status"
                                       << " resolved"
                                       << "open";
    // A missing text takes the same path as an unknown one and gives the default of the type,
    // consult.
    QTest::newRow("type missing") << "type"
                                  << "<none>"
                                  << "consult";
    QTest::newRow("type report") << "type"
                                 << "report"
                                 << "report";
    QTest::newRow("priority critical") << "priority"
                                       << "critical"
                                       << "normal";
    QTest::newRow("priority low") << "priority"
                                  << "low"
                                  << "low";
    // An unknown punishment kind reads as warn, not as mute or ban.
    QTest::newRow("kind unknown") << "kind"
                                  << "suspend"
                                  << "warn";
    QTest::newRow("kind mute") << "kind"
                               << "mute"
                               << "mute";
}

void TestTicketRecords::fromWire()
{
    QFETCH(QString, enumeration);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // A QString column cannot say "missing", so the marker is turned into nullopt here. Other
    // texts are passed on unchanged.
    const std::optional<QString> wire = text == u"<none>" ? std::nullopt : std::optional<QString>(text);
    QString actual;
    // The enum value goes back through wireText(), which lets four different enum types share one
    // text column. A wrong mapping in either direction shows up as a mismatch.
    if (enumeration == u"status")
        actual = wireText(ticketStatusFromWire(wire));
    else if (enumeration == u"type")
        actual = wireText(ticketTypeFromWire(wire));
    else if (enumeration == u"priority")
        actual = wireText(ticketPriorityFromWire(wire));
    else
        actual = wireText(punishmentKindFromWire(wire));
    QCOMPARE(actual, expected);
}

void TestTicketRecords::ticketDefaults()
{
    // The object has a handler but a null assignee, to show that the one does not stand in for the
    // other.
    const SupportTicket ticket = SupportTicket::fromJson(json(R"({"handler_uid":5,"assignee_uid":null})"));
    QCOMPARE(ticket.id, qint64(0));
    QCOMPARE(ticket.uid, qint64(0));
    QCOMPARE(ticket.type, TicketType::consult);
    QCOMPARE(ticket.status, TicketStatus::open);
    QCOMPARE(ticket.priority, TicketPriority::normal);
    QVERIFY(!ticket.assigneeUid); // the handler is no assignee
    QVERIFY(!ticket.creatorName && !ticket.targetType && !ticket.targetId && !ticket.assigneeName);
    QVERIFY(ticket.title.isEmpty() && ticket.content.isEmpty());
    QCOMPARE(ticket.userUnread, qint64(0));
    // A missing time reads as 0 milliseconds since the epoch, so the field alone cannot tell it
    // from a time sent as 0.
    QCOMPARE(ticket.createdAt.toMSecsSinceEpoch(), qint64(0));
    QCOMPARE(ticket.updatedAt.toMSecsSinceEpoch(), qint64(0));
    QVERIFY(ticket.attachments.isEmpty() && ticket.messages.isEmpty());
}

void TestTicketRecords::ticketFull()
{
    // Some values are chosen for their shape: assignee_uid is a double with a whole value,
    // updated_at has a fraction, and the second attachment has a name but no hash.
    const SupportTicket ticket = SupportTicket::fromJson(json(
        R"({"id":101,"uid":10001,"creator_name":"alice","type":"report","target_type":"post","target_id":"8",
            "title":"Spam","content":"Please look","status":"processing","priority":"high","assignee_uid":10000.0,
            "assignee_name":"root","handler_uid":10000,"reply":"On it","user_unread":2,"created_at":1700000000,
            "updated_at":1700000100.25,"attachments":[{"file_hash":"h1","file_name":"shot.png"},{"file_name":"x"}],
            "messages":[{"id":1,"ticket_id":101,"sender_uid":10000,"sender_name":"root","content":"On it",
                         "is_staff":true,"created_at":1700000050,"attachments":[{"hash":"h2"}]}]})"));
    QCOMPARE(ticket.id, qint64(101));
    QCOMPARE(ticket.uid, qint64(10001));
    QCOMPARE(ticket.creatorName, std::optional<QString>(QStringLiteral("alice")));
    QCOMPARE(ticket.type, TicketType::report);
    QCOMPARE(ticket.targetType, std::optional<QString>(QStringLiteral("post")));
    QCOMPARE(ticket.targetId, std::optional<QString>(QStringLiteral("8")));
    QCOMPARE(ticket.status, TicketStatus::processing);
    QCOMPARE(ticket.priority, TicketPriority::high);
    // 10000.0 is accepted as a whole number and read as 10000.
    QCOMPARE(ticket.assigneeUid, std::optional<qint64>(10000));
    QCOMPARE(ticket.userUnread, qint64(2));
    // 1700000100.25 seconds times 1000 gives 1700000100250, so the quarter second survives as 250
    // milliseconds.
    QCOMPARE(ticket.updatedAt.toMSecsSinceEpoch(), qint64(1700000100250));
    // Two attachments were sent. The one with only a file_name has no hash and is dropped.
    QCOMPARE(ticket.attachments.size(), 1);
    QCOMPARE(ticket.attachments[0].fileHash, QStringLiteral("h1"));
    QCOMPARE(ticket.messages.size(), 1);
    const TicketMessage& message = ticket.messages[0];
    QCOMPARE(message.id, qint64(1));
    QCOMPARE(message.senderUid, qint64(10000));
    QCOMPARE(message.senderName, std::optional<QString>(QStringLiteral("root")));
    QVERIFY(message.isStaff);
    QCOMPARE(message.createdAt.toMSecsSinceEpoch(), qint64(1700000050000));
    // This attachment gives its hash under "hash" instead of "file_hash" and is kept all the same.
    QCOMPARE(message.attachments.size(), 1);
}

void TestTicketRecords::ticketFailures_data()
{
    QTest::addColumn<QByteArray>("object");
    // Each row breaks one key and leaves out the rest. Missing keys have defaults, as
    // ticketDefaults() shows, so the exception must come from the broken key.
    QTest::newRow("text id") << QByteArray(R"({"id":"101"})");
    // The handler is never taken as the assignee, yet its type is still checked.
    QTest::newRow("text handler_uid") << QByteArray(R"({"handler_uid":"5"})");
    QTest::newRow("number reply") << QByteArray(R"({"reply":5})");
    QTest::newRow("number title") << QByteArray(R"({"title":5})");
    // An unknown status word falls back to open, but a status that is no text at all throws.
    QTest::newRow("number status") << QByteArray(R"({"status":2})");
    QTest::newRow("text created_at") << QByteArray(R"({"created_at":"1700000000"})");
    QTest::newRow("text user_unread") << QByteArray(R"({"user_unread":"2"})");
    // A bad field inside one message makes the whole ticket fail; the message is not just left
    // out.
    QTest::newRow("message with text ticket_id") << QByteArray(R"({"messages":[{"ticket_id":"1"}]})");
    QTest::newRow("message with number content") << QByteArray(R"({"messages":[{"content":1}]})");
}

void TestTicketRecords::ticketFailures()
{
    QFETCH(QByteArray, object);
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, SupportTicket::fromJson(json(object.constData())));
}

void TestTicketRecords::ticketMessages_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("firstIsStaff");
    QTest::newRow("missing") << QByteArray(R"({})") << 0 << false;
    // Messages that are no list read as an empty list and do not throw.
    QTest::newRow("not a list") << QByteArray(R"({"messages":{"id":1}})") << 0 << false;
    // The text entry is skipped, so one message is left. Its is_staff is the number 1, which does
    // not count as true.
    QTest::newRow("text and object") << QByteArray(R"({"messages":["hi",{"id":2,"is_staff":1}]})") << 1 << false;
    // Only a JSON true marks staff. The text "true" gives false without an exception, and the
    // message is kept.
    QTest::newRow("staff") << QByteArray(R"({"messages":[{"is_staff":true},{"is_staff":"true"}]})") << 2 << true;
}

void TestTicketRecords::ticketMessages()
{
    QFETCH(QByteArray, object);
    QFETCH(int, count);
    QFETCH(bool, firstIsStaff);
    const SupportTicket ticket = SupportTicket::fromJson(json(object.constData()));
    // A failed QCOMPARE returns from the function, so the lines below index the list only when its
    // size equals count.
    QCOMPARE(ticket.messages.size(), count);
    if (count > 0) QCOMPARE(ticket.messages[0].isStaff, firstIsStaff);
    if (count > 1) QVERIFY(!ticket.messages[1].isStaff);
}

void TestTicketRecords::timeRounding_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("rounded");   // tickets: nearest millisecond
    QTest::addColumn<qint64>("truncated"); // forum records
    // The fraction is 7.8125 milliseconds: rounding gives 8, cutting gives 7. It is 1/128 of a
    // second, which a double holds exactly even next to 1700000000.
    QTest::newRow("7.8125 ms past") << 1700000000.0078125 << qint64(1700000000008) << qint64(1700000000007);
    // 1.0005 seconds are 1000.5 milliseconds. The half goes up to 1001 for tickets and is cut to
    // 1000 for forum records.
    QTest::newRow("half a millisecond") << 1.0005 << qint64(1001) << qint64(1000);
    // -0.0025 seconds are -2.5 milliseconds. Rounding moves the half away from zero to -3, and
    // cutting moves towards zero to -2, so it is not a floor.
    QTest::newRow("negative half away from zero") << -0.0025 << qint64(-3) << qint64(-2);
    QTest::newRow("whole") << 1700000000.0 << qint64(1700000000000) << qint64(1700000000000);
}

void TestTicketRecords::timeRounding()
{
    QFETCH(double, seconds);
    QFETCH(qint64, rounded);
    QFETCH(qint64, truncated);
    const OvJson value(seconds);
    // The helper is checked directly first and then through a ticket below, which shows that the
    // ticket reader uses the same rounding.
    QCOMPARE(_toDateTime(&value).toMSecsSinceEpoch(), rounded);
    // Built as an object and not from JSON text, so the double reaches the reader without being
    // printed and parsed again.
    OvJson ticket = OvJson::object();
    ticket["created_at"] = seconds;
    QCOMPARE(SupportTicket::fromJson(ticket).createdAt.toMSecsSinceEpoch(), rounded);
    QCOMPARE(forum_time::fromSecondsValue(&value).toMSecsSinceEpoch(), truncated);
}

void TestTicketRecords::punishment_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("expiresMs"); // -1: permanent
    QTest::addColumn<bool>("active");

    // There is no expires_at key at all here; the next row sends it as null. Both mean permanent.
    // The null revoked_at is accepted too.
    QTest::newRow("permanent ban")
        << QByteArray(
               R"({"id":3,"kind":"ban","reason":"spam","active":true,"uid":10001,"issued_by":10000,"created_at":1700000000,
            "revoked_at":null})")
        << "ban" << qint64(-1) << true;
    QTest::newRow("expires null") << QByteArray(R"({"kind":"mute","expires_at":null,"active":true})") << "mute"
                                  << qint64(-1) << true;
    // 1700003600.0005 seconds end in half a millisecond, which rounds up to 1700003600001, the
    // same rule as for ticket times.
    QTest::newRow("timed mute") << QByteArray(R"({"kind":"mute","expires_at":1700003600.0005,"active":true})") << "mute"
                                << qint64(1700003600001) << true;
    // As with is_staff, the text "true" is no boolean and reads as false without throwing.
    QTest::newRow("active as text") << QByteArray(R"({"kind":"warn","active":"true"})") << "warn" << qint64(-1)
                                    << false;
    // The missing active key reads as false, so an unknown kind without it becomes an inactive
    // warning.
    QTest::newRow("unknown kind") << QByteArray(R"({"kind":"suspend"})") << "warn" << qint64(-1) << false;
}

void TestTicketRecords::punishment()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, kind);
    QFETCH(qint64, expiresMs);
    QFETCH(bool, active);
    const Punishment p = Punishment::fromJson(json(object.constData()));
    QCOMPARE(wireText(p.kind), kind);
    // Folds the optional into one number for the table, with -1 standing for an unset expiry.
    QCOMPARE(p.expiresAt ? p.expiresAt->toMSecsSinceEpoch() : qint64(-1), expiresMs);
    QCOMPARE(p.active, active);
}

void TestTicketRecords::punishmentFailures_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::newRow("text created_at") << QByteArray(R"({"created_at":"1700000000"})");
    // revoked_at may be null, as the permanent ban shows, but a text throws.
    QTest::newRow("text revoked_at") << QByteArray(R"({"revoked_at":"x"})");
    QTest::newRow("text expires_at") << QByteArray(R"({"expires_at":"1700000000"})");
    QTest::newRow("text uid") << QByteArray(R"({"uid":"1"})");
    QTest::newRow("text issued_by") << QByteArray(R"({"issued_by":"1"})");
    QTest::newRow("number reason") << QByteArray(R"({"reason":1})");
    QTest::newRow("text id") << QByteArray(R"({"id":"3"})");
}

void TestTicketRecords::punishmentFailures()
{
    QFETCH(QByteArray, object);
    QVERIFY_THROWS_EXCEPTION(OvJson::exception, Punishment::fromJson(json(object.constData())));
}

ORVANE_TEST_GUILESS_MAIN(TestTicketRecords)
#include "tst_models_ticket_records.moc"
