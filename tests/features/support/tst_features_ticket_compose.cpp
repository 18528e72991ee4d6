// The sheet that files a support ticket, against the test server with alice
// signed in: priority following the type until the user picks one, the target
// line, uploads (size limit, nine at most), the request it sends (also from a
// forum post's report action), refusals that keep every input, and a ticket
// the server accepts without naming an id, which is filed exactly once.
#include "support/signed_in_window.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/forums/forum_post_card.h"
#include "features/support/ticket_compose_sheet.h"
#include "features/support/ticket_compose_view.h"
#include "storage/file_dialogs.h"
#include "support/screenshot.h"
#include "support/ui_probes.h"
#include "ui/elided_label.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

using ovtest::TestServer;

using uiprobe::en;

using SheetResult = std::shared_ptr<std::optional<std::optional<qint64>>>;

// The coroutine takes its arguments by value, so they live in its frame after openSheet has
// returned. The shared result is what the test keeps reading while the sheet is still open.
QCoro::Task<void> awaitComposeSheet(QWidget* window, TicketType type, TicketComposeOptions options, SheetResult result)
{
    const std::optional<qint64> id = co_await showTicketComposeSheet(window, type, std::move(options));
    *result = id;
}

using uiprobe::snackbar;

// Climbs the parent chain from the view to the nearest SheetScaffold. With none found the title is
// empty, so a comparison with a real title fails instead of crashing.
QString titleOfSheet(const TicketComposeView& view)
{
    for (QWidget* up = view.parentWidget(); up; up = up->parentWidget()) {
        if (auto* sheet = qobject_cast<SheetScaffold*>(up)) return sheet->title();
    }
    return QString();
}

// The ticket's own keys, without the authentication the client adds to every request.
QStringList ticketKeysOf(const OvJson& body)
{
    QStringList keys = keysOf(body);
    // Removing in place keeps the order of the remaining keys. Callers compare against an ordered
    // list, so an extra, a missing or a moved key fails the test.
    keys.removeIf([](const QString& key) {
        return key == u"token" || key == u"uid" || key == u"password" || key == u"detail_error";
    });
    return keys;
}

} // namespace

// Each test gets its own window and server from init, opens a sheet through openSheet, and drives
// the view by clicking its widgets. Outcomes are read from three places: the snackbar text, the
// shared result of the sheet, and the bodies the test server recorded for /ticket/create. Since
// init also runs before each data row, handlers, faults and recorded requests don't carry over
// from one row to the next.
class TestTicketCompose : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SignedInWindow> f;
    // Unlike f, this folder lasts as long as the test object, so files of one test are still there
    // in the next. makeFile truncates a file whose name is used again.
    QTemporaryDir files;

    // What a test holds on to after opening a sheet. The view is a QPointer because a successful
    // submit destroys the view, and the pointer then reads as null instead of dangling.
    struct Open {
        SheetResult result = std::make_shared<std::optional<std::optional<qint64>>>();
        QPointer<TicketComposeView> view;
    };

    // Starts the sheet without waiting for it to finish and returns its view. Callers check view
    // before using it, as it stays null when no new view appeared.
    Open openSheet(TicketType type, TicketComposeOptions options = {})
    {
        Open open;
        // Must be taken before the coroutine starts, otherwise the new view would be in the list
        // too and nothing would count as new.
        const QList<TicketComposeView*> before = f->window->findChildren<TicketComposeView*>();
        // A QCoro task starts running at the call and returns here at its first suspension, so the
        // view can be looked up on the next lines without spinning the event loop.
        QCoro::Task<void> task = awaitComposeSheet(f->window.get(), type, std::move(options), open.result);
        // Letting the task object go out of scope does not cancel the coroutine. It resumes when
        // the sheet closes and writes the result then.
        Q_UNUSED(task)
        // The new sheet's view: one opened before may still be there.
        for (TicketComposeView* view : f->window->findChildren<TicketComposeView*>()) {
            if (!before.contains(view)) open.view = view;
        }
        return open;
    }

    // A file of size bytes (text of one repeated letter) in the test's folder.
    QString makeFile(const QString& name, qint64 size)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return QString();
        // The contents depend on the size alone, so two files of equal size have identical bytes.
        // The data reaches the disk when file is destroyed on return, before the path is used.
        file.write(QByteArray(size, 'a'));
        return path;
    }

    // Picks the given paths through the add button and waits until the view reports the batch as
    // ended. Refused or dropped files don't prevent that signal, so callers check the attachments
    // themselves.
    void upload(TicketComposeView& view, const QStringList& paths)
    {
        // The click below opens the picker, which answers from this list, so the paths have to be
        // in place first.
        f->picks->openPaths = paths;
        // Connected before the click, so that a batch ending within the click is counted as well.
        QSignalSpy ended(&view, &TicketComposeView::uploadBatchEnded);
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        QTRY_COMPARE(ended.size(), 1);
    }

    // Replaces the server's own handling of /ticket/create with a fixed reply. The handler holds
    // its own copy of the reply, because it runs after this method has returned.
    void answerCreate(OvJson reply)
    {
        f->server().onEnvelope(QStringLiteral("/ticket/create"), [reply](const TestServer::EnvelopeRequest&) {
            return TestServer::EnvelopeReply::ok(reply);
        });
    }

    // Counts the requests the server has recorded, so it can prove that nothing was sent as well
    // as that something was sent once.
    int createRequests() const { return f->bodiesOf(QStringLiteral("/ticket/create")).size(); }

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void init()
    {
        f = std::make_unique<SignedInWindow>();
        QVERIFY(f->startSignedIn(QSize(720, 900)));
    }

    // Tears the window down together with sheets a test left open, before init builds the next
    // one.
    void cleanup() { f.reset(); }

    // ---------------------------------------------------------------- choices

    void priorityFollowsTheTypeUntilPicked()
    {
        // The report type starts at high priority and consult at normal. The steps below rely on
        // these two defaults being different.
        Open open = openSheet(TicketType::report);
        QVERIFY(open.view);
        TicketComposeView& view = *open.view;
        QCOMPARE(view.priority(), TicketPriority::high);
        QVERIFY(view.priorityButton(TicketPriority::high)->isChecked());
        QCOMPARE(titleOfSheet(view), QStringLiteral("Report"));

        // No priority chip has been touched yet, so changing the type moves the priority from high
        // to normal.
        QTest::mouseClick(view.typeButton(TicketType::consult), Qt::LeftButton);
        QCOMPARE(view.type(), TicketType::consult);
        QCOMPARE(view.priority(), TicketPriority::normal);
        QCOMPARE(titleOfSheet(view), QStringLiteral("Feedback"));

        QTest::mouseClick(view.priorityButton(TicketPriority::low), Qt::LeftButton);
        // Going back to report would give high again if the priority still followed the type. It
        // stays low because low was picked by hand.
        QTest::mouseClick(view.typeButton(TicketType::report), Qt::LeftButton);
        QCOMPARE(view.priority(), TicketPriority::low);
        QVERIFY(view.priorityButton(TicketPriority::low)->isChecked());
        QCOMPARE(titleOfSheet(view), QStringLiteral("Report"));

        // Tapping the chip already chosen also counts as the user's choice.
        Open again = openSheet(TicketType::consult);
        // The first sheet is still open here, so this also proves that openSheet returned the new
        // view and not the earlier one.
        QVERIFY(again.view && again.view != open.view);
        // Normal is already selected as the default of consult, so the click changes nothing
        // visible. Its effect shows on the next line, where report no longer raises the priority
        // to high.
        QTest::mouseClick(again.view->priorityButton(TicketPriority::normal), Qt::LeftButton);
        QTest::mouseClick(again.view->typeButton(TicketType::report), Qt::LeftButton);
        QCOMPARE(again.view->priority(), TicketPriority::normal);
    }

    void targetLine_data()
    {
        QTest::addColumn<QString>("locale");
        // A QVariant can be invalid, which a QString column could not express apart from an empty
        // string. The test turns invalid into nullopt.
        QTest::addColumn<QVariant>("targetType"); // invalid: none
        QTest::addColumn<QString>("targetId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("post") << "en" << QVariant("post") << "12:345"
                              << "Target：Post #12:345";
        QTest::newRow("post zh") << "zh" << QVariant("post") << "12:345"
                                 << "相关对象：帖子 #12:345";
        QTest::newRow("user och") << "och" << QVariant("user") << "7"
                                  << "所涉：人 #7";
        QTest::newRow("no type") << "en" << QVariant() << "7"
                                 << "Target：7";
        // A type without a label of its own gives the same line as no type at all: the id alone,
        // without a noun or the # sign.
        QTest::newRow("unlisted type") << "en" << QVariant("message") << "9"
                                       << "Target：9";
    }

    void targetLine()
    {
        QFETCH(QString, locale);
        QFETCH(QVariant, targetType);
        QFETCH(QString, targetId);
        QFETCH(QString, expected);
        // Locale names other than zh and och fall through to English.
        const AppLocalizations& l10n = locale == u"zh"    ? AppLocalizations::forKind(AppLocalizations::Kind::Zh)
                                       : locale == u"och" ? AppLocalizations::forKind(AppLocalizations::Kind::Och)
                                                          : en();
        const std::optional<QString> type =
            targetType.isValid() ? std::optional<QString>(targetType.toString()) : std::nullopt;
        QCOMPARE(TicketComposeView::targetText(l10n, type, targetId), expected);
    }

    // A target type without an id shows no line, and is still sent.
    void targetTypeWithoutIdIsSentUnshown()
    {
        TicketComposeOptions options;
        options.targetType = QStringLiteral("forum");
        Open open = openSheet(TicketType::consult, options);
        QVERIFY(open.view);
        // The view has no line widget at all in this case, rather than one with empty text.
        QVERIFY(!open.view->targetLine());
        open.view->titleField()->setText(QStringLiteral("Forum idea"));
        open.view->contentField()->setPlainText(QStringLiteral("A forum for boats"));
        QTest::mouseClick(open.view->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(open.result->has_value());
        const OvJson sent = f->bodiesOf(QStringLiteral("/ticket/create")).value(0);
        // The exact list shows that target_id is left out, not sent empty, and that attachments is
        // absent when there are none.
        QCOMPARE(ticketKeysOf(sent), (QStringList{"type", "title", "content", "priority", "target_type"}));
        QCOMPARE(fromStd(sent["target_type"].get<std::string>()), QStringLiteral("forum"));
    }

    void inputsStopAtTheirLimits()
    {
        Open open = openSheet(TicketType::consult);
        QVERIFY(open.view);
        TicketComposeView& view = *open.view;
        QCOMPARE(view.contentCounter()->text(), QStringLiteral("0/4000"));
        QCOMPARE(view.attachmentCounter()->text(), QStringLiteral("0/9"));
        view.titleField()->setFocus();
        // Typed key by key, 130 characters against a limit of 120: the last ten are ignored.
        QTest::keyClicks(view.titleField(), QString(130, u't'));
        QCOMPARE(view.titleField()->text().size(), 120);

        view.contentField()->setPlainText(QString(3998, u'x'));
        QCOMPARE(view.contentCounter()->text(), QStringLiteral("3998/4000"));
        // setPlainText leaves the cursor at the start. Without this move the letters would go in
        // front of the x's and the check on the ending would fail.
        view.contentField()->moveCursor(QTextCursor::End);
        view.contentField()->insertPlainText(QStringLiteral("abcdef"));
        QCOMPARE(view.contentField()->toPlainText().size(), 4000);
        // With 3998 characters in place there is room for two more, so of the six inserted letters
        // a and b are kept and c to f are cut.
        QVERIFY(view.contentField()->toPlainText().endsWith(QStringLiteral("xab")));
        QCOMPARE(view.contentCounter()->text(), QStringLiteral("4000/4000"));
        // A character outside the basic plane is never cut in half.
        view.contentField()->setPlainText(QString(3999, u'x') + QStringLiteral("\U0001F600"));
        // The emoji takes two UTF-16 units, so the text would be 4001 long. Cutting at 4000 would
        // leave half a surrogate pair, so the whole character goes and 3999 remain.
        QCOMPARE(view.contentField()->toPlainText(), QString(3999, u'x'));
    }

    // ---------------------------------------------------------------- sending

    void reportFromAPostCardFilesATicketAboutIt()
    {
        ForumPost post;
        post.id = QStringLiteral("345");
        post.forumId = QStringLiteral("12");
        post.authorUid = QString::number(f->aliceUid);
        post.title = QStringLiteral("Lighthouse photos");
        post.content = QStringLiteral("Spam link here");
        ForumPostCard::Inputs inputs;
        inputs.post = post;
        // The window is the card's parent and destroys it in cleanup.
        auto* card = new ForumPostCard(inputs, f->window.get());
        card->show();
        // Built without a parent, so the unique_ptr is the sole owner and keeps the action alive
        // until the test ends.
        std::unique_ptr<QMenu> menu(card->_buildMenu(nullptr));
        QAction* report = menu->findChild<QAction*>(QStringLiteral("forumPostCardReport"));
        QVERIFY(report);
        QCOMPARE(report->text(), QStringLiteral("Report"));
        report->trigger();

        TicketComposeView* view = nullptr;
        // The sheet is opened by the card and not by openSheet, so its view has to be polled for.
        // The condition assigns on each try and leaves the found view in the variable.
        QTRY_VERIFY((view = f->window->findChild<TicketComposeView*>()));
        QCOMPARE(view->type(), TicketType::report);
        QCOMPARE(view->priority(), TicketPriority::high);
        QCOMPARE(view->titleField()->text(), QStringLiteral("Report"));
        QVERIFY(view->targetLine());
        // The target id joins the forum id and the post id with a colon: 12 and 345 give 12:345.
        QCOMPARE(view->targetLine()->text(), QStringLiteral("Target：Post #12:345"));
        // The padding is deliberate: the ticket read back below has the text without the outer
        // spaces.
        view->contentField()->setPlainText(QStringLiteral("  The post links to a scam.  "));
        ovtest::saveShot(*f->window, QStringLiteral("ticket-compose-report"));
        QTest::mouseClick(view->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(snackbar(), QStringLiteral("Ticket submitted"));
        // Waits separately from the snackbar, as the view may still exist for a moment after the
        // message appears.
        QTRY_VERIFY(!f->window->findChild<TicketComposeView*>());

        const QList<OvJson> sent = f->bodiesOf(QStringLiteral("/ticket/create"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(ticketKeysOf(sent.first()),
                 (QStringList{"type", "title", "content", "priority", "target_type", "target_id"}));
        // The server keeps what was sent: read the ticket back.
        const QList<SupportTicket> mine = runTask(OvApiClient::instance().tickets().listMyTickets(
            f->aliceUid, QString::fromLatin1(SessionFixture::kAlicePassword)));
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine.first().type, TicketType::report);
        QCOMPARE(mine.first().priority, TicketPriority::high);
        QCOMPARE(mine.first().title, QStringLiteral("Report"));
        QCOMPARE(mine.first().content, QStringLiteral("The post links to a scam."));
        QCOMPARE(mine.first().targetType, std::optional<QString>(QStringLiteral("post")));
        QCOMPARE(mine.first().targetId, std::optional<QString>(QStringLiteral("12:345")));
    }

    void attachmentsAreUploadedAndSentByHash()
    {
        Open open = openSheet(TicketType::consult);
        QVERIFY(open.view);
        TicketComposeView& view = *open.view;
        // Sizes 11, 20 and 30 give the three files different contents, so the hash comparison
        // further down can tell them apart.
        upload(view, {makeFile(QStringLiteral("notes.txt"), 11), makeFile(QStringLiteral("trace.log"), 20),
                      makeFile(QStringLiteral("dump.bin"), 30)});
        QCOMPARE(view.attachments().size(), 3);
        QCOMPARE(view.attachmentCounter()->text(), QStringLiteral("3/9"));
        // A copy, not a reference, because the view is gone by the time its hash is compared with
        // the request.
        const FileAttachment first = view.attachments().at(0);
        QCOMPARE(first.fileName, QStringLiteral("notes.txt"));
        QCOMPARE(first.fileSize, std::optional<qint64>(11));
        QCOMPARE(first.mimeType, std::optional<QString>(QStringLiteral("text/plain")));
        QVERIFY(!first.fileHash.isEmpty());
        QVERIFY(!first.hasThumb);
        QCOMPARE(f->server().requestCount(QStringLiteral("/file/upload_file")), 3);

        // Removing one forgets it here only.
        QVERIFY(view.removeButton(1));
        // Indexes follow the attachment list. Removing trace.log at 1 moves dump.bin from 2 to 1.
        QTest::mouseClick(view.removeButton(1), Qt::LeftButton);
        QCOMPARE(view.attachments().size(), 2);
        QCOMPARE(view.attachments().at(1).fileName, QStringLiteral("dump.bin"));

        // Read before submitting, while the view still exists.
        const QString lastHash = view.attachments().at(1).fileHash;
        view.titleField()->setText(QStringLiteral("Crash on start"));
        view.contentField()->setPlainText(QStringLiteral("See the files"));
        QTest::mouseClick(view.priorityButton(TicketPriority::urgent), Qt::LeftButton);
        QTest::mouseClick(view.submitButton(), Qt::LeftButton);
        QTRY_VERIFY(open.result->has_value());
        // The outer optional says the sheet has closed, the inner one that the server named an id.
        // The detail lookup below needs that id.
        QVERIFY(open.result->value().has_value());

        const OvJson sent = f->bodiesOf(QStringLiteral("/ticket/create")).value(0);
        QCOMPARE(ticketKeysOf(sent), (QStringList{"type", "title", "content", "priority", "attachments"}));
        // Comparing the serialized arrays checks the order too: notes.txt, then dump.bin, with no
        // trace of the removed file.
        QCOMPARE(dumpJson(sent["attachments"]), dumpJson(OvJson::array({toStd(first.fileHash), toStd(lastHash)})));
        QCOMPARE(fromStd(sent["priority"].get<std::string>()), QStringLiteral("urgent"));
        const std::optional<SupportTicket> stored = runTask(OvApiClient::instance().tickets().getTicketDetail(
            f->aliceUid, QString::fromLatin1(SessionFixture::kAlicePassword), *open.result->value()));
        QVERIFY(stored);
        QCOMPARE(stored->title, QStringLiteral("Crash on start"));
    }

    void fileTooLargeText_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("expected");
        // 1572864 / 1048576 is 1.5, which is shown as 2.
        QTest::newRow("one and a half MiB rounds up") << qint64(1572864) << "File too large, max 2 MB";
        QTest::newRow("ten MiB") << qint64(10485760) << "File too large, max 10 MB";
        // 524287 / 1048576 is just below 0.5, so rounding to the nearest whole number gives 0.
        QTest::newRow("just under half a MiB") << qint64(524287) << "File too large, max 0 MB";
    }

    void fileTooLargeText()
    {
        QFETCH(qint64, limit);
        QFETCH(QString, expected);
        QCOMPARE(TicketComposeView::fileTooLargeText(en(), limit), expected);
    }

    // The picked file's own size is checked, and the batch goes on after a refusal.
    void fileOverTheServerLimitIsSkipped()
    {
        // Exactly 1 MiB, and set before the sheet opens. The two files below sit on either side of
        // it: 1048577 is one byte too many, while 1048576 equals the limit and is accepted.
        f->server().info()["max_file_size"] = 1048576;
        f->env.selectServer(f->env.httpEntry()); // the client reads the limit afresh
        Open open = openSheet(TicketType::consult);
        QVERIFY(open.view);
        upload(*open.view,
               {makeFile(QStringLiteral("big.bin"), 1048577), makeFile(QStringLiteral("exact.bin"), 1048576)});
        QCOMPARE(snackbar(), QStringLiteral("File too large, max 1 MB"));
        QCOMPARE(open.view->attachments().size(), 1);
        // The refused file comes first in the batch, so finding the second one here shows that the
        // upload loop did not stop.
        QCOMPARE(open.view->attachments().first().fileName, QStringLiteral("exact.bin"));
    }

    void nineAttachmentsAtMost()
    {
        Open open = openSheet(TicketType::consult);
        QVERIFY(open.view);
        TicketComposeView& view = *open.view;
        QStringList seven, five;
        // Sizes run from 10 to 16 here and from 30 to 34 below, so no two of the twelve files have
        // the same bytes.
        for (int i = 0; i < 7; ++i)
            seven << makeFile(QStringLiteral("a%1.txt").arg(i), 10 + i);
        for (int i = 0; i < 5; ++i)
            five << makeFile(QStringLiteral("b%1.txt").arg(i), 30 + i);
        upload(view, seven);
        QCOMPARE(view.attachments().size(), 7);
        QVERIFY(view.addButton()->isEnabled());
        upload(view, five);
        // Seven are attached and five more are picked, so two places are left. They go to b0 and
        // b1 in the order picked.
        QCOMPARE(view.attachments().size(), 9);
        QCOMPARE(view.attachments().at(7).fileName, QStringLiteral("b0.txt"));
        QCOMPARE(view.attachments().at(8).fileName, QStringLiteral("b1.txt"));
        QCOMPARE(view.attachmentCounter()->text(), QStringLiteral("9/9"));
        QVERIFY(!view.addButton()->isEnabled());
        QCOMPARE(snackbar(), QString()); // dropped without a message
        // Seven and two uploads: the three files over the limit were dropped before reaching the
        // server, not uploaded and then discarded.
        QCOMPARE(f->server().requestCount(QStringLiteral("/file/upload_file")), 9);
    }

    // Blank details: nothing is sent without an attachment; with one the
    // ticket goes out with empty content (here the server refuses it, and the
    // sheet keeps everything).
    void blankDetailsNeedAnAttachment()
    {
        Open open = openSheet(TicketType::appeal);
        QVERIFY(open.view);
        TicketComposeView& view = *open.view;
        view.titleField()->setText(QStringLiteral("Mute"));
        // Spaces and a line break count as blank, because the text is trimmed before it is judged.
        view.contentField()->setPlainText(QStringLiteral("   \n  "));
        QTest::mouseClick(view.submitButton(), Qt::LeftButton);
        // Checked without waiting, since the sheet refuses within the click and no request is
        // involved.
        QCOMPARE(snackbar(), QStringLiteral("Add a description or at least one attachment"));
        QCOMPARE(createRequests(), 0);

        upload(view, {makeFile(QStringLiteral("proof.txt"), 12)});
        QTest::mouseClick(view.submitButton(), Qt::LeftButton);
        QTRY_COMPARE(createRequests(), 1);
        const OvJson sent = f->bodiesOf(QStringLiteral("/ticket/create")).first();
        // The content key is still in the request, with an empty string as its value.
        QCOMPARE(fromStd(sent["content"].get<std::string>()), QString());
        QCOMPARE(fromStd(sent["title"].get<std::string>()), QStringLiteral("Mute"));
        QTRY_COMPARE(snackbar(), QStringLiteral("Submit failed, please retry"));
        QVERIFY(!view.isSubmitting());
        QVERIFY(view.submitButton()->isEnabled());
        QVERIFY(!open.result->has_value());
        QCOMPARE(view.titleField()->text(), QStringLiteral("Mute"));
        // Trimming applies to what is sent. The field itself keeps the whitespace exactly as
        // entered.
        QCOMPARE(view.contentField()->toPlainText(), QStringLiteral("   \n  "));
        QCOMPARE(view.attachments().size(), 1);
    }

    // The first four codes have a text of their own. The last two rows show that other codes share
    // the generic one.
    void refusalsKeepEveryInput_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("type disabled") << "ticket_type_disabled"
                                       << "This ticket type is disabled";
        QTest::newRow("empty content") << "empty_content"
                                       << "Add a description or at least one attachment";
        QTest::newRow("invalid attachments") << "invalid_attachments"
                                             << "Attachment upload failed";
        QTest::newRow("too many") << "too_many_attachments"
                                  << "Too many attachments";
        QTest::newRow("restriction code") << "account_muted"
                                          << "Submit failed, please retry";
        QTest::newRow("other code") << "rate_limited"
                                    << "Submit failed, please retry";
    }

    void refusalsKeepEveryInput()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        // The refusal travels inside an envelope that is itself ok, so the view has to look at
        // success and error in the body to notice it.
        f->server().onEnvelope(QStringLiteral("/ticket/create"), [code](const TestServer::EnvelopeRequest&) {
            OvJson body = OvJson::object();
            body["success"] = false;
            body["error"] = toStd(code);
            return TestServer::EnvelopeReply::ok(body);
        });
        TicketComposeOptions options;
        options.targetId = QStringLiteral("4:5");
        options.targetType = QStringLiteral("post");
        Open open = openSheet(TicketType::report, options);
        QVERIFY(open.view);
        TicketComposeView& view = *open.view;
        // Type and priority are moved away from what the sheet opened with, report and high. A
        // sheet that reset itself after the refusal would therefore be caught below.
        QTest::mouseClick(view.typeButton(TicketType::appeal), Qt::LeftButton);
        QTest::mouseClick(view.priorityButton(TicketPriority::urgent), Qt::LeftButton);
        view.titleField()->setText(QStringLiteral("Please look"));
        view.contentField()->setPlainText(QStringLiteral("Details here"));
        QTest::mouseClick(view.submitButton(), Qt::LeftButton);
        QTRY_COMPARE(snackbar(), expected);
        QVERIFY(!view.isSubmitting());
        QVERIFY(view.submitButton()->isEnabled());
        // The inputs have to be usable again as well, so that the user can change the type and
        // retry.
        QVERIFY(view.typeButton(TicketType::report)->isEnabled());
        QCOMPARE(view.type(), TicketType::appeal);
        QCOMPARE(view.priority(), TicketPriority::urgent);
        QCOMPARE(view.titleField()->text(), QStringLiteral("Please look"));
        QCOMPARE(view.contentField()->toPlainText(), QStringLiteral("Details here"));
        QVERIFY(!open.result->has_value());
        QVERIFY(f->window->findChild<TicketComposeView*>());
    }

    // No reply after a refusal with a code: the generic text, not the old one.
    void noReplyDoesNotRepeatAnEarlierRefusal()
    {
        int calls = 0;
        f->server().onEnvelope(QStringLiteral("/ticket/create"), [&calls](const TestServer::EnvelopeRequest&) {
            ++calls;
            return TestServer::EnvelopeReply::ok({{"success", false}, {"error", "too_many_attachments"}});
        });
        Open open = openSheet(TicketType::consult);
        QVERIFY(open.view);
        open.view->titleField()->setText(QStringLiteral("Twice"));
        open.view->contentField()->setPlainText(QStringLiteral("Once more"));
        QTest::mouseClick(open.view->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(snackbar(), QStringLiteral("Too many attachments"));
        TestServer::Fault drop;
        drop.dropConnection = true;
        drop.times = 2; // Qt resends once on a dropped keep-alive connection
        // Injected after the first refusal, so that it hits the second submit. The handler above
        // stays installed: a request that got through would bring the old message back and fail
        // the check.
        f->server().injectFault(QStringLiteral("/ticket/create"), drop);
        QTest::mouseClick(open.view->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(snackbar(), QStringLiteral("Submit failed, please retry"));
        QVERIFY(!open.view->isSubmitting());
        QCOMPARE(open.view->contentField()->toPlainText(), QStringLiteral("Once more"));
    }

    // Accepted without an id: filed, so the sheet closes (no id to hand back)
    // and never sends it again.
    void acceptedWithoutAnIdIsFiledOnce()
    {
        // The reply reports success and nothing else, so the client has no id to read.
        answerCreate({{"success", true}});
        Open open = openSheet(TicketType::consult);
        QVERIFY(open.view);
        open.view->titleField()->setText(QStringLiteral("Dark mode"));
        open.view->contentField()->setPlainText(QStringLiteral("Please add it"));
        // A second click while the first request runs sends nothing more.
        QTest::mouseClick(open.view->submitButton(), Qt::LeftButton);
        // The submitting state is set within the click, before a reply can arrive, which is what
        // closes the gap for a second click.
        QVERIFY(open.view->isSubmitting());
        QVERIFY(!open.view->submitButton()->isEnabled());
        // Called directly because the button is disabled and would swallow a click. This way
        // submit itself has to turn the repeated call away.
        QCoro::Task<void> again = open.view->submit();
        Q_UNUSED(again)
        QTRY_VERIFY(open.result->has_value());
        // An engaged result holding an empty id: the sheet has closed, but there is nothing to
        // hand back.
        QCOMPARE(open.result->value(), std::optional<qint64>());
        QCOMPARE(snackbar(), QStringLiteral("Ticket submitted"));
        QTRY_VERIFY(!f->window->findChild<TicketComposeView*>());
        QCOMPARE(createRequests(), 1);
    }

    // Closed while the request runs: the caller gets nothing at once, and
    // when the ticket goes in the user still hears so.
    void closedWhileSubmittingStillTellsTheOutcome()
    {
        TestServer::Fault slow;
        // Long enough to close the sheet and check the result before the reply comes, and well
        // within the default five seconds the QTRY macros wait.
        slow.delayMs = 600;
        f->server().injectFault(QStringLiteral("/ticket/create"), slow);
        Open open = openSheet(TicketType::consult);
        QVERIFY(open.view);
        open.view->titleField()->setText(QStringLiteral("Slow"));
        open.view->contentField()->setPlainText(QStringLiteral("Network is slow"));
        QTest::mouseClick(open.view->submitButton(), Qt::LeftButton);
        QVERIFY(open.view->isSubmitting());
        SheetScaffold* sheet = f->window->findChild<SheetScaffold*>(QStringLiteral("ticketComposeSheet"));
        QVERIFY(sheet);
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(open.result->has_value());
        QCOMPARE(open.result->value(), std::optional<qint64>());
        // Still silent although the caller already has its empty result, which shows that closing
        // did not wait for the server.
        QCOMPARE(snackbar(), QString());
        // The message arrives after the sheet was closed, so reporting the outcome must not depend
        // on the sheet being open.
        QTRY_COMPARE(snackbar(), QStringLiteral("Ticket submitted"));
        QCOMPARE(createRequests(), 1);
    }

    void signedOutSendsNothing()
    {
        // Logged out before the sheet is opened, so the sheet itself still opens but has no
        // account to act for.
        runTask(AuthState::instance().logout());
        QVERIFY(!AuthState::instance().uid());
        Open open = openSheet(TicketType::consult);
        QVERIFY(open.view);
        open.view->titleField()->setText(QStringLiteral("Hello"));
        open.view->contentField()->setPlainText(QStringLiteral("Anyone?"));
        QTest::mouseClick(open.view->submitButton(), Qt::LeftButton);
        QTest::mouseClick(open.view->addButton(), Qt::LeftButton);
        // An absence can't be polled for, so the event loop gets 50 ms in which a wrongly started
        // request or file picker would show up.
        QTest::qWait(50);
        // The add button is covered too: without a signed-in user it does not even open the file
        // picker.
        QCOMPARE(f->picks->opened, 0);
        QCOMPARE(createRequests(), 0);
        QVERIFY(!open.view->isSubmitting());
        QCOMPARE(snackbar(), QString());
    }
};

ORVANE_TEST_MAIN(TestTicketCompose)
#include "tst_features_ticket_compose.moc"
