#pragma once

#include "features/notifications/notification_glyphs.h"
#include "ui/kit_style.h"

#include <QDateTime>
#include <QString>

class AppLocalizations;
class QWidget;

// How the notification lists draw one notification: its category by event
// prefix, and its time relative to now.
namespace NotificationPresentation {

struct Category {
    QString label;
    NotificationGlyph glyph;
    KitRole accent;
};

Category categoryOf(const AppLocalizations& l10n, const QString& event);

// "just now", "{n} min ago", "{n} hours ago", "yesterday", "{n} days ago",
// then the date; whole units rounded down.
QString relativeTime(const AppLocalizations& l10n, const QDateTime& moment, const QDateTime& now);

// The catalogue of a widget's localisation scope (English when there is none).
const AppLocalizations& l10nOf(const QWidget* context);

} // namespace NotificationPresentation
