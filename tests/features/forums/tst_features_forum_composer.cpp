// The forum post composer against the test server with alice signed in: the
// formatting bar's edits, drafts (restore, autosave, written back after a
// refused publish), uploads with the size limit, and publishing posts and
// replies.
#include "support/signed_in_window.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/conversation/mention_text_field.h"
#include "features/forums/forum_markdown_insertion.h"
#include "features/forums/forum_post_compose_screen.h"
#include "features/forums/forum_post_compose_sheet.h"
#include "storage/clipboard_attachment_service.h"
#include "storage/draft_service.h"
#include "storage/file_dialogs.h"
#include "support/link_dialogs.h"
#include "support/screenshot.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <memory>
#include <tuple>

namespace {

using uiprobe::en;

// The composer laid over a shown window; result holds what show() completed with.
struct OpenComposer {
    // The outer optional stays empty until show() completes; the inner one is its value and may
    // itself be empty when the page closes without an answer. It is shared because the coroutine
    // writes it after openComposer() has returned its copy.
    std::shared_ptr<std::optional<std::optional<bool>>> result = std::make_shared<std::optional<std::optional<bool>>>();
    // Turns null when the page is deleted, which can happen while a test still holds it.
    QPointer<ForumPostComposeScreen> screen;
};

// The strings, options and result are taken by value so that they live in the coroutine frame
// across the wait; references could outlast the caller's locals. The window is a plain pointer and
// has to outlive the call.
QCoro::Task<void> awaitComposer(QWidget* window, QString forumId, ForumPostComposeSheet::Options options,
                                std::shared_ptr<std::optional<std::optional<bool>>> result)
{
    const std::optional<bool> value = co_await ForumPostComposeSheet::show(window, forumId, std::move(options));
    *result = value;
}

// Runs the load to its end and returns its answer, so callers can compare at once. An empty
// optional means that no draft is stored under this type and id.
std::optional<OvJson> storedDraft(const QString& type, const QString& id)
{
    return runTask(DraftService::instance().loadDraft(type, id));
}

using uiprobe::snackbar;

// One entry of a draft's "attachments" array in its stored form. The size is a fixed 12, as the
// draft tests look only at the number of entries and the hash.
OvJson attachmentEntry(const QString& hash, const QString& name)
{
    return {{"hash", toStd(hash)}, {"file_name", toStd(name)}, {"size", 12}};
}

} // namespace

// Each test opens the composer through openComposer(), drives its real widgets, and then reads the
// outcome from the completed result, the stored drafts, the snackbar or the requests the server
// received. Tests that leave the page open end with one of the two close helpers, chosen by
// whether text or attachments remain.
class TestForumComposer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void init()
    {
        // QtTest calls init before every test and every data row, so each starts with its own
        // window and server. The checks that a path was requested zero times or once count from
        // here.
        f = std::make_unique<SignedInWindow>();
        QVERIFY(f->startSignedIn(QSize(720, 640)));
    }

    void cleanup() { f.reset(); }

    // ---------------------------------------------------------------- edits

    void insertionRules_data()
    {
        // A start and end of -1 stand for a field that never had a caret. An expected caret of -1
        // marks the rows where no edit may come back at all; their expected text is not compared.
        // The suffix matters for "wrap" alone.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caret");

        QTest::newRow("bold, no caret ever") << "wrap"
                                             << "ab" << -1 << -1 << "**"
                                             << "**"
                                             << "ab" << -1;
        // With nothing selected both markers go in at 1 and the caret lands between them: 1 + 2 =
        // 3.
        QTest::newRow("bold, empty selection") << "wrap"
                                               << "ab" << 1 << 1 << "**"
                                               << "**"
                                               << "a****b" << 3;
        // The caret ends behind the wrapped letter and before the closing marker: 1 + 2 + 1 = 4.
        QTest::newRow("bold, middle letter") << "wrap"
                                             << "abc" << 1 << 2 << "**"
                                             << "**"
                                             << "a**b**c" << 4;
        // The markers may differ in length; the caret counts only the opening one: 4 + 1 + 4 = 9,
        // right before "](url)".
        QTest::newRow("link on a word") << "wrap"
                                        << "see docs" << 4 << 8 << "["
                                        << "](url)"
                                        << "see [docs](url)" << 9;
        QTest::newRow("code at the end") << "wrap"
                                         << "x" << 1 << 1 << "`"
                                         << "`"
                                         << "x``" << 2;
        // Start lies after end, as when selecting backwards. The two are put in order first, so
        // the letter from 4 to 5 is wrapped and the caret is 4 + 1 + 1 = 6.
        QTest::newRow("code, reversed selection") << "wrap"
                                                  << "let x" << 5 << 4 << "`"
                                                  << "`"
                                                  << "let `x`" << 6;
        // The prefix goes to the start of the caret's line, position 4 just after the line break,
        // and the caret moves along with its text: 5 + 3 = 8.
        QTest::newRow("heading, second line") << "prefix"
                                              << "one\ntwo" << 5 << 5 << "## "
                                              << ""
                                              << "one\n## two" << 8;
        QTest::newRow("heading, first line") << "prefix"
                                             << "one\ntwo" << 2 << 2 << "## "
                                             << ""
                                             << "## one\ntwo" << 5;
        // A selection over two lines prefixes only the line where it starts. The caret is counted
        // from that start, 2 + 3 = 5, and not from the end.
        QTest::newRow("heading, both lines") << "prefix"
                                             << "one\ntwo" << 2 << 6 << "## "
                                             << ""
                                             << "## one\ntwo" << 5;
        // A caret directly after the line break belongs to the new line, so the first line stays
        // untouched.
        QTest::newRow("list, line start") << "prefix"
                                          << "a\nb" << 2 << 2 << "- "
                                          << ""
                                          << "a\n- b" << 4;
        QTest::newRow("quote, empty text") << "prefix"
                                           << "" << 0 << 0 << "> "
                                           << ""
                                           << "> " << 2;
        QTest::newRow("quote, no caret ever") << "prefix"
                                              << "a" << -1 << -1 << "> "
                                              << ""
                                              << "a" << -1;
        // Unlike the other two kinds, an insertion without a caret still works: it appends to the
        // text, and the caret goes to the end, 2 + 5 = 7.
        QTest::newRow("sticker, no caret") << "insert"
                                           << "hi" << -1 << -1 << ":p+s:"
                                           << ""
                                           << "hi:p+s:" << 7;
        // The selected "you" is replaced, not wrapped, and the caret follows the inserted text: 3
        // + 5 = 8.
        QTest::newRow("sticker, over a selection") << "insert"
                                                   << "hi you" << 3 << 6 << ":p+s:"
                                                   << ""
                                                   << "hi :p+s:" << 8;
    }

    void insertionRules()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        // Stays empty when the chosen function returns no edit, which is what the rows with a
        // negative caret expect.
        std::optional<ForumMarkdownInsertion::Edit> edit;
        if (kind == u"wrap") edit = ForumMarkdownInsertion::wrap(text, start, end, prefix, suffix);
        if (kind == u"prefix") edit = ForumMarkdownInsertion::prefixLine(text, start, end, prefix);
        if (kind == u"insert") edit = ForumMarkdownInsertion::insert(text, start, end, prefix);
        if (caret < 0) {
            QVERIFY(!edit);
            return;
        }
        QVERIFY(edit);
        // The functions only describe the change; applied() produces the resulting text from the
        // description and the old text.
        QCOMPARE(ForumMarkdownInsertion::applied(text, *edit), expected);
        QCOMPARE(edit->caret, caret);
    }

    // The bar's buttons on the real field: nothing before the field had a caret.
    void formattingBarEditsTheField()
    {
        OpenComposer open = openComposer(QStringLiteral("1"), {});
        QVERIFY(open.screen);
        ForumPostComposeScreen& screen = *open.screen;
        // Setting text from code does not count as having a caret, so the Bold click that follows
        // must change nothing.
        screen.contentField()->setPlainText(QStringLiteral("ab"));
        clickTool(screen, "forumComposeBold");
        QCOMPARE(screen.contentField()->toPlainText(), QStringLiteral("ab"));

        // The click is what gives the field its caret. Where it falls does not matter, since the
        // cursor is then set between the two letters explicitly.
        QTest::mouseClick(screen.contentField()->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
        QTextCursor cursor = screen.contentField()->textCursor();
        cursor.setPosition(1);
        screen.contentField()->setTextCursor(cursor);
        clickTool(screen, "forumComposeBold");
        QCOMPARE(screen.contentField()->toPlainText(), QStringLiteral("a****b"));
        QCOMPARE(screen.contentField()->textCursor().position(), 3);
        clickTool(screen, "forumComposeQuote");
        // The quote mark goes to the start of the line although the caret is in its middle, and
        // the caret shifts by the two characters added: 3 + 2 = 5.
        QCOMPARE(screen.contentField()->toPlainText(), QStringLiteral("> a****b"));
        QCOMPARE(screen.contentField()->textCursor().position(), 5);
        closeWithoutDialog(screen);
    }

    // ---------------------------------------------------------------- drafts

    void restoreFillsOnlyEmptyFields()
    {
        OvJson stored = {{"title", "Stored title"}, {"content", "Stored content"}, {"attachments", OvJson::array()}};
        stored["attachments"].push_back(attachmentEntry("h1", "one.txt"));
        // The draft has to be stored before the page opens, because the offer to restore it
        // appears on opening.
        runTask(DraftService::instance().saveDraft("forum_post", "1", stored));
        ForumPostComposeSheet::Options options;
        // The given text occupies the content field while the title stays empty, so restoring may
        // fill the title and the attachments but must leave this text alone.
        options.initialContent = QStringLiteral("Given text");
        OpenComposer open = openComposer(QStringLiteral("1"), options);
        QVERIFY(open.screen);
        OrvaneAlertDialog* dialog = waitForAlert();
        QVERIFY(dialog);
        QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Stored title (+1 attachments)"));
        pressAlert(dialog, en().forumComposeRestore());
        // The fields are filled after the dialog has been answered, so the first one is polled;
        // the others are then expected to be there as well.
        QTRY_COMPARE(open.screen->titleField()->text(), QStringLiteral("Stored title"));
        QCOMPARE(open.screen->contentField()->toPlainText(), QStringLiteral("Given text"));
        QCOMPARE(open.screen->attachments().size(), 1);
        QCOMPARE(open.screen->attachments().first().fileHash, QStringLiteral("h1"));
        shot(QStringLiteral("forum-composer-restored"));
        closeConfirmingDiscard(*open.screen);
    }

    void discardingTheOfferDeletesTheDraft()
    {
        // Longer than the 80 characters the offer shows, so that the cut and its ellipsis can be
        // seen.
        const QString longContent = QString(100, QLatin1Char('x'));
        // A title of blanks counts as none, which makes the offer fall back to the content.
        OvJson stored = {{"title", "  "}, {"content", toStd(longContent)}, {"attachments", OvJson::array()}};
        stored["attachments"].push_back(attachmentEntry("h1", "one.txt"));
        stored["attachments"].push_back(attachmentEntry("h2", "two.txt"));
        runTask(DraftService::instance().saveDraft("forum_post", "2", stored));
        OpenComposer open = openComposer(QStringLiteral("2"), {});
        OrvaneAlertDialog* dialog = waitForAlert();
        QVERIFY(dialog);
        QCOMPARE(dialog->messageLabel()->text(), QString(80, QLatin1Char('x')) + QStringLiteral("… (+2 attachments)"));
        pressAlert(dialog, en().forumComposeDiscardDraft());
        QTRY_VERIFY(!storedDraft("forum_post", "2"));
        QVERIFY(open.screen->titleField()->text().isEmpty());
        QVERIFY(open.screen->contentField()->toPlainText().isEmpty());
        closeWithoutDialog(*open.screen);
        QTRY_VERIFY(open.result->has_value());
        // Closing the emptied page must not write the deleted draft again.
        QVERIFY(!storedDraft("forum_post", "2"));
    }

    void autosaveWaitsForQuietUnderTheModesKey_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        // A new post is keyed by its forum alone, a reply by forum and post: "1" against "1/2".
        QTest::newRow("new post") << false << "forum_post"
                                  << "1";
        QTest::newRow("reply") << true << "forum_comment"
                               << "1/2";
    }

    void autosaveWaitsForQuietUnderTheModesKey()
    {
        QFETCH(bool, reply);
        QFETCH(QString, type);
        QFETCH(QString, id);
        ForumPostComposeSheet::Options options;
        options.isReply = reply;
        // Set in both rows; for a new post it must have no influence on the draft's key.
        options.postId = QStringLiteral("2");
        QStringList mirrored;
        options.onContentChanged = [&mirrored](const QString& text) { mirrored << text; };
        OpenComposer open = openComposer(QStringLiteral("1"), options);
        QVERIFY(open.screen);
        QCOMPARE(open.screen->_draftType(), type);
        QCOMPARE(open.screen->_draftId(), id);
        // Reads as (no title field) == reply: a reply has no title field, a new post must have
        // one.
        QVERIFY(!open.screen->titleField() == reply);
        open.screen->contentField()->setFocus();
        QTest::keyClicks(open.screen->contentField(), QStringLiteral("Hi"));
        // The listener hears of a change during the typing itself, without waiting for the draft
        // to be saved.
        QCOMPARE(mirrored.last(), QStringLiteral("Hi"));
        QVERIFY(open.screen->hasPendingDraftSave());
        QVERIFY(!storedDraft(type, id)); // nothing is written while typing goes on
        // Has to exist before the quiet time is over, because a spy records only signals sent
        // after its creation.
        QSignalSpy saved(open.screen.data(), &ForumPostComposeScreen::draftSaved);
        QVERIFY(saved.wait(3000));
        const std::optional<OvJson> draft = storedDraft(type, id);
        QVERIFY(draft);
        QCOMPARE(jsonString(*draft, "content"), QStringLiteral("Hi"));
        closeConfirmingDiscard(*open.screen);
        QTRY_VERIFY(open.result->has_value());
        // The page completed but without a value, which differs both from false and from not
        // having completed yet.
        QVERIFY(!open.result->value().has_value());
        QTRY_VERIFY(storedDraft(type, id)); // leaving keeps the text as a draft
    }

    void failedPublishWritesTheDraftBack()
    {
        ovtest::TestServer::Fault refused;
        // The connection is cut instead of an error being answered, so the failure comes from the
        // transport.
        refused.dropConnection = true;
        refused.times = 5; // a retry of the transport fails as well
        f->server().injectFault(QStringLiteral("/forum/send_post"), refused);
        OpenComposer open = openComposer(QStringLiteral("1"), {});
        QVERIFY(open.screen);
        // The blanks around the title and after the text show that the draft written back holds
        // the trimmed values.
        open.screen->titleField()->setText(QStringLiteral("  Harbour hours  "));
        open.screen->contentField()->setPlainText(QStringLiteral("Open at nine. "));
        QTest::mouseClick(open.screen->publishButton(), Qt::LeftButton);
        // The page closes at once with true; the refusal comes later.
        QVERIFY(!open.screen || open.screen->isClosed());
        QTRY_VERIFY(open.result->has_value());
        // True says that publishing was started, not that the server accepted the post: here it is
        // refused and the value is still true.
        QCOMPARE(open.result->value(), std::optional<bool>(true));
        QTRY_COMPARE(snackbar(), en().forumComposePublishFailed());
        // Read without polling, so the draft must already be stored when the message about the
        // failure appears.
        const std::optional<OvJson> draft = storedDraft("forum_post", "1");
        QVERIFY(draft);
        QCOMPARE(jsonString(*draft, "title"), QStringLiteral("Harbour hours"));
        QCOMPARE(jsonString(*draft, "content"), QStringLiteral("Open at nine."));
    }

    void emptyNewPostAsksForATitle()
    {
        OpenComposer open = openComposer(QStringLiteral("1"), {});
        QVERIFY(open.screen);
        // Blanks alone do not count as content, so with the title empty as well there is nothing
        // to publish.
        open.screen->contentField()->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(open.screen->publishButton(), Qt::LeftButton);
        QVERIFY(open.screen);
        QVERIFY(open.screen->titleError()->isVisible());
        QCOMPARE(open.screen->titleError()->text(), en().forumComposeNeedTitle());
        // The check happens on the page, before anything is sent.
        QCOMPARE(f->server().requestCount(QStringLiteral("/forum/send_post")), 0);
        closeWithoutDialog(*open.screen);
    }

    // ---------------------------------------------------------------- uploads

    void publishWaitsForEveryUploadBatch()
    {
        // The first batch's upload is held back; the second ends first.
        f->server().injectFault(QStringLiteral("/file/upload_file"), {1500});
        OpenComposer open = openComposer(QStringLiteral("1"), {});
        QVERIFY(open.screen);
        ForumPostComposeScreen& screen = *open.screen;
        // Counts the ends of both batches; the test must not close the page before the second one.
        QSignalSpy ended(&screen, &ForumPostComposeScreen::uploadBatchEnded);
        // What the page shows when the first batch ends.
        std::optional<std::tuple<bool, bool, QStringList>> atFirstEnd;
        // The page's state is recorded inside the signal, as by the time a polling check looked
        // the second batch could have ended too.
        connect(&screen, &ForumPostComposeScreen::uploadBatchEnded, this, [&] {
            // Keeps the record of the first end; the second would otherwise overwrite it.
            if (atFirstEnd) return;
            QStringList names;
            for (const FileAttachment& attachment : screen.attachments())
                names << attachment.fileName;
            atFirstEnd = std::tuple{screen.isUploading(), screen.publishButton()->isEnabled(), names};
        });
        // The upload starts within the call, so the checks right after it already see the page as
        // busy. The number is the length of the data: nine bytes for "slow file".
        QCoro::Task<void> slow = screen._uploadClipboardFiles({ClipboardFileData{"slow.txt", 9, "slow file"}});
        QVERIFY(screen.isUploading());
        QVERIFY(!screen.publishButton()->isEnabled());
        QVERIFY(!screen.attachButton()->isEnabled());
        // The held-back request is the slow file's: it reaches the server first
        // (files are sealed on worker threads, so their order is not the calls').
        QTRY_COMPARE(f->server().requestCount(QStringLiteral("/file/upload_file")), 1);
        QCoro::Task<void> quick = screen._uploadClipboardFiles({ClipboardFileData{"quick.txt", 10, "quick file"}});
        QTRY_VERIFY(atFirstEnd.has_value());
        // Attachments appear in the order their uploads finish, so the batch started second is
        // listed first and alone.
        QCOMPARE(std::get<2>(*atFirstEnd), QStringList{QStringLiteral("quick.txt")});
        // The page has to keep track of each running batch. A single flag cleared by the first
        // batch to end would fail here and would let a post go out without the slow file.
        QVERIFY(std::get<0>(*atFirstEnd));  // still uploading
        QVERIFY(!std::get<1>(*atFirstEnd)); // Publish still disabled
        QTRY_COMPARE(ended.size(), 2);
        QVERIFY(!screen.isUploading());
        QVERIFY(screen.publishButton()->isEnabled());
        QCOMPARE(screen.attachments().size(), 2);
        closeConfirmingDiscard(screen);
    }

    void fileOverTheLimitIsRefusedBeforeItIsRead()
    {
        // 1048576 bytes is the 1 MB the message names. It is set before the server is selected,
        // since the client takes the limit from there.
        f->server().info()["max_file_size"] = 1048576;
        f->env.selectServer(f->env.httpEntry()); // the client reads the limit afresh
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.bin"));
        const QString exact = dir.filePath(QStringLiteral("exact.txt"));
        // One file is a single byte over the limit, the other exactly on it, which is still
        // allowed.
        for (const auto& [path, size] : {std::pair{big, 1048577}, std::pair{exact, 1048576}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Gives the file its length without writing any content.
            QVERIFY(file.resize(size));
        }
        // The answer of the file picker, set before the click that asks for it. The refused file
        // comes first, to show that it does not stop the one after it.
        f->picks->openPaths = QStringList{big, exact};
        OpenComposer open = openComposer(QStringLiteral("1"), {});
        QVERIFY(open.screen);
        QSignalSpy ended(open.screen.data(), &ForumPostComposeScreen::uploadBatchEnded);
        QTest::mouseClick(open.screen->attachButton(), Qt::LeftButton);
        // Both paths form one batch, so its end is signalled once although one file was refused.
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(snackbar(), QStringLiteral("File too large, max 1 MB"));
        QCOMPARE(open.screen->attachments().size(), 1);
        QCOMPARE(open.screen->attachments().first().fileName, QStringLiteral("exact.txt"));
        QCOMPARE(open.screen->attachments().first().fileSize, std::optional<qint64>(1048576));
        closeConfirmingDiscard(*open.screen);
    }

    void publishedPostCarriesTheAttachmentHash()
    {
        OpenComposer open = openComposer(QStringLiteral("1"), {});
        QVERIFY(open.screen);
        ForumPostComposeScreen& screen = *open.screen;
        QSignalSpy ended(&screen, &ForumPostComposeScreen::uploadBatchEnded);
        QCoro::Task<void> upload = screen._uploadClipboardFiles({ClipboardFileData{"map.txt", 11, "harbour map"}});
        // The attachment and its hash are there only after the batch has ended; publishing before
        // that is not possible.
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(screen.attachments().size(), 1);
        const QString hash = screen.attachments().first().fileHash;
        QVERIFY(!hash.isEmpty());
        // No type was handed in with the clipboard file, so the page has to work it out itself.
        QCOMPARE(screen.attachments().first().mimeType, std::optional<QString>(QStringLiteral("text/plain")));
        screen.titleField()->setText(QStringLiteral("Harbour map"));
        screen.contentField()->setPlainText(QStringLiteral("The map is attached."));
        shot(QStringLiteral("forum-composer-new-post"));
        QTest::mouseClick(screen.publishButton(), Qt::LeftButton);
        QTRY_COMPARE(snackbar(), en().forumComposePostPublished());
        const QList<OvJson> sent = f->bodiesOf(QStringLiteral("/forum/send_post"));
        QCOMPARE(sent.size(), 1);
        // The forum id is text in the page but goes out as a number.
        QCOMPARE(sent.first()["fid"].get<qint64>(), qint64(1));
        // The request carries bare hashes, without the names and sizes a stored draft has.
        QCOMPARE(dumpJson(sent.first()["attachments"]), dumpJson(OvJson::array({toStd(hash)})));
        QCOMPARE(open.result->value(), std::optional<bool>(true));
        // A successful publish leaves no draft behind, so the next composer for this forum has
        // nothing to offer.
        QTRY_VERIFY(!storedDraft("forum_post", "1"));
    }

    // ---------------------------------------------------------------- replies

    void replyPublishesAComment()
    {
        ForumPostComposeSheet::Options options;
        options.isReply = true;
        options.postId = QStringLiteral("2");
        // Blanks are kept in the field as given, yet they count as empty when publishing.
        options.initialContent = QStringLiteral("   ");
        OpenComposer open = openComposer(QStringLiteral("1"), options);
        QVERIFY(open.screen);
        QVERIFY(!open.screen->titleField());
        QVERIFY(!open.screen->attachButton());
        QCOMPARE(open.screen->contentField()->toPlainText(), QStringLiteral("   "));
        QTest::mouseClick(open.screen->publishButton(), Qt::LeftButton);
        // Compared without polling: the refusal is shown within the click, and the page stays open
        // for another try.
        QCOMPARE(snackbar(), en().forumComposeNeedContent());
        QVERIFY(open.screen);

        open.screen->contentField()->setPlainText(QStringLiteral("Thanks for the notes!"));
        shot(QStringLiteral("forum-composer-reply"));
        QTest::mouseClick(open.screen->publishButton(), Qt::LeftButton);
        QTRY_COMPARE(snackbar(), en().forumComposeCommentPosted());
        const QList<OvJson> sent = f->bodiesOf(QStringLiteral("/forum/comment"));
        QCOMPARE(sent.size(), 1);
        // The post id comes from the options and is sent as a number; the text goes under
        // "comment", not "content".
        QCOMPARE(sent.first()["pid"].get<qint64>(), qint64(2));
        QCOMPARE(jsonString(sent.first(), "comment"), QStringLiteral("Thanks for the notes!"));
        QCOMPARE(open.result->value(), std::optional<bool>(true));
    }

    void idsThatAreNotDecimalCloseWithFalse_data()
    {
        QTest::addColumn<QString>("forumId");
        QTest::addColumn<QString>("postId");
        // A lenient conversion would read "+1" as 1; only plain digits are accepted.
        QTest::newRow("forum id with a sign") << "+1"
                                              << "2";
        QTest::newRow("post id with letters") << "1"
                                              << "2a";
        QTest::newRow("post id missing") << "1"
                                         << "";
    }

    void idsThatAreNotDecimalCloseWithFalse()
    {
        QFETCH(QString, forumId);
        QFETCH(QString, postId);
        ForumPostComposeSheet::Options options;
        options.isReply = true;
        // The row with an empty post id leaves the option unset, so it tests a missing id and not
        // an empty one.
        if (!postId.isEmpty()) options.postId = postId;
        options.initialContent = QStringLiteral("Kept as a draft");
        OpenComposer open = openComposer(forumId, options);
        QVERIFY(open.screen);
        // Read before the click, because the page may be gone afterwards. Asking the page also
        // spares the test from spelling the key of a reply without a post.
        const QString draftId = open.screen->_draftId();
        QTest::mouseClick(open.screen->publishButton(), Qt::LeftButton);
        QTRY_VERIFY(open.result->has_value());
        // False tells the caller that nothing was published, unlike the refused connection above,
        // which still gives true.
        QCOMPARE(open.result->value(), std::optional<bool>(false));
        QCOMPARE(f->server().requestCount(QStringLiteral("/forum/comment")), 0);
        QTRY_VERIFY(storedDraft("forum_comment", draftId));
    }

    // A reply takes pasted text only and says that files were left out.
    void replyPasteTakesTheTextOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("notes");
        file.close();
        // The clipboard takes ownership in setMimeData, so this is not deleted here.
        auto* data = new QMimeData;
        // The clipboard offers a file and a text at the same time, so the paste has to choose
        // between them.
        data->setUrls({QUrl::fromLocalFile(path)});
        data->setText(QStringLiteral("pasted words"));
        QApplication::clipboard()->setMimeData(data);

        ForumPostComposeSheet::Options options;
        options.isReply = true;
        options.postId = QStringLiteral("2");
        OpenComposer open = openComposer(QStringLiteral("1"), options);
        QVERIFY(open.screen);
        open.screen->contentField()->setFocus();
        QTest::keyClick(open.screen->contentField(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(open.screen->contentField()->toPlainText(), QStringLiteral("pasted words"));
        QCOMPARE(snackbar(), en().forumComposeReplyTextOnly());
        QVERIFY(open.screen->attachments().isEmpty());
        // The file is not uploaded either, which an empty attachment list alone would not prove.
        QCOMPARE(f->server().requestCount(QStringLiteral("/file/upload_file")), 0);
        closeConfirmingDiscard(*open.screen);
    }

private:
    OpenComposer openComposer(const QString& forumId, ForumPostComposeSheet::Options options)
    {
        OpenComposer open;
        // The coroutine goes on after this local task is destroyed and reports through the shared
        // result. The page is looked up right after this call without running the event loop, so
        // show() must create it before it first waits.
        QCoro::Task<void> task = awaitComposer(f->window.get(), forumId, std::move(options), open.result);
        Q_UNUSED(task)
        open.screen = f->window->findChild<ForumPostComposeScreen*>();
        return open;
    }

    // A picture of the window once its layouts have settled.
    void shot(const QString& name)
    {
        // Delivers the pending layout requests first, then lets the repaints that follow from them
        // happen.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ovtest::saveShot(*f->window, name);
    }

    // Polls for up to five seconds and returns null when no dialog appears, which is why callers
    // verify the pointer before using it.
    static OrvaneAlertDialog* waitForAlert()
    {
        OrvaneAlertDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = linktest::shownAlert()) != nullptr; }, 5000);
        return dialog;
    }

    static void pressAlert(OrvaneAlertDialog* dialog, const QString& label)
    {
        QAbstractButton* button = linktest::buttonOf(dialog, label);
        // A failed check in a helper returns from the helper only; the test is marked as failed
        // but its next line still runs.
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static void clickTool(ForumPostComposeScreen& screen, const char* name)
    {
        auto* button = screen.findChild<QToolButton*>(QString::fromLatin1(name));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static void closeWithoutDialog(ForumPostComposeScreen& screen)
    {
        // With every field empty there is nothing to lose, so the close button asks no question.
        // The page must have no attachments for this to hold.
        screen.contentField()->clear();
        // A reply has no title field.
        if (screen.titleField()) screen.titleField()->clear();
        QTest::mouseClick(screen.closeButton(), Qt::LeftButton);
        QTRY_VERIFY(screen.isClosed());
    }

    static void closeConfirmingDiscard(ForumPostComposeScreen& screen)
    {
        // The page may be deleted while it closes, which would leave the reference dangling; the
        // guard then turns null and counts as closed.
        QPointer<ForumPostComposeScreen> guarded(&screen);
        QTest::mouseClick(screen.closeButton(), Qt::LeftButton);
        OrvaneAlertDialog* dialog = waitForAlert();
        QVERIFY(dialog);
        QCOMPARE(dialog->messageLabel()->text(), en().forumComposeDiscardMessage());
        pressAlert(dialog, en().forumComposeDiscard());
        QTRY_VERIFY(!guarded || guarded->isClosed());
    }

    // The signed-in window and its server, made anew by init and released by cleanup for each
    // test.
    std::unique_ptr<SignedInWindow> f;
};

ORVANE_TEST_MAIN(TestForumComposer)
#include "tst_features_forum_composer.moc"
