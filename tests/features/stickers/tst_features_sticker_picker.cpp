/*
 * Drives the sticker picker with mouse and wheel events and checks its tabs, pack chips, sticker
 * grid and recent list. A test starts the fixture with the packs to own, then calls openPicker,
 * which builds the picker, hooks its selection callback to m_picks and waits until the pack
 * collection is loaded. The test then acts on the picker's child widgets and compares what they
 * show with m_picks and with the shared singletons MyStickerPacks and RecentStickers. Polling
 * checks are used where tiles, images or pack reloads arrive through the event loop.
 */
#include "features/stickers/sticker_grid.h"
#include "features/stickers/sticker_pack_chip.h"
#include "features/stickers/sticker_picker_enhanced.h"
#include "features/stickers/sticker_tile.h"
#include "sticker_test_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>

namespace {

struct Pick {
    QString packId;
    QString stickerId;
};

} // namespace

class TestStickerPicker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test, also after a failed one. The picker goes before the login
    // because it may be a child of the router's view. If its parent has already destroyed it, the
    // QPointer is null and the delete does nothing.
    void cleanup()
    {
        delete m_picker;
        m_f.login.reset();
    }

    void noPacksOffersTheMarket()
    {
        QVERIFY(m_f.start({}));
        AppRouter* router = m_f.login->openWindow(QStringLiteral("/chats"));
        openPicker(true, router->view());
        m_picker->tabBar()->setCurrentIndex(1);
        QPushButton* browse = nullptr;
        // The button is looked up anew on each poll, since it may not exist yet right after the
        // tab change. The null test comes first, so isVisible runs only on a button that was
        // found.
        QTRY_VERIFY((browse = m_picker->findChild<QPushButton*>(QStringLiteral("stickerBrowseMarket"))) &&
                    browse->isVisible());
        QCOMPARE(browse->text(), QStringLiteral("Browse sticker market"));
        QVERIFY(m_picker->findChild<QWidget*>(QStringLiteral("stickerPacksEmpty")));
        QTest::mouseClick(browse, Qt::LeftButton);
        QTRY_COMPARE(router->currentPath(), QStringLiteral("/stickers"));
    }

    void packsPageShowsTheChosenPack()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack, stickertest::kBlobPack, stickertest::kLightPack}));
        openPicker(true);
        QCOMPARE(m_picker->tabBar()->count(), 2);
        QCOMPARE(m_picker->tabBar()->tabText(0), QStringLiteral("Recent"));
        QCOMPARE(m_picker->tabBar()->currentIndex(), 0);
        QVERIFY(m_picker->findChild<QWidget*>(QStringLiteral("stickerRecentEmpty")));
        QCOMPARE(m_picker->tabBar()->height(), 40);
        QTest::mouseClick(m_picker->tabBar(), Qt::LeftButton, {}, m_picker->tabBar()->tabRect(1).center());
        QTRY_VERIFY(m_picker->packsPage()->isVisible());
        QCOMPARE(m_picker->packChips().size(), 3);
        auto* strip = m_picker->findChild<QScrollArea*>(QStringLiteral("stickerPackStrip"));
        QVERIFY(strip);
        QCOMPARE(strip->height(), 48);
        QVERIFY(m_picker->packChips().at(0)->isChecked());
        QCOMPARE(m_picker->stickerTiles().size(), 3);
        // A sticker without a name shows its slug.
        QCOMPARE(m_picker->stickerTiles().at(0)->toolTip(), QStringLiteral("Wave"));
        QCOMPARE(m_picker->stickerTiles().at(2)->toolTip(), QStringLiteral("hungry"));
        QTRY_VERIFY(m_picker->stickerTiles().at(0)->image()->phase() == StickerImage::Phase::shown);
        ovtest::saveShot(*m_picker->window(), QStringLiteral("sticker-picker-packs"));

        QTest::mouseClick(m_picker->packChips().at(1), Qt::LeftButton);
        QCOMPARE(m_picker->selectedPack(), 1);
        QVERIFY(m_picker->packChips().at(1)->isChecked());
        QVERIFY(!m_picker->packChips().at(0)->isChecked());
        QCOMPARE(m_picker->stickerTiles().size(), 2);
    }

    // The forum composer's form: icons above the labels, and a sideways swipe
    // over either page turns it; vertical wheels stay with the grids.
    void standardFormSwipesBetweenPages()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack}));
        openPicker(true, nullptr, false);
        QTabBar* tabs = m_picker->tabBar();
        QCOMPARE(tabs->height(), 64);
        QCOMPARE(tabs->currentIndex(), 0);
        ovtest::saveShot(*m_picker->window(), QStringLiteral("sticker-picker-standard"));
        // Sends one wheel event to the middle of the widget. The delta goes in as the angle delta,
        // with a null pixel delta, and 120 units make one wheel step. sendEvent delivers before it
        // returns, so the tab index can be compared right after a swipe.
        const auto swipe = [](QWidget* over, QPoint delta) {
            const QPointF at(over->width() / 2.0, over->height() / 2.0);
            QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(over, &wheel);
        };
        swipe(m_picker->recentPage(), QPoint(0, -120));
        QCOMPARE(tabs->currentIndex(), 0);
        // Sideways deltas add up across events: the first -60 leaves the index at 0, and the
        // second brings the sum to -120, a whole step, which turns to page 1.
        swipe(m_picker->recentPage(), QPoint(-60, 0));
        QCOMPARE(tabs->currentIndex(), 0); // half a step
        swipe(m_picker->recentPage(), QPoint(-60, 0));
        QCOMPARE(tabs->currentIndex(), 1);
        QTRY_VERIFY(m_picker->packsPage()->isVisible());
        swipe(m_picker->packsPage(), QPoint(-120, 0));
        QCOMPARE(tabs->currentIndex(), 1); // no page beyond the last
        // One step back must be enough to reach page 0, so the refused -120 above may not linger
        // in the sum. If it did, 120 would merely cancel it and the index would stay at 1.
        swipe(m_picker->packsPage(), QPoint(120, 0));
        QCOMPARE(tabs->currentIndex(), 0);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(tabs->currentIndex(), 1);
    }

    // When the selected pack disappears, the selection moves to the last remaining chip so that it
    // stays in range. With three packs and index 2 selected, the removal leaves indexes 0 and 1,
    // and blob at 1 becomes the selected pack.
    void removedSelectedPackFallsBackToTheLastOne()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack, stickertest::kBlobPack, stickertest::kLightPack}));
        openPicker(false);
        QVERIFY(!m_picker->tabBar());
        QTest::mouseClick(m_picker->packChips().at(2), Qt::LeftButton);
        QCOMPARE(m_picker->selectedPack(), 2);
        QVERIFY(m_f.setOwned(stickertest::kLightPack, false));
        QVERIFY(m_f.reloadPacks());
        QTRY_COMPARE(m_picker->packChips().size(), 2);
        QCOMPARE(m_picker->selectedPack(), 1);
        QVERIFY(m_picker->packChips().at(1)->isChecked());
        QCOMPARE(m_picker->stickerTiles().size(), 2); // blob's stickers
    }

    void pickingRecordsOneRecentEntryFirst()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack, stickertest::kBlobPack}));
        openPicker(true);
        m_picker->tabBar()->setCurrentIndex(1);
        QTRY_COMPARE(m_picker->stickerTiles().size(), 3);
        // The recent list goes from sleep to wave, sleep, and the third pick moves sleep back to
        // the front instead of adding it twice. Three picks are reported, but two entries remain,
        // newest first.
        QTest::mouseClick(m_picker->stickerTiles().at(1), Qt::LeftButton); // sleep
        QTest::mouseClick(m_picker->stickerTiles().at(0), Qt::LeftButton); // wave
        QTest::mouseClick(m_picker->stickerTiles().at(1), Qt::LeftButton); // sleep again
        QCOMPARE(m_picks.size(), 3);
        QCOMPARE(m_picks.at(2).packId, stickertest::kCatsPack);
        const QList<RecentStickerItem> recent = RecentStickers::instance().items();
        QCOMPARE(recent.size(), 2);
        QCOMPARE(recent.at(0).stickerSlug, QStringLiteral("sleep"));
        QCOMPARE(recent.at(1).stickerSlug, QStringLiteral("wave"));

        // The recent page shows them in that order and picks from there too.
        m_picker->tabBar()->setCurrentIndex(0);
        QTRY_COMPARE(m_picker->recentTiles().size(), 2);
        QTRY_VERIFY(m_picker->recentTiles().at(0)->image()->phase() == StickerImage::Phase::shown);
        ovtest::saveShot(*m_picker->window(), QStringLiteral("sticker-picker-recent"));
        // The second recent tile is wave, and picking it here counts as a use that moves it in
        // front of sleep. The pick is polled for because the sticker is looked up on the event
        // loop first.
        QTest::mouseClick(m_picker->recentTiles().at(1), Qt::LeftButton);
        QTRY_COMPARE(m_picks.size(), 4);
        QCOMPARE(RecentStickers::instance().items().at(0).stickerSlug, QStringLiteral("wave"));
    }

    void recentStickerOfADroppedPackDoesNothing()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack, stickertest::kBlobPack}));
        openPicker(true);
        m_picker->tabBar()->setCurrentIndex(1);
        QTRY_VERIFY(m_picker->packChips().size() == 2);
        QTest::mouseClick(m_picker->packChips().at(1), Qt::LeftButton);
        QTest::mouseClick(m_picker->stickerTiles().at(0), Qt::LeftButton); // blob+yes
        QCOMPARE(m_picks.size(), 1);
        QVERIFY(m_f.setOwned(stickertest::kBlobPack, false));
        QVERIFY(m_f.reloadPacks());
        m_picker->tabBar()->setCurrentIndex(0);
        QTRY_COMPARE(m_picker->recentTiles().size(), 1);
        QTest::mouseClick(m_picker->recentTiles().at(0), Qt::LeftButton);
        QTest::qWait(50); // the lookup runs on the event loop; nothing may follow it
        QCOMPARE(m_picks.size(), 1);
        QCOMPARE(RecentStickers::instance().items().size(), 1);
    }

    void withoutRecentTabTheRecentListIsNotRead()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack}));
        // Another run of the program left one recent sticker in the preferences.
        const StickerPack cats = MyStickerPacks::instance().packs().at(0).pack;
        // This fills both the list in memory and the stored value. The next steps pull the two
        // apart: keep the stored text, blank it, refresh so that memory becomes empty, then put
        // the text back. From here on, a picker that reads the store gives itself away by a list
        // that is no longer empty.
        RecentStickers::instance().recordUsage(cats, cats.stickers.at(0));
        const QString stored = SettingsService::instance().getValue<QString>(RecentStickers::kStoreKey, QString());
        SettingsService::instance().setValue(RecentStickers::kStoreKey, QString());
        RecentStickers::instance().refresh();
        SettingsService::instance().setValue(RecentStickers::kStoreKey, stored);

        openPicker(false);
        QVERIFY(!m_picker->tabBar());
        QVERIFY(!m_picker->recentPage());
        QCOMPARE(StickerHolderWatch::watchers(StickerHolderWatch::Holder::recentStickers), 0);
        QVERIFY(RecentStickers::instance().items().isEmpty());
        delete m_picker;

        openPicker(true);
        QCOMPARE(RecentStickers::instance().items().size(), 1);
        QCOMPARE(m_picker->recentTiles().size(), 1);
    }

    void pointerDragScrollsTheGrid()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack}));
        openPicker(false);
        auto* area = m_picker->findChild<QScrollArea*>(QStringLiteral("stickerGridScroll"));
        QVERIFY(area);
        // Enough cells to scroll.
        auto* grid = qobject_cast<StickerGrid*>(area->widget());
        for (int i = 0; i < 40; ++i)
            grid->addTile(new StickerTile(MyStickerPacks::instance().packs().at(0).pack.stickers.at(0)));
        // The range must exceed the 60 px dragged below, or the scroll bar would stop at its
        // maximum and its value would not equal the distance.
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 60);
        StickerTile* tile = grid->tiles().at(12);
        int clicks = 0;
        connect(tile, &QAbstractButton::clicked, this, [&clicks] { ++clicks; });
        const QPoint start = tile->rect().center();
        // The path is planned in screen coordinates because the tile moves with the content while
        // the grid scrolls. Each step maps its screen point back into the tile, so the pointer's
        // travel does not depend on the scrolling.
        const QPoint globalStart = tile->mapToGlobal(start);
        QTest::mousePress(tile, Qt::LeftButton, {}, start);
        // The pointer moves up 60 px on the screen, whatever the content does under it.
        for (int step = 1; step <= 6; ++step) {
            const QPoint global = globalStart - QPoint(0, step * 10);
            QMouseEvent move(QEvent::MouseMove, QPointF(tile->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tile, &move);
        }
        QTest::mouseRelease(tile, Qt::LeftButton, {}, tile->mapFromGlobal(globalStart - QPoint(0, 60)));
        // Six steps of 10 px scroll by exactly 60, so no distance is lost before the drag takes
        // hold. The release must not count as a click or a pick.
        QCOMPARE(area->verticalScrollBar()->value(), 60);
        QCOMPARE(clicks, 0);
        QCOMPARE(m_picks.size(), 0);
    }

private:
    // Expects a started fixture. Picks left from an earlier picker are cleared first. With a
    // parent, the picker covers its bottom 300 px and is raised above its siblings; without one,
    // it is a window of its own, 420 by 300.
    void openPicker(bool showRecentTab, QWidget* parent = nullptr, bool compact = true)
    {
        m_picks.clear();
        StickerPickerEnhanced::Params params;
        params.compact = compact;
        params.showRecentTab = showRecentTab;
        params.onSelected = [this](const StickerPack& pack, const StickerItem& sticker) {
            m_picks.append({pack.id, sticker.id});
        };
        m_picker = new StickerPickerEnhanced(std::move(params), parent);
        if (parent) {
            m_picker->setGeometry(0, parent->height() - 300, parent->width(), 300);
            m_picker->raise();
        } else {
            m_picker->resize(420, 300);
        }
        m_picker->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_picker->window()));
        // The first watcher loads the collection again.
        QTRY_COMPARE(MyStickerPacks::instance().state(), MyStickerPacks::State::data);
    }

    stickertest::Fixture m_f;
    QPointer<StickerPickerEnhanced> m_picker;
    QList<Pick> m_picks;
};

ORVANE_TEST_MAIN(TestStickerPicker)
#include "tst_features_sticker_picker.moc"
