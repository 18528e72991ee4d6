#pragma once

#include "features/main/command_palette_item.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The palette on screen: a barrier of black at 54 % over the window (a click
// on it closes the palette) and a panel near the top with the query field,
// the "Esc" reminder and the results. The query field keeps the focus; the
// arrow keys move the highlight, Enter chooses, Esc closes. Choosing closes the
// palette first and then runs the command.
class CommandPaletteDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kMaxHeight = 480;
    static constexpr int kSideMargin = 16;
    static constexpr double kTopFraction = 0.16;

    CommandPaletteDialog(QWidget* host, QList<CommandPaletteItem> items);

    void open();
    QLineEdit* queryField() const { return m_query; }
    const QList<ScoredCommand>& results() const { return m_results; }
    // The highlighted row, clamped into the results; -1 without results.
    int highlightedRow() const;
    QRect panelRect() const;
    bool isNoResultsShown() const;
    // Chooses the row: closes, then runs its command.
    void select(int row);

public Q_SLOTS:
    void close();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refilter();
    void rebuildRows();
    void setHighlight(int index);
    void place();

    QPointer<QWidget> m_host;
    QList<CommandPaletteItem> m_items;
    QList<ScoredCommand> m_results;
    int m_highlight = 0;
    bool m_closed = false;
    QFrame* m_panel = nullptr;
    QLineEdit* m_query = nullptr;
    QFrame* m_divider = nullptr;
    QLabel* m_noResults = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
};
