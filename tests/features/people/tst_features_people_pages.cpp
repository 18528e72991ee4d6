// The person pages against the test server: a user's profile with the
// actions of each relationship, its requests and blocks; the profile editor
// sending only what changed, in its order; the friend requests page; and the
// account page's friends block.
#include "support/chat_data_fixture.h"
#include "support/link_dialogs.h"
#include "support/signed_in_session.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/presence_service.h"
#include "chat/session.h"
#include "features/people/account_friends_section.h"
#include "features/people/blocked_users_sheet.h"
#include "features/people/friend_requests_screen.h"
#include "features/people/online_avatar_badge.h"
#include "features/people/profile_edit_screen.h"
#include "features/people/user_profile_screen.h"
#include "session/auth_state.h"
#include "shell/feature_flags.h"
#include "shell/route_table.h"
#include "support/ui_probes.h"
#include "ui/empty_state.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/kit_switch.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/text_entry_dialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Every account made by addUser() gets this password, and the requests sent in such a user's name
// repeat it.
const QString kPeerPassword = QStringLiteral("peer-password");

using uiprobe::en;

using uiprobe::snackbar;

// Gives an empty string when nobody is signed in, so callers need not unpack the optional.
QString signedInPassword()
{
    return AuthState::instance().password().value_or(QString());
}

OvApiClient& api()
{
    return OvApiClient::instance();
}

// The paths of the profile changes the server received, in order.
QStringList changeCalls(ovtest::TestServer& server)
{
    QStringList out;
    // The server's record is walked from oldest to newest, which is why the result can be compared
    // with an expected order. Other requests, such as /auth/query_self, are left out and do not
    // disturb the comparison.
    for (const auto& request : server.requests()) {
        if (request.path.startsWith(QStringLiteral("/auth/change_")) ||
            request.path == QStringLiteral("/avatar/upload_user_avatar"))
            out.append(request.path);
    }
    return out;
}

// Each match overwrites the one before, so the newest request to the path wins. A path that was
// never requested gives a default OvJson.
OvJson lastBody(ovtest::TestServer& server, const QString& path)
{
    OvJson body;
    for (const auto& request : server.requests()) {
        if (request.path == path) body = request.inner;
    }
    return body;
}

// Searches all widgets of the application, since the dialog is not reachable through the screen
// under test. Hidden dialogs are passed over, and null means none is shown yet, which lets callers
// poll.
TextEntryDialog* shownEntryDialog()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<TextEntryDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Waits up to five seconds for an alert and clicks the button with the given label. False means
// that no alert came or that it has no such button, so a test can tell a missing question from a
// refused action.
bool answerAlert(const QString& label)
{
    OrvaneAlertDialog* dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = linktest::shownAlert()) != nullptr; }, 5000)) return false;
    QAbstractButton* button = linktest::buttonOf(dialog, label);
    if (!button) return false;
    button->click();
    return true;
}

// True as soon as the state is no longer loading, and that includes the error state. Callers that
// need content have to check for it themselves.
bool waitLoaded(UserProfileScreen& screen)
{
    return QTest::qWaitFor([&] { return screen.state() != UserProfileScreen::State::loading; }, 10000);
}

// Seen from alice, the signed-in user, towards bob; own stands for alice looking at her own
// profile.
enum class Relation { stranger, friends, blockedByMe, blockedByPeer, own };

} // namespace

// Lets QTest::addColumn and QFETCH carry these enums, which travel through the data table as
// registered meta types.
Q_DECLARE_METATYPE(Relation)
Q_DECLARE_METATYPE(UserProfileScreen::Actions)

class TestFeaturesPeoplePages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void profileRouteTakesOnlyPositiveDecimalIds_data();
    void profileRouteTakesOnlyPositiveDecimalIds();
    void joinedTime_data();
    void joinedTime();
    void profileShowsTheActionsOfTheRelationship_data();
    void profileShowsTheActionsOfTheRelationship();
    void profileFallsBackToTheFriendList();
    void profileOfNobodyOffersRetry();
    void friendRequestCarriesItsWord();
    void refusedFriendRequestSaysWhy_data();
    void refusedFriendRequestSaysWhy();
    void blockAndUnblockFromTheMenu();

    void editorSendsOnlyChangesInOrder_data();
    void editorSendsOnlyChangesInOrder();
    void editorClosedWhileSavingSendsEveryChange();
    void avatarUploadRaisesTheVersion();
    void removedPickSendsNoUpload();
    void untouchedSwitchFollowsTheSession();

    void requestsAcceptedOnceAndRejected();
    void failedRefreshShowsTheErrorThenTheList();

    void friendsSectionListsOnlineFirst();
    void blockedSheetUnblocks();
    void blockedSheetHearsTheAnswerAfterItsSectionWent();
    void serverWithoutBlockedListShowsNobody();
    void blockedProfilesAreLookedUpAFewAtATime();

private:
    qint64 addUser(const QString& name) { return m_f->server().addUser(name, kPeerPassword); }
    // Runs call with the API client signed in as uid, then as alice again.
    template <typename Call>
    auto asPeer(qint64 uid, Call call)
    {
        // The client is shared by the whole program, so its token is swapped only for the length
        // of one call. The argument is a callable and not a started task, because the request must
        // begin after the swap; otherwise it would go out as alice.
        OvApiClient& client = api();
        const std::optional<QString> own = client.transport().token();
        client.transport().setAuthContext(false, m_f->server().issueToken(uid));
        // Blocks until the answer is in, so alice's token is not restored while the peer's request
        // is still running.
        auto result = QCoro::waitFor(call());
        client.transport().setAuthContext(false, own);
        return result;
    }
    // The request goes out under the token of from, and the result says whether the server took
    // it.
    bool askAlice(qint64 from, const QString& word)
    {
        return asPeer(from, [&] { return api().users().addFriend(from, kPeerPassword, m_f->uid(), word); }).ok;
    }
    bool blockAlice(qint64 by)
    {
        return asPeer(by, [&] { return api().users().blockUser(by, kPeerPassword, m_f->uid()); });
    }
    // Two crossing requests make a friendship: alice asks first, and the other user's request back
    // completes it, so nobody has to press accept. A failing check ends only this helper, though
    // the test is marked as failed.
    void befriend(qint64 other)
    {
        QVERIFY(
            QCoro::waitFor(api().users().addFriend(m_f->uid(), signedInPassword(), other, QStringLiteral("hi"))).ok);
        QVERIFY(askAlice(other, QStringLiteral("hi")));
    }

    // Stands before m_sessions so that it outlives the session, which takes its clock from this
    // fixture.
    std::unique_ptr<chatdata::Fixture> m_f;
    SessionHolder m_sessions; // a session only where presence is read
    // -1 until init() has added bob; init() then insists on a positive id.
    qint64 m_bob = -1;
};

// Runs before every test function and again for every data row. Each therefore starts with a new
// server, a new bob, default feature flags and no old snackbar, and no test depends on what
// another left behind.
void TestFeaturesPeoplePages::init()
{
    OrvaneSnackbarService::instance().resetForTests();
    FeatureFlags::instance().resetForTests();
    m_f = std::make_unique<chatdata::Fixture>();
    QVERIFY(m_f->start());
    m_bob = addUser(QStringLiteral("bob"));
    QVERIFY(m_bob > 0);
}

void TestFeaturesPeoplePages::cleanup()
{
    // Also reached after tests that never began a session. Where there is one, it has to end
    // before the fixture it uses is gone.
    m_sessions.end();
    m_f.reset();
}

void TestFeaturesPeoplePages::profileRouteTakesOnlyPositiveDecimalIds_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<bool>("opens");
    QTest::newRow("id") << "42" << true;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("negative") << "-1" << false;
    // Number parsers for floating point would read this as 1000, so the check has to insist on
    // plain digits.
    QTest::newRow("exponent") << "1e3" << false;
    QTest::newRow("trailing text") << "12abc" << false;
    // Rejected although its value would be 12: one user has one spelling of the address.
    QTest::newRow("leading zero") << "012" << false;
    // Twenty digits, while the largest qint64 has nineteen, so the value cannot be held.
    QTest::newRow("too long") << "12345678901234567890" << false;
}

void TestFeaturesPeoplePages::profileRouteTakesOnlyPositiveDecimalIds()
{
    QFETCH(QString, userId);
    QFETCH(bool, opens);
    // Takes the same steps as a navigation: parse the location, match it to a route, then ask the
    // route for a redirect.
    RouteState state = RouteState::parse(QStringLiteral("/user/") + userId);
    state.route = AppRoutes::match(state.path, &state.params);
    QVERIFY(state.route);
    // A bad id such as "abc" still matches the pattern; turning it away is the work of the
    // redirect.
    QCOMPARE(state.route->pattern, QStringLiteral("/user/:userId"));
    QVERIFY(state.route->redirect);
    const std::optional<QString> redirect = state.route->redirect(state);
    // No redirect means the profile opens. For "42" the result is nullopt, for "1e3" it is
    // "/account".
    QCOMPARE(redirect, opens ? std::nullopt : std::optional<QString>(QStringLiteral("/account")));
}

void TestFeaturesPeoplePages::joinedTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // A time of zero means none is known, so a dash is shown and not a date in 1970.
    QTest::newRow("zero") << "0" << QStringLiteral("—");
    // Text that is no number comes back unchanged.
    QTest::newRow("not a number") << "yesterday"
                                  << "yesterday";
    // The half second checks that a fraction is accepted: 1700000000.5 becomes 1700000000500 ms,
    // and the format then drops the milliseconds. The expected text is worked out in local time,
    // so the row holds in every time zone.
    const double seconds = 1700000000.5;
    QTest::newRow("seconds") << "1700000000.5"
                             << QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000))
                                    .toLocalTime()
                                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void TestFeaturesPeoplePages::joinedTime()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(UserProfileScreen::formatJoined(text), shown);
}

void TestFeaturesPeoplePages::profileShowsTheActionsOfTheRelationship_data()
{
    QTest::addColumn<Relation>("relation");
    QTest::addColumn<bool>("friendRequests");
    QTest::addColumn<UserProfileScreen::Actions>("actions");
    QTest::addColumn<QString>("menuEntry"); // empty: no menu
    using A = UserProfileScreen::Actions;
    QTest::newRow("stranger") << Relation::stranger << true << A::addFriend << "Block";
    QTest::newRow("friend") << Relation::friends << true << A::sendMessage << "Block";
    // A block by alice leaves the button at "add friend"; only the menu entry changes, to
    // "Unblock".
    QTest::newRow("blocked by me") << Relation::blockedByMe << true << A::addFriend << "Unblock";
    QTest::newRow("blocked by peer") << Relation::blockedByPeer << true << A::blockedByPeer << "Block";
    // With friend requests switched off there is no button at all, not even the disabled one of
    // the row above.
    QTest::newRow("blocked by peer, requests off") << Relation::blockedByPeer << false << A::none << "Block";
    QTest::newRow("own profile") << Relation::own << true << A::none << "";
}

void TestFeaturesPeoplePages::profileShowsTheActionsOfTheRelationship()
{
    QFETCH(Relation, relation);
    QFETCH(bool, friendRequests);
    QFETCH(UserProfileScreen::Actions, actions);
    QFETCH(QString, menuEntry);
    OvFeatureFlags flags;
    flags.friendRequest = friendRequests;
    // Applied before the screen is built, so that its first load already sees the flag.
    FeatureFlags::instance().apply(flags);
    const qint64 alice = m_f->uid();
    // The relationship is made with real requests to the server. Stranger and own need no
    // preparation.
    switch (relation) {
    case Relation::friends:
        befriend(m_bob);
        break;
    case Relation::blockedByMe:
        QVERIFY(QCoro::waitFor(api().users().blockUser(alice, signedInPassword(), m_bob)));
        break;
    case Relation::blockedByPeer:
        QVERIFY(blockAlice(m_bob));
        break;
    default:
        break;
    }
    // Drops the requests of the preparation, so the count further down covers only what the screen
    // asked.
    m_f->server().clearRequests();
    const qint64 shown = relation == Relation::own ? alice : m_bob;
    UserProfileScreen screen(QString::number(shown));
    screen.resize(500, 700);
    screen.show();
    QVERIFY(waitLoaded(screen));
    QCOMPARE(screen.state(), UserProfileScreen::State::content);
    QCOMPARE(screen.actions(), actions);
    QCOMPARE(screen.menuButton()->isVisible(), !menuEntry.isEmpty());
    if (!menuEntry.isEmpty()) QCOMPARE(screen.blockAction()->text(), menuEntry);
    // The own profile asks nothing about a relationship.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/friend/relationship")), relation == Relation::own ? 0 : 1);
    // The button is there but cannot be pressed, and its text gives the reason.
    if (actions == UserProfileScreen::Actions::blockedByPeer) {
        QVERIFY(screen.actionButton());
        QVERIFY(!screen.actionButton()->isEnabled());
        QCOMPARE(screen.actionButton()->text(), en().userProfileBlockedByPeer());
    }
    if (actions == UserProfileScreen::Actions::none) QVERIFY(!screen.actionButton());
}

void TestFeaturesPeoplePages::profileFallsBackToTheFriendList()
{
    befriend(m_bob);
    ovtest::TestServer::Fault fault;
    fault.dropConnection = true;
    // Enough drops to outlast the client's resends, so the relationship query fails for good.
    fault.times = 10;
    m_f->server().injectFault(QStringLiteral("/friend/relationship"), fault);
    UserProfileScreen screen(QString::number(m_bob));
    screen.show();
    QVERIFY(waitLoaded(screen));
    // With that query gone, the answer comes from the friend list, which can still tell that bob
    // is a friend.
    QCOMPARE(screen.isFriend(), std::optional<bool>(true));
    // The friend list says nothing about blocks, so this stays unknown instead of turning into
    // false. The menu then offers "Block".
    QCOMPARE(screen.blockedByMe(), std::nullopt);
    QCOMPARE(screen.actions(), UserProfileScreen::Actions::sendMessage);
    QCOMPARE(screen.blockAction()->text(), en().userProfileBlock());
}

void TestFeaturesPeoplePages::profileOfNobodyOffersRetry()
{
    // No user has this id, so the lookup fails and the page has nobody to show.
    UserProfileScreen screen(QStringLiteral("987654"));
    screen.show();
    QVERIFY(waitLoaded(screen));
    QCOMPARE(screen.state(), UserProfileScreen::State::error);
    QVERIFY(screen.retryButton()->isVisible());
    QVERIFY(!screen.menuButton()->isVisible());
    // Only growth is compared after the retry, so it does not matter how many requests one load
    // makes.
    const int before = m_f->server().requestCount(QStringLiteral("/auth/uid/987654"));
    screen.retryButton()->click();
    QVERIFY(waitLoaded(screen));
    QVERIFY(m_f->server().requestCount(QStringLiteral("/auth/uid/987654")) > before);
}

void TestFeaturesPeoplePages::friendRequestCarriesItsWord()
{
    UserProfileScreen screen(QString::number(m_bob));
    screen.show();
    QVERIFY(waitLoaded(screen));
    QVERIFY(screen.actionButton());
    // Set up before the click, so that an early signal is not lost.
    QSignalSpy settled(&screen, &UserProfileScreen::settled);
    screen.actionButton()->click();
    TextEntryDialog* dialog = nullptr;
    // The dialog opens some time after the click, so the test polls for it while events keep
    // running.
    QVERIFY(QTest::qWaitFor([&] { return (dialog = shownEntryDialog()) != nullptr; }, 5000));
    QCOMPARE(dialog->params().title, en().userProfileAddFriend());
    QVERIFY(dialog->textEdit());
    // The outer spaces test the trimming: the server must receive "hello bob".
    dialog->textEdit()->setPlainText(QStringLiteral("  hello bob  "));
    dialog->confirmButton()->click();
    QVERIFY(settled.wait(10000));
    QCOMPARE(lastBody(m_f->server(), QStringLiteral("/friend/add_friend")).value("req_word", std::string()),
             std::string("hello bob"));
    QCOMPARE(snackbar(), en().userProfileRequestSent(QStringLiteral("bob")));
    // A screen left busy after the request would go on refusing further actions.
    QVERIFY(!screen.isBusy());
    // Not friends until bob agrees; the button says the request is on its way.
    QCOMPARE(screen.actions(), UserProfileScreen::Actions::addFriend);
    QVERIFY(screen.actionButton());
    QCOMPARE(screen.actionButton()->text(), en().userProfileRequestPending());
    QVERIFY(!screen.actionButton()->isEnabled());
}

void TestFeaturesPeoplePages::refusedFriendRequestSaysWhy_data()
{
    QTest::addColumn<bool>("iBlocked");
    QTest::addColumn<QString>("message");
    // Only bob has blocked alice, so there is nothing she can do and the message names his block.
    QTest::newRow("blocked by peer") << false << en().userProfileBlockedByPeer();
    // With blocks on both sides the message speaks of alice's own, since that is the one she can
    // lift.
    QTest::newRow("both blocked") << true << en().userProfileUnblockFirst();
}

void TestFeaturesPeoplePages::refusedFriendRequestSaysWhy()
{
    QFETCH(bool, iBlocked);
    QFETCH(QString, message);
    // Bob's block is what makes the server refuse; alice's own block, if the row asks for it,
    // comes on top.
    QVERIFY(blockAlice(m_bob));
    if (iBlocked) QVERIFY(QCoro::waitFor(api().users().blockUser(m_f->uid(), signedInPassword(), m_bob)));
    UserProfileScreen screen(QString::number(m_bob));
    screen.show();
    QVERIFY(waitLoaded(screen));
    QSignalSpy settled(&screen, &UserProfileScreen::settled);
    // The button is disabled here; the request runs as the code behind it would.
    QCoro::Task<> asking = screen.addFriend();
    TextEntryDialog* dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (dialog = shownEntryDialog()) != nullptr; }, 5000));
    // The text is left empty on purpose: the refusal has to come from the server, not from the
    // dialog.
    dialog->confirmButton()->click(); // an empty word is accepted
    QVERIFY(settled.wait(10000));
    QCOMPARE(snackbar(), message);
}

void TestFeaturesPeoplePages::blockAndUnblockFromTheMenu()
{
    // Starting as friends shows that a block also ends the friendship, which a stranger's profile
    // could not show.
    befriend(m_bob);
    UserProfileScreen screen(QString::number(m_bob));
    screen.show();
    QVERIFY(waitLoaded(screen));
    QCOMPARE(screen.actions(), UserProfileScreen::Actions::sendMessage);
    QSignalSpy settled(&screen, &UserProfileScreen::settled);
    screen.blockAction()->trigger();
    // Blocking asks first. The confirming button has the same text as the menu entry, so one label
    // serves for both.
    QVERIFY(answerAlert(en().userProfileBlock()));
    QVERIFY(settled.wait(10000));
    QCOMPARE(snackbar(), en().userProfileBlock());
    QCOMPARE(screen.blockAction()->text(), en().userProfileUnblock());
    // The button went from "send message" to "add friend" without the page being opened again.
    QCOMPARE(screen.actions(), UserProfileScreen::Actions::addFriend);
    // Asks the server directly, so the check does not rest on what the screen believes.
    auto relation = QCoro::waitFor(api().users().queryRelationship(m_f->uid(), signedInPassword(), m_bob));
    QVERIFY(relation && relation->blockedByMe && !relation->isFriend);

    screen.blockAction()->trigger(); // no question before unblocking
    QVERIFY(settled.wait(10000));
    QCOMPARE(snackbar(), en().userProfileUnblocked());
    QCOMPARE(screen.blockAction()->text(), en().userProfileBlock());
    // A second query is needed, because the earlier answer describes the time before the
    // unblocking.
    relation = QCoro::waitFor(api().users().queryRelationship(m_f->uid(), signedInPassword(), m_bob));
    QVERIFY(relation && !relation->blockedByMe);
}

void TestFeaturesPeoplePages::editorSendsOnlyChangesInOrder_data()
{
    QTest::addColumn<QString>("sign");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("publicEmail");
    QTest::addColumn<bool>("showOnline");
    QTest::addColumn<QStringList>("calls");
    // The four paths stand in the order in which the editor sends them, and each list below keeps
    // that order.
    const QString signCall = QStringLiteral("/auth/change_sign");
    const QString publicCall = QStringLiteral("/auth/change_public_email");
    const QString privacyCall = QStringLiteral("/auth/change_privacy");
    const QString emailCall = QStringLiteral("/auth/change_email");
    QTest::newRow("nothing") << ""
                             << "" << true << true << QStringList();
    // Three spaces trim to an empty text, which equals the signature alice already has, so nothing
    // is sent.
    QTest::newRow("blank signature") << "   "
                                     << "" << true << true << QStringList();
    // Two changes in one save; the signature goes out first, and without its outer spaces.
    QTest::newRow("signature and public e-mail") << "  on the road  "
                                                 << "" << false << true << QStringList{signCall, publicCall};
    // Only one of the two privacy values is changed here, and the test below checks that the other
    // is not sent along.
    QTest::newRow("online switch only") << ""
                                        << "" << true << false << QStringList{privacyCall};
    QTest::newRow("e-mail and signature") << "hey"
                                          << "alice@new.example" << true << true << QStringList{signCall, emailCall};
}

void TestFeaturesPeoplePages::editorSendsOnlyChangesInOrder()
{
    QFETCH(QString, sign);
    QFETCH(QString, email);
    QFETCH(bool, publicEmail);
    QFETCH(bool, showOnline);
    QFETCH(QStringList, calls);
    ProfileEditScreen screen;
    screen.show();
    // The fields are compared with the loaded profile to find the changes, so it has to be there
    // before they are edited.
    QVERIFY(screen.loadedProfile());
    QVERIFY(screen.saveButton());
    screen.bioField()->setText(sign);
    // An emptied e-mail field is never sent.
    screen.emailField()->setText(email);
    screen.publicEmailSwitch()->setChecked(publicEmail);
    screen.onlineStatusSwitch()->setChecked(showOnline);
    // Forgets the requests made while the page opened; from here on only the save is recorded.
    m_f->server().clearRequests();
    QSignalSpy finished(&screen, &ProfileEditScreen::saveFinished);
    screen.saveButton()->click();
    QVERIFY(finished.wait(10000));
    // The signal's argument tells whether the save succeeded, and saving without any change counts
    // as a success.
    QCOMPARE(finished.first().first().toBool(), true);
    // Compares the whole list, so an extra call fails the test just like a missing or misplaced
    // one.
    QCOMPARE(changeCalls(m_f->server()), calls);
    QCOMPARE(snackbar(), en().profileEditUpdated());
    if (calls.contains(QStringLiteral("/auth/change_sign"))) {
        QCOMPARE(lastBody(m_f->server(), QStringLiteral("/auth/change_sign")).value("new_sign", std::string()),
                 toStd(sign.trimmed()));
        // The session's profile must carry the new signature too, since other pages read it from
        // there.
        QCOMPARE(AuthState::instance().profile()->personalSign, std::optional<QString>(sign.trimmed()));
    }
    if (calls.contains(QStringLiteral("/auth/change_privacy"))) {
        const OvJson body = lastBody(m_f->server(), QStringLiteral("/auth/change_privacy"));
        // The read switch was not touched, so its key must be missing. Sending its old value could
        // undo a change made elsewhere.
        QVERIFY(!body.contains("show_read_status"));
        // The fallback is true, so a missing key fails the comparison instead of passing as false.
        QCOMPARE(body.value("show_online_status", true), false);
    }
    // The own profile came again from the server.
    QVERIFY(m_f->server().requestCount(QStringLiteral("/auth/query_self")) >= 1);
}

void TestFeaturesPeoplePages::editorClosedWhileSavingSendsEveryChange()
{
    // What the user saved is sent in full, also when the page closes before the
    // first answer comes.
    auto* screen = new ProfileEditScreen();
    screen->show();
    QVERIFY(screen->loadedProfile());
    screen->bioField()->setText(QStringLiteral("gone fishing"));
    screen->onlineStatusSwitch()->setChecked(false);
    m_f->server().clearRequests();
    screen->saveButton()->click();
    // Follows the click with no event loop in between, so no answer can have been handled yet. The
    // rest of the save must not need the page.
    delete screen;
    // The privacy change is the telling one: it comes second, when the page is already gone.
    const QStringList expected{QStringLiteral("/auth/change_sign"), QStringLiteral("/auth/change_privacy")};
    // With the page deleted there is no saveFinished to wait for, so the server's record is polled
    // instead.
    QVERIFY(QTest::qWaitFor([&] { return changeCalls(m_f->server()) == expected; }, 10000));
    QCOMPARE(lastBody(m_f->server(), QStringLiteral("/auth/change_sign")).value("new_sign", std::string()),
             std::string("gone fishing"));
}

void TestFeaturesPeoplePages::avatarUploadRaisesTheVersion()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("face.png"));
    // A real PNG is written, because the editor has to be able to read the picked file.
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path));
    const int version = AuthState::instance().avatarVersion();
    ProfileEditScreen screen;
    screen.show();
    QVERIFY(screen.pickAvatarFile(path));
    // A file that cannot be read is refused, and the pick made just before stays in place, as the
    // next check shows.
    QVERIFY(!screen.pickAvatarFile(dir.filePath(QStringLiteral("missing.png"))));
    QVERIFY(screen.hasPickedAvatar());
    m_f->server().clearRequests();
    QSignalSpy finished(&screen, &ProfileEditScreen::saveFinished);
    screen.saveButton()->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(changeCalls(m_f->server()), QStringList{QStringLiteral("/avatar/upload_user_avatar")});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The upload carries the bytes of the file as they are, in base64; the picture is not encoded
    // again.
    QCOMPARE(lastBody(m_f->server(), QStringLiteral("/avatar/upload_user_avatar")).value("pic", std::string()),
             file.readAll().toBase64().toStdString());
    // One upload raises the version by exactly one.
    QCOMPARE(AuthState::instance().avatarVersion(), version + 1);
    const std::optional<QString> avatar = AuthState::instance().profile()->avatar();
    QVERIFY(avatar);
    // The version is part of the address, so a new picture gets a new address and an image cached
    // under the old one is not shown. From version 0 the address would end in "?v=1".
    QVERIFY2(avatar->endsWith(QStringLiteral("?v=") + QString::number(version + 1)), qPrintable(*avatar));
}

void TestFeaturesPeoplePages::removedPickSendsNoUpload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("face.png"));
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));
    const int version = AuthState::instance().avatarVersion();
    ProfileEditScreen screen;
    screen.show();
    QVERIFY(screen.pickAvatarFile(path));
    // Taking the pick back returns the page to having no change, so the save has nothing to
    // upload.
    screen.removePickedAvatar();
    QVERIFY(!screen.hasPickedAvatar());
    m_f->server().clearRequests();
    QSignalSpy finished(&screen, &ProfileEditScreen::saveFinished);
    screen.saveButton()->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(changeCalls(m_f->server()), QStringList());
    // Raising the version without an upload would make every avatar load again for nothing.
    QCOMPARE(AuthState::instance().avatarVersion(), version);
}

void TestFeaturesPeoplePages::untouchedSwitchFollowsTheSession()
{
    ProfileEditScreen screen;
    screen.show();
    // Both switches start on, so the change to off further down can be seen.
    QVERIFY(screen.readStatusSwitch()->isChecked());
    QVERIFY(screen.onlineStatusSwitch()->isChecked());
    screen.readStatusSwitch()->setChecked(false); // touched: keeps the user's value
    // Elsewhere both switches are turned off.
    QVERIFY(QCoro::waitFor(api().users().changePrivacy(m_f->uid(), signedInPassword(), false, false)));
    // The change went through the API client alone, so the session learns of it only with this
    // refresh.
    QCoro::waitFor(AuthState::instance().refreshProfile());
    // This switch was never touched, so it takes the session's new value.
    QVERIFY(QTest::qWaitFor([&] { return !screen.onlineStatusSwitch()->isChecked(); }, 5000));
    QVERIFY(!screen.readStatusSwitch()->isChecked());
    // The change made elsewhere concerned only the two privacy values, so this switch stays on.
    QCOMPARE(screen.publicEmailSwitch()->isChecked(), true);
}

void TestFeaturesPeoplePages::requestsAcceptedOnceAndRejected()
{
    const qint64 carol = addUser(QStringLiteral("carol"));
    QVERIFY(askAlice(m_bob, QStringLiteral("hi from bob")));
    // An empty word, to see that such a request gets no message label.
    QVERIFY(askAlice(carol, QString()));
    FriendRequestsScreen screen;
    screen.resize(500, 600);
    QSignalSpy loaded(&screen, &FriendRequestsScreen::loadFinished);
    screen.show();
    // The load may already be over when show() returns. Without the count check, wait() would then
    // look for a second signal that never comes.
    QVERIFY(loaded.count() > 0 || loaded.wait(10000));
    QCOMPARE(screen.state(), FriendRequestsScreen::State::content);
    QCOMPARE(screen.requests().size(), 2);
    QWidget* bobRow = screen.row(0);
    QVERIFY(bobRow);
    QCOMPARE(bobRow->findChild<QLabel*>(QStringLiteral("friendRequestMessage"))->text(), QStringLiteral("hi from bob"));
    // Carol sent no word, so her row leaves the label out instead of showing it empty.
    QVERIFY(!screen.row(1)->findChild<QLabel*>(QStringLiteral("friendRequestMessage")));

    m_f->server().clearRequests();
    QSignalSpy answered(&screen, &FriendRequestsScreen::answerFinished);
    auto* accept = bobRow->findChild<QToolButton*>(QStringLiteral("friendRequestAccept"));
    QVERIFY(accept);
    // The first click may make the list draw its rows again and delete this button; the guarded
    // pointer then turns null.
    QPointer<QToolButton> guarded(accept);
    accept->click();
    // The request has to be marked as running within the click itself, before any answer, or a
    // second click could slip through.
    QVERIFY(screen.isInFlight(m_bob));
    if (guarded) guarded->click(); // the second click of a double click
    QVERIFY(answered.wait(10000));
    // Two clicks, one answer sent to the server.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/friend/deal_ship")), 1);
    QCOMPARE(snackbar(), en().friendRequestsAccepted());
    QCOMPARE(screen.requests().size(), 1);
    QCOMPARE(screen.requests().first().uid, carol);
    QVERIFY(QCoro::waitFor(api().users().queryRelationship(m_f->uid(), signedInPassword(), m_bob))->isFriend);

    // Bob's row has left, so carol's has moved up from index 1 to 0.
    auto* reject = screen.row(0)->findChild<QToolButton*>(QStringLiteral("friendRequestReject"));
    QVERIFY(reject);
    reject->click();
    QVERIFY(answered.wait(10000));
    QCOMPARE(snackbar(), en().friendRequestsRejected());
    // With the last request answered, the page changes to its empty state.
    QCOMPARE(screen.state(), FriendRequestsScreen::State::empty);
    QVERIFY(!QCoro::waitFor(api().users().queryRelationship(m_f->uid(), signedInPassword(), carol))->isFriend);
    // The new friend is in the conversation list.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The room of a private chat is named "U" followed by the peer's id, so for id 12 it
            // is "U12".
            for (const Contact& contact : ChatDataService::instance().list().contacts()) {
                if (contact.roomId == QStringLiteral("U") + QString::number(m_bob)) return true;
            }
            return false;
        },
        10000));
}

void TestFeaturesPeoplePages::failedRefreshShowsTheErrorThenTheList()
{
    QVERIFY(askAlice(m_bob, QString()));
    FriendRequestsScreen screen;
    screen.show();
    QVERIFY(QTest::qWaitFor([&] { return screen.state() == FriendRequestsScreen::State::content; }, 10000));
    ovtest::TestServer::Fault fault;
    fault.dropConnection = true;
    // More drops than the client has resends, so the load really fails.
    fault.times = 10;
    m_f->server().injectFault(QStringLiteral("/friend/requests"), fault);
    // Waits for the whole load, so the error state can be checked without polling.
    QCoro::waitFor(screen.load());
    QCOMPARE(screen.state(), FriendRequestsScreen::State::error);
    // The page shows the error, but the one request read earlier is not thrown away.
    QCOMPARE(screen.requests().size(), 1); // kept in memory
    // Drops may be left over from the failed load, and they would make the refresh fail as well.
    m_f->server().clearFaults();
    screen.refreshButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return screen.state() == FriendRequestsScreen::State::content; }, 10000));
}

void TestFeaturesPeoplePages::friendsSectionListsOnlineFirst()
{
    const qint64 carol = addUser(QStringLiteral("carol"));
    const qint64 dave = addUser(QStringLiteral("dave"));
    befriend(m_bob);
    befriend(carol);
    befriend(dave);
    // The section takes its friends from the contact list, so the new friends are put there by
    // hand.
    for (const qint64 uid : {m_bob, carol, dave})
        QCoro::waitFor(ChatDataService::instance().roomLoader().addFriendToContacts(uid));
    QCOMPARE(ChatDataService::instance().list().contacts().size(), 3);
    // Presence belongs to a session, so this test begins one; cleanup() ends it.
    m_sessions.begin(testSessionFoundation(m_f->session.clock));
    // The snapshot names carol alone, which leaves bob and dave offline.
    m_sessions.presence()->applyPresenceSnapshot({{carol, QStringLiteral("online")}}, std::nullopt);
    AccountFriendsSection section(m_sessions);
    section.resize(600, 300);
    section.show();
    QVERIFY(QTest::qWaitFor([&] { return section.friendTileNames().size() == 3; }, 5000));
    // Carol was befriended after bob, so only her being online can put her first.
    QCOMPARE(section.friendTileNames().first(), QStringLiteral("carol"));
    QCOMPARE(section.friendsSubtitle()->text(), en().friendsSectionOnlineCount(QStringLiteral("1")));
    QVERIFY(section.friendsSubtitle()->isVisible());
    // Only the online friend's avatar carries the dot.
    const QList<OnlineAvatarBadge*> badges = section.findChildren<OnlineAvatarBadge*>();
    QCOMPARE(badges.size(), 3);
    // Each of the three friends has a badge, but exactly one of them shows the dot.
    QCOMPARE(std::count_if(badges.cbegin(), badges.cend(), [](const OnlineAvatarBadge* b) { return b->dot(); }), 1);

    Contact odd;
    odd.roomId = QStringLiteral("Ux");
    // A room id without a number after the "U" gives -1 instead of a user id that could be
    // mistaken for a real one.
    QCOMPARE(AccountFriendsSection::uidOf(odd), -1);
    odd.roomId = QStringLiteral("U12");
    QCOMPARE(AccountFriendsSection::uidOf(odd), 12);
}

void TestFeaturesPeoplePages::blockedSheetUnblocks()
{
    const qint64 carol = addUser(QStringLiteral("carol"));
    QVERIFY(QCoro::waitFor(api().users().blockUser(m_f->uid(), signedInPassword(), m_bob)));
    QVERIFY(QCoro::waitFor(api().users().blockUser(m_f->uid(), signedInPassword(), carol)));
    // carol's profile cannot be read: named by her id.
    ovtest::TestServer::Fault fault;
    // Affects carol's profile only, so bob is still shown by name and the two kinds of tile appear
    // side by side.
    fault.status = 500;
    fault.times = 10;
    m_f->server().injectFault(QStringLiteral("/auth/uid/") + QString::number(carol), fault);
    QWidget window;
    window.resize(600, 500);
    auto* section = new AccountFriendsSection(m_sessions, &window);
    // Watches from before the window is shown, because showing it sets the load going.
    QSignalSpy loaded(section, &AccountFriendsSection::blockedLoaded);
    window.show();
    QVERIFY(loaded.wait(10000));
    // The list keeps the order in which the users were blocked.
    QCOMPARE(section->blockedUids(), (QList<qint64>{m_bob, carol}));
    QCOMPARE(section->blockedTileNames(),
             (QStringList{QStringLiteral("bob"), QStringLiteral("U") + QString::number(carol)}));
    QCOMPARE(section->blockedSubtitle()->text(), en().friendsSectionBlockedCount(QStringLiteral("2")));

    // The sheet works on the section's list, so a change made in it must be seen in both; the
    // checks below compare the two.
    QWidget* sheet = section->showBlockedSheet();
    QVERIFY(sheet);
    auto* body = sheet->findChild<BlockedUsersSheet*>();
    QVERIFY(body);
    QSignalSpy unblocked(body, &BlockedUsersSheet::unblockFinished);
    // findChild returns the first match, which is the button in bob's row.
    auto* button = body->findChild<KitButton*>(QStringLiteral("blockedUsersUnblock"));
    QVERIFY(button);
    button->click();
    QVERIFY(unblocked.wait(10000));
    // The second argument of the signal tells whether the unblocking succeeded.
    QCOMPARE(unblocked.first().at(1).toBool(), true);
    QCOMPARE(body->uids(), QList<qint64>{carol});
    // The section follows without loading its list again from the server.
    QCOMPARE(section->blockedUids(), QList<qint64>{carol});
    QCOMPARE(snackbar(), en().friendsSectionUnblocked());
    QVERIFY(!QCoro::waitFor(api().users().queryRelationship(m_f->uid(), signedInPassword(), m_bob))->blockedByMe);

    // A refused unblock keeps the row.
    ovtest::TestServer::Fault refuse;
    refuse.dropConnection = true;
    refuse.times = 10; // the client's resends too
    m_f->server().injectFault(QStringLiteral("/friend/unblock"), refuse);
    // Called directly and awaited, so the outcome can be checked without a click or a spy.
    QCoro::waitFor(body->unblockRow(carol));
    QCOMPARE(body->uids(), QList<qint64>{carol});
    QCOMPARE(snackbar(), en().convOperationFailed());
}

void TestFeaturesPeoplePages::blockedSheetHearsTheAnswerAfterItsSectionWent()
{
    QVERIFY(QCoro::waitFor(api().users().blockUser(m_f->uid(), signedInPassword(), m_bob)));
    QWidget window;
    window.resize(600, 500);
    // A guarded pointer, as the section is deleted below while the test is still running.
    QPointer<AccountFriendsSection> section = new AccountFriendsSection(m_sessions, &window);
    QSignalSpy loaded(section.data(), &AccountFriendsSection::blockedLoaded);
    window.show();
    QVERIFY(loaded.wait(10000));
    QWidget* sheet = section->showBlockedSheet();
    QVERIFY(sheet);
    // Guarded too: whether the sheet outlives the section is the very question here.
    QPointer<BlockedUsersSheet> body = sheet->findChild<BlockedUsersSheet*>();
    QVERIFY(body);
    QSignalSpy unblocked(body.data(), &BlockedUsersSheet::unblockFinished);
    auto* button = body->findChild<KitButton*>(QStringLiteral("blockedUsersUnblock"));
    QVERIFY(button);
    button->click();
    // The sheet sits on the window: the section may go while the request runs.
    delete section.data();
    // The answer arrives after the section is gone, and the sheet has to handle it alone.
    QVERIFY(unblocked.wait(10000));
    QVERIFY(body);
    QCOMPARE(unblocked.first().at(1).toBool(), true);
    QCOMPARE(body->uids(), QList<qint64>());
    // The running mark must be taken back as well, or the sheet would stay locked after the
    // answer.
    QVERIFY(!body->unblocking());
    QCOMPARE(snackbar(), en().friendsSectionUnblocked());
}

void TestFeaturesPeoplePages::serverWithoutBlockedListShowsNobody()
{
    ovtest::TestServer::Fault fault;
    // A server that does not know the path answers 404. This is taken as "nobody is blocked" and
    // not as a failed load.
    fault.status = 404;
    m_f->server().injectFault(QStringLiteral("/friend/blocked"), fault);
    AccountFriendsSection section(m_sessions);
    QSignalSpy loaded(&section, &AccountFriendsSection::blockedLoaded);
    section.show();
    QVERIFY(loaded.wait(10000));
    // Tells an empty list apart from a failure, as both leave blockedUids() empty.
    QVERIFY(!section.blockedLoadFailed());
    QVERIFY(section.blockedUids().isEmpty());
    QCOMPARE(section.blockedEmptyLabel()->text(), en().friendsSectionNobodyBlocked());
}

void TestFeaturesPeoplePages::blockedProfilesAreLookedUpAFewAtATime()
{
    // Twenty blocked users whose profiles answer slowly.
    QList<qint64> blocked;
    for (int i = 0; i < 20; ++i) {
        const qint64 uid = addUser(QStringLiteral("user%1").arg(i));
        QVERIFY(QCoro::waitFor(api().users().blockUser(m_f->uid(), signedInPassword(), uid)));
        ovtest::TestServer::Fault slow;
        // Holds each answer back for 50 ms, long enough for several lookups to be open together;
        // with instant answers the overlap might not show.
        slow.delayMs = 50;
        m_f->server().injectFault(QStringLiteral("/auth/uid/") + QString::number(uid), slow);
        blocked.append(uid);
    }
    int mostAtOnce = 0;
    ovtest::TestServer& server = m_f->server();
    // Counts the profile lookups that were recorded but have no reply yet, which a replyStatus of
    // -1 marks.
    const auto pendingLookups = [&server] {
        int pending = 0;
        for (const auto& request : server.requests()) {
            if (request.path.startsWith(QStringLiteral("/auth/uid/")) && request.replyStatus == -1) ++pending;
        }
        return pending;
    };
    // Counts again whenever a request comes in, as only then can the number of open lookups rise.
    // The lambda refers to local variables, so the connection must be cut before they go.
    const QMetaObject::Connection watching =
        QObject::connect(&server, &ovtest::TestServer::requestRecorded, &server,
                         [&] { mostAtOnce = std::max(mostAtOnce, pendingLookups()); });
    AccountFriendsSection section(m_sessions);
    QSignalSpy loaded(&section, &AccountFriendsSection::blockedLoaded);
    section.show();
    // Kept in a variable so that the connection is cut even when the wait runs out; a QVERIFY here
    // would return first.
    const bool done = loaded.wait(20000);
    QObject::disconnect(watching);
    QVERIFY(done);
    // The list keeps the order of blocking, although the profiles may arrive in another.
    QCOMPARE(section.blockedUids(), blocked);
    // The limit must only delay lookups, never drop one: all twenty profiles have to be there.
    for (const qint64 uid : blocked)
        QVERIFY(section.cachedProfile(uid));
    // Reads the limit from the section itself, so a new value for it needs no change here.
    QVERIFY2(mostAtOnce <= AccountFriendsSection::kProfileLookups, qPrintable(QString::number(mostAtOnce)));
    QVERIFY(mostAtOnce > 1); // side by side, not one after another
}

// As Q_OBJECT is used inside a .cpp file, the generated moc code has to be included at the end.
ORVANE_TEST_MAIN(TestFeaturesPeoplePages)
#include "tst_features_people_pages.moc"
