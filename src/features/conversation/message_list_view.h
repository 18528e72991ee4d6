#pragma once

#include "chat/image_gallery.h"
#include "features/conversation/message_list_heights.h"
#include "features/conversation/message_list_model.h"
#include "models/chat_message.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class MessageListDelegate;
class MessageListInteraction;
class MessageRowPainter;
class QPropertyAnimation;
class QTimer;
class QToolButton;

// One conversation's messages as a single painted list, newest at the bottom.
// Keeps the newest message in view while it follows the bottom; once the
// user scrolls away it holds its place, anchored to a message: older rows
// added above do not move what is on screen. When there is nothing to list it
// shows the skeleton, the error or the empty state instead.
//
// The list lays out only what is near its viewport: every row has a height,
// measured by the delegate once it came within a viewport's height of the
// visible part, estimated (without laying it out) until then. A measured height
// that differs from its estimate moves the scroll position by the difference in
// the same step, so the message the list is anchored to stays where it is.
// Opening, an older page, one changed row and a scrolled frame each cost the
// rows near the screen, whatever the length of the room.
class MessageListView : public QAbstractItemView
{
    Q_OBJECT
public:
    static constexpr int kAtBottom = 1;
    static constexpr int kNearBottom = 100;
    static constexpr int kOlderTrigger = 50;
    static constexpr int kScrollMs = 300;

    explicit MessageListView(QWidget* parent = nullptr);
    ~MessageListView() override;

    MessageListModel* listModel() const { return m_model; }
    MessageListDelegate* listDelegate() const { return m_delegate; }
    MessageRowPainter& rowPainter() const;
    MessageListInteraction* interaction() const { return m_interaction; }

    // What the conversation offers on a message besides reply and resend (the
    // signals below); an unset hook is not offered where the action depends on it.
    struct RowActions {
        std::function<void(const ChatMessage&)> forward;
        std::function<void(const ChatMessage&)> recall;
        std::function<bool(const ChatMessage&)> canRecall;
        std::function<void(const ChatMessage&)> deleteLocally;
        std::function<void(qint64 mid)> quoteTap;
        std::function<void(const ChatMessage&)> enterSelection;
        std::function<void(const ChatMessage&)> toggleSelection; // a tap on a row in selection mode
        std::function<void(const ChatMessage&)> togglePin;
        std::function<void(const ChatMessage&)> toggleEssence;
    };
    void setRowActions(RowActions actions) { m_rowActions = std::move(actions); }
    const RowActions& rowActions() const { return m_rowActions; }

    // The room's pictures: a picture opened from a row pages through them in the viewer.
    void setGallery(ImageGalleryState gallery) { m_gallery = std::move(gallery); }
    const ImageGalleryState& gallery() const { return m_gallery; }

    // Measures the rows again (their transient state or the environment changed).
    void relayoutRows();

    // Shows the list (oldest first), keeping the scroll anchor.
    void setMessages(const QList<ChatMessage>& messages);
    // A room's list, followed from here on through applyRoomChange (see MessageListModel).
    void setRoomMessages(const QList<ChatMessage>& roomList);
    MessageListModel::Applied applyRoomChange(const RoomChange& change, const QList<ChatMessage>& roomList);
    // The rows below the room's messages (see MessageListModel::setTrailingRows).
    void setTrailingRows(const QList<ChatMessage>& rows);

    // Pixels between the viewport's bottom and the newest end.
    int distanceFromBottom() const;
    bool isAtBottom() const { return distanceFromBottom() <= kAtBottom; }
    bool isNearBottom() const { return distanceFromBottom() <= kNearBottom; }
    bool followBottom() const { return m_followBottom; }
    void setFollowBottom(bool follow) { m_followBottom = follow; }
    // Programmatic moves are paused while a jump to a message runs.
    void setJumping(bool jumping) { m_jumping = jumping; }
    bool isScrollAnimating() const;

    // Follows the bottom again and moves there (over 300 ms when animated).
    void scrollToNewest(bool animated);
    // Brings the row into view with its free space split: alignment 0 puts the
    // row on the viewport's bottom edge, 1 on its top edge. Over durationMs
    // (ease-out) when above zero; the rows around the target are measured first.
    void alignRow(int row, double alignment, int durationMs = 0);
    bool isAligning() const;

    // Placeholder when the list is empty: loading skeleton, error with retry, or the empty text.
    void setPlaceholderState(bool loading, const std::optional<QString>& errorText, const QString& emptyText);
    void setOnRetry(std::function<void()> retry) { m_onRetry = std::move(retry); }
    QWidget* placeholder() const { return m_placeholder; }

    QToolButton* backToBottomButton() const { return m_backToBottom; }
    void setBackToBottomVisible(bool visible);

    // The row under the viewport's top edge and its offset above it.
    std::optional<std::pair<QString, int>> topAnchor() const;

    // The rows' heights as laid out (measured near the viewport, estimated elsewhere).
    const MessageListHeights& rowHeights() const { return m_heights; }

    QRect visualRect(const QModelIndex& index) const override;
    // Measures the rows around the target first, so it lands where asked.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void reset() override;

Q_SIGNALS:
    // The scroll position or range moved (by the user or by a layout change).
    void scrolled();
    void resendRequested(const QString& stableKey);
    void replyRequested(const QString& stableKey);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void updateGeometries() override;

private:
    // What stays in place when heights change: the newest end, or a row and
    // how far the viewport's top lies below the row's top.
    struct Anchor {
        bool bottom = true;
        int row = 0;
        int offset = 0;
        bool fromRowBottom = false; // the offset counts from the row's bottom edge
    };
    // The anchor as the list stands: the bottom while it follows, else the top row.
    Anchor anchorNow() const;
    Anchor topRowAnchor() const;
    int targetValue(const Anchor& anchor) const;
    // Measures the rows within a viewport's height of the anchored viewport (or
    // only the visible ones, the others in the next turn of the event loop) and
    // puts the anchor back in place; true when a height or the position moved.
    enum class Margin { now, later };
    bool layoutRows(const Anchor& anchor, Margin margin = Margin::now);
    void measureMargin();
    // Measures rows first to last (inclusive); true when a height changed.
    bool measureRows(int first, int last);
    // Measures the row and a viewport's height around it until the heights settle.
    void measureAround(int row);
    // The rows kept measured around a viewport whose top is at value.
    std::pair<int, int> windowAt(int value, int margin) const;
    void estimateAllRows();
    QList<int> estimates(int first, int last) const;
    QRect rowRect(int row) const;
    void onRowsRemoved(int first, int last);
    // New rows at the bottom enter (their height grows while they rise and fade in).
    void startEntrances(const QSet<QString>& keys);
    // One frame of the running entrances: their rows take their height of the moment.
    void stepEntrances();
    // Row changes made through this view's own calls are settled once, after them.
    void beginChange();
    void repaintDirtyRows(bool whole);
    // Where the list stood before a change of its rows.
    struct ScrollState {
        std::optional<std::pair<QString, int>> anchor;
        int anchorBottom = 0; // the anchor row's bottom edge in the viewport
        bool wasEmpty = true;
    };
    ScrollState scrollState() const;
    // Lays the rows out again and keeps the newest row, the distance from it or the top row in place.
    void settleAfter(MessageListModel::Change change, const ScrollState& before);
    void onValueChanged(int value);
    void onRangeChanged(int min, int max);
    void setValueProgrammatically(int value);
    void refreshPlaceholder();
    void placeOverlays();

    MessageListHeights m_heights;
    bool m_inLayout = false;
    bool m_changing = false;
    int m_dirtyFirst = -1; // rows changed during one of this view's own calls
    int m_dirtyLast = -1;
    int m_layoutGeneration = -1;
    QTimer* m_marginTimer = nullptr;
    QTimer* m_entranceTimer = nullptr;
    MessageListModel* m_model = nullptr;
    MessageListDelegate* m_delegate = nullptr;
    MessageListInteraction* m_interaction = nullptr;
    RowActions m_rowActions;
    ImageGalleryState m_gallery;
    bool m_followBottom = true;
    bool m_jumping = false;
    bool m_programmatic = false;
    QPropertyAnimation* m_scrollAnimation = nullptr;
    QPropertyAnimation* m_alignAnimation = nullptr;
    QString m_alignKey; // the row a running alignment brings into view
    double m_alignment = 0;
    QToolButton* m_backToBottom = nullptr;
    QWidget* m_placeholder = nullptr;
    bool m_loading = false;
    std::optional<QString> m_errorText;
    QString m_emptyText;
    QString m_placeholderKind;
    std::function<void()> m_onRetry;
};
