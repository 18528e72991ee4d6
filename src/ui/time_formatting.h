#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

class AppLocalizations;

// "Just now", "5m ago", "3d ago", ... in the catalogue's language; "—" for a time
// of 0 or less. Times in the future count as just now.
QString formatTimeAgo(const AppLocalizations& l10n, qint64 unixSeconds);
QString formatTimeAgo(const AppLocalizations& l10n, qint64 unixSeconds, const QDateTime& now);

// The local date-time in the given date pattern (the common pattern letters:
// yyyy MM dd HH mm ss a E ...), by default "yyyy-MM-dd HH:mm".
QString formatDateTime(const QDateTime& dateTime, const std::optional<QString>& pattern = std::nullopt);
// Unix seconds as a local date-time; "—" when absent, 0 or negative.
QString formatTimestamp(std::optional<double> unixSeconds, const std::optional<QString>& pattern = std::nullopt);

// "03:07" under an hour, "1:02:03" from an hour on; negative counts as zero.
QString formatDuration(std::chrono::milliseconds duration);
