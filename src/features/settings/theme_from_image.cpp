/*
 * Derives up to three theme colours from a picture by shrinking it, counting coarse colours and
 * giving the most frequent ones slot names. A caller passes the result of rankedColors to
 * slotsFrom; rankedColors makes the small copy itself. No state is kept between calls.
 */
#include "features/settings/theme_from_image.h"

#include <QHash>

#include <algorithm>
#include <cmath>

QImage ThemeFromImage::countingCopy(const QImage& picture)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return {};
    // A 400 x 300 picture gives 300 * 100 / 400 = 75 rows. One of 1000 x 4 gives 0.4, which rounds
    // to 0 and is turned away below.
    const int height =
        static_cast<int>(std::lround(double(picture.height()) * kCountingWidth / double(picture.width())));
    if (height <= 0) return {};
    // 8-bit channels whatever the source (16-bit, float or palette pictures).
    const QImage eightBit = picture.convertToFormat(QImage::Format_ARGB32);
    return eightBit.scaled(kCountingWidth, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QList<quint32> ThemeFromImage::rankedColors(const QImage& picture)
{
    const QImage copy = countingCopy(picture);
    if (copy.isNull()) return {};
    QHash<quint32, int> counts;
    // The hash has no dependable order, so this list records first appearance for breaking ties.
    QList<quint32> firstSeen;
    for (int y = 0; y < copy.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(copy.constScanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            // For example, red 200, green 100, blue 31 become 192, 96, 0, giving 0xFFC06000.
            const QRgb pixel = line[x];
            // Alpha is ignored; each channel keeps its top three bits.
            const quint32 reduced = 0xFF000000u | (quint32(qRed(pixel) & 0xE0) << 16) |
                                    (quint32(qGreen(pixel) & 0xE0) << 8) | quint32(qBlue(pixel) & 0xE0);
            auto it = counts.find(reduced);
            if (it == counts.end()) {
                counts.insert(reduced, 1);
                firstSeen.append(reduced);
            } else {
                ++*it;
            }
        }
    }
    // Must stay a stable sort, or equal counts would lose their first-seen order.
    std::stable_sort(firstSeen.begin(), firstSeen.end(),
                     [&counts](quint32 a, quint32 b) { return counts.value(a) > counts.value(b); });
    return firstSeen;
}

QMap<QString, quint32> ThemeFromImage::slotsFrom(const QList<quint32>& ranked)
{
    QMap<QString, quint32> slots;
    if (!ranked.isEmpty()) slots.insert(QStringLiteral("seedColor"), ranked.at(0));
    if (ranked.size() >= 2) slots.insert(QStringLiteral("primary"), ranked.at(1));
    if (ranked.size() >= 3) slots.insert(QStringLiteral("secondary"), ranked.at(2));
    return slots;
}
