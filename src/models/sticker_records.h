#pragma once

#include "base/ov_json.h"

#include <QList>
#include <QString>

#include <optional>

// Readers below take a server object; a present value of the wrong kind throws an
// OvJson::exception and no partly filled record comes out. Missing keys take defaults.

// One sticker of a pack.
struct StickerItem {
    QString id;
    QString slug;                // second part of the sticker code
    std::optional<QString> name; // screens show the slug when absent or empty
    QString fileHash;
    QString fileType = QStringLiteral("unknown");

    // The name to show: the name, or the slug when the name is absent or empty.
    QString displayName() const { return name && !name->isEmpty() ? *name : slug; }

    static StickerItem fromMap(const OvJson& map);
};

// A sticker pack with its stickers in server order.
struct StickerPack {
    QString id;
    qint64 creatorUid = 0;
    QString name;
    QString description;
    QString prefix; // first part of the sticker code
    std::optional<QString> iconHash;
    qint64 usageCount = 0;
    QList<StickerItem> stickers;

    static StickerPack fromMap(const OvJson& map);
};

// A pack as an entry of the user's own collection, with its position.
struct OwnedStickerPack {
    QString packId;
    qint64 order = 0;
    StickerPack pack;

    // Throws when "pack" is missing or not an object.
    static OwnedStickerPack fromMap(const OvJson& map);
};

// The code of a sticker in message text: ":" + prefix + "+" + slug + ":".
QString stickerCode(const QString& prefix, const QString& slug);
