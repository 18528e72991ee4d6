#pragma once

#include "features/messages/safe_svg.h"
#include "features/messages/stickers/sticker_loader.h"
#include "features/messages/stickers/sticker_state.h"
#include "models/sticker_records.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <optional>

// A picture of a sticker payload at a size: the first frame of an animation,
// the drawn vector picture or the decoded raster image; null when it cannot
// be drawn.
QImage renderStickerPicture(const StickerPayload& payload, const QSize& size);

// What painted message rows need of inline stickers: each code's lookup and
// its picture, loaded in the background and announced through changed().
class StickerInlineStore : public QObject
{
    Q_OBJECT
public:
    static StickerInlineStore& instance();

    // Loading until the lookup answered; missing when the server does not know
    // the code (or could not be asked); ready with a sticker.
    StickerState state(const QString& code);
    std::optional<StickerItem> item(const QString& code) const { return m_items.value(code); }
    // The sticker's picture at the size, or a null image while it loads.
    QImage picture(const QString& code, const QSize& size);
    bool pictureFailed(const QString& code) const { return m_pictureFailed.contains(code); }
    // A new view asks again for codes that were not found before.
    void forgetMisses(const QList<QString>& codes);
    void clear();

Q_SIGNALS:
    void changed();

private:
    StickerInlineStore() = default;
    void lookup(const QString& code);

    QHash<QString, std::optional<StickerItem>> m_items; // absent: not asked; nullopt: not found
    QSet<QString> m_pending;
    QHash<QString, QImage> m_pictures;
    QSet<QString> m_pictureLoading;
    QSet<QString> m_pictureFailed;
};
