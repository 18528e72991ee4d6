#pragma once

#include "ui/load_state_body.h"

#include "models/sticker_records.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class EmptyState;
class ErrorState;
class MarketplacePackCard;
class OVSearchField;
class OwnedPackCard;
class OwnedPackList;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class TextController;

// The public sticker packs ("Market": the first 20, searched by name and
// sorted by popularity or date) and the user's collection ("Owned", in the
// user's order, reordered by dragging). Packs are added and removed here;
// after each change that the server took, the collection the sticker picker
// shows is loaded again. Signed out the market can be browsed but nothing
// added.
class StickerMarketplaceScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 400;
    using State = LoadStateBody::State;
    enum class Tab { market = 0, owned = 1 };

    explicit StickerMarketplaceScreen(QWidget* parent = nullptr);
    ~StickerMarketplaceScreen() override;

    State state() const;
    // "usage" (popularity) or "date".
    QString order() const { return m_order; }
    const QList<StickerPack>& marketPacks() const { return m_marketPacks; }
    const QList<OwnedStickerPack>& owned() const { return m_owned; }
    bool isSearchPending() const { return m_searchTimer.isActive(); }

    QTabBar* tabBar() const { return m_tabs; }
    void selectTab(Tab tab);
    OVSearchField* searchField() const { return m_search; }
    QToolButton* sortButton() const { return m_sort; }
    ErrorState* errorState() const { return m_errorState; }
    EmptyState* marketEmptyState() const { return m_marketEmpty; }
    EmptyState* ownedEmptyState() const { return m_ownedEmpty; }
    // The page of the tab shown now: the list or the empty page.
    QWidget* visibleMarketPage() const;
    QWidget* visibleOwnedPage() const;
    QList<MarketplacePackCard*> marketCards() const;
    QList<OwnedPackCard*> ownedCards() const;
    OwnedPackList* ownedList() const { return m_ownedList; }

    QCoro::Task<> load();
    // Adds the pack to the collection or takes it out, then loads again.
    // Does nothing while signed out.
    QCoro::Task<> setOwned(const StickerPack& pack, bool owned);
    // A drop of the card at oldIndex before the card at newIndex of the
    // order shown (newIndex may be the count, for the end).
    QCoro::Task<> reorderOwned(int oldIndex, int newIndex);
    void toggleOrder();

Q_SIGNALS:
    // A load finished, with the pages or with the error page.
    void loadFinished();
    // An add, remove or reorder got its answer (and, where one follows, its reload started).
    void changeFinished();

private:
    void onSearchChanged();
    void showState();
    void showOrder();
    void rebuildMarket();
    void rebuildOwned();

    QString m_order = QStringLiteral("usage");
    QList<StickerPack> m_marketPacks;
    QList<OwnedStickerPack> m_owned;
    bool m_loading = true;
    bool m_failed = false;
    quint64 m_loadGeneration = 0;
    QTimer m_searchTimer;

    TextController* m_searchText = nullptr;
    OVSearchField* m_search = nullptr;
    QToolButton* m_sort = nullptr;
    QTabBar* m_tabs = nullptr;
    LoadStateBody* m_body = nullptr;
    ErrorState* m_errorState = nullptr;
    QStackedWidget* m_pages = nullptr;
    QStackedWidget* m_marketStack = nullptr;
    EmptyState* m_marketEmpty = nullptr;
    QWidget* m_marketEmptyPage = nullptr;
    QWidget* m_marketListPage = nullptr;
    QWidget* m_marketHost = nullptr;
    QVBoxLayout* m_marketLayout = nullptr;
    QStackedWidget* m_ownedStack = nullptr;
    EmptyState* m_ownedEmpty = nullptr;
    QWidget* m_ownedEmptyPage = nullptr;
    QWidget* m_ownedListPage = nullptr;
    OwnedPackList* m_ownedList = nullptr;
};
