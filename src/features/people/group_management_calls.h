#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The signed-in user's id and password that the group calls carry (0 and empty when signed out).
struct GroupCaller {
    qint64 uid = 0;
    QString password;
};
GroupCaller groupCaller();

// Awaits a group call answering true or false; a call that throws is logged
// with what and counts as refused.
QCoro::Task<bool> groupActionSucceeded(const char* what, QCoro::Task<bool> call);
