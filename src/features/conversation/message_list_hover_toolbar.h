#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class MessageHoverActionMenu;
class MessageListHost;
class MessageListRowParams;
class QAbstractItemView;

// The hover toolbar of the painted list: it shows over the row under the
// pointer after a short rest, follows the row while it scrolls and goes when
// the pointer leaves both.
class MessageListHoverToolbar : public QObject
{
    Q_OBJECT
public:
    MessageListHoverToolbar(QAbstractItemView* view, MessageListHost& host, MessageListRowParams& rows);
    ~MessageListHoverToolbar() override;

    // The pointer is over the row (an empty key: over no row).
    void hover(const QString& key);
    // The pointer left the list.
    void pointerLeft();
    void hideNow();
    // Hides it at once and forgets the hovered row (the pointer moved onto something with its own toolbar).
    void dismiss();
    // Follows its row after scrolling or a layout change; goes when the row is gone or out of view.
    void place();

    QWidget* menu() const;
    QString menuKey() const { return m_menuKey; }

private:
    void scheduleShow(const QString& key);
    void scheduleHide();
    void showNow();

    QAbstractItemView* m_view;
    MessageListHost& m_host;
    MessageListRowParams& m_rows;
    QTimer m_showTimer;
    QTimer m_hideTimer;
    QString m_hoveredKey;
    QString m_pendingKey;
    QString m_menuKey;
    QPointer<MessageHoverActionMenu> m_menu;
};
