// A ticket's thread against the test server: what staff may do with each
// status, replies with files, the staff panel's changes (which refresh only
// when the server accepted them), failures with and without a restriction
// notice, the refresh rules while someone writes, and scrolling to new replies.
#include "support/prepared_file_dialogs.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "features/forums/forum_attachments_row.h"
#include "features/tickets/ticket_detail_screen.h"
#include "session/auth_state.h"
#include "storage/file_dialogs.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_snackbar_service.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using ovtest::TestServer;

namespace {

// Request paths as the test server counts them. Comparing a path's count before and after an
// action shows whether the screen asked the server at all, which its widgets alone could not tell.
const QString kDetailPath = QStringLiteral("/ticket/detail");
const QString kSendPath = QStringLiteral("/ticket/message/send");
const QString kHandlePath = QStringLiteral("/ticket/handle");
const QString kBobPassword = QStringLiteral("bob-password");
const QString kStaffPassword = QStringLiteral("staff-password");

using uiprobe::snackbarMessage;

QString alicePassword()
{
    return QString::fromLatin1(SessionFixture::kAlicePassword);
}

// Makes a file in one of two ways. A size of zero or more ignores the bytes and just stretches the
// file to that length, so an 11000000 byte file needs no buffer of that size in memory. Zero is a
// real size and gives an empty file, which is why the default is -1. The result is false when the
// file cannot be opened, resized or written in full.
bool writeFile(const QString& path, const QByteArray& bytes, qint64 size = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (size >= 0) return file.resize(size);
    return file.write(bytes) == bytes.size();
}

} // namespace

// Most tests here follow one path: sign in as alice, create a ticket through the API, open it with
// openThread, then wait for the first refreshFinished before checking anything. Later steps wait
// for the next refresh or for a request count, because the screen answers clicks asynchronously.
// Bob and staff act through API calls that carry their own id and password, so alice stays the
// signed-in user throughout.
class TestTicketThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void statusFlow_data();
    void statusFlow();
    void staffPanelChangesRefreshOnSuccessOnly();
    void staffControlsFollowTheAdminRight();
    void replyWithAttachment();
    void emptyRepliesAndRefusals();
    void restrictionNoticeKeepsTheText();
    void refreshWaitsWhileWriting();
    void scrollsToNewestOnlyWhenThreadGrows();
    void filesOverTheLimitAreSkipped();
    void shownFromTheGivenTicket_data();
    void shownFromTheGivenTicket();

private:
    // Replaces m_window, so the window of an earlier call is destroyed with whatever it holds. The
    // tests use the returned pointer without deleting it, and it must not be used after cleanup.
    TicketDetailScreen* openThread(qint64 ticketId, bool staff, QSize size = QSize(800, 900));
    qint64 bobFiles(const QString& title);

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<QWidget> m_window;
    // Kept so that a test can set openPaths before it clicks the add-file button; the click then
    // takes those paths without a real dialog.
    std::shared_ptr<PreparedFileDialogs> m_pick;
    qint64 m_bob = 0;
    qint64 m_staff = 0;
};

// The navigation lookup and the snackbar service are shared by the whole process, so they are
// reset before the new fixture starts. A message left by an earlier test would break checks such
// as the one that a meta change shows no snackbar. The server has to be running before accounts
// can be added to it.
void TestTicketThread::init()
{
    KitNavigation::setRootOverlayLookupForTests({});
    OrvaneSnackbarService::instance().resetForTests();
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    m_bob = f->server().addUser(QStringLiteral("bob"), kBobPassword);
    m_staff = f->server().addUser(QStringLiteral("staff"), kStaffPassword, QStringLiteral("admin"));
    QVERIFY(m_bob > 0 && m_staff > 0);
    m_pick = PreparedFileDialogs::install();
}

// The order matters: the window goes first, so the screen opened on it is not left running against
// a server and session that have ended. The prepared dialogs are then uninstalled, and the fixture
// goes last.
void TestTicketThread::cleanup()
{
    m_window.reset();
    FileDialogs::install(nullptr);
    f.reset();
}

// The ticket handed over carries nothing but its id, so the title, status and replies the tests
// check must come from the server. The refresh started on opening is still pending on return,
// which is why callers can attach their signal spy afterwards and still count that refresh as
// number 1.
TicketDetailScreen* TestTicketThread::openThread(qint64 ticketId, bool staff, QSize size)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(size);
    m_window->show();
    SupportTicket shown;
    shown.id = ticketId;
    TicketDetailScreen* screen = TicketDetailScreen::open(m_window.get(), nullptr, ticketId, shown, staff);
    return screen;
}

// Creates the ticket with bob's id and password, whoever is signed in, so that alice meets it as
// another user's ticket. When the call yields no id the result is -1.
qint64 TestTicketThread::bobFiles(const QString& title)
{
    const auto id = runTask(OvApiClient::instance().tickets().createTicket(
        m_bob, kBobPassword, TicketType::consult, title, QStringLiteral("Please help"), TicketPriority::normal,
        std::nullopt, std::nullopt, {}));
    return id.value_or(-1);
}

// The offered labels are compared in order, with both the menu and the staff panel's buttons. A
// status leaves itself out: processing offers Resolved and Rejected. The two finished statuses
// offer nothing; there the panel shows the status as text and the hint speaks of reopening.
void TestTicketThread::statusFlow_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("panelText");
    QTest::addColumn<QString>("hint");

    const QString open = QStringLiteral("Add a message…");
    const QString closed = QStringLiteral("Replying to a closed ticket will reopen it");
    QTest::newRow("open") << "open" << QStringList{"Processing", "Resolved", "Rejected"} << "" << open;
    QTest::newRow("processing") << "processing" << QStringList{"Resolved", "Rejected"} << "" << open;
    QTest::newRow("resolved") << "resolved" << QStringList() << "Resolved" << closed;
    QTest::newRow("rejected") << "rejected" << QStringList() << "Rejected" << closed;
}

void TestTicketThread::statusFlow()
{
    QFETCH(QString, status);
    QFETCH(QStringList, offered);
    QFETCH(QString, panelText);
    QFETCH(QString, hint);
    // The right is granted before signing in because the client works from the profile it has
    // loaded. A change made on the server later goes unnoticed until refreshProfile runs, as
    // staffControlsFollowTheAdminRight shows.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 id = bobFiles(QStringLiteral("Status ") + status);
    // A new ticket is already open, so just the other rows need a change. It is made by the staff
    // account through the API, which leaves the screen under test to learn the status from its
    // first refresh.
    if (status != u"open")
        QCOMPARE(runTask(OvApiClient::instance().tickets().handleTicket(m_staff, kStaffPassword, id, status)),
                 std::nullopt);

    TicketDetailScreen* thread = openThread(id, true);
    QSignalSpy refreshed(&thread->controller(), &TicketDetailController::refreshFinished);
    QTRY_COMPARE(refreshed.size(), 1);
    QCOMPARE(wireText(thread->controller().ticket().status), status);
    QCOMPARE(thread->statusMenuLabels(), offered);
    // With nothing to offer the menu button does not exist at all, so the accessor gives null; it
    // is not a disabled button. The check therefore compares the button's existence with whether
    // labels are expected.
    QCOMPARE(thread->statusMenuButton() != nullptr, !offered.isEmpty());
    QStringList buttons;
    for (const KitButton* button : thread->statusButtons())
        buttons << button->text();
    QCOMPARE(buttons, offered);
    QCOMPARE(thread->panelStatusText(), panelText);
    QCOMPARE(thread->replyHint(), hint);
    QCOMPARE(thread->titleText(), QStringLiteral("Status ") + status);
    QCOMPARE(thread->creatorNameText(), QStringLiteral("bob"));
    if (status == u"open") ovtest::saveShot(*m_window, QStringLiteral("ticket-thread-staff"));
}

// The refresh count is the thread that runs through this test. Opening gives 1, assigning 2, the
// two priority clicks 3 and 4, clearing the assignee 5 and the accepted status change 6. Waiting
// for the exact number before the next click keeps one step's answer from being taken for
// another's.
void TestTicketThread::staffPanelChangesRefreshOnSuccessOnly()
{
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 id = bobFiles(QStringLiteral("Refund"));
    TicketDetailScreen* thread = openThread(id, true);
    QSignalSpy refreshed(&thread->controller(), &TicketDetailController::refreshFinished);
    QTRY_COMPARE(refreshed.size(), 1);
    QVERIFY(thread->staffPanel());
    QVERIFY(!thread->clearAssigneeButton());
    QVERIFY(thread->assignToMeButton()->isEnabled());

    // Assign to me.
    QTest::mouseClick(thread->assignToMeButton(), Qt::LeftButton);
    QTRY_COMPARE(refreshed.size(), 2);
    OvJson body = f->bodiesOf(kHandlePath).constLast();
    QCOMPARE(body.value("assignee_uid", qint64(0)), f->aliceUid);
    // A change names just the field it concerns. Sending the status or priority along would write
    // back values that another staff member may have changed in the meantime.
    QVERIFY(!body.contains("status") && !body.contains("priority"));
    QCOMPARE(thread->controller().ticket().assigneeUid, std::optional(f->aliceUid));
    QVERIFY(thread->clearAssigneeButton());
    QVERIFY(thread->assignToMeButton());       // shown even when the ticket is already the user's
    QCOMPARE(snackbarMessage(), std::nullopt); // a meta change says nothing

    // The selected priority chip sends its priority again.
    QVERIFY(thread->priorityChip(TicketPriority::normal)->isChecked());
    QTest::mouseClick(thread->priorityChip(TicketPriority::normal), Qt::LeftButton);
    QTRY_COMPARE(refreshed.size(), 3);
    body = f->bodiesOf(kHandlePath).constLast();
    QVERIFY(body.value("priority", std::string()) == "normal");
    QTest::mouseClick(thread->priorityChip(TicketPriority::urgent), Qt::LeftButton);
    QTRY_COMPARE(refreshed.size(), 4);
    QCOMPARE(thread->controller().ticket().priority, TicketPriority::urgent);
    QVERIFY(thread->priorityChip(TicketPriority::urgent)->isChecked());

    // Clear assignee.
    QTest::mouseClick(thread->clearAssigneeButton(), Qt::LeftButton);
    QTRY_COMPARE(refreshed.size(), 5);
    body = f->bodiesOf(kHandlePath).constLast();
    // Clearing has a flag of its own in the body, and assignee_uid is left out, so the request
    // cannot ask for an assignee and for none at once.
    QVERIFY(body.value("clear_assignee", false));
    QVERIFY(!body.contains("assignee_uid"));
    QCOMPARE(thread->controller().ticket().assigneeUid, std::nullopt);
    QVERIFY(!thread->clearAssigneeButton());

    // A status change the server accepts.
    QTest::mouseClick(thread->statusButtons().first(), Qt::LeftButton);
    QTRY_COMPARE(refreshed.size(), 6);
    QCOMPARE(snackbarMessage(), std::optional(QStringLiteral("Updated")));
    QCOMPARE(thread->controller().ticket().status, TicketStatus::processing);
    QCOMPARE(thread->statusMenuLabels(), (QStringList{"Resolved", "Rejected"}));

    // One it refuses: the user is told, nothing is refreshed and the ticket stays as shown.
    OrvaneSnackbarService::instance().resetForTests();
    // The right is taken away on the server alone and the profile is not refreshed, so the client
    // still believes alice is staff and keeps its buttons. That is what lets the request go out
    // and be refused by the server, unlike the later test where the client itself stops the
    // change.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
    const int handles = f->server().requestCount(kHandlePath);
    const int details = f->server().requestCount(kDetailPath);
    // The first button is a different one by now. On the open ticket it was Processing; since that
    // change was accepted the list starts with Resolved, so this click asks for resolved and the
    // ticket must remain processing.
    QTest::mouseClick(thread->statusButtons().first(), Qt::LeftButton);
    QTRY_COMPARE(f->server().requestCount(kHandlePath), handles + 1);
    QTRY_COMPARE(snackbarMessage(), std::optional(QStringLiteral("Submit failed, please retry")));
    // The unchanged detail count means something only once the controller is idle again. Checked
    // while the change was still running, it would also pass if a refresh were about to start.
    QTRY_VERIFY(!thread->controller().isBusy());
    QCOMPARE(f->server().requestCount(kDetailPath), details);
    QCOMPARE(thread->controller().ticket().status, TicketStatus::processing);
    QVERIFY(thread->statusButtons().first()->isEnabled());
}

// Follows one file from the dialog to the reply card: the click uploads it, the controller holds
// it as pending with its hash, sending passes the hash on, and the refresh brings back a reply
// with an attachments row. Alice is a plain user on her own ticket here, so the staff panel and
// status menu are absent.
void TestTicketThread::replyWithAttachment()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    const auto id = runTask(OvApiClient::instance().tickets().createTicket(
        f->aliceUid, alicePassword(), TicketType::consult, QStringLiteral("Where is my map?"),
        QStringLiteral("It vanished"), TicketPriority::normal, std::nullopt, std::nullopt, {}));
    QVERIFY(id);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("map.txt"));
    QVERIFY(writeFile(path, "harbour map, north at the top"));
    // Must be set before the add-file click below, since that click is what makes the screen ask
    // for paths.
    m_pick->openPaths = QStringList{path};

    TicketDetailScreen* thread = openThread(*id, false);
    QSignalSpy refreshed(&thread->controller(), &TicketDetailController::refreshFinished);
    QTRY_COMPARE(refreshed.size(), 1);
    QVERIFY(!thread->staffPanel());
    QVERIFY(!thread->statusMenuButton());
    QVERIFY(thread->noRepliesView());
    QCOMPARE(thread->replyHeadingText(), QStringLiteral("0 replies"));

    // Attached before the click, so that the end of the upload cannot be missed. The chip and the
    // hash are read after this signal, when the upload has finished.
    QSignalSpy uploaded(&thread->controller(), &TicketDetailController::uploadsFinished);
    QTest::mouseClick(thread->addFileButton(), Qt::LeftButton);
    QTRY_COMPARE(uploaded.size(), 1);
    QCOMPARE(thread->pendingChipNames(), QStringList{"map.txt"});
    // Read now because a successful send empties the pending list. The copy is needed afterwards
    // to check that the request carried this very file.
    const QString hash = thread->controller().pendingAttachments().first().fileHash;
    QVERIFY(!hash.isEmpty());
    thread->replyField()->setPlainText(QStringLiteral("  Here is the map I meant  "));
    ovtest::saveShot(*m_window, QStringLiteral("ticket-thread-pending"));

    QTest::mouseClick(thread->sendButton(), Qt::LeftButton);
    QTRY_COMPARE(refreshed.size(), 2);
    const OvJson body = f->bodiesOf(kSendPath).constLast();
    QCOMPARE(body.value("ticket_id", qint64(0)), *id);
    // The spaces typed at both ends are gone from the request, while the words between them arrive
    // unchanged.
    QVERIFY(body.value("content", std::string()) == "Here is the map I meant");
    QVERIFY(body["attachments"] == OvJson::array({toStd(hash)}));
    QCOMPARE(thread->replyField()->toPlainText(), QString());
    QVERIFY(thread->controller().pendingAttachments().isEmpty());
    QCOMPARE(thread->replyCards().size(), 1);
    QCOMPARE(thread->replyHeadingText(), QStringLiteral("1 replies"));
    QVERIFY(thread->replyCards().first()->findChild<ForumAttachmentsRow*>());
    // The child named ticketReplyStaff marks a reply written by staff. Alice's own reply must lack
    // it; the scrolling test checks that the replies of the staff account have it.
    QVERIFY(!thread->replyCards().first()->findChild<QWidget*>(QStringLiteral("ticketReplyStaff")));
    ovtest::saveShot(*m_window, QStringLiteral("ticket-thread-reply"));
}

void TestTicketThread::emptyRepliesAndRefusals()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    const auto id = runTask(OvApiClient::instance().tickets().createTicket(
        f->aliceUid, alicePassword(), TicketType::consult, QStringLiteral("Blank"), QStringLiteral("x"),
        TicketPriority::normal, std::nullopt, std::nullopt, {}));
    QVERIFY(id);
    TicketDetailScreen* thread = openThread(*id, false);
    QSignalSpy refreshed(&thread->controller(), &TicketDetailController::refreshFinished);
    QTRY_COMPARE(refreshed.size(), 1);

    // Blank text and no files: nothing is sent.
    thread->replyField()->setPlainText(QStringLiteral("   \n  "));
    QTest::mouseClick(thread->sendButton(), Qt::LeftButton);
    // Nothing signals that a request was not sent, so the test gives one time to arrive. Without
    // the pause the count could be 0 merely because the request was still on its way.
    QTest::qWait(50);
    QCOMPARE(f->server().requestCount(kSendPath), 0);

    // Files alone go out with an empty content; this server wants words too,
    // so the files stay for another try.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QVERIFY(writeFile(path, "trace"));
    // Calls the controller directly, without the dialog, and runTask returns when the upload is
    // done. The pending file can therefore be checked on the next line without a signal spy.
    runTask(thread->controller().addFiles({path}));
    QCOMPARE(thread->controller().pendingAttachments().size(), 1);
    thread->replyField()->clear();
    QTest::mouseClick(thread->sendButton(), Qt::LeftButton);
    QTRY_COMPARE(f->server().requestCount(kSendPath), 1);
    QTRY_VERIFY(!thread->controller().isBusy());
    const OvJson body = f->bodiesOf(kSendPath).constLast();
    // The fallback is a question mark so that a missing content key fails the check. With an empty
    // fallback, a body without content would look the same as one with empty content.
    QVERIFY(body.value("content", std::string("?")).empty());
    QCOMPARE(body["attachments"].size(), size_t(1));
    QCOMPARE(snackbarMessage(), std::optional(QStringLiteral("Submit failed, please retry")));
    QCOMPARE(thread->controller().pendingAttachments().size(), 1);
    // A pending file can be taken off again.
    thread->controller().removePending(0);
    QVERIFY(thread->controller().pendingAttachments().isEmpty());
    QTRY_VERIFY(thread->pendingChipNames().isEmpty()); // old chips go on the next turn
}

void TestTicketThread::restrictionNoticeKeepsTheText()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    const auto id = runTask(OvApiClient::instance().tickets().createTicket(
        f->aliceUid, alicePassword(), TicketType::appeal, QStringLiteral("Muted"), QStringLiteral("Why?"),
        TicketPriority::normal, std::nullopt, std::nullopt, {}));
    QVERIFY(id);
    // The answer arrives as a normal reply, yet its payload says the action failed and gives a
    // reason. This particular reason has a text of its own; other refusals in these tests end in
    // the general request to retry.
    f->server().onEnvelope(kSendPath, [](const TestServer::EnvelopeRequest&) {
        return TestServer::EnvelopeReply::ok({{"success", false}, {"error", "account_muted"}});
    });
    TicketDetailScreen* thread = openThread(*id, false);
    QSignalSpy refreshed(&thread->controller(), &TicketDetailController::refreshFinished);
    QTRY_COMPARE(refreshed.size(), 1);
    thread->replyField()->setPlainText(QStringLiteral("Please lift it"));
    QTest::mouseClick(thread->sendButton(), Qt::LeftButton);
    QTRY_COMPARE(snackbarMessage(), std::optional(QStringLiteral("You are muted and cannot post right now")));
    // The snackbar can appear before the send has fully ended. Waiting for idle makes sure that
    // the text and the refresh count below are the final ones, not a state halfway through.
    QTRY_VERIFY(!thread->controller().isBusy());
    QCOMPARE(thread->replyField()->toPlainText(), QStringLiteral("Please lift it"));
    QCOMPARE(refreshed.size(), 1);
}

// Calls the tick methods directly, so no timer interval has to pass. The detail requests go from 1
// on opening, stay at 1 for a periodic tick over a half-written reply, rise to 2 for a counter
// tick, and reach 3 for a periodic tick once the field is blank.
void TestTicketThread::refreshWaitsWhileWriting()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    const auto id = runTask(OvApiClient::instance().tickets().createTicket(
        f->aliceUid, alicePassword(), TicketType::consult, QStringLiteral("Quiet"), QStringLiteral("x"),
        TicketPriority::normal, std::nullopt, std::nullopt, {}));
    QVERIFY(id);
    TicketDetailScreen* thread = openThread(*id, false);
    QSignalSpy refreshed(&thread->controller(), &TicketDetailController::refreshFinished);
    QTRY_COMPARE(refreshed.size(), 1);
    QCOMPARE(f->server().requestCount(kDetailPath), 1); // the silent refresh on opening

    thread->replyField()->setPlainText(QStringLiteral("half a sen"));
    thread->controller().refreshTick();
    QTest::qWait(50);
    QCOMPARE(f->server().requestCount(kDetailPath), 1);
    thread->controller().counterTick(); // the counters still bring news
    QTRY_COMPARE(f->server().requestCount(kDetailPath), 2);
    QCOMPARE(thread->replyField()->toPlainText(), QStringLiteral("half a sen"));

    // Spaces alone do not count as writing, so the field need not be truly empty for the periodic
    // refresh to resume.
    thread->replyField()->setPlainText(QStringLiteral("  "));
    thread->controller().refreshTick();
    QTRY_COMPARE(f->server().requestCount(kDetailPath), 3);
}

void TestTicketThread::scrollsToNewestOnlyWhenThreadGrows()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    const auto id = runTask(OvApiClient::instance().tickets().createTicket(
        f->aliceUid, alicePassword(), TicketType::consult, QStringLiteral("Long thread"), QStringLiteral("x"),
        TicketPriority::normal, std::nullopt, std::nullopt, {}));
    QVERIFY(id);
    // The phrase has 15 characters, so each reply is 900 characters long. Three of them overflow
    // the 600 by 480 window, without which there would be nothing to scroll.
    const QString longText = QStringLiteral("A long answer. ").repeated(60);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(
            runTask(OvApiClient::instance().tickets().sendTicketMessage(m_staff, kStaffPassword, *id, longText, {})),
            std::nullopt);

    TicketDetailScreen* thread = openThread(*id, false, QSize(600, 480));
    QSignalSpy refreshed(&thread->controller(), &TicketDetailController::refreshFinished);
    QTRY_COMPARE(refreshed.size(), 1);
    QCOMPARE(thread->replyCards().size(), 3);
    QVERIFY(thread->replyCards().first()->findChild<QWidget*>(QStringLiteral("ticketReplyStaff")));
    QScrollBar* bar = thread->scrollArea()->verticalScrollBar();
    // Must come before the next check. Until the replies are laid out, the value and the maximum
    // can both be 0, and comparing them would pass without any scrolling.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // The scroll ends by setting the maximum once more: wait for the end.
    QTRY_VERIFY(!thread->scrollArea()->property("ticketScrolling").toBool());

    // Stands for a reader who has gone back to the top. The refresh that follows brings the same
    // three replies, so the view must stay where it is.
    bar->setValue(0);
    runTask(thread->controller().refresh(true));
    QCOMPARE(refreshed.size(), 2);
    // A scroll takes time, so a wrong one would not show at once. The pause lets it move the bar
    // before the position is checked.
    QTest::qWait(400);
    QCOMPARE(bar->value(), 0);
}

void TestTicketThread::filesOverTheLimitAreSkipped()
{
    // The limit is 10 times 1024 times 1024 bytes, which the message shows as 10 MB. The file of
    // 11000000 bytes is over it and the one of 9000000 is under it.
    f->server().info()["max_file_size"] = 10485760;
    f->env.selectServer(f->env.httpEntry()); // the client reads the limit afresh
    QCOMPARE(f->signIn(true), std::nullopt);
    const auto id = runTask(OvApiClient::instance().tickets().createTicket(
        f->aliceUid, alicePassword(), TicketType::consult, QStringLiteral("Big files"), QStringLiteral("x"),
        TicketPriority::normal, std::nullopt, std::nullopt, {}));
    QVERIFY(id);
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    const QString fits = dir.filePath(QStringLiteral("fits.bin"));
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    QVERIFY(writeFile(big, {}, 11000000));
    QVERIFY(writeFile(fits, {}, 9000000));
    QVERIFY(writeFile(empty, {}, 0));
    TicketDetailScreen* thread = openThread(*id, false);
    QSignalSpy refreshed(&thread->controller(), &TicketDetailController::refreshFinished);
    QTRY_COMPARE(refreshed.size(), 1);
    // Every message shown, since a slow upload can outlast the snackbar's 3 s.
    QStringList shown;
    QObject::connect(&OrvaneSnackbarService::instance(), &OrvaneSnackbarService::changed, thread, [&shown] {
        // The service also reports a change when a message goes away, and then there is no text.
        // Those changes are passed over so that the list holds just what the user could read.
        if (const std::optional<QString>& text = OrvaneSnackbarService::instance().message()) shown << *text;
    });
    // The file that fits comes last on purpose: it must still be uploaded after two others were
    // skipped. The single message belongs to the big file, so the empty one is left out without a
    // word.
    runTask(thread->controller().addFiles({big, empty, fits}));
    QCOMPARE(shown, QStringList{"File too large, max 10 MB"});
    QCOMPARE(thread->pendingChipNames(), QStringList{"fits.bin"});
    QCOMPARE(thread->controller().pendingAttachments().first().fileSize, std::optional<qint64>(9000000));
    QVERIFY(!thread->controller().isUploading());
    QVERIFY(thread->addFileButton()->isEnabled());
}

void TestTicketThread::staffControlsFollowTheAdminRight()
{
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 id = bobFiles(QStringLiteral("Rights"));
    TicketDetailScreen* thread = openThread(id, true);
    QSignalSpy refreshed(&thread->controller(), &TicketDetailController::refreshFinished);
    QTRY_COMPARE(refreshed.size(), 1);
    QVERIFY(thread->staffPanel() && thread->staffPanel()->isVisible());
    QVERIFY(thread->statusMenuButton());

    // Demoted while the thread is open: the staff controls go at once, and a
    // change started anyway is refused here with a reason and never sent.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
    // This is the step by which the client learns of the demotion. Changing the account on the
    // server alone would leave the controls in place.
    QCoro::waitFor(AuthState::instance().refreshProfile());
    QVERIFY(!AuthState::instance().isAdmin());
    QTRY_VERIFY(!thread->staffPanel());
    QVERIFY(!thread->statusMenuButton());
    const int handles = f->server().requestCount(kHandlePath);
    // Called on the controller because the buttons are gone by now. It covers a change that was
    // already on its way when the right was lost.
    QCoro::waitFor(thread->controller().changeStatus(TicketStatus::processing));
    QCOMPARE(snackbarMessage(), std::optional(QStringLiteral("You do not have administrator access.")));
    OrvaneSnackbarService::instance().resetForTests();
    QCoro::waitFor(thread->controller().updateMeta(f->aliceUid, false, std::nullopt));
    QCOMPARE(snackbarMessage(), std::optional(QStringLiteral("You do not have administrator access.")));
    QTest::qWait(50);
    QCOMPARE(f->server().requestCount(kHandlePath), handles);
    QVERIFY(!thread->controller().isBusy());

    // Promoted again: the controls come back.
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCoro::waitFor(AuthState::instance().refreshProfile());
    QTRY_VERIFY(thread->staffPanel() && thread->staffPanel()->isVisible());
    QVERIFY(thread->statusMenuButton());
}

// The first three chips come from the type, the status and the priority; the test sets no status,
// and the chip reads Open. A target chip needs a target id: with a type but no id there is none. A
// type without a label of its own still gets the chip, but just the word Target.
void TestTicketThread::shownFromTheGivenTicket_data()
{
    QTest::addColumn<std::optional<QString>>("targetType");
    QTest::addColumn<std::optional<QString>>("targetId");
    QTest::addColumn<QStringList>("chips");

    const QStringList base{"Report", "Open", "High"};
    QTest::newRow("post") << std::optional(QStringLiteral("post")) << std::optional(QStringLiteral("12:3"))
                          << (base + QStringList{"Target：Post"});
    QTest::newRow("unlisted type") << std::optional(QStringLiteral("video")) << std::optional(QStringLiteral("5"))
                                   << (base + QStringList{"Target"});
    QTest::newRow("no target id") << std::optional(QStringLiteral("post")) << std::optional<QString>() << base;
}

void TestTicketThread::shownFromTheGivenTicket()
{
    QFETCH(std::optional<QString>, targetType);
    QFETCH(std::optional<QString>, targetId);
    QFETCH(QStringList, chips);
    // Signed out nothing is asked: the thread shows the ticket it was given.
    SupportTicket given;
    given.id = 5;
    given.uid = 31;
    // A name made of spaces counts as no name, so the screen falls back to Unknown user. The title
    // is left unset for the same reason, and the heading falls back to My tickets.
    given.creatorName = QStringLiteral("   ");
    given.type = TicketType::report;
    given.priority = TicketPriority::high;
    given.targetType = targetType;
    given.targetId = targetId;
    TicketMessage reply;
    reply.senderUid = 31;
    reply.senderName = QStringLiteral("dora");
    reply.content = QStringLiteral("Anyone?");
    given.messages = {reply};
    // The window is built here because openThread passes a ticket with nothing but an id, while
    // this test is about showing the fields that were handed over.
    m_window = std::make_unique<QWidget>();
    m_window->resize(700, 700);
    m_window->show();
    TicketDetailScreen* thread = TicketDetailScreen::open(m_window.get(), nullptr, 5, given, true);
    QTest::qWait(20);
    QCOMPARE(f->server().requestCount(kDetailPath), 0);
    QCOMPARE(thread->metaChipLabels(), chips);
    QCOMPARE(thread->titleText(), QStringLiteral("My tickets"));
    QCOMPARE(thread->creatorNameText(), QStringLiteral("Unknown user"));
    QCOMPARE(thread->replyHeadingText(), QStringLiteral("1 replies"));
    // Nobody signed in has no administrator right: no staff controls.
    QVERIFY(!thread->staffPanel());
    QVERIFY(!thread->statusMenuButton());
    // Back closes the page.
    QSignalSpy closed(thread, &TicketDetailScreen::closed);
    // The key goes to the reply field, where the cursor would be while writing, so the shortcut
    // has to work from inside the text editor too.
    QTest::keyClick(thread->replyField(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(closed.size(), 1);
}

ORVANE_TEST_MAIN(TestTicketThread)
#include "tst_features_ticket_thread.moc"
