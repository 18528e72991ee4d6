#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Awaits a group call answering true or false; a call that throws is logged
// with what and counts as refused.
QCoro::Task<bool> groupActionSucceeded(const char* what, QCoro::Task<bool> call);
