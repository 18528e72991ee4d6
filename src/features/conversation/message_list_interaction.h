#pragma once

#include "features/messages/bubble/message_bubble.h"
#include "features/messages/bubble/message_hover_action_menu.h"

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <optional>

class MessageBubbleView;
class MessageListView;
class QMenu;
class QMouseEvent;
class RowSwipeGesture;
class SelectableMessageText;

// The pointer handling of the painted message list: the hover toolbar, long
// press, right click and taps on row content, all through the row's bubble
// hit test (in selection mode a click on a row only toggles its selection); the transfer state of rows (upload overlay,
// download ring); and the one live row: a MessageBubbleView over a row whose media plays or whose preview is open, and
// a selectable copy of the text being selected.
class MessageListInteraction : public QObject
{
    Q_OBJECT
public:
    explicit MessageListInteraction(MessageListView* view);
    ~MessageListInteraction() override;

    // Pointer events of the list's viewport (positions in viewport coordinates);
    // true when handled here.
    bool mousePress(QMouseEvent* event);
    bool mouseMove(QMouseEvent* event);
    bool mouseRelease(QMouseEvent* event);
    bool mouseDoubleClick(QMouseEvent* event);
    void pointerLeft();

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
    // Transfers that start or end redraw at once; progress alone at most once a second.
    void onTransfersChanged();

    QWidget* hoverMenu() const;
    QString hoverMenuKey() const { return m_menuKey; }
    MessageBubbleView* liveRow() const;
    QString liveRowKey() const { return m_liveKey; }
    SelectableMessageText* liveText() const;
    QString liveTextKey() const { return m_liveTextKey; }
    bool longPressArmed() const { return m_longPress.isActive(); }
    RowSwipeGesture* swipe() const { return m_swipe; }

Q_SIGNALS:
    void actionSheetShown(QWidget* sheet);
    void contextMenuShown(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int rowAt(const QPoint& position) const;
    MessageActionContext actionContext(const ChatMessage& message, bool withSelectMultiple) const;
    void scheduleShow(const QString& key);
    void scheduleHide();
    void showHoverNow();
    void hideHoverNow();
    void placeHoverMenu();
    void cancelLongPress();
    void showActionSheet(const QString& key);
    void showDesktopMenu();
    void openAttachmentPreview(int row, const QPoint& position);
    void startDownload(int row);
    // The long press of a download button: "Download" or "Save to local".
    void showDownloadOptions(const QString& key);
    void saveToLocal(const QString& key);
    void setRowDownloading(const QString& key, bool downloading);
    MessageBubbleView* openLiveRow(int row);
    void closeLiveRow();
    // A click on a text row: opens its live copy and hands it the click (links, spoilers, copy buttons).
    void tapText(int row, const QPoint& position);
    void openLiveText(int row);
    void closeLiveText();
    void forwardToLiveText(QEvent::Type type, const QPoint& position, Qt::MouseButton button, Qt::MouseButtons buttons,
                           Qt::KeyboardModifiers modifiers);
    void updateRow(const QString& key, bool relayout);
    void resolveAttachment(const QString& key);

    MessageListView* m_view;
    RowSwipeGesture* m_swipe = nullptr;
    QTimer m_showTimer;
    QTimer m_hideTimer;
    QTimer m_longPress;
    QString m_hoveredKey;
    QString m_pendingKey;
    QString m_menuKey;
    QPointer<MessageHoverActionMenu> m_menu;
    std::optional<QPoint> m_pressPosition;
    QString m_pressKey;
    QString m_selectionPressKey;    // the row pressed in selection mode
    bool m_pressOnDownload = false; // the press began on a file card's download button
    std::optional<QPoint> m_secondaryPress;
    QString m_secondaryKey;
    std::optional<QPoint> m_textPress;
    bool m_textDragging = false;
    QPointer<QWidget> m_textTarget;
    QPointer<MessageBubbleView> m_live;
    QString m_liveKey;
    quint64 m_liveRevision = 0;
    QPointer<SelectableMessageText> m_liveText;
    QString m_liveTextKey;
    quint64 m_liveTextRevision = 0;

    struct Download {
        QSet<QString> knownTasks; // tasks that were there before the download began
        QString fileName;
        std::optional<qint64> fileSize;
        std::optional<QString> taskId;
    };
    QHash<QString, Download> m_downloads;
    QSet<QString> m_saving; // rows whose file is being saved into Downloads
    QSet<QString> m_uploadKeys;
    QTimer m_transferThrottle;
    QStringList m_transferStates; // task id and status of the last redraw
};
