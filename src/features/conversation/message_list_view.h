#pragma once

#include "chat/image_gallery.h"
#include "features/conversation/message_list_heights.h"
#include "features/conversation/message_list_host.h"
#include "features/conversation/message_list_model.h"
#include "models/chat_message.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class MessageListDelegate;
class MessageListEntrances;
class MessageListInteraction;
class MessageListLayout;
class MessageListOverlays;
class MessageListScroller;
class MessageRowPainter;
class QToolButton;

// One conversation's messages as a single painted list, newest at the bottom.
// Keeps the newest message in view while it follows the bottom; once the
// user scrolls away it holds its place, anchored to a message: older rows
// added above do not move what is on screen. When there is nothing to list it
// shows the skeleton, the error or the empty state instead.
//
// The list lays out only what is near its viewport (see MessageListLayout):
// opening, an older page, one changed row and a scrolled frame each cost the
// rows near the screen, whatever the length of the room. Where it stands is
// the scroller's (MessageListScroller), the pointer handling the interaction's.
class MessageListView : public QAbstractItemView, public MessageListHost
{
    Q_OBJECT
public:
    static constexpr int kAtBottom = 1;
    static constexpr int kNearBottom = 100;
    static constexpr int kOlderTrigger = 50;
    static constexpr int kScrollMs = 300;

    explicit MessageListView(QWidget* parent = nullptr);
    ~MessageListView() override;

    MessageListModel* listModel() const override { return m_model; }
    MessageListDelegate* listDelegate() const override { return m_delegate; }
    MessageRowPainter& rowPainter() const override;
    MessageListInteraction* interaction() const { return m_interaction; }

    using RowActions = MessageRowActions;
    void setRowActions(RowActions actions) { m_rowActions = std::move(actions); }
    const RowActions& rowActions() const override { return m_rowActions; }

    void setGallery(ImageGalleryState gallery) { m_gallery = std::move(gallery); }
    const ImageGalleryState& gallery() const override { return m_gallery; }

    void relayoutRows() override;
    void repaintRow(const QString& key, bool relayout) override;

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
    bool followBottom() const;
    void setFollowBottom(bool follow);
    // Programmatic moves are paused while a jump to a message runs.
    void setJumping(bool jumping);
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
    void setOnRetry(std::function<void()> retry);
    QWidget* placeholder() const;

    QToolButton* backToBottomButton() const;
    void setBackToBottomVisible(bool visible);

    // The row under the viewport's top edge and its offset above it.
    std::optional<std::pair<QString, int>> topAnchor() const;

    // The rows' heights as laid out (measured near the viewport, estimated elsewhere).
    const MessageListHeights& rowHeights() const;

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
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void updateGeometries() override;

private:
    // Where the list stood before a change of its rows.
    struct ScrollState {
        std::optional<std::pair<QString, int>> anchor;
        int anchorBottom = 0; // the anchor row's bottom edge in the viewport
        bool wasEmpty = true;
    };
    // Notes where the list stands and holds its repaints until settleAfter.
    ScrollState beginChange();
    // Lays the rows out again and keeps the newest row, the distance from it or the top row in place.
    void settleAfter(MessageListModel::Change change, const ScrollState& before);

    MessageListModel* m_model = nullptr;
    MessageListDelegate* m_delegate = nullptr;
    MessageListLayout* m_layout = nullptr;
    MessageListScroller* m_scroller = nullptr;
    MessageListEntrances* m_entrances = nullptr;
    MessageListOverlays* m_overlays = nullptr;
    MessageListInteraction* m_interaction = nullptr;
    RowActions m_rowActions;
    ImageGalleryState m_gallery;
};
