#pragma once

#include "base/ov_json.h"
#include "ui/symbol_icons.h"

#include <QColor>
#include <QString>

#include <optional>

class AppLocalizations;
class QWidget;

// One of the user's uploads as "/file/get_user_files" lists it, read leniently:
// a missing or unreadable field takes its neutral value.
struct ServerFileRecord {
    QString hash;                    // empty when the record carries none
    std::optional<QString> fileName; // none when the record carries none
    qint64 size = 0;
    qint64 refCount = 0;
    std::optional<double> uploadTime; // Unix seconds

    static ServerFileRecord fromJson(const OvJson& record);

    // The file name, or "Unknown".
    QString shownName(const AppLocalizations& l10n) const;
    // Delete and release name the file by its hash: without one they are not offered.
    bool canChange() const { return !hash.isEmpty(); }
};

// The number under key as a whole number (a fraction is cut off, a value
// beyond the 64-bit range is held at its end); fallback when absent or not a number.
qint64 wholeNumberOf(const OvJson& object, const char* key, qint64 fallback = 0);

// What kind of file a name ends in: its symbol and its tint.
struct ServerFileKind {
    enum class Tint { neutral, primary, secondary, tertiary, error };

    Symbols::Symbol symbol;
    Tint tint = Tint::neutral;

    // The first ending of the table that the lower-cased name ends with decides.
    static ServerFileKind of(const QString& fileName);
    // The tint in the colours of widget's palette.
    static QColor colorOf(Tint tint, const QWidget* widget);
};
