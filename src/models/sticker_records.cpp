/*
 * Turns server objects into sticker records and builds the code that stands for a sticker in text.
 * The readers nest: an owned entry reads its pack, which reads its stickers, and an exception from
 * an inner reader abandons the outer record too.
 */
#include "models/sticker_records.h"

#include "models/record_readers.h"

using namespace record_json;

StickerItem StickerItem::fromMap(const OvJson& map)
{
    // Not stored, but their kind is checked.
    strictNumber(map, "order");
    strictNumber(map, "size");
    strictNumber(map, "mode");

    StickerItem item;
    item.id = textFormOf(map, "id").value_or(QString());
    item.slug = textFormOf(map, "slug").value_or(QString());
    // Kept optional, without a default, so that displayName() can fall back to the slug.
    item.name = textFormOf(map, "name");
    item.fileHash = textFormOf(map, "file_hash").value_or(QString());
    item.fileType = textFormOf(map, "file_type").value_or(QStringLiteral("unknown"));
    return item;
}

StickerPack StickerPack::fromMap(const OvJson& map)
{
    StickerPack pack;
    pack.id = textFormOf(map, "id").value_or(QString());
    pack.creatorUid = strictInt(map, "creator_uid").value_or(0);
    pack.name = textFormOf(map, "name").value_or(QString());
    pack.description = textFormOf(map, "description").value_or(QString());
    pack.prefix = textFormOf(map, "prefix").value_or(QString());
    pack.iconHash = textFormOf(map, "icon_hash");
    pack.usageCount = strictInt(map, "usage_count").value_or(0);
    if (const OvJson* stickers = present(map, "stickers")) {
        if (!stickers->is_array()) throwTypeError("stickers", "a list");
        for (const OvJson& element : *stickers) {
            // Elements that are not objects are skipped, while an object with a wrong field throws
            // and loses the whole pack.
            if (element.is_object()) pack.stickers.append(StickerItem::fromMap(element));
        }
    }
    return pack;
}

OwnedStickerPack OwnedStickerPack::fromMap(const OvJson& map)
{
    OwnedStickerPack owned;
    owned.packId = textFormOf(map, "pack_id").value_or(QString());
    owned.order = strictInt(map, "order").value_or(0);
    const OvJson* pack = present(map, "pack");
    // The pack is the one required part; a missing pack_id or order just takes its default.
    if (!pack) throwMissing("pack");
    if (!pack->is_object()) throwTypeError("pack", "an object");
    owned.pack = StickerPack::fromMap(*pack);
    return owned;
}

// Prefix "cat" and slug "wave" give ":cat+wave:". Neither part is escaped or checked.
QString stickerCode(const QString& prefix, const QString& slug)
{
    return QLatin1Char(':') + prefix + QLatin1Char('+') + slug + QLatin1Char(':');
}
