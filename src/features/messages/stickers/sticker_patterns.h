#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

// The sticker code ":" + prefix + "+" + slug + ":" and the patterns that find,
// complete and suggest it. Prefixes are ASCII letters, digits and "_"; slugs
// also allow "-".
const QRegularExpression& stickerTestPattern();
const QRegularExpression& stickerCodePattern();
const QRegularExpression& stickerTriggerPattern();

struct StickerCodeMatch {
    qsizetype start = 0;
    qsizetype length = 0;
    QString code;    // prefix + "+" + slug, the lookup key
    QString rawText; // the whole match with its colons
};
// Every code in the text, left to right, not overlapping.
QList<StickerCodeMatch> findStickerCodes(const QString& text);
// The autocomplete query of the text before the cursor, when one is open.
std::optional<QString> stickerAutocompleteQuery(const QString& textBeforeCursor);
// A slug from a file name: the part before its first "." with every other
// character than letters, digits, "_" and "-" replaced by "-".
QString stickerSlugSuggestion(const QString& fileName);
