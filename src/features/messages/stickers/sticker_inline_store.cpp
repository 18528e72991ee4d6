/*
 * Answers two questions for painting code without blocking it: which sticker a code means, and
 * what its picture looks like at a size. state() consults the store's own answers, then the
 * program-wide lookup cache, and only then starts a server lookup. picture() works from an answer
 * that state() has already brought in and starts no lookup itself. Both start a background
 * coroutine at most once per key, return what is known now, and emit changed() when the result has
 * been stored, so the caller simply asks again.
 */
#include "features/messages/stickers/sticker_inline_store.h"

#include "api/ov_api_client.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/stickers/lottie_animation.h"
#include "features/messages/stickers/sticker_lookup_cache.h"
#include "models/settings_service.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QSvgRenderer>

Q_LOGGING_CATEGORY(lcStickerStore, "StickerStore")

QImage renderStickerPicture(const StickerPayload& payload, const QSize& size)
{
    if (size.isEmpty()) return {};
    switch (payload.type) {
    case DetectedFileType::svg: {
        if (!isSafeStickerSvg(payload.bytes)) return {};
        QSvgRenderer renderer(payload.bytes);
        if (!renderer.isValid()) return {};
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Without a default size the drawing fills the target. Otherwise it is fitted and centred:
        // 100x50 in 64x64 becomes 64x32, drawn 16 pixels from the top.
        const QSizeF natural = renderer.defaultSize().isEmpty() ? QSizeF(size) : QSizeF(renderer.defaultSize());
        const QSizeF fitted = natural.scaled(QSizeF(size), Qt::KeepAspectRatio);
        renderer.render(
            &painter,
            QRectF(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted));
        return image;
    }
    case DetectedFileType::tgs: {
        if (!payload.animationJson) return {};
        const std::unique_ptr<LottieAnimation> animation = LottieAnimation::fromJson(*payload.animationJson, {});
        return animation ? animation->render(0, size) : QImage();
    }
    default: {
        const QImage image = BubbleMediaStore::decodeScaled(payload.bytes, size);
        // Checked before scaling because Qt logs a warning when a null image is scaled.
        if (image.isNull()) return {};
        return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    }
}

StickerInlineStore& StickerInlineStore::instance()
{
    static StickerInlineStore store;
    return store;
}

StickerState StickerInlineStore::state(const QString& code)
{
    const auto it = m_items.constFind(code);
    if (it != m_items.constEnd()) return it->has_value() ? StickerState::ready : StickerState::missing;
    if (std::optional<StickerItem> cached = StickerLookupCache::instance().get(code)) {
        // Copied into m_items so that later calls stop at the first test, even after the shared
        // cache drops the code.
        m_items.insert(code, cached);
        return StickerState::ready;
    }
    lookup(code);
    return StickerState::loading;
}

void StickerInlineStore::lookup(const QString& code)
{
    // Painting can ask for the same code many times before the answer arrives; the pending set
    // keeps that to one request.
    if (m_pending.contains(code)) return;
    m_pending.insert(code);
    // The lambda captures nothing: parameters are copied into the coroutine frame, while captures
    // would die with the temporary lambda at the first suspension. The coroutine runs on after its
    // task is dropped.
    [](StickerInlineStore* self, QString code) -> QCoro::Task<void> {
        const ApiResult<std::optional<StickerItem>> looked =
            co_await OvApiClient::instance().stickers().lookupSticker(code);
        if (!looked.ok())
            qCWarning(lcStickerStore) << "sticker lookup failed:" << qUtf8Printable(looked.error().message);
        // A failed request becomes nullopt like an unknown code, so state() reports both as
        // missing.
        const std::optional<StickerItem> found = looked.valueOr(std::nullopt);
        if (found) StickerLookupCache::instance().remember(code, *found);
        self->m_pending.remove(code);
        self->m_items.insert(code, found);
        Q_EMIT self->changed();
    }(this, code);
}

QImage StickerInlineStore::picture(const QString& code, const QSize& size)
{
    const QString key = code + u'@' + QString::number(size.width());
    const auto it = m_pictures.constFind(key);
    if (it != m_pictures.constEnd()) return *it;
    const std::optional<StickerItem> sticker = m_items.value(code);
    // A failure is kept per code, so one failed size stops further loads at other sizes until
    // clear().
    if (!sticker || m_pictureLoading.contains(key) || m_pictureFailed.contains(code)) return {};
    // Nothing is recorded here, so the picture loads on a later call once the setting is turned
    // on.
    if (!SettingsService::instance().getValue<bool>(QStringLiteral("autoLoadingStickers"), true)) return {};
    m_pictureLoading.insert(key);
    [](StickerInlineStore* self, QString code, QString key, QString fileHash, QSize size) -> QCoro::Task<void> {
        QImage image;
        try {
            const StickerPayload payload = co_await StickerLoader::load(fileHash);
            image = renderStickerPicture(payload, size);
        } catch (const std::exception& error) {
            qCDebug(lcStickerStore) << "sticker picture failed:" << error.what();
        }
        // A load that threw leaves the image null and so ends up as failed, just like one that
        // could not be drawn.
        self->m_pictureLoading.remove(key);
        if (image.isNull())
            self->m_pictureFailed.insert(code);
        else
            self->m_pictures.insert(key, image);
        // A picture from the sticker cache can be ready before picture() returns, that is in the
        // middle of a paint; the listeners drop their laid-out rows, so they hear of it afterwards.
        QMetaObject::invokeMethod(
            self, [self] { Q_EMIT self->changed(); }, Qt::QueuedConnection);
    }(this, code, key, sticker->fileHash, size);
    return {};
}

void StickerInlineStore::forgetMisses(const QList<QString>& codes)
{
    for (const QString& code : codes) {
        const auto it = m_items.constFind(code);
        // Only stored misses go. Found stickers and running lookups stay, and the next state()
        // call for a removed code asks again.
        if (it != m_items.constEnd() && !it->has_value()) m_items.remove(code);
    }
}

void StickerInlineStore::clear()
{
    m_items.clear();
    m_pending.clear();
    m_pictures.clear();
    m_pictureLoading.clear();
    m_pictureFailed.clear();
}
