#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

class MessageListDelegate;
class QVariantAnimation;
class QWidget;

// Dragging a message row from right to left replies to it: the row follows
// the pointer to the left with the reply icon showing at the right edge; let
// go past 22 % of the list's width it asks for a reply (replyRequested);
// either way the row springs back into place over 150 ms. A row is
// never removed by it. Only a mostly horizontal drag to the left swipes;
// anything else is left to the list's other gestures.
class RowSwipeGesture : public QObject
{
    Q_OBJECT
public:
    static constexpr double kReplyShare = 0.22;
    static constexpr int kSettleMs = 150;

    // viewport: the list's viewport (width, repaints); delegate: paints the swiped row.
    RowSwipeGesture(QWidget* viewport, MessageListDelegate* delegate);

    // A left press on a row that may be swiped (not recalled, not selecting).
    void press(const QString& key, QPoint position);
    // The held pointer moved; true while it swipes the row (the move is used
    // up). mayStart: the press may still turn into a swipe.
    bool move(QPoint position, bool mayStart);
    // The pointer was let go; true when that ended a swipe.
    bool release();
    void cancel();
    bool isSwiping() const { return m_swiping; }

Q_SIGNALS:
    void replyRequested(const QString& key);

private:
    void setOffset(int offset);

    QWidget* m_viewport;
    MessageListDelegate* m_delegate;
    QVariantAnimation* m_settle = nullptr;
    std::optional<QPoint> m_origin;
    QString m_key;
    bool m_swiping = false;
    int m_offset = 0;
};
