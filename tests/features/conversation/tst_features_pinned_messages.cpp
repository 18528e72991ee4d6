// A group conversation's pinned messages against the test server: the bar's
// position label across fetches (the shown pin kept when the new list has it,
// else the newest), the scroll rule that picks the pin nearest the visible
// position, unpinning the shown last pin, a member's pin refused by the
// server, the sheet without unpin buttons for members and its tap that jumps
// to the message, the tile's pin times, and a recalled pin that the server
// keeps listing asked about once per opening.
#include "support/conversation_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_room_state.h"
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_pins_view.h"
#include "features/conversation/chat_group_controller.h"
#include "features/conversation/chat_pins_controller.h"
#include "features/conversation/conversation_screens.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/pinned_message_tile.h"
#include "features/conversation/pinned_messages_bar.h"
#include "features/conversation/pinned_messages_sheet.h"
#include "features/conversation/pinned_page_rule.h"
#include "session/auth_state.h"
#include "ui/sheet_scaffold.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using convtest::Fixture;

namespace {

// A group of alice and bob with `count` messages, alternately from bob and alice.
struct PinGroup {
    // Stays -1 until makeGroup has registered the group on the server; room() is only meaningful
    // after that.
    qint64 gid = -1;
    // In sending order, oldest first, so mids.at(i) carries the text "note i+1". Even indexes are
    // bob's messages, odd ones alice's.
    QList<qint64> mids;
    QString room() const { return QStringLiteral("G") + QString::number(gid); }
};

// Writes the group and its messages straight into the test server's data, without API calls, so it
// belongs before openGroup, which then loads them. The caller picks the owner, because the server
// accepts or refuses a pin depending on it.
PinGroup makeGroup(Fixture& f, qint64 owner, int count)
{
    PinGroup group;
    ovtest::TestGroup team;
    team.groupname = QStringLiteral("Team");
    team.ownerUid = owner;
    team.members = {f.uid(), f.bob};
    group.gid = f.server().data().addGroup(team);
    // The messages are a minute apart and start 10000 seconds back, so they all lie in the past
    // for up to 167 of them. With 40, the newest is 39 * 60 = 2340 seconds after the start, still
    // over two hours old.
    const double start = double(QDateTime::currentSecsSinceEpoch()) - 10000;
    for (int i = 0; i < count; ++i) {
        ovtest::TestMessage message;
        message.room = group.room();
        message.senderUid = i % 2 == 0 ? f.bob : f.uid();
        message.content = QStringLiteral("note %1").arg(i + 1);
        message.time = start + i * 60;
        group.mids << f.server().data().addMessage(message);
    }
    return group;
}

// Pins through the API with the signed-in account and blocks until the answer is in. The uid and
// password are dereferenced unchecked, so Fixture::startOnline must have succeeded first. The
// result is false when the pin was not accepted, hence the QVERIFY around the calls.
bool pinAsAlice(qint64 gid, qint64 mid)
{
    return QCoro::waitFor(OvApiClient::instance().messages().pinMessage(*AuthState::instance().uid(),
                                                                        *AuthState::instance().password(), gid, mid));
}

// Shows the screen and waits up to ten seconds for the room, the newest page and at least one row.
// It returns null on a timeout, so callers verify the pointer before using it. The pinned list is
// not part of the wait: tests that need it wait for it separately.
std::unique_ptr<ChatDetailScreen> openGroup(const PinGroup& group, QSize size = QSize(800, 600))
{
    auto screen = std::make_unique<ChatDetailScreen>(group.room(), chatDetailServices(testSessions()));
    screen->resize(size);
    screen->show();
    const bool ready = QTest::qWaitFor(
        [&] {
            return screen->controller()->room().has_value() && screen->controller()->newestPageLoaded() &&
                   screen->messageList()->listModel()->rowCount() > 0;
        },
        10000);
    return ready ? std::move(screen) : nullptr;
}

// The count keeps growing over the life of the fixture's server and includes fetches a test makes
// itself through the API. Tests therefore mostly take a value beforehand and compare against it
// plus the expected number of new fetches.
int pinFetches(Fixture& f)
{
    return f.server().requestCount(QStringLiteral("/group/pinned_messages"));
}

// Searches the loaded rows only. A mid that is not loaded gives a default-constructed message,
// which callers hand on to togglePin unchecked, so ask only for messages on a loaded page.
ChatMessage listedMessage(ChatDetailScreen& screen, qint64 mid)
{
    const MessageListModel* model = screen.messageList()->listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->messageAt(row).mid == mid) return model->messageAt(row);
    }
    return {};
}

// Visibility is asked relative to the bar, so the answer does not depend on whether the bar itself
// or the window is on screen. A hidden label reads as an empty string, which is how the tests
// check that no position is shown.
QString pageLabel(ChatDetailScreen& screen)
{
    return screen.pinsView()->pinnedBar()->pageLabel()->isVisibleTo(screen.pinsView()->pinnedBar())
               ? screen.pinsView()->pinnedBar()->pageLabel()->text()
               : QString();
}

// Asks the banners which parts they show instead of testing the widget's visibility, which changes
// only with the first frame of the slide-in.
bool barShown(ChatDetailScreen& screen)
{
    return screen.banners()->isPartShown(ChatDetailBanners::pinnedBar);
}

// Builds pins for the scroll rule in the given order, duplicates included. The second field is the
// message id the rule looks up; the others are fillers.
QList<PinnedMessage> pinsOf(const QList<qint64>& mids)
{
    QList<PinnedMessage> pins;
    for (const qint64 mid : mids)
        pins << PinnedMessage{mid * 10, mid, 1, 0};
    return pins;
}

} // namespace

// Qt Test runs the slots in this order and feeds each function its rows from the _data slot of the
// same name. The tests that talk to the server each build their own Fixture, so request counts and
// groups do not carry over between them.
class TestFeaturesPinnedMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scrollRule_data();
    void scrollRule();
    void formatTime_data();
    void formatTime();
    void tileTexts_data();
    void tileTexts();
    void barFollowsFetchesAndClampsAfterUnpin();
    void barFollowsTheScrollPosition();
    void failedFetchHidesTheBarUntilTheNext();
    void memberPinIsRefused();
    void memberSheetJumpsWithoutUnpin();
    void managerUnpinsFromTheSheet();
    void recalledPinIsAskedAboutOncePerOpening();
};

void TestFeaturesPinnedMessages::initTestCase()
{
    // The expectations are literal English texts such as "You", "Attachment", "Unpin" and "Pinned
    // by carol", so the language has to be fixed before the first test runs.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

// Rows are taken as evenly spread over the scroll extent: row r of n lies at maxExtent * (n - 1 -
// r) / (n - 1) from the newest end, so row 10 of 101 is at 5000 * 90 / 100 = 4500. The expected
// pin is the closest one at or above the offset, towards older messages; if there is none, the
// closest below. The result is an index into the pinned list.
void TestFeaturesPinnedMessages::scrollRule_data()
{
    // Offsets from the newest end; rows oldest first.
    QTest::addColumn<QList<qint64>>("pinnedMids"); // in the server's order
    QTest::addColumn<QList<qint64>>("loadedMids"); // index = row
    QTest::addColumn<double>("maxExtent");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("expected"); // -1: the rule does not apply

    // 101 rows, mids 1000 + row; pins on rows 10, 50 and 90: estimated at 4500, 2500 and 500.
    QList<qint64> rows;
    for (int row = 0; row <= 100; ++row)
        rows << 1000 + row;
    const QList<qint64> three{1010, 1050, 1090};
    QTest::newRow("newest end shows the newest pin") << three << rows << 5000.0 << 0.0 << 2;
    QTest::newRow("on the newest pin") << three << rows << 5000.0 << 500.0 << 2;
    // The pin at 500 is only 1 away but already passed, so the one at 2500 wins. Plain nearest
    // distance would give index 2 here, and also in the next row.
    QTest::newRow("just past it: the next one up") << three << rows << 5000.0 << 501.0 << 1;
    QTest::newRow("between the newer two") << three << rows << 5000.0 << 1000.0 << 1;
    QTest::newRow("between the older two") << three << rows << 5000.0 << 3000.0 << 0;
    // 4800 lies beyond the oldest pin's 4500, so no pin is left above and the rule falls back to
    // the closest one below.
    QTest::newRow("above every pin: the nearest below") << three << rows << 5000.0 << 4800.0 << 0;
    QTest::newRow("oldest end") << three << rows << 5000.0 << 5000.0 << 0;
    // The winner is 1050, at 2500, and the expected 2 is its place in this list, not its rank by
    // age.
    QTest::newRow("server order does not matter") << QList<qint64>{1090, 1010, 1050} << rows << 5000.0 << 1000.0 << 2;
    // Mids 7 and 8 have no row and cannot win, but they still count as positions, so 1050 is
    // reported as index 1.
    QTest::newRow("pins not loaded are left out") << QList<qint64>{7, 1050, 8} << rows << 5000.0 << 4800.0 << 1;
    // Having no loaded pin is not the same as the rule not applying: it gives index 0, while the
    // last three rows expect no value at all.
    QTest::newRow("nothing loaded: the first pin") << QList<qint64>{7, 8} << rows << 5000.0 << 100.0 << 0;
    // Both entries are estimated at 2500, and the tie goes to the lower index.
    QTest::newRow("same message twice: the earlier pin")
        << QList<qint64>{1050, 1050, 1090} << rows << 5000.0 << 1000.0 << 0;
    QTest::newRow("one pin: no rule") << QList<qint64>{1050} << rows << 5000.0 << 0.0 << -1;
    QTest::newRow("nothing to scroll: no rule") << three << rows << 0.0 << 0.0 << -1;
    // A single row leaves n - 1 = 0, so there is nothing to spread the extent over.
    QTest::newRow("one row: no rule") << three << QList<qint64>{1010} << 5000.0 << 0.0 << -1;
}

void TestFeaturesPinnedMessages::scrollRule()
{
    QFETCH(QList<qint64>, pinnedMids);
    QFETCH(QList<qint64>, loadedMids);
    QFETCH(double, maxExtent);
    QFETCH(double, offset);
    QFETCH(int, expected);
    QHash<qint64, int> indexByMid;
    for (int row = 0; row < loadedMids.size(); ++row)
        indexByMid.insert(loadedMids.at(row), row);
    // The rule gets mid-to-row lookups and plain numbers, so no widget is needed. An unset result
    // is mapped to -1, which can never be a list index.
    const std::optional<int> page =
        PinnedPageRule::pageForOffset(pinsOf(pinnedMids), indexByMid, int(loadedMids.size()), maxExtent, offset);
    QCOMPARE(page.value_or(-1), expected);
}

// The rows sit on both sides of the limits. Age decides, not the calendar: 365 days back is
// 2025-03-10, a different year, yet the year is left out; one day more brings it in. A negative
// age, from a pin time ahead of the clock, is treated like a fresh one.
void TestFeaturesPinnedMessages::formatTime_data()
{
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<QString>("format");
    QTest::newRow("30 s") << qint64(30) << "HH:mm";
    QTest::newRow("23 h 59 min, the day before") << qint64(24 * 3600 - 60) << "HH:mm";
    QTest::newRow("2 days") << qint64(2 * 86400) << "MM/dd HH:mm";
    QTest::newRow("365 days") << qint64(365 * 86400) << "MM/dd HH:mm";
    QTest::newRow("366 days") << qint64(366 * 86400) << "yyyy/MM/dd HH:mm";
    QTest::newRow("400 days") << qint64(400 * 86400) << "yyyy/MM/dd HH:mm";
    QTest::newRow("in the future") << qint64(-3600) << "HH:mm";
}

void TestFeaturesPinnedMessages::formatTime()
{
    QFETCH(qint64, ageSeconds);
    QFETCH(QString, format);
    // A fixed time keeps the rows independent of when the test runs. Half past midnight puts the
    // pin of 23 h 59 min ago at 00:31 on the previous date, which shows that a date change alone
    // does not add the date.
    const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(0, 30));
    const QDateTime pinned = now.addSecs(-ageSeconds);
    // A fraction of a millisecond is dropped, not rounded into the next minute.
    const double seconds = double(pinned.toMSecsSinceEpoch()) / 1000.0 + 0.0004;
    QCOMPARE(PinnedMessageTile::formatTime(seconds, now), pinned.toString(format));
}

// An empty pinner stands for a name that is not cached and must leave the footer empty. Without a
// message the tile falls back to the message id and names no sender.
void TestFeaturesPinnedMessages::tileTexts_data()
{
    QTest::addColumn<int>("kind"); // 0 none found, 1 own text without a name, 2 file, 3 file without a name
    QTest::addColumn<QString>("pinner");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("footer");
    QTest::newRow("not found") << 0 << QString() << QString() << "MID: 42" << QString();
    QTest::newRow("own, pinner not cached") << 1 << QString() << "You"
                                            << "see you there" << QString();
    QTest::newRow("file, pinner known") << 2 << "carol"
                                        << "dave"
                                        << "plan.pdf"
                                        << "Pinned by carol";
    QTest::newRow("file without a name") << 3 << QString() << "dave"
                                         << "Attachment" << QString();
}

void TestFeaturesPinnedMessages::tileTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, pinner);
    QFETCH(QString, sender);
    QFETCH(QString, body);
    QFETCH(QString, footer);
    std::optional<ChatMessage> message;
    // Kind 0 leaves the message unset, the case of a pin whose message could not be found.
    if (kind > 0) {
        message = ChatMessage{};
        message->mid = 42;
        message->isMe = kind == 1;
        if (kind == 1) message->text = QStringLiteral("see you there");
        if (kind >= 2) {
            message->senderName = QStringLiteral("dave");
            // Media without a file name, kind 3, is what brings up the "Attachment" text.
            message->media = MessageMedia{};
            if (kind == 2) message->media->fileName = QStringLiteral("plan.pdf");
        }
    }
    const PinnedMessage pin{7, 42, 3, double(QDateTime::currentSecsSinceEpoch())};
    // An empty pinner column is turned into an unset optional, so the tile sees a missing name and
    // not an empty one. The last argument is left empty, and the tile is expected to have no unpin
    // button.
    const PinnedMessageTile tile(pin, message, pinner.isEmpty() ? std::nullopt : std::optional<QString>(pinner), [] {},
                                 {});
    QCOMPARE(tile.senderText(), sender);
    QCOMPARE(tile.bodyText(), body);
    QCOMPARE(tile.footerText(), footer);
    QVERIFY(!tile.unpinButton());
}

void TestFeaturesPinnedMessages::barFollowsFetchesAndClampsAfterUnpin()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const PinGroup group = makeGroup(f, f.uid(), 5);
    for (int i = 0; i < 3; ++i)
        QVERIFY(pinAsAlice(group.gid, group.mids.at(i)));
    auto screen = openGroup(group);
    QVERIFY(screen);
    // Gives the controller manager rights directly; the row marks are checked for them further
    // down.
    screen->controller()->group()->setGroupAdminForTests(true);

    // A first fetch has no shown pin to keep: the newest pin, third of three.
    QTRY_COMPARE(screen->controller()->pins()->pinnedMessages().size(), 3);
    QTRY_COMPARE(pageLabel(*screen), QStringLiteral(" · 3/3"));
    // The bar's slot becomes visible with the first frame of its slide-in.
    QTRY_VERIFY(screen->pinsView()->pinnedBar()->isVisibleTo(screen.get()));
    QVERIFY(screen->pinsView()->pinnedBar()->viewAllButton()->isVisibleTo(screen->pinsView()->pinnedBar()));
    QTRY_COMPARE(screen->pinsView()->pinnedBar()->lineText(), QStringLiteral("bob: note 3"));
    const MessageListModel::RowMarks marks = screen->messageList()->listModel()->rowMarks();
    QCOMPARE(marks.pinned, (QSet<qint64>{group.mids.at(0), group.mids.at(1), group.mids.at(2)}));
    QVERIFY(marks.canManage);

    // The second pin shown; a new pin's fetch finds it again at index 1.
    screen->controller()->pins()->setPinCurrentPage(1);
    QTRY_COMPARE(pageLabel(*screen), QStringLiteral(" · 2/3"));
    QCOMPARE(screen->pinsView()->pinnedBar()->lineText(), QStringLiteral("alice: note 2"));
    // A fetch still running here would end up in the count below and break the comparison with
    // fetches + 1.
    QTRY_VERIFY(!screen->controller()->pins()->pinnedFetchRunning());
    const int fetches = pinFetches(f);
    // togglePin pins a message that is not pinned yet and then asks the server for the new list.
    // Falling back to the newest pin would show 4/4; keeping the shown message gives 2/4.
    QCoro::waitFor(screen->controller()->pins()->togglePin(listedMessage(*screen, group.mids.at(3))));
    QTRY_COMPARE(screen->controller()->pins()->pinnedMessages().size(), 4);
    QCOMPARE(pinFetches(f), fetches + 1);
    QTRY_COMPARE(pageLabel(*screen), QStringLiteral(" · 2/4"));
    QCOMPARE(screen->pinsView()->pinnedBar()->content().messageId, group.mids.at(1));

    // Unpinning the shown last pin from the message actions: the index stays, the bar shows the new last pin.
    screen->controller()->pins()->setPinCurrentPage(3);
    QTRY_COMPARE(pageLabel(*screen), QStringLiteral(" · 4/4"));
    // The same call on a message that is pinned now takes the pin off.
    QCoro::waitFor(screen->controller()->pins()->togglePin(listedMessage(*screen, group.mids.at(3))));
    QCOMPARE(screen->controller()->pins()->pinnedMessages().size(), 3); // taken out at once
    // The stored page is 3 while the list only has indexes 0 to 2, so pinCurrentPage can lie past
    // the end. The bar limits it to the last pin, index 2, and reads 3/3; other readers of the
    // page have to allow for this too.
    QCOMPARE(screen->controller()->pins()->pinCurrentPage(), 3);
    QTRY_COMPARE(pageLabel(*screen), QStringLiteral(" · 3/3"));
    QCOMPARE(screen->pinsView()->pinnedBar()->content().messageId, group.mids.at(2));
    QVERIFY(!screen->messageList()->listModel()->rowMarks().pinned.contains(group.mids.at(3)));
    QCOMPARE(pinFetches(f), fetches + 1); // the unpin needs no new list

    // Down to one pin: no label, no list button.
    QCoro::waitFor(screen->controller()->pins()->togglePin(listedMessage(*screen, group.mids.at(2))));
    QCoro::waitFor(screen->controller()->pins()->togglePin(listedMessage(*screen, group.mids.at(1))));
    QTRY_COMPARE(screen->controller()->pins()->pinnedMessages().size(), 1);
    QTRY_COMPARE(pageLabel(*screen), QString());
    QVERIFY(!screen->pinsView()->pinnedBar()->viewAllButton()->isVisibleTo(screen->pinsView()->pinnedBar()));
    QCOMPARE(screen->pinsView()->pinnedBar()->lineText(), QStringLiteral("bob: note 1"));
}

void TestFeaturesPinnedMessages::barFollowsTheScrollPosition()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const PinGroup group = makeGroup(f, f.uid(), 40);
    // Pins on an old, a middle and a new message.
    for (const int row : {2, 20, 37})
        QVERIFY(pinAsAlice(group.gid, group.mids.at(row)));
    // A small window makes sure that 40 short messages overflow it; without a scroll range the
    // rule gives no page.
    auto screen = openGroup(group, QSize(600, 400));
    QVERIFY(screen);
    QTRY_COMPARE(screen->controller()->pins()->pinnedMessages().size(), 3);
    MessageListView* list = screen->messageList();
    // Pins whose message is not loaded are left out by the rule, so the pin on row 2 can only be
    // chosen once all older pages are in.
    while (screen->controller()->hasMore())
        QCoro::waitFor(screen->loadOlder());
    QCOMPARE(list->listModel()->rowCount(), 40);
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
    // At the newest end the newest pin is shown.
    QTRY_COMPARE(screen->pinsView()->pinnedBar()->content().messageId, group.mids.at(37));
    // Scrolled to the oldest end: the oldest pin.
    list->verticalScrollBar()->setValue(0);
    QTRY_COMPARE(screen->pinsView()->pinnedBar()->content().messageId, group.mids.at(2));
    QCOMPARE(pageLabel(*screen), QStringLiteral(" · 1/3"));
}

void TestFeaturesPinnedMessages::failedFetchHidesTheBarUntilTheNext()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const PinGroup group = makeGroup(f, f.uid(), 3);
    QVERIFY(pinAsAlice(group.gid, group.mids.at(0)));
    QVERIFY(pinAsAlice(group.gid, group.mids.at(2)));
    auto screen = openGroup(group);
    QVERIFY(screen);
    QTRY_COMPARE(screen->controller()->pins()->pinnedMessages().size(), 2);
    // The opening fetch must be over before the fault is set, or it could take the faulty answer
    // meant for the explicit fetch below.
    QTRY_VERIFY(!screen->controller()->pins()->pinnedFetchRunning());
    QVERIFY(barShown(*screen));

    // An answer the client cannot read counts as no pins: the bar goes.
    f.server().injectFault(QStringLiteral("/group/pinned_messages"),
                           {.plainBody = true, .rawBody = QByteArray("not json")});
    QCoro::waitFor(screen->controller()->pins()->fetchPinnedMessages());
    // The wait above returns only when the fetch has finished, so the state is checked at once,
    // without retries.
    QVERIFY(screen->controller()->pins()->pinnedMessages().isEmpty());
    QVERIFY(!barShown(*screen));
    QVERIFY(!screen->controller()->pins()->pinnedFetchRunning());

    // The next fetch brings it back, at the newest pin.
    QCoro::waitFor(screen->controller()->pins()->fetchPinnedMessages());
    QCOMPARE(screen->controller()->pins()->pinnedMessages().size(), 2);
    QVERIFY(barShown(*screen));
    // The failed fetch emptied the list, so there is no shown pin to keep and the newest of the
    // two is chosen.
    QCOMPARE(pageLabel(*screen), QStringLiteral(" · 2/2"));
}

void TestFeaturesPinnedMessages::memberPinIsRefused()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const PinGroup group = makeGroup(f, f.bob, 3); // bob owns it, alice is a member
    auto screen = openGroup(group);
    QVERIFY(screen);
    // Opening the group costs exactly one fetch, even though nothing is pinned. This is the base
    // for the two absolute counts below.
    QTRY_COMPARE(pinFetches(f), 1);
    QTRY_VERIFY(!screen->controller()->pins()->pinnedFetchRunning());
    QVERIFY(!screen->messageList()->listModel()->contextAt(0).canManagePins);

    // togglePin sends the request although the row offers no pin management, so the refusal tested
    // here is the server's. A refused pin must neither appear in the list nor cause a new fetch.
    QCoro::waitFor(screen->controller()->pins()->togglePin(listedMessage(*screen, group.mids.at(0))));
    QCOMPARE(f.server().requestCount(QStringLiteral("/group/pin_message")), 1);
    QVERIFY(screen->controller()->pins()->pinnedMessages().isEmpty());
    QVERIFY(!barShown(*screen));
    QCOMPARE(pinFetches(f), 1);
    // The server kept nothing either.
    QVERIFY(QCoro::waitFor(OvApiClient::instance().messages().getPinnedMessages(
                               f.uid(), *AuthState::instance().password(), group.gid))
                .isEmpty());
    QCOMPARE(pinFetches(f), 2);
}

void TestFeaturesPinnedMessages::memberSheetJumpsWithoutUnpin()
{
    Fixture f;
    QVERIFY(f.startOnline());
    // Pinned while alice owned the group; then bob took it over and she is a member.
    const PinGroup group = makeGroup(f, f.uid(), 4);
    QVERIFY(pinAsAlice(group.gid, group.mids.at(1)));
    QVERIFY(pinAsAlice(group.gid, group.mids.at(3)));
    // The order matters: the pins need alice as owner, or they would be refused as in
    // memberPinIsRefused, and the change has to be in place before the screen loads the group.
    f.server().data().group(group.gid)->ownerUid = f.bob;
    auto screen = openGroup(group);
    QVERIFY(screen);
    QTRY_COMPARE(pageLabel(*screen), QStringLiteral(" · 2/2"));

    QTest::mouseClick(screen->pinsView()->pinnedBar()->viewAllButton(), Qt::LeftButton);
    QTRY_VERIFY(screen->pinsView()->pinnedSheet() && screen->pinsView()->pinnedSheet()->isOpen());
    // The scaffold is only the frame with the title; the tiles belong to its body widget.
    auto* sheet = qobject_cast<PinnedMessagesSheet*>(screen->pinsView()->pinnedSheet()->body());
    QVERIFY(sheet);
    QCOMPARE(screen->pinsView()->pinnedSheet()->title(), QStringLiteral("Pinned Messages"));
    // Tile texts are checked only after the sheet has resolved the pinned messages.
    QTRY_VERIFY(sheet->resolved());
    QCOMPARE(sheet->tiles().size(), 2);
    for (PinnedMessageTile* tile : sheet->tiles())
        QVERIFY(!tile->unpinButton());
    QCOMPARE(sheet->tiles().at(0)->bodyText(), QStringLiteral("note 2"));
    // This is alice's own message, but its sender name is known here, so the name is shown and not
    // "You", which tileTexts expects for an own message without one.
    QCOMPARE(sheet->tiles().at(0)->senderText(), QStringLiteral("alice"));

    // A tap closes the sheet and jumps to the message, highlighted.
    PinnedMessageTile* first = sheet->tiles().at(0);
    // The click goes to the middle of the tile. Once the sheet has closed, neither sheet nor first
    // is used again.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2, first->height() / 2));
    QTRY_VERIFY(!screen->pinsView()->pinnedSheet());
    const MessageListModel* model = screen->messageList()->listModel();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->messageAt(r).mid == group.mids.at(1)) row = r;
    }
    QVERIFY(row >= 0);
    // The highlight is part of the row's context in the model, so it can be checked without
    // looking at the painted list.
    QVERIFY(model->contextAt(row).highlighted);
}

void TestFeaturesPinnedMessages::managerUnpinsFromTheSheet()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const PinGroup group = makeGroup(f, f.uid(), 3);
    QVERIFY(pinAsAlice(group.gid, group.mids.at(0)));
    QVERIFY(pinAsAlice(group.gid, group.mids.at(2)));
    auto screen = openGroup(group);
    QVERIFY(screen);
    // Has to come before the sheet is opened, because the tiles are expected to have their unpin
    // buttons from the start.
    screen->controller()->group()->setGroupAdminForTests(true);
    QTRY_COMPARE(screen->controller()->pins()->pinnedMessages().size(), 2);
    QTRY_VERIFY(!screen->controller()->pins()->pinnedFetchRunning());
    screen->pinsView()->showPinnedMessagesSheet();
    QTRY_VERIFY(screen->pinsView()->pinnedSheet() && screen->pinsView()->pinnedSheet()->isOpen());
    auto* sheet = qobject_cast<PinnedMessagesSheet*>(screen->pinsView()->pinnedSheet()->body());
    QVERIFY(sheet);
    QCOMPARE(sheet->tiles().size(), 2);
    // Tiles follow the order of the pinned list, so the first one belongs to the pin on the first
    // message, and the pin on the third is the one that remains.
    QToolButton* unpin = sheet->tiles().at(0)->unpinButton();
    QVERIFY(unpin);
    QCOMPARE(unpin->toolTip(), QStringLiteral("Unpin"));
    QCOMPARE(sheet->tiles().at(0)->footerText(), QStringLiteral("Pinned by alice"));
    const int fetches = pinFetches(f);
    QTest::mouseClick(unpin, Qt::LeftButton);
    // The bar follows the server; the open sheet keeps the list it was opened with.
    QTRY_COMPARE(screen->controller()->pins()->pinnedMessages().size(), 1);
    // Unpinning from the sheet fetches the list again, unlike an unpin through togglePin, which
    // takes the pin out locally and makes no fetch.
    QCOMPARE(pinFetches(f), fetches + 1);
    QCOMPARE(screen->controller()->pins()->pinnedMessages().at(0).messageId, group.mids.at(2));
    QCOMPARE(sheet->tiles().size(), 2);
    QVERIFY(screen->pinsView()->pinnedSheet()->isOpen());
}

void TestFeaturesPinnedMessages::recalledPinIsAskedAboutOncePerOpening()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const PinGroup group = makeGroup(f, f.uid(), 4);
    QVERIFY(pinAsAlice(group.gid, group.mids.at(1)));
    QVERIFY(pinAsAlice(group.gid, group.mids.at(3)));
    // Alice's own message, recalled after it was pinned: the server keeps listing the pin.
    QVERIFY(QCoro::waitFor(OvApiClient::instance().messages().recallMessage(f.uid(), *AuthState::instance().password(),
                                                                            group.mids.at(1))));
    // Each pass builds a new screen and destroys the old one at its end. The second pass shows
    // that the extra question is asked again for a new opening and is not remembered from the
    // first.
    for (int opening = 1; opening <= 2; ++opening) {
        // Taken before openGroup, because the screen may already fetch pins while the helper is
        // waiting.
        const int before = pinFetches(f);
        auto screen = openGroup(group);
        QVERIFY(screen);
        QTRY_COMPARE(screen->controller()->pins()->pinnedMessages().size(), 2);
        // One fetch for the opening and one more because the recalled message's content is
        // missing. The content is still missing afterwards, so without a limit each answer would
        // lead to another fetch.
        QTRY_COMPARE(pinFetches(f), before + 2);
        QTest::qWait(300); // time for a third fetch, which must not come
        QCOMPARE(pinFetches(f), before + 2);
        QVERIFY(!screen->controller()->pins()->pinnedContents().contains(group.mids.at(1)));
        // The recalled pin still counts in the list of two, but the bar shows the newest pin,
        // whose message is available.
        QCOMPARE(screen->pinsView()->pinnedBar()->content().messageId, group.mids.at(3));
    }
}

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc file has to be included
// after it.
ORVANE_TEST_MAIN(TestFeaturesPinnedMessages)
#include "tst_features_pinned_messages.moc"
