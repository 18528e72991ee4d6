// Who is typing in a conversation: typing packets of the event stream applied
// to one room's entries (other rooms, the user's own uid and malformed packets
// change nothing; an older packet never replaces a newer one), the 5 s sweep,
// and the entries of one scope in arrival order.
#include "chat/typing_tracker.h"
#include "support/test_registry.h"

#include <QtTest>

namespace {

// The room the tracker is asked about in most tests. Packets naming another room, such as U8, must
// leave it untouched.
const QString kTypingRoom = QStringLiteral("U7");
constexpr qint64 kSelf = 1;

// The text has to be valid JSON, since it is parsed here. The bad packets in this file are
// therefore valid JSON with missing fields, wrong types or values out of range.
ChatWsEvent typingEvent(const char* type, const char* json)
{
    return ChatWsEvent{QString::fromLatin1(type), OvJson::parse(json)};
}

// A moment ms after a fixed instant. Tests hand these to onEvent() and sweep() as the current
// time, so five seconds pass without waiting.
QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + ms, Qt::UTC);
}

// Joins the entries as uid:scope in the tracker's own order, so one comparison checks content and
// order. An empty tracker gives an empty string.
QString keysOf(const TypingTracker& tracker)
{
    QStringList keys;
    for (const TypingStatus& status : tracker.entries())
        keys << status.compositeKey();
    return keys.join(u' ');
}

} // namespace

class TestChatTypingTracker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onePacket_data();
    void onePacket();
    void olderPacketDoesNotReplaceNewer();
    void stopWithoutEntryChangesNothing();
    void sweepRemovesSilentTypers();
    void scopesAreKeptApart();
};

// An empty keys column means the packet must be ignored. The first four rows are accepted and the
// others each break one condition.
void TestChatTypingTracker::onePacket_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("keys");

    QTest::newRow("start") << "typing.start"
                           << R"({"room_id":"U7","uid":7,"scope":"typing","ts":5})"
                           << "7:typing";
    // ts is missing here too, so neither field is required.
    QTest::newRow("no scope means typing") << "typing.start"
                                           << R"({"room_id":"U7","uid":7})"
                                           << "7:typing";
    // 7.9 becomes 7 and is not rounded to 8.
    QTest::newRow("uid as a double is truncated") << "typing.start"
                                                  << R"({"room_id":"U7","uid":7.9})"
                                                  << "7:typing";
    QTest::newRow("uploading") << "typing.start"
                               << R"({"room_id":"U7","uid":7,"scope":"uploading","progress":0.4})"
                               << "7:uploading";
    QTest::newRow("another room") << "typing.start"
                                  << R"({"room_id":"U8","uid":7})"
                                  << "";
    QTest::newRow("own uid") << "typing.start"
                             << R"({"room_id":"U7","uid":1})"
                             << "";
    QTest::newRow("no uid") << "typing.start"
                            << R"({"room_id":"U7"})"
                            << "";
    QTest::newRow("uid as text") << "typing.start"
                                 << R"({"room_id":"U7","uid":"7"})"
                                 << "";
    // A missing scope falls back to typing, but one of the wrong type drops the whole packet.
    QTest::newRow("scope not text") << "typing.start"
                                    << R"({"room_id":"U7","uid":7,"scope":3})"
                                    << "";
    QTest::newRow("ts not a number") << "typing.start"
                                     << R"({"room_id":"U7","uid":7,"ts":"now"})"
                                     << "";
    // 1e300 fits no 64-bit integer, and converting such a double is undefined in C++, so the range
    // has to be checked before the cast.
    QTest::newRow("uid out of range") << "typing.start"
                                      << R"({"room_id":"U7","uid":1e300})"
                                      << "";
    QTest::newRow("ts out of range") << "typing.start"
                                     << R"({"room_id":"U7","uid":7,"ts":-1e300})"
                                     << "";
    // progress is optional, yet a bad value rejects the packet even for the typing scope.
    QTest::newRow("progress not a number") << "typing.start"
                                           << R"({"room_id":"U7","uid":7,"progress":"x"})"
                                           << "";
    QTest::newRow("no room") << "typing.start"
                             << R"({"uid":7})"
                             << "";
    // The same data is accepted under typing.start, so the type alone decides here.
    QTest::newRow("not a typing packet") << "message.read"
                                         << R"({"room_id":"U7","uid":7})"
                                         << "";
    QTest::newRow("data not an object") << "typing.start"
                                        << R"([1,2])"
                                        << "";
}

void TestChatTypingTracker::onePacket()
{
    QFETCH(QString, type);
    QFETCH(QString, json);
    QFETCH(QString, keys);
    TypingTracker tracker;
    // The tracker is new for each row, so the return value must be true exactly when the packet
    // left an entry.
    const bool changed = tracker.onEvent(typingEvent(qPrintable(type), qPrintable(json)), kTypingRoom, kSelf, at(0));
    QCOMPARE(keysOf(tracker), keys);
    QCOMPARE(changed, !keys.isEmpty());
}

// Two times are at work: ts inside the packet decides which packet is newer, while the time passed
// to onEvent() is stored as receivedAt.
void TestChatTypingTracker::olderPacketDoesNotReplaceNewer()
{
    TypingTracker tracker;
    QVERIFY(tracker.onEvent(typingEvent("typing.start", R"({"room_id":"U7","uid":7,"ts":2000})"), kTypingRoom, kSelf,
                            at(0)));
    // Older than the stored entry: ignored, its received time stays.
    QVERIFY(!tracker.onEvent(typingEvent("typing.start", R"({"room_id":"U7","uid":7,"ts":1000})"), kTypingRoom, kSelf,
                             at(3000)));
    QCOMPARE(tracker.entries().at(0).receivedAt, at(0));
    // A newer one replaces it.
    QVERIFY(tracker.onEvent(typingEvent("typing.start", R"({"room_id":"U7","uid":7,"ts":3000})"), kTypingRoom, kSelf,
                            at(3000)));
    // The newer packet takes the place of the entry with the same uid and scope; it does not add a
    // second one.
    QCOMPARE(tracker.entries().size(), 1);
    QCOMPARE(tracker.entries().at(0).receivedAt, at(3000));
}

void TestChatTypingTracker::stopWithoutEntryChangesNothing()
{
    TypingTracker tracker;
    // The return value reports a change, so a stop that finds nothing to remove gives false, and
    // the same stop after a start gives true.
    QVERIFY(!tracker.onEvent(typingEvent("typing.stop", R"({"room_id":"U7","uid":7})"), kTypingRoom, kSelf, at(0)));
    QVERIFY(tracker.onEvent(typingEvent("typing.start", R"({"room_id":"U7","uid":7})"), kTypingRoom, kSelf, at(0)));
    QVERIFY(tracker.onEvent(typingEvent("typing.stop", R"({"room_id":"U7","uid":7})"), kTypingRoom, kSelf, at(10)));
    QVERIFY(tracker.isEmpty());
}

void TestChatTypingTracker::sweepRemovesSilentTypers()
{
    TypingTracker tracker;
    tracker.onEvent(typingEvent("typing.start", R"({"room_id":"U7","uid":7})"), kTypingRoom, kSelf, at(0));
    QVERIFY(!tracker.sweep(at(5000))); // exactly 5 s: still there
    // A repeated start keeps the entry alive.
    tracker.onEvent(typingEvent("typing.start", R"({"room_id":"U7","uid":7})"), kTypingRoom, kSelf, at(4000));
    // 6000 ms after the first start but only 2000 ms after the repeated one, so the entry stays
    // only because the repeat renewed its received time.
    QVERIFY(!tracker.sweep(at(6000)));
    // 9001 - 4000 = 5001 ms of silence, the first millisecond past the limit.
    QVERIFY(tracker.sweep(at(9001)));
    QVERIFY(tracker.isEmpty());
    // The sweep has already emptied the tracker, so clear() has nothing to change and says so.
    QVERIFY(!tracker.clear());
}

void TestChatTypingTracker::scopesAreKeptApart()
{
    const QString group = QStringLiteral("G3");
    TypingTracker tracker;
    tracker.onEvent(typingEvent("typing.start", R"({"room_id":"G3","uid":9,"scope":"uploading","progress":0.5})"),
                    group, kSelf, at(0));
    tracker.onEvent(typingEvent("typing.start", R"({"room_id":"G3","uid":8})"), group, kSelf, at(1));
    // Uid 9 already has an uploading entry. Entries are keyed by uid and scope together, so this
    // start adds a second one beside it.
    tracker.onEvent(typingEvent("typing.start", R"({"room_id":"G3","uid":9})"), group, kSelf, at(2));
    // Arrival order, not uid order: 9 came at 0 ms, 8 at 1 ms and 9 again at 2 ms.
    QCOMPARE(keysOf(tracker), QStringLiteral("9:uploading 8:typing 9:typing"));
    const QList<TypingStatus> typing = tracker.statuses(QStringLiteral("typing"));
    QCOMPARE(typing.size(), 2);
    QCOMPARE(typing.at(0).uid, 8);
    QCOMPARE(typing.at(1).uid, 9);
    // The 0.5 belongs to uid 9's uploading entry; uid 8's typing entry has no progress, which is
    // kept distinct from a progress of 0.
    QVERIFY(!typing.at(0).progress);
    QCOMPARE(tracker.statuses(QStringLiteral("uploading")).at(0).progress, std::optional<double>(0.5));
    // A group room id given as a number is read as text.
    TypingTracker numeric;
    QVERIFY(
        numeric.onEvent(typingEvent("typing.start", R"({"room_id":42,"uid":9})"), QStringLiteral("42"), kSelf, at(0)));
}

ORVANE_TEST_GUILESS_MAIN(TestChatTypingTracker)
#include "tst_chat_typing_tracker.moc"
