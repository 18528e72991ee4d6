/*
 * Shows the log's history as a scrolling list of painted cards that can be narrowed by level and
 * text. Records are copied from the log into a snapshot, filtered into the list model, and
 * measured and painted by the delegate. While the page is visible a timer compares the log's
 * revision with the one last read and takes a new snapshot only when they differ; a filter change
 * works on the existing snapshot. Two flags govern scrolling: one remembers whether the user is at
 * the end, the other keeps the page's own updates from changing that.
 */
#include "features/debug/log_viewer_screen.h"

#include "base/app_localizations.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/kit_style.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/symbol_icons.h"
#include "ui/text_controller.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kCardMargin = 6;   // around a card, inside its row
constexpr int kCardPadding = 10; // inside a card
constexpr int kCardRadius = 12;
constexpr int kHeaderGap = 4; // between the header line and the message
constexpr int kChipPaddingX = 6;

QString logViewerTime(const AppLogRecord& record)
{
    // Both the painted card and the model's text role use this, so the two show the same local
    // time down to the millisecond.
    return record.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The chip colours of a level: background and text.
std::pair<KitRole, KitRole> logViewerLevelRoles(QtMsgType level)
{
    switch (level) {
    case QtDebugMsg:
        return {KitRole::surfaceContainerHigh, KitRole::onSurfaceVariant};
    case QtInfoMsg:
        return {KitRole::primaryContainer, KitRole::onPrimaryContainer};
    case QtWarningMsg:
        return {KitRole::tertiaryContainer, KitRole::onTertiaryContainer};
    case QtCriticalMsg:
    case QtFatalMsg:
        return {KitRole::errorContainer, KitRole::onErrorContainer};
    }
    // Reached only by a value outside the cases above, which then looks like a debug record. With
    // no default branch, the compiler can warn when an enumerator has no case.
    return {KitRole::surfaceContainerHigh, KitRole::onSurfaceVariant};
}

QFont logViewerSmallFont(QFont font)
{
    // A 10 point font becomes 8.5 points. The delegate must measure and paint with this same font,
    // or the header height would not fit the row.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

// The filtered records, oldest first.
class LogViewerRecordModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // The reset makes attached views drop what they know about the old rows, including the scroll
    // layout. The caller therefore saves and restores the position around this call.
    void setRecords(QList<AppLogRecord> records)
    {
        beginResetModel();
        m_records = std::move(records);
        endResetModel();
    }
    const QList<AppLogRecord>& records() const { return m_records; }
    // The row must lie between 0 and rowCount() - 1; unlike data(), this makes no range check of
    // its own.
    const AppLogRecord& record(int row) const { return m_records.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // The list is flat, so a valid parent, which would be one of the records, has no children.
        return parent.isValid() ? 0 : static_cast<int>(m_records.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_records.size()) return {};
        const AppLogRecord& record = m_records.at(index.row());
        // The cards are painted straight from the record, not from this text, which serves
        // accessibility and other readers of the model. Passing all four values in one arg() call
        // matters: a message that itself contains "%1" is not filled in again, as it could be with
        // chained calls.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QStringLiteral("%1 %2 %3: %4")
                .arg(logViewerTime(record), AppLog::levelName(record.level), record.category, record.message);
        return {};
    }

private:
    QList<AppLogRecord> m_records;
};

// One record as a card: time, a level chip in the level's colours and the category
// on the first line, the message wrapped below.
class LogViewerRecordDelegate : public QStyledItemDelegate
{
public:
    // The view becomes the delegate's parent and so deletes it. The model is only borrowed and
    // must be there whenever a row is measured or painted.
    LogViewerRecordDelegate(QListView* view, const LogViewerRecordModel* model)
        : QStyledItemDelegate(view), m_view(view), m_model(model)
    {}

    // The height adds up the same parts that paint() lays out, so a change in one needs the same
    // change in the other. With a small font 14 high and a message 32 high the row is 12 + 20 + 14
    // + 4 + 4 + 32 = 86.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const AppLogRecord& record = m_model->record(index.row());
        const int width = textWidth();
        const QFontMetrics small(logViewerSmallFont(option.font));
        const QFontMetrics body(option.font);
        // The huge height leaves the wrapped message room to grow, so only the width limits it and
        // the result gives the height really needed.
        const QRect message =
            body.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWrapAnywhere | Qt::AlignLeft, record.message);
        const int height = 2 * kCardMargin + 2 * kCardPadding + small.height() + 4 + kHeaderGap + message.height();
        return {m_view->viewport()->width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const AppLogRecord& record = m_model->record(index.row());
        // The view uses one painter for many rows, so the font, pen and render hint set here are
        // undone at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The sides get twice the margin, top and bottom once. In a row 400 wide the card is 376
        // and its inside 356, the same width textWidth() gives for measuring, so the message wraps
        // here as it was measured.
        const QRect card = option.rect.adjusted(kCardMargin * 2, kCardMargin, -kCardMargin * 2, -kCardMargin);
        QPainterPath path;
        path.addRoundedRect(card, kCardRadius, kCardRadius);
        painter->fillPath(path, KitStyle::color(m_view, KitRole::surfaceContainerHighest));

        const QRect inner = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
        const QFont smallFont = logViewerSmallFont(option.font);
        const QFontMetrics small(smallFont);
        const int headerHeight = small.height() + 4;
        painter->setFont(smallFont);

        // Time.
        const QString time = logViewerTime(record);
        int x = inner.left();
        painter->setPen(KitStyle::color(m_view, KitRole::onSurfaceVariant));
        painter->drawText(QRect(x, inner.top(), small.horizontalAdvance(time) + 1, headerHeight), Qt::AlignVCenter,
                          time);
        x += small.horizontalAdvance(time) + 8;

        // Level chip.
        const QString level = AppLog::levelName(record.level).toUpper();
        const auto [chipBackground, chipText] = logViewerLevelRoles(record.level);
        const QRect chip(x, inner.top(), small.horizontalAdvance(level) + 2 * kChipPaddingX, headerHeight);
        QPainterPath chipPath;
        // A radius of half the height turns the short sides into half circles.
        chipPath.addRoundedRect(chip, headerHeight / 2.0, headerHeight / 2.0);
        painter->fillPath(chipPath, KitStyle::color(m_view, chipBackground));
        painter->setPen(KitStyle::color(m_view, chipText));
        painter->drawText(chip, Qt::AlignCenter, level);
        x = chip.right() + 8;

        // Category.
        painter->setPen(KitStyle::color(m_view, KitRole::primary));
        // In a narrow window the time and the chip can use up the whole line. The width then stops
        // at 0 instead of going negative, and a longer category is cut with an ellipsis.
        const QRect categoryRect(x, inner.top(), qMax(0, inner.right() - x), headerHeight);
        painter->drawText(categoryRect, Qt::AlignVCenter | Qt::AlignLeft,
                          small.elidedText(record.category, Qt::ElideRight, categoryRect.width()));

        // Message.
        painter->setFont(option.font);
        painter->setPen(KitStyle::color(m_view, KitRole::onSurface));
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height,
        // hence the + 1. In the 86 high row the inside is 54, the header and gap take 22, and
        // exactly 32 remain for the message.
        const QRect messageRect(inner.left(), inner.top() + headerHeight + kHeaderGap, inner.width(),
                                inner.bottom() - (inner.top() + headerHeight + kHeaderGap) + 1);
        painter->drawText(messageRect, Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, record.message);
        painter->restore();
    }

private:
    // The lower bound keeps wrapping workable while the viewport is very narrow: a width of 50
    // would leave 6 pixels for text, so 40 is used.
    int textWidth() const { return qMax(40, m_view->viewport()->width() - 4 * kCardMargin - 2 * kCardPadding); }

    QListView* m_view;
    const LogViewerRecordModel* m_model;
};

LogViewerScreen::LogViewerScreen() : m_searchText(std::make_unique<TextController>())
{
    setObjectName(QStringLiteral("logViewerScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new PageTitleBar(l10n.debugLogs(), PageTitleBar::Back::own, l10n.routeBack(), this);
    bar->setObjectName(QStringLiteral("logViewerTitleBar"));
    bar->backButton()->setObjectName(QStringLiteral("logViewerBack"));
    connect(bar, &PageTitleBar::backClicked, this, &LogViewerScreen::closePage);
    m_clear = new QToolButton();
    m_clear->setObjectName(QStringLiteral("logViewerClear"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(Symbols::icon({"delete_sweep"}, KitRole::onSurfaceVariant));
    m_clear->setIconSize(QSize(22, 22));
    m_clear->setToolTip(l10n.logViewerClear());
    m_clear->setAccessibleName(l10n.logViewerClear());
    // The revision is checked right after clearing instead of at the next timer tick.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        AppLog::clearHistory();
        follow();
    });
    bar->addTrailing(m_clear);
    column->addWidget(bar);

    auto* filters = new QHBoxLayout();
    filters->setContentsMargins(16, 4, 16, 8);
    filters->setSpacing(12);
    OVSearchField::Params params;
    params.hint = l10n.logViewerSearch();
    // Both callbacks ignore what they are given, as applyFilter() reads the text from the shared
    // controller.
    params.onChanged = [this](const QString&) { applyFilter(); };
    params.onClear = [this] { applyFilter(); };
    m_search = new OVSearchField(m_searchText.get(), params, this);
    m_search->setObjectName(QStringLiteral("logViewerSearch"));
    filters->addWidget(m_search, 1);
    m_levels = new QComboBox(this);
    m_levels->setObjectName(QStringLiteral("logViewerLevel"));
    // The invalid value marks "no level" for levelFilter(). This item has to stay first, since
    // setLevelFilter() falls back to index 0.
    m_levels->addItem(l10n.logViewerAllLevels(), QVariant());
    m_levels->addItem(l10n.logViewerLevelDebug(), QVariant(static_cast<int>(QtDebugMsg)));
    m_levels->addItem(l10n.logViewerLevelInfo(), QVariant(static_cast<int>(QtInfoMsg)));
    m_levels->addItem(l10n.logViewerLevelWarning(), QVariant(static_cast<int>(QtWarningMsg)));
    m_levels->addItem(l10n.logViewerLevelError(), QVariant(static_cast<int>(QtCriticalMsg)));
    // Connected only after the items are in. Adding the first item to an empty box changes its
    // current index, and applyFilter() would then run before the list and the labels exist.
    connect(m_levels, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    filters->addWidget(m_levels);
    column->addLayout(filters);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("logViewerCount"));
    m_count->setContentsMargins(16, 0, 16, 4);
    m_count->setFont(logViewerSmallFont(m_count->font()));
    column->addWidget(m_count);

    m_model = new LogViewerRecordModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("logViewerList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LogViewerRecordDelegate(m_list, m_model));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    // Wrapped messages give rows of different heights, so the view has to ask for the size of each
    // one.
    m_list->setUniformItemSizes(false);
    m_list->setWordWrap(true);
    column->addWidget(m_list, 1);

    m_placeholder = new QLabel(this);
    m_placeholder->setObjectName(QStringLiteral("logViewerPlaceholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->hide();
    // The list and this label have the same stretch, and applyFilter() shows just one of them,
    // which then fills the space.
    column->addWidget(m_placeholder, 1);

    QScrollBar* scrollBar = m_list->verticalScrollBar();
    connect(scrollBar, &QScrollBar::valueChanged, this, [this, scrollBar](int value) {
        // Only movement from outside applyFilter() counts. With a maximum of 900, a value of 850
        // stops the following and a return to 900 resumes it.
        if (!m_relaying) m_stickToEnd = value >= scrollBar->maximum();
    });
    connect(scrollBar, &QScrollBar::rangeChanged, this, [this, scrollBar](int, int maximum) {
        // A resize can rewrap messages and move the end without new records arriving. A list that
        // was at its end is moved to the new one.
        if (!m_relaying && m_stickToEnd) scrollBar->setValue(maximum);
    });

    m_follow.setInterval(kFollowIntervalMs);
    connect(&m_follow, &QTimer::timeout, this, &LogViewerScreen::follow);
    // Colours and records come last because both steps use the labels and the list built above.
    // The timer is only configured here and starts when the page is shown.
    applyColors();
    reload();
}

LogViewerScreen::~LogViewerScreen() = default;

LogViewerScreen* LogViewerScreen::open(QWidget* host)
{
    if (!host) return nullptr;
    AppRouter* router = appRouterOf(host);
    if (router && router->currentPage() && router->currentPage()->isAncestorOf(host)) host = router->currentPage();
    auto* screen = new LogViewerScreen();
    screen->coverHost(host);
    return screen;
}

void LogViewerScreen::closePage()
{
    // Stopped before the base class closes the page, so no further tick reloads a closed page.
    // showEvent() also declines to start it again once the page is closed.
    m_follow.stop();
    PlainOverlayPage::closePage();
}

QList<AppLogRecord> LogViewerScreen::shownRecords() const
{
    return m_model->records();
}

std::optional<QtMsgType> LogViewerScreen::levelFilter() const
{
    const QVariant data = m_levels->currentData();
    // The test is for validity and not for the number, because QtDebugMsg is 0 and would otherwise
    // look like no filter.
    if (!data.isValid()) return std::nullopt;
    return static_cast<QtMsgType>(data.toInt());
}

void LogViewerScreen::setLevelFilter(std::optional<QtMsgType> level)
{
    int index = 0;
    if (level) {
        // The box has no entry for fatal records; they share the error entry, as they do in
        // matches().
        const QtMsgType wanted = *level == QtFatalMsg ? QtCriticalMsg : *level;
        // findData() returns -1 for a level that has no entry, which becomes 0, the entry for all
        // levels.
        index = qMax(0, m_levels->findData(QVariant(static_cast<int>(wanted))));
    }
    // The box's change signal runs the filter, so nothing is refiltered when the index stays the
    // same.
    m_levels->setCurrentIndex(index);
}

bool LogViewerScreen::matches(const AppLogRecord& record, std::optional<QtMsgType> level, const QString& text)
{
    if (level) {
        // Fatal records count as errors, as their level name says.
        const auto normal = [](QtMsgType type) { return type == QtFatalMsg ? QtCriticalMsg : type; };
        if (normal(record.level) != normal(*level)) return false;
    }
    // Spaces around the search text are ignored: " net " finds "Network", and a text of spaces
    // alone lets every record of the chosen level through.
    const QString needle = text.trimmed();
    if (needle.isEmpty()) return true;
    return record.message.contains(needle, Qt::CaseInsensitive) ||
           record.category.contains(needle, Qt::CaseInsensitive);
}

void LogViewerScreen::follow()
{
    // Until something has been read, m_revision is just its initial 0 and must not be compared as
    // if it came from a reading.
    if (m_read && AppLog::revision() == m_revision) return;
    reload();
}

void LogViewerScreen::reload()
{
    // The revision is read before the history: a record written in between is read again next time, never missed.
    m_revision = AppLog::revision();
    // A copy of the whole history. Typing in the search field filters this copy and does not read
    // the log again.
    m_history = AppLog::history();
    m_read = true;
    applyFilter();
}

void LogViewerScreen::applyFilter()
{
    QScrollBar* bar = m_list->verticalScrollBar();
    const std::optional<QtMsgType> level = levelFilter();
    const QString text = m_searchText->text();
    QList<AppLogRecord> shown;
    shown.reserve(m_history.size());
    for (const AppLogRecord& record : std::as_const(m_history)) {
        if (matches(record, level, text)) shown.append(record);
    }
    // Read before the model is reset, because the reset can move the scroll bar.
    const int scrolledTo = bar->value();
    m_relaying = true;
    m_model->setRecords(std::move(shown));
    // Forces the layout now, as the view would otherwise put it off and the scroll bar's maximum
    // below would still belong to the old rows.
    m_list->doItemsLayout();
    // Newest last: a list at its end follows new records; one scrolled up stays where it was.
    bar->setValue(m_stickToEnd ? bar->maximum() : scrolledTo);
    // Cleared only after the position is set, so this move does not count as the user's. If a list
    // scrolled to 300 shrinks to a maximum of 120, it ends at 120 and still does not follow new
    // records.
    m_relaying = false;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_count->setText(l10n.logViewerCount(QString::number(m_model->rowCount()), QString::number(m_history.size())));
    // An empty log and a filter without hits get different texts. The text is set each time,
    // though it is seen only when no row is left.
    m_placeholder->setText(m_history.isEmpty() ? l10n.logViewerEmpty() : l10n.logViewerNoMatch());
    m_placeholder->setVisible(m_model->rowCount() == 0);
    m_list->setVisible(m_model->rowCount() > 0);
}

void LogViewerScreen::applyColors()
{
    // The roles come from the palette the theme gives the page's surroundings, not from the page's own palette,
    // which this sets.
    const QPalette theme = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const QColor surface = KitStyle::color(theme, KitRole::surface);
    const QColor onSurface = KitStyle::color(theme, KitRole::onSurface);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, surface);
    colors.setColor(QPalette::Base, surface);
    colors.setColor(QPalette::WindowText, onSurface);
    colors.setColor(QPalette::Text, onSurface);
    setPalette(colors);
    QPalette muted = m_count->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(theme, KitRole::onSurfaceVariant));
    m_count->setPalette(muted);
    m_placeholder->setPalette(muted);
}

void LogViewerScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up at once on records written while the page was hidden, when no timer was running.
    follow();
    if (!isClosed()) m_follow.start();
}

void LogViewerScreen::hideEvent(QHideEvent* event)
{
    m_follow.stop();
    QWidget::hideEvent(event);
}

void LogViewerScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // m_count stays null until the constructor has built it, and applyColors() needs it. The flag
    // stops the page's own setPalette(), which also raises a palette change, from starting another
    // round.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) && m_count &&
        !m_applyingColors) {
        // A theme change reaches the page as a new palette: take the roles again.
        m_applyingColors = true;
        applyColors();
        // The delegate looks up its colours while painting, so the visible cards keep the old ones
        // until they are repainted.
        m_list->viewport()->update();
        m_applyingColors = false;
    }
}
