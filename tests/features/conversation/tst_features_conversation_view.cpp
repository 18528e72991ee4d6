// The conversation screens' building blocks: message identity, route room
// ids, the keyed list model (an acknowledgement changes one row, never a
// reset), sender grouping and the read label, room time texts, badges, the
// failed-messages count, the chat shell's sidebar rules, and chat-list rows
// that mix Latin, CJK and emoji without clipping a descender.
#include "base/app_localizations.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_shell_screen.h"
#include "features/conversation/conversation_keys.h"
#include "features/conversation/conversation_screens.h"
#include "features/conversation/failed_messages_bar.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/room_list_model.h"
#include "features/conversation/room_tile_delegate.h"
#include "features/conversation/room_time_format.h"
#include "models/settings_service.h"
#include "shell/app_theme.h"
#include "shell/route_screen_registry.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"
#include "support/ui_probes.h"
#include "ui/font_chain.h"
#include "ui/kit_style.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <cstdlib>

using namespace ConversationKeys;

namespace {

// The key serves as id, client id and text at once, so the stable key of the message is the key
// itself and tests can compare plain letters. No server id is set; a test that needs one adds it.
// Times count from a fixed second, so the gap between two messages is exactly the difference of
// their seconds.
ChatMessage msg(const QString& key, qint64 sender = 2, qint64 seconds = 0)
{
    ChatMessage m;
    m.id = key;
    m.clientMid = key;
    m.senderUid = sender;
    m.text = key;
    m.timestamp = QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
    return m;
}

// All messages made here share one sender and one time, so they differ by key alone and follow
// each other within one sender group.
QList<ChatMessage> msgs(const QStringList& keys)
{
    QList<ChatMessage> out;
    for (const QString& k : keys)
        out << msg(k);
    return out;
}

using uiprobe::en;

} // namespace

// Most tests run from a table: the _data slot fills the rows and the slot of the same name runs
// once for each. The model tests first bring the model to its start state, then attach signal
// spies, then make one change, so the counts cover that change only. Widget and delegate tests use
// the settings file set up in initTestCase.
class TestFeaturesConversationView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stableKey_data();
    void stableKey();
    void newlyAppended_data();
    void newlyAppended();
    void routeRoomId_data();
    void routeRoomId();
    void clientMidIsIncreasing();
    void modelDiff_data();
    void modelDiff();
    void ackChangesOneRow();
    void roomChangeTouchesOnlyItsRows_data();
    void roomChangeTouchesOnlyItsRows();
    void senderGrouping_data();
    void senderGrouping();
    void readLabelOnNewestReadOwnMessage();
    void followedRowsAnswerAsAFreshList_data();
    void followedRowsAnswerAsAFreshList();
    void roomTime_data();
    void roomTime();
    void badgeAndFailedCount_data();
    void badgeAndFailedCount();
    void pinnedSectionRows();
    void roomRowsReachANewListInPlace_data();
    void roomRowsReachANewListInPlace();
    void sidebarResizeRules();
    void refusedRouteRoomOpensNothing();
    void themeFontFallsBackToCjkAndEmoji();
    void previewRowKeepsEveryPixel_data();
    void previewRowKeepsEveryPixel();
    void recalledNewestMessageIsNamedInTheList();

private:
    // Holds the settings file. As a member it outlives every test slot and is deleted together
    // with the test object.
    QTemporaryDir m_dir;
};

// Runs before the other slots. The settings service is a process-wide instance, so it is pointed
// at a temporary file first; otherwise the sidebar test would write to the user's real
// preferences.
void TestFeaturesConversationView::initTestCase()
{
    SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("preferences.json")));
}

void TestFeaturesConversationView::stableKey_data()
{
    QTest::addColumn<QString>("clientMid");
    QTest::addColumn<qint64>("mid");
    QTest::addColumn<QString>("expected");
    QTest::newRow("client id wins") << "c17" << qint64(42) << "c17";
    QTest::newRow("server id as text") << "" << qint64(42) << "42";
    // -1 stands for "no server id" in this table; the test then leaves the field unset rather than
    // storing -1.
    QTest::newRow("local id") << "" << qint64(-1) << "local-1";
}

void TestFeaturesConversationView::stableKey()
{
    QFETCH(QString, clientMid);
    QFETCH(qint64, mid);
    QFETCH(QString, expected);
    ChatMessage m;
    // The local id is set in every row, and the other two only when given. This shows the order of
    // choice: client id, then server id as text, then local id. With client id c17 and server id
    // 42 the key is c17.
    m.id = QStringLiteral("local-1");
    if (!clientMid.isEmpty()) m.clientMid = clientMid;
    if (mid >= 0) m.mid = mid;
    QCOMPARE(chatMessageStableKey(m), expected);
}

void TestFeaturesConversationView::newlyAppended_data()
{
    QTest::addColumn<QStringList>("previous");
    QTest::addColumn<QStringList>("next");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one appended") << QStringList{"a", "b"} << QStringList{"a", "b", "c"} << QStringList{"c"};
    // A first load is not an arrival: with nothing before it, no key counts as new although both
    // rows are.
    QTest::newRow("first load") << QStringList{} << QStringList{"a", "b"} << QStringList{};
    QTest::newRow("prepended") << QStringList{"b"} << QStringList{"a", "b"} << QStringList{};
    // "c" stands at the end and is new, but the list no longer begins as it did, so this is taken
    // for another list and nothing is reported.
    QTest::newRow("changed beginning") << QStringList{"a", "b"} << QStringList{"x", "b", "c"} << QStringList{};
    // Both lists start with the one old key. ten gets n0 to n9, which is 10 new keys, and eleven
    // gets n0 to n10, which is 11, so the two rows lie on either side of the limit.
    QStringList ten{"a"};
    QStringList eleven{"a"};
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("n%1").arg(i);
    for (int i = 0; i < 11; ++i)
        eleven << QStringLiteral("n%1").arg(i);
    QTest::newRow("ten appended") << QStringList{"a"} << ten << ten.mid(1);
    // One more than the limit gives an empty set, not the first ten: a large batch is treated like
    // a load and not as single arrivals.
    QTest::newRow("eleven appended") << QStringList{"a"} << eleven << QStringList{};
}

void TestFeaturesConversationView::newlyAppended()
{
    QFETCH(QStringList, previous);
    QFETCH(QStringList, next);
    QFETCH(QStringList, expected);
    // The result is a set, so the table's order of expected keys carries no meaning.
    const QSet<QString> keys = newlyAppendedMessageKeys(msgs(previous), msgs(next));
    QCOMPARE(keys, QSet<QString>(expected.begin(), expected.end()));
}

void TestFeaturesConversationView::routeRoomId_data()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("expected"); // empty: refused
    // A number without a letter is read as a private room, so 42 and U42 lead to the same place.
    QTest::newRow("bare number") << "42"
                                 << "U42";
    QTest::newRow("private") << "U5"
                             << "U5";
    QTest::newRow("group") << "G7"
                           << "G7";
    // The whole parameter must match. A valid beginning such as U5 does not save it, and the rest
    // is not cut off.
    QTest::newRow("path characters") << "U5/../x"
                                     << "";
    QTest::newRow("letters") << "abc"
                             << "";
    QTest::newRow("lower case") << "u5"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("letter only") << "G"
                                 << "";
}

void TestFeaturesConversationView::routeRoomId()
{
    QFETCH(QString, param);
    QFETCH(QString, expected);
    // A refusal comes back as no value and is turned into an empty string here, to match the
    // table's way of writing it.
    QCOMPARE(roomIdFromRouteParam(param).value_or(QString()), expected);
}

// Two ids made one right after the other must still rise, even if the clock has not moved between
// the calls.
void TestFeaturesConversationView::clientMidIsIncreasing()
{
    const QString a = makeClientMid();
    const QString b = makeClientMid();
    QVERIFY(a.startsWith(u'c') && b.startsWith(u'c'));
    // The digits after the leading c are compared as numbers, not as text.
    QVERIFY(b.mid(1).toLongLong() > a.mid(1).toLongLong());
    // Microseconds since the epoch: 16 digits for the years ahead.
    QCOMPARE(a.size(), 17);
}

void TestFeaturesConversationView::modelDiff_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("resets");
    using C = MessageListModel::Change;
    // Filling an empty model counts as an append and goes without a reset.
    QTest::newRow("first rows") << QStringList{} << QStringList{"a", "b"} << int(C::append) << 0;
    QTest::newRow("append") << QStringList{"a", "b"} << QStringList{"a", "b", "c"} << int(C::append) << 0;
    QTest::newRow("prepend") << QStringList{"b", "c"} << QStringList{"a", "b", "c"} << int(C::prepend) << 0;
    // Rows may be added at both ends in one call, as long as the old rows stay together in the
    // middle.
    QTest::newRow("both ends") << QStringList{"b"} << QStringList{"a", "b", "c"} << int(C::prependAndAppend) << 0;
    QTest::newRow("same list") << QStringList{"a", "b"} << QStringList{"a", "b"} << int(C::none) << 0;
    // Here the model gets only the two lists and no steps, so a row missing from the middle leads
    // to a reset. The same removal told as a step in roomChangeTouchesOnlyItsRows is done in
    // place.
    QTest::newRow("removed row") << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << int(C::reset) << 1;
    QTest::newRow("reordered") << QStringList{"a", "b"} << QStringList{"b", "a"} << int(C::reset) << 1;
}

void TestFeaturesConversationView::modelDiff()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, change);
    QFETCH(int, resets);
    MessageListModel model;
    model.setMessages(msgs(before));
    // Attached after the first fill, so only the second call can raise the count.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(int(model.setMessages(msgs(after))), change);
    QCOMPARE(reset.count(), resets);
    QCOMPARE(model.rowCount(), after.size());
    // Key to row and row to key are both checked, since the lookup has to follow the rows when
    // they shift after a prepend.
    for (int i = 0; i < after.size(); ++i) {
        QCOMPARE(model.keyAt(i), after[i]);
        QCOMPARE(model.rowOfKey(after[i]), i);
    }
}

// Each row tells how many signals one room change may cause and which rows are redrawn. A row
// whose upper neighbour changed has to be redrawn, because whether it starts a sender group
// depends on that neighbour.
void TestFeaturesConversationView::roomChangeTouchesOnlyItsRows_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("resets");
    QTest::addColumn<int>("inserts");
    QTest::addColumn<int>("removals");
    QTest::addColumn<QList<int>>("touchedRows");
    using C = MessageListModel::Change;
    QTest::newRow("one at the end") << 0 << QStringList{"a", "b", "c", "d"} << int(C::append) << 0 << 1 << 0
                                    << QList<int>{};
    // The old first row "a" now has "z" above it. It is redrawn at its new place, row 2, and no
    // other old row is.
    QTest::newRow("older rows on top") << 1 << QStringList{"y", "z", "a", "b", "c"} << int(C::prepend) << 0 << 1 << 0
                                       << QList<int>{2};
    QTest::newRow("one row changed") << 2 << QStringList{"a", "b", "c"} << int(C::rowsChanged) << 0 << 0 << 0
                                     << QList<int>{1};
    // After "b" goes, "c" moves up to row 1 and has "a" above it, so that row is redrawn.
    QTest::newRow("one row removed") << 3 << QStringList{"a", "c"} << int(C::rowsChanged) << 0 << 0 << 1
                                     << QList<int>{1};
    QTest::newRow("replaced as a whole") << 4 << QStringList{"q"} << int(C::reset) << 1 << 0 << 0 << QList<int>{};
    // A second message with a server id already shown adds no row, so the change is none and no
    // signal is sent.
    QTest::newRow("a server id shown twice")
        << 5 << QStringList{"a", "b", "c"} << int(C::none) << 0 << 0 << 0 << QList<int>{};
    // The insertion is carried out first and the mismatch found after it, so one insert and one
    // reset are both counted.
    QTest::newRow("out of step") << 6 << QStringList{"a", "c", "d"} << int(C::reset) << 1 << 1 << 0 << QList<int>{};
    QTest::newRow("oldest rows cut") << 7 << QStringList{"c"} << int(C::rowsChanged) << 0 << 0 << 1 << QList<int>{0};
    // Nothing stands below the removed row, so no row is left to redraw.
    QTest::newRow("newest row removed") << 8 << QStringList{"a", "b"} << int(C::rowsChanged) << 0 << 0 << 1
                                        << QList<int>{};
    // "d" comes in and "a" goes out, each with its own signal. "b" is the first row now and has
    // lost its upper neighbour, so row 0 is redrawn.
    QTest::newRow("one in, oldest out") << 9 << QStringList{"b", "c", "d"} << int(C::rowsChanged) << 0 << 1 << 1
                                        << QList<int>{0};
}

void TestFeaturesConversationView::roomChangeTouchesOnlyItsRows()
{
    QFETCH(int, operation);
    QFETCH(QStringList, after);
    QFETCH(int, change);
    QFETCH(int, resets);
    QFETCH(int, inserts);
    QFETCH(int, removals);
    QFETCH(QList<int>, touchedRows);
    QList<ChatMessage> room = msgs({"a", "b", "c"});
    // The server ids become 100, 101 and 102, so the twin in operation 5 can share 101 with "b".
    for (qsizetype i = 0; i < room.size(); ++i)
        room[i].mid = 100 + i;
    MessageListModel model;
    model.setRoomMessages(room);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    RoomChange step;
    step.roomId = QStringLiteral("U2");
    // The model is given both the steps and the room as it stands afterwards. Each case below
    // therefore changes now and describes the same change as steps; only operation 6 lets the two
    // disagree.
    QList<ChatMessage> now = room;
    switch (operation) {
    case 0:
        now << msg("d");
        // A step gives the kind, the first index, the number of messages and the messages
        // themselves. Index 3 is the end of a room of three.
        step.steps << RoomChange::Step{RoomChange::Kind::inserted, 3, 1, {msg("d")}};
        break;
    case 1:
        now = msgs({"y", "z"}) + now;
        step.steps << RoomChange::Step{RoomChange::Kind::inserted, 0, 2, msgs({"y", "z"})};
        break;
    case 2:
        // Only the text changes. Id and client id stay, so the model knows the row again and
        // reports a change in place.
        now[1].text = QStringLiteral("edited");
        step.steps << RoomChange::Step{RoomChange::Kind::changed, 1, 1, {now[1]}};
        break;
    case 3:
        now.removeAt(1);
        step.steps << RoomChange::Step{RoomChange::Kind::removed, 1, 1, {}};
        break;
    case 4:
        now = msgs({"q"});
        step.steps << RoomChange::Step{RoomChange::Kind::reset, 0, 0, {}};
        break;
    case 5: {
        // The room holds two messages of server id 101; the list shows them once.
        ChatMessage twin = msg("b2");
        twin.mid = 101;
        twin.timestamp = now[1].timestamp;
        // The twin goes in directly behind "b", so the room holds four messages while the list
        // keeps three rows.
        now.insert(2, twin);
        step.steps << RoomChange::Step{RoomChange::Kind::inserted, 2, 1, {twin}};
        break;
    }
    case 6:
        // The steps say "d at the end", but the room also lost "b" unreported.
        now = msgs({"a", "c", "d"});
        // Following this step from a, b, c gives four rows, but the room has three. The model has
        // to notice and take the room as it is.
        step.steps << RoomChange::Step{RoomChange::Kind::inserted, 3, 1, {msg("d")}};
        break;
    case 7:
        now = now.mid(2);
        step.steps << RoomChange::Step{RoomChange::Kind::removed, 0, 2, {}};
        break;
    case 8:
        now.removeLast();
        step.steps << RoomChange::Step{RoomChange::Kind::removed, 2, 1, {}};
        break;
    case 9:
        // A long room's trim: the new message at the end, then the oldest cut.
        now = now.mid(1) << msg("d");
        // The steps are applied in order and each index counts in the list as the steps before it
        // left it. "d" goes to index 3 while "a" is still there; with the removal first, the end
        // would be index 2.
        step.steps << RoomChange::Step{RoomChange::Kind::inserted, 3, 1, {msg("d")}}
                   << RoomChange::Step{RoomChange::Kind::removed, 0, 1, {}};
        break;
    }
    const MessageListModel::Applied applied = model.applyRoomChange(step, now);
    QCOMPARE(int(applied.change), change);
    QCOMPARE(reset.count(), resets);
    QCOMPARE(inserted.count(), inserts);
    QCOMPARE(removed.count(), removals);
    // Takes the first row of each dataChanged signal, in the order sent. Two signals for the same
    // row would show up as two entries and fail the comparison.
    QList<int> touched;
    for (const QList<QVariant>& signal : std::as_const(changed))
        touched << signal.at(0).value<QModelIndex>().row();
    QCOMPARE(touched, touchedRows);
    QCOMPARE(model.rowCount(), after.size());
    for (int i = 0; i < after.size(); ++i) {
        QCOMPARE(model.keyAt(i), after[i]);
        QCOMPARE(model.rowOfKey(after[i]), i);
    }
    // Keys of rows that went are not found any more.
    for (const ChatMessage& message : std::as_const(room)) {
        // The id can stand for the key here because msg() makes them equal. A removed row has to
        // leave the lookup as well, or its key would point at a row that now belongs to another
        // message.
        if (!after.contains(message.id)) QCOMPARE(model.rowOfKey(message.id), -1);
    }
    // The appended keys are checked for the plain append only; the other operations check rows and
    // signals.
    if (operation == 0) QCOMPARE(applied.appendedKeys, QSet<QString>{QStringLiteral("d")});
}

void TestFeaturesConversationView::ackChangesOneRow()
{
    MessageListModel model;
    QList<ChatMessage> list = msgs({"a", "b", "c"});
    // The last message starts as our own and unsent, without a server id, as it is before the
    // acknowledgement arrives.
    list[2].status = MessageStatus::pending;
    list[2].isMe = true;
    model.setMessages(list);
    // The revision is kept to show below that the acknowledged row gets a different one. Without
    // that, a layout cached for the pending state could be used again.
    const quint64 revision = model.revisionAt(2);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The acknowledgement gives the server id; the client id keeps the row.
    list[2] = list[2].copyWith({.id = QStringLiteral("900"), .mid = 900, .status = MessageStatus::sent});
    // The id turns from "c" into "900", but the client id is still "c" and decides the stable key.
    // So the model sees the same row with new contents, not one row removed and another added.
    QCOMPARE(model.setMessages(list), MessageListModel::Change::rowsChanged);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 2);
    QVERIFY(model.revisionAt(2) != revision);
    QCOMPARE(model.messageAt(2).status, MessageStatus::sent);
    // A failure code alone changes the row too.
    list[2] = list[2].copyWith({.status = MessageStatus::failed, .ackError = QStringLiteral("send.rejected")});
    // This step only sets up the failed state and sends signals of its own, which is why the spy
    // is cleared before the call that is measured.
    model.setMessages(list);
    // Status and text stay as they were and only the error code differs, so the model has to
    // include that field when it compares two messages.
    list[2] = list[2].copyWith({.ackError = QStringLiteral("rate_limited")});
    changed.clear();
    QCOMPARE(model.setMessages(list), MessageListModel::Change::rowsChanged);
    QCOMPARE(changed.count(), 1);
}

void TestFeaturesConversationView::senderGrouping_data()
{
    QTest::addColumn<qint64>("secondSender");
    QTest::addColumn<qint64>("gapSeconds");
    QTest::addColumn<bool>("startsGroup");
    // The limit is five minutes and is not part of the group: 299 seconds still continue it, 300
    // start a new one.
    QTest::newRow("4:59 later") << qint64(2) << qint64(299) << false;
    QTest::newRow("5:00 later") << qint64(2) << qint64(300) << true;
    // A different sender starts a group at any distance, here after only 10 seconds.
    QTest::newRow("other sender") << qint64(3) << qint64(10) << true;
}

void TestFeaturesConversationView::senderGrouping()
{
    QFETCH(qint64, secondSender);
    QFETCH(qint64, gapSeconds);
    QFETCH(bool, startsGroup);
    MessageListModel model;
    model.setMessages({msg("a", 2, 0), msg("b", secondSender, gapSeconds)});
    // The first row has no message above it and so starts a group in every table row.
    QVERIFY(model.startsGroupAt(0));
    QCOMPARE(model.startsGroupAt(1), startsGroup);
}

void TestFeaturesConversationView::readLabelOnNewestReadOwnMessage()
{
    MessageListModel model;
    QList<ChatMessage> list;
    // Makes two own messages with sequences 9 and 11 and server ids 109 and 111, so a peer
    // position of 10 falls between them.
    for (qint64 seq : {9, 11}) {
        ChatMessage m = msg(QStringLiteral("own%1").arg(seq), 1, seq);
        m.isMe = true;
        m.mid = 100 + seq;
        m.roomSeq = seq;
        list << m;
    }
    model.setMessages(list);
    model.setReadState(true, qint64(10), {});
    // Sequence 9 is within the position of 10 and 11 is not, so the label goes to the older of the
    // two rows.
    QCOMPARE(model.contextAt(0).readLabel, QStringLiteral("Read"));
    QVERIFY(model.contextAt(1).readLabel.isEmpty());
    // With the first argument false the label goes away although the position is the same.
    model.setReadState(false, qint64(10), {});
    QVERIFY(model.contextAt(0).readLabel.isEmpty());

    // Group: the newest read own message carries the count.
    model.setGroupRoom(true);
    // In a group the counts are given by server id and no single position is used. 111 has been
    // read by 0 people, so it cannot carry the label, and 109 shows its 3.
    model.setReadState(true, std::nullopt, {{109, 3}, {111, 0}});
    QCOMPARE(model.contextAt(0).readLabel, QStringLiteral("3 read"));
    QVERIFY(model.contextAt(1).readLabel.isEmpty());
}

namespace {

// A private room of 40 messages with rising server ids and room sequences
// (with room between them); every third is our own.
QList<ChatMessage> followedRoom()
{
    QList<ChatMessage> room;
    for (int i = 0; i < 40; ++i) {
        // Messages are 600 seconds apart, twice the grouping limit, so each row starts its own
        // group and adding or removing a neighbour changes no grouping.
        ChatMessage m = msg(QStringLiteral("k%1").arg(i), i % 3 == 0 ? 1 : 2, qint64(i) * 600);
        m.isMe = i % 3 == 0;
        // Server ids run 100, 102, up to 178 and leave the odd ones free for a message that fills
        // a gap later. Sequences run 2, 4, up to 80.
        m.mid = 100 + 2 * i;
        m.roomSeq = 2 * i + 2;
        room << m;
    }
    return room;
}

// A message for adding to followedRoom(). Server id and sequence both follow n: -6 to -1 give the
// ids 94 to 99, just below the room's first id of 100, and 300 gives 400, above all of them. Even
// numbers are our own messages.
ChatMessage followedMessage(int n)
{
    ChatMessage m = msg(QStringLiteral("n%1").arg(n), n % 2 == 0 ? 1 : 2, qint64(n) * 600);
    m.isMe = n % 2 == 0;
    m.mid = 100 + n;
    m.roomSeq = n;
    return m;
}

} // namespace

void TestFeaturesConversationView::followedRowsAnswerAsAFreshList_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("wholeIndex");
    const char* names[] = {"older page above",   "acknowledged own message", "recalled read anchor",
                           "cut at the top",     "cut at the bottom",        "removed in between",
                           "gap filled between", "live message and trim",    "two changes in one turn"};
    // Each of the nine operations runs twice, once with part of the index built and once with all
    // of it, which makes 18 rows. The order of the names must match the case numbers in the test.
    for (int operation = 0; operation < 9; ++operation) {
        QTest::addRow("%s, index from the bottom", names[operation]) << operation << false;
        QTest::addRow("%s, whole index", names[operation]) << operation << true;
    }
}

// The rows' keys, index, revisions and read label are kept up as the room
// changes: after each kind of change the list answers as a list given the
// room afresh would, and a row drawn before whose read label changed has a
// new revision (its cached layout is not used again).
void TestFeaturesConversationView::followedRowsAnswerAsAFreshList()
{
    QFETCH(int, operation);
    QFETCH(bool, wholeIndex);
    QList<ChatMessage> room = followedRoom();
    // Our newest message is still on its way (no server id yet).
    ChatMessage pending = msg(QStringLiteral("c-pending"), 1, 40 * 600);
    pending.isMe = true;
    pending.status = MessageStatus::pending;
    // The pending message becomes row 40, so the room has 41 rows before the change.
    room << pending;
    // Row 27 is our own with sequence 2 * 27 + 2 = 56, which is within 60. Our next one, row 30,
    // has sequence 62 and is unread.
    constexpr qint64 kPeerRead = 60; // our rows up to 27 are read; 27 carries the label
    MessageListModel model;
    model.setRoomMessages(room);
    model.setReadState(true, kPeerRead, {});
    // The newest rows were drawn; a question about a key near the bottom indexed only those.
    QHash<QString, QString> shownLabel;
    QHash<QString, quint64> shownRevision;
    // Rows 20 to 40 are asked for their context as drawing would do, and label and revision are
    // noted. Rows above 20 stay untouched, so the model also has rows that were never drawn.
    for (int row = 20; row < model.rowCount(); ++row) {
        shownLabel.insert(model.keyAt(row), model.contextAt(row).readLabel);
        shownRevision.insert(model.keyAt(row), model.revisionAt(row));
    }
    QCOMPARE(model.rowOfKey(QStringLiteral("k35")), 35);
    // A key that is in no row can be ruled out only by looking through all rows, so this question
    // completes the index.
    if (wholeIndex) QCOMPARE(model.rowOfKey(QStringLiteral("absent")), -1);
    QCOMPARE(model.readAnchorRow(), 27);

    RoomChange change;
    QList<ChatMessage> now = room;
    using Kind = RoomChange::Kind;
    switch (operation) {
    case 0: {
        QList<ChatMessage> older;
        // The six older messages push everything down by six: the label stays with the same
        // message, which moves from row 27 to row 33. Three of the new rows are our own but lie
        // above it, so they do not take the label.
        for (int n = -6; n < 0; ++n)
            older << followedMessage(n);
        now = older + now;
        change.steps << RoomChange::Step{Kind::inserted, 0, 6, older};
        break;
    }
    case 1:
        // With sequence 59 the acknowledged message is at once within the read position of 60. It
        // is the newest read message of our own, so the label jumps from row 27 to row 40, and row
        // 27 needs a new revision.
        now.last() = pending.copyWith({.mid = 200, .status = MessageStatus::sent, .roomSeq = 59});
        change.steps << RoomChange::Step{Kind::changed, 40, 1, {now.last()}};
        break;
    case 2:
        // The message that carries the label is recalled. The result is not written out here; the
        // fresh model below decides where the label belongs.
        now[27] = now[27].asTombstone();
        change.steps << RoomChange::Step{Kind::changed, 27, 1, {now[27]}};
        break;
    case 3:
        // Four rows above the label go, so the label's row number falls from 27 to 23 while its
        // message stays the same.
        now = now.mid(4);
        change.steps << RoomChange::Step{Kind::removed, 0, 4, {}};
        break;
    case 4:
        // Rows 26 to 40 go, 15 of 41, and with them the label's row and the pending message. Of
        // our rows that remain, row 24 with sequence 50 is the newest read one and takes the
        // label.
        now = now.mid(0, 26);
        change.steps << RoomChange::Step{Kind::removed, 26, 15, {}};
        break;
    case 5:
        // Rows 22 to 27 go, which removes our rows 24 and 27 together. The label falls back to row
        // 21, which had been drawn without one.
        now.remove(22, 6);
        change.steps << RoomChange::Step{Kind::removed, 22, 6, {}};
        break;
    case 6: {
        // Our own read message between rows 28 and 29: it carries the label now.
        ChatMessage gap = followedMessage(57);
        gap.isMe = true;
        gap.senderUid = 1;
        gap.roomSeq = 57;
        now.insert(29, gap);
        change.steps << RoomChange::Step{Kind::inserted, 29, 1, {gap}};
        break;
    }
    case 7: {
        const ChatMessage live = followedMessage(300);
        now = now.mid(3) << live;
        // Index 41 is the end of the room before the cut, so the insertion has to come first.
        // Three rows then leave at the top, and the label's row moves from 27 to 24.
        change.steps << RoomChange::Step{Kind::inserted, 41, 1, {live}} << RoomChange::Step{Kind::removed, 0, 3, {}};
        break;
    }
    case 8:
        // Two rows apart from each other change in one go, each with its own step. The label's row
        // 27 is between them and is not touched.
        now[24] = now[24].asTombstone();
        now[33] = now[33].copyWith({.text = QStringLiteral("edited")});
        change.steps << RoomChange::Step{Kind::changed, 24, 1, {now[24]}}
                     << RoomChange::Step{Kind::changed, 33, 1, {now[33]}};
        break;
    }
    const MessageListModel::Applied applied = model.applyRoomChange(change, now);
    // A reset would rebuild everything and make the comparison below pass without testing the
    // step-by-step upkeep.
    QVERIFY(applied.change != MessageListModel::Change::reset);

    // This model never sees the steps; it is given the final room and the same read position, and
    // its answers are the expected ones.
    MessageListModel fresh;
    fresh.setRoomMessages(now);
    fresh.setReadState(true, kPeerRead, {});
    QCOMPARE(model.rowCount(), fresh.rowCount());
    QCOMPARE(model.readAnchorRow(), fresh.readAnchorRow());
    // Goes from the bottom up, so the first lookups are for keys near the end, where a partly
    // built index already has entries. Starting at the top would ask for the farthest key first.
    for (int row = model.rowCount() - 1; row >= 0; --row) {
        const QString key = fresh.keyAt(row);
        QCOMPARE(model.keyAt(row), key);
        QCOMPARE(model.rowOfKey(key), row);
        const QString label = fresh.contextAt(row).readLabel;
        QCOMPARE(model.contextAt(row).readLabel, label);
        // Only rows that were drawn earlier and whose label differs now must have a new revision.
        // Rows with the same label may keep theirs, and that is not checked.
        if (shownLabel.contains(key) && shownLabel.value(key) != label)
            QVERIFY2(model.revisionAt(row) != shownRevision.value(key), qPrintable(key));
    }
    for (const ChatMessage& message : std::as_const(room)) {
        const QString key = chatMessageStableKey(message);
        // Looks up all keys of the old room and expects -1 for those the fresh model does not
        // have, so no stale entry may stay in the index.
        if (fresh.rowOfKey(key) < 0) QCOMPARE(model.rowOfKey(key), -1);
    }
}

void TestFeaturesConversationView::roomTime_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");
    // A Friday at noon. The roomTime slot builds the same moment again, so the two must be changed
    // together.
    const QDateTime now(QDate(2024, 5, 10), QTime(12, 0));
    QTest::newRow("same day") << QDateTime(QDate(2024, 5, 10), QTime(8, 30)) << "08:30";
    // Elapsed time decides, not the calendar day: 23.5 hours are less than a day, so the clock
    // time is shown although the date is the day before.
    QTest::newRow("23.5 hours") << QDateTime(QDate(2024, 5, 9), QTime(12, 30)) << "12:30";
    // 25 hours have passed, one full day, so the word replaces the clock time.
    QTest::newRow("one day") << QDateTime(QDate(2024, 5, 9), QTime(11, 0)) << "Yesterday";
    // Four days and three hours back is still within the week and gives the weekday.
    QTest::newRow("weekday") << QDateTime(QDate(2024, 5, 6), QTime(9, 0)) << "Mon";
    // Exactly seven days is already too far for a weekday, which would be the same as today's, and
    // gives month and day.
    QTest::newRow("seven days") << QDateTime(QDate(2024, 5, 3), QTime(12, 0)) << "05/03";
    // The year is left out even when it differs from the current one.
    QTest::newRow("previous year") << QDateTime(QDate(2023, 12, 31), QTime(12, 0)) << "12/31";
    // A time in the future, as a wrong clock may give, falls into the weekday form and causes no
    // error.
    QTest::newRow("two days ahead") << QDateTime(QDate(2024, 5, 12), QTime(12, 0)) << "Sun";
}

void TestFeaturesConversationView::roomTime()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    const QDateTime now(QDate(2024, 5, 10), QTime(12, 0));
    // The current time is passed in and not read from the clock, so the expected texts hold on any
    // day.
    QCOMPARE(formatRoomTime(time, now, en()), expected);
}

void TestFeaturesConversationView::badgeAndFailedCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("failedEn");
    QTest::addColumn<QString>("failedZh");
    // English needs its singular form for 1, while the Chinese text is the same for every number.
    QTest::newRow("1") << 1 << "1"
                       << "1 message not sent"
                       << "1 条未发出";
    QTest::newRow("2") << 2 << "2"
                       << "2 messages not sent"
                       << "2 条未发出";
    QTest::newRow("99") << 99 << "99"
                        << "99 messages not sent"
                        << "99 条未发出";
    // Only the badge is cut off above 99; the bar for failed messages goes on showing the full
    // count.
    QTest::newRow("100") << 100 << "99+"
                         << "100 messages not sent"
                         << "100 条未发出";
}

void TestFeaturesConversationView::badgeAndFailedCount()
{
    QFETCH(int, count);
    QFETCH(QString, badge);
    QFETCH(QString, failedEn);
    QFETCH(QString, failedZh);
    QCOMPARE(RoomTileDelegate::badgeText(count), badge);
    QCOMPARE(FailedMessagesBar::countTextFor(count, en()), failedEn);
    QCOMPARE(FailedMessagesBar::countTextFor(count, AppLocalizations::forKind(AppLocalizations::Kind::Zh)), failedZh);
    FailedMessagesBar bar;
    bar.setCount(0);
    QVERIFY(bar.isHidden());
}

void TestFeaturesConversationView::pinnedSectionRows()
{
    RoomListModel model;
    auto room = [](const QString& id, bool pinned) {
        ChatRoom r;
        r.id = id;
        r.name = id;
        r.isPinned = pinned;
        return r;
    };
    model.setRooms({room("U1", true), room("U2", false), room("G12", true)});
    // One header, two pinned rooms and one other make four rows.
    QCOMPARE(model.rowCount(), 4);
    QVERIFY(model.isHeader(0));
    QCOMPARE(model.roomAt(1)->id, QStringLiteral("U1"));
    // G12 is moved ahead of U2 because it is pinned, and the pinned rooms keep the order they had
    // in the list.
    QCOMPARE(model.roomAt(2)->id, QStringLiteral("G12"));
    QCOMPARE(model.roomAt(3)->id, QStringLiteral("U2"));
    model.setPinnedExpanded(false);
    // Folding hides the two pinned rooms but keeps the header, without which the section could not
    // be opened again: header and U2 remain.
    QCOMPARE(model.rowCount(), 2);
    model.setPinnedExpanded(true);
    model.setRooms({room("U2", false)});
    // With no pinned room left the header goes too, so row 0 is now a room.
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!model.isHeader(0));
    // Only the changed row is redrawn when the rooms stay the same.
    QList<ChatRoom> rooms{room("U2", false), room("U3", false)};
    model.setRooms(rooms);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Only the unread count differs, with the same ids in the same order, so one dataChanged is
    // enough and selection and scroll position are not disturbed by a reset.
    rooms[1].unreadCount = 7;
    model.setRooms(rooms);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(changed.count(), 1);
}

namespace {

// "U1 *U2 U3": rooms in list order, a star for a pinned one.
QList<ChatRoom> roomsOf(const QString& spec)
{
    QList<ChatRoom> rooms;
    // The id is taken by value because the star is cut off below.
    for (QString id : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        ChatRoom room;
        room.isPinned = id.startsWith(QLatin1Char('*'));
        if (room.isPinned) id.remove(0, 1);
        room.id = id;
        room.name = id;
        rooms.append(room);
    }
    return rooms;
}

// The rows as "header U1 U2".
QString rowsOf(const RoomListModel& model)
{
    QStringList rows;
    // The header is asked for first because roomAt() is read through a pointer and a header row
    // has no room of its own.
    for (int row = 0; row < model.rowCount(); ++row)
        rows << (model.isHeader(row) ? QStringLiteral("header") : model.roomAt(row)->id);
    return rows.join(QLatin1Char(' '));
}

} // namespace

// The three counts are numbers of signals, not of rows: neighbouring rows that go together count
// once. They are exact, so another way of reaching the same order changes them even when the final
// rows are right.
void TestFeaturesConversationView::roomRowsReachANewListInPlace_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("moves");
    QTest::addColumn<int>("insertions");
    QTest::addColumn<int>("removals");

    QTest::newRow("bottom room to the top") << "U1 U2 U3 U4"
                                            << "U4 U1 U2 U3"
                                            << "U4 U1 U2 U3" << 1 << 0 << 0;
    // U2 and then U3 are moved up, which leaves U1 in third place. That is two moves, although
    // moving U1 down once would give the same order.
    QTest::newRow("top room further down") << "U1 U2 U3 U4"
                                           << "U2 U3 U1 U4"
                                           << "U2 U3 U1 U4" << 2 << 0 << 0;
    QTest::newRow("same order") << "U1 U2 U3"
                                << "U1 U2 U3"
                                << "U1 U2 U3" << 0 << 0 << 0;
    QTest::newRow("new room on top") << "U1 U2"
                                     << "U3 U1 U2"
                                     << "U3 U1 U2" << 0 << 1 << 0;
    // U2 and U3 are next to each other and leave in one removal.
    QTest::newRow("rooms gone") << "U1 U2 U3 U4"
                                << "U1 U4"
                                << "U1 U4" << 0 << 0 << 1;
    // U2 moves to the front and the header is inserted above it; the room itself is moved and not
    // removed and added again.
    QTest::newRow("pinned: the header comes") << "U1 U2 U3"
                                              << "*U2 U1 U3"
                                              << "header U2 U1 U3" << 1 << 1 << 0;
    QTest::newRow("last pin undone: the header goes") << "*U2 U1"
                                                      << "U1 U2"
                                                      << "U1 U2" << 1 << 0 << 1;
    // Three moves put U4, U3 and U2 in their places, and U1 is then last without a move of its
    // own.
    QTest::newRow("reversed") << "U1 U2 U3 U4"
                              << "U4 U3 U2 U1"
                              << "U4 U3 U2 U1" << 3 << 0 << 0;
    // The header and U1 are neighbours and go in one removal, U3 in a second. U5 is inserted, and
    // U4 moves ahead of U2.
    QTest::newRow("everything at once") << "*U1 U2 U3 U4"
                                        << "U5 U4 U2"
                                        << "U5 U4 U2" << 1 << 1 << 2;
}

void TestFeaturesConversationView::roomRowsReachANewListInPlace()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, rows);
    QFETCH(int, moves);
    QFETCH(int, insertions);
    QFETCH(int, removals);
    RoomListModel model;
    model.setRooms(roomsOf(before));
    // The tester watches every signal and checks that the model agrees with itself in between, so
    // wrong indexes in a move or removal fail here even if the final rows are correct.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.setRooms(roomsOf(after));
    QCOMPARE(rowsOf(model), rows);
    // A reset would also end with the right rows, which is why its absence is checked separately.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(moved.count(), moves);
    QCOMPARE(inserted.count(), insertions);
    QCOMPARE(removed.count(), removals);
}

void TestFeaturesConversationView::sidebarResizeRules()
{
    // The first query makes the shell use its wide layout. The queries must be set before a shell
    // is built, since the check for the layout follows directly after construction.
    RouteScreenRegistry::instance().setLayoutQueries([] { return true; }, [] { return false; });
    SettingsService::instance().setValue(QStringLiteral("chat_sidebar_width"), 600.0);
    SettingsService::instance().setValue(QStringLiteral("chat_list_collapsed"), false);
    {
        ChatShellScreen shell(holderWithoutSession(), new QWidget());
        QVERIFY(shell.isExpandedLayout());
        QCOMPARE(shell.sidebarWidth(), 600.0); // stored values are used as read
        shell.updateDividerPosition(1);
        // 600 + 1 is above the upper limit, so the first drag brings the width down to 520.
        QCOMPARE(shell.sidebarWidth(), 520.0);
        shell.updateDividerPosition(-319);
        // 520 - 319 = 201, one pixel above the width at which letting go folds the sidebar.
        QCOMPARE(shell.sidebarWidth(), 201.0);
        shell.endResize();
        QVERIFY(!shell.isCollapsed());
        // One pixel less gives 200. Folding is decided in endResize(), not during the drag, so the
        // user can still pull it back.
        shell.updateDividerPosition(-1);
        shell.endResize();
        QVERIFY(shell.isCollapsed());
        // A fold by dragging does not keep the narrow width: it goes back to 260, and both values
        // are saved, so the next start does not open a sidebar 200 pixels wide.
        QCOMPARE(shell.sidebarWidth(), 260.0);
        QCOMPARE(SettingsService::instance().getValue(QStringLiteral("chat_list_collapsed"), false), true);
        QCOMPARE(SettingsService::instance().getValue(QStringLiteral("chat_sidebar_width"), 0.0), 260.0);
        // The first drag on a collapsed sidebar expands it from 260.
        shell.updateDividerPosition(15);
        QVERIFY(!shell.isCollapsed());
        // 260 + 15 = 275. The drag counts from the restored width, not from 0.
        QCOMPARE(shell.sidebarWidth(), 275.0);
        shell.toggleCollapse();
        QVERIFY(shell.isCollapsed());
        // Folding by the button keeps the width, unlike folding by drag, so the sidebar can open
        // again as it was.
        QCOMPARE(shell.sidebarWidth(), 275.0);
    }
    RouteScreenRegistry::instance().setLayoutQueries([] { return false; }, [] { return false; });
    ChatShellScreen narrow(holderWithoutSession(), new QWidget());
    QVERIFY(!narrow.isExpandedLayout());
    // In the narrow layout no sidebar is made at all, so callers must expect a null pointer there.
    QVERIFY(!narrow.sidebar());
}

void TestFeaturesConversationView::refusedRouteRoomOpensNothing()
{
    // The screens have to be registered before a factory can be looked up by its route pattern.
    registerConversationScreens(testSessions());
    const auto factory = RouteScreenRegistry::instance().screenFactory(QStringLiteral("/chat/:roomId"));
    QVERIFY(factory);
    QVariantMap args;
    args.insert(QStringLiteral("roomId"), QStringLiteral("U1/../../admin"));
    // The factory returns a widget without a parent, so the test owns it and the smart pointer
    // deletes it, also when a check fails.
    std::unique_ptr<QWidget> widget(factory(RouteState::parse(QStringLiteral("/chat/x")), args));
    auto* screen = qobject_cast<ChatDetailScreen*>(widget.get());
    QVERIFY(screen);
    QVERIFY(!screen->controller()->isValidRoom());
    // The refused text is not kept anywhere as a room id: the controller's id stays empty, so
    // nothing can be loaded or sent under it.
    QVERIFY(screen->controller()->roomId().isEmpty());
    // The label is found by its object name, which must stay the same in the screen for this test
    // to work.
    auto* notice = screen->findChild<QLabel*>(QStringLiteral("invalidRoom"));
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("This conversation link is not valid"));
    // The same registration also supplies the shell that surrounds the chat screens.
    QVERIFY(RouteScreenRegistry::instance().shellFactory(RouteScreenRegistry::Shell::chat));
}

void TestFeaturesConversationView::themeFontFallsBackToCjkAndEmoji()
{
    const QStringList families = AppTheme::light().fontFamilies();
    QVERIFY(families.size() >= 3);
    QCOMPARE(families.first(), QStringLiteral("HarmonyOS Sans SC")); // the default choice
    // The last two entries are the complete fallback list, so that list has exactly two families.
    // Adding a third means changing this line.
    QCOMPARE(families.mid(families.size() - 2), FontChain::fallbackFamilies());
    QVERIFY(FontChain::fallbackFamilies().contains(QStringLiteral("Noto Color Emoji")));
    // The platform's own font stays in the chain when a theme names none.
    const QStringList platform = FontChain::families(std::nullopt);
    // Without a chosen family the application's default must come first; if the fallbacks led the
    // chain, they would draw the ordinary text as well.
    QCOMPARE(platform.first(), QFont().defaultFamily());
    QCOMPARE(platform.mid(1), FontChain::fallbackFamilies());
    // Fonts that name their own families (monospace) keep them first.
    QFont mono;
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono")});
    QCOMPARE(FontChain::withFallbacks(mono).families(),
             QStringList{QStringLiteral("DejaVu Sans Mono")} + FontChain::fallbackFamilies());
}

// Each row mixes scripts in another way, because the height of a line comes from all the fonts
// used in it. The fallback fonts may be taller than the main one.
void TestFeaturesConversationView::previewRowKeepsEveryPixel_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("latin descenders") << QStringLiteral("gjpqy Jog");
    QTest::newRow("cjk") << QStringLiteral("\u4E2D\u6587\u6D88\u606F");
    QTest::newRow("cjk then descenders") << QStringLiteral("\u4E2D\u6587 gjpqy");
    QTest::newRow("emoji") << QStringLiteral("\U0001F44D\U0001F389 yes");
    QTest::newRow("all three") << QStringLiteral("\u597D gjpqy \U0001F389");
}

// The row is drawn by the real delegate and its preview compared, pixel for
// pixel count, with the same text drawn without any box: a line box shorter
// than the mixed line would cut the descenders (and the tops of CJK glyphs).
void TestFeaturesConversationView::previewRowKeepsEveryPixel()
{
    QFETCH(QString, text);
    const QFont previous = QApplication::font();
    QFont appFont = previous;
    appFont.setFamilies(AppTheme::light().fontFamilies());
    appFont.setPointSizeF(13); // a large text setting shows a cut most plainly
    QApplication::setFont(appFont);
    // The font belongs to the whole application. The guard puts it back when the function ends,
    // also when a failed check returns early.
    const auto restore = qScopeGuard([&] { QApplication::setFont(previous); });

    QFont small = appFont;
    // The free text below is drawn in this font, so the factor has to match the size the delegate
    // uses for the preview. Otherwise the pixel counts could not agree.
    small.setPointSizeF(appFont.pointSizeF() * 0.85);
    // Every family's line fits the chain's height; the mixed line does too.
    for (const QFont& font : {appFont, small}) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Wide enough for each test text to stay on one line, so the height measured is that of
        // the complete mixed line.
        line.setLineWidth(1000);
        layout.endLayout();
        QVERIFY2(line.height() <= FontChain::lineHeight(font),
                 qPrintable(QStringLiteral("%1 > %2").arg(line.height()).arg(FontChain::lineHeight(font))));
        // Spacing includes the gap to the next line and so may not be smaller than the height.
        QVERIFY(FontChain::lineSpacing(font) >= FontChain::lineHeight(font));
    }

    RoomListModel model;
    ChatRoom room;
    room.id = QStringLiteral("U7");
    room.name = QString(); // no name line to tell apart from the preview
    room.lastMessage = text;
    model.setRooms({room});
    RoomTileDelegate delegate(holderWithoutSession(), &model);
    QStyleOptionViewItem option;
    option.font = appFont;
    option.palette = QApplication::palette();
    option.rect = QRect(0, 0, 480, RoomTileDelegate::kRowHeight);
    option.state = QStyle::State_Enabled;

    // Pixels unlike the white ground, and the rows from the first to the last of them.
    struct Ink {
        int count = 0;
        int top = -1;
        int bottom = -1;
    };
    // Goes through the image from top to bottom: the first row with ink sets top once, and each
    // later one moves bottom down. An empty image leaves both at -1. Columns left of fromX are
    // ignored, which keeps the avatar out.
    const auto ink = [](const QImage& image, int fromX) {
        Ink found;
        for (int y = 0; y < image.height(); ++y)
            for (int x = fromX; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                    ++found.count;
                    if (found.top < 0) found.top = y;
                    found.bottom = y;
                }
        return found;
    };
    QImage row(option.rect.size(), QImage::Format_RGB32);
    row.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished before the image is read.
        QPainter painter(&row);
        delegate.paint(&painter, option, model.index(0));
    }
    // Three rows high with the baseline in the middle, so nothing of the free text can reach an
    // edge and be cut.
    QImage free(480, 3 * RoomTileDelegate::kRowHeight, QImage::Format_RGB32);
    free.fill(Qt::white);
    {
        QPainter painter(&free);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(small);
        painter.setPen(KitStyle::color(option.palette, KitRole::onSurfaceVariant));
        painter.drawText(QPointF(100, RoomTileDelegate::kRowHeight * 1.5), text);
    }
    // Right of the avatar only the preview is drawn.
    const Ink drawn = ink(row, 64);
    const Ink expected = ink(free, 0);
    // Makes sure the comparison has something to compare: without usable glyphs both images could
    // be nearly empty and would agree.
    QVERIFY(expected.count > 50);
    const QString report = QStringLiteral("row: %1 pixels over %2 rows, free text: %3 pixels over %4 rows")
                               .arg(drawn.count)
                               .arg(drawn.bottom - drawn.top + 1)
                               .arg(expected.count)
                               .arg(expected.bottom - expected.top + 1);
    // The height must match to the pixel, since a cut descender makes the ink end at least one row
    // earlier. The difference is the same wherever the text stands in its image.
    QVERIFY2(drawn.bottom - drawn.top == expected.bottom - expected.top, qPrintable(report));
    // The counts may differ by 2 percent, because another position can shade the glyph edges
    // differently: for 1000 expected pixels, 20 either way.
    QVERIFY2(std::abs(drawn.count - expected.count) <= expected.count / 50, qPrintable(report));
    // Ink in the first or last pixel row could mean that the row's own edge cuts the text. An
    // empty row has top -1 and fails here too.
    QVERIFY2(drawn.top > 0 && drawn.bottom < row.height() - 1, qPrintable(report)); // inside the row
}

void TestFeaturesConversationView::recalledNewestMessageIsNamedInTheList()
{
    RoomListModel model;
    ChatRoom room;
    room.id = QStringLiteral("U7");
    room.lastMessage = QString();
    ChatRoom recalled = room;
    // The copy differs only in its id and the recalled flag. Both rooms have no name and no
    // message text, so any difference in the drawing comes from the flag.
    recalled.id = QStringLiteral("U8");
    recalled.lastMessageRecalled = true;
    model.setRooms({room, recalled});
    RoomTileDelegate delegate(holderWithoutSession(), &model);
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    option.rect = QRect(0, 0, 480, RoomTileDelegate::kRowHeight);
    option.state = QStyle::State_Enabled;
    // Ink right of the avatar, where the name (empty here) and the preview go.
    const auto inkOf = [&](int row) {
        QImage image(option.rect.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, model.index(row));
        }
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 80; x < image.width(); ++x)
                count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        return count;
    };
    // The plain room without text is the control: it shows that nothing else is drawn in this
    // area, so ink in the second row can only be the text for the recalled message.
    QCOMPARE(inkOf(0), 0);
    QVERIFY(inkOf(1) > 0);
}

ORVANE_TEST_MAIN(TestFeaturesConversationView)
#include "tst_features_conversation_view.moc"
