// The invitations sheet and the account page's inbox card against the test
// server: what each invitation event offers, the time format, a friend
// request and a join request answered from the sheet (the rows leave with the
// answer), a refused answer that keeps its row, and the card's five counts
// with "99+" and the all-clear.
#include "support/conversation_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include "notification_feed.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/forum_pending_service.h"
#include "chat/notification_service.h"
#include "features/people/inbox_summary_card.h"
#include "features/people/invite_sheet.h"
#include "session/auth_state.h"
#include "support/ui_probes.h"
#include "ui/orvane_snackbar_service.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// A meta key is written only for an id that has a value, so an absent id stays different from an
// id of 0. The actions() table relies on this: it turns its zeros into nullopt before calling
// here.
NotificationInfo invite(const QString& event, std::optional<qint64> gid, std::optional<qint64> rid)
{
    NotificationInfo n;
    n.event = event;
    if (gid) n.meta["gid"] = *gid;
    if (rid) n.meta["rid"] = *rid;
    return n;
}

using uiprobe::snackbar;

// Sent as bob's password with the three requests made in his name; the account itself comes from
// the fixture.
constexpr char kInvitePeerPassword[] = "peer-password";

} // namespace

// Qt Test runs the slots in the order they are declared, and here they share one server, one
// account and one session. The all-clear test therefore has to stay ahead of the tests that add
// notifications, and the counting test, which leaves over a hundred of them, comes last.
class TestFeaturesInviteSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void actions_data();
    void actions();
    void timeFormat_data();
    void timeFormat();
    void inboxAllClearWhenNothingWaits();
    void answersFriendAndJoinRequests();
    void refusedAnswerKeepsItsRow();
    void inboxCountsAndCaps();

private:
    // Usable only between begin() in initTestCase and end() in cleanupTestCase.
    NotificationService& feed() { return *m_sessions.notifications(); }
    QWidget* rowOf(InviteSheet& sheet, const QString& event);

    // Declared before m_sessions, so it is destroyed after it: the session uses the fixture's
    // clock and server.
    std::unique_ptr<convtest::Fixture> m_f;
    SessionHolder m_sessions;
    qint64 m_clubGid = 0;
    qint64 m_bobsGroup = 0;
};

void TestFeaturesInviteSheet::initTestCase()
{
    // Several tests compare literal English text such as "Accept" and "Open Group", so the
    // language is fixed before any widget exists.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    m_sessions.begin(testSessionFoundation(m_f->session.clock));
    // With no forum waiting, the inbox card has no reason for its "Admin" row until a test sets
    // another count.
    m_sessions.forumPending()->setPendingCount(0);
    // Waiting here keeps a first load still under way from overlapping with the deletion and the
    // forced refresh below.
    QTRY_VERIFY(firstFeedLoadDone(m_sessions)); // the session's first load is in
    // A clean feed: the server's sample notifications go.
    OvApiClient& api = OvApiClient::instance();
    const QString password = AuthState::instance().password().value_or(QString());
    const std::optional<QList<NotificationInfo>> seeded =
        QCoro::waitFor(api.notifications().queryAllNotifications(m_f->uid(), password));
    // An empty optional means the query failed, which must be ruled out before the list is read.
    QVERIFY(seeded);
    QList<qint64> ids;
    for (const NotificationInfo& n : *seeded)
        ids << n.id;
    QVERIFY(QCoro::waitFor(api.notifications().deleteNotificationsByIds(m_f->uid(), password, ids)));
    // The deletion went straight through the API client, so the feed has to load again before its
    // count can be compared.
    QCoro::waitFor(feed().inbox().forceRefresh());
    QCOMPARE(feed().inbox().unreadCount(), 0);
    // Alice starts as the club's sole member, so bob has to ask to get in; the band below starts
    // with bob alone, so he can invite her.
    m_clubGid = m_f->server().data().addGroup(
        ovtest::TestGroup{0, QStringLiteral("Reading club"), m_f->uid(), {m_f->uid()}, QString()});
    m_bobsGroup = m_f->server().data().addGroup(
        ovtest::TestGroup{0, QStringLiteral("Bob's band"), m_f->bob, {m_f->bob}, QString()});
}

void TestFeaturesInviteSheet::cleanupTestCase()
{
    // The session goes first because it still refers to the fixture's server and clock.
    m_sessions.end();
    m_f.reset();
}

// Looks the event up in the feed and uses the notification's id to find the row: id 7 gives the
// object name "invite-7". The result is null when the feed has no such event and also when the
// sheet has drawn no row for it. With several notifications of one event, the first in the feed's
// order is taken.
QWidget* TestFeaturesInviteSheet::rowOf(InviteSheet& sheet, const QString& event)
{
    for (const NotificationInfo& n : feed().inbox().inviteNotifications()) {
        if (n.event == event) return sheet.findChild<QWidget*>(QStringLiteral("invite-%1").arg(n.id));
    }
    return nullptr;
}

void TestFeaturesInviteSheet::actions_data()
{
    // In this table a gid or rid of 0 means the notification carries none, and an open of 0 means
    // that no group can be opened.
    QTest::addColumn<QString>("event");
    QTest::addColumn<qint64>("gid");
    QTest::addColumn<qint64>("rid");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<qint64>("open");
    QTest::newRow("friend request") << "friend.request" << 0LL << 0LL << true << 0LL;
    QTest::newRow("friend accepted") << "friend.accepted" << 0LL << 0LL << false << 0LL;
    QTest::newRow("join request") << "group.join.request" << 5LL << 9LL << true << 0LL;
    QTest::newRow("invited") << "group.invited" << 5LL << 0LL << false << 5LL;
    // Differs from the row above only in its rid of 9, and that alone takes away the group to
    // open: 5 becomes none.
    QTest::newRow("invited, pending review") << "group.invited" << 5LL << 9LL << false << 0LL;
    QTest::newRow("approved") << "group.join.approved" << 6LL << 0LL << false << 6LL;
    QTest::newRow("approved without group") << "group.join.approved" << 0LL << 0LL << false << 0LL;
    // A gid is not enough to offer the group; the event has to be one that allows it.
    QTest::newRow("other") << "group.left" << 5LL << 0LL << false << 0LL;
}

void TestFeaturesInviteSheet::actions()
{
    QFETCH(QString, event);
    QFETCH(qint64, gid);
    QFETCH(qint64, rid);
    QFETCH(bool, answer);
    QFETCH(qint64, open);
    const InviteSheet::Actions actions = InviteSheet::actionsFor(
        invite(event, gid ? std::optional(gid) : std::nullopt, rid ? std::optional(rid) : std::nullopt));
    // Accept and reject are compared with the same flag, because an invitation offers both or
    // neither.
    QCOMPARE(actions.accept, answer);
    QCOMPARE(actions.reject, answer);
    QCOMPARE(actions.openGid.value_or(0), open);
}

void TestFeaturesInviteSheet::timeFormat_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    // Month 3, day 7, hour 9 and minute 5 each gain a leading zero.
    QTest::newRow("padded") << QDateTime(QDate(2025, 3, 7), QTime(9, 5)) << "2025-03-07 09:05";
    QTest::newRow("evening") << QDateTime(QDate(2024, 12, 31), QTime(23, 59)) << "2024-12-31 23:59";
    // The year is not padded: 999 stays three digits while the other parts still get two.
    QTest::newRow("short year") << QDateTime(QDate(999, 1, 2), QTime(3, 4)) << "999-01-02 03:04";
}

void TestFeaturesInviteSheet::timeFormat()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(InviteSheet::formatTime(time), text);
}

// Needs the state initTestCase leaves behind: an empty feed and no forums waiting.
void TestFeaturesInviteSheet::inboxAllClearWhenNothingWaits()
{
    InboxSummaryCard card(m_sessions);
    card.show();
    QVERIFY(card.items().isEmpty());
    auto* clear = card.findChild<QPushButton*>(QStringLiteral("inboxAllClear"));
    QVERIFY(clear);
    QStringList texts;
    // The wording sits on labels inside the button, so it is gathered from the children and not
    // from the button's own text.
    for (QLabel* label : clear->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("Nothing needs your attention")), qPrintable(texts.join('|')));
    QVERIFY(texts.contains(QStringLiteral("View all notifications")));
}

void TestFeaturesInviteSheet::answersFriendAndJoinRequests()
{
    OvApiClient& api = OvApiClient::instance();
    const QString bobPassword = QString::fromLatin1(kInvitePeerPassword);
    // bob asks alice to be friends and to join her club (which reviews requests),
    // and invites her into his band.
    QVERIFY(QCoro::waitFor(api.groups().updateGroupSettings(m_f->uid(),
                                                            AuthState::instance().password().value_or(QString()),
                                                            m_clubGid, OvJson{{"require_review", true}})));
    // The API client is one shared instance, so alice's token is kept here and put back once bob's
    // three requests are done.
    const std::optional<QString> own = api.transport().token();
    api.transport().setAuthContext(false, m_f->server().issueToken(m_f->bob));
    // The three results are stored and checked only after alice's token is back. A QVERIFY in
    // between would return at once on failure and leave bob signed in for the tests that follow.
    const bool asked =
        QCoro::waitFor(api.users().addFriend(m_f->bob, bobPassword, m_f->uid(), QStringLiteral("hello from bob"))).ok;
    const bool joined =
        QCoro::waitFor(api.groups().joinGroup(m_f->bob, bobPassword, m_clubGid, QStringLiteral("let me in")))
            .has_value();
    const bool invited =
        QCoro::waitFor(api.groups().inviteToGroup(m_f->bob, bobPassword, m_bobsGroup, m_f->uid())).has_value();
    api.transport().setAuthContext(false, own);
    QVERIFY(asked && joined && invited);

    InviteSheet sheet(m_sessions);
    sheet.resize(480, 600);
    sheet.show();
    QTRY_COMPARE_WITH_TIMEOUT(sheet.bodyKind(), QStringLiteral("list"), 10000);
    // The sheet can show its list as soon as one invitation is in, so the test also waits for all
    // three.
    QTRY_VERIFY_WITH_TIMEOUT(feed().inbox().inviteNotifications().size() >= 3, 10000);
    QWidget* friendRow = rowOf(sheet, QStringLiteral("friend.request"));
    QWidget* joinRow = rowOf(sheet, QStringLiteral("group.join.request"));
    QWidget* invitedRow = rowOf(sheet, QStringLiteral("group.invited"));
    QVERIFY(friendRow && joinRow && invitedRow);
    // As in the "invited" row of actions_data: a group to open, but nothing to answer.
    QVERIFY(invitedRow->findChild<QToolButton*>(QStringLiteral("inviteOpenGroup")));
    QVERIFY(!invitedRow->findChild<QToolButton*>(QStringLiteral("inviteAccept")));
    QCOMPARE(invitedRow->findChild<QToolButton*>(QStringLiteral("inviteOpenGroup"))->toolTip(),
             QStringLiteral("Open Group"));

    // Created before the click so that the signal cannot be missed. The same spy serves the second
    // answer too, since wait() looks for a further emission.
    QSignalSpy settled(&sheet, &InviteSheet::answerSettled);
    QTest::mouseClick(friendRow->findChild<QToolButton*>(QStringLiteral("inviteAccept")), Qt::LeftButton);
    QVERIFY(settled.wait(10000));
    QCOMPARE(snackbar(), QStringLiteral("Accept"));
    QTRY_VERIFY(!rowOf(sheet, QStringLiteral("friend.request")));
    // Asks the server for the friend list, because a row that has left the sheet does not prove
    // that the friendship was made.
    const std::optional<QList<qint64>> friends =
        QCoro::waitFor(api.users().getFriendList(m_f->uid(), AuthState::instance().password().value_or(QString())));
    QVERIFY(friends && friends->contains(m_f->bob));

    // The rows were drawn again when the feed changed.
    joinRow = rowOf(sheet, QStringLiteral("group.join.request"));
    // Answering one request must not remove the other, so a join row has to be found again. The
    // pointer from before the first answer may refer to a deleted widget.
    QVERIFY(joinRow);
    QTest::mouseClick(joinRow->findChild<QToolButton*>(QStringLiteral("inviteAccept")), Qt::LeftButton);
    QVERIFY(settled.wait(10000));
    QCOMPARE(snackbar(), QStringLiteral("Accept"));
    QTRY_VERIFY(!rowOf(sheet, QStringLiteral("group.join.request")));
    // Read from the server's own data: bob is now a member of the club that held alice alone.
    QVERIFY(m_f->server().data().group(m_clubGid)->members.contains(m_f->bob));
}

void TestFeaturesInviteSheet::refusedAnswerKeepsItsRow()
{
    // A second request whose answer the server refuses.
    const qint64 carol = m_f->server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"));
    OvApiClient& api = OvApiClient::instance();
    const std::optional<QString> own = api.transport().token();
    api.transport().setAuthContext(false, m_f->server().issueToken(carol));
    QVERIFY(QCoro::waitFor(api.users().addFriend(carol, QStringLiteral("carol-password"), m_f->uid(), QString())).ok);
    api.transport().setAuthContext(false, own);
    InviteSheet sheet(m_sessions);
    sheet.show();
    // Bob's request was answered in the test before, so the row found here is carol's.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(sheet, QStringLiteral("friend.request")), 10000);
    ovtest::TestServer::Fault refusal;
    refusal.dropConnection = true;
    // One dropped connection might be made good by a resend; five cover repeated attempts as well.
    refusal.times = 5;
    m_f->server().injectFault(QStringLiteral("/friend/deal_ship"), refusal);
    // Clears the message left by earlier answers, so the text compared below must come from this
    // one.
    OrvaneSnackbarService::instance().resetForTests();
    QSignalSpy settled(&sheet, &InviteSheet::answerSettled);
    QTest::mouseClick(
        rowOf(sheet, QStringLiteral("friend.request"))->findChild<QToolButton*>(QStringLiteral("inviteReject")),
        Qt::LeftButton);
    QVERIFY(settled.wait(10000));
    QCOMPARE(snackbar(), QStringLiteral("Failed to reject friend request"));
    // The request is still unanswered on the server, so its row has to stay for another try.
    QVERIFY(rowOf(sheet, QStringLiteral("friend.request")));
    // The server is shared with the next test, which must not meet the drops left over here.
    m_f->server().clearFaults();
}

void TestFeaturesInviteSheet::inboxCountsAndCaps()
{
    // The server's times are seconds with a fraction, hence the division by 1000.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // 120 notices are enough to pass the 99 limit. Their times run from now - 500 to now - 381, so
    // all are older than the announcement added next.
    for (int i = 0; i < 120; ++i)
        ovtest::addNotification(m_f->server(), m_f->uid(), now - 500 + i,
                                OvJson{{"event", "system.notice"}, {"title", "n"}, {"content", ""}});
    ovtest::addNotification(m_f->server(), m_f->uid(), now,
                            OvJson{{"event", "announcement.new"}, {"title", "News"}, {"content", "x"}});
    m_f->addFromBob(QStringLiteral("unread one"), now);
    // Rooms and feed are both loaded before the card is built, so its first drawing already has
    // the counts.
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());
    QCoro::waitFor(feed().inbox().forceRefresh());

    InboxSummaryCard card(m_sessions);
    card.show();
    QStringList keys;
    for (const InboxSummaryCard::Item& item : card.items())
        keys << item.key;
    QCOMPARE(keys, QStringList({"chat", "announce", "notifications"}));
    // Finds the row anew on each call, because the card may draw its rows again between two looks.
    // A missing row gives an empty text, so a retrying comparison can go on polling.
    auto countOf = [&card](const QString& key) {
        auto* row = card.findChild<QPushButton*>(QStringLiteral("inbox-") + key);
        return row ? row->findChild<QLabel*>(QStringLiteral("inboxCount"))->text() : QString();
    };
    QCOMPARE(countOf(QStringLiteral("announce")), QStringLiteral("1"));
    QCOMPARE(countOf(QStringLiteral("notifications")), QStringLiteral("99+"));
    QVERIFY(!card.findChild<QPushButton*>(QStringLiteral("inbox-admin")));

    // Forums awaiting review add the "Admin" row on the next change.
    m_sessions.forumPending()->setPendingCount(2000);
    QTRY_VERIFY(card.findChild<QPushButton*>(QStringLiteral("inbox-admin")));
    QCOMPARE(countOf(QStringLiteral("admin")), QStringLiteral("99+"));
    // 99 is the highest count still written out; 2000 above was capped.
    m_sessions.forumPending()->setPendingCount(99);
    QTRY_COMPARE(countOf(QStringLiteral("admin")), QStringLiteral("99"));
    m_sessions.forumPending()->setPendingCount(0);
    // A count of 0 removes the row altogether instead of showing "0".
    QTRY_VERIFY(!card.findChild<QPushButton*>(QStringLiteral("inbox-admin")));

    // The two sides of the limit: 99 is shown as it is, 100 is the first to become "99+".
    QCOMPARE(InboxSummaryCard::countText(99), QStringLiteral("99"));
    QCOMPARE(InboxSummaryCard::countText(100), QStringLiteral("99+"));
}

// The moc include after this line is needed because the Q_OBJECT class is declared in a .cpp file.
ORVANE_TEST_MAIN(TestFeaturesInviteSheet)
#include "tst_features_invite_sheet.moc"
