// The post page against the test server, signed in as alice (who owns the
// seeded forum 1): who may delete a post or a comment, what a reply and a
// deletion publish on the forum bus, a refused reply keeping its text and
// draft, the reply draft restored only into an empty field, the clearing
// after the full composer never deleting the draft its failed send writes
// back, the copied text, ids that are not numbers, relative times, and a
// late answer of an older load never replacing a newer one.
#include "support/chat_data_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/forums/forum_change_bus.h"
#include "features/forums/forum_post_detail_screen.h"
#include "features/forums/forum_post_texts.h"
#include "features/support/ticket_compose_view.h"
#include "route_families.h"
#include "storage/draft_service.h"
#include "support/ui_probes.h"
#include "ui/elided_label.h"
#include "ui/kit_button.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

using uiprobe::en;

// The alert dialog on screen, wherever it was laid.
OrvaneAlertDialog* shownAlert()
{
    // A dialog can be a window of its own or a child of one. findChildren does not include the
    // object it is called on, so the window itself is tested first. Hidden dialogs are skipped, so
    // one that was closed but not yet destroyed does not count as shown.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<OrvaneAlertDialog*>(top); dialog && dialog->isVisible()) return dialog;
        for (auto* dialog : top->findChildren<OrvaneAlertDialog*>()) {
            if (dialog->isVisible()) return dialog;
        }
    }
    return nullptr;
}

// Blocks in a nested event loop until the load has finished, so timers and network events of an
// open page keep running meanwhile. The id is "<forum>/<post>", for example "1/1", and the tests
// read an empty result as no draft stored.
std::optional<OvJson> loadCommentDraft(const QString& id)
{
    return QCoro::waitFor(DraftService::instance().loadDraft(QStringLiteral("forum_comment"), id));
}

// Records every change published on the forum bus while it lives.
struct BusLog {
    BusLog()
    {
        // The connection is bound to context, so it ends when the log is destroyed and the lambda
        // cannot run with a dangling this.
        QObject::connect(&ForumDataBus::instance(), &ForumDataBus::changed, &context,
                         [this](const ForumPostChange& change) { changes << change; });
    }
    // Being a QObject, this member also makes the struct impossible to copy, which keeps the this
    // captured by the connection valid.
    QObject context;
    // In the order of publication. The tests create the log after the page has loaded, so a size
    // of 1 means exactly one change since then.
    QList<ForumPostChange> changes;
};

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every row starts
// with a new fixture and server. Changes to ranks, posts and drafts are made inside the test that
// needs them.
class TestForumPostDetail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void deleteRightsFollowTheRules_data();
    void deleteRightsFollowTheRules();
    void deleteButtonFollowsTheServersRanks_data();
    void deleteButtonFollowsTheServersRanks();
    void postShowsAuthorPinAndComments();
    void reportButtonFilesATicketAboutThePost();
    void replyPublishesWithThePostId();
    void refusedReplyKeepsItsTextAndDraft();
    void blankReplySendsNothing();
    void deletingThePostPublishesWithoutPostId();
    void cancelledDeletionSendsNothing();
    void moderatorDeletesAComment();
    void draftIsRestoredOnlyIntoAnEmptyField();
    void clearingAfterTheComposerKeepsItsDraft();
    void cancelledComposerLeavesItsText();
    void copiedTextHasTheAgreedForm_data();
    void copiedTextHasTheAgreedForm();
    void copyButtonFillsTheClipboard();
    void idsThatAreNotNumbersCallNothing_data();
    void idsThatAreNotNumbersCallNothing();
    void userRoutesOnlyFromNumbers_data();
    void userRoutesOnlyFromNumbers();
    void relativeTimes_data();
    void relativeTimes();
    void olderLoadNeverOverwritesANewerOne();
    void markdownSwitchRedrawsWithoutReload();

private:
    // Replaces the page held in m_page, so a pointer returned by an earlier call is dangling
    // afterwards. Returns null when the page is still loading after 10 seconds, which is why
    // callers verify the result before using it.
    ForumPostDetailScreen* open(const QString& fid = QStringLiteral("1"), const QString& pid = QStringLiteral("1"));
    ovtest::TestServer& server() { return m_f->server(); }

    // Declared before m_page and therefore destroyed after it: the page talks to the server owned
    // here. cleanup keeps the same order explicitly.
    std::unique_ptr<chatdata::Fixture> m_f;
    std::unique_ptr<ForumPostDetailScreen> m_page;
};

void TestForumPostDetail::init()
{
    // Set before any page is built, because the tests compare the visible English texts literally.
    AppLocalizations::setCurrent(&en());
    m_f = std::make_unique<chatdata::Fixture>();
    QVERIFY(m_f->start());
    // The snackbar service is a singleton, so a message from the previous test would otherwise
    // satisfy a wait for a message or break a check that there is none.
    OrvaneSnackbarService::instance().resetForTests();
    // markdownSwitchRedrawsWithoutReload leaves this setting off, so it is turned on again here
    // rather than at the end of that test, where a failed check would skip it.
    SettingsService::instance().setValue(QStringLiteral("enableMarkdownRendering"), true);
}

void TestForumPostDetail::cleanup()
{
    // The opener is static and would otherwise carry over into the next test, together with
    // whatever its lambda captured.
    ForumPostDetailScreen::setComposeOpenerForTests({});
    m_page.reset();
    // Runs events that the closed page left in the queue while the fixture and its server still
    // exist. The fixture must go last.
    QCoreApplication::processEvents();
    m_f.reset();
}

ForumPostDetailScreen* TestForumPostDetail::open(const QString& fid, const QString& pid)
{
    // The new page is constructed before the assignment destroys the old one, so for a moment both
    // exist. Tests that need the old page gone first reset m_page themselves.
    m_page = std::make_unique<ForumPostDetailScreen>(fid, pid);
    m_page->resize(720, 900);
    m_page->show();
    // The result is deliberately unused: the page may load without the window ever being reported
    // as exposed, and the wait below decides whether open succeeds.
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(m_page.get());
    // Any state other than loading ends the wait, including notFound, so a test that depends on a
    // certain state has to check it itself.
    const bool loaded =
        QTest::qWaitFor([&] { return m_page->state() != ForumPostDetailScreen::State::loading; }, 10000);
    return loaded ? m_page.get() : nullptr;
}

// Each row isolates one source of the right to delete. The author is always 7 and the forum
// creator 1, and viewer 9 is neither, so for viewer 9 the result depends on role and serverAdmin
// alone.
void TestForumPostDetail::deleteRightsFollowTheRules_data()
{
    QTest::addColumn<QVariant>("viewer"); // null: signed out
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("creator");
    // The rank in the forum, with -1 for someone who is not a member. The rows 49 and 50 fix the
    // limit: 50 is the lowest rank that may delete what others wrote.
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("serverAdmin");
    QTest::addColumn<bool>("mayDeletePost");
    QTest::addColumn<bool>("mayDeleteComment");

    QTest::newRow("author") << QVariant(7) << "7"
                            << "1" << -1 << false << true << true;
    // Here the two rights differ: being the creator is enough to delete a post, but not a comment
    // by somebody else.
    QTest::newRow("creator, not a member") << QVariant(1) << "7"
                                           << "1" << -1 << false << true << false;
    QTest::newRow("member 49") << QVariant(9) << "7"
                               << "1" << 49 << false << false << false;
    QTest::newRow("moderator 50") << QVariant(9) << "7"
                                  << "1" << 50 << false << true << true;
    QTest::newRow("owner 100") << QVariant(9) << "7"
                               << "1" << 100 << false << true << true;
    QTest::newRow("server admin") << QVariant(9) << "7"
                                  << "1" << -1 << true << true << true;
    QTest::newRow("stranger") << QVariant(9) << "7"
                              << "1" << -1 << false << false << false;
    // Rank 100 and server admin would each be enough for a signed-in viewer, so this row shows
    // that a missing viewer is checked before either of them.
    QTest::newRow("signed out, even as admin") << QVariant() << "7"
                                               << "1" << 100 << true << false << false;
}

void TestForumPostDetail::deleteRightsFollowTheRules()
{
    QFETCH(QVariant, viewer);
    QFETCH(QString, author);
    QFETCH(QString, creator);
    QFETCH(int, role);
    QFETCH(bool, serverAdmin);
    QFETCH(bool, mayDeletePost);
    QFETCH(bool, mayDeleteComment);
    // An invalid variant becomes nullopt, meaning signed out. The viewer is a number while author
    // and creator are strings, so the rule has to match 7 with "7".
    const ForumPostDetailController::DeleteRights rights{viewer.isValid() ? std::optional<qint64>(viewer.toLongLong())
                                                                          : std::nullopt,
                                                         author, creator, role, serverAdmin};
    QCOMPARE(ForumPostDetailController::mayDeletePost(rights), mayDeletePost);
    QCOMPARE(ForumPostDetailController::mayDeleteComment(rights), mayDeleteComment);
}

// The same limits as in the rule table, but with the rank and creator coming from the server, so
// these rows also cover how the page obtains them.
void TestForumPostDetail::deleteButtonFollowsTheServersRanks_data()
{
    QTest::addColumn<bool>("aliceCreates");
    QTest::addColumn<int>("aliceRole"); // -1: not a member
    QTest::addColumn<bool>("shown");
    QTest::newRow("creator who left") << true << -1 << true;
    QTest::newRow("member 49") << false << 49 << false;
    QTest::newRow("moderator 50") << false << 50 << true;
    QTest::newRow("stranger") << false << -1 << false;
}

void TestForumPostDetail::deleteButtonFollowsTheServersRanks()
{
    QFETCH(bool, aliceCreates);
    QFETCH(int, aliceRole);
    QFETCH(bool, shown);
    const qint64 carol = server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"));
    // Carol writes both the post and the comment, so alice never gains a right as author and the
    // outcome depends on creator and rank only.
    const qint64 pid = ovtest::addForumPost(server(), 1, carol, QStringLiteral("Carol's"), QStringLiteral("Hi"));
    QVERIFY(pid > 0);
    QVERIFY(ovtest::addForumComment(server(), 1, pid, carol, QStringLiteral("Carol's comment")));
    // In the rows where alice is not the creator, carol takes that role. Without this alice would
    // keep her rights as the owner of the seeded forum and every button would show.
    QVERIFY(ovtest::setForumCreator(server(), 1, aliceCreates ? m_f->uid() : carol));
    QVERIFY(ovtest::setForumRank(server(), 1, m_f->uid(), aliceRole));

    ForumPostDetailScreen* page = open(QStringLiteral("1"), QString::number(pid));
    QVERIFY(page);
    QCOMPARE(page->state(), ForumPostDetailScreen::State::shown);
    // The delete button of the post exists in any case and is only hidden, whereas the one on a
    // comment card is not created at all without the right. That is why this checks visibility and
    // the card check below looks for null.
    QCOMPARE(page->deleteButton()->isVisible(), shown);
    QCOMPARE(page->controller()->ownForumRole(), qint64(aliceRole));
    // A comment is the creator's to delete only as a moderator.
    const QList<QWidget*> cards = page->commentCards();
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.first()->findChild<QToolButton*>(QStringLiteral("forumCommentDelete")) != nullptr, aliceRole >= 50);
}

void TestForumPostDetail::postShowsAuthorPinAndComments()
{
    ForumPostDetailScreen* page = open();
    QVERIFY(page);
    QCOMPARE(page->titleBar()->titleLabel()->text(), QStringLiteral("Welcome aboard"));
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("forumPostAuthorName"))->text(), QStringLiteral("alice"));
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("forumPostPinned")));
    QCOMPARE(page->controller()->comments().size(), 1);
    // The count is put in front of a fixed word, so a single comment also reads "1 comments".
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("forumPostCommentCount"))->text(), QStringLiteral("1 comments"));
    QCOMPARE(page->findChild<QAbstractButton*>(QStringLiteral("forumPostJumpToComments"))->text(),
             QStringLiteral("1 comments"));

    // A post without a title: "Post Detail" above it, no title line, no pin.
    const qint64 pid = ovtest::addForumPost(server(), 1, m_f->uid(), QString(), QStringLiteral("Just text"));
    // This destroys the first page, so the pointer has to be taken anew before anything is looked
    // up.
    page = open(QStringLiteral("1"), QString::number(pid));
    QVERIFY(page);
    QCOMPARE(page->titleBar()->titleLabel()->text(), QStringLiteral("Post Detail"));
    QVERIFY(!page->findChild<QLabel*>(QStringLiteral("forumPostTitle")));
    QVERIFY(!page->findChild<QWidget*>(QStringLiteral("forumPostPinned")));
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("forumPostNoComments")));
}

// Anyone who sees the post may report it: a ticket of the type report about "<forum>:<post>".
void TestForumPostDetail::reportButtonFilesATicketAboutThePost()
{
    const qint64 carol = server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"));
    const qint64 pid = ovtest::addForumPost(server(), 1, carol, QStringLiteral("Carol's"), QStringLiteral("Buy now"));
    QVERIFY(ovtest::setForumCreator(server(), 1, carol));
    // Alice is neither author, creator nor member here, so the report button cannot depend on any
    // right to delete.
    QVERIFY(ovtest::setForumRank(server(), 1, m_f->uid(), -1));
    ForumPostDetailScreen* page = open(QStringLiteral("1"), QString::number(pid));
    QVERIFY(page);
    QVERIFY(!page->deleteButton()->isVisible());
    QVERIFY(page->reportButton()->isVisible());
    QCOMPARE(page->reportButton()->toolTip(), QStringLiteral("Report"));

    QTest::mouseClick(page->reportButton(), Qt::LeftButton);
    TicketComposeView* sheet = nullptr;
    // The sheet appears some time after the click, so the lookup is repeated until it succeeds.
    // The inner parentheses mark the assignment inside the condition as intended.
    QTRY_VERIFY((sheet = page->findChild<TicketComposeView*>()));
    const QString target = QStringLiteral("1:") + QString::number(pid);
    QCOMPARE(sheet->type(), TicketType::report);
    QCOMPARE(sheet->titleField()->text(), QStringLiteral("Report"));
    QCOMPARE(sheet->targetLine()->text(), QStringLiteral("Target：Post #") + target);
    sheet->contentField()->setPlainText(QStringLiteral("Advertising"));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    // The success message is awaited before the request list is read, since the ticket is sent
    // asynchronously.
    QTRY_COMPARE(OrvaneSnackbarService::instance().message(),
                 std::optional<QString>(QStringLiteral("Ticket submitted")));
    QList<OvJson> sent;
    for (const auto& request : server().requests()) {
        // Only encrypted requests are collected, so the size check below fails when the ticket was
        // sent twice and also when it went out unencrypted.
        if (request.path == u"/ticket/create" && request.encrypted) sent << request.inner;
    }
    QCOMPARE(sent.size(), 1);
    QCOMPARE(fromStd(sent.first()["type"].get<std::string>()), QStringLiteral("report"));
    QCOMPARE(fromStd(sent.first()["target_type"].get<std::string>()), QStringLiteral("post"));
    // The target joins both ids, because the post number is sent together with its forum: post 12
    // of forum 1 would be "1:12".
    QCOMPARE(fromStd(sent.first()["target_id"].get<std::string>()), target);
}

void TestForumPostDetail::replyPublishesWithThePostId()
{
    ForumPostDetailScreen* page = open();
    QVERIFY(page);
    BusLog bus;
    page->replyField()->setFocus();
    QTest::keyClicks(page->replyField(), QStringLiteral("  A fresh reply  "));
    // Waiting for the stored draft before sending gives the last check its meaning: the draft is
    // gone at the end because sending removed it, not because it was never written.
    QTRY_VERIFY(loadCommentDraft(QStringLiteral("1/1")).has_value()); // the typing was saved
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);

    // Publication is the event to wait for. The checks after it do not retry, so message, comment
    // list, field and draft must already be settled when the change is seen.
    QTRY_COMPARE_WITH_TIMEOUT(bus.changes.size(), 1, 10000);
    // A set postId says that the post still exists and its comments changed. Deleting the post
    // itself publishes a change without one.
    QCOMPARE(bus.changes.first().postId, std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional<QString>(QStringLiteral("Comment posted successfully")));
    QCOMPARE(page->state(), ForumPostDetailScreen::State::shown);
    QCOMPARE(page->controller()->comments().size(), 2);
    QCOMPARE(page->controller()->comments().last().comment.content, QStringLiteral("A fresh reply")); // trimmed
    QVERIFY(page->replyField()->toPlainText().isEmpty());
    QVERIFY(!loadCommentDraft(QStringLiteral("1/1")).has_value());
}

void TestForumPostDetail::refusedReplyKeepsItsTextAndDraft()
{
    // Not a member: the server refuses the comment.
    QVERIFY(ovtest::setForumRank(server(), 1, m_f->uid(), -1));
    ForumPostDetailScreen* page = open();
    QVERIFY(page);
    BusLog bus;
    page->replyField()->setFocus();
    QTest::keyClicks(page->replyField(), QStringLiteral("Refused words"));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    // A refusal publishes nothing on the bus, so the error message is the only signal that the
    // attempt is over.
    QTRY_COMPARE_WITH_TIMEOUT(OrvaneSnackbarService::instance().message(),
                              std::optional<QString>(QStringLiteral("Failed to post comment")), 10000);
    // The controller must be free again by the time the message shows, or the user could not send
    // the kept text a second time.
    QVERIFY(!page->controller()->isSubmitting());
    QCOMPARE(page->replyField()->toPlainText(), QStringLiteral("Refused words"));
    QVERIFY(bus.changes.isEmpty());
    // Retried because the page saves drafts with a delay, and the refusal can arrive before that
    // delay has passed.
    QTRY_VERIFY(loadCommentDraft(QStringLiteral("1/1")).has_value());

    // Closing and opening the post again brings the text back.
    page = open();
    QVERIFY(page);
    // The draft is loaded asynchronously and may arrive after the page has left the loading state,
    // hence another wait.
    QTRY_COMPARE(page->replyField()->toPlainText(), QStringLiteral("Refused words"));
}

void TestForumPostDetail::blankReplySendsNothing()
{
    ForumPostDetailScreen* page = open();
    QVERIFY(page);
    const int before = server().requestCount(QStringLiteral("/forum/comment"));
    // Spaces, tabs and line breaks only: the field is not empty, but nothing is left after
    // trimming.
    page->replyField()->setPlainText(QStringLiteral("  \n\t \n"));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    // There is no event to wait for when nothing happens, so a short pause gives a wrongly sent
    // request time to reach the server.
    QTest::qWait(50);
    QCOMPARE(server().requestCount(QStringLiteral("/forum/comment")), before);
    QVERIFY(!OrvaneSnackbarService::instance().message());
}

// Uses the second seeded post of forum 1, which alice may delete as the owner of the forum.
void TestForumPostDetail::deletingThePostPublishesWithoutPostId()
{
    ForumPostDetailScreen* page = open(QStringLiteral("1"), QStringLiteral("2"));
    QVERIFY(page);
    QVERIFY(page->deleteButton()->isVisible());
    BusLog bus;
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownAlert()) != nullptr);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Delete Post"));
    QCOMPARE(dialog->actionButtons().size(), 2);
    // The title and the confirming button carry the same text, so the button is addressed by its
    // position: 0 cancels and 1 confirms.
    QCOMPARE(dialog->actionButtons().at(1)->text(), QStringLiteral("Delete Post"));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(bus.changes.size(), 1, 10000);
    // No postId tells listeners that the post itself is gone, so there is no single post left to
    // refresh.
    QVERIFY(!bus.changes.first().postId);
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional<QString>(QStringLiteral("Post deleted")));
    QCOMPARE(server().requestCount(QStringLiteral("/forum/remove_post")), 1);
}

void TestForumPostDetail::cancelledDeletionSendsNothing()
{
    // Carol's post, opened by alice as a moderator who is not the forum's creator.
    const qint64 carol = server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"));
    const qint64 pid = ovtest::addForumPost(server(), 1, carol, QStringLiteral("Carol's"), QStringLiteral("Hi"));
    QVERIFY(ovtest::setForumCreator(server(), 1, carol));
    QVERIFY(ovtest::setForumRank(server(), 1, m_f->uid(), 50));
    ForumPostDetailScreen* page = open(QStringLiteral("1"), QString::number(pid));
    QVERIFY(page);
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownAlert()) != nullptr);
    QTest::mouseClick(dialog->actionButtons().at(0), Qt::LeftButton);
    // The dialog must have disappeared before the next part, or shownAlert could return this one
    // again instead of the second dialog.
    QTRY_VERIFY(!shownAlert());
    QCOMPARE(server().requestCount(QStringLiteral("/forum/remove_post")), 0);
    // Cancelling must leave the button usable, since the second half of the test clicks it again
    // on the same page.
    QVERIFY(page->deleteButton()->isEnabled());

    // Demoted meanwhile: the server refuses, the button comes back and the page says so.
    QVERIFY(ovtest::setForumRank(server(), 1, m_f->uid(), 49));
    // The page still holds rank 50 from its load and keeps offering the button. The refusal
    // therefore has to come from the server, which now sees 49.
    BusLog bus;
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QTRY_VERIFY((dialog = shownAlert()) != nullptr);
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(OrvaneSnackbarService::instance().message(),
                              std::optional<QString>(QStringLiteral("Failed to delete post")), 10000);
    // One request in total: none from the cancelled dialog and one from the confirmed attempt.
    QCOMPARE(server().requestCount(QStringLiteral("/forum/remove_post")), 1);
    QVERIFY(!page->controller()->isDeletingPost());
    QVERIFY(page->deleteButton()->isVisible());
    QVERIFY(page->deleteButton()->isEnabled());
    QCOMPARE(page->state(), ForumPostDetailScreen::State::shown);
    QVERIFY(bus.changes.isEmpty());
}

void TestForumPostDetail::moderatorDeletesAComment()
{
    const qint64 carol = server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"));
    // Added before the page opens, so the load brings two comments: the seeded one at index 0 and
    // carol's at index 1.
    QVERIFY(ovtest::addForumComment(server(), 1, 1, carol, QStringLiteral("Carol was here")));
    ForumPostDetailScreen* page = open();
    QVERIFY(page);
    QCOMPARE(page->controller()->comments().size(), 2);
    BusLog bus;
    // Cards stand in the order of the comments, so index 1 is the card of carol's comment.
    QWidget* card = page->commentCards().at(1);
    auto* remove = card->findChild<QToolButton*>(QStringLiteral("forumCommentDelete"));
    QVERIFY(remove); // alice owns the forum
    QTest::mouseClick(remove, Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownAlert()) != nullptr);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Delete Comment"));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bus.changes.size(), 1, 10000);
    // Unlike the deletion of a post, this change names the post, because it still exists and only
    // its comments changed.
    QCOMPARE(bus.changes.first().postId, std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional<QString>(QStringLiteral("Comment deleted")));
    QCOMPARE(page->controller()->comments().size(), 1);
    QCOMPARE(page->commentCards().size(), 1);
    // An id left in this set would mean that the controller still treats the deletion as running.
    QVERIFY(page->controller()->commentsBeingDeleted().isEmpty());
}

void TestForumPostDetail::draftIsRestoredOnlyIntoAnEmptyField()
{
    // A draft is a JSON object with its text under "content", the same form that the page reads
    // back.
    OvJson draft = OvJson::object();
    draft["content"] = "Saved words";
    QCoro::waitFor(DraftService::instance().saveDraft(QStringLiteral("forum_comment"), QStringLiteral("1/1"), draft));
    ForumPostDetailScreen* page = open();
    QVERIFY(page);
    QTRY_COMPARE(page->replyField()->toPlainText(), QStringLiteral("Saved words"));

    // Typed text is never replaced by a draft of the same post.
    m_page.reset();
    // Post 2 gets a draft of its own, so the switch below can show which of the two the page
    // loads.
    QCoro::waitFor(DraftService::instance().saveDraft(QStringLiteral("forum_comment"), QStringLiteral("1/2"), draft));
    page = open();
    QVERIFY(page);
    page->replyField()->setPlainText(QStringLiteral("Typed first"));
    // Changing the ids on the living page first saves "Typed first" under "1/1" and then empties
    // the field, which makes room for the draft of post 2.
    page->setIds(QStringLiteral("1"), QStringLiteral("2"));
    QTRY_COMPARE(page->replyField()->toPlainText(), QStringLiteral("Saved words")); // the new post's draft
    page->setIds(QStringLiteral("1"), QStringLiteral("1"));
    QTRY_COMPARE(page->replyField()->toPlainText(), QStringLiteral("Typed first")); // saved for post 1 on leaving it

    // Forum drafts switched off: nothing comes back.
    m_page.reset();
    // A draft for "1/1" is still stored at this point, so an empty field afterwards shows that the
    // setting prevents the restoring.
    SettingsService::instance().setValue(QStringLiteral("saveForumDrafts"), false);
    page = open();
    QVERIFY(page);
    QTest::qWait(50);
    QVERIFY(page->replyField()->toPlainText().isEmpty());
    // init itself turns back only the markdown setting, so this one is switched on again here.
    SettingsService::instance().setValue(QStringLiteral("saveForumDrafts"), true);
}

void TestForumPostDetail::clearingAfterTheComposerKeepsItsDraft()
{
    // The composer mirrors its text, returns as soon as it publishes, and its
    // send then fails in the background and writes the reply back as the draft.
    QPointer<QObject> sendDone = new QObject();
    ForumPostDetailScreen::setComposeOpenerForTests(
        [sendDone](QWidget*, QString forumId,
                   ForumPostComposeSheet::Options options) -> QCoro::Task<std::optional<bool>> {
            // Continues the text handed over from the reply field: "Long reply" is mirrored back
            // as "Long reply and more", just as if the user had gone on typing in the composer.
            options.onContentChanged(options.initialContent.value_or(QString()) + QStringLiteral(" and more"));
            const QString id = forumId + u'/' + options.postId.value_or(QString());
            // Runs 150 ms after the opener has already reported success, so the draft is written
            // when the page has cleared its field and published the change.
            QTimer::singleShot(150, sendDone.data(), [id, sendDone] {
                OvJson draft = OvJson::object();
                draft["content"] = "Long reply and more";
                QCoro::waitFor(DraftService::instance().saveDraft(QStringLiteral("forum_comment"), id, draft));
                // Deleting the object turns the QPointer held by the test to null, which is how
                // the test learns that the late draft has been written.
                delete sendDone.data();
            });
            // True stands for published, so the page clears its field and announces the change
            // without waiting for the send in the background.
            co_return true;
        });
    ForumPostDetailScreen* page = open();
    QVERIFY(page);
    BusLog bus;
    page->replyField()->setFocus();
    QTest::keyClicks(page->replyField(), QStringLiteral("Long reply"));
    QTest::mouseClick(page->expandButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bus.changes.size(), 1, 10000);
    QCOMPARE(bus.changes.first().postId, std::optional<QString>(QStringLiteral("1")));
    QVERIFY(page->replyField()->toPlainText().isEmpty());
    // Without this wait the checks below could run before the failed send has written its draft.
    QTRY_VERIFY(!sendDone);
    // Longer than any pending save of the page would wait.
    QTest::qWait(ForumPostDetailScreen::kDraftSaveDelayMs * 2);
    const std::optional<OvJson> draft = loadCommentDraft(QStringLiteral("1/1"));
    QVERIFY(draft.has_value());
    QCOMPARE(fromStd(draft->value("content", std::string())), QStringLiteral("Long reply and more"));

    // Closing the page now does not touch it either.
    m_page.reset();
    // The field is empty at this point, so a page that saved its state on closing would delete the
    // draft as a side effect.
    QCoreApplication::processEvents();
    QVERIFY(loadCommentDraft(QStringLiteral("1/1")).has_value());
}

void TestForumPostDetail::cancelledComposerLeavesItsText()
{
    // Shared rather than captured by reference: the static opener lives until cleanup, after the
    // local variables of this test are gone.
    auto replyMode = std::make_shared<bool>(false);
    ForumPostDetailScreen::setComposeOpenerForTests(
        [replyMode](QWidget*, QString, ForumPostComposeSheet::Options options) -> QCoro::Task<std::optional<bool>> {
            *replyMode = options.isReply && options.postId == QStringLiteral("1");
            options.onContentChanged(QStringLiteral("Written in the editor"));
            // Nullopt stands for a composer closed without publishing. The page then keeps the
            // mirrored text and sends nothing to the bus.
            co_return std::nullopt;
        });
    ForumPostDetailScreen* page = open();
    QVERIFY(page);
    BusLog bus;
    QTest::mouseClick(page->expandButton(), Qt::LeftButton);
    QTRY_COMPARE(page->replyField()->toPlainText(), QStringLiteral("Written in the editor"));
    QVERIFY(*replyMode);
    QTRY_VERIFY(loadCommentDraft(QStringLiteral("1/1")).has_value()); // the mirror is saved like typing
    QVERIFY(bus.changes.isEmpty());
}

void TestForumPostDetail::copiedTextHasTheAgreedForm_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("title") << "T"
                           << "C"
                           << "T\n\nC\n\n---\nFrom Orvane Forum\n";
    // Without a title the blank line after it is dropped too, so the text starts with the content.
    // The markdown stays raw.
    QTest::newRow("no title") << ""
                              << "**raw** markdown"
                              << "**raw** markdown\n\n---\nFrom Orvane Forum\n";
    QTest::newRow("lines kept") << "T"
                                << "a\nb"
                                << "T\n\na\nb\n\n---\nFrom Orvane Forum\n";
}

void TestForumPostDetail::copiedTextHasTheAgreedForm()
{
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QString, expected);
    ForumPost post;
    post.title = title;
    post.content = content;
    QCOMPARE(ForumPostTexts::shareText(post, en()), expected);
    // The Chinese form is checked by its ending alone, which is where the translated source line
    // stands.
    QCOMPARE(ForumPostTexts::shareText(post, AppLocalizations::forKind(AppLocalizations::Kind::Zh))
                 .endsWith(QStringLiteral("---\n来自 Orvane 论坛\n")),
             true);
}

void TestForumPostDetail::copyButtonFillsTheClipboard()
{
    ForumPostDetailScreen* page = open();
    QVERIFY(page);
    // Emptied first, so text left by something else cannot pass for the copied post.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("forumPostCopy")), Qt::LeftButton);
    QTRY_VERIFY(OrvaneSnackbarService::instance().message().has_value());
    // Whether the clipboard can be written depends on the platform the test runs on. Both outcomes
    // are accepted as long as the message fits: success requires the exact text, and failure
    // requires the hint.
    if (OrvaneSnackbarService::instance().message() == QStringLiteral("Post content copied")) {
        QCOMPARE(
            QGuiApplication::clipboard()->text(),
            QStringLiteral("Welcome aboard\n\nRead the **house rules** before posting.\n\n---\nFrom Orvane Forum\n"));
    } else {
        QCOMPARE(OrvaneSnackbarService::instance().message(),
                 std::optional<QString>(QStringLiteral("Copy failed. Clipboard needs HTTPS or localhost.")));
    }
}

void TestForumPostDetail::idsThatAreNotNumbersCallNothing_data()
{
    QTest::addColumn<QString>("fid");
    QTest::addColumn<QString>("pid");
    QTest::newRow("word") << "abc"
                          << "1";
    QTest::newRow("negative") << "1"
                              << "-2";
    // A trailing space is not trimmed away: the id has to consist of digits as it stands.
    QTest::newRow("space") << "1 "
                           << "1";
    QTest::newRow("plus") << "+1"
                          << "1";
    // U+0661 counts as a digit in Unicode, so a check through QChar::isDigit would accept it. Only
    // the ASCII digits 0 to 9 are meant to pass.
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0661)) << "1";
    QTest::newRow("dots") << ".."
                          << "1";
    // All digits, but 30 of them exceed the 19 digits of the largest signed 64-bit number, so the
    // range is checked as well as the characters.
    QTest::newRow("too long") << "1" << QString(30, u'9');
}

void TestForumPostDetail::idsThatAreNotNumbersCallNothing()
{
    QFETCH(QString, fid);
    QFETCH(QString, pid);
    // Starting the fixture may already have caused requests, so only those recorded from this
    // index on are examined.
    const qsizetype before = server().requests().size();
    ForumPostDetailScreen* page = open(fid, pid);
    QVERIFY(page);
    // A malformed id ends in the same state as a post that does not exist, without asking the
    // server first.
    QCOMPARE(page->state(), ForumPostDetailScreen::State::notFound);
    QVERIFY(page->findChild<QLabel*>(QStringLiteral("forumPostNotFound"))->isVisible());
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("forumPostNotFound"))->text(), QStringLiteral("Post not found"));
    QTest::qWait(50);
    const auto requests = server().requests();
    for (qsizetype i = before; i < requests.size(); ++i)
        QVERIFY2(!requests.at(i).path.startsWith(QStringLiteral("/forum")), qPrintable(requests.at(i).path));
    // Sending is a no-op too.
    page->replyField()->setPlainText(QStringLiteral("words"));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    QCOMPARE(server().requestCount(QStringLiteral("/forum/comment")), 0);
}

// Only a plain number may become part of a route. Otherwise "../settings" or "1?x=2" would lead to
// a different page than a user profile.
void TestForumPostDetail::userRoutesOnlyFromNumbers_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("route");
    QTest::newRow("number") << "42"
                            << "/user/42";
    QTest::newRow("path") << "../settings"
                          << "";
    QTest::newRow("query") << "1?x=2"
                           << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("null") << "null"
                          << "";
}

void TestForumPostDetail::userRoutesOnlyFromNumbers()
{
    QFETCH(QString, uid);
    QFETCH(QString, route);
    // A missing route is mapped to an empty string, so the rows with an empty expectation stand
    // for no route at all.
    QCOMPARE(ForumPostTexts::userRoute(uid).value_or(QString()), route);
}

void TestForumPostDetail::relativeTimes_data()
{
    // Counted back from a fixed moment, so a negative value lies in the future.
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("expected");
    // Units are cut off, not rounded: 90 seconds are 1.5 minutes and show as 1, and 23 h 59 min
    // below still shows 23 hours.
    QTest::newRow("90 s") << qint64(90) << "1 min ago";
    QTest::newRow("59 min") << qint64(59 * 60) << "59 min ago";
    QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << "23 hr ago";
    QTest::newRow("6 d 23 h") << qint64(6 * 86400 + 23 * 3600) << "6 d ago";
    QTest::newRow("59 s") << qint64(59) << "Just now";
    // A time ahead of the clock, for example from a server running five minutes fast, is treated
    // as now instead of giving a negative number.
    QTest::newRow("future") << qint64(-300) << "Just now";
    // From seven full days on the date itself is shown. The word "date" is a marker that
    // relativeTimes replaces with the expected date.
    QTest::newRow("exactly 7 d") << qint64(7 * 86400) << "date";
}

void TestForumPostDetail::relativeTimes()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, expected);
    // A fixed moment instead of the clock keeps the results stable, and makes the seven-day row
    // land on 2024-03-07 09:05.
    const QDateTime now = QDateTime(QDate(2024, 3, 14), QTime(9, 5));
    const QDateTime time = now.addSecs(-secondsAgo);
    const QString text = ForumPostTexts::relativeTime(time, now, en());
    QCOMPARE(text, expected == u"date" ? QStringLiteral("2024-03-07 09:05") : expected);
    // The year is written without padding, so 987 keeps three digits, while month, day, hour and
    // minute are filled up to two.
    QCOMPARE(ForumPostTexts::dateTime(QDateTime(QDate(987, 1, 2), QTime(3, 4))), QStringLiteral("987-01-02 03:04"));
}

void TestForumPostDetail::olderLoadNeverOverwritesANewerOne()
{
    // The first load's post answer comes late; meanwhile the page moved to post 2.
    ovtest::TestServer::Fault slow;
    slow.delayMs = 700;
    server().injectFault(QStringLiteral("/forum/get_post/1/1"), slow);
    // Built by hand because open would wait for the delayed load to finish, and the switch to post
    // 2 has to happen while it is still running.
    m_page = std::make_unique<ForumPostDetailScreen>(QStringLiteral("1"), QStringLiteral("1"));
    m_page->show();
    // Gives the first load time to send its request, so that its late answer really exists. 50 ms
    // is far below the delay of 700 ms.
    QTest::qWait(50);
    m_page->replyField()->setPlainText(QStringLiteral("For post one"));
    m_page->setIds(QStringLiteral("1"), QStringLiteral("2"));
    // Checked without a wait: the field must be empty as soon as setIds returns, or the text for
    // post 1 could be sent to post 2.
    QVERIFY(m_page->replyField()->toPlainText().isEmpty());
    // The pending save went to post 1 at once, never to post 2.
    QCOMPARE(
        fromStd(loadCommentDraft(QStringLiteral("1/1")).value_or(OvJson::object()).value("content", std::string())),
        QStringLiteral("For post one"));
    QTRY_COMPARE_WITH_TIMEOUT(m_page->state(), ForumPostDetailScreen::State::shown, 10000);
    QCOMPARE(m_page->controller()->post()->id, QStringLiteral("2"));
    // One second from here is well past the 700 ms delay, so the answer for post 1 has arrived by
    // then and had its chance to replace post 2.
    QTest::qWait(slow.delayMs + 300);
    QCOMPARE(m_page->controller()->post()->id, QStringLiteral("2"));
    QCOMPARE(m_page->titleBar()->titleLabel()->text(), QStringLiteral("Release notes"));
    // Post 2 must have no draft at all: the typed text belongs to post 1, and emptying the field
    // during the switch is not typing.
    QVERIFY(!loadCommentDraft(QStringLiteral("1/2")).has_value());
}

void TestForumPostDetail::markdownSwitchRedrawsWithoutReload()
{
    ForumPostDetailScreen* page = open();
    QVERIFY(page);
    // Taken after the load, so an equal count at the end shows that the redraw used the post
    // already held by the page.
    const int loads = server().requestCount(QStringLiteral("/forum/get_post/1/1"));
    QVERIFY(!qobject_cast<QLabel*>(page->findChild<QWidget*>(QStringLiteral("forumPostText"))));
    SettingsService::instance().setValue(QStringLiteral("enableMarkdownRendering"), false);
    // With rendering off the text is a plain QLabel, with it on a different widget. The widget is
    // looked up anew on each try because the redraw replaces it.
    QTRY_VERIFY(qobject_cast<QLabel*>(page->findChild<QWidget*>(QStringLiteral("forumPostText"))));
    QCOMPARE(qobject_cast<QLabel*>(page->findChild<QWidget*>(QStringLiteral("forumPostText")))->text(),
             QStringLiteral("Read the **house rules** before posting."));
    QCOMPARE(server().requestCount(QStringLiteral("/forum/get_post/1/1")), loads);
}

ORVANE_TEST_MAIN(TestForumPostDetail)
#include "tst_features_forum_post_detail.moc"
