#pragma once

#include "models/forum_records.h"

#include <QDateTime>
#include <QString>

#include <optional>

class AppLocalizations;

// The texts and routes the post page shows.
namespace ForumPostTexts {

// 2024-03-07 09:05 in local time.
QString dateTime(const QDateTime& time);
// "Just now", "n min ago", "n hr ago", "n d ago", or the date from 7 days on.
QString relativeTime(const QDateTime& time, const QDateTime& now, const AppLocalizations& l10n);
// What copy and share hand over: title and a blank line (when there is a
// title), the content, a blank line, "---" and the footer, each line ended.
QString shareText(const ForumPost& post, const AppLocalizations& l10n);
// The route of a user's profile; none unless the uid is a decimal number.
std::optional<QString> userRoute(const QString& uid);

} // namespace ForumPostTexts
