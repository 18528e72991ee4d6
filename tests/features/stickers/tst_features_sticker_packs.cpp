// The user's own sticker packs against the test server: the list's failed,
// empty and filled pages, the editor's add flow (the suggested code, the full
// file name, cancelled and empty steps, the busy button, the size limit, and a
// refused or unanswered upload or sticker saying why), deleting stickers and
// the pack, and the new order after a drag.
#include "support/api_test_environment.h"
#include "support/conversation_test_fixture.h"
#include "support/prepared_file_dialogs.h"
#include "support/scenario_app.h"
#include "support/sticker_pack_page.h"
#include "support/test_images.h"

#include "route_families.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/messages/stickers/sticker_loader.h"
#include "features/stickers/sticker_pack_card.h"
#include "features/stickers/sticker_pack_create_dialog.h"
#include "features/stickers/sticker_pack_editor_screen.h"
#include "features/stickers/sticker_pack_item_row.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/text_entry_dialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// The literals compared throughout this test are English, so the language is pinned here and does
// not follow the machine's locale.
const AppLocalizations& packsEn()
{
    return AppLocalizations::forKind(AppLocalizations::Kind::En);
}

// Keeps the pack's own order, because the drag test compares these ids by position with the list
// sent to the server.
QStringList stickerIds(const StickerPack& pack)
{
    QStringList ids;
    for (const StickerItem& item : pack.stickers)
        ids.append(item.id);
    return ids;
}

} // namespace

// All tests share one server and one app window, and the packs they make stay on that server. Each
// test therefore uses a prefix of its own and finds its pack by it. The usual path is makePack,
// then openEditor, then clicks on the real widgets, checked against both the page and the requests
// the server recorded.
class TestStickerPacks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void failedLoadOffersRetry();
    void emptyPageAndCreatedPackCard();
    void addSuggestsCodeAndUploadsUnderFullName();
    void stepsThatAddNothing_data();
    void stepsThatAddNothing();
    void addIsDisabledWhileBusy();
    void oversizePictureIsRefusedUnsent();
    void refusedAddShowsTheReason_data();
    void refusedAddShowsTheReason();
    void deletingTheLastStickerLeavesTheEmptyText();
    void failedStickerDeletionSaysSo();
    void deletingThePackClosesTheEditor();
    void failedPackDeletionKeepsTheEditor();
    void reorderFollowsTheListConvention_data();
    void reorderFollowsTheListConvention();
    void draggingFirstBelowSecondSwapsThem();

private:
    // Returns null when the page does not open, no card has the prefix, or the editor is not
    // visible within 5 seconds. Callers must check it before use.
    StickerPackEditorScreen* openEditor(const QString& prefix);
    TextEntryDialog* codeDialog();

    // Declared before the app so that it is destroyed after it: members go in reverse order, and
    // the app still talks to this server while it shuts down.
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    std::unique_ptr<QTemporaryDir> m_dir;
    // A plain pointer to a page this class does not delete. It is valid from openMine until
    // cleanup() leaves the page, and null in between.
    MyStickerPacksScreen* m_mine = nullptr;
};

void TestStickerPacks::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Set before the app is opened, so the widgets are built with English text from the start.
    AppLocalizations::setCurrent(&packsEn());
    // The server has to be online before openSignedInApp, which needs it to sign in.
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1000, 720));
    QVERIFY(m_app);
    // Holds the pictures that the prepared file dialogs "pick"; the directory and its files are
    // removed with the object.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestStickerPacks::cleanupTestCase()
{
    FileDialogs::install(nullptr);
    // Sticker pictures still downloading, or waiting for their turn, end while
    // the server is up (a waiting load would otherwise stay suspended for ever).
    QTRY_VERIFY(StickerDownloadSlots::instance().running() == 0 && StickerDownloadSlots::instance().waiting() == 0);
    // The app goes first, while the server it is connected to still exists.
    m_app.reset();
    m_f.reset();
}

void TestStickerPacks::init()
{
    // The snackbar service is one instance for the whole process. A message left by an earlier
    // test could satisfy a wait for the same text, or break the check that a successful deletion
    // shows none.
    OrvaneSnackbarService::instance().resetForTests();
    // Faults are injected with a repeat count of up to 5, so some may be left over when a test
    // ends; they must not hit the next one.
    m_f->server().clearFaults();
    // Undoes the limit set by the oversize test. With -1 the uploads of the other tests go
    // through.
    m_f->server().info()["max_sticker_size"] = -1;
    // The program holds the server's document for the session: it reads the changed one again.
    QCoro::waitFor(OvApiClient::instance().server().refreshServerInfo());
}

// Qt Test runs this after a failed test as well, so it cannot assume how far the test came: the
// page may be missing, and the editor may be open or already gone.
void TestStickerPacks::cleanup()
{
    FileDialogs::install(nullptr);
    // An editor left open is closed before the route changes. After a deleted pack, editor() is
    // null and there is nothing to close.
    if (m_mine && m_mine->editor()) m_mine->editor()->closePage();
    m_app->router()->go(QStringLiteral("/account"));
    // Waiting until the list page is no longer shown makes the next openMine start from a new page
    // and not find the old one.
    QTRY_VERIFY(!packpage::shown<MyStickerPacksScreen>(*m_app));
    m_mine = nullptr;
}

// Opens the list page, then clicks the card with this prefix as a user would. The pack must exist
// on the server beforehand, since the cards show what the page loaded. The search goes by prefix
// and not by position, because packs of earlier tests are listed too.
StickerPackEditorScreen* TestStickerPacks::openEditor(const QString& prefix)
{
    m_mine = packpage::openMine(*m_app);
    if (!m_mine) return nullptr;
    for (StickerPackCard* card : m_mine->cards()) {
        if (card->pack().prefix != prefix) continue;
        QTest::mouseClick(card, Qt::LeftButton);
        // The editor does not have to be there when the click returns, so both its existence and
        // its visibility are polled.
        if (!QTest::qWaitFor([this] { return m_mine->editor() && m_mine->editor()->isVisible(); }, 5000))
            return nullptr;
        return m_mine->editor();
    }
    return nullptr;
}

// Waits up to 5 seconds for the dialog that asks for the sticker's code, which opens some time
// after the click on the add button. The result of the wait can be ignored: on a timeout the
// pointer is still null, and callers check that.
TextEntryDialog* TestStickerPacks::codeDialog()
{
    TextEntryDialog* dialog = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            dialog = packpage::shown<TextEntryDialog>(*m_app);
            return dialog != nullptr;
        },
        5000);
    return dialog;
}

void TestStickerPacks::failedLoadOffersRetry()
{
    // A reply whose "items" is no list cannot be read.
    m_f->server().onEnvelope(QStringLiteral("/sticker/created"), [](const auto&) {
        OvJson body = OvJson::object();
        body["items"] = 5;
        return ovtest::TestServer::EnvelopeReply::ok(body);
    });
    // The page has to load while the broken route is in place, so this comes before the real
    // routes are registered again.
    m_mine = packpage::openMine(*m_app);
    ovtest::registerStickerRoutes(m_f->server()); // the real routes again, their packs kept
    QVERIFY(m_mine);
    QCOMPARE(m_mine->state(), MyStickerPacksScreen::State::error);
    QCOMPARE(m_mine->errorState()->titleLabel()->text(), QStringLiteral("Failed to load, tap to retry"));
    QCOMPARE(m_mine->errorState()->retryButton()->text(), QStringLiteral("Retry"));

    QTest::mouseClick(m_mine->errorState()->retryButton(), Qt::LeftButton);
    // Both states count as a successful retry: which one follows depends on whether the server
    // holds any packs at this point.
    QTRY_VERIFY(m_mine->state() == MyStickerPacksScreen::State::empty ||
                m_mine->state() == MyStickerPacksScreen::State::content);
}

// Walks the list page from no packs to two. The exact card counts further down hold because every
// pack the server lists is deleted first.
void TestStickerPacks::emptyPageAndCreatedPackCard()
{
    // None of the user's own packs are left.
    OvApiClient& client = OvApiClient::instance();
    const QList<StickerPack> existing =
        ApiTestEnvironment::wait(
            client.stickers().getCreatedStickerPacks(packpage::signedInUid(), packpage::signedInPassword()))
            .value();
    // Deleted through the API and before the page opens, so that its first load already finds
    // nothing.
    for (const StickerPack& pack : existing)
        QVERIFY(QCoro::waitFor(
            client.stickers().deleteStickerPack(packpage::signedInUid(), packpage::signedInPassword(), pack.id)));
    m_mine = packpage::openMine(*m_app);
    QVERIFY(m_mine);
    QCOMPARE(m_mine->state(), MyStickerPacksScreen::State::empty);
    QCOMPARE(m_mine->emptyState()->titleLabel()->text(), QStringLiteral("No sticker packs"));
    QCOMPARE(m_mine->emptyCreateButton()->text(), QStringLiteral("Create sticker pack"));

    // The empty page's button creates one; the fields go out trimmed.
    QTest::mouseClick(m_mine->emptyCreateButton(), Qt::LeftButton);
    StickerPackCreateDialog* dialog = nullptr;
    // The assignment sits inside the polled condition, so the dialog found by the last try is the
    // one kept.
    QTRY_VERIFY((dialog = packpage::shown<StickerPackCreateDialog>(*m_app)) != nullptr);
    dialog->nameField()->setText(QStringLiteral("  Cards "));
    dialog->prefixField()->setText(QStringLiteral(" cards"));
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    QTRY_COMPARE(m_mine->state(), MyStickerPacksScreen::State::content);
    // The request log is not cleared here, and the loop overwrites the value on each match, so the
    // newest create request wins over older ones.
    OvJson sent;
    for (const auto& request : m_f->server().requests()) {
        if (request.path == u"/sticker/pack/create") sent = request.inner;
    }
    QCOMPARE(fromStd(sent["name"].get<std::string>()), QStringLiteral("Cards"));
    QCOMPARE(fromStd(sent["prefix"].get<std::string>()), QStringLiteral("cards"));
    // The description was left blank, yet the key must be in the request as an empty string;
    // reading a missing one as a string would throw.
    QCOMPARE(fromStd(sent["description"].get<std::string>()), QString());
    QCOMPARE(m_mine->cards().size(), 1);
    StickerPackCard* card = m_mine->cards().first();
    QCOMPARE(card->nameLabel()->text(), QStringLiteral("Cards"));
    QCOMPARE(card->subtitleLabel()->text(), QStringLiteral("0 stickers  :cards:"));

    // Cancel creates nothing.
    const int creates = m_f->server().requestCount(QStringLiteral("/sticker/pack/create"));
    // With a pack present the page is in its content state, so the dialog is opened from the
    // page's add button this time.
    QTest::mouseClick(m_mine->addButton(), Qt::LeftButton);
    QTRY_VERIFY((dialog = packpage::shown<StickerPackCreateDialog>(*m_app)) != nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(!packpage::shown<StickerPackCreateDialog>(*m_app));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/sticker/pack/create")), creates);

    // A pack with stickers counts them.
    QVERIFY(packpage::makePack(QStringLiteral("Two"), QStringLiteral("two"),
                               {QStringLiteral("one"), QStringLiteral("two")}));
    // This pack was not made through the page, so the page has to be told to load again before it
    // can show it.
    QVERIFY(QMetaObject::invokeMethod(m_mine, [this] { m_mine->load(); }));
    QTRY_COMPARE(m_mine->cards().size(), 2);
    QCOMPARE(m_mine->cards().at(1)->subtitleLabel()->text(), QStringLiteral("2 stickers  :two:"));
}

// Follows one sticker from the picked file to its row. Three names are kept apart: the full file
// name goes to the upload, a code derived from it is suggested in the dialog, and the code the
// user confirms becomes the slug.
void TestStickerPacks::addSuggestsCodeAndUploadsUnderFullName()
{
    QVERIFY(packpage::makePack(QStringLiteral("Cats"), QStringLiteral("mycats"), {}));
    StickerPackEditorScreen* editor = openEditor(QStringLiteral("mycats"));
    QVERIFY(editor);
    QCOMPARE(editor->countLabel()->text(), QStringLiteral("0 stickers"));
    // The name has a space and two dots on purpose. The suggestion ends at the first dot and turns
    // the space into a hyphen, giving "Happy-Cat", while the upload must keep "Happy
    // Cat.final.gif" whole.
    const QString path = m_dir->filePath(QStringLiteral("Happy Cat.final.gif"));
    QVERIFY(packpage::writeFile(path, packpage::gifBytes()));
    auto pick = PreparedFileDialogs::install(path);
    // Leaves just this add's requests in the log for the loop below.
    m_f->server().clearRequests();

    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    TextEntryDialog* dialog = codeDialog();
    QVERIFY(dialog);
    QCOMPARE(pick->openExtensions.value(0), (QStringList{"png", "jpg", "jpeg", "gif", "bmp", "svg", "tgs"}));
    QCOMPARE(dialog->lineEdit()->text(), QStringLiteral("Happy-Cat"));
    // This server takes lower-case slugs only; the code is the user's to change.
    dialog->lineEdit()->setText(QStringLiteral(" happy_cat "));
    // The spy is attached before the key press, so a quick finish cannot be missed.
    QSignalSpy finished(editor, &StickerPackEditorScreen::addFinished);
    // Return in the line edit must confirm the dialog just as its button does. The spaces around
    // the code are there to be trimmed: " happy_cat " is sent as "happy_cat".
    QTest::keyClick(dialog->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!editor->isBusy());

    QString uploadedName;
    QString slug;
    for (const auto& request : m_f->server().requests()) {
        if (request.path == u"/sticker/upload") uploadedName = fromStd(request.inner["filename"].get<std::string>());
        if (request.path == u"/sticker/item/create") slug = fromStd(request.inner["slug"].get<std::string>());
    }
    QCOMPARE(uploadedName, QStringLiteral("Happy Cat.final.gif"));
    QCOMPARE(slug, QStringLiteral("happy_cat"));
    QCOMPARE(editor->rows().size(), 1);
    QCOMPARE(editor->rows().first()->nameLabel()->text(), QStringLiteral("happy_cat"));
    // A sticker's full code joins the pack's prefix and the slug with a plus sign between colons.
    QCOMPARE(editor->rows().first()->codeLabel()->text(), QStringLiteral(":mycats+happy_cat:"));
    QCOMPARE(editor->countLabel()->text(), QStringLiteral("1 stickers"));
    QVERIFY(!editor->emptyLabel()->isVisible());
}

void TestStickerPacks::stepsThatAddNothing_data()
{
    // Each row stops the flow at a different step. Without a picked file no code dialog opens, so
    // that row has to use step 0.
    QTest::addColumn<bool>("picked");
    QTest::addColumn<int>("codeStep"); // 0 no dialog, 1 Cancel, 2 an emptied code
    QTest::newRow("file dialog cancelled") << false << 0;
    QTest::newRow("code dialog cancelled") << true << 1;
    QTest::newRow("empty code") << true << 2;
}

void TestStickerPacks::stepsThatAddNothing()
{
    QFETCH(bool, picked);
    QFETCH(int, codeStep);
    // The function runs once per data row against the same server, so the counter gives each run
    // its own prefix: none1, none2, none3.
    static int round = 0;
    const QString prefix = QStringLiteral("none%1").arg(++round);
    QVERIFY(packpage::makePack(QStringLiteral("Nothing"), prefix, {}));
    StickerPackEditorScreen* editor = openEditor(prefix);
    QVERIFY(editor);
    const QString path = m_dir->filePath(QStringLiteral("wave.gif"));
    QVERIFY(packpage::writeFile(path, packpage::gifBytes()));
    // An empty optional makes the prepared dialog answer as if the user had cancelled it.
    auto pick = PreparedFileDialogs::install(picked ? std::optional<QString>(path) : std::nullopt);
    // Records any change, so even a brief switch to busy and back would be noticed at the end.
    QSignalSpy busy(editor, &StickerPackEditorScreen::busyChanged);
    const int uploads = m_f->server().requestCount(QStringLiteral("/sticker/upload"));

    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    // Waits until the file dialog was really asked for; otherwise the checks that nothing happened
    // could pass before the flow had begun.
    QTRY_COMPARE(pick->opened, 1);
    if (codeStep > 0) {
        TextEntryDialog* dialog = codeDialog();
        QVERIFY(dialog);
        if (codeStep == 1) {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        } else {
            dialog->lineEdit()->setText(QStringLiteral("   "));
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        }
        QTRY_VERIFY(!packpage::shown<TextEntryDialog>(*m_app));
    }
    // Lets events that are already queued run, so that a late upload or busy change has a chance
    // to show before the checks for their absence.
    QCoreApplication::processEvents();
    QVERIFY(busy.isEmpty());
    QVERIFY(editor->addButton()->isEnabled());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/sticker/upload")), uploads);
    QCOMPARE(editor->rows().size(), 0);
}

void TestStickerPacks::addIsDisabledWhileBusy()
{
    QVERIFY(packpage::makePack(QStringLiteral("Busy"), QStringLiteral("busy"), {}));
    StickerPackEditorScreen* editor = openEditor(QStringLiteral("busy"));
    QVERIFY(editor);
    const QString path = m_dir->filePath(QStringLiteral("slow.gif"));
    QVERIFY(packpage::writeFile(path, packpage::gifBytes()));
    auto pick = PreparedFileDialogs::install(path);
    ovtest::TestServer::Fault slow;
    // Holds the upload's reply back for 300 ms, which leaves time to see the busy state before it
    // ends.
    slow.delayMs = 300;
    m_f->server().injectFault(QStringLiteral("/sticker/upload"), slow);

    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    TextEntryDialog* dialog = codeDialog();
    QVERIFY(dialog);
    QSignalSpy finished(editor, &StickerPackEditorScreen::addFinished);
    // The suggested code is confirmed unchanged.
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(editor->isBusy());
    QVERIFY(!editor->addButton()->isEnabled());
    QVERIFY(editor->findChild<QWidget*>(QStringLiteral("stickerPackAddSpinner"))->isVisible());
    QTest::mouseClick(editor->addButton(), Qt::LeftButton); // a disabled button ignores it
    // Still 1 from the first click: the second one opened no further file dialog.
    QCOMPARE(pick->opened, 1);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(editor->addButton()->isEnabled());
    QCOMPARE(editor->rows().size(), 1);
}

// Checks both sides of the limit with the same file. One byte over, the picture is refused before
// the code dialog and before any upload; at exactly the limit it is added.
void TestStickerPacks::oversizePictureIsRefusedUnsent()
{
    QVERIFY(packpage::makePack(QStringLiteral("Large"), QStringLiteral("large"), {}));
    StickerPackEditorScreen* editor = openEditor(QStringLiteral("large"));
    QVERIFY(editor);
    const QByteArray png = ovtest::pngBytes(64, 64, Qt::red);
    // One byte less than the file, the smallest excess possible.
    m_f->server().info()["max_sticker_size"] = png.size() - 1;
    QCoro::waitFor(OvApiClient::instance().server().refreshServerInfo());
    const QString path = m_dir->filePath(QStringLiteral("big.png"));
    QVERIFY(packpage::writeFile(path, png));
    PreparedFileDialogs::install(path);
    const int uploads = m_f->server().requestCount(QStringLiteral("/sticker/upload"));
    QSignalSpy busy(editor, &StickerPackEditorScreen::busyChanged);

    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    QTRY_COMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
                 QStringLiteral("Sticker exceeds the maximum size"));
    // The size is checked between the two dialogs, so the user is not asked for a code that could
    // not be used.
    QVERIFY(!packpage::shown<TextEntryDialog>(*m_app));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/sticker/upload")), uploads);
    QVERIFY(busy.isEmpty());

    // Exactly at the limit it goes through.
    m_f->server().info()["max_sticker_size"] = png.size();
    QCoro::waitFor(OvApiClient::instance().server().refreshServerInfo());
    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    TextEntryDialog* dialog = codeDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->lineEdit()->text(), QStringLiteral("big"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(editor->rows().size(), 1);
}

void TestStickerPacks::refusedAddShowsTheReason_data()
{
    // An empty code means the suggested one is kept. "rows" is the number of stickers both before
    // and after the attempt, since a refused add must not change the list.
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("unanswered");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("rows");
    // The upload refuses a file that is no picture; nothing is created.
    QTest::newRow("no picture") << "text" << false << QString() << false << "Sticker type is not supported" << 0;
    // The upload is taken, the sticker itself refused: its code, then a code the pack has.
    QTest::newRow("code refused") << "codes" << true << "Wave-Cat" << false << "Request parameters are invalid" << 1;
    QTest::newRow("code taken") << "taken" << true << "only" << false << "Resource conflict" << 1;
    QTest::newRow("no answer") << "quiet" << true << QString() << true << "Operation failed, please retry" << 0;
}

void TestStickerPacks::refusedAddShowsTheReason()
{
    QFETCH(QString, prefix);
    QFETCH(bool, picture);
    QFETCH(QString, code);
    QFETCH(bool, unanswered);
    QFETCH(QString, message);
    QFETCH(int, rows);
    // The prefix serves as the pack's name too. Rows that expect one sticker start with "only",
    // which is the very code the "code taken" row tries to use again.
    QVERIFY(packpage::makePack(prefix, prefix, rows > 0 ? QStringList{QStringLiteral("only")} : QStringList()));
    StickerPackEditorScreen* editor = openEditor(prefix);
    QVERIFY(editor);
    QCOMPARE(editor->rows().size(), rows);
    // The words are saved under a .png name, so the file gets through the picking step and it is
    // the upload that refuses its content.
    const QString path = m_dir->filePath(picture ? QStringLiteral("wave.gif") : QStringLiteral("notes.png"));
    QVERIFY(packpage::writeFile(path, picture ? packpage::gifBytes() : QByteArray("just some words, no picture")));
    PreparedFileDialogs::install(path);
    if (unanswered) {
        ovtest::TestServer::Fault dropped;
        dropped.dropConnection = true;
        dropped.times = 5; // a retry of the transport fails as well
        m_f->server().injectFault(QStringLiteral("/sticker/upload"), dropped);
    }
    // Read after makePack, so that requests from preparing the pack are not counted as part of the
    // add.
    const int creates = m_f->server().requestCount(QStringLiteral("/sticker/item/create"));

    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    TextEntryDialog* dialog = codeDialog();
    QVERIFY(dialog);
    if (!code.isEmpty()) dialog->lineEdit()->setText(code);
    QSignalSpy finished(editor, &StickerPackEditorScreen::addFinished);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Longer than the usual 5 seconds, because an unanswered upload may be retried before the add
    // gives up.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), message);
    // In this table the rows with a code are the ones whose upload succeeds, so they send one
    // create request. The rows without a code fail at the upload and send none.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/sticker/item/create")), creates + (code.isEmpty() ? 0 : 1));
    QCOMPARE(editor->rows().size(), rows);
    QVERIFY(!editor->isBusy());
}

void TestStickerPacks::deletingTheLastStickerLeavesTheEmptyText()
{
    QVERIFY(packpage::makePack(QStringLiteral("Last"), QStringLiteral("last"), {QStringLiteral("only")}));
    StickerPackEditorScreen* editor = openEditor(QStringLiteral("last"));
    QVERIFY(editor);
    QCOMPARE(editor->rows().size(), 1);
    QCOMPARE(editor->countLabel()->text(), QStringLiteral("1 stickers"));
    QVERIFY(!editor->emptyLabel()->isVisible());

    QTest::mouseClick(editor->rows().first()->deleteButton(), Qt::LeftButton);
    QTRY_COMPARE(editor->rows().size(), 0);
    QCOMPARE(editor->countLabel()->text(), QStringLiteral("0 stickers"));
    QVERIFY(editor->emptyLabel()->isVisible());
    QCOMPARE(editor->emptyLabel()->text(), QStringLiteral("No sticker packs"));
    // A successful deletion is silent. This relies on init() having cleared the message of the
    // test before.
    QVERIFY(!OrvaneSnackbarService::instance().message());
}

void TestStickerPacks::failedStickerDeletionSaysSo()
{
    QVERIFY(packpage::makePack(QStringLiteral("Fails"), QStringLiteral("fails"), {QStringLiteral("stays")}));
    StickerPackEditorScreen* editor = openEditor(QStringLiteral("fails"));
    QVERIFY(editor);
    ovtest::TestServer::Fault refused;
    refused.dropConnection = true;
    refused.times = 5; // a retry of the transport fails as well
    m_f->server().injectFault(QStringLiteral("/sticker/item/delete"), refused);

    QTest::mouseClick(editor->rows().first()->deleteButton(), Qt::LeftButton);
    QTRY_COMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
                 QStringLiteral("Failed to delete sticker"));
    // The row must stay, because the server still has the sticker.
    QCOMPARE(editor->rows().size(), 1);
}

void TestStickerPacks::deletingThePackClosesTheEditor()
{
    QVERIFY(packpage::makePack(QStringLiteral("Gone"), QStringLiteral("gone"), {QStringLiteral("bye")}));
    StickerPackEditorScreen* editor = openEditor(QStringLiteral("gone"));
    QVERIFY(editor);
    // The editor is destroyed when it closes, so a plain pointer would dangle. The QPointer turns
    // null at that moment, which is what the wait below looks for.
    QPointer<StickerPackEditorScreen> guarded(editor);

    QTest::mouseClick(editor->deletePackButton(), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = packpage::shown<OrvaneAlertDialog>(*m_app)) != nullptr);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Delete pack"));
    QCOMPARE(dialog->actionButtons().size(), 2);
    QCOMPARE(dialog->actionButtons().at(0)->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog->actionButtons().at(1)->text(), QStringLiteral("Delete pack"));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);

    QTRY_VERIFY(!guarded);
    // Packs of other tests may or may not remain, so the expected state is worked out from the
    // page's own list on each try.
    QTRY_COMPARE(m_mine->state(),
                 m_mine->packs().isEmpty() ? MyStickerPacksScreen::State::empty : MyStickerPacksScreen::State::content);
    QTRY_VERIFY(std::none_of(m_mine->packs().begin(), m_mine->packs().end(),
                             [](const StickerPack& pack) { return pack.prefix == u"gone"; }));
    // Asks the server as well, so that a card merely removed from the page would not pass.
    QVERIFY(!packpage::createdPack(QStringLiteral("gone")));
}

void TestStickerPacks::failedPackDeletionKeepsTheEditor()
{
    QVERIFY(packpage::makePack(QStringLiteral("Kept"), QStringLiteral("kept"), {}));
    StickerPackEditorScreen* editor = openEditor(QStringLiteral("kept"));
    QVERIFY(editor);
    ovtest::TestServer::Fault refused;
    refused.dropConnection = true;
    refused.times = 5; // a retry of the transport fails as well
    // Set before the cancelled attempt, which sends no request and so leaves the fault in place
    // for the confirmed one.
    m_f->server().injectFault(QStringLiteral("/sticker/pack/delete"), refused);

    // Cancel first: nothing is sent.
    const int deletes = m_f->server().requestCount(QStringLiteral("/sticker/pack/delete"));
    QTest::mouseClick(editor->deletePackButton(), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = packpage::shown<OrvaneAlertDialog>(*m_app)) != nullptr);
    QTest::mouseClick(dialog->actionButtons().at(0), Qt::LeftButton);
    QTRY_VERIFY(!packpage::shown<OrvaneAlertDialog>(*m_app));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/sticker/pack/delete")), deletes);

    QTest::mouseClick(editor->deletePackButton(), Qt::LeftButton);
    // Confirming is asked for again after a cancel, so a second dialog has to be found.
    QTRY_VERIFY((dialog = packpage::shown<OrvaneAlertDialog>(*m_app)) != nullptr);
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
                 QStringLiteral("Failed to delete pack"));
    QVERIFY(editor->isVisible());
    QVERIFY(!editor->isClosed());
}

void TestStickerPacks::reorderFollowsTheListConvention_data()
{
    // newIndex is the gap to drop into, counted before the item is taken out. Moving down, the
    // item therefore lands at newIndex - 1: from a, b, c, the move 0 to 2 puts a in front of c and
    // gives b, a, c, and 0 to 3 puts it last. Moving up needs no such shift: 2 to 0 gives c, a, b.
    QTest::addColumn<int>("oldIndex");
    QTest::addColumn<int>("newIndex");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("first below second") << 0 << 2 << QStringList{"b", "a", "c"};
    QTest::newRow("first to the end") << 0 << 3 << QStringList{"b", "c", "a"};
    QTest::newRow("last to the top") << 2 << 0 << QStringList{"c", "a", "b"};
    QTest::newRow("middle up one") << 1 << 0 << QStringList{"b", "a", "c"};
}

void TestStickerPacks::reorderFollowsTheListConvention()
{
    QFETCH(int, oldIndex);
    QFETCH(int, newIndex);
    QFETCH(QStringList, order);
    // One new prefix per data row, since the packs of the earlier rows are still on the server.
    static int round = 0;
    const QString prefix = QStringLiteral("order%1").arg(++round);
    const std::optional<StickerPack> pack = packpage::makePack(QStringLiteral("Order"), prefix, {"a", "b", "c"});
    QVERIFY(pack);
    StickerPackEditorScreen* editor = openEditor(prefix);
    QVERIFY(editor);
    const int sent = m_f->server().requestCount(QStringLiteral("/sticker/item/reorder"));

    // Called directly to test the index rule without a drag. The rows are compared right
    // afterwards with no wait, so the page must show the new order before the server has answered.
    editor->reorder(oldIndex, newIndex);
    QStringList shown;
    for (StickerPackItemRow* row : editor->rows())
        shown.append(row->item().slug);
    QCOMPARE(shown, order);
    QTRY_COMPARE(m_f->server().requestCount(QStringLiteral("/sticker/item/reorder")), sent + 1);
    // Read back from the server, to prove that the order was stored and not just shown.
    const std::optional<StickerPack> stored = packpage::createdPack(prefix);
    QVERIFY(stored);
    QStringList slugs;
    for (const StickerItem& item : stored->stickers)
        slugs.append(item.slug);
    QCOMPARE(slugs, order);
}

void TestStickerPacks::draggingFirstBelowSecondSwapsThem()
{
    const std::optional<StickerPack> pack =
        packpage::makePack(QStringLiteral("Drag"), QStringLiteral("drag"), {"first", "second"});
    QVERIFY(pack);
    // The ids in their original order; the request after the drag must carry the same two
    // reversed.
    const QStringList before = stickerIds(*pack);
    StickerPackEditorScreen* editor = openEditor(QStringLiteral("drag"));
    QVERIFY(editor);
    // Waits for the layout. Until the second row has moved below the first, their positions say
    // nothing about the distance to drag.
    QTRY_VERIFY(editor->rows().size() == 2 && editor->rows().at(1)->y() > 0);
    StickerPackItemRow* first = editor->rows().at(0);
    StickerPackItemRow* second = editor->rows().at(1);
    m_f->server().clearRequests();

    // Taken by its middle and let go a little below the middle of the second card.
    const QPoint grab(first->width() / 3, first->height() / 2);
    // The distance between the two middles plus 10 pixels. With middles at 40 and 120, for
    // example, it is 90, which ends just past the second card's middle.
    const int travel = second->geometry().center().y() - first->geometry().center().y() + 10;
    QTest::mousePress(first, Qt::LeftButton, {}, grab);
    // Positions are relative to the card, which moves along with the pointer once lifted, so each
    // step passes just the increment. With a travel of 90 the four moves are 22, 23, 22 and 23.
    // Taking differences of rounded totals makes them add up to exactly 90.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(first, grab + QPoint(0, travel * step / 4 - (step > 1 ? travel * (step - 1) / 4 : 0)));
    // Makes sure the moves started a drag, so that the release below is a drop and not a click.
    QVERIFY(first->isLifted());
    // The same point on the card as at the press, so the release adds no movement of its own.
    QTest::mouseRelease(first, Qt::LeftButton, {}, grab);

    QTRY_COMPARE(m_f->server().requestCount(QStringLiteral("/sticker/item/reorder")), 1);
    // The request carries the ids of all the pack's stickers in their new order, not a pair of
    // indexes.
    OvJson sentIds;
    for (const auto& request : m_f->server().requests()) {
        if (request.path == u"/sticker/item/reorder") sentIds = request.inner["sticker_ids"];
    }
    QStringList sent;
    for (const OvJson& id : sentIds)
        sent.append(fromStd(id.get<std::string>()));
    QCOMPARE(sent, (QStringList{before.at(1), before.at(0)}));
    // The rows are fetched again, because the order has changed since "first" and "second" were
    // taken.
    QCOMPARE(editor->rows().at(0)->item().slug, QStringLiteral("second"));
    QCOMPARE(editor->rows().at(1)->item().slug, QStringLiteral("first"));
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output for it has to be included at the
// end, after the class is defined.
ORVANE_TEST_MAIN(TestStickerPacks)
#include "tst_features_sticker_packs.moc"
