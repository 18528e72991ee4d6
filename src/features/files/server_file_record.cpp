/*
 * Turns the server's loosely typed file records into plain values and maps file names to a symbol
 * and a tint. Numbers go through one tolerant reader that clamps instead of overflowing, so a
 * damaged record still gives a usable row. The kind depends on the name alone, and its tint
 * becomes a colour only when a widget's palette is at hand.
 */
#include "features/files/server_file_record.h"

#include "base/app_localizations.h"
#include "ui/kit_style.h"

#include <QStringList>
#include <QWidget>

#include <cmath>
#include <limits>

qint64 wholeNumberOf(const OvJson& object, const char* key, qint64 fallback)
{
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    // Asked before the signed case because is_number_integer is also true for unsigned values, and
    // reading one above 2^63 - 1 as qint64 would turn it negative.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                         : qint64(value);
    }
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // NaN compares false with both limits and would reach the cast, which is undefined for it.
        if (std::isnan(value)) return fallback;
        // 2^63 is exactly representable; anything at or past it is held at the end of the range.
        constexpr double limit = 9223372036854775808.0;
        if (value >= limit) return std::numeric_limits<qint64>::max();
        if (value <= -limit) return std::numeric_limits<qint64>::min();
        // Cuts towards zero, 12.9 to 12 and -12.9 to -12; the two limits above keep the cast in
        // range.
        return qint64(std::trunc(value));
    }
    return fallback;
}

ServerFileRecord ServerFileRecord::fromJson(const OvJson& record)
{
    ServerFileRecord file;
    // Anything but an object gives the defaults, whose empty hash also makes canChange false.
    if (!record.is_object()) return file;
    file.hash = jsonString(record, "hash").value_or(QString());
    file.fileName = jsonString(record, "file_name");
    file.size = wholeNumberOf(record, "size");
    file.refCount = wholeNumberOf(record, "ref_count");
    if (const auto it = record.find("upload_time"); it != record.end() && it->is_number())
        file.uploadTime = it->get<double>();
    return file;
}

QString ServerFileRecord::shownName(const AppLocalizations& l10n) const
{
    return fileName.value_or(l10n.serverFilesUnknown());
}

ServerFileKind ServerFileKind::of(const QString& fileName)
{
    struct Row {
        QStringList endings;
        const char* symbol;
        ServerFileKind::Tint tint;
    };
    static const QList<Row> table = {
        {{".png", ".jpg", ".jpeg", ".gif", ".webp"}, "image", Tint::tertiary},
        {{".bmp"}, "image", Tint::neutral},
        {{".mp4", ".mov", ".avi"}, "videocam", Tint::error},
        {{".mkv"}, "videocam", Tint::neutral},
        {{".mp3", ".wav", ".ogg"}, "music_note", Tint::secondary},
        {{".flac"}, "music_note", Tint::neutral},
        {{".pdf"}, "picture_as_pdf", Tint::error},
        {{".zip", ".rar", ".7z"}, "folder_zip", Tint::primary},
        {{".tar", ".gz"}, "folder_zip", Tint::neutral},
        {{".doc", ".docx"}, "description", Tint::neutral},
        {{".xls", ".xlsx"}, "table_chart", Tint::neutral},
        {{".ppt", ".pptx"}, "slideshow", Tint::neutral},
    };
    // "Backup.TAR.GZ" becomes "backup.tar.gz" and matches ".gz". Every ending starts with its only
    // dot and none is listed twice, so at most one can match a name.
    const QString lower = fileName.toLower();
    for (const Row& row : table) {
        for (const QString& ending : row.endings) {
            if (lower.endsWith(ending)) return {{row.symbol}, row.tint};
        }
    }
    // Also the answer for an empty name, which is what a record without one passes in.
    return {{"draft"}, Tint::neutral};
}

QColor ServerFileKind::colorOf(Tint tint, const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QPalette();
    switch (tint) {
    case Tint::primary:
        return KitStyle::color(palette, KitRole::primary);
    case Tint::secondary:
        // Between the accent and the text: the accent's quieter companion.
        return KitStyle::mix(KitStyle::color(palette, KitRole::primary), KitStyle::color(palette, KitRole::onSurface),
                             0.35);
    case Tint::tertiary:
        // This tint has no palette role here, so it is a fixed pair, one colour for dark palettes
        // and one for light.
        return KitStyle::isDark(palette) ? QColor(0xEF, 0xB8, 0xC8) : QColor(0x7D, 0x52, 0x60);
    case Tint::error:
        return KitStyle::color(palette, KitRole::error);
    case Tint::neutral:
        // Neutral leaves the switch and takes the colour returned below it.
        break;
    }
    return KitStyle::color(palette, KitRole::onSurfaceVariant);
}
