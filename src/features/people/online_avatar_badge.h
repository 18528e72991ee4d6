#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class PresenceService;
class QPainter;
class SessionHolder;

// An avatar with a green dot on its bottom-right corner while that user is
// online (and the server's presence switch is on). The badge follows the
// presence state of the current session by itself; the dot reaches one pixel past the avatar's right
// and bottom edges, so the badge is one pixel wider and taller than its child.
class OnlineAvatarBadge : public QWidget
{
    Q_OBJECT
public:
    // size: the radius of the avatar it decorates.
    OnlineAvatarBadge(const SessionHolder& sessions, std::optional<qint64> uid, qreal size, QWidget* child,
                      QWidget* parent = nullptr);

    void setUid(std::optional<qint64> uid);
    std::optional<qint64> uid() const { return m_uid; }
    QWidget* child() const { return m_child; }
    // The dot, null while it is not shown.
    QWidget* dot() const;

    // Whether a dot belongs on uid's avatar now; never while signed out (presence null).
    static bool showsDot(const PresenceService* presence, std::optional<qint64> uid);
    // The uid of a private room ("U" and the user id); none for anything else.
    static std::optional<qint64> uidOfRoom(const QString& roomId);
    // Paints the dot of an avatar of the given radius drawn in avatarRect, for
    // views that paint their rows instead of building widgets.
    static void paintDot(QPainter& painter, const QRectF& avatarRect, qreal size, const QColor& ring);
    // The dot's box for an avatar drawn in avatarRect.
    static QRectF dotRect(const QRectF& avatarRect, qreal size);

private:
    void refresh();

    const SessionHolder& m_sessions;
    std::optional<qint64> m_uid;
    qreal m_size;
    QPointer<QWidget> m_child;
    QWidget* m_dot = nullptr;
};
