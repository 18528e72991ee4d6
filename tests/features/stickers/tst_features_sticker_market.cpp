// The sticker market page against the test server: the search waits for the
// typing to stop, Enter and the clear button load at once, an unmatched search
// and its clearing, a late answer of an older search, the failed page and its
// retry, the sort order, the preview strip of a card, adding and removing a
// pack (the server's collection and the picker's collection follow), dragging
// a pack of the collection to another place and a refused reorder, and the
// page while signed out.
#include "support/api_test_environment.h"
#include "support/chat_data_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/messages/stickers/recent_stickers.h"
#include "features/messages/stickers/sticker_image.h"
#include "features/stickers/marketplace_pack_card.h"
#include "features/stickers/owned_pack_card.h"
#include "features/stickers/owned_pack_list.h"
#include "features/stickers/sticker_marketplace_screen.h"
#include "session/auth_state.h"
#include "ui/elided_label.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/kit_button.h"
#include "ui/kit_icon.h"
#include "ui/ov_search_field.h"
#include "ui/pull_to_refresh.h"
#include "ui/text_controller.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QWheelEvent>

namespace {

// Path of the pack list request; the tests count its requests and inject faults on it.
const QString kMarket = QStringLiteral("/sticker/market");
// The seeded market packs: 3, 2 and 1 stickers, most used first.
const QString kCats = QStringLiteral("1001");
const QString kBlobs = QStringLiteral("1002");
const QString kLight = QStringLiteral("1003");

// Keeps the screen's order, so a comparison with this list checks the sorting as well as the
// content.
QStringList marketNames(const StickerMarketplaceScreen& screen)
{
    QStringList names;
    for (const StickerPack& pack : screen.marketPacks())
        names << pack.name;
    return names;
}

// Reads the cards of the collection page, that is, the order on show. During a reorder it can
// differ from the server's, which serverCollection() gives.
QStringList ownedIds(const StickerMarketplaceScreen& screen)
{
    QStringList ids;
    for (OwnedPackCard* card : screen.ownedCards())
        ids << card->pack().id;
    return ids;
}

// Serves both the server's answer and the picker's collection, so the two can be compared with the
// same expected list.
QStringList idsOf(const QList<OwnedStickerPack>& packs)
{
    QStringList ids;
    for (const OwnedStickerPack& owned : packs)
        ids << owned.packId;
    return ids;
}

// Null when no card has the pack. Look the card up again after a reload rather than keep the
// pointer from before it.
MarketplacePackCard* cardOf(const StickerMarketplaceScreen& screen, const QString& packId)
{
    for (MarketplacePackCard* card : screen.marketCards()) {
        if (card->pack().id == packId) return card;
    }
    return nullptr;
}

// A drag of a widget with the left button, in steps, by dy pixels.
void dragBy(QWidget* handle, int dy)
{
    // The pointer moves on the screen; the handle moves with the card under it.
    const QPointF start = handle->mapToGlobal(QPointF(handle->rect().center()));
    // The local position is worked out anew for each event, because an earlier move may have
    // shifted the handle.
    const auto send = [handle](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, handle->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    // Four equal moves end exactly at dy: 100 gives 25, 50, 75 and 100. Dividing by 4.0 keeps the
    // fractions of a short drag, so 5 gives 1.25, 2.5, 3.75 and 5.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, start + QPointF(0, dy * step / 4.0), Qt::LeftButton);
    // On release the button is no longer among those held, hence NoButton for the state.
    send(QEvent::MouseButtonRelease, start + QPointF(0, dy), Qt::NoButton);
}

} // namespace

// Each test, and each data row, gets its own server session from init() and usually opens the page
// with openScreen(). An action is then checked on up to three sides: what the page shows, what the
// server was asked or now holds, and what MyStickerPacks, the picker's collection, has.
class TestFeaturesStickerMarket : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Sets English once for the whole run, since the tests compare button, tooltip and title texts
    // literally.
    void initTestCase();
    void init();
    void cleanup();
    void typingWaitsForThePauseAndEnterLoadsAtOnce();
    void unmatchedSearchAndClearing();
    void lateAnswerOfAnOlderSearchIsDropped();
    void failedLoadOffersRetry();
    void sortButtonFlipsTheOrder();
    void previewStrip_data();
    void previewStrip();
    void addThenRemoveChangesBothCollections();
    void draggingAPackReordersTheCollection();
    void refusedReorderReloadsTheServerOrder();
    void signedOutBrowsesOnly();
    void pullingReloads_data();
    void pullingReloads();

private:
    std::unique_ptr<StickerMarketplaceScreen> openScreen();
    static bool waitLoaded(StickerMarketplaceScreen& screen);
    QList<OwnedStickerPack> serverCollection();
    QUrlQuery lastMarketQuery() const;

    std::unique_ptr<chatdata::Fixture> m_f;
};

void TestFeaturesStickerMarket::initTestCase()
{
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

// Builds a new fixture before every test and data row, so packs added or faults injected by one
// don't reach the next.
void TestFeaturesStickerMarket::init()
{
    m_f = std::make_unique<chatdata::Fixture>();
    // The signed-out case never signs in.
    if (QByteArray(QTest::currentTestFunction()) == "signedOutBrowsesOnly")
        QVERIFY(m_f->session.start());
    else
        QVERIFY(m_f->start());
    // Lets a collection load still under way finish first, so that it can't mix with the requests
    // of the test. Any state but loading will do, since one test stays signed out.
    QTRY_VERIFY_WITH_TIMEOUT(MyStickerPacks::instance().state() != MyStickerPacks::State::loading, 10000);
}

void TestFeaturesStickerMarket::cleanup()
{
    m_f.reset();
}

// Tells whether the page has come to rest, not whether the load succeeded: the error state also
// counts, and failedLoadOffersRetry() depends on that. Returns at once when nothing is under way,
// and gives up after about 30 seconds (300 waits of 100 ms).
bool TestFeaturesStickerMarket::waitLoaded(StickerMarketplaceScreen& screen)
{
    // Also waits out a search still pending after the typing.
    const auto busy = [&screen] {
        // Between the last key and the end of the pause the page is not loading yet, so the state
        // alone would end the wait too early.
        return screen.state() == StickerMarketplaceScreen::State::loading || screen.isSearchPending();
    };
    QSignalSpy finished(&screen, &StickerMarketplaceScreen::loadFinished);
    // A signal ends a single wait early, but the loop then asks busy() again, so the end of an
    // older load doesn't count while another is under way.
    for (int i = 0; i < 300 && busy(); ++i)
        finished.wait(100);
    return !busy();
}

// Shows the page and waits for the load it starts by itself, so callers begin with one market
// request already made. Null if the window isn't exposed or the load doesn't end; each caller
// checks that first.
std::unique_ptr<StickerMarketplaceScreen> TestFeaturesStickerMarket::openScreen()
{
    auto screen = std::make_unique<StickerMarketplaceScreen>();
    screen->resize(520, 820);
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen.get())) return nullptr;
    if (!waitLoaded(*screen)) return nullptr;
    return screen;
}

// Asks the server directly, past the page and the picker, so it shows whether a change really
// arrived. Call it only while signed in: the account's uid and password are read without a check.
QList<OwnedStickerPack> TestFeaturesStickerMarket::serverCollection()
{
    const AuthState& auth = AuthState::instance();
    return ApiTestEnvironment::wait(OvApiClient::instance().stickers().getMyStickerPacks(*auth.uid(), *auth.password()))
        .value();
}

// Walks from the newest request back to the first one on the market path, skipping requests to
// other paths. With no such request the query is empty, and looking up a value in it gives an
// empty string.
QUrlQuery TestFeaturesStickerMarket::lastMarketQuery() const
{
    const auto requests = m_f->server().requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->path == kMarket) return QUrlQuery(it->query);
    }
    return {};
}

void TestFeaturesStickerMarket::typingWaitsForThePauseAndEnterLoadsAtOnce()
{
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    // The request made by opening the page; the counts below build on it.
    QCOMPARE(m_f->server().requestCount(kMarket), 1);
    QCOMPARE(marketNames(*screen), QStringList({"Harbour cats", "Blob friends", "Lighthouse"}));

    // Five characters typed in a row: one request, after the pause.
    QLineEdit* edit = screen->searchField()->lineEdit();
    QTest::keyClicks(edit, QStringLiteral("light"));
    QVERIFY(screen->isSearchPending());
    // Still the one from opening: typing alone has sent nothing yet.
    QCOMPARE(m_f->server().requestCount(kMarket), 1);
    QSignalSpy finished(screen.get(), &StickerMarketplaceScreen::loadFinished);
    QVERIFY(finished.wait(5000));
    QVERIFY(!screen->isSearchPending());
    // Five keys added a single request, from 1 to 2. A request per key would have made it 6.
    QCOMPARE(m_f->server().requestCount(kMarket), 2);
    QCOMPARE(marketNames(*screen), QStringList({"Lighthouse"}));
    QCOMPARE(lastMarketQuery().queryItemValue(QStringLiteral("query")), QStringLiteral("light"));

    // Enter: one more at once, with no pause pending.
    QTest::keyClick(edit, Qt::Key_Return);
    // Read right after the key press, with no waiting between, so the load has to start inside the
    // handling of Enter.
    QCOMPARE(screen->state(), StickerMarketplaceScreen::State::loading);
    QVERIFY(!screen->isSearchPending());
    QVERIFY(waitLoaded(*screen));
    // Enter asks again although the text is the same as in the last search.
    QCOMPARE(m_f->server().requestCount(kMarket), 3);
    QCOMPARE(marketNames(*screen), QStringList({"Lighthouse"}));
}

void TestFeaturesStickerMarket::unmatchedSearchAndClearing()
{
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("  walrus "));
    QTest::keyClick(screen->searchField()->lineEdit(), Qt::Key_Return);
    QVERIFY(waitLoaded(*screen));
    QVERIFY(screen->marketPacks().isEmpty());
    // Checks that the empty state sits on the page now on show, not just that it exists.
    QCOMPARE(screen->visibleMarketPage()->isAncestorOf(screen->marketEmptyState()), true);
    QCOMPARE(screen->marketEmptyState()->titleLabel()->text(), QStringLiteral("No results found"));
    QVERIFY(screen->searchField()->isClearButtonShown());
    ovtest::saveShot(*screen, QStringLiteral("sticker-market-no-results"));

    // The clear button empties the field and loads the whole first page at once.
    const int before = m_f->server().requestCount(kMarket);
    QTest::mouseClick(screen->searchField()->clearButton(), Qt::LeftButton);
    QCOMPARE(screen->searchField()->lineEdit()->text(), QString());
    // Loading straight after the click shows that clearing doesn't wait for the typing pause.
    QCOMPARE(screen->state(), StickerMarketplaceScreen::State::loading);
    QVERIFY(waitLoaded(*screen));
    QCOMPARE(m_f->server().requestCount(kMarket), before + 1);
    QCOMPARE(screen->marketCards().size(), 3);
    // The card has to be on the visible page, which proves that the list has replaced the empty
    // state.
    QVERIFY(screen->visibleMarketPage()->isAncestorOf(screen->marketCards().first()));
}

void TestFeaturesStickerMarket::lateAnswerOfAnOlderSearchIsDropped()
{
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    // The first search ("blob") answers slowly; the newer empty one first.
    ovtest::TestServer::Fault slow;
    // Long enough for the second request to be answered while the first is still held back. The
    // test relies on the fault hitting just the first one.
    slow.delayMs = 1500;
    m_f->server().injectFault(kMarket, slow);
    screen->searchField()->controller()->setText(QStringLiteral("blob"));
    // A QCoro task starts running when it is called, not when it is awaited. The first load is
    // therefore under way with "blob" before the next line empties the field.
    QCoro::Task<> older = screen->load();
    screen->searchField()->controller()->setText(QString());
    QCoro::Task<> newer = screen->load();
    // The newer load is awaited first, so its three packs are in place before the old answer
    // comes.
    QCoro::waitFor(std::move(newer));
    QCOMPARE(screen->marketPacks().size(), 3);
    // Waiting for the older load too makes sure its answer has had its chance to do harm; without
    // this the checks below would pass too early. If it were applied, the list would shrink to
    // "Blob friends".
    QCoro::waitFor(std::move(older));
    QCOMPARE(screen->state(), StickerMarketplaceScreen::State::content);
    QCOMPARE(marketNames(*screen), QStringList({"Harbour cats", "Blob friends", "Lighthouse"}));
}

void TestFeaturesStickerMarket::failedLoadOffersRetry()
{
    ovtest::TestServer::Fault broken;
    broken.status = 500;
    // Has to be injected before the page opens, because opening sends the request that should
    // fail.
    m_f->server().injectFault(kMarket, broken);
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    QCOMPARE(screen->state(), StickerMarketplaceScreen::State::error);
    QVERIFY(screen->errorState()->isVisible());
    QCOMPARE(screen->errorState()->titleLabel()->text(), QStringLiteral("Failed to load, tap to retry"));
    QCOMPARE(screen->errorState()->retryButton()->text(), QStringLiteral("Retry"));

    // The fault isn't lifted by hand: the test counts on it being spent by the first request, so
    // that the retry gets a normal answer.
    QTest::mouseClick(screen->errorState()->retryButton(), Qt::LeftButton);
    QVERIFY(waitLoaded(*screen));
    QCOMPARE(screen->state(), StickerMarketplaceScreen::State::content);
    QCOMPARE(screen->marketCards().size(), 3);
}

void TestFeaturesStickerMarket::sortButtonFlipsTheOrder()
{
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    QCOMPARE(screen->order(), QStringLiteral("usage"));
    // The tooltip names the order a click will switch to, not the current one: sorted by usage it
    // offers the date.
    QCOMPARE(screen->sortButton()->toolTip(), QStringLiteral("Sort by date"));
    // Turned into an image so that the two icons can be compared by their pixels.
    const QImage byUsage = screen->sortButton()->icon().pixmap(24).toImage();

    QTest::mouseClick(screen->sortButton(), Qt::LeftButton);
    QCOMPARE(screen->order(), QStringLiteral("date"));
    QCOMPARE(screen->sortButton()->toolTip(), QStringLiteral("Sort by popularity"));
    QVERIFY(screen->sortButton()->icon().pixmap(24).toImage() != byUsage);
    QVERIFY(waitLoaded(*screen));
    // Newest first.
    QCOMPARE(marketNames(*screen), QStringList({"Lighthouse", "Blob friends", "Harbour cats"}));
    const QUrlQuery query = lastMarketQuery();
    QCOMPARE(query.queryItemValue(QStringLiteral("order")), QStringLiteral("date"));
    QCOMPARE(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("20"));
    QCOMPARE(query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
    // Without a search the parameter is left out of the request altogether.
    QVERIFY(!query.hasQueryItem(QStringLiteral("query")));

    QTest::mouseClick(screen->sortButton(), Qt::LeftButton);
    QCOMPARE(screen->order(), QStringLiteral("usage"));
    QVERIFY(waitLoaded(*screen));
    QCOMPARE(marketNames(*screen), QStringList({"Harbour cats", "Blob friends", "Lighthouse"}));
}

// The strip has four places, and faint icons fill those without a sticker: 3 + 1 or 2 + 2. A pack
// with no stickers has no strip at all, hence 0 and 0 and not 0 and 4.
void TestFeaturesStickerMarket::previewStrip_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("placeholders");
    QTest::newRow("three stickers") << "Harbour cats" << 3 << 1;
    QTest::newRow("two stickers") << "Blob friends" << 2 << 2;
    QTest::newRow("no stickers") << "Empty shelf" << 0 << 0;
}

void TestFeaturesStickerMarket::previewStrip()
{
    QFETCH(QString, search);
    QFETCH(int, pictures);
    QFETCH(int, placeholders);
    const AuthState& auth = AuthState::instance();
    // Created for each row, since every row has a new fixture. The seeded packs all have stickers,
    // so the last row needs this one; in the other rows the search filters it out.
    QVERIFY(QCoro::waitFor(OvApiClient::instance().stickers().createStickerPack(
        *auth.uid(), *auth.password(), QStringLiteral("Empty shelf"), QStringLiteral("shelf"), QString())));
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    QTest::keyClicks(screen->searchField()->lineEdit(), search);
    QTest::keyClick(screen->searchField()->lineEdit(), Qt::Key_Return);
    QVERIFY(waitLoaded(*screen));
    // The search is the full pack name, so exactly one card is left and first() is sure to be the
    // right one.
    QCOMPARE(screen->marketCards().size(), 1);
    MarketplacePackCard* card = screen->marketCards().first();
    QCOMPARE(card->nameLabel()->text(), search);
    QCOMPARE(card->previewImages().size(), pictures);
    QCOMPARE(card->previewPlaceholders().size(), placeholders);
    if (pictures == 0) {
        // For an empty pack the strip is not created, rather than created and hidden.
        QVERIFY(!card->previewStrip());
        QVERIFY(!card->descriptionLabel()); // created without one
        return;
    }
    QVERIFY(card->previewStrip()->isVisible());
    // Ties the numbers of the data rows to the card's own constant, so a change of the slot count
    // shows up here.
    QCOMPARE(pictures + placeholders, MarketplacePackCard::kPreviewSlots);
    for (int i = 0; i < pictures; ++i) {
        // The pictures load on their own after the card is there, so each gets up to 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(card->previewImages().at(i)->phase(), StickerImage::Phase::shown, 10000);
    }
    for (KitIcon* faint : card->previewPlaceholders())
        QVERIFY(faint->isVisible());
    ovtest::saveShot(*screen, QStringLiteral("sticker-market-card-") + QString::number(pictures));
}

void TestFeaturesStickerMarket::addThenRemoveChangesBothCollections()
{
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    QVERIFY(screen->owned().isEmpty());
    MarketplacePackCard* blobs = cardOf(*screen, kBlobs);
    QVERIFY(blobs);
    QCOMPARE(blobs->toggleButton()->text(), QStringLiteral("Add pack"));

    // One spy serves both changes. That works because wait() reacts to signals arriving after it
    // is called, so the first change can't satisfy the second wait.
    QSignalSpy changed(screen.get(), &StickerMarketplaceScreen::changeFinished);
    QTest::mouseClick(blobs->toggleButton(), Qt::LeftButton);
    QVERIFY(changed.wait(10000));
    QVERIFY(waitLoaded(*screen));
    QCOMPARE(idsOf(serverCollection()), QStringList({kBlobs}));
    // The picker's collection follows without a new sign-in.
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(MyStickerPacks::instance().packs()), QStringList({kBlobs}), 10000);
    // Fetched again, as the reload may have replaced the cards.
    blobs = cardOf(*screen, kBlobs);
    QVERIFY(blobs && blobs->isOwned());
    QCOMPARE(blobs->toggleButton()->text(), QStringLiteral("Remove pack"));
    QCOMPARE(ownedIds(*screen), QStringList({kBlobs}));

    // Removed from the collection page.
    screen->selectTab(StickerMarketplaceScreen::Tab::owned);
    QVERIFY(screen->visibleOwnedPage()->isVisible());
    // Safe to take the first: the comparison above found exactly one pack in the collection.
    OwnedPackCard* owned = screen->ownedCards().first();
    QCOMPARE(owned->removeButton()->toolTip(), QStringLiteral("Remove pack"));
    QTest::mouseClick(owned->removeButton(), Qt::LeftButton);
    QVERIFY(changed.wait(10000));
    QVERIFY(waitLoaded(*screen));
    QVERIFY(serverCollection().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(MyStickerPacks::instance().packs().isEmpty(), 10000);
    QVERIFY(screen->ownedEmptyState()->isVisible());
    QCOMPARE(screen->ownedEmptyState()->titleLabel()->text(), QStringLiteral("No sticker packs"));
    // The market card has to follow a removal made on the other tab.
    QVERIFY(!cardOf(*screen, kBlobs)->isOwned());
}

void TestFeaturesStickerMarket::draggingAPackReordersTheCollection()
{
    const AuthState& auth = AuthState::instance();
    // The order of these calls gives the starting order of the collection, and they come before
    // the page opens so that its first load already has all three.
    for (const QString& id : {kCats, kBlobs, kLight})
        QVERIFY(QCoro::waitFor(
            OvApiClient::instance().stickers().setStickerOwnership(*auth.uid(), *auth.password(), id, true)));
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    screen->selectTab(StickerMarketplaceScreen::Tab::owned);
    QCOMPARE(ownedIds(*screen), QStringList({kCats, kBlobs, kLight}));

    // The strip of a card opens and closes; its state stays through a reorder.
    OwnedPackCard* light = screen->ownedCards().last();
    QTest::mouseClick(light->expandButton(), Qt::LeftButton);
    QVERIFY(light->isExpanded());
    // Polled because the holder need not have its full height right after the click.
    QTRY_COMPARE(light->stripHolder()->height(), OwnedPackCard::kStripHeight + OwnedPackCard::kStripBottom);
    QCOMPARE(light->stripImages().size(), 1);
    ovtest::saveShot(*screen, QStringLiteral("sticker-market-owned"));

    // The first card, dragged below the third: reported as position 3, put third.
    QList<OwnedPackCard*> cards = screen->ownedCards();
    QSignalSpy reported(screen->ownedList(), &OwnedPackList::reorderRequested);
    QSignalSpy changed(screen.get(), &StickerMarketplaceScreen::changeFinished);
    // From the centre of the first card to the centre of the third, plus 10 px to be clearly past
    // it. Centres at 40 and 200 would give 170. It is measured, not assumed, because the third
    // card is expanded and so taller than the others.
    const int distance = cards.at(2)->geometry().center().y() - cards.at(0)->geometry().center().y() + 10;
    dragBy(cards.at(0)->dragHandle(), distance);
    QCOMPARE(reported.size(), 1);
    // The target is a gap counted while the dragged card is still in the list: gap 3 lies after
    // the third card. Once the card is taken out, it ends at index 2.
    QCOMPARE(reported.first(), QVariantList({0, 3}));
    QCOMPARE(ownedIds(*screen), QStringList({kBlobs, kLight, kCats})); // shown at once
    QVERIFY(changed.wait(10000));
    QCOMPARE(idsOf(serverCollection()), QStringList({kBlobs, kLight, kCats}));
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(MyStickerPacks::instance().packs()), QStringList({kBlobs, kLight, kCats}), 10000);
    // The same widget, now at index 1. The cards are moved and not rebuilt, which is why the open
    // strip survives.
    QCOMPARE(screen->ownedCards().at(1), light);
    QVERIFY(light->isExpanded());

    // Dragged up over one card: reported as its position.
    cards = screen->ownedCards();
    // Cards are now blobs, light, cats. The last one goes up past the middle of the one above it,
    // so the distance is negative.
    dragBy(cards.at(2)->dragHandle(),
           -(cards.at(2)->geometry().center().y() - cards.at(1)->geometry().center().y() + 10));
    // Going up, the gap and the final index are the same, as taking the card out shifts nothing
    // above it. Cats moves from 2 to 1, which gives blobs, cats, light.
    QCOMPARE(reported.last(), QVariantList({2, 1}));
    QVERIFY(changed.wait(10000));
    QCOMPARE(idsOf(serverCollection()), QStringList({kBlobs, kCats, kLight}));

    // A drop where it started changes nothing.
    const int before = m_f->server().requestCount(QStringLiteral("/sticker/ownership/reorder"));
    // 5 px doesn't reach the neighbouring card, so the card falls back into its own place.
    dragBy(screen->ownedCards().at(0)->dragHandle(), 5);
    // Still the two reports of the earlier drags; no signal and no request came from this one.
    QCOMPARE(reported.size(), 2);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/sticker/ownership/reorder")), before);
}

void TestFeaturesStickerMarket::refusedReorderReloadsTheServerOrder()
{
    const AuthState& auth = AuthState::instance();
    for (const QString& id : {kCats, kBlobs})
        QVERIFY(QCoro::waitFor(
            OvApiClient::instance().stickers().setStickerOwnership(*auth.uid(), *auth.password(), id, true)));
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    // The server turns the new order down.
    m_f->server().onEnvelope(QStringLiteral("/sticker/ownership/reorder"),
                             [](const ovtest::TestServer::EnvelopeRequest&) {
                                 // The refusal is inside a reply that arrives normally, so the
                                 // page has to read the body's success field; this is not a failed
                                 // connection.
                                 OvJson body = OvJson::object();
                                 body["success"] = false;
                                 body["error"] = "VALIDATION_INVALID_REQUEST";
                                 return ovtest::TestServer::EnvelopeReply::ok(std::move(body));
                             });
    // Taken after opening, so the difference below counts just the reload that follows the
    // refusal.
    const int loads = m_f->server().requestCount(kMarket);
    QSignalSpy changed(screen.get(), &StickerMarketplaceScreen::changeFinished);
    QCoro::Task<> reorder = screen->reorderOwned(1, 0);
    // The new order is on show before the server has answered; that is what has to be taken back
    // later.
    QCOMPARE(ownedIds(*screen), QStringList({kBlobs, kCats}));
    // The signal marks the end of a refused change as well as of an accepted one.
    QVERIFY(changed.wait(10000));
    QVERIFY(waitLoaded(*screen));
    // Exactly one reload, which brings back the server's order for the two packs.
    QCOMPARE(m_f->server().requestCount(kMarket), loads + 1);
    QCOMPARE(ownedIds(*screen), QStringList({kCats, kBlobs}));
    QCOMPARE(idsOf(serverCollection()), QStringList({kCats, kBlobs}));
}

void TestFeaturesStickerMarket::signedOutBrowsesOnly()
{
    QVERIFY(!AuthState::instance().uid());
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    QCOMPARE(screen->state(), StickerMarketplaceScreen::State::content);
    QCOMPARE(screen->marketCards().size(), 3);
    // Without an account the page must not ask for a collection at all.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/sticker/mine")), 0);
    for (MarketplacePackCard* card : screen->marketCards())
        QCOMPARE(card->toggleButton()->text(), QStringLiteral("Add pack"));

    // Counts the requests of all paths, so the click is checked against any request and not just
    // an ownership change.
    const int requests = m_f->server().requests().size();
    QTest::mouseClick(screen->marketCards().first()->toggleButton(), Qt::LeftButton);
    QCOMPARE(m_f->server().requests().size(), requests);
    QCOMPARE(screen->state(), StickerMarketplaceScreen::State::content);

    screen->selectTab(StickerMarketplaceScreen::Tab::owned);
    QVERIFY(screen->ownedEmptyState()->isVisible());
    QCOMPARE(screen->ownedEmptyState()->titleLabel()->text(), QStringLiteral("No sticker packs"));
}

// One row for each kind of page a pull can start on: the filled market list, its empty state after
// a search, and the empty collection.
void TestFeaturesStickerMarket::pullingReloads_data()
{
    QTest::addColumn<bool>("owned");
    QTest::addColumn<QString>("search");
    QTest::newRow("market list") << false << QString();
    QTest::newRow("market without results") << false << "walrus";
    QTest::newRow("empty collection") << true << QString();
}

void TestFeaturesStickerMarket::pullingReloads()
{
    QFETCH(bool, owned);
    QFETCH(QString, search);
    std::unique_ptr<StickerMarketplaceScreen> screen = openScreen();
    QVERIFY(screen);
    if (!search.isEmpty()) {
        QTest::keyClicks(screen->searchField()->lineEdit(), search);
        QTest::keyClick(screen->searchField()->lineEdit(), Qt::Key_Return);
        QVERIFY(waitLoaded(*screen));
    }
    if (owned) screen->selectTab(StickerMarketplaceScreen::Tab::owned);
    // The cast gives null if the page on show isn't a pull-to-refresh widget, and the next line
    // then fails the test before the pointer is used.
    auto* pull = qobject_cast<PullToRefresh*>(owned ? screen->visibleOwnedPage() : screen->visibleMarketPage());
    QVERIFY(pull && pull->isVisible() && pull->scrollArea());
    // Taken after the search, so its own request doesn't count towards the one expected from the
    // pull.
    const int before = m_f->server().requestCount(kMarket);
    QWidget* viewport = pull->scrollArea()->viewport();
    // Three notches of a plain mouse wheel, 120 each and upwards, sent to a list already at its
    // top. The pull has to work from such steps, without pixel deltas or scroll phases.
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(0, 0), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }
    QCOMPARE(screen->state(), StickerMarketplaceScreen::State::loading);
    QVERIFY(waitLoaded(*screen));
    // Three notches make one reload, not three. In the collection row too, it is the market list
    // that gets asked again.
    QCOMPARE(m_f->server().requestCount(kMarket), before + 1);
    // The reload keeps the search word. In the rows without one the expected value is empty, which
    // is also what a missing parameter gives.
    QCOMPARE(lastMarketQuery().queryItemValue(QStringLiteral("query")), search);
}

ORVANE_TEST_MAIN(TestFeaturesStickerMarket)
#include "tst_features_sticker_market.moc"
