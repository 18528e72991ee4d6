/*
 * Divides a byte count by 1024 until it fits a unit and prints it with one decimal: 1536 gives
 * "1.5 KB", or "1.5 KiB" when binary.
 */
#include "base/format_bytes.h"

#include <array>

QString formatBytes(qint64 bytes, bool binary)
{
    if (bytes < 0) return QStringLiteral("\u2014");
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");

    static const std::array<const char*, 5> decimalUnits{"KB", "MB", "GB", "TB", "PB"};
    static const std::array<const char*, 5> binaryUnits{"KiB", "MiB", "GiB", "TiB", "PiB"};
    const auto& units = binary ? binaryUnits : decimalUnits;

    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // Stops at the last unit, so 2048 PB stays "2048.0 PB".
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}
