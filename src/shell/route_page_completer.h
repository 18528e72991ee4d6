#pragma once

#include <QObject>
#include <QVariant>

// Tells a waiting push, once, the value its page was closed with.
class RoutePageCompleter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool isCompleted() const { return m_completed; }
    // Later calls do nothing.
    void complete(const QVariant& result)
    {
        if (m_completed) return;
        m_completed = true;
        Q_EMIT completed(result);
    }

Q_SIGNALS:
    void completed(QVariant result);

private:
    bool m_completed = false;
};
