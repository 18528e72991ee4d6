#pragma once

#include "features/notifications/app_notification_service.h"

#include <QPixmap>
#include <QPointF>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QToolButton;
class QVariantAnimation;

// One in-app banner: avatar, title, body, subtitle, a close button and a bar
// counting down the display time. It slides in when queued, slides out when
// the presenter marks it dismissing, and then asks the presenter to remove it.
// A tap opens the notification; a fling to the right (and, when stacked, an
// upward fling) dismisses it. While the app lock is engaged it shows no
// message text and takes no input.
class NotificationBannerCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 28;
    static constexpr int kShadow = 6;               // room for the elevation shadow around the surface
    static constexpr double kFlingVelocity = 100.0; // px/s
    static constexpr int kEntryMs = 300;
    static constexpr int kExitMs = 250;

    NotificationBannerCard(const AppNotificationItem& item, bool wide, QWidget* parent = nullptr);

    QString notificationId() const { return m_item.notification.id; }
    const AppNotificationItem& item() const { return m_item; }
    void update(const AppNotificationItem& item);
    void setWide(bool wide) { m_wide = wide; }
    bool isWide() const { return m_wide; }

    // 0 hidden … 1 in place.
    double entry() const { return m_entry; }
    // The display time used up, 0 … 1; the bar shows 1 − progress.
    double progress() const { return m_progress; }
    std::chrono::milliseconds progressDuration() const;

    ElidedLabel* titleLabel() const { return m_title; }
    QLabel* bodyLabel() const { return m_body; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QToolButton* closeButton() const { return m_close; }
    bool hasAvatarImage() const { return !m_avatar.isNull(); }
    // Shown while the app lock is engaged: no message text and no input.
    bool isLocked() const { return m_locked; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The entry value moved (the overlay lays the cards out again).
    void entryChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyTexts();
    void setLocked(bool locked);
    void runEntry(bool forward);
    void restartProgress();
    void loadAvatar();

    AppNotificationItem m_item;
    bool m_wide;
    double m_entry = 0;
    double m_progress = 0;
    QVariantAnimation* m_entryAnimation = nullptr;
    QVariantAnimation* m_progressAnimation = nullptr;
    ElidedLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_close = nullptr;
    QPixmap m_avatar;
    bool m_locked = false;

    // Drag tracking for taps and flings (event time stamps, milliseconds).
    bool m_pressed = false;
    bool m_dragged = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
    quint64 m_lastTime = 0;
    QPointF m_velocity; // px/s of the last move
};
