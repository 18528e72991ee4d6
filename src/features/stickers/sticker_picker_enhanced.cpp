/*
 * Two shared holders feed the panel: MyStickerPacks fills the packs page and RecentStickers the
 * recent one, and a change signalled by either empties that page and builds it anew. A click on a
 * pack's tile goes straight to pick, while a click on a recent tile goes through useRecent, which
 * first looks the sticker up in the collected packs and then calls the same pick. The chosen pack
 * is kept as a plain index that is clamped on reading, so a rebuild can apply it again to a list
 * that has shrunk. In the form without a recent page only the packs half exists and the other
 * pointers stay null.
 */
#include "features/stickers/sticker_picker_enhanced.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/stickers/drag_scroll.h"
#include "features/stickers/sticker_grid.h"
#include "features/stickers/sticker_pack_chip.h"
#include "features/stickers/sticker_tile.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

#include <qcoro/qcorosignal.h>

namespace {

constexpr int kCompactTabBarHeight = 40;
constexpr int kTabBarHeight = 64; // the standard row: icon above label
constexpr int kStackedIconSize = 20;
constexpr int kSwipeStep = 120; // one notch of a horizontal wheel, or a trackpad swipe of that length
// Width of the content alone: the padding comes on top at both sides, so a tab takes 112 + 2 * 8 =
// 128 px.
constexpr int kTabWidth = 112;
constexpr int kTabSidePadding = 8;
constexpr int kCompactStripHeight = 48;
constexpr int kStripHeight = 56;
constexpr int kEmptyIconSize = 40;

// An icon of 40 px and a muted text, centred; returns the column to add more to.
QVBoxLayout* centredNotice(QWidget* page, const Symbols::Symbol& symbol, const QString& text, const QString& name)
{
    auto* box = new QWidget(page);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(10);
    // The stretch above the notice is added here, the one below is left to the caller, who can
    // first put a button under the text. Without that closing stretch the notice would sink to the
    // bottom of the page.
    column->addStretch();
    auto* icon = new KitIcon(Symbols::icon(symbol), kEmptyIconSize, KitRole::onSurfaceVariant, box);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("stickerPickerNotice"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(box, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    column->addWidget(label);
    // The page must have its layout by now; the constructor creates it before it builds a page.
    page->layout()->addWidget(box);
    return column;
}

// The standard tab row: each tab's icon above its label, the current label
// semi-bold in the primary colour over a 2 px line.
class StickerPickerStackedTabs final : public QTabBar
{
public:
    explicit StickerPickerStackedTabs(QWidget* parent) : QTabBar(parent) {}

protected:
    // The index is ignored: both tabs get the same size whatever their text. The width equals the
    // one the compact style sheet arrives at, so one minimum width in the constructor fits either
    // bar.
    QSize tabSizeHint(int) const override { return {kTabWidth + 2 * kTabSidePadding, kTabBarHeight}; }

    void paintEvent(QPaintEvent*) override
    {
        // The base class is not called, so nothing of the style's own tab drawing appears, and
        // whatever a tab should show has to be painted in this loop.
        QPainter painter(this);
        const QColor primary = KitStyle::color(this, KitRole::primary);
        const QColor muted = KitStyle::color(this, KitRole::onSurfaceVariant);
        for (int i = 0; i < count(); ++i) {
            const QRect tab = tabRect(i);
            const bool current = i == currentIndex();
            const QRect icon(tab.center().x() - kStackedIconSize / 2, tab.top() + 10, kStackedIconSize,
                             kStackedIconSize);
            tabIcon(i).paint(&painter, icon);
            QFont label = font();
            label.setPixelSize(13);
            label.setWeight(current ? QFont::DemiBold : QFont::Normal);
            painter.setFont(label);
            painter.setPen(current ? primary : muted);
            // QRect::bottom() is the last row inside the rectangle. In a tab covering rows 0 to 63
            // the icon takes 10 to 29, the text gets 26 rows from 35 to 60, and the line under the
            // current tab fills 62 and 63.
            painter.drawText(QRect(tab.left(), icon.bottom() + 6, tab.width(), tab.bottom() - icon.bottom() - 8),
                             Qt::AlignHCenter | Qt::AlignTop, tabText(i));
            if (current) painter.fillRect(QRect(tab.left(), tab.bottom() - 1, tab.width(), 2), primary);
        }
    }
};

} // namespace

StickerPickerEnhanced::StickerPickerEnhanced(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("stickerPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_packsPage = new QWidget(this);
    m_packsPage->setObjectName(QStringLiteral("stickerPacksPage"));
    m_packsColumn = new QVBoxLayout(m_packsPage);
    m_packsColumn->setContentsMargins(0, 0, 0, 0);
    m_packsColumn->setSpacing(0);
    connect(&MyStickerPacks::instance(), &MyStickerPacks::changed, this, &StickerPickerEnhanced::buildPacksPage);

    // From here on m_tabs, m_pages, m_recentPage and m_recentColumn stay null in this form.
    // eventFilter, buildRecentPage and recentTiles test for that instead of asking the parameters
    // again.
    if (!m_params.showRecentTab) {
        column->addWidget(m_packsPage, 1);
        buildPacksPage();
        return;
    }

    m_recentWatch.emplace(StickerHolderWatch::Holder::recentStickers);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_tabs = m_params.compact ? new QTabBar(this) : new StickerPickerStackedTabs(this);
    m_tabs->setObjectName(QStringLiteral("stickerPickerTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->setIconSize(QSize(16, 16));
    m_tabs->setFixedHeight(m_params.compact ? kCompactTabBarHeight : kTabBarHeight);
    const QString primary = KitStyle::color(this, KitRole::primary).name();
    const QString muted = KitStyle::color(this, KitRole::onSurfaceVariant).name();
    // The first arg call fills %1 and %2 together, the next two fill %3 and %4 in turn, since arg
    // takes the lowest marker left. The standard row paints itself and needs no style sheet.
    if (m_params.compact)
        m_tabs->setStyleSheet(
            QStringLiteral("QTabBar::tab { font-size: 13px; padding: 6px %4px; width: %3px; border: none;"
                           " background: transparent; color: %1; }"
                           "QTabBar::tab:selected { font-weight: 600; color: %2;"
                           " border-bottom: 2px solid %2; }")
                .arg(muted, primary)
                .arg(kTabWidth)
                .arg(kTabSidePadding));
    // That is 2 * 128 = 256 px. The bar has neither scroll buttons nor elided labels, so a
    // narrower one would cut the second tab off.
    m_tabs->setMinimumWidth(2 * (kTabWidth + 2 * kTabSidePadding)); // both tabs with their padding
    // The tabs must be added in the same order as the pages of the stack below, because a tab's
    // index is used directly as the page's index.
    m_tabs->addTab(Symbols::icon({"history"}, KitRole::onSurfaceVariant), l10n.stickerPickerRecent());
    m_tabs->addTab(Symbols::icon({"sentiment_satisfied"}, KitRole::onSurfaceVariant), l10n.stickerPickerPacks());
    // Tabs of one fixed width, centred: a heavier selected label never pushes
    // the other one out of the bar.
    auto* tabRow = new QHBoxLayout();
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->addStretch();
    tabRow->addWidget(m_tabs);
    tabRow->addStretch();
    column->addLayout(tabRow);

    m_recentPage = new QWidget(this);
    m_recentPage->setObjectName(QStringLiteral("stickerRecentPage"));
    m_recentColumn = new QVBoxLayout(m_recentPage);
    m_recentColumn->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(m_recentPage);
    m_pages->addWidget(m_packsPage);
    column->addWidget(m_pages, 1);
    // Connected after the tabs were added: adding the first one already emits currentChanged, at a
    // time when m_pages does not exist yet. Bar and stack both start at index 0, so nothing is
    // missed.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { m_pages->setCurrentIndex(index); });
    // Wheel events go to the innermost widget under the pointer, and those widgets are replaced
    // with each rebuild. One filter on the application spares installing it on every new tile and
    // viewport.
    qApp->installEventFilter(this); // horizontal swipes anywhere over the pages
    connect(&RecentStickers::instance(), &RecentStickers::changed, this, &StickerPickerEnhanced::buildRecentPage);
    buildRecentPage();
    buildPacksPage();
}

StickerPickerEnhanced::~StickerPickerEnhanced()
{
    // Qt ignores this when the filter was never installed, as in the form without the recent page.
    qApp->removeEventFilter(this);
}

bool StickerPickerEnhanced::eventFilter(QObject* watched, QEvent* event)
{
    // Events of the whole application pass through here, so the cheap test of the type comes
    // first.
    if (event->type() != QEvent::Wheel || !m_pages || !m_tabs) return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only the stack and the widgets inside it count. The window object, which the filter sees
    // before the widget under the pointer, is no QWidget and drops out here too, so one turn of
    // the wheel is not added twice.
    if (!widget || (widget != m_pages && !m_pages->isAncestorOf(widget))) return QWidget::eventFilter(watched, event);
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // A trackpad usually reports pixels; a plain wheel leaves pixelDelta null and gives only the
    // angle, in eighths of a degree. Both are added to m_swipe on the same scale.
    const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
    if (std::abs(delta.x()) <= std::abs(delta.y()))
        return QWidget::eventFilter(watched, event); // vertical: the grids scroll
    // A swipe to the left shows the next page, to the right the previous one.
    m_swipe += delta.x();
    // Small moves add up until they reach the step: -50, -50 and -30 make -130, so the third one
    // shows the next page. The surplus is dropped, so one event switches by one page at most. On
    // the last page a further swipe to the left is clamped to the same index and its travel is
    // used up all the same.
    if (std::abs(m_swipe) >= kSwipeStep) {
        const int next = std::clamp(m_tabs->currentIndex() + (m_swipe < 0 ? 1 : -1), 0, m_tabs->count() - 1);
        m_swipe = 0;
        m_tabs->setCurrentIndex(next);
    }
    // Horizontal travel is swallowed even while it is short of the step, so the widget under the
    // pointer, the pack strip included, does not scroll along with it.
    return true;
}

int StickerPickerEnhanced::selectedPack() const
{
    const qsizetype count = MyStickerPacks::instance().packs().size();
    // Zero packs are handled apart because clamp needs an upper bound that is not below the lower
    // one. The 0 returned then is no valid index, so a caller has to check for an empty list
    // itself, as selectPack does.
    return count == 0 ? 0 : std::clamp(m_selected, 0, static_cast<int>(count - 1));
}

QList<StickerTile*> StickerPickerEnhanced::stickerTiles() const
{
    // There is no grid while the page shows the spinner, the load error or the notice of an empty
    // collection.
    return m_packGrid ? m_packGrid->tiles() : QList<StickerTile*>();
}

QList<StickerTile*> StickerPickerEnhanced::recentTiles() const
{
    return m_recentGrid ? m_recentGrid->tiles() : QList<StickerTile*>();
}

void StickerPickerEnhanced::clearColumn(QLayout* column)
{
    // Widgets go later: the click that got here may come from one of them.
    while (QLayoutItem* item = column->takeAt(0)) {
        // Hidden at once, because the deletion waits for the event loop and the old widget would
        // otherwise stay visible among the new ones.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearColumn(inner);
        }
        // For a nested layout the item is the layout itself, so this deletes it, after the
        // recursion has dealt with its widgets. The column passed in stays and can be filled
        // again.
        delete item;
    }
}

QWidget* StickerPickerEnhanced::loadError(QWidget* parent, std::function<void()> retry)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("stickerLoadError"));
    auto* column = new QVBoxLayout(box);
    column->addStretch();
    auto* button =
        new KitButton(KitButton::Kind::text, AppLocalizations::forContext(this).stickerPickerLoadFailed(), false, box);
    button->setObjectName(QStringLiteral("stickerRetryButton"));
    button->setLeadingIcon(Symbols::icon({"refresh"}, QColor()));
    connect(button, &QPushButton::clicked, this, std::move(retry));
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch();
    return box;
}

void StickerPickerEnhanced::buildRecentPage()
{
    if (!m_recentColumn) return;
    clearColumn(m_recentColumn);
    // The old grid is only waiting for its deletion now; recentTiles must not reach into it.
    m_recentGrid = nullptr;
    const QList<RecentStickerItem> items = RecentStickers::instance().items();
    if (items.isEmpty()) {
        centredNotice(m_recentPage, {"history"}, AppLocalizations::forContext(this).stickerPickerNoRecent(),
                      QStringLiteral("stickerRecentEmpty"))
            ->addStretch();
        return;
    }
    m_recentGrid = new StickerGrid();
    m_recentGrid->setObjectName(QStringLiteral("stickerRecentGrid"));
    for (const RecentStickerItem& entry : items) {
        auto* tile = new StickerTile(entry.fileHash, entry.fileType, false);
        QPointer<StickerPickerEnhanced> self(this);
        // The handler keeps its own copy of the entry, since the holder's list can change before
        // the click. The task that useRecent returns is dropped: a QCoro coroutine starts at once
        // and runs on without it.
        connect(tile, &QAbstractButton::clicked, this, [self, entry] {
            if (self) self->useRecent(entry);
        });
        m_recentGrid->addTile(tile);
    }
    m_recentColumn->addWidget(StickerGrid::scrolling(m_recentGrid, m_recentPage));
}

void StickerPickerEnhanced::buildPacksPage()
{
    clearColumn(m_packsColumn);
    // These members point into what was just cleared: chips and grid wait for their deletion, and
    // the nested layout behind m_gridSlot is gone already. They are reset before the early returns
    // below, so that selectPack and the getters find nothing stale on a page without packs.
    m_chips.clear();
    m_packGrid = nullptr;
    m_gridSlot = nullptr;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const MyStickerPacks& holder = MyStickerPacks::instance();
    if (holder.state() == MyStickerPacks::State::loading) {
        m_packsColumn->addStretch();
        auto* spinner = new InlineLoadingIndicator(24, 0, m_packsPage);
        spinner->setObjectName(QStringLiteral("stickerPacksLoading"));
        m_packsColumn->addWidget(spinner, 0, Qt::AlignHCenter);
        m_packsColumn->addStretch();
        return;
    }
    if (holder.state() == MyStickerPacks::State::error) {
        // The retry only starts the refresh and does not wait for it; the page is built again when
        // the holder signals a change.
        m_packsColumn->addWidget(loadError(m_packsPage, [] {
            QCoro::Task<void> reload = MyStickerPacks::instance().refresh();
            Q_UNUSED(reload)
        }));
        return;
    }
    const QList<OwnedStickerPack>& packs = holder.packs();
    if (packs.isEmpty()) {
        QVBoxLayout* column = centredNotice(m_packsPage, {"sentiment_satisfied"}, l10n.stickerPickerNoPacks(),
                                            QStringLiteral("stickerPacksEmpty"));
        auto* browse = new KitButton(KitButton::Kind::tonal, l10n.stickerPickerBrowseMarket(), false);
        browse->setObjectName(QStringLiteral("stickerBrowseMarket"));
        browse->setLeadingIcon(Symbols::icon({"storefront"}, QColor()));
        connect(browse, &QPushButton::clicked, this, [this] {
            if (AppRouter* router = pageRouter(this)) {
                QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/stickers"));
                Q_UNUSED(pushed)
            }
        });
        column->addWidget(browse, 0, Qt::AlignHCenter);
        column->addStretch();
        return;
    }

    auto* strip = new QScrollArea(m_packsPage);
    strip->setObjectName(QStringLiteral("stickerPackStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setFixedHeight(m_params.compact ? kCompactStripHeight : kStripHeight);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->viewport()->setAutoFillBackground(false);
    auto* chips = new QWidget(strip);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(12, 0, 12, 0);
    chipRow->setSpacing(8);
    for (int i = 0; i < packs.size(); ++i) {
        auto* chip = new StickerPackChip(packs[i].pack, chips);
        // The chip remembers a position, not a pack. That holds because a change of the holder
        // rebuilds the whole row with new positions.
        connect(chip, &QAbstractButton::clicked, this, [this, i] { selectPack(i); });
        chipRow->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips.append(chip);
    }
    // The content is widened to the strip when there are few chips; the stretch keeps them
    // together at the left.
    chipRow->addStretch();
    strip->setWidget(chips);
    chips->setAutoFillBackground(false); // after setWidget, which turns it on
    enableDragScroll(strip);
    m_packsColumn->addWidget(strip);

    auto* divider = new QFrame(m_packsPage);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, KitStyle::color(this, KitRole::outlineVariant));
    divider->setPalette(palette);
    m_packsColumn->addWidget(divider);

    // The grid has a column of its own, so choosing another pack replaces only the grid and leaves
    // the strip with its scroll position alone.
    m_gridSlot = new QVBoxLayout();
    m_gridSlot->setContentsMargins(0, 0, 0, 0);
    m_packsColumn->addLayout(m_gridSlot, 1);
    // The earlier choice is applied by position: after a change in the order of the packs, the one
    // now at that index is shown.
    selectPack(m_selected);
}

void StickerPickerEnhanced::selectPack(int index)
{
    // Stored as given, not clamped. If index 5 was chosen and the list shrinks to three packs,
    // pack 2 is shown, and once six packs are there again, pack 5 returns.
    m_selected = index;
    const QList<OwnedStickerPack>& packs = MyStickerPacks::instance().packs();
    if (packs.isEmpty() || !m_gridSlot) return;
    const int shown = selectedPack();
    // Each chip is set, the clicked one too, so the checked chip is the shown pack's whatever the
    // click itself did.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(i == shown);
    clearColumn(m_gridSlot);
    // A copy, which the handlers below copy again together with their sticker. A click therefore
    // hands over the data its tile was built from, even if the holder's list has changed since.
    const StickerPack pack = packs[shown].pack;
    m_packGrid = new StickerGrid();
    m_packGrid->setObjectName(QStringLiteral("stickerPackGrid"));
    for (const StickerItem& sticker : pack.stickers) {
        auto* tile = new StickerTile(sticker);
        connect(tile, &QAbstractButton::clicked, this, [this, pack, sticker] { pick(pack, sticker); });
        m_packGrid->addTile(tile);
    }
    m_gridSlot->addWidget(StickerGrid::scrolling(m_packGrid, m_packsPage));
}

void StickerPickerEnhanced::pick(const StickerPack& pack, const StickerItem& sticker)
{
    // onSelected may be empty; the usage is recorded all the same.
    if (m_params.onSelected) m_params.onSelected(pack, sticker);
    RecentStickers::instance().recordUsage(pack, sticker);
}

QCoro::Task<void> StickerPickerEnhanced::useRecent(RecentStickerItem entry)
{
    MyStickerPacks& holder = MyStickerPacks::instance();
    // An entry holds only a prefix and a slug, while pick needs the full records, so a click
    // during loading waits for the packs. The state is tested again after each signal, because a
    // change need not mean that loading is over.
    while (holder.state() == MyStickerPacks::State::loading) {
        co_await whileAlive(this, qCoro(&holder, &MyStickerPacks::changed));
    }
    // A copy, so the references passed to pick stay valid whatever happens to the holder
    // meanwhile. After a failed load the list is empty and the click ends without a pick, just as
    // it does for a sticker no longer in its pack.
    const QList<OwnedStickerPack> packs =
        holder.state() == MyStickerPacks::State::data ? holder.packs() : QList<OwnedStickerPack>();
    for (const OwnedStickerPack& owned : packs) {
        if (owned.pack.prefix != entry.packPrefix) continue;
        for (const StickerItem& sticker : owned.pack.stickers) {
            if (sticker.slug == entry.stickerSlug) {
                pick(owned.pack, sticker);
                co_return;
            }
        }
        co_return; // only the first pack with that prefix counts
    }
}
