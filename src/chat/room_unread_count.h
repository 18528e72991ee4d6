#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

// One conversation-list row's unread count: the room's count in the
// conversation model's list, 0 when the room is not listed. Recomputed when
// the model's delivery names the room's unread count or a change of the list;
// changed() when the value changes.
class RoomUnreadCount : public QObject
{
    Q_OBJECT
public:
    explicit RoomUnreadCount(QString roomId);
    ~RoomUnreadCount() override;

    qint64 value() const { return m_value; }

Q_SIGNALS:
    void changed();

private:
    void recompute();

    QString m_roomId;
    qint64 m_value = 0;
    QMetaObject::Connection m_connection;
};
