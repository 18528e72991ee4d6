#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// Opens the sheet of one account's punishments over context's window: the
// recorded warnings, mutes and bans with Revoke on the active ones, and the
// form that adds a new one. Completes when the sheet closes.
QCoro::Task<void> showPunishmentSheet(QWidget* context, QString username, qint64 uid);
