#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class MessageListDelegate;
class MessageListLayout;
class MessageListModel;
class MessageListScroller;
class QAbstractItemView;
class QTimer;

// New rows at the bottom of the painted list enter: their height grows while
// they rise and fade in, frame by frame, and what the list is anchored to stays.
class MessageListEntrances : public QObject
{
    Q_OBJECT
public:
    MessageListEntrances(QAbstractItemView* view, MessageListModel* model, MessageListDelegate* delegate,
                         MessageListLayout& layout, MessageListScroller& scroller);

    void start(const QSet<QString>& keys);

Q_SIGNALS:
    // A frame moved the rows.
    void scrolled();

private:
    // One frame of the running entrances: their rows take their height of the moment.
    void step();

    QAbstractItemView* m_view;
    MessageListModel* m_model;
    MessageListDelegate* m_delegate;
    MessageListLayout& m_layout;
    MessageListScroller& m_scroller;
    QTimer* m_timer = nullptr;
};
