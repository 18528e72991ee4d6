// Recall, local delete, the group's members and own role, and essence
// messages in a real conversation view against the test server, with the
// pieces they are built from: the member list reader, the essence count text
// and the essence page's rows and paging bound.
#include "support/conversation_test_fixture.h"
#include "support/link_dialogs.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_room_state.h"
#include "chat/notification_service.h"
#include "chat/room_state_providers.h"
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_essence_view.h"
#include "features/conversation/chat_detail_header.h"
#include "features/conversation/chat_detail_notice.h"
#include "features/conversation/chat_group_controller.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_message_sender.h"
#include "features/conversation/conversation_screens.h"
#include "features/conversation/essence_bar.h"
#include "features/conversation/essence_message_tile.h"
#include "features/conversation/group_essence_screen.h"
#include "features/conversation/group_member_list.h"
#include "features/conversation/message_list_interaction.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/messages/bubble/message_action.h"
#include "session/auth_state.h"
#include "shell/route_screen_registry.h"
#include "shell/route_table.h"
#include "storage/draft_service.h"
#include "storage/local_message_store.h"
#include "support/ui_probes.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using convtest::Fixture;

namespace {

using uiprobe::en;

// Seconds since the epoch with the milliseconds as a fraction: 1760000000500 ms gives
// 1760000000.5.
double nowSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A group on the server: owner and members (the owner is one too).
qint64 addGroup(Fixture& f, qint64 owner, const QList<qint64>& members)
{
    // The group is written straight into the test server's data, without a client request, so
    // setting it up does not add to the request counts that tests compare.
    ovtest::TestGroup group;
    group.groupname = QStringLiteral("Crew");
    group.ownerUid = owner;
    group.members = members;
    return f.server().data().addGroup(group);
}

// The time is one minute back, so messages that tests add through addFromBob() at 30 seconds back
// are later. The returned id is what tests use to find the message; a caller that needs a certain
// id, such as essencePageOrderAndPagingBound(), passes its own mid.
qint64 addMessage(Fixture& f, const QString& room, qint64 sender, const QString& text, qint64 mid = 0)
{
    ovtest::TestMessage message;
    message.room = room;
    message.senderUid = sender;
    message.content = text;
    message.time = nowSeconds() - 60;
    message.mid = mid;
    return f.server().data().addMessage(message);
}

// Builds the room id of a group: gid 12 gives "G12".
QString groupRoom(qint64 gid)
{
    return QStringLiteral("G") + QString::number(gid);
}

// The conversation view of the room, shown, once its newest page has arrived;
// it reads the signed-in session of the holder.
std::unique_ptr<ChatDetailScreen> openRoom(const QString& roomId, SessionHolder& sessions = testSessions())
{
    // Registers the screens on each call with the given holder, before the factory is looked up,
    // so a test that brings its own SessionHolder gets a view built on that one.
    registerConversationScreens(sessions);
    const auto factory = RouteScreenRegistry::instance().screenFactory(QStringLiteral("/chat/:roomId"));
    if (!factory) return nullptr;
    QVariantMap args;
    args.insert(QStringLiteral("roomId"), roomId);
    // The view is made through the route's factory, with the room id both in the path and in the
    // arguments. If the factory returns another type, qobject_cast gives null and the function
    // returns null.
    std::unique_ptr<ChatDetailScreen> screen(
        qobject_cast<ChatDetailScreen*>(factory(RouteState::parse(QStringLiteral("/chat/") + roomId), args)));
    if (!screen) return nullptr;
    screen->resize(800, 600);
    screen->show();
    // Waits up to 10 seconds for both conditions, since the room and its newest page arrive
    // separately. On a timeout the screen is destroyed and null is returned, so callers check the
    // result with QVERIFY.
    const bool ready = QTest::qWaitFor(
        [&] { return screen->controller()->room().has_value() && screen->controller()->newestPageLoaded(); }, 10000);
    // The conditional expression would copy its operand, which a unique_ptr forbids, so the move
    // has to be written out.
    return ready ? std::move(screen) : nullptr;
}

// Returns -1 when the message is not in the list. Rows shift as messages arrive or go, so tests
// look the row up again each time instead of keeping it.
int rowOfMid(ChatDetailScreen& screen, qint64 mid)
{
    const MessageListModel* model = screen.messageList()->listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->messageAt(row).mid == mid) return row;
    }
    return -1;
}

// Returns a copy, so a later change of the list does not show in it; tests call this again inside
// QTRY_VERIFY to see a change. A missing message gives a default ChatMessage, which is why tests
// first wait until rowOfMid() finds it.
ChatMessage messageOf(ChatDetailScreen& screen, qint64 mid)
{
    const int row = rowOfMid(screen, mid);
    return row >= 0 ? screen.messageList()->listModel()->messageAt(row) : ChatMessage();
}

// The action the message's menu offers, if any.
std::optional<MessageAction> actionOf(ChatDetailScreen& screen, qint64 mid, MessageActionKind kind)
{
    // An empty result means either that the message is not in the list or that its menu lacks the
    // action. A test that expects no action must therefore know that the row exists.
    const int row = rowOfMid(screen, mid);
    if (row < 0) return std::nullopt;
    for (const MessageAction& action : screen.messageList()->interaction()->actionsFor(row, false)) {
        if (action.kind == kind) return action;
    }
    return std::nullopt;
}

// Presses the button of the alert dialog on screen.
bool answerDialog(const QString& label)
{
    // The polling condition assigns the dialog as it checks for it, so the pointer is set once the
    // wait succeeds. False means no dialog within 5 seconds or no button with that label.
    OrvaneAlertDialog* dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = linktest::shownAlert()) != nullptr; }, 5000)) return false;
    QAbstractButton* button = linktest::buttonOf(dialog, label);
    if (!button) return false;
    button->click();
    return true;
}

// Blocks on the store's coroutine and returns the hits in local messages of all rooms. The tests
// use it to see whether a recalled text can still be found.
QList<LocalMessageSearchResult> search(const QString& text)
{
    return QCoro::waitFor(LocalMessageStore::instance().searchAllRooms(text));
}

using uiprobe::snackbar;

// Writes each user as "uid:name", for example "8:bob", so one string list compares ids, names and
// order together.
QStringList candidateTexts(const QList<MentionUser>& users)
{
    QStringList out;
    for (const MentionUser& user : users)
        out << user.uid + u':' + user.username;
    return out;
}

} // namespace

// The first group of tests calls the readers and text functions directly, mostly from tables; the
// others open a real view through openRoom() and act on it through its menus, dialogs and
// controllers. Each of those makes its own Fixture, and the requests recorded in f.session tell
// what the client asked. Several tests wait for a fixed time before checking that something did
// not happen.
class TestFeaturesConversationManage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    // The pieces.
    void memberList_data();
    void memberList();
    void essenceCountText_data();
    void essenceCountText();
    void essenceTileTime_data();
    void essenceTileTime();
    void essenceTileTexts_data();
    void essenceTileTexts();

    // Recall and local delete.
    void recallOwnMessage();
    void recallOffer_data();
    void recallOffer();
    void groupAdminRecallsOthers();
    void recallRefusedByServerChangesNothing();
    void localDeleteStopsAcknowledgementWait();

    // Members.
    void membersFillProfilesWithoutOverwriting();
    void entryHintFollowsItsText();

    // Essence.
    void essenceBarCountsMarks();
    void essenceChangeOfNonAdminIsRefused();
    void essenceAnnouncementsReload();
    void privateRoomNeverQueriesEssence();
    void essencePageOrderAndPagingBound();
    void essencePageRemoval();
    void essencePageFailureSaysWhy_data();
    void essencePageFailureSaysWhy();
};

void TestFeaturesConversationManage::initTestCase()
{
    // The tests compare labels and messages with their English texts, so the language is set
    // before any of them runs.
    AppLocalizations::setCurrent(&en());
}

void TestFeaturesConversationManage::init()
{
    // Qt Test calls init() before each test and each data row. The snackbar service is a
    // singleton, so without the reset a message of one test could be read by the next.
    OrvaneSnackbarService::instance().resetForTests();
}

// --- the pieces -------------------------------------------------------------------------------

void TestFeaturesConversationManage::memberList_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("hint");
    // The reader is called with own uid 7, so the first entry here is the user. Uid 9 has no name
    // and becomes "User 9".
    const QByteArray members =
        R"("members":[{"uid":7,"username":"me","role":"Owner"},{"uid":8,"username":"bob","role":"member"},{"uid":9,"role":"member"}])";
    // "Owner" is read as "owner", the blanks around the hint are removed, and the own entry is
    // left out of the candidates.
    QTest::newRow("owner in any case") << QByteArray("{" + members + R"(,"settings":{"enter_hint":"  Be kind  "}})")
                                       << true << QStringList{"8:bob", "9:User 9"} << "owner" << true << "Be kind";
    // The own entry has no name here, yet its role still counts.
    QTest::newRow("ADMIN") << QByteArray(R"({"members":[{"uid":8,"username":"bob"},{"uid":7,"role":"ADMIN"}]})") << true
                           << QStringList{"8:bob"} << "admin" << true << "";
    QTest::newRow("plain member") << QByteArray(R"({"members":[{"uid":7,"username":"me","role":"member"}]})") << true
                                  << QStringList{} << "member" << false << "";
    // The only owner in this reply is bob. Since uid 7 is missing, the own role stays unset and
    // admin is false.
    QTest::newRow("not listed") << QByteArray(R"({"members":[{"uid":8,"username":"bob","role":"owner"}]})") << true
                                << QStringList{"8:bob"} << "" << false << "";
    // One bad entry must not spoil the reply: non-objects, a missing uid, a uid given as text and
    // a number too large for a 64-bit id are passed over. Uid 10 with an empty name is kept under
    // the fallback name.
    QTest::newRow("odd entries skipped")
        << QByteArray(
               R"({"members":[3,"x",{"username":"nouid"},{"uid":"8","username":"text uid"},{"uid":1e300,"username":"huge uid"},{"uid":10,"username":""}]})")
        << true << QStringList{"10:User 10"} << "" << false << "";
    // Without a member array there is no result at all, which differs from a result with no
    // candidates, as in the "plain member" row.
    QTest::newRow("no member list") << QByteArray(R"({"success":true})") << false << QStringList{} << "" << false << "";
    QTest::newRow("members not a list") << QByteArray(R"({"members":{}})") << false << QStringList{} << "" << false
                                        << "";
}

void TestFeaturesConversationManage::memberList()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, read);
    QFETCH(QStringList, candidates);
    QFETCH(QString, role);
    QFETCH(bool, admin);
    QFETCH(QString, hint);
    const std::optional<GroupMemberList> list =
        GroupMemberList::fromReply(OvJson::parse(reply.toStdString()), 7, QStringLiteral("https://chat.example"));
    QCOMPARE(list.has_value(), read);
    // The rows that cannot be read end here, because the checks below need a list.
    if (!list) return;
    QCOMPARE(candidateTexts(list->candidates), candidates);
    QCOMPARE(list->ownRole.value_or(QString()), role);
    QCOMPARE(list->isAdmin(), admin);
    QCOMPARE(list->enterHint, hint);
    // Profiles and candidates run in parallel, so the same index means the same member in both.
    QCOMPARE(list->profiles.size(), list->candidates.size());
    for (qsizetype i = 0; i < list->profiles.size(); ++i) {
        const UserProfile& profile = list->profiles.at(i);
        const MentionUser& candidate = list->candidates.at(i);
        // The profile's uid carries the prefix "U" while the candidate's is the bare number: "U8"
        // against "8".
        QCOMPARE(profile.uid, QStringLiteral("U") + candidate.uid);
        QCOMPARE(profile.username, candidate.username);
        QCOMPARE(profile.stat, QStringLiteral("user"));
        // The reply has no creation time or email, so the reader fills in "0" and leaves the email
        // empty. membersFillProfilesWithoutOverwriting() relies on the same "0" to recognise such
        // a profile.
        QCOMPARE(profile.createTime, QStringLiteral("0"));
        QVERIFY(profile.email.isEmpty());
        const QString avatar = QStringLiteral("https://chat.example/avatar/get_avatar/user/") + candidate.uid;
        QCOMPARE(profile.avatarUrl, std::optional<QString>(avatar));
        QCOMPARE(candidate.avatar, std::optional<QString>(avatar));
    }
}

void TestFeaturesConversationManage::essenceCountText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    // English uses the singular for 1 alone, so 0 takes the plural form. The two Chinese variants
    // keep one form for each number.
    QTest::newRow("en 0") << int(AppLocalizations::Kind::En) << 0 << "0 essences";
    QTest::newRow("en 1") << int(AppLocalizations::Kind::En) << 1 << "1 essence";
    QTest::newRow("en 2") << int(AppLocalizations::Kind::En) << 2 << "2 essences";
    QTest::newRow("zh 1") << int(AppLocalizations::Kind::Zh) << 1 << QString::fromUtf8("1 条精华消息");
    QTest::newRow("och 12") << int(AppLocalizations::Kind::Och) << 12 << QString::fromUtf8("12 條精華訊息");
}

void TestFeaturesConversationManage::essenceCountText()
{
    QFETCH(int, kind);
    QFETCH(int, count);
    QFETCH(QString, expected);
    // The localizations are passed in, so the table can go through languages without changing the
    // current one set in initTestCase().
    QCOMPARE(EssenceBar::countTextFor(count, AppLocalizations::forKind(AppLocalizations::Kind(kind))), expected);
}

void TestFeaturesConversationManage::essenceTileTime_data()
{
    // The rows sit around the format limits. A day has 86400 seconds, so 86000 is still the same
    // day's form. 365 days and 5 seconds still shows no year, while 730 days does. A negative
    // value puts the time in the future, which is shown with hours and minutes even at five days
    // ahead.
    QTest::addColumn<qint64>("agoSeconds");
    QTest::addColumn<QString>("format");
    QTest::newRow("10 minutes") << qint64(600) << "HH:mm";
    QTest::newRow("a little under a day") << qint64(86000) << "HH:mm";
    QTest::newRow("3 days") << qint64(3 * 86400 + 5) << "MM/dd HH:mm";
    QTest::newRow("365 days") << qint64(365 * 86400 + 5) << "MM/dd HH:mm";
    QTest::newRow("two years") << qint64(730 * 86400) << "yyyy/MM/dd HH:mm";
    QTest::newRow("ahead of now") << qint64(-5 * 86400) << "HH:mm";
}

void TestFeaturesConversationManage::essenceTileTime()
{
    QFETCH(qint64, agoSeconds);
    QFETCH(QString, format);
    // A fixed "now" keeps the ages exact, whatever the day of the run.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1760000000, Qt::UTC);
    const QDateTime time = now.addSecs(-agoSeconds);
    // The expected text is made from local time too, so the test holds in any time zone.
    QCOMPARE(EssenceMessageTile::formatTime(time, now), time.toLocalTime().toString(format));
}

void TestFeaturesConversationManage::essenceTileTexts_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("oneLine");
    // 0 not found, 1 text with sender, 2 recalled, 3 file with name, 4 file without name, 5 own without profile,
    // 6 blank sender name from a cached profile.
    QTest::newRow("not found on this device") << 0 << ""
                                              << "95" << true;
    QTest::newRow("text") << 1 << "bob"
                          << "line one\nline two" << false;
    QTest::newRow("recalled") << 2 << "bob"
                              << "Message recalled" << true;
    QTest::newRow("file") << 3 << "bob"
                          << "report.pdf" << true;
    // Media without a file name has no text to show, so the general word "Essence" stands in the
    // body.
    QTest::newRow("media without a name") << 4 << "bob"
                                          << "Essence" << true;
    QTest::newRow("own, no profile") << 5 << "You"
                                     << "mine" << false;
    QTest::newRow("blank name, cached profile") << 6 << "carol"
                                                << "hi" << false;
}

void TestFeaturesConversationManage::essenceTileTexts()
{
    QFETCH(int, shape);
    QFETCH(QString, name);
    QFETCH(QString, body);
    QFETCH(bool, oneLine);
    chatdata::Fixture f; // signed out: no own profile
    // Puts carol in the profile cache under uid 31, which shape 6 below uses as its sender. The
    // other shapes do not refer to her.
    ChatDataService::instance().profiles().cacheUserProfile(
        GroupMemberList::memberProfile(31, QStringLiteral("carol"), {}));
    std::optional<ChatMessage> message;
    // Shape 0 leaves the message unset, and the tile then shows the id 95 as its body.
    if (shape > 0) {
        ChatMessage m = chatdata::incoming(95, 1, 30, QStringLiteral("line one\nline two"), 1760000000);
        m.senderName = QStringLiteral("bob");
        if (shape == 2) {
            // The text is cleared as well, so "Message recalled" must come from the tombstone
            // state.
            m = m.asTombstone();
            m.text.clear();
        }
        if (shape == 3 || shape == 4) {
            m.text.clear();
            MessageMedia media;
            media.path = QStringLiteral("abc");
            // Shapes 3 and 4 differ in the file name alone: both have empty text and type file, so
            // the name decides between "report.pdf" and "Essence".
            if (shape == 3) media.fileName = QStringLiteral("report.pdf");
            m.media = media;
            m.type = MessageType::file;
        }
        if (shape == 5) {
            m.senderName.reset();
            m.isMe = true;
            m.text = QStringLiteral("mine");
        }
        if (shape == 6) {
            // A name of blanks counts as missing, so the tile looks up uid 31 in the cache and
            // finds carol.
            m.senderName = QStringLiteral("  ");
            m.senderUid = 31;
            m.text = QStringLiteral("hi");
        }
        message = m;
    }
    const EssenceMessageTile::Texts texts =
        EssenceMessageTile::textsFor(95, message, QDateTime::fromSecsSinceEpoch(1760000600, Qt::UTC));
    QCOMPARE(texts.name.value_or(QString()), name);
    QCOMPARE(texts.body, body);
    QCOMPARE(texts.bodyOneLine, oneLine);
    QCOMPARE(texts.time.has_value(), shape > 0);
    // The avatar must belong to the sender's uid 31, not to the 30 the message was first built
    // with.
    if (shape == 6) QVERIFY(texts.avatarUrl.value_or(QString()).contains(QStringLiteral("/user/31")));
}

// --- recall and local delete ----------------------------------------------------------------------

void TestFeaturesConversationManage::recallOwnMessage()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 mine = addMessage(f, f.bobRoom(), f.uid(), QStringLiteral("secret meeting point"));
    // A later message from bob, so the recalled one is not the newest in the room.
    f.addFromBob(QStringLiteral("ok"), nowSeconds() - 30);
    auto screen = openRoom(f.bobRoom());
    QVERIFY(screen);
    QTRY_VERIFY(rowOfMid(*screen, mine) >= 0);
    // The message must be searchable before the recall; otherwise the empty search at the end
    // would prove nothing.
    QTRY_COMPARE(search(QStringLiteral("meeting")).size(), 1);
    screen->startReply(messageOf(*screen, mine));
    QVERIFY(screen->inputBar()->isVisible());
    // Reads the reply target from the room's state at each call, so the same lambda serves before
    // and after the recall.
    const auto reply = [&] { return chatRoomStateProvider().watch(f.bobRoom())->state().replyingTo; };
    QVERIFY(reply() != nullptr);

    // "Cancel" sends nothing.
    std::optional<MessageAction> recall = actionOf(*screen, mine, MessageActionKind::recall);
    QVERIFY(recall);
    QCOMPARE(recall->label, QStringLiteral("Recall"));
    // The tap opens a confirmation; no request goes out until the dialog is answered.
    recall->onTap();
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = linktest::shownAlert()) != nullptr);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Recall message?"));
    QVERIFY(answerDialog(QStringLiteral("Cancel")));
    // Gives a wrongly sent request time to reach the server before the count of 0 is checked.
    QTest::qWait(100);
    QCOMPARE(f.session.bodiesOf(QStringLiteral("/message/recall")).size(), 0);
    QVERIFY(!messageOf(*screen, mine).isDeleted);

    // "Recall" recalls: a tombstone here, gone from the search, and the reply target cleared.
    actionOf(*screen, mine, MessageActionKind::recall)->onTap();
    QVERIFY(answerDialog(QStringLiteral("Recall")));
    QTRY_VERIFY(messageOf(*screen, mine).isDeleted);
    // The tombstone names who recalled the message, here alice herself.
    QCOMPARE(messageOf(*screen, mine).deletedBy, std::optional<qint64>(f.uid()));
    QVERIFY(messageOf(*screen, mine).deletedAt.has_value());
    QCOMPARE(f.session.bodiesOf(QStringLiteral("/message/recall")).size(), 1);
    // The pushed recall can mark the message before the server answers the request,
    // and the reply target is cleared on that answer.
    QTRY_VERIFY(reply() == nullptr);
    QTRY_COMPARE(search(QStringLiteral("meeting")).size(), 0);
    // A recalled message offers no second recall.
    QVERIFY(!actionOf(*screen, mine, MessageActionKind::recall));
    QVERIFY(snackbar().isEmpty());
}

void TestFeaturesConversationManage::recallOffer_data()
{
    QTest::addColumn<bool>("aliceOwns");
    QTest::addColumn<bool>("aliceSent");
    QTest::addColumn<bool>("offered");
    // Alice is the signed-in user. Recall is offered when she sent the message or owns the group,
    // so just the member looking at another's message gets none.
    QTest::newRow("member, own message") << false << true << true;
    QTest::newRow("member, another's message") << false << false << false;
    QTest::newRow("owner, own message") << true << true << true;
    QTest::newRow("owner, another's message") << true << false << true;
}

void TestFeaturesConversationManage::recallOffer()
{
    QFETCH(bool, aliceOwns);
    QFETCH(bool, aliceSent);
    QFETCH(bool, offered);
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = aliceOwns ? addGroup(f, f.uid(), {f.bob}) : addGroup(f, f.bob, {f.uid()});
    const qint64 mid = addMessage(f, groupRoom(gid), aliceSent ? f.uid() : f.bob, QStringLiteral("in the group"));
    auto screen = openRoom(groupRoom(gid));
    QVERIFY(screen);
    QTRY_VERIFY(rowOfMid(*screen, mid) >= 0);
    // For a plain member this passes at once, because the role is false before the members have
    // loaded. The next lines therefore wait for the members request and a short while more, then
    // check the role again.
    QTRY_COMPARE(screen->controller()->group()->isGroupAdmin(), aliceOwns);
    QTRY_VERIFY(!f.session.bodiesOf(QStringLiteral("/group/members")).isEmpty());
    QTest::qWait(100);
    QCOMPARE(screen->controller()->group()->isGroupAdmin(), aliceOwns);
    // The controller's rule and the menu built from it are both checked, so they cannot drift
    // apart unnoticed.
    QCOMPARE(screen->controller()->group()->canRecall(messageOf(*screen, mid)), offered);
    QCOMPARE(actionOf(*screen, mid, MessageActionKind::recall).has_value(), offered);
}

void TestFeaturesConversationManage::groupAdminRecallsOthers()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = addGroup(f, f.uid(), {f.bob});
    const qint64 bobs = addMessage(f, groupRoom(gid), f.bob, QStringLiteral("spam spam spam"));
    auto screen = openRoom(groupRoom(gid));
    QVERIFY(screen);
    QTRY_VERIFY(screen->controller()->group()->isGroupAdmin());
    QTRY_VERIFY(rowOfMid(*screen, bobs) >= 0);
    // The spy starts after the first load has made alice admin. The awaited load then gives
    // exactly one signal, a known starting point for the second one after the recall.
    QSignalSpy roleKnown(screen->controller()->group(), &ChatGroupController::groupRoleKnown);
    QCoro::waitFor(screen->controller()->group()->loadMentionUsers());
    QCOMPARE(roleKnown.size(), 1);
    actionOf(*screen, bobs, MessageActionKind::recall)->onTap();
    QVERIFY(answerDialog(QStringLiteral("Recall")));
    QTRY_VERIFY(messageOf(*screen, bobs).isDeleted);
    // deletedBy holds the admin who recalled, not bob who wrote the message.
    QCOMPARE(messageOf(*screen, bobs).deletedBy, std::optional<qint64>(f.uid()));
    // What depends on the group's state (its pins) loads again.
    QTRY_COMPARE(roleKnown.size(), 2);
}

void TestFeaturesConversationManage::recallRefusedByServerChangesNothing()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = addGroup(f, f.uid(), {f.bob});
    const qint64 bobs = addMessage(f, groupRoom(gid), f.bob, QStringLiteral("keep me"));
    auto screen = openRoom(groupRoom(gid));
    QVERIFY(screen);
    QTRY_VERIFY(screen->controller()->group()->isGroupAdmin());
    QTRY_VERIFY(rowOfMid(*screen, bobs) >= 0);
    // The group changes hands after the members were loaded: the server refuses now.
    f.server().data().group(gid)->ownerUid = f.bob;
    // The client still holds the old role, so the menu offers the recall and the refusal has to
    // come from the server.
    actionOf(*screen, bobs, MessageActionKind::recall)->onTap();
    QVERIFY(answerDialog(QStringLiteral("Recall")));
    QTRY_COMPARE(snackbar(), QStringLiteral("Could not recall the message"));
    // One request was made and refused; the client did not try again.
    QCOMPARE(f.session.bodiesOf(QStringLiteral("/message/recall")).size(), 1);
    const ChatMessage kept = messageOf(*screen, bobs);
    QVERIFY(!kept.isDeleted);
    QCOMPARE(kept.text, QStringLiteral("keep me"));
    // The local search index must keep the message too, not just the list on screen.
    QTRY_COMPARE(search(QStringLiteral("keep me")).size(), 1);
}

void TestFeaturesConversationManage::localDeleteStopsAcknowledgementWait()
{
    Fixture f;
    QVERIFY(f.startOnline());
    // With no acknowledgements from the server the sent message stays pending, and its timer keeps
    // running until the delete.
    f.ws().behaviour().withholdAcks = true;
    auto screen = openRoom(f.bobRoom());
    QVERIFY(screen);
    screen->setComposerText(QStringLiteral("never mind"));
    screen->sendMessage();
    QTRY_COMPARE(f.plainPackets().size(), 1);
    const MessageListModel* model = screen->messageList()->listModel();
    // The message just sent is in the last row. It is copied here, so its clientMid can still be
    // used after the row is gone.
    const ChatMessage pending = model->messageAt(model->rowCount() - 1);
    QVERIFY(pending.clientMid);
    QVERIFY(screen->controller()->sender()->hasAckTimer(*pending.clientMid));
    QVERIFY(screen->controller()->group()->canDeleteLocally(pending));
    // A pending message can be deleted locally but not recalled, since it has no server id to name
    // in a request.
    QVERIFY(!screen->controller()->group()->canRecall(pending));
    screen->startReply(pending); // no server id: not a reply target
    const int row = model->rowCount() - 1;
    std::optional<MessageAction> remove;
    for (const MessageAction& action : screen->messageList()->interaction()->actionsFor(row, false)) {
        // Goes through the whole menu once, picking out the remove action and making sure that no
        // recall is offered beside it.
        if (action.kind == MessageActionKind::remove) remove = action;
        QVERIFY(action.kind != MessageActionKind::recall);
    }
    QVERIFY(remove);
    // The removal runs without a dialog, and the timer is checked right after the tap with no
    // waiting, so it has to be stopped within the call itself.
    remove->onTap();
    QVERIFY(!screen->controller()->sender()->hasAckTimer(*pending.clientMid));
    QTRY_VERIFY(model->rowOfKey(*pending.clientMid) < 0);
    // Well past the acknowledgement wait: no fallback over HTTP follows.
    QTest::qWait(4 * int(ChatMessageSender::ackTimeout().count()));
    QCOMPARE(f.httpSends().size(), 0);
    // The message must be gone from the local store too, or it would come back at the next opening
    // of the room.
    for (const ChatMessage& m : QCoro::waitFor(LocalMessageStore::instance().loadAllMessages(f.bobRoom())))
        QVERIFY(m.clientMid != pending.clientMid);
}

// --- members --------------------------------------------------------------------------------------

void TestFeaturesConversationManage::membersFillProfilesWithoutOverwriting()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 carol = f.server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"));
    QVERIFY(carol > 0);
    const qint64 gid = addGroup(f, f.uid(), {f.bob, carol});
    // bob's real profile is cached already.
    UserProfile bob;
    // The profile is cached with the bare uid but read back below under the key with "U" in front.
    bob.uid = QString::number(f.bob);
    bob.username = QStringLiteral("bob");
    bob.email = QStringLiteral("bob@example.org");
    bob.stat = QStringLiteral("user");
    bob.createTime = QStringLiteral("1700000000");
    ChatDataService::instance().profiles().cacheUserProfile(bob);
    const QString bobKey = QStringLiteral("U") + QString::number(f.bob);
    const QString carolKey = QStringLiteral("U") + QString::number(carol);

    auto screen = openRoom(groupRoom(gid));
    QVERIFY(screen);
    // The group has three people, but the user herself is no mention candidate, so two remain.
    QTRY_COMPARE(screen->controller()->mentionUsers().size(), 2);
    QCOMPARE(candidateTexts(screen->controller()->mentionUsers()),
             (QStringList{QString::number(f.bob) + u":bob", QString::number(carol) + u":carol"}));
    QVERIFY(screen->controller()->group()->isGroupAdmin());
    ChatDataService& data = ChatDataService::instance();
    // The member list has neither email nor creation time. Had it overwritten bob's entry, these
    // would now be empty and "0".
    QCOMPARE(data.users().get(bobKey)->email, QStringLiteral("bob@example.org"));
    QCOMPARE(data.users().get(bobKey)->createTime, QStringLiteral("1700000000"));
    QVERIFY(data.users().get(carolKey).has_value());
    QCOMPARE(data.users().get(carolKey)->username, QStringLiteral("carol"));
    QCOMPARE(data.users().get(carolKey)->createTime, QStringLiteral("0"));
    QVERIFY(data.users().get(carolKey)->avatarUrl->endsWith(QStringLiteral("/avatar/get_avatar/user/") +
                                                            QString::number(carol)));
    // isFabricated() separates a profile built from the member list from a real one. The flag is
    // what lets a later real profile take its place while bob's is left alone.
    QVERIFY(data.users().isFabricated(carolKey));
    QVERIFY(!data.users().isFabricated(bobKey));
    // The candidates must also reach the composer's field, not just the controller.
    QCOMPARE(screen->inputBar()->field()->candidates().size(), 2);

    // A real profile replaces the stand-in, and the next member load keeps it.
    UserProfile real = *data.users().get(carolKey);
    real.email = QStringLiteral("carol@example.org");
    data.profiles().cacheUserProfile(real);
    // Remembers the number of requests, so the check after the load shows that the server was
    // asked again and the profile was not kept merely because nothing happened.
    const int asked = static_cast<int>(f.session.bodiesOf(QStringLiteral("/group/members")).size());
    QCoro::waitFor(screen->controller()->group()->loadMentionUsers());
    QCOMPARE(f.session.bodiesOf(QStringLiteral("/group/members")).size(), asked + 1);
    QCOMPARE(data.users().get(carolKey)->email, QStringLiteral("carol@example.org"));
    QVERIFY(!data.users().isFabricated(carolKey));
}

void TestFeaturesConversationManage::entryHintFollowsItsText()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = addGroup(f, f.uid(), {f.bob});
    const AuthState& auth = AuthState::instance();
    // Sets the hint through the API with alice's credentials, as the group's owner. The result
    // says whether the server accepted it.
    const auto setHint = [&](const char* hint) {
        OvJson settings = OvJson::object();
        settings["enter_hint"] = hint;
        return QCoro::waitFor(
            OvApiClient::instance().groups().updateGroupSettings(*auth.uid(), *auth.password(), gid, settings));
    };
    {
        // Each opening has its own block, so the screen is destroyed at its end and the next one
        // has to read hint and dismissal afresh.
        auto screen = openRoom(groupRoom(gid));
        QVERIFY(screen);
        QTRY_VERIFY(screen->controller()->group()->isGroupAdmin());
        QVERIFY(screen->controller()->group()->groupEnterHint().isEmpty());
        QVERIFY(!screen->controller()->group()->showGroupEnterHint()); // an empty hint is never shown
    }
    // Checks both halves: the banner stack counts the part as shown, and the notice widget is
    // really visible.
    const auto noticeShown = [](ChatDetailScreen& screen) {
        return screen.banners()->isPartShown(ChatDetailBanners::notice) &&
               screen.essenceView()->enterHintNotice()->isVisible();
    };
    // The blanks around the text are there to be removed; the later checks expect "Read the
    // rules".
    QVERIFY(setHint("  Read the rules  "));
    {
        auto screen = openRoom(groupRoom(gid));
        QVERIFY(screen);
        QTRY_COMPARE(screen->controller()->group()->groupEnterHint(), QStringLiteral("Read the rules"));
        QVERIFY(screen->controller()->group()->showGroupEnterHint());
        // Drawn in the last slot of the banner stack, with a way to close it.
        QTRY_VERIFY(noticeShown(*screen));
        QCOMPARE(screen->essenceView()->enterHintNotice()->text(), QStringLiteral("Read the rules"));
        QTRY_VERIFY(screen->banners()->slotOf(ChatDetailBanners::notice)->height() > 0);
        QToolButton* close = screen->essenceView()->enterHintNotice()->closeButton();
        QVERIFY(close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        // The controller and the banner stack change at once, while the widget may need a moment
        // to disappear, so only that check waits.
        QVERIFY(!screen->controller()->group()->showGroupEnterHint());
        QVERIFY(!screen->banners()->isPartShown(ChatDetailBanners::notice));
        QTRY_VERIFY(!screen->essenceView()->enterHintNotice()->isVisible());
        // The dismissal is stored under the bare group id, without the "G" of the room id,
        // together with the trimmed text. Writing it takes time, so the test waits for it before
        // opening the room again.
        QTRY_VERIFY(QCoro::waitFor(
            DraftService::instance().isAcknowledged(QString::number(gid), QStringLiteral("Read the rules"))));
    }
    // Dismissed once: hidden at the next opening, until the text changes.
    {
        auto screen = openRoom(groupRoom(gid));
        QVERIFY(screen);
        QTRY_COMPARE(screen->controller()->group()->groupEnterHint(), QStringLiteral("Read the rules"));
        QVERIFY(!screen->controller()->group()->showGroupEnterHint());
        // The notice could appear a little after the hint has loaded, so its absence is checked
        // after a pause.
        QTest::qWait(300);
        QVERIFY(!noticeShown(*screen));
    }
    // The dismissal belongs to the old text, so the new one counts as not yet read and is shown.
    QVERIFY(setHint("Read the new rules"));
    {
        auto screen = openRoom(groupRoom(gid));
        QVERIFY(screen);
        QTRY_COMPARE(screen->controller()->group()->groupEnterHint(), QStringLiteral("Read the new rules"));
        QVERIFY(screen->controller()->group()->showGroupEnterHint());
        QTRY_VERIFY(noticeShown(*screen));
        QCOMPARE(screen->essenceView()->enterHintNotice()->text(), QStringLiteral("Read the new rules"));
    }
}

// --- essence ---------------------------------------------------------------------------------------

void TestFeaturesConversationManage::essenceBarCountsMarks()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = addGroup(f, f.uid(), {f.bob});
    const qint64 first = addMessage(f, groupRoom(gid), f.bob, QStringLiteral("first gem"));
    const qint64 second = addMessage(f, groupRoom(gid), f.bob, QStringLiteral("second gem"));
    auto screen = openRoom(groupRoom(gid));
    QVERIFY(screen);
    QTRY_VERIFY(screen->controller()->group()->isGroupAdmin());
    // Waits until the essence list has been asked for before it checks that nothing is marked.
    QTRY_VERIFY(!f.session.bodiesOf(QStringLiteral("/group/query_essence")).isEmpty());
    QTRY_VERIFY(rowOfMid(*screen, second) >= 0);
    ChatDetailBanners* banners = screen->banners();
    // Switched on, nothing marked: the header action, no bar.
    QTRY_VERIFY(screen->header()->essenceAction()->isVisible());
    QVERIFY(!banners->isPartShown(ChatDetailBanners::essenceBar));

    // Looks the action up afresh on each call, because its label depends on whether the message is
    // marked at that moment. The changes arrive later, so each call is followed by a waiting
    // check.
    const auto toggle = [&](qint64 mid, const QString& label) {
        std::optional<MessageAction> action = actionOf(*screen, mid, MessageActionKind::essence);
        QVERIFY(action);
        QCOMPARE(action->label, label);
        action->onTap();
    };
    toggle(first, QStringLiteral("Add to essence"));
    QTRY_VERIFY(banners->isPartShown(ChatDetailBanners::essenceBar));
    QCOMPARE(screen->essenceView()->essenceBar()->text(), QStringLiteral("1 essence"));
    // The row's own context must carry the mark as well, since the bar shows just the number.
    QVERIFY(screen->messageList()->listModel()->contextAt(rowOfMid(*screen, first)).essence);
    toggle(second, QStringLiteral("Add to essence"));
    QTRY_COMPARE(screen->essenceView()->essenceBar()->text(), QStringLiteral("2 essences"));
    QCOMPARE(screen->controller()->group()->essenceMids(), (QList<qint64>{first, second}));

    // The server's list agrees with what the view shows.
    const AuthState& auth = AuthState::instance();
    // A failed request becomes an empty optional through valueOr(), so the check below covers both
    // a failure and a missing list.
    const auto onServer =
        ApiTestEnvironment::wait(OvApiClient::instance().groups().queryEssence(*auth.uid(), *auth.password(), gid))
            .valueOr(std::nullopt);
    QVERIFY(onServer);
    QCOMPARE(onServer->essence, (QList<qint64>{first, second}));

    toggle(first, QStringLiteral("Remove from essence"));
    QTRY_COMPARE(screen->essenceView()->essenceBar()->text(), QStringLiteral("1 essence"));
    toggle(second, QStringLiteral("Remove from essence"));
    QTRY_VERIFY(!banners->isPartShown(ChatDetailBanners::essenceBar));
    // The bar disappears with the last mark, and the list behind it must be empty too.
    QVERIFY(screen->controller()->group()->essenceMids().isEmpty());
    QVERIFY(!screen->messageList()->listModel()->contextAt(rowOfMid(*screen, first)).essence);
    QVERIFY(snackbar().isEmpty());
}

void TestFeaturesConversationManage::essenceChangeOfNonAdminIsRefused()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = addGroup(f, f.bob, {f.uid()});
    const qint64 mid = addMessage(f, groupRoom(gid), f.bob, QStringLiteral("not yours to feature"));
    auto screen = openRoom(groupRoom(gid));
    QVERIFY(screen);
    // isGroupAdmin() is also false before the members have loaded. Waiting for the request and a
    // little longer makes the check below speak about the loaded role.
    QTRY_VERIFY(!f.session.bodiesOf(QStringLiteral("/group/members")).isEmpty());
    QTRY_VERIFY(rowOfMid(*screen, mid) >= 0);
    QTest::qWait(100);
    QVERIFY(!screen->controller()->group()->isGroupAdmin());
    // Not offered to a plain member; asked anyway, the server refuses.
    QVERIFY(!actionOf(*screen, mid, MessageActionKind::essence));
    // Calls the controller directly, past the menu, so the request reaches the server and its
    // refusal can be seen in the snackbar and the unchanged list.
    QCoro::waitFor(screen->controller()->group()->toggleEssence(messageOf(*screen, mid)));
    QCOMPARE(snackbar(), QStringLiteral("Operation failed, please retry"));
    QVERIFY(screen->controller()->group()->essenceMids().isEmpty());
    QVERIFY(!screen->banners()->isPartShown(ChatDetailBanners::essenceBar));
}

void TestFeaturesConversationManage::essenceAnnouncementsReload()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = addGroup(f, f.bob, {f.uid()});
    const qint64 first = addMessage(f, groupRoom(gid), f.bob, QStringLiteral("first pick"));
    const qint64 second = addMessage(f, groupRoom(gid), f.bob, QStringLiteral("second pick"));
    // The announcements come from the signed-in session's feed.
    SessionHolder sessions;
    // The holder is declared before the screen and so is destroyed after it, which keeps the feed
    // alive as long as the view that listens to it.
    sessions.begin(testSessionFoundation(f.session.clock));
    NotificationDispatch& feed = sessions.notifications()->dispatch();
    auto screen = openRoom(groupRoom(gid), sessions);
    QVERIFY(screen);
    // Counts the essence requests so far; the test tells from the differences which announcement
    // caused a query.
    const auto queries = [&] { return f.session.bodiesOf(QStringLiteral("/group/query_essence")).size(); };
    // Asked when the room opens, and once more by the refresh a while after its list changed.
    QTRY_COMPARE_WITH_TIMEOUT(queries(), 2, 6000);
    ovtest::TestGroup* group = f.server().data().group(gid);
    QVERIFY(group);
    // Another group's announcement asks nothing.
    Q_EMIT feed.essenceChanged(gid + 100);
    // Time for a wrong query to show up; the count must stay at 2.
    QTest::qWait(100);
    QCOMPARE(queries(), 2);

    // A mark made elsewhere (the owner role passes to alice for a moment to make it), then announced.
    group->ownerUid = f.uid();
    const AuthState& auth = AuthState::instance();
    // Marks the message through the API and not through the view, so the view can learn of it
    // solely from the announcement below.
    QVERIFY(QCoro::waitFor(OvApiClient::instance().groups().addEssence(*auth.uid(), *auth.password(), gid, first)));
    group->ownerUid = f.bob;
    Q_EMIT feed.essenceChanged(gid);
    QTRY_COMPARE(screen->controller()->group()->essenceMids(), (QList<qint64>{first}));
    QTRY_COMPARE(screen->essenceView()->essenceBar()->text(), QStringLiteral("1 essence"));

    // Announcements while a query runs: one more query follows it, with the newest list.
    const auto before = queries();
    group->ownerUid = f.uid();
    QVERIFY(QCoro::waitFor(OvApiClient::instance().groups().addEssence(*auth.uid(), *auth.password(), gid, second)));
    group->ownerUid = f.bob;
    // The first announcement starts a query; the second and third come while it runs and are
    // merged into one that follows. Three announcements thus make two queries, which is the
    // "before + 2" below.
    Q_EMIT feed.essenceChanged(gid);
    Q_EMIT feed.essenceChanged(gid);
    Q_EMIT feed.essenceChanged(gid);
    QTRY_COMPARE(screen->controller()->group()->essenceMids(), (QList<qint64>{first, second}));
    // A third query would come after the list is already right, so the test waits before it
    // counts.
    QTest::qWait(200);
    QCOMPARE(queries(), before + 2);
    QCOMPARE(screen->essenceView()->essenceBar()->text(), QStringLiteral("2 essences"));
}

void TestFeaturesConversationManage::privateRoomNeverQueriesEssence()
{
    Fixture f;
    QVERIFY(f.startOnline());
    f.addFromBob(QStringLiteral("hello"), nowSeconds() - 30);
    auto screen = openRoom(f.bobRoom());
    QVERIFY(screen);
    // Both entry points are called directly and awaited, so the zero counts below do not just mean
    // that nothing was tried.
    QCoro::waitFor(screen->controller()->group()->fetchEssenceMessages());
    QCoro::waitFor(screen->essenceView()->openEssenceScreen());
    QTest::qWait(100);
    QCOMPARE(f.session.bodiesOf(QStringLiteral("/group/query_essence")).size(), 0);
    QCOMPARE(f.session.bodiesOf(QStringLiteral("/group/members")).size(), 0);
    QVERIFY(!screen->header()->essenceAction()->isVisible());
    QVERIFY(!screen->banners()->isPartShown(ChatDetailBanners::essenceBar));
    // The video call button shows that the header is that of a private chat and that its other
    // actions are in place.
    QVERIFY(screen->header()->videoCallButton()->isVisible());
}

void TestFeaturesConversationManage::essencePageOrderAndPagingBound()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = addGroup(f, f.uid(), {f.bob});
    const QString room = groupRoom(gid);
    // The oldest essence message lies further back than ten older pages.
    const qint64 oldest = addMessage(f, room, f.bob, QStringLiteral("from long ago"), 10);
    // The fillers take the ids from 100 up and must stay below the 5000 used next, which holds
    // while the page size is at most 408. Twelve pages of them lie between the oldest message and
    // the newest ones.
    for (int i = 0; i < 12 * ChatDataService::kHistoryPageSize; ++i)
        addMessage(f, room, f.bob, QStringLiteral("filler %1").arg(i), 100 + i);
    const qint64 recalled = addMessage(f, room, f.bob, QStringLiteral("gone soon"), 5000);
    const qint64 newest = addMessage(f, room, f.uid(), QStringLiteral("the newest gem"), 6000);
    const AuthState& auth = AuthState::instance();
    // Marked in the order 5000, 10, 6000, which is neither the order the page shows nor its
    // reverse. The expected 6000, 5000, 10 can therefore come from sorting alone.
    for (const qint64 mid : {recalled, oldest, newest})
        QVERIFY(QCoro::waitFor(OvApiClient::instance().groups().addEssence(*auth.uid(), *auth.password(), gid, mid)));
    // The recall comes after the marks, so the recalled message is still on the essence list and
    // needs a tile.
    QVERIFY(QCoro::waitFor(OvApiClient::instance().messages().recallMessage(*auth.uid(), *auth.password(), recalled)));

    // The count is taken before the page exists, so the difference below is what the page itself
    // asked: one newest page plus ten older ones, 11 at most.
    const int olderBefore = static_cast<int>(f.session.bodiesOf(QStringLiteral("/message/history")).size());
    GroupEssenceScreen page(gid, QStringLiteral("Crew"));
    page.resize(480, 640);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(page.state() != GroupEssenceScreen::State::loading, 20000);
    QCOMPARE(page.state(), GroupEssenceScreen::State::content);
    QCOMPARE(page.titleLabel()->text(), QStringLiteral("Crew"));
    QCOMPARE(page.essenceIds(), (QList<qint64>{newest, recalled, oldest}));
    // The newest page and at most ten older ones.
    QVERIFY(f.session.bodiesOf(QStringLiteral("/message/history")).size() - olderBefore <= 11);
    const QList<EssenceMessageTile*> tiles = page.tiles();
    QCOMPARE(tiles.size(), 3);
    QCOMPARE(tiles.at(0)->texts().body, QStringLiteral("the newest gem"));
    QCOMPARE(tiles.at(0)->texts().name.value_or(QString()), QStringLiteral("alice"));
    // A recalled message keeps its place in the list, with the tombstone text as its body.
    QCOMPARE(tiles.at(1)->texts().body, QStringLiteral("Message recalled"));
    // The paging stopped before it reached this message, so the tile shows its id, "10", in place
    // of the text.
    QCOMPARE(tiles.at(2)->texts().body, QString::number(oldest));
    QVERIFY(!page.messageFor(oldest).has_value());
    // The owner may take messages off the list.
    for (EssenceMessageTile* tile : tiles) {
        // The removal is offered on each tile, including the recalled message and the one that was
        // not found.
        QVERIFY(tile->removeButton());
        QCOMPARE(tile->removeButton()->toolTip(), QStringLiteral("Remove from essence"));
    }
}

void TestFeaturesConversationManage::essencePageRemoval()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = addGroup(f, f.uid(), {f.bob});
    const qint64 mid = addMessage(f, groupRoom(gid), f.bob, QStringLiteral("featured"));
    const AuthState& auth = AuthState::instance();
    QVERIFY(QCoro::waitFor(OvApiClient::instance().groups().addEssence(*auth.uid(), *auth.password(), gid, mid)));
    {
        // A plain member sees no remove button.
        const qint64 other = addGroup(f, f.bob, {f.uid()});
        const qint64 bobs = addMessage(f, groupRoom(other), f.bob, QStringLiteral("bob's pick"));
        QVERIFY(bobs > 0);
        // Alice is a plain member in this group and nothing is marked, so this also covers the
        // empty page with its "0 essences" title.
        GroupEssenceScreen page(other, QStringLiteral("Bob's"));
        page.show();
        QTRY_VERIFY(page.state() != GroupEssenceScreen::State::loading);
        QCOMPARE(page.state(), GroupEssenceScreen::State::empty);
        QCOMPARE(page.emptyState()->titleLabel()->text(), QStringLiteral("0 essences"));
        QVERIFY(!page.mayRemove());
    }
    GroupEssenceScreen page(gid, QStringLiteral("Crew"));
    page.show();
    QTRY_COMPARE(page.state(), GroupEssenceScreen::State::content);
    QVERIFY(page.mayRemove());
    QCOMPARE(page.tiles().size(), 1);
    // The spy is made after the first load has finished, so its one signal belongs to the reload
    // that follows the removal.
    QSignalSpy loads(&page, &GroupEssenceScreen::loadFinished);
    // The button removes at once; there is no dialog to answer.
    page.tiles().first()->removeButton()->click();
    QTRY_COMPARE(loads.size(), 1);
    QCOMPARE(page.state(), GroupEssenceScreen::State::empty);
    QVERIFY(snackbar().isEmpty());
    // Removing what is no longer there fails and says so; the page stays.
    QCoro::waitFor(page.removeEssence(mid));
    QCOMPARE(snackbar(), QStringLiteral("Operation failed, please retry"));
    QCOMPARE(page.state(), GroupEssenceScreen::State::empty);
}

void TestFeaturesConversationManage::essencePageFailureSaysWhy_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("title");
    // The title comes from the error code RATE_LIMITED. The server's own text, "slow", is not what
    // the user sees.
    QTest::newRow("refused by the server") << true << QStringLiteral("Too many requests");
    QTest::newRow("connection lost") << false << QStringLiteral("Failed to load");
}

void TestFeaturesConversationManage::essencePageFailureSaysWhy()
{
    QFETCH(bool, refused);
    QFETCH(QString, title);
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = addGroup(f, f.uid(), {f.bob});
    if (refused) {
        // The server answers with a proper error reply here, while the other branch cuts the
        // connection so that no reply arrives. The page has to tell the two apart in its title.
        f.server().onEnvelope(QStringLiteral("/group/query_essence"), [](const ovtest::TestServer::EnvelopeRequest&) {
            return ovtest::TestServer::EnvelopeReply::error(QStringLiteral("RATE_LIMITED"), QStringLiteral("slow"));
        });
    } else {
        ovtest::TestServer::Fault drop;
        drop.dropConnection = true;
        drop.times = 5; // the client's retries too
        f.server().injectFault(QStringLiteral("/group/query_essence"), drop);
    }
    GroupEssenceScreen page(gid, QStringLiteral("Crew"));
    page.show();
    // The client may try several times before it gives up, so the limit is longer than the usual
    // wait.
    QTRY_VERIFY_WITH_TIMEOUT(page.state() != GroupEssenceScreen::State::loading, 20000);
    QCOMPARE(page.state(), GroupEssenceScreen::State::error);
    QCOMPARE(page.errorState()->titleLabel()->text(), title);
}

// As the test class is declared in this .cpp, its moc output is included last, when the class is
// known.
ORVANE_TEST_MAIN(TestFeaturesConversationManage)
#include "tst_features_conversation_manage.moc"
