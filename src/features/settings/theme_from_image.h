#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QString>

// The theme colours taken from a picture: the picture is shrunk to 100 pixels
// wide, every pixel's red, green and blue keep their top three bits, and the
// resulting opaque colours are ranked by how many pixels have them.
class ThemeFromImage
{
public:
    static constexpr int kCountingWidth = 100;

    // The copy the colours are counted on: 100 pixels wide, the height in
    // proportion (nearest pixel, so no blended colours appear). Null when the
    // picture is empty or the height would round to nothing.
    static QImage countingCopy(const QImage& picture);
    // The reduced colours (32-bit ARGB, alpha 255) of every pixel, most frequent
    // first; equal counts in the order the colours first appear (top row first).
    static QList<quint32> rankedColors(const QImage& picture);
    // The slots filled from the ranking: "seedColor", then "primary" and
    // "secondary" when there are that many colours.
    static QMap<QString, quint32> slotsFrom(const QList<quint32>& ranked);
};
