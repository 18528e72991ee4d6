/*
 * Wraps an rlottie animation made from JSON text. The document is first checked for asset paths
 * that are not embedded data, then handed to rlottie, and its frames are drawn into new images.
 * Objects are made through fromJson, which returns null when there is no animation to hold, so the
 * other methods use the animation without checking it.
 */
#include "features/messages/stickers/lottie_animation.h"

#include "base/ov_json.h"

#include <rlottie.h>

namespace {

// Image assets must be embedded: a file reference would make the renderer
// read a picture from this machine's disk.
bool hasOnlyEmbeddedAssets(const QByteArray& json)
{
    const std::optional<OvJson> document = parseJson(json);
    if (!document || !document->is_object()) return false;
    if (!document->contains("assets")) return true;
    const OvJson& assets = (*document)["assets"];
    if (!assets.is_array()) return true;
    for (const OvJson& asset : assets) {
        // Assets without a text path, such as precompositions that hold layers, name no file and
        // pass.
        if (!asset.is_object() || !asset.contains("p")) continue;
        const OvJson& path = asset["p"];
        if (!path.is_string()) continue;
        if (!QString::fromStdString(path.get<std::string>()).startsWith(QStringLiteral("data:"))) return false;
    }
    return true;
}

} // namespace

std::unique_ptr<LottieAnimation> LottieAnimation::fromJson(const QByteArray& json, const QString& cacheKey)
{
    if (!hasOnlyEmbeddedAssets(json)) return nullptr;
    // Caching inside rlottie keys on the text; an empty key turns it off.
    std::unique_ptr<rlottie::Animation> animation =
        rlottie::Animation::loadFromData(json.toStdString(), cacheKey.toStdString(), std::string(), false);
    if (!animation) return nullptr;
    std::unique_ptr<LottieAnimation> out(new LottieAnimation());
    out->m_animation = std::move(animation);
    return out;
}

// Defined here, where rlottie::Animation is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
LottieAnimation::~LottieAnimation() = default;

size_t LottieAnimation::frameCount() const
{
    return m_animation->totalFrame();
}

double LottieAnimation::frameRate() const
{
    return m_animation->frameRate();
}

QSize LottieAnimation::defaultSize() const
{
    size_t width = 0;
    size_t height = 0;
    m_animation->size(width, height);
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

QImage LottieAnimation::render(size_t frame, const QSize& size) const
{
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // rlottie draws straight into the image's memory, so the image must outlive the surface.
    rlottie::Surface surface(reinterpret_cast<uint32_t*>(image.bits()), static_cast<size_t>(size.width()),
                             static_cast<size_t>(size.height()), static_cast<size_t>(image.bytesPerLine()));
    // A frame past the end becomes the last one: with 60 frames, 75 draws frame 59. The zero check
    // keeps the unsigned subtraction from wrapping around.
    m_animation->renderSync(std::min(frame, frameCount() > 0 ? frameCount() - 1 : 0), surface);
    return image;
}
