#pragma once

#include <QString>

#include <optional>

// The composer's text edits, worked out on plain text: which range of the text
// is replaced by what, and where the caret lands afterwards. Positions count
// the text's own UTF-16 units; a selection end below 0 means the field never
// had a caret.
namespace ForumMarkdownInsertion {

struct Edit {
    int from = 0; // the replaced range [from, to)
    int to = 0;
    QString replacement; // what stands there afterwards
    int caret = 0;       // the collapsed caret after the edit
};

// The selection wrapped in prefix and suffix; the caret after the wrapped text,
// before the suffix. Nothing without a caret.
std::optional<Edit> wrap(const QString& text, int start, int end, const QString& prefix, const QString& suffix);
// prefix put at the start of the line holding the selection's start; the caret
// moves along with the text it stood in. Nothing without a caret.
std::optional<Edit> prefixLine(const QString& text, int start, int end, const QString& prefix);
// The selection replaced by insert (appended without a caret); the caret after it.
Edit insert(const QString& text, int start, int end, const QString& insert);
// The text with the edit applied.
QString applied(const QString& text, const Edit& edit);

} // namespace ForumMarkdownInsertion
