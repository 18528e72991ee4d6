/*
 * Cuts a snippet around the first match out of a longer text and reports where the match lies
 * within the snippet, counting the leading ellipsis.
 */
#include "storage/search_excerpt.h"

#include <algorithm>

namespace {

constexpr int kContext = 48;
constexpr int kTailLength = 96;
const QString kEllipsis = QStringLiteral("…");

QString withSpacesForLineBreaks(QString text)
{
    // One space per character, so positions stay where they were.
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

SearchExcerpt buildSearchExcerpt(const QString& text, const QString& query)
{
    const QString needle = query.trimmed();
    if (text.isEmpty()) return SearchExcerpt{QString(), -1, 0};

    // Matched on the original text: lower-casing a copy can change its length and
    // move the highlight.
    const qsizetype found = needle.isEmpty() ? -1 : text.indexOf(needle, 0, Qt::CaseInsensitive);
    const qsizetype length = text.size();
    if (found < 0) {
        if (length <= kTailLength) return SearchExcerpt{text, -1, 0};
        qsizetype cut = kTailLength;
        // Index 95 holds the first half of a pair whose second half would be cut off, so the
        // excerpt ends at 95 units instead of 96.
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        return SearchExcerpt{withSpacesForLineBreaks(text.left(cut)) + kEllipsis, -1, 0};
    }

    const qsizetype n = needle.size();
    qsizetype start = std::clamp<qsizetype>(found - kContext, 0, length);
    qsizetype end = std::clamp<qsizetype>(found + n + kContext, 0, length);
    // Both ends move outwards to keep a pair whole. This comes before the ellipsis tests, since a
    // shift can reach the edge of the text.
    if (start > 0 && text.at(start).isLowSurrogate()) --start;
    if (end < length && text.at(end).isLowSurrogate()) ++end;

    QString excerpt;
    if (start > 0) excerpt += kEllipsis;
    excerpt += withSpacesForLineBreaks(text.mid(start, end - start));
    if (end < length) excerpt += kEllipsis;
    // With a match at 100 in a text of 200, start is 52, so the match sits at 100 - 52 + 1 = 49;
    // the 1 is the ellipsis.
    const qsizetype matchStart = found - start + (start > 0 ? 1 : 0);
    return SearchExcerpt{excerpt, static_cast<int>(matchStart), static_cast<int>(n)};
}
