#pragma once

#include <QDateTime>
#include <QString>

class AppLocalizations;

// The short time text of a conversation row: the clock time within 24 hours,
// "Yesterday" for one whole day, the weekday below a week (and for times more
// than a day ahead), else month/day.
QString formatRoomTime(const QDateTime& time, const QDateTime& now, const AppLocalizations& l10n);
