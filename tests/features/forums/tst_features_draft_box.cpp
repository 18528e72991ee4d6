// The draft box with alice signed in and real drafts in the preferences store:
// order (newest first, drafts without a time last), headings, previews and
// chips, the delete question, and reopening each kind of draft where it was
// written, never with an id that is no forum as a forum.
#include "support/signed_in_window.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/conversation/mention_text_field.h"
#include "features/forums/draft_box_screen.h"
#include "features/forums/forum_post_compose_screen.h"
#include "features/forums/forum_post_compose_sheet.h"
#include "storage/draft_service.h"
#include "support/link_dialogs.h"
#include "support/ui_probes.h"
#include "ui/orvane_snackbar_service.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

// Lets the enum be a test data column and be fetched again. It stands outside the unnamed
// namespace because the macro specializes a Qt template.
Q_DECLARE_METATYPE(DraftBoxScreen::OpenTarget::Kind)

namespace {

using uiprobe::kWait;

using uiprobe::en;

// An attachment as a draft stores it, with the file name derived from the hash. The tests only
// count such entries.
OvJson attachmentEntry(const QString& hash)
{
    return {{"hash", toStd(hash)}, {"file_name", toStd(hash + QStringLiteral(".txt"))}, {"size", 3}};
}

// Stores a draft with a chosen update time. The fixed clock is set only around this one save, and
// runTask waits for the save to end before the clock is taken away, so later saves are not stamped
// with the same time.
void saveAt(qint64 ms, const QString& type, const QString& id, const OvJson& data)
{
    DraftService::instance().setClockForTests([ms] { return ms; });
    runTask(DraftService::instance().saveDraft(type, id, data));
    DraftService::instance().setClockForTests({});
}

// Takes the update time away, as a draft stored before times were kept.
void dropTime(const QString& type, const QString& id)
{
    // The time is kept under a key of its own, beside the draft, so it can be removed while the
    // content stays.
    const std::optional<QString> key =
        runTask(DraftService::instance()._scopedKey(QStringLiteral("draftmeta"), type, id));
    QVERIFY(key);
    // Removing a missing key would change nothing, and the order test would then run with drafts
    // that still have a time. A failure here leaves only this helper, but it still marks the test
    // as failed.
    QVERIFY(SettingsService::instance().contains(*key));
    SettingsService::instance().remove(*key);
}

// Finds an open composer anywhere in the application, or null. One that is closed but still
// visible is left out, so that the next round of a loop does not pick up the previous composer.
ForumPostComposeScreen* shownComposer()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* screen = qobject_cast<ForumPostComposeScreen*>(widget);
        if (screen && screen->isVisible() && !screen->isClosed()) return screen;
    }
    return nullptr;
}

// Opens the box and sets the flag once open() has finished, meaning that the box was closed. The
// coroutine holds its own share of the flag, because it runs on after openBox() has dropped the
// task.
QCoro::Task<void> runBox(QWidget* window, std::shared_ptr<bool> closed)
{
    co_await DraftBoxScreen::open(window, &ForumPostComposeSheet::show);
    *closed = true;
}

// Reads the label's tooltip and not its text. A missing label gives an empty string, so tests that
// care about absence look for the label itself.
QString textOf(QWidget* tile, const char* name)
{
    auto* label = tile->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->toolTip() : QString();
}

// Gives the chips in the order findChildren meets them, which the tests compare with the expected
// time first and attachments second.
QStringList chipsOf(QWidget* tile)
{
    QStringList chips;
    for (QLabel* chip : tile->findChildren<QLabel*>(QStringLiteral("draftBoxChip")))
        chips << chip->text();
    return chips;
}

} // namespace

// Each test stores its drafts first and opens the box afterwards through openBox(), since the box
// reads the store while loading. Signals of the box tell when a deletion or an editor is done, and
// the absence of a reload is checked as carefully as its presence.
class TestDraftBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        // The headings, chips and buttons are compared as English text, so the language must not
        // depend on the machine.
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    }

    void init()
    {
        m_f = std::make_unique<SignedInWindow>();
        QVERIFY(m_f->startSignedIn(QSize(720, 800)));
        // A new flag for each test: a box from an earlier test that ends late sets its own old
        // flag and not this one.
        m_closed = std::make_shared<bool>(false);
    }

    void cleanup() { m_f.reset(); }

    void listOrderHeadingsAndChips();
    void emptyAndClosing();
    void deleteAsksFirst();
    void openTargets_data();
    void openTargets();
    void reopensPostAndCommentDrafts();

private:
    // Returns the box once loading has ended, or null if it did not appear or did not finish.
    // Drafts must be stored before this call.
    DraftBoxScreen* openBox()
    {
        runBox(m_f->window.get(), m_closed);
        // Looked up without waiting, so the box has to be a child of the window by the time runBox
        // first suspends.
        auto* box = m_f->window->findChild<DraftBoxScreen*>();
        if (!box) return nullptr;
        if (!QTest::qWaitFor([box] { return !box->isLoading(); }, kWait)) return nullptr;
        // Lets events still queued after loading run before the tiles are inspected.
        QCoreApplication::processEvents();
        return box;
    }

    std::unique_ptr<SignedInWindow> m_f;
    std::shared_ptr<bool> m_closed;
};

// Covers order and appearance together: two dated posts, a new-forum draft one minute older than
// the first post, two comment drafts without a time, and a chat draft that must not appear.
void TestDraftBox::listOrderHeadingsAndChips()
{
    // Built from local time, so the chip's "03/04 09:05" holds in any time zone.
    const qint64 t1 = QDateTime(QDate(2026, 3, 4), QTime(9, 5)).toMSecsSinceEpoch();
    const qint64 t2 = QDateTime(QDate(2026, 11, 20), QTime(18, 30)).toMSecsSinceEpoch();
    // The spaces around the title are there to be trimmed: the heading expected below is "Older
    // post".
    saveAt(
        t1, QStringLiteral("forum_post"), QStringLiteral("1"),
        {{"title", "  Older post  "}, {"content", "Its body"}, {"attachments", OvJson::array({attachmentEntry("a")})}});
    // Three entries, but the last is a plain string and no attachment, so the chip must say 2.
    saveAt(t2, QStringLiteral("forum_post"), QStringLiteral("2"),
           {{"title", ""},
            {"content", "  First line\nsecond line"},
            {"attachments", OvJson::array({attachmentEntry("b"), attachmentEntry("c"), "not an object"})}});
    // 60,000 ms before t1 turns 09:05 into 09:04 and puts this draft right behind the first post.
    saveAt(t1 - 60000, QStringLiteral("forum_create"), QStringLiteral("new"),
           {{"name", "Bikes"}, {"introduction", "All about bikes"}});
    saveAt(t1, QStringLiteral("forum_comment"), QStringLiteral("2/9"), {{"content", "a reply"}});
    // Blank content and an empty title leave only the attachment, so no text is left for the
    // heading and "Drafts" is used instead.
    saveAt(t1, QStringLiteral("forum_comment"), QStringLiteral("2/10"),
           {{"content", "   "}, {"title", ""}, {"attachments", OvJson::array({attachmentEntry("d")})}});
    // Both comment drafts lose their time and move to the end. They then stand in text order of
    // their ids, "2/10" before "2/9", although "2/9" was saved first.
    dropTime(QStringLiteral("forum_comment"), QStringLiteral("2/9"));
    dropTime(QStringLiteral("forum_comment"), QStringLiteral("2/10"));
    // A chat draft is not the box's.
    runTask(DraftService::instance().saveDraft(QStringLiteral("chat"), QStringLiteral("U5"), {{"content", "hi"}}));

    DraftBoxScreen* box = openBox();
    QVERIFY(box);
    QCOMPARE(box->state(), DraftBoxScreen::State::content);
    const QList<QWidget*> tiles = box->tiles();
    QStringList order;
    // Type and id joined identify a draft; the id alone could occur under several types.
    for (QWidget* tile : tiles)
        order << tile->property("draftType").toString() + u':' + tile->property("draftId").toString();
    QCOMPARE(order, (QStringList{"forum_post:2", "forum_post:1", "forum_create:new", "forum_comment:2/10",
                                 "forum_comment:2/9"}));

    // Empty title: the content's first line heads, no preview.
    QCOMPARE(textOf(tiles.at(0), "draftBoxHeading"), QStringLiteral("First line"));
    // The first line has already become the heading, so a preview would only repeat it.
    QVERIFY(!tiles.at(0)->findChild<QLabel*>(QStringLiteral("draftBoxPreview")));
    QCOMPARE(chipsOf(tiles.at(0)), (QStringList{"Updated 11/20 18:30", "2 attachments"}));
    // A title: it heads, the content previews.
    QCOMPARE(textOf(tiles.at(1), "draftBoxHeading"), QStringLiteral("Older post"));
    QCOMPARE(textOf(tiles.at(1), "draftBoxPreview"), QStringLiteral("Its body"));
    QCOMPARE(chipsOf(tiles.at(1)), (QStringList{"Updated 03/04 09:05", "1 attachment"}));
    // The new-forum draft: "Drafts", no preview, only the time.
    QCOMPARE(textOf(tiles.at(2), "draftBoxHeading"), QStringLiteral("Drafts"));
    // The stored name and introduction are not shown, although the draft has both.
    QVERIFY(!tiles.at(2)->findChild<QLabel*>(QStringLiteral("draftBoxPreview")));
    QCOMPARE(chipsOf(tiles.at(2)), (QStringList{"Updated 03/04 09:04"}));
    // Without a time: no time chip.
    QCOMPARE(textOf(tiles.at(3), "draftBoxHeading"), QStringLiteral("Drafts"));
    QCOMPARE(chipsOf(tiles.at(3)), (QStringList{"1 attachment"}));
    // With neither a time nor attachments there is no chip at all, not an empty one.
    QCOMPARE(chipsOf(tiles.at(4)), QStringList());
    QCOMPARE(textOf(tiles.at(4), "draftBoxHeading"), QStringLiteral("a reply"));
}

// With nothing stored, the box shows its empty state and can still be left. Escape must also
// finish the task behind open(), or a caller waiting for it would hang.
void TestDraftBox::emptyAndClosing()
{
    DraftBoxScreen* box = openBox();
    QVERIFY(box);
    QCOMPARE(box->state(), DraftBoxScreen::State::empty);
    QVERIFY(box->backButton()->isVisible());
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([this] { return *m_closed; }, kWait));
}

// Goes through the question twice, first cancelling and then confirming, and checks the store
// itself each time and not only the tiles.
void TestDraftBox::deleteAsksFirst()
{
    runTask(DraftService::instance().saveDraft(QStringLiteral("forum_post"), QStringLiteral("1"),
                                               {{"title", "Keep me?"}, {"content", "x"}}));
    DraftBoxScreen* box = openBox();
    QVERIFY(box);
    QCOMPARE(box->tiles().size(), 1);
    // deleteFinished comes after either answer, while loaded comes only when the list was read
    // again. Comparing the two tells a cancelled deletion from a real one.
    QSignalSpy finished(box, &DraftBoxScreen::deleteFinished);
    // Created after openBox(), so the first load is not counted.
    QSignalSpy loaded(box, &DraftBoxScreen::loaded);
    auto* remove = box->tiles().first()->findChild<QAction*>(QStringLiteral("draftBoxDeleteAction"));
    QVERIFY(remove);
    QCOMPARE(remove->text(), QStringLiteral("Delete draft"));

    remove->trigger();
    QVERIFY(QTest::qWaitFor([] { return linktest::shownAlert() != nullptr; }, kWait));
    QCOMPARE(linktest::shownAlert()->messageLabel()->text(),
             QStringLiteral("This cannot be undone. Delete this draft?"));
    QTest::mouseClick(linktest::buttonOf(linktest::shownAlert(), QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QCOMPARE(loaded.size(), 0);
    QCOMPARE(box->tiles().size(), 1);
    // The draft must still be in the store, not just on the screen.
    QVERIFY(runTask(DraftService::instance().loadDraft(QStringLiteral("forum_post"), QStringLiteral("1"))));

    // Waits for the cancelled alert to go, as the next wait would otherwise be satisfied by it.
    QVERIFY(QTest::qWaitFor([] { return linktest::shownAlert() == nullptr; }, kWait));
    box->tiles().first()->findChild<QAction*>(QStringLiteral("draftBoxDeleteAction"))->trigger();
    QVERIFY(QTest::qWaitFor([] { return linktest::shownAlert() != nullptr; }, kWait));
    QTest::mouseClick(linktest::buttonOf(linktest::shownAlert(), QStringLiteral("OK")), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    // Compared without waiting, so the reload has to be complete before deleteFinished is sent.
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(box->state(), DraftBoxScreen::State::empty);
    QVERIFY(!runTask(DraftService::instance().loadDraft(QStringLiteral("forum_post"), QStringLiteral("1"))));
}

// Lists which type and id lead where. An id is accepted only in the exact form its type uses;
// anything else gives Kind::none, so that a stray id never opens a forum or a post.
void TestDraftBox::openTargets_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<DraftBoxScreen::OpenTarget::Kind>("kind");
    QTest::addColumn<QString>("forumId");
    QTest::addColumn<QString>("postId");
    using Kind = DraftBoxScreen::OpenTarget::Kind;
    // The id of a post draft is the forum it was written for, so "12" comes back as the forum.
    QTest::newRow("post") << "forum_post"
                          << "12" << Kind::post << "12"
                          << "";
    QTest::newRow("post, not decimal") << "forum_post"
                                       << "abc" << Kind::none << ""
                                       << "";
    // A valid id for a comment, but the type decides how it is read, and as a forum it is not a
    // number.
    QTest::newRow("post, comment-like id") << "forum_post"
                                           << "1/2" << Kind::none << ""
                                           << "";
    QTest::newRow("post, negative") << "forum_post"
                                    << "-3" << Kind::none << ""
                                    << "";
    // "3/7" is split at the slash: forum 3, post 7.
    QTest::newRow("comment") << "forum_comment"
                             << "3/7" << Kind::comment << "3"
                             << "7";
    QTest::newRow("comment, no post") << "forum_comment"
                                      << "3" << Kind::none << ""
                                      << "";
    QTest::newRow("comment, post not decimal") << "forum_comment"
                                               << "3/x" << Kind::none << ""
                                               << "";
    // Cut at the slashes this has three parts, the first of them not a number. It must not be
    // shortened to the valid "1/2".
    QTest::newRow("comment, path") << "forum_comment"
                                   << "../1/2" << Kind::none << ""
                                   << "";
    QTest::newRow("comment, three parts") << "forum_comment"
                                          << "1/2/3" << Kind::none << ""
                                          << "";
    // Only the fixed id "new" belongs to this type; the row below shows that a number is refused.
    QTest::newRow("new forum") << "forum_create"
                               << "new" << Kind::createForum << ""
                               << "";
    QTest::newRow("new forum, other id") << "forum_create"
                                         << "5" << Kind::none << ""
                                         << "";
}

void TestDraftBox::openTargets()
{
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(DraftBoxScreen::OpenTarget::Kind, kind);
    QFETCH(QString, forumId);
    QFETCH(QString, postId);
    // Only type and id are filled in, since the target must follow from these two alone.
    DraftRecord record;
    record.type = type;
    record.id = id;
    const DraftBoxScreen::OpenTarget target = DraftBoxScreen::openTargetOf(record);
    QCOMPARE(int(target.kind), int(kind));
    QCOMPARE(target.forumId, forumId);
    QCOMPARE(target.postId, postId);
}

// Clicks each kind of draft in turn and checks that the right composer opens, offers the stored
// text and closes without changing the box. The last draft has an id that is no forum and must
// only bring a message.
void TestDraftBox::reopensPostAndCommentDrafts()
{
    runTask(DraftService::instance().saveDraft(QStringLiteral("forum_post"), QStringLiteral("1"),
                                               {{"title", "My post"}, {"content", "post body"}}));
    // The fixed times lie 1000 and 500 ms after the epoch, while the post above carries the real
    // time. That fixes the tiles: post 0, comment 1, stray draft 2.
    saveAt(1000, QStringLiteral("forum_comment"), QStringLiteral("1/4"), {{"content", "my reply"}});
    saveAt(500, QStringLiteral("forum_post"), QStringLiteral("nope"), {{"title", "stray"}});
    DraftBoxScreen* box = openBox();
    QVERIFY(box);
    QCOMPARE(box->tiles().size(), 3);
    // Both spies start after the first load, so a later loaded signal could only mean an unwanted
    // reload.
    QSignalSpy closedEditor(box, &DraftBoxScreen::draftEditorClosed);
    QSignalSpy loaded(box, &DraftBoxScreen::loaded);

    // One round: the tile to click, whether a reply composer is expected, the draft id it must
    // keep, and the text it must restore.
    struct Case {
        int tile;
        bool reply;
        QString draftId;
        QString restored;
    };
    for (const Case& c : {Case{0, false, QStringLiteral("1"), QStringLiteral("post body")},
                          Case{1, true, QStringLiteral("1/4"), QStringLiteral("my reply")}}) {
        QWidget* tile = box->tiles().at(c.tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(60, 20));
        QVERIFY(QTest::qWaitFor([] { return shownComposer() != nullptr; }, kWait));
        ForumPostComposeScreen* composer = shownComposer();
        QCOMPARE(composer->isReply(), c.reply);
        // The composer must go on under the same id, or its next save would create a second draft
        // instead of updating this one.
        QCOMPARE(composer->_draftId(), c.draftId);
        // The composer offers the stored text back.
        QVERIFY(QTest::qWaitFor([] { return linktest::shownAlert() != nullptr; }, kWait));
        QTest::mouseClick(linktest::buttonOf(linktest::shownAlert(), QStringLiteral("Restore")), Qt::LeftButton);
        // The text arrives only after the question is answered, so it is waited for.
        QVERIFY(QTest::qWaitFor([&] { return composer->contentField()->toPlainText() == c.restored; }, kWait));
        // Left without publishing: the box stays as it was.
        QVERIFY(QTest::qWaitFor([] { return linktest::shownAlert() == nullptr; }, kWait));
        // The restored text makes closing ask again, which is why a second alert is awaited and
        // answered with "Discard".
        QTest::mouseClick(composer->closeButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([] { return linktest::shownAlert() != nullptr; }, kWait));
        QTest::mouseClick(linktest::buttonOf(linktest::shownAlert(), QStringLiteral("Discard")), Qt::LeftButton);
        QVERIFY(closedEditor.wait(kWait));
        // The editor has closed and yet the list was not read again.
        QCOMPARE(loaded.size(), 0);
    }

    // A post draft under an id that is no forum opens nothing.
    const int before = closedEditor.size();
    QTest::mouseClick(box->tiles().at(2), Qt::LeftButton, {}, QPoint(60, 20));
    // Nothing signals that no composer will open, so the test gives one a short time to appear
    // before checking.
    QTest::qWait(100);
    QCOMPARE(shownComposer(), nullptr);
    QCOMPARE(closedEditor.size(), before);
    // The user is told why the click did nothing.
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional<QString>(QStringLiteral("This draft cannot be opened")));
}

ORVANE_TEST_MAIN(TestDraftBox)
#include "tst_features_draft_box.moc"
