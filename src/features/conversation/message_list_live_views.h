#pragma once

#include "features/messages/bubble/message_bubble.h"

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class MessageBubbleView;
class MessageListHost;
class MessageListRowParams;
class QAbstractItemView;
class QMenu;
class SelectableMessageText;

// The live views laid over rows of the painted list: a MessageBubbleView over
// the one row whose media plays or whose preview is open, and a selectable copy
// of the one text being selected (or tapped: links, spoilers, copy buttons).
class MessageListLiveViews : public QObject
{
    Q_OBJECT
public:
    MessageListLiveViews(QAbstractItemView* view, MessageListHost& host, MessageListRowParams& rows);

    MessageBubbleView* openRow(int row);
    void closeRow();
    MessageBubbleView* row() const;
    QString rowKey() const { return m_liveKey; }

    void openText(int row);
    void closeText();
    SelectableMessageText* text() const;
    QString textKey() const { return m_liveTextKey; }
    // A drag over the text is selecting in the copy.
    bool textDragging() const { return m_textDragging; }
    void setTextDragging(bool dragging) { m_textDragging = dragging; }
    // The next event handed to the copy finds the part under the pointer again.
    void resetTextTarget() { m_textTarget = nullptr; }
    // Hands a pointer event at a viewport position to the part of the copy under it.
    void forwardToText(QEvent::Type type, const QPoint& position, Qt::MouseButton button, Qt::MouseButtons buttons,
                       Qt::KeyboardModifiers modifiers);

    // Follows the rows after scrolling or a layout change; the copy goes when
    // its row scrolls out of view or its text changes.
    void place();
    // A new look: the live row takes it, the selectable copy goes.
    void setEnvironment(const MessageBubble::Environment& env);

Q_SIGNALS:
    // The pointer entered the live row, which has its own hover toolbar.
    void pointerEnteredRow();
    void contextMenuShown(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* m_view;
    MessageListHost& m_host;
    MessageListRowParams& m_rows;
    QPointer<MessageBubbleView> m_live;
    QString m_liveKey;
    quint64 m_liveRevision = 0;
    QPointer<SelectableMessageText> m_liveText;
    QString m_liveTextKey;
    quint64 m_liveTextRevision = 0;
    bool m_textDragging = false;
    QPointer<QWidget> m_textTarget;
};
