#pragma once

#include "models/notification_records.h"

#include <QDateTime>
#include <QPointF>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QTimer;

// One entry of the notifications list: the card (category icon, title with
// its relative time, up to three lines of content, category, locked and
// unread pills) over a delete background that a swipe to the left reveals.
class NotificationListTile : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    static constexpr double kSwipeFraction = 0.35; // of the width, to delete

    NotificationListTile(const NotificationInfo& notification, const QDateTime& now, QWidget* parent = nullptr);

    const NotificationInfo& notification() const { return m_notification; }
    int swipeOffset() const { return m_offset; }
    // Back to the resting place (a refused delete).
    void springBack();

    ElidedLabel* titleLabel() const { return m_title; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* contentLabel() const { return m_content; }
    QStringList pillTexts() const;
    bool isUnreadStyle() const { return !m_notification.readAt; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void tapped();
    void longPressed();
    void swipedToDelete();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeCard();

    NotificationInfo m_notification;
    QWidget* m_card = nullptr;
    ElidedLabel* m_title = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_content = nullptr;
    QWidget* m_pills = nullptr;
    QTimer* m_longPress = nullptr;
    int m_offset = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_longPressFired = false;
    QPointF m_pressPos;
};
