/*
 * Shows the stored history or bookmarks as a list that can be searched, opened and thinned out.
 * The entries are read into m_entries by the constructor; from then on rebuild filters them with
 * m_query and refills the model, whose roles the delegate paints from. Rows hold no widgets, so
 * eventFilter works out from the click position whether a row or its delete button was hit.
 * Deleting goes to the storage first and to m_entries only on success, followed by a rebuild.
 * Opening an entry pops the page with its address as the result.
 */
#include "features/browser/browser_list_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/messages/browser_storage.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/empty_state.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/text_controller.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

constexpr int kListHeadingHeight = 36;
constexpr int kListRowHeight = 64;
constexpr int kListAvatarRadius = 16;
constexpr int kListSidePadding = 16;
constexpr int kListDeleteSize = 40;

// Red, pink, purple, deep purple, indigo, blue, light blue, cyan, teal, green,
// light green, lime, yellow, amber, orange, deep orange, brown and blue grey,
// each in its 600 shade.
constexpr std::array<QRgb, 18> kAvatarPalette{
    0xFFE53935, 0xFFD81B60, 0xFF8E24AA, 0xFF5E35B1, 0xFF3949AB, 0xFF1E88E5, 0xFF039BE5, 0xFF00ACC1, 0xFF00897B,
    0xFF43A047, 0xFF7CB342, 0xFFC0CA33, 0xFFFDD835, 0xFFFFB300, 0xFFFB8C00, 0xFFF4511E, 0xFF6D4C41, 0xFF546E7A,
};

QString listEntryUrl(const QVariantMap& entry)
{
    return entry.value(QStringLiteral("url")).toString();
}

QString listEntryTitle(const QVariantMap& entry)
{
    return entry.value(QStringLiteral("title")).toString();
}

// An address without a scheme, such as "example.org/a", parses as a mere path and gives an empty
// host, like an invalid one.
QString listHostOf(const QString& url)
{
    const QUrl parsed(url);
    return parsed.isValid() ? parsed.host() : QString();
}

// The local calendar day of a history entry; a missing time is the epoch.
QDate listVisitDay(const QVariantMap& entry)
{
    const QVariant value = entry.value(QStringLiteral("visitedAt"));
    bool ok = false;
    const qint64 ms = value.toLongLong(&ok);
    return QDateTime::fromMSecsSinceEpoch(ok ? ms : 0).date();
}

// Paints the day headings and the entry rows: the letter avatar, the title and
// the address on one line each, and the delete button at the end.
class BrowserListDelegate : public QStyledItemDelegate
{
public:
    // The view is both the parent, which owns the delegate, and the widget the theme colours are
    // looked up for at each paint.
    explicit BrowserListDelegate(QWidget* view) : QStyledItemDelegate(view), m_view(view) {}

    // Headings and entries differ in height, which is why the list must not use uniform item
    // sizes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool heading =
            index.data(BrowserListScreen::KindRole).toInt() == static_cast<int>(BrowserListScreen::RowKind::heading);
        return {option.rect.width(), heading ? kListHeadingHeight : kListRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect rect = option.rect;
        const QString title = index.data(BrowserListScreen::TitleRole).toString();
        if (index.data(BrowserListScreen::KindRole).toInt() == static_cast<int>(BrowserListScreen::RowKind::heading)) {
            QFont font = option.font;
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(KitStyle::color(m_view, KitRole::primary));
            const QRect text = rect.adjusted(kListSidePadding, 8, -kListSidePadding, 0);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(font).elidedText(title, Qt::ElideRight, text.width()));
            painter->restore();
            return;
        }

        // The hover state depends on the mouse tracking and the hover attribute that the
        // constructor sets on the list and its viewport.
        if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
            painter->fillRect(rect, KitStyle::withAlpha(KitStyle::color(m_view, KitRole::onSurface), 0.06));

        // The letter avatar: the colour at 18 % behind the letter in that colour.
        const QColor color = index.data(BrowserListScreen::AvatarColorRole).value<QColor>();
        const QPoint centre(rect.left() + kListSidePadding + kListAvatarRadius, rect.center().y());
        painter->setPen(Qt::NoPen);
        painter->setBrush(KitStyle::withAlpha(color, 0.18));
        painter->drawEllipse(centre, kListAvatarRadius, kListAvatarRadius);
        QFont letterFont = option.font;
        letterFont.setPixelSize(14);
        letterFont.setBold(true);
        painter->setFont(letterFont);
        painter->setPen(color);
        const QRect circle(centre.x() - kListAvatarRadius, centre.y() - kListAvatarRadius, 2 * kListAvatarRadius,
                           2 * kListAvatarRadius);
        painter->drawText(circle, Qt::AlignCenter, index.data(BrowserListScreen::LetterRole).toString());

        // Title and address, each on one line.
        const QRect deleteRect = BrowserListScreen::deleteButtonRect(rect);
        const int textLeft = rect.left() + kListSidePadding + 2 * kListAvatarRadius + kListSidePadding;
        // For a row 400 wide starting at 0, the text begins at 16 + 32 + 16 = 64 and the delete
        // button at 352, so 352 - 4 - 64 = 284 pixels remain. The clamp keeps a very narrow row
        // from giving a negative width.
        const int textWidth = std::max(0, deleteRect.left() - 4 - textLeft);
        const QFontMetrics titleMetrics(option.font);
        QFont urlFont = option.font;
        // pointSizeF is -1 for a font whose size was set in pixels; a fixed 9 points is used then.
        urlFont.setPointSizeF(option.font.pointSizeF() > 0 ? option.font.pointSizeF() * 0.9 : 9);
        const QFontMetrics urlMetrics(urlFont);
        const int block = titleMetrics.height() + 2 + urlMetrics.height();
        // Both lines are centred as one block, including the 2 pixels between them.
        const int top = rect.top() + (rect.height() - block) / 2;
        painter->setFont(option.font);
        painter->setPen(KitStyle::color(m_view, KitRole::onSurface));
        painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(title, Qt::ElideRight, textWidth));
        painter->setFont(urlFont);
        painter->setPen(KitStyle::color(m_view, KitRole::onSurfaceVariant));
        const QString url = index.data(BrowserListScreen::UrlRole).toString();
        painter->drawText(QRect(textLeft, top + titleMetrics.height() + 2, textWidth, urlMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, urlMetrics.elidedText(url, Qt::ElideRight, textWidth));

        const int glyph = 20;
        paintKitGlyph(*painter,
                      QRectF(deleteRect.center().x() - glyph / 2.0 + 0.5, deleteRect.center().y() - glyph / 2.0 + 0.5,
                             glyph, glyph),
                      KitGlyph::deleteOutline, KitStyle::color(m_view, KitRole::onSurfaceVariant));
        painter->restore();
    }

    // The button is only painted, so its tooltip has to be found by position. Elsewhere on an
    // entry an open tooltip is hidden and the event counts as handled; headings go on to the
    // default.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        const bool entry = index.isValid() && index.data(BrowserListScreen::KindRole).toInt() ==
                                                  static_cast<int>(BrowserListScreen::RowKind::entry);
        if (event->type() == QEvent::ToolTip && entry &&
            BrowserListScreen::deleteButtonRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), AppLocalizations::forContext(view).browserListDelete(), view);
            return true;
        }
        QToolTip::hideText();
        return entry || QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    QWidget* m_view;
};

QToolButton* browserListBarButton(KitGlyph glyph, const QString& tip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(kitGlyphIcon(glyph, KitRole::onSurface));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

} // namespace

// Builds the title bar, the search row, which starts hidden, and a stack of two pages: the list
// and a holder for the empty state. Only the history gets a clear button, so m_clearButton stays
// null for bookmarks and has to be checked before use.
BrowserListScreen::BrowserListScreen(BrowserListMode mode, QWidget* parent) : QWidget(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("browserListScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground, true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool history = mode == BrowserListMode::history;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The router lays its back control over the bar's leading corner.
    auto* bar = new PageTitleBar(history ? l10n.browserListHistoryTitle() : l10n.browserListBookmarksTitle(),
                                 PageTitleBar::Back::router, QString(), this);
    bar->setProperty("ovRole", QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->titleLabel()->setObjectName(QStringLiteral("browserListTitle"));
    m_searchButton = browserListBarButton(KitGlyph::search, l10n.browserListSearchTooltip(),
                                          QStringLiteral("browserListSearch"), bar);
    connect(m_searchButton, &QToolButton::clicked, this, &BrowserListScreen::toggleSearch);
    bar->addTrailing(m_searchButton);
    if (history) {
        m_clearButton = browserListBarButton(KitGlyph::deleteSweep, l10n.browserListClearHistory(),
                                             QStringLiteral("browserListClear"), bar);
        connect(m_clearButton, &QToolButton::clicked, this, [this] { clearHistory(); });
        bar->addTrailing(m_clearButton);
    }
    column->addWidget(bar);

    // Every edit restarts the pause; the query follows once it is over.
    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(kSearchDebounceMs);
    connect(&m_searchDebounce, &QTimer::timeout, this, &BrowserListScreen::applyQuery);
    m_searchText = new TextController(QString(), this);
    m_searchRow = new QWidget(this);
    auto* searchRow = new QHBoxLayout(m_searchRow);
    searchRow->setContentsMargins(kListSidePadding, 4, kListSidePadding, 8);
    OVSearchField::Params params;
    params.hint = history ? l10n.browserListSearchHistoryHint() : l10n.browserListSearchBookmarksHint();
    // Typing and the field's clear button both go through the same pause, so the list is not
    // rebuilt for each key.
    params.onChanged = [this](const QString&) { m_searchDebounce.start(); };
    params.onClear = [this] { m_searchDebounce.start(); };
    params.autofocus = true;
    m_searchField = new OVSearchField(m_searchText, std::move(params), m_searchRow);
    m_searchField->setObjectName(QStringLiteral("browserListSearchField"));
    searchRow->addWidget(m_searchField);
    m_searchRow->hide();
    column->addWidget(m_searchRow);

    m_body = new QStackedWidget(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("browserListView"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_model = new QStandardItemModel(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new BrowserListDelegate(m_list));
    // Two filters are needed because a scroll area gets mouse events on its viewport but key
    // events on the view itself.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    m_body->addWidget(m_list);
    m_emptyPage = new QWidget(m_body);
    auto* emptyColumn = new QVBoxLayout(m_emptyPage);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_emptyPage);
    column->addWidget(m_body, 1);

    // The lists are read once, when the page opens.
    m_entries = history ? BrowserStorage::instance().getHistory() : BrowserStorage::instance().getBookmarks();
    // Comes last because rebuild uses the model, the clear button and both pages of the stack.
    rebuild();
}

BrowserListScreen::~BrowserListScreen()
{
    m_searchDebounce.stop();
}

// m_query is already trimmed and in lower case, so only the entry's side is converted here. The
// stored order is kept, which the day headings in rebuild depend on.
QList<QVariantMap> BrowserListScreen::visibleEntries() const
{
    if (m_query.isEmpty()) return m_entries;
    QList<QVariantMap> shown;
    for (const QVariantMap& entry : m_entries) {
        if (listEntryTitle(entry).toLower().contains(m_query) || listEntryUrl(entry).toLower().contains(m_query))
            shown.append(entry);
    }
    return shown;
}

void BrowserListScreen::toggleSearch()
{
    m_searchOpen = !m_searchOpen;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_searchButton->setIcon(kitGlyphIcon(m_searchOpen ? KitGlyph::close : KitGlyph::search, KitRole::onSurface));
    m_searchButton->setToolTip(l10n.browserListSearchTooltip());
    if (m_searchOpen) {
        m_searchRow->show();
        m_searchField->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Closing the search also drops its filter. The pending pause is stopped first; if the timer
    // were started again by the clearing below, applyQuery would find the same empty query and do
    // nothing.
    m_searchDebounce.stop();
    m_searchRow->hide();
    m_searchText->clear();
    if (!m_query.isEmpty()) {
        m_query.clear();
        rebuild();
    }
}

void BrowserListScreen::applyQuery()
{
    const QString query = m_searchText->text().trimmed().toLower();
    // An edit that changes only case or outer spaces ends here. A rebuild would reset the model
    // for the same rows.
    if (query == m_query) return;
    m_query = query;
    rebuild();
}

// The address is handed over as the result of the pop. Without a router, or with nothing to pop
// back to, the click has no effect.
void BrowserListScreen::openEntry(const QVariantMap& entry)
{
    AppRouter* router = appRouterOf(this);
    if (router && router->canPop()) router->pop(listEntryUrl(entry));
}

// Works by address, not by single visit: in the history, all shown entries with this address
// disappear together. Only removing a bookmark is confirmed with a message.
void BrowserListScreen::deleteEntry(const QVariantMap& entry)
{
    const QString url = listEntryUrl(entry);
    const bool bookmarks = m_mode == BrowserListMode::bookmarks;
    BrowserStorage& storage = BrowserStorage::instance();
    const bool removed = bookmarks ? storage.removeBookmark(url) : storage.removeHistoryEntry(url);
    // A list that could not be written still holds the entry: the row stays.
    if (!removed) return;
    removeShownEntries(url);
    if (bookmarks)
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).browserListBookmarkRemoved());
}

QCoro::Task<> BrowserListScreen::clearHistory()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {
        OrvaneDialogAction<bool>{l10n.browserListCancel(), false, false, false},
        OrvaneDialogAction<bool>{l10n.browserListClear(), true, true, true},
    };
    // The dialog has a title and no text.
    const QString noMessage;
    const std::optional<QString> title = l10n.browserListClearHistory();
    const std::optional<bool> answer =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, noMessage, title, std::move(options)));
    // A dialog that ends without an answer counts as a refusal. The page may also have been hidden
    // while the dialog was awaited, and then nothing is cleared.
    if (!answer.value_or(false) || !isVisible()) co_return;
    // The whole history goes, even if a search currently shows only part of it. If the storage
    // reports failure, the list stays as it is.
    if (!BrowserStorage::instance().clearHistorySince(std::nullopt)) co_return;
    m_entries.clear();
    rebuild();
}

void BrowserListScreen::removeShownEntries(const QString& url)
{
    m_entries.removeIf([&url](const QVariantMap& entry) { return listEntryUrl(entry) == url; });
    rebuild();
}

// Fills the model from scratch after each change of the entries or the query, then picks the page
// to show. Since the model is reset, indexes taken before the call are no longer valid.
void BrowserListScreen::rebuild()
{
    const QList<QVariantMap> shown = visibleEntries();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool history = m_mode == BrowserListMode::history;
    // Read once, so that all headings of one pass are measured against the same day even around
    // midnight.
    const QDate today = QDate::currentDate();

    m_model->clear();
    QDate previousDay;
    for (int i = 0; i < shown.size(); ++i) {
        const QVariantMap& entry = shown.at(i);
        if (history) {
            const QDate day = listVisitDay(entry);
            // A heading is added where the day changes from the entry before: today, today,
            // yesterday gives heading, row, row, heading, row. This needs entries that lie
            // together by day; a day that comes up again later gets a second heading.
            if (i == 0 || day != previousDay) {
                auto* heading = new QStandardItem();
                heading->setData(static_cast<int>(RowKind::heading), KindRole);
                heading->setData(sectionTitle(day, today, l10n), TitleRole);
                heading->setFlags(Qt::ItemIsEnabled);
                m_model->appendRow(heading);
            }
            previousDay = day;
        }
        const QString url = listEntryUrl(entry);
        const QString title = listEntryTitle(entry);
        auto* row = new QStandardItem();
        row->setData(static_cast<int>(RowKind::entry), KindRole);
        row->setData(url, UrlRole);
        row->setData(title.isEmpty() ? url : title, TitleRole);
        row->setData(avatarLetter(title, url), LetterRole);
        row->setData(avatarColor(url), AvatarColorRole);
        // The whole entry travels with its row, so eventFilter can open or delete it without
        // mapping the row back to m_entries, whose positions differ because of headings and
        // filtering.
        row->setData(entry, Qt::UserRole);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_model->appendRow(row);
    }

    // Also switched off while a search has no hits, although the history itself may not be empty.
    if (m_clearButton) m_clearButton->setEnabled(!shown.isEmpty());
    showEmptyState(shown.isEmpty());
}

void BrowserListScreen::showEmptyState(bool shown)
{
    if (!shown) {
        if (m_empty) {
            m_empty->deleteLater();
            m_empty = nullptr;
        }
        m_body->setCurrentWidget(m_list);
        return;
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    EmptyState::Params params;
    // The query is tested first: a search without hits says so in both modes, instead of claiming
    // that nothing is stored.
    if (!m_query.isEmpty()) {
        params.icon = kitGlyphIcon(KitGlyph::searchOff);
        params.title = l10n.browserListNoResults();
    } else if (m_mode == BrowserListMode::history) {
        params.icon = kitGlyphIcon(KitGlyph::history);
        params.title = l10n.browserListNoHistory();
    } else {
        params.icon = kitGlyphIcon(KitGlyph::bookmarks);
        params.title = l10n.browserListNoBookmarks();
    }
    // The title identifies the kind of empty state. Typing on from one search without hits to
    // another keeps the existing widget instead of building it again.
    if (m_empty && m_empty->titleLabel()->text() == params.title) {
        m_body->setCurrentWidget(m_emptyPage);
        return;
    }
    if (m_empty) m_empty->deleteLater();
    m_empty = new EmptyState(std::move(params), m_emptyPage);
    m_empty->setObjectName(QStringLiteral("browserListEmpty"));
    m_emptyPage->layout()->addWidget(m_empty);
    m_body->setCurrentWidget(m_emptyPage);
}

// Shared by painting, tooltip and click handling, so the three cannot drift apart. QRect::right()
// is the last pixel inside, hence the + 1: for a row 400 wide and 64 high at the origin the button
// covers x 352 to 391 and y 11 to 50, leaving 8 pixels at the end.
QRect BrowserListScreen::deleteButtonRect(const QRect& row)
{
    return {row.right() - 8 - kListDeleteSize + 1, row.center().y() - kListDeleteSize / 2, kListDeleteSize,
            kListDeleteSize};
}

QString BrowserListScreen::sectionTitle(const QDate& day, const QDate& today, const AppLocalizations& l10n)
{
    const qint64 days = day.daysTo(today);
    if (days == 0) return l10n.browserListToday();
    if (days == 1) return l10n.browserListYesterday();
    // Also used for days in the future, where the difference is negative. Numbers are not padded:
    // month 3, day 5 of 2024 gives "2024/3/5".
    return QStringLiteral("%1/%2/%3").arg(day.year()).arg(day.month()).arg(day.day());
}

// Prefers the title, then the host, and falls back to a question mark. The result can be longer
// than one character, since some letters have an upper case of two, as "ß" becomes "SS".
QString BrowserListScreen::avatarLetter(const QString& title, const QString& url)
{
    // The first character, a surrogate pair kept whole.
    const auto first = [](const QString& text) {
        const int length = text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate() ? 2 : 1;
        return text.left(length).toUpper();
    };
    if (!title.isEmpty()) return first(title);
    const QString host = listHostOf(url);
    if (!host.isEmpty()) return first(host);
    return QStringLiteral("?");
}

// Only the host counts, so all pages of a site share a colour. Without a host the hash keeps its
// start value, and 2166136261 % 18 = 7 selects the cyan entry.
QColor BrowserListScreen::avatarColor(const QString& url)
{
    // FNV-1a over the host's UTF-8 bytes: the same in every run, unlike qHash.
    quint32 hash = 2166136261u;
    for (const char byte : listHostOf(url).toUtf8()) {
        // char may be signed; without the cast a byte from 0x80 up, as in a non-ASCII host, would
        // flip the upper bits of the hash too. The multiplication is meant to wrap at 32 bits.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return QColor::fromRgba(kAvatarPalette[hash % kAvatarPalette.size()]);
}

// Handles a left-button release on an entry and the Enter keys on the current one. Returning true
// ends the event here; headings, empty space and other buttons return false and leave it to the
// view.
bool BrowserListScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(pos);
        if (!index.isValid() || index.data(KindRole).toInt() != static_cast<int>(RowKind::entry)) return false;
        // A copy, because deleteEntry rebuilds the model while the entry is still in use, and the
        // index does not survive that.
        const QVariantMap entry = index.data(Qt::UserRole).toMap();
        // Both the click position and visualRect are in viewport coordinates, so they can be
        // compared directly, scrolled or not.
        if (deleteButtonRect(m_list->visualRect(index)).contains(pos))
            deleteEntry(entry);
        else
            openEntry(entry);
        return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex index = m_list->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && index.isValid() &&
            index.data(KindRole).toInt() == static_cast<int>(RowKind::entry)) {
            openEntry(index.data(Qt::UserRole).toMap());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
