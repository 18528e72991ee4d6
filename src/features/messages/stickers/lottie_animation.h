#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>

namespace rlottie {
class Animation;
}

// A Lottie animation from its JSON document, rendered frame by frame.
class LottieAnimation
{
public:
    // None for a document rlottie cannot read. No resource path is given, so
    // the document cannot make the renderer read other files.
    static std::unique_ptr<LottieAnimation> fromJson(const QByteArray& json, const QString& cacheKey);
    ~LottieAnimation();

    size_t frameCount() const;
    double frameRate() const;
    QSize defaultSize() const;
    // One frame at the given size in premultiplied ARGB.
    QImage render(size_t frame, const QSize& size) const;

private:
    LottieAnimation() = default;
    std::unique_ptr<rlottie::Animation> m_animation;
};
