#pragma once

#include "features/conversation/message_list_layout.h"

#include <QObject>
#include <QString>

class MessageListModel;
class QAbstractItemView;
class QPropertyAnimation;

// Where the painted list stands: following the newest row at the bottom, or
// held in place once the user scrolled away; the animated moves to the bottom
// and to a row, and a jump to a message that decides the position until it ends.
class MessageListScroller : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAtBottom = 1;
    static constexpr int kScrollMs = 300;

    MessageListScroller(QAbstractItemView* view, MessageListModel* model, MessageListLayout& layout);

    bool followBottom() const { return m_followBottom; }
    void setFollowBottom(bool follow) { m_followBottom = follow; }
    bool jumping() const { return m_jumping; }
    void setJumping(bool jumping) { m_jumping = jumping; }
    bool isScrollAnimating() const;
    bool isAligning() const;

    // The anchor as the list stands: the bottom while it follows, else the top row.
    MessageListLayout::Anchor anchorNow() const;
    // Lays the rows out at the anchor as the list stands; repaints and tells when anything moved.
    void relayout(MessageListLayout::Margin margin);

    // Follows the bottom again and moves there (over 300 ms when animated).
    void scrollToNewest(bool animated);
    // Brings the row into view with its free space split: alignment 0 puts the
    // row on the viewport's bottom edge, 1 on its top edge. Over durationMs
    // (ease-out) when above zero; the rows around the target are measured first.
    void alignRow(int row, double alignment, int durationMs = 0);
    // Rows came or went under a running alignment: its end no longer holds, so it lands at once.
    void landAlignment();

Q_SIGNALS:
    // The scroll position or range moved (by the user or by a layout change).
    void scrolled();

private:
    void onValueChanged(int value);
    void onRangeChanged(int min, int max);

    QAbstractItemView* m_view;
    MessageListModel* m_model;
    MessageListLayout& m_layout;
    bool m_followBottom = true;
    bool m_jumping = false;
    QPropertyAnimation* m_scrollAnimation = nullptr;
    QPropertyAnimation* m_alignAnimation = nullptr;
    QString m_alignKey; // the row a running alignment brings into view
    double m_alignment = 0;
};
