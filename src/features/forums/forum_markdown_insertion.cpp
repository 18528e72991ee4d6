/*
 * Computes edits as plain data: wrap(), prefixLine() and insert() describe a change, and applied()
 * carries it out on a copy of the text.
 */
#include "features/forums/forum_markdown_insertion.h"

#include <algorithm>

namespace ForumMarkdownInsertion {

namespace {

// The selection ordered and kept inside the text.
std::pair<int, int> orderedRange(const QString& text, int start, int end)
{
    // A backward or overlong selection is accepted: 9 and 2 in a text of five units become 2 and
    // 5.
    const int size = int(text.size());
    const int low = std::clamp(std::min(start, end), 0, size);
    const int high = std::clamp(std::max(start, end), 0, size);
    return {low, high};
}

} // namespace

std::optional<Edit> wrap(const QString& text, int start, int end, const QString& prefix, const QString& suffix)
{
    if (start < 0 || end < 0) return std::nullopt;
    const auto [from, to] = orderedRange(text, start, end);
    const QString selected = text.mid(from, to - from);
    // Wrapping "hi" in "say hi" with ** replaces 4 to 6 by "**hi**" and puts the caret at 4 + 2 +
    // 2 = 8.
    return Edit{from, to, prefix + selected + suffix, int(from + prefix.size() + selected.size())};
}

std::optional<Edit> prefixLine(const QString& text, int start, int end, const QString& prefix)
{
    if (start < 0 || end < 0) return std::nullopt;
    const int from = orderedRange(text, start, end).first;
    // Position 0 is handled apart, since lastIndexOf() takes -1 as the last character. No newline
    // found gives -1 + 1 = 0, the first line.
    const int lineStart = from == 0 ? 0 : int(text.lastIndexOf(QLatin1Char('\n'), from - 1)) + 1;
    return Edit{lineStart, lineStart, prefix, int(from + prefix.size())};
}

Edit insert(const QString& text, int start, int end, const QString& insert)
{
    if (start < 0 || end < 0) start = end = int(text.size());
    const auto [from, to] = orderedRange(text, start, end);
    return Edit{from, to, insert, int(from + insert.size())};
}

QString applied(const QString& text, const Edit& edit)
{
    QString out = text;
    out.replace(edit.from, edit.to - edit.from, edit.replacement);
    return out;
}

} // namespace ForumMarkdownInsertion
