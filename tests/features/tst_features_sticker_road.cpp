// Stickers over the composed program with two accounts: alice, who collected
// the "cats" pack, opens the composer's panel on its Emoji tab, picks a
// sticker with the pointer (the code lands in the field and the panel stays
// open), completes a second one from a typed ":ca" and sends; after a restart
// signed in as bob the message shows both stickers drawn. With ORVANE_SHOT_DIR
// set the frames are saved there.
#include "support/conversation_road.h"
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "base/app_localizations.h"
#include "chat/message_sync_service.h"
#include "features/app_composition.h"
#include "features/conversation/attachment_panel.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/messages/stickers/recent_stickers.h"
#include "features/messages/stickers/sticker_image.h"
#include "features/messages/stickers/sticker_inline_store.h"
#include "features/stickers/sticker_input_helper.h"
#include "features/stickers/sticker_picker_enhanced.h"
#include "features/stickers/sticker_tile.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"

#include <QLoggingCategory>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

namespace {
constexpr char kCatsPack[] = "1001"; // the test server's seeded "cats" pack: wave, sleep, hungry
// Built up in two steps by alicePicksFromThePanelAndSends: "look " is typed, a pick adds
// ":cats+wave:", then the typed " :ca" is completed to " :cats+sleep:". Both the field and the
// message bob gets are compared with it exactly, so the single spaces count.
const QString kSent = QStringLiteral("look :cats+wave: :cats+sleep:");
} // namespace

// The two road slots depend on each other and run in the order declared: the first sends the
// message and keeps its id, the second looks for that id after signing in as bob in the same
// process.
class TestStickerRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void alicePicksFromThePanelAndSends();
    void bobSeesTheStickersDrawn();

private:
    void openApp(const QString& room);
    // Looked up on each call, so it follows m_app when openApp replaces it. Pointers taken from it
    // die with that app.
    ChatDetailScreen* chat() const { return scenario::visibleChat(*m_app); }
    void clickTab(QTabBar* tabs, const QString& title);

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    wspeer::Peer m_bob;
    // Stays at -1 until bob's peer has received the message; bobSeesTheStickersDrawn stops at once
    // unless it is positive.
    qint64 m_sentMid = -1;
};

void TestStickerRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    // Bob listens as a bare peer before alice sends anything, so the push of her message can be
    // awaited there without a second app.
    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));
    scenario::quietFirstRunPrompts();
    // Empties the stored recents and makes the running instance read them again; the "Recent" tab
    // is later expected to hold exactly the one sticker picked here.
    SettingsService::instance().setValue(RecentStickers::kStoreKey, QString());
    RecentStickers::instance().refresh();
    // The pack has to be owned before the app opens, as the picker's "Packs" tab and the ":ca"
    // suggestions are both checked for its three stickers.
    QVERIFY(QCoro::waitFor(OvApiClient::instance().stickers().setStickerOwnership(
        m_f->uid(), QString::fromLatin1(SessionFixture::kAlicePassword), QString::fromLatin1(kCatsPack), true)));
    composeApplication();
    openApp(m_f->bobRoom());
}

void TestStickerRoad::cleanupTestCase()
{
    // The app goes first, while the fixture with the server it talks to is still alive.
    m_app.reset();
    m_f.reset();
}

void TestStickerRoad::openApp(const QString& room)
{
    // An assignment builds the new app before the old one is destroyed, which is why the restart
    // as bob resets m_app itself beforehand.
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    QVERIFY(scenario::openConversation(*m_app, room));
}

void TestStickerRoad::clickTab(QTabBar* tabs, const QString& title)
{
    // Tabs are found by their visible text, so the titles passed in rely on the English strings
    // set in initTestCase. A title that is not there is recorded as a failure.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no tab ") + title));
}

void TestStickerRoad::alicePicksFromThePanelAndSends()
{
    ChatInputBar* bar = chat()->inputBar();
    QTest::mouseClick(bar->leadingButton(), Qt::LeftButton);
    AttachmentPanel* panel = bar->attachmentPanel();
    QTRY_VERIFY(panel->isVisible());
    clickTab(panel->tabBar(), QStringLiteral("Emoji"));
    // The picker may not exist until the Emoji tab is chosen, so the pointer is tested before its
    // visibility and fetched for use afterwards.
    QTRY_VERIFY(panel->stickerPicker() && panel->stickerPicker()->isVisible());
    StickerPickerEnhanced* picker = panel->stickerPicker();
    QVERIFY(picker->tabBar()); // "chatStickerRecentTab" is on by default
    clickTab(picker->tabBar(), QStringLiteral("Packs"));
    QTRY_COMPARE(picker->stickerTiles().size(), 3);
    QTRY_VERIFY(picker->stickerTiles().at(0)->image()->phase() == StickerImage::Phase::shown);
    ovtest::saveShot(*m_app, QStringLiteral("sticker-road-packs"));

    // A pick goes into the field at the caret; nothing is sent, the panel stays.
    QTest::keyClicks(bar->field(), QStringLiteral("look "));
    QTest::mouseClick(picker->stickerTiles().at(0), Qt::LeftButton);
    // Compared without waiting: the pick has to change the field within the click itself.
    QCOMPARE(bar->field()->toPlainText(), QStringLiteral("look :cats+wave:"));
    QVERIFY(panel->isVisible());

    clickTab(picker->tabBar(), QStringLiteral("Recent"));
    QTRY_COMPARE(picker->recentTiles().size(), 1);
    QTRY_VERIFY(picker->recentTiles().at(0)->image()->phase() == StickerImage::Phase::shown);
    ovtest::saveShot(*m_app, QStringLiteral("sticker-road-recent"));

    // The second one typed: ":ca" offers the pack's stickers above the field.
    bar->field()->setFocus();
    QTRY_VERIFY(bar->field()->hasFocus());
    // The leading space parts the new code from the closing colon of the first one: the field now
    // reads "look :cats+wave: :ca".
    QTest::keyClicks(bar->field(), QStringLiteral(" :ca"));
    StickerInputHelper* helper = bar->stickerHelper();
    QTRY_VERIFY(helper->suggestionsShown());
    QCOMPARE(helper->overlay()->tiles().size(), 3);
    QTRY_VERIFY(helper->overlay()->tiles().at(1)->image()->phase() == StickerImage::Phase::shown);
    ovtest::saveShot(*m_app, QStringLiteral("sticker-road-autocomplete"));
    // Tile 1 is "sleep", the second sticker of the pack. The pick replaces the typed ":ca" instead
    // of adding to it, which gives kSent.
    QTest::mouseClick(helper->overlay()->tiles().at(1), Qt::LeftButton);
    QCOMPARE(bar->field()->toPlainText(), kSent);
    QTRY_VERIFY(!helper->suggestionsShown());

    QTest::keyClick(bar->field(), Qt::Key_Return);
    const std::optional<OvJson> pushed = m_bob.waitForMessage(kSent);
    QVERIFY2(pushed, "bob did not get the sticker message");
    m_sentMid = pushed->at("mid").get<qint64>();
}

void TestStickerRoad::bobSeesTheStickersDrawn()
{
    QVERIFY(m_sentMid > 0);
    // The program started again, signed in as bob.
    m_app.reset();
    // The singletons outlive the app, so alice's session and cached data are cleared by hand
    // before bob logs in. The session, the chat data and the socket are then brought up in that
    // order, ahead of the window.
    m_f->sessions.end();
    ChatDataService::instance().resetForTests();
    StickerInlineStore::instance().clear();
    AuthState::instance().resetForTests(&m_f->session.clock);
    // The task yields an error if there is one; no value means the login went through.
    QVERIFY(!runTask(AuthState::instance().login(QStringLiteral("bob"), QStringLiteral("peer-password"))).has_value());
    m_f->beginSession();
    QCoro::waitFor(ChatDataService::instance().init());
    QVERIFY(QCoro::waitFor(m_f->socket().connect()));
    // Seen from bob's side the conversation is named after the other user: "U" followed by alice's
    // uid.
    openApp(QStringLiteral("U") + QString::number(m_f->uid()));

    MessageListView* list = chat()->messageList();
    int row = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const MessageListModel* model = list->listModel();
            // Run again on each poll, since the history may still be arriving; the search goes by
            // message id, not by text.
            for (int r = model->rowCount() - 1; r >= 0; --r) {
                if (model->messageAt(r).mid == m_sentMid) row = r;
            }
            return row >= 0;
        }(),
        10000);
    // The row is brought into view so that it gets painted; the wait for the cached bubble below
    // counts on that.
    list->scrollTo(list->listModel()->index(row));
    auto& painter = dynamic_cast<BubbleRowPainter&>(list->rowPainter());
    const QString key = list->listModel()->keyAt(row);
    QTRY_VERIFY(painter.cachedBubble(key));
    // The text must have been recognised as holding stickers, not laid out as plain text with the
    // codes spelled out.
    QCOMPARE(painter.cachedBubble(key)->content(), MessageBubble::Content::stickerText);
    StickerInlineStore& store = StickerInlineStore::instance();
    for (const QString& code : {QStringLiteral("cats+wave"), QStringLiteral("cats+sleep")}) {
        // Ready is awaited first, then a picture at the asked size, which may still be null for a
        // moment.
        QTRY_COMPARE(store.state(code), StickerState::ready);
        QTRY_VERIFY(!store.picture(code, QSize(64, 64)).isNull());
    }
    list->viewport()->update();
    QTest::qWait(100); // one more frame with the pictures in
    ovtest::saveShot(*m_app, QStringLiteral("sticker-road-bob"));
}

ORVANE_TEST_MAIN(TestStickerRoad)
#include "tst_features_sticker_road.moc"
