#pragma once

#include "features/messages/bubble/message_bubble.h"
#include "features/messages/bubble/message_hover_action_menu.h"

#include <QObject>
#include <QString>

class MessageListHost;
class QAbstractItemView;

// A row of the painted list as a bubble sees it: its parameters with the
// list's flags and callbacks, and the actions each way of access shows.
class MessageListRowParams : public QObject
{
    Q_OBJECT
public:
    MessageListRowParams(QAbstractItemView* view, MessageListHost& host);

    // The row's bubble parameters with the list's flags and callbacks.
    MessageBubbleParams paramsFor(int row);
    // The row's actions as each way of access shows them.
    QList<MessageAction> actionsFor(int row, bool withSelectMultiple);

Q_SIGNALS:
    void replyRequested(const QString& stableKey);
    void resendRequested(const QString& stableKey);

private:
    MessageActionContext actionContext(const ChatMessage& message, bool withSelectMultiple) const;

    QAbstractItemView* m_view;
    MessageListHost& m_host;
};
