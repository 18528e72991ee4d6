#pragma once

#include <QObject>
#include <QVariant>

// A waiter's own stand-in for a signal of an object that deletes itself right
// after emitting it (a closing dialog or sheet). A coroutine awaiting the
// object's own signal is resumed through a queued call bound to that object,
// which is dropped when the object is gone first (as every Qt Test wait, which
// runs pending deletions early, can make happen). The relay re-emits the
// signal at once and lives as long as the waiter.
class SignalRelay : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void relayed(const QVariant& value);
};
