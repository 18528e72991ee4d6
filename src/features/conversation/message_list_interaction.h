#pragma once

#include "features/messages/bubble/message_bubble.h"
#include "features/messages/bubble/message_hover_action_menu.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <optional>

class MessageBubbleView;
class MessageListHost;
class MessageListHoverToolbar;
class MessageListLiveViews;
class MessageListRowParams;
class MessageListTransfers;
class QAbstractItemView;
class QMenu;
class QMouseEvent;
class RowSwipeGesture;
class SelectableMessageText;

// The pointer handling of the painted message list, on its viewport's events:
// the hover toolbar, long press, right click and taps on row content, all
// through the row's bubble hit test (in selection mode a click on a row only
// toggles its selection). The toolbar, the rows' transfers and the live views
// over rows are its parts.
class MessageListInteraction : public QObject
{
    Q_OBJECT
public:
    MessageListInteraction(QAbstractItemView* view, MessageListHost& host);
    ~MessageListInteraction() override;

    // The row's bubble parameters with the list's flags and callbacks.
    MessageBubbleParams paramsFor(int row) const;
    // The row's actions as each way of access shows them.
    QList<MessageAction> actionsFor(int row, bool withSelectMultiple) const;
    // Carries out what a tap at a viewport position opens.
    void activateAt(const QPoint& position);

    // Reads the settings, theme and locale again; rows are measured again when
    // their look changed.
    void refreshEnvironment();
    // Re-places the live views after scrolling or a layout change.
    void placeLiveViews();
    // Takes the upload and download tasks into the rows' state.
    void refreshTransfers();

    QWidget* hoverMenu() const;
    QString hoverMenuKey() const;
    MessageBubbleView* liveRow() const;
    QString liveRowKey() const;
    SelectableMessageText* liveText() const;
    QString liveTextKey() const;
    bool longPressArmed() const { return m_longPress.isActive(); }
    RowSwipeGesture* swipe() const { return m_swipe; }

Q_SIGNALS:
    void actionSheetShown(QWidget* sheet);
    void contextMenuShown(QMenu* menu);
    void replyRequested(const QString& stableKey);
    void resendRequested(const QString& stableKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Pointer events of the list's viewport (positions in viewport coordinates);
    // true when handled here.
    bool mousePress(QMouseEvent* event);
    bool mouseMove(QMouseEvent* event);
    bool mouseRelease(QMouseEvent* event);
    bool mouseDoubleClick(QMouseEvent* event);
    void pointerLeft();
    int rowAt(const QPoint& position) const;
    void cancelLongPress();
    void showActionSheet(const QString& key);
    void showDesktopMenu();
    void openAttachmentPreview(int row, const QPoint& position);
    // A click on a text row: opens its live copy and hands it the click (links, spoilers, copy buttons).
    void tapText(int row, const QPoint& position);

    QAbstractItemView* m_view;
    MessageListHost& m_host;
    MessageListRowParams* m_rows = nullptr;
    MessageListHoverToolbar* m_toolbar = nullptr;
    MessageListLiveViews* m_live = nullptr;
    MessageListTransfers* m_transfers = nullptr;
    RowSwipeGesture* m_swipe = nullptr;
    QTimer m_longPress;
    std::optional<QPoint> m_pressPosition;
    QString m_pressKey;
    QString m_selectionPressKey;    // the row pressed in selection mode
    bool m_pressOnDownload = false; // the press began on a file card's download button
    std::optional<QPoint> m_secondaryPress;
    QString m_secondaryKey;
    std::optional<QPoint> m_textPress;
};
