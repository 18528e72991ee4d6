/*
 * Covers its host with a dark layer and a panel in which typed text narrows a list of commands.
 * Each change of the text goes through refilter(), which replaces m_results, and rebuildRows(),
 * which makes one tile per result and resizes the panel. The keyboard focus stays in the text
 * field; an event filter takes the navigation keys from it and moves the highlight. Mouse and
 * keyboard both end in select(), which closes the dialog before running the action, and m_closed
 * keeps closing a one-time step.
 */
#include "features/main/command_palette_dialog.h"

#include "base/app_localizations.h"
#include "features/main/command_palette_tile.h"
#include "ui/divider_line.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

CommandPaletteDialog::CommandPaletteDialog(QWidget* host, QList<CommandPaletteItem> items)
    : QWidget(host), m_host(host), m_items(std::move(items))
{
    setObjectName(QStringLiteral("commandPalette"));
    // The dark layer is translucent, so the host's content has to stay visible beneath this
    // widget.
    setAttribute(Qt::WA_NoSystemBackground);
    const AppLocalizations& l10n = AppLocalizations::forContext(host);

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("commandPalettePanel"));
    m_panel->setAutoFillBackground(false);
    // The selector names the panel's object, so the background and the radius do not spread to the
    // widgets inside it.
    m_panel->setStyleSheet(QStringLiteral("#commandPalettePanel { background: %1; border-radius: 16px; }")
                               .arg(KitStyle::color(this, KitRole::surfaceContainerHigh).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 8, 12, 8);
    header->setSpacing(12);
    auto* searchIcon = new QLabel();
    searchIcon->setPixmap(
        kitGlyphIcon(KitGlyph::search, KitStyle::color(this, KitRole::onSurfaceVariant), 20).pixmap(20));
    header->addWidget(searchIcon);
    m_query = new QLineEdit();
    m_query->setObjectName(QStringLiteral("commandPaletteQuery"));
    m_query->setFrame(false);
    m_query->setPlaceholderText(l10n.paletteHint());
    m_query->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    header->addWidget(m_query, 1);
    auto* esc = new QLabel(l10n.paletteEscHint());
    esc->setObjectName(QStringLiteral("commandPaletteEscHint"));
    esc->setStyleSheet(
        QStringLiteral("QLabel { border: 1px solid %1; border-radius: 6px; padding: 1px 6px; color: %2; }")
            .arg(KitStyle::color(this, KitRole::outlineVariant).name(),
                 KitStyle::color(this, KitRole::onSurfaceVariant).name()));
    header->addWidget(esc);
    column->addLayout(header);

    m_divider = dividerLine(nullptr, this);
    column->addWidget(m_divider);

    m_noResults = new QLabel(l10n.paletteNoResults());
    m_noResults->setObjectName(QStringLiteral("commandPaletteNoResults"));
    m_noResults->setContentsMargins(16, 12, 16, 4);
    m_noResults->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(KitStyle::color(this, KitRole::onSurfaceVariant).name()));
    column->addWidget(m_noResults);

    m_scroll = new QScrollArea();
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_rowsHost = new QWidget();
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 6, 0, 0);
    m_rows->setSpacing(0);
    m_scroll->setWidget(m_rowsHost);
    column->addWidget(m_scroll);

    connect(m_query, &QLineEdit::textChanged, this, &CommandPaletteDialog::refilter);
    // Any change of the field's value, cursor and selection included, starts the highlight over.
    connect(m_query, &QLineEdit::cursorPositionChanged, this, [this] { setHighlight(0); });
    connect(m_query, &QLineEdit::selectionChanged, this, [this] { setHighlight(0); });
    // Arrow keys, Enter and Escape are taken from the field before it handles them itself.
    m_query->installEventFilter(this);
    if (host) {
        // The dialog is a plain child outside any layout here, so it has to follow the host's size
        // on its own.
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
    // Needs the divider, the empty message, the scroll area and the row layout, so it runs after
    // they are all built.
    refilter();
}

void CommandPaletteDialog::open()
{
    show();
    KitNavigation::raiseLayer(this);
    m_query->setFocus(Qt::OtherFocusReason);
    // Asks for the focus once more after the pending events, since one of them may have moved it.
    // The dialog may have been closed by then.
    QTimer::singleShot(0, this, [this] {
        if (!m_closed) m_query->setFocus(Qt::OtherFocusReason);
    });
}

// Brings m_highlight into range when it is read: with 3 results an index of 5 gives row 2. Without
// results there is no row, hence -1.
int CommandPaletteDialog::highlightedRow() const
{
    if (m_results.isEmpty()) return -1;
    return std::clamp(m_highlight, 0, static_cast<int>(m_results.size()) - 1);
}

// isHidden() tells the label's own state; isVisible() would also be false whenever the dialog
// itself is not shown.
bool CommandPaletteDialog::isNoResultsShown() const
{
    return !m_noResults->isHidden();
}

void CommandPaletteDialog::refilter()
{
    m_results = CommandPalette::filterCommands(m_items, m_query->text());
    m_highlight = 0;
    rebuildRows();
}

void CommandPaletteDialog::rebuildRows()
{
    // takeAt() only detaches an entry, so the tile and its layout item are deleted separately. The
    // stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool hasQuery = !m_query->text().trimmed().isEmpty();
    for (int i = 0; i < m_results.size(); ++i) {
        const CommandPaletteItem& item = m_results.at(i).item;
        auto* tile = new CommandPaletteTile(item.icon, item.title, item.subtitle);
        // Capturing the row number is enough, because the tiles are replaced whenever m_results
        // changes.
        connect(tile, &CommandPaletteTile::hovered, this, [this, i] { setHighlight(i); });
        connect(tile, &CommandPaletteTile::clicked, this, [this, i] { select(i); });
        m_rows->addWidget(tile);
    }
    m_rows->addStretch(1);
    m_divider->setVisible(hasQuery);
    // A blank query never shows the message, even when there are no commands at all.
    m_noResults->setVisible(hasQuery && m_results.isEmpty());
    m_scroll->setVisible(!m_results.isEmpty());
    setHighlight(m_highlight);
    // Comes after the visibility changes, because panelRect() counts only the parts that are not
    // hidden.
    place();
}

// Stores the index as given and leaves the clamping to highlightedRow(). Every tile is updated, so
// the former one loses its mark, and the marked one is scrolled into view. The stretch has no
// widget and fails the cast.
void CommandPaletteDialog::setHighlight(int index)
{
    m_highlight = index;
    const int shown = highlightedRow();
    for (int i = 0; i < m_rows->count(); ++i) {
        if (auto* tile = qobject_cast<CommandPaletteTile*>(m_rows->itemAt(i)->widget())) {
            tile->setHighlighted(i == shown);
            if (i == shown) m_scroll->ensureWidgetVisible(tile, 0, 0);
        }
    }
}

// Centres the panel and makes it as tall as its content, up to kMaxHeight and the room left in the
// window. With the divider shown, no message and three rows of 40, the content is 56 + 1 + 14 +
// 120 = 191. The max(0, ...) terms keep a very small window from giving a negative size.
QRect CommandPaletteDialog::panelRect() const
{
    const int width = std::min(kMaxWidth, std::max(0, this->width() - 2 * kSideMargin));
    const int top = static_cast<int>(height() * kTopFraction);
    int contentHeight = 56;
    if (!m_divider->isHidden()) contentHeight += 1;
    if (!m_noResults->isHidden()) contentHeight += m_noResults->sizeHint().height() + 8;
    if (!m_scroll->isHidden()) {
        int rows = 6 + 8;
        for (int i = 0; i < m_rows->count(); ++i) {
            if (QWidget* row = m_rows->itemAt(i)->widget()) rows += row->sizeHint().height();
        }
        contentHeight += rows;
    }
    const int height = std::min({kMaxHeight, contentHeight, std::max(0, this->height() - top - kSideMargin)});
    return QRect((this->width() - width) / 2, top, width, height);
}

void CommandPaletteDialog::place()
{
    m_panel->setGeometry(panelRect());
}

void CommandPaletteDialog::select(int row)
{
    if (row < 0 || row >= m_results.size() || m_closed) return;
    // Copied before closing, so that running it does not depend on m_results once listeners of
    // closed have run.
    const std::function<void()> action = m_results.at(row).item.action;
    close();
    if (action) action();
}

// May be reached from a tile's signal or from the event filter, so the object is hidden now and
// deleted later by the event loop. The flag ensures that closed is emitted only once.
void CommandPaletteDialog::close()
{
    if (m_closed) return;
    m_closed = true;
    hide();
    Q_EMIT closed();
    deleteLater();
}

bool CommandPaletteDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Not consumed: the host still gets its own resize event after the panel has been placed
    // again.
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        place();
    }
    if (watched == m_query && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int last = static_cast<int>(m_results.size()) - 1;
        switch (key->key()) {
        case Qt::Key_Down:
            // Starts from the clamped row and stops at the ends without wrapping: with 3 results,
            // Down on row 2 stays on 2, and Up on row 0 stays on 0.
            if (last >= 0) setHighlight(std::min(highlightedRow() + 1, last));
            return true;
        case Qt::Key_Up:
            if (last >= 0) setHighlight(std::max(highlightedRow() - 1, 0));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With no results, Enter is swallowed and the palette stays open.
            if (last >= 0) select(highlightedRow());
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPaletteDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // 0.54 * 255 is 137.7, rounded to an alpha of 138.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.54 * 255)));
}

void CommandPaletteDialog::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from travelling on to the host underneath.
    event->accept();
    // A click inside the panel does nothing by itself.
    if (m_panel->geometry().contains(event->position().toPoint())) return;
    // The dialog spans the whole host, so a press anywhere beside the panel ends up here and
    // dismisses it without running an action.
    close();
}
