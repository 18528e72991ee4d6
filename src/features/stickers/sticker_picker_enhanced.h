#pragma once

#include "features/messages/stickers/recent_stickers.h"
#include "features/stickers/sticker_holder_watch.h"
#include "models/sticker_records.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLayout;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class StickerGrid;
class StickerPackChip;
class StickerTile;

// The sticker panel of the composers: a "Recent" page of the recently used
// stickers and a "Packs" page with one chip per collected pack above a grid of
// the chosen pack's stickers. Every pick goes to onSelected and is then
// recorded as recently used; the panel stays as it is. Without packs it
// offers the sticker market.
class StickerPickerEnhanced : public QWidget
{
    Q_OBJECT
public:
    struct Params {
        std::function<void(const StickerPack&, const StickerItem&)> onSelected;
        bool showRecentTab = true;
        bool compact = false; // the chat composer's: tabs 40 high with icon beside label, pack strip 48 instead of 56
    };

    explicit StickerPickerEnhanced(Params params, QWidget* parent = nullptr);
    ~StickerPickerEnhanced() override;

    // Null without the recent page.
    QTabBar* tabBar() const { return m_tabs; }
    QWidget* recentPage() const { return m_recentPage; }
    QWidget* packsPage() const { return m_packsPage; }
    // The pack whose stickers are shown, within the collected packs.
    int selectedPack() const;
    QList<StickerPackChip*> packChips() const { return m_chips; }
    QList<StickerTile*> stickerTiles() const;
    QList<StickerTile*> recentTiles() const;
    // Picks the sticker the recent entry names, when the collection still has it.
    QCoro::Task<void> useRecent(RecentStickerItem entry);

protected:
    // A horizontal swipe (wheel or trackpad) over the pages switches the tab.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPacksPage();
    void buildRecentPage();
    void selectPack(int index);
    void pick(const StickerPack& pack, const StickerItem& sticker);
    QWidget* loadError(QWidget* parent, std::function<void()> retry);
    static void clearColumn(QLayout* column);

    Params m_params;
    StickerHolderWatch m_packsWatch{StickerHolderWatch::Holder::collectedPacks};
    std::optional<StickerHolderWatch> m_recentWatch;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_recentPage = nullptr;
    QVBoxLayout* m_recentColumn = nullptr;
    StickerGrid* m_recentGrid = nullptr;
    QWidget* m_packsPage = nullptr;
    QVBoxLayout* m_packsColumn = nullptr;
    QList<StickerPackChip*> m_chips;
    QVBoxLayout* m_gridSlot = nullptr;
    StickerGrid* m_packGrid = nullptr;
    int m_selected = 0;
    int m_swipe = 0; // horizontal travel not yet turned into a page switch
};
