#pragma once

#include <QObject>

// The scroll position of one conversation's message list, owned by the room's
// view state and shared by the list and the controls that move it.
class ChatScrollController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    double position() const { return m_position; }
    void setPosition(double position)
    {
        if (position == m_position) return;
        m_position = position;
        Q_EMIT positionChanged(position);
    }

Q_SIGNALS:
    void positionChanged(double position);

private:
    double m_position = 0;
};
