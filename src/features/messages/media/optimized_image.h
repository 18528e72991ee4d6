#pragma once

#include "features/messages/media/optimized_image_source.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class OrvaneImageCacheManager;
class MessageProgressRing;

// An image decoded at the size it is drawn (box times device pixel ratio).
// Network images come through the shared file cache with a placeholder (a
// BlurHash and/or a thumbnail) while they load and an error view on failure.
class OptimizedImage : public QWidget
{
    Q_OBJECT
public:
    enum class Fit { Cover, Contain };
    enum class Phase { Placeholder, Progressive, Image, Error };
    using ErrorBuilder = std::function<QWidget*(QWidget* parent, const QString& error)>;

    struct Options {
        Fit fit = Fit::Cover;
        bool gaplessPlayback = false;
        ErrorBuilder errorBuilder;
        std::optional<QString> thumbnailUrl;
        std::optional<QString> blurhash;
        std::optional<double> width;
        std::optional<double> height;
        double cornerRadius = 0;
    };

    OptimizedImage(ImageSourcePtr image, Options options, QWidget* parent = nullptr);

    // A new source; an equal one keeps everything.
    void setImage(ImageSourcePtr image);
    ImageSourcePtr image() const { return m_image; }

    // The layout's maximum size (infinite where unbounded); called on every
    // resize with the widget's own size.
    void applyConstraints(const QSizeF& maxSize);

    bool isReady() const { return m_ready; }
    Phase phase() const { return m_phase; }
    std::pair<std::optional<int>, std::optional<int>> decodeSize() const { return m_decodeSize; }
    QImage currentImage() const { return m_picture; }
    QWidget* errorView() const { return m_errorView; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void phaseChanged(OptimizedImage::Phase phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initCacheManager();
    void startLoad();
    void startThumbnail();
    void setPhase(Phase phase);
    void showError(const QString& error);
    void clearError();
    void paintFitted(QPainter& p, const QImage& image, double opacity) const;

    ImageSourcePtr m_image;
    Options m_options;
    OrvaneImageCacheManager* m_manager = nullptr;
    bool m_ready = false;
    std::pair<std::optional<int>, std::optional<int>> m_decodeSize;
    std::optional<QSizeF> m_lastAvailable;
    ImageSourcePtr m_resized;
    Phase m_phase = Phase::Placeholder;
    QImage m_picture;
    QImage m_blurhashImage;
    QImage m_thumbnail;
    double m_thumbnailOpacity = 0;
    quint64 m_generation = 0;
    MessageProgressRing* m_ring = nullptr;
    QPointer<QWidget> m_errorView;
};
