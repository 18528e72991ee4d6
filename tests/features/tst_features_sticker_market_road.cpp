// The sticker market in the composed program: alice opens it from the
// account page's "Stickers" row, searches the market, adds a pack, finds it
// on the "Owned" tab with its stickers opened, and goes back to the account
// page with Esc. The collection the picker reads follows the change. With
// ORVANE_SHOT_DIR set both tabs are saved, in English and in Chinese.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/account/account_screen.h"
#include "features/app_composition.h"
#include "features/main/main_screen.h"
#include "features/main/main_section_nav.h"
#include "features/messages/stickers/recent_stickers.h"
#include "features/messages/stickers/sticker_image.h"
#include "features/stickers/marketplace_pack_card.h"
#include "features/stickers/owned_pack_card.h"
#include "features/stickers/sticker_marketplace_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/route_navigator.h"
#include "ui/kit_button.h"
#include "ui/ov_search_field.h"
#include "ui/setting_nav_tile.h"
#include "ui/text_controller.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

namespace {

bool settled(const StickerMarketplaceScreen& screen)
{
    return screen.state() != StickerMarketplaceScreen::State::loading && !screen.isSearchPending();
}

} // namespace

class TestStickerMarketRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void searchAddAndFindTheOwnedPack_data();
    void searchAddAndFindTheOwnedPack();
};

void TestStickerMarketRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    composeApplication();
}

void TestStickerMarketRoad::searchAddAndFindTheOwnedPack_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("addLabel");
    QTest::addColumn<QString>("removeLabel");
    QTest::newRow("en") << "en"
                        << "Add pack"
                        << "Remove pack";
    QTest::newRow("zh") << "zh"
                        << "添加贴图包"
                        << "移除贴图包";
}

void TestStickerMarketRoad::searchAddAndFindTheOwnedPack()
{
    QFETCH(QString, language);
    QFETCH(QString, addLabel);
    QFETCH(QString, removeLabel);
    convtest::Fixture f;
    QVERIFY(f.startOnline());
    scenario::quietFirstRunPrompts();
    SettingsService::instance().setValue(QStringLiteral("language"), language);
    AppLocalizations::setCurrent(
        &AppLocalizations::forKind(language == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En));
    std::unique_ptr<OrvaneApp> app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(app);

    // The account page's row opens the market.
    QTRY_VERIFY_WITH_TIMEOUT(scenario::tapSection(*app, QStringLiteral("/account")), 10000);
    AccountScreen* account = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((account = scenario::shownIn<AccountScreen>(*app)) != nullptr, 10000);
    // The menu is built again as the profile arrives: the row is looked up each time.
    // The row sits below the fold: scrolled to, as with the wheel.
    const auto scrolledTo = [account]() -> SettingNavTile* {
        SettingNavTile* row = account->menuRow(QStringLiteral("accountMenuStickers"));
        if (!row) return nullptr;
        for (QWidget* w = row->parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(row);
        }
        return row->visibleRegion().isEmpty() ? nullptr : row;
    };
    SettingNavTile* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = scrolledTo()) != nullptr, 10000);
    QTest::mouseClick(row, Qt::LeftButton);
    StickerMarketplaceScreen* market = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((market = scenario::shownIn<StickerMarketplaceScreen>(*app)) != nullptr, 10000);
    QCOMPARE(app->router()->currentPath(), QStringLiteral("/stickers"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(*market), 10000);
    QCOMPARE(market->marketCards().size(), 3);
    // Every picture in, and the page alone on screen (the account page has faded out).
    const auto pictured = [&app] {
        const QList<StickerMarketplaceScreen*> screens = app->findChildren<StickerMarketplaceScreen*>();
        if (screens.size() != 1 || !settled(*screens.first())) return false;
        for (MarketplacePackCard* card : screens.first()->marketCards()) {
            for (StickerImage* image : card->previewImages()) {
                if (image->phase() != StickerImage::Phase::shown) return false;
            }
        }
        for (RouteNavigator* navigator : app->findChildren<RouteNavigator*>()) {
            if (navigator->isAnimating()) return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(pictured(), 10000);
    market = scenario::shownIn<StickerMarketplaceScreen>(*app);
    ovtest::saveShot(*app, QStringLiteral("sticker-market-") + language);

    // Searched by typing; the pack is added.
    QLineEdit* search = market->searchField()->lineEdit();
    QTest::mouseClick(search, Qt::LeftButton);
    QTest::keyClicks(search, QStringLiteral("blob"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(*market) && market->marketCards().size() == 1, 10000);
    MarketplacePackCard* blobs = market->marketCards().first();
    QCOMPARE(blobs->pack().name, QStringLiteral("Blob friends"));
    QCOMPARE(blobs->toggleButton()->text(), addLabel);
    const QString blobsId = blobs->pack().id; // the card is built again by the reload
    QTest::mouseClick(blobs->toggleButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        settled(*market) && market->marketCards().size() == 1 && market->marketCards().first()->isOwned(), 10000);
    QCOMPARE(market->marketCards().first()->toggleButton()->text(), removeLabel);
    QTRY_COMPARE_WITH_TIMEOUT(MyStickerPacks::instance().packs().size(), 1, 10000);
    QCOMPARE(MyStickerPacks::instance().packs().first().packId, blobsId);

    // The "Owned" tab holds it; its stickers open.
    QTabBar* tabs = market->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QTRY_VERIFY(market->visibleOwnedPage()->isVisible());
    QCOMPARE(market->ownedCards().size(), 1);
    OwnedPackCard* owned = market->ownedCards().first();
    QTest::mouseClick(owned->expandButton(), Qt::LeftButton);
    QTRY_COMPARE(owned->stripHolder()->height(), OwnedPackCard::kStripHeight + OwnedPackCard::kStripBottom);
    QTRY_VERIFY_WITH_TIMEOUT(owned->stripImages().last()->phase() == StickerImage::Phase::shown, 10000);
    ovtest::saveShot(*app, QStringLiteral("sticker-owned-") + language);

    // Back to the account page.
    QTest::keyClick(market, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(app->router()->currentPath(), QStringLiteral("/account"), 10000);
    app.reset();
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

ORVANE_TEST_MAIN(TestStickerMarketRoad)
#include "tst_features_sticker_market_road.moc"
