/*
 * Finds sticker suggestions for a typed query and puts a chosen code into the text in place of
 * that query. Both are plain functions that work on their arguments alone.
 */
#include "features/stickers/sticker_match.h"

namespace {
constexpr int kMatchLimit = 10;
constexpr int kStickersPerPack = 5;
} // namespace

QList<StickerMatch> findStickerMatches(const QList<OwnedStickerPack>& packs, const QString& query)
{
    const QString lowered = query.toLower();
    const qsizetype plus = lowered.indexOf(u'+');
    const QString prefixPart = plus < 0 ? lowered : lowered.left(plus);
    // Split at the first "+": "cat+wa" gives "cat" and "wa", and "cat" gives no slug part. An
    // empty query leaves an empty prefix, which fits all packs.
    const std::optional<QString> slugPart = plus < 0 ? std::nullopt : std::optional(lowered.mid(plus + 1));
    QList<StickerMatch> matches;
    for (const OwnedStickerPack& owned : packs) {
        const StickerPack& pack = owned.pack;
        if (!pack.prefix.toLower().startsWith(prefixPart)) continue;
        if (slugPart && !slugPart->isEmpty()) {
            for (const StickerItem& sticker : pack.stickers) {
                if (sticker.slug.toLower().startsWith(*slugPart)) matches.append({pack, sticker});
            }
        } else {
            for (const StickerItem& sticker : pack.stickers.mid(0, kStickersPerPack))
                matches.append({pack, sticker});
        }
        // Checked after a whole pack, so the list can overshoot: 7 matches plus 5 more make 12,
        // cut to 10.
        if (matches.size() >= kMatchLimit) {
            matches.resize(kMatchLimit);
            break;
        }
    }
    return matches;
}

std::optional<StickerCodeInsertion> insertStickerCode(const QString& text, int cursor, const QString& code)
{
    if (cursor < 0) return std::nullopt;
    const int end = std::min(cursor, static_cast<int>(text.size()));
    const qsizetype colon = text.left(end).lastIndexOf(u':');
    if (colon < 0) return std::nullopt;
    StickerCodeInsertion insertion;
    // With "hi :ca", cursor 6 and the code ":cat+wave:", the colon is at 3; the text becomes "hi
    // :cat+wave:" and the cursor 13.
    insertion.text = text.left(colon) + code + text.mid(end);
    insertion.replaceFrom = static_cast<int>(colon);
    insertion.cursor = static_cast<int>(colon + code.size());
    return insertion;
}
