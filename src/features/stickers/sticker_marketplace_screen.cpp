/*
 * Builds a page with a market tab and an owned tab over one shared loading and error body, and
 * keeps both in step with the server. load() is the centre: the constructor, the search field, the
 * sort button, retry and a pull all lead to it, and it fetches the market, then the collection
 * when signed in, and rebuilds both tabs together. setOwned() sends a change and loads again;
 * reorderOwned() shows the new order first and reloads only when the server refuses it.
 * Overlapping loads are told apart by m_loadGeneration.
 */
#include "features/stickers/sticker_marketplace_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/messages/stickers/recent_stickers.h"
#include "features/stickers/marketplace_pack_card.h"
#include "features/stickers/owned_pack_card.h"
#include "features/stickers/owned_pack_list.h"
#include "features/stickers/sticker_market_glyphs.h"
#include "session/auth_state.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_tab_bar.h"
#include "ui/layout_items.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/text_controller.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcStickerMarket, "StickerMarketplaceScreen")

namespace {

struct MarketCredentials {
    qint64 uid = 0;
    QString password;
};

// Gives nothing unless both the uid and the password are present. The result is a copy, so a
// coroutine can keep it across its waits even if AuthState changes meanwhile.
std::optional<MarketCredentials> marketCredentials()
{
    const AuthState& auth = AuthState::instance();
    if (!auth.uid() || !auth.password()) return std::nullopt;
    return MarketCredentials{*auth.uid(), *auth.password()};
}

QScrollArea* marketScrollArea(QWidget* content)
{
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is why the horizontal bar can stay off.
    // setWidget() makes the scroll area the owner of the content.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// The collection the picker shows follows a change made here.
void refreshCollectedPacks()
{
    // The task starts running when it is called, and dropping the handle does not cancel it, so
    // nobody has to wait for the refresh.
    QCoro::Task<void> refresh = MyStickerPacks::instance().refresh();
    Q_UNUSED(refresh)
}

// Waits for a change of the collection; once the server took it, the collected
// packs are fetched again, also when the page has gone meanwhile.
QCoro::Task<bool> sendCollectionChange(QCoro::Task<bool> request)
{
    const bool ok = co_await std::move(request);
    if (ok) refreshCollectedPacks();
    co_return ok;
}

// The packs of the market's reply (its "items" objects). A pack that does not
// read fails the whole page: failure gets the reader's description.
QList<StickerPack> marketPacksOf(const OvJson& reply, std::optional<QString>& failure)
{
    QList<StickerPack> packs;
    const auto items = reply.find("items");
    // A reply without an "items" array counts as an empty market, not as a failure; entries that
    // are not objects are skipped in the same way.
    if (items == reply.end() || !items->is_array()) return packs;
    try {
        for (const OvJson& item : *items) {
            if (item.is_object()) packs << StickerPack::fromMap(item);
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        // Packs read before the bad one are dropped too, so the caller gets either the full list
        // or a failure.
        return {};
    }
    return packs;
}

} // namespace

StickerMarketplaceScreen::StickerMarketplaceScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stickerMarketplaceScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Not a column of boxes: the router lays its back control over the top
    // left corner, where the title bar leaves room for it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto* bar = new PageTitleBar(l10n.stickerMarketTitle(), PageTitleBar::Back::router, QString(), this);
    bar->titleLabel()->setObjectName(QStringLiteral("stickerMarketTitle"));
    m_sort = new QToolButton(bar);
    m_sort->setObjectName(QStringLiteral("stickerMarketSort"));
    m_sort->setAutoRaise(true);
    m_sort->setIconSize(QSize(24, 24));
    m_sort->setCursor(Qt::PointingHandCursor);
    connect(m_sort, &QToolButton::clicked, this, &StickerMarketplaceScreen::toggleOrder);
    bar->addTrailing(m_sort);
    grid->addWidget(bar, 0, 0);

    m_tabs = createKitTabBar(this);
    m_tabs->setObjectName(QStringLiteral("stickerMarketTabs"));
    m_tabs->addTab(l10n.stickerMarketTabMarket());
    m_tabs->addTab(l10n.stickerMarketTabOwned());
    grid->addWidget(m_tabs, 1, 0);

    m_searchText = new TextController(QString(), this);
    OVSearchField::Params params;
    params.hint = l10n.stickerMarketSearchHint();
    // Typing goes through the delay timer, while submitting or clearing the field loads at once.
    params.onChanged = [this](const QString&) { onSearchChanged(); };
    params.onSubmitted = [this](const QString&) { load(); };
    params.onClear = [this] { load(); };
    m_search = new OVSearchField(m_searchText, params, this);
    m_search->setObjectName(QStringLiteral("stickerMarketSearch"));
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(16, 16, 16, 16);
    searchRow->addWidget(m_search);
    grid->addLayout(searchRow, 2, 0);

    QPointer<StickerMarketplaceScreen> self(this);
    // The two lists and the two empty pages share this action, so a pull on either tab reloads the
    // market and the collection together. The QPointer turns null once the screen is destroyed,
    // and the pull then does nothing.
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->load());
    };

    m_errorState = new ErrorState(
        l10n.stickerMarketLoadFailed(), QString(), [this] { load(); }, l10n.stickerMarketRetry());
    m_pages = new QStackedWidget();

    // Market: the cards, or an empty page that can still be pulled.
    m_marketStack = new QStackedWidget(m_pages);
    m_marketEmpty = new EmptyState({stickerMarketIcon(StickerMarketGlyph::sticker, KitRole::primary),
                                    l10n.stickerMarketNoPacks(), QString(), nullptr, false, true});
    m_marketEmpty->setObjectName(QStringLiteral("stickerMarketEmpty"));
    m_marketEmptyPage = new PullToRefresh(m_marketEmpty, pull, false, m_marketStack);
    m_marketHost = new QWidget();
    m_marketHost->setObjectName(QStringLiteral("stickerMarketList"));
    m_marketLayout = new QVBoxLayout(m_marketHost);
    m_marketLayout->setContentsMargins(16, 0, 16, 16);
    m_marketLayout->setSpacing(12);
    // This stretch stays the last item of the column: it pushes a few cards to the top, and
    // rebuildMarket() counts on it when it inserts.
    m_marketLayout->addStretch(1);
    m_marketListPage = new PullToRefresh(marketScrollArea(m_marketHost), pull, false, m_marketStack);
    m_marketStack->addWidget(m_marketEmptyPage);
    m_marketStack->addWidget(m_marketListPage);

    // Owned: the reorderable collection, or the same empty page.
    m_ownedStack = new QStackedWidget(m_pages);
    m_ownedEmpty = new EmptyState({stickerMarketIcon(StickerMarketGlyph::sticker, KitRole::primary),
                                   l10n.stickerMarketNoPacks(), QString(), nullptr, false, true});
    m_ownedEmpty->setObjectName(QStringLiteral("stickerOwnedEmpty"));
    m_ownedEmptyPage = new PullToRefresh(m_ownedEmpty, pull, false, m_ownedStack);
    m_ownedList = new OwnedPackList([self](const StickerPack& pack) {
        if (self) self->setOwned(pack, false);
    });
    connect(m_ownedList, &OwnedPackList::reorderRequested, this,
            [this](int oldIndex, int newIndex) { reorderOwned(oldIndex, newIndex); });
    m_ownedListPage = new PullToRefresh(marketScrollArea(m_ownedList), pull, false, m_ownedStack);
    m_ownedStack->addWidget(m_ownedEmptyPage);
    m_ownedStack->addWidget(m_ownedListPage);

    // The order of these pages must match the order of the tabs and the values of Tab, because the
    // tab's index is passed straight on as the page's index.
    m_pages->addWidget(m_marketStack);
    m_pages->addWidget(m_ownedStack);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    m_body = new LoadStateBody({new InlineLoadingIndicator(24, 24), m_errorState, nullptr, m_pages}, this);
    grid->addWidget(m_body, 3, 0);
    grid->setRowStretch(3, 1);

    // Single shot, so a burst of typing ends in one load: changes at 0, 150 and 300 ms restart the
    // wait each time and it runs out at about 700 ms.
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(kSearchDelayMs);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { load(); });

    // This comes after the widgets are built, since the calls below fill them. load() is last: it
    // runs at once up to its first wait and already uses the search text and the body.
    showOrder();
    rebuildMarket();
    rebuildOwned();
    showState();
    load();
}

StickerMarketplaceScreen::~StickerMarketplaceScreen()
{
    m_searchTimer.stop();
}

StickerMarketplaceScreen::State StickerMarketplaceScreen::state() const
{
    // An empty result has no part in this state; rebuildMarket() and rebuildOwned() choose the
    // empty page of their own tab.
    return LoadStateBody::stateFor(m_loading, m_failed, false);
}

void StickerMarketplaceScreen::selectTab(Tab tab)
{
    // Goes through the tab bar, whose currentChanged signal switches m_pages, so the bar and the
    // page cannot drift apart.
    m_tabs->setCurrentIndex(int(tab));
}

QWidget* StickerMarketplaceScreen::visibleMarketPage() const
{
    return m_marketStack->currentWidget();
}

QWidget* StickerMarketplaceScreen::visibleOwnedPage() const
{
    return m_ownedStack->currentWidget();
}

QList<MarketplacePackCard*> StickerMarketplaceScreen::marketCards() const
{
    // The cards are found through their parent, m_marketHost, so no separate list has to be kept
    // in step with the rebuilds.
    return m_marketHost->findChildren<MarketplacePackCard*>(QString(), Qt::FindDirectChildrenOnly);
}

QList<OwnedPackCard*> StickerMarketplaceScreen::ownedCards() const
{
    return m_ownedList->cards();
}

void StickerMarketplaceScreen::onSearchChanged()
{
    m_searchTimer.start(); // restarts a pending one
}

void StickerMarketplaceScreen::toggleOrder()
{
    // The same string is sent to the server as the sort order. The page does not sort the packs
    // itself, hence the load after the switch.
    m_order = m_order == u"usage" ? QStringLiteral("date") : QStringLiteral("usage");
    showOrder();
    load();
}

void StickerMarketplaceScreen::showOrder()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool byUsage = m_order == u"usage";
    // The icon shows the order in use; the tip names the one a press switches to.
    m_sort->setIcon(stickerMarketIcon(byUsage ? StickerMarketGlyph::sortByUsage : StickerMarketGlyph::sortByDate,
                                      KitRole::onSurface));
    m_sort->setToolTip(byUsage ? l10n.stickerMarketSortByDate() : l10n.stickerMarketSortByPopularity());
    m_sort->setAccessibleName(m_sort->toolTip());
}

void StickerMarketplaceScreen::showState()
{
    m_body->setState(state());
}

QCoro::Task<> StickerMarketplaceScreen::load()
{
    // Only the newest load's answer is shown; an older one that comes late is dropped.
    const quint64 generation = ++m_loadGeneration;
    // Set before the first wait, so a caller that starts a load finds the page in its loading
    // state as soon as the call returns.
    m_loading = true;
    m_failed = false;
    showState();
    // Credentials, order and query are read once, before the waits; a later change of the order or
    // the search text does not alter this load but starts its own.
    const std::optional<MarketCredentials> credentials = marketCredentials();
    const QString order = m_order;
    const QString query = m_searchText->text().trimmed();
    OvApiClient& api = OvApiClient::instance();
    const ApiResult<OvJson> reply = co_await whileAlive(this, api.stickers().getStickerMarket(order, query));
    std::optional<QString> failure;
    if (!reply.ok()) failure = reply.error().message;
    QList<OwnedStickerPack> owned;
    // Signed out, the second request is left out and owned stays empty, so the market still loads
    // without a collection. A failed market reply skips it as well.
    if (!failure && credentials) {
        const ApiResult<QList<OwnedStickerPack>> mine =
            co_await whileAlive(this, api.stickers().getMyStickerPacks(credentials->uid, credentials->password));
        if (mine.ok())
            owned = *mine;
        else
            failure = mine.error().message;
    }
    QList<StickerPack> packs;
    if (!failure) packs = marketPacksOf(*reply, failure);
    if (failure) {
        qCCritical(lcStickerMarket) << "Sticker market load failed" << qUtf8Printable(*failure);
        // A load that was overtaken leaves the flags alone, as they now belong to the newer one,
        // and emits no loadFinished. Its failure has still been logged above.
        if (generation != m_loadGeneration) co_return;
        m_loading = false;
        // m_marketPacks and m_owned keep what the last good load put there; the error page is
        // shown in their place.
        m_failed = true;
        showState();
        Q_EMIT loadFinished();
        co_return;
    }
    // Checked after the last wait. If load 4 is still waiting when load 5 starts, its answer finds
    // 4 != 5 and is dropped whole, so the two lists come from the same load.
    if (generation != m_loadGeneration) co_return;
    m_marketPacks = packs;
    m_owned = owned;
    m_loading = false;
    // Both lists must be assigned before this call, because rebuildMarket() reads m_owned to mark
    // the packs already collected.
    rebuildMarket();
    rebuildOwned();
    showState();
    Q_EMIT loadFinished();
}

void StickerMarketplaceScreen::rebuildMarket()
{
    clearLayoutItems(m_marketLayout, 1);
    QPointer<StickerMarketplaceScreen> self(this);
    for (const StickerPack& pack : std::as_const(m_marketPacks)) {
        // Compares pack ids to see whether the user has this pack. The result is fixed into the
        // card, and its button later asks for the opposite; the load after a change builds fresh
        // cards.
        const bool owned = std::any_of(m_owned.cbegin(), m_owned.cend(),
                                       [&](const OwnedStickerPack& entry) { return entry.packId == pack.id; });
        auto* card = new MarketplacePackCard(
            pack, owned,
            [self, pack, owned] {
                if (self) self->setOwned(pack, !owned);
            },
            m_marketHost);
        // The index just before the closing stretch: with two cards in place count() is 3, so the
        // next card goes in at 2, after them.
        m_marketLayout->insertWidget(m_marketLayout->count() - 1, card);
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Trimmed as in load(), so a field with nothing but blanks gets the text for an empty market,
    // not the one for a search without results.
    m_marketEmpty->titleLabel()->setText(m_searchText->text().trimmed().isEmpty() ? l10n.stickerMarketNoPacks()
                                                                                  : l10n.stickerMarketNoResults());
    m_marketStack->setCurrentWidget(m_marketPacks.isEmpty() ? m_marketEmptyPage : m_marketListPage);
}

void StickerMarketplaceScreen::rebuildOwned()
{
    m_ownedList->setPacks(m_owned);
    m_ownedStack->setCurrentWidget(m_owned.isEmpty() ? m_ownedEmptyPage : m_ownedListPage);
}

QCoro::Task<> StickerMarketplaceScreen::setOwned(const StickerPack& pack, bool owned)
{
    const std::optional<MarketCredentials> credentials = marketCredentials();
    if (!credentials) co_return;
    // pack is a reference and is not copied into the coroutine, so its id is read here, before the
    // first wait; do not use it after that.
    QCoro::Task<bool> request =
        OvApiClient::instance().stickers().setStickerOwnership(credentials->uid, credentials->password, pack.id, owned);
    co_await whileAlive(this, sendCollectionChange(std::move(request)));
    // Whatever the answer: the reload shows the server's state.
    QCoro::Task<> reload = load();
    Q_EMIT changeFinished();
    co_await whileAlive(this, std::move(reload));
}

QCoro::Task<> StickerMarketplaceScreen::reorderOwned(int oldIndex, int newIndex)
{
    // newIndex may equal the size, which means a drop after the last card; oldIndex has to name an
    // existing card.
    if (oldIndex < 0 || oldIndex >= m_owned.size() || newIndex < 0 || newIndex > m_owned.size()) co_return;
    QList<OwnedStickerPack> reordered = m_owned;
    const OwnedStickerPack moved = reordered.takeAt(oldIndex);
    // Taking the card out moves those behind it one place forward, so a target further down is
    // lowered by one. Moving A in A, B, C from 0 to 2 leaves B, C and inserts at 1: B, A, C. With
    // newIndex 3 it goes in at 2: B, C, A.
    reordered.insert(oldIndex < newIndex ? newIndex - 1 : newIndex, moved);
    // Shown before the server is asked, so the card stays where it was dropped while the request
    // runs.
    m_owned = reordered;
    rebuildOwned();

    const std::optional<MarketCredentials> credentials = marketCredentials();
    if (!credentials) co_return; // the new order stays on screen only
    // The request carries the ids of the whole collection in the new order, not just the one move.
    QStringList ids;
    for (const OwnedStickerPack& entry : std::as_const(reordered))
        ids << entry.packId;
    QCoro::Task<bool> request =
        OvApiClient::instance().stickers().reorderStickerOwnership(credentials->uid, credentials->password, ids);
    const bool ok = co_await whileAlive(this, sendCollectionChange(std::move(request)));
    // The order on screen is the one just accepted, so no reload is needed.
    if (ok) {
        Q_EMIT changeFinished();
        co_return;
    }
    // Refused: the server's order comes back.
    QCoro::Task<> reload = load();
    Q_EMIT changeFinished();
    co_await whileAlive(this, std::move(reload));
}
