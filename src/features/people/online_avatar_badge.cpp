/*
 * Marks an avatar with an online dot, either as a widget laid over a child or painted straight
 * into a view's own rows. Both ways take their geometry from dotRect and their drawing from
 * paintRingedDot, so the two match. In the widget, a presence change or a new uid leads to
 * refresh, which asks showsDot and then creates, places, shows or hides the dot. The session
 * holder is kept by reference and must outlive the badge.
 */
#include "features/people/online_avatar_badge.h"

#include "chat/presence_service.h"
#include "chat/session.h"
#include "ui/kit_style.h"

#include <QPainter>
#include <QtMath>

namespace {

const QColor kOnlineGreen(0xFF4CAF50 & 0xFFFFFF);

void paintRingedDot(QPainter& painter, const QRectF& dot, qreal ringWidth, const QColor& ring);

// The dot itself, laid over the avatar: its box keeps the fraction of a pixel
// the dot's place has (a dot of 7.2 px stays 7.2 px wide).
class OnlineDot : public QWidget
{
public:
    OnlineDot(qreal size, QWidget* parent) : QWidget(parent), m_size(size)
    {
        setObjectName(QStringLiteral("online-badge-dot"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Whole pixels go into the widget's geometry and the fraction stays in m_box. For size 18 on a
    // 36 px avatar the box runs from 29.8 to 37, so the widget sits at 29, m_box runs from 0.8 to
    // 8, and the widget is 8 px wide.
    void place(const QRectF& box)
    {
        m_box = box.translated(-qFloor(box.left()), -qFloor(box.top()));
        // A hair of rounding must not add a pixel.
        setGeometry(qFloor(box.left()), qFloor(box.top()), qCeil(m_box.right() - 1e-6), qCeil(m_box.bottom() - 1e-6));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintRingedDot(painter, m_box, 0.08 * m_size, KitStyle::color(this, KitRole::surface));
    }

private:
    qreal m_size;
    QRectF m_box;
};

void paintRingedDot(QPainter& painter, const QRectF& dot, qreal ringWidth, const QColor& ring)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The ring is a full disc with the green one painted over its middle: at size 20 the dot is 8
    // px, the ring 1.6 px and the green 4.8 px across.
    painter.setBrush(ring);
    painter.drawEllipse(dot);
    painter.setBrush(kOnlineGreen);
    painter.drawEllipse(dot.adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth));
    painter.restore();
}

} // namespace

OnlineAvatarBadge::OnlineAvatarBadge(const SessionHolder& sessions, std::optional<qint64> uid, qreal size,
                                     QWidget* child, QWidget* parent)
    : QWidget(parent), m_sessions(sessions), m_uid(uid), m_size(size), m_child(child)
{
    if (child) {
        child->setParent(this);
        child->move(0, 0);
        setFixedSize(child->width() + 1, child->height() + 1);
    }
    connect(&sessions, &SessionHolder::presenceChanged, this, &OnlineAvatarBadge::refresh);
    refresh();
}

QWidget* OnlineAvatarBadge::dot() const
{
    // isVisibleTo leaves the badge's own visibility out, so the answer also holds before the badge
    // is on screen.
    return m_dot && m_dot->isVisibleTo(this) ? m_dot : nullptr;
}

void OnlineAvatarBadge::setUid(std::optional<qint64> uid)
{
    if (uid == m_uid) return;
    m_uid = uid;
    refresh();
}

bool OnlineAvatarBadge::showsDot(const PresenceService* presence, std::optional<qint64> uid)
{
    return uid && presence && presence->enabled() && presence->isOnline(*uid);
}

std::optional<qint64> OnlineAvatarBadge::uidOfRoom(const QString& roomId)
{
    if (!roomId.startsWith(u'U')) return std::nullopt;
    bool ok = false;
    const qint64 uid = roomId.mid(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(uid) : std::nullopt;
}

QRectF OnlineAvatarBadge::dotRect(const QRectF& avatarRect, qreal size)
{
    const qreal diameter = 0.4 * size;
    // Right and bottom edges one pixel outside the avatar's.
    return {avatarRect.right() + 1 - diameter, avatarRect.bottom() + 1 - diameter, diameter, diameter};
}

void OnlineAvatarBadge::paintDot(QPainter& painter, const QRectF& avatarRect, qreal size, const QColor& ring)
{
    paintRingedDot(painter, dotRect(avatarRect, size), 0.08 * size, ring);
}

void OnlineAvatarBadge::refresh()
{
    // m_child turns null when the child is deleted, and without a child there is nothing to place
    // the dot on.
    const bool show = showsDot(m_sessions.presence(), m_uid) && m_child;
    if (show && !m_dot) m_dot = new OnlineDot(m_size, this);
    if (m_dot) {
        if (show) {
            static_cast<OnlineDot*>(m_dot)->place(dotRect(QRectF(m_child->geometry()), m_size));
            m_dot->raise();
        }
        m_dot->setVisible(show);
    }
}
