#pragma once

#include "models/sticker_records.h"

#include <QList>
#include <QString>

#include <optional>

// One sticker suggestion: the sticker and the pack it belongs to.
struct StickerMatch {
    StickerPack pack;
    StickerItem sticker;

    // ":" + prefix + "+" + slug + ":"
    QString code() const { return stickerCode(pack.prefix, sticker.slug); }
};

// The suggestions for an autocomplete query ("ca", "cat+", "cat+wa") over the
// collected packs in their order: packs whose prefix starts with the part
// before "+", ignoring case; of each, the stickers whose slug starts with the
// part after "+", or its first five when there is none; at most ten in all.
QList<StickerMatch> findStickerMatches(const QList<OwnedStickerPack>& packs, const QString& query);

// A code put in place of what was typed since the last ":" before the cursor.
struct StickerCodeInsertion {
    QString text;
    int replaceFrom = 0; // the colon's index: [replaceFrom, cursor) gave way to the code
    int cursor = 0;      // right after the code
};
// Nothing when the cursor is negative or no ":" stands before it.
std::optional<StickerCodeInsertion> insertStickerCode(const QString& text, int cursor, const QString& code);
