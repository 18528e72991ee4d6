#pragma once

#include "features/conversation/message_list_heights.h"

#include <QList>
#include <QObject>
#include <QRect>

#include <utility>

class MessageListDelegate;
class MessageListModel;
class QAbstractItemView;
class QTimer;

// The rows' heights and the scroll range of the painted list. Every row has a
// height, measured by the delegate once it came within a viewport's height of
// the visible part, estimated (without laying it out) until then. A measured
// height that differs from its estimate moves the scroll position by the
// difference in the same step, so what the list is anchored to stays in place.
class MessageListLayout : public QObject
{
    Q_OBJECT
public:
    // What stays in place when heights change: the newest end, or a row and
    // how far the viewport's top lies below the row's top.
    struct Anchor {
        bool bottom = true;
        int row = 0;
        int offset = 0;
        bool fromRowBottom = false; // the offset counts from the row's bottom edge
    };
    // Measure the rows within a viewport's height of the anchored viewport now,
    // or only the visible ones and the others in the next turn of the event loop.
    enum class Margin { now, later };

    MessageListLayout(QAbstractItemView* view, MessageListModel* model, MessageListDelegate* delegate);

    const MessageListHeights& heights() const { return m_heights; }
    // The scroll position: how far the viewport's top lies below the first row's top.
    int offset() const;
    QRect rowRect(int row) const;
    // The row under the viewport's top edge and how far the top lies below the row's top.
    Anchor topRowAnchor() const;

    // Measures the rows near the anchored viewport and puts the anchor back in
    // place; true when a height or the position moved.
    bool layoutRows(const Anchor& anchor, Margin margin = Margin::now);
    bool inLayout() const { return m_inLayout; }
    // Measures rows first to last (inclusive); true when a height changed.
    bool measureRows(int first, int last);
    // Measures the row and a viewport's height around it until the heights settle.
    void measureAround(int row);
    // The rows kept measured around a viewport whose top is at value.
    std::pair<int, int> windowAt(int value, int margin) const;
    // The rows kept measured around the viewport as it stands.
    std::pair<int, int> measuredWindow() const;
    // The scroll bar's range follows the rows' total at once; its maximum.
    int syncRange();
    // Moves the scroll bar without it counting as the user's move.
    void setValueProgrammatically(int value);
    bool isProgrammatic() const { return m_programmatic; }

    // The model's row steps, taken into the heights.
    void estimateAllRows();
    void rowsInserted(int start, int end);
    void rowsRemoved(int first, int last);

    // Row changes made through the list's own calls are settled once, after them:
    // rows changed in between are marked dirty and repainted then.
    void beginChange();
    void endChange() { m_changing = false; }
    bool changing() const { return m_changing; }
    void markDirty(int first, int last);
    void repaintDirtyRows(bool whole);

Q_SIGNALS:
    // The rows around the viewport are due to be measured (see Margin::later).
    void marginDue();

private:
    int targetValue(const Anchor& anchor) const;
    QList<int> estimates(int first, int last) const;

    QAbstractItemView* m_view;
    MessageListModel* m_model;
    MessageListDelegate* m_delegate;
    MessageListHeights m_heights;
    QTimer* m_marginTimer = nullptr;
    bool m_inLayout = false;
    bool m_programmatic = false;
    bool m_changing = false;
    int m_dirtyFirst = -1; // rows changed during one of the list's own calls
    int m_dirtyLast = -1;
    int m_layoutGeneration = -1;
};
