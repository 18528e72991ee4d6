/*
 * Shows one picture as a widget that moves through placeholder, progressive, image and error
 * phases while files are fetched and decoded asynchronously. A size reaches applyConstraints,
 * which derives a pixel box and calls startLoad; a network source must first have its cache
 * manager, whose late arrival starts the load instead. The load coroutines store their result in
 * the members and call setPhase, and paintEvent draws from those members alone. m_generation ties
 * this together: a source change and each new load raise it, so an older load finds a different
 * number on return and leaves the picture alone.
 */
#include "features/messages/media/optimized_image.h"

#include "base/while_alive.h"
#include "features/messages/media/image_error_view.h"
#include "features/messages/media/message_progress_ring.h"
#include "features/messages/media/optimized_image_blurhash.h"
#include "features/messages/message_theme.h"
#include "storage/file_cache_service.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cmath>

Q_LOGGING_CATEGORY(lcOptimizedImage, "OptimizedImage")

namespace {

// Waits for the cache manager and passes it to apply only while *current still equals the
// generation seen at the call; setImage raises that counter, so a wait begun for a former source
// ends without effect. apply is taken by value because the coroutine outlives the caller's
// statement. current points into the view and is therefore read only after whileAlive has
// returned.
QCoro::Task<void> ensureManager(const OptimizedImage* view, quint64 generation,
                                std::function<void(OrvaneImageCacheManager*)> apply, const quint64* current)
{
    OrvaneImageCacheManager* manager = co_await whileAlive(view, FileCacheService::instance()._ensureCacheManager());
    if (*current != generation) co_return;
    apply(manager);
}

// A decoding started on the thread pool, as a task a view can wait for.
QCoro::Task<QImage> decodedImage(QFuture<QImage> decoding)
{
    const QImage image = co_await decoding;
    co_return image;
}

} // namespace

OptimizedImage::OptimizedImage(ImageSourcePtr image, Options options, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_options(std::move(options))
{
    setObjectName(QStringLiteral("optimized-image"));
    if (m_options.width || m_options.height) {
        // Rounds up so a fractional width is never cut short: 99.2 becomes 100.
        if (m_options.width) setFixedWidth(int(std::ceil(*m_options.width)));
        if (m_options.height) setFixedHeight(int(std::ceil(*m_options.height)));
    }
    // The ring has to exist before the first setPhase, which sets its visibility without a null
    // check.
    m_ring = new MessageProgressRing(20, 2, MessageTheme::of(parent).primary, this);
    if (isValidBlurHash(m_options.blurhash)) m_blurhashImage = decodeBlurHash(*m_options.blurhash, 32, 32);
    initCacheManager();
    setPhase(Phase::Placeholder);
}

// A loaded picture sets the hint only when neither dimension is fixed: 600 x 300 pixels at ratio 2
// give 300 x 150. Otherwise a missing dimension falls back to 200 wide or 150 high.
QSize OptimizedImage::sizeHint() const
{
    if (!m_picture.isNull() && !m_options.width && !m_options.height)
        return (QSizeF(m_picture.size()) / devicePixelRatioF()).toSize();
    return {m_options.width ? int(std::ceil(*m_options.width)) : 200,
            m_options.height ? int(std::ceil(*m_options.height)) : 150};
}

void OptimizedImage::setImage(ImageSourcePtr image)
{
    if (image && m_image && *image == *m_image) return;
    m_image = std::move(image);
    // Makes every load still running for the former source stale before any state is replaced.
    ++m_generation;
    m_decodeSize = {};
    // Without this reset the applyConstraints call at the end would see an unchanged size and
    // return before loading the new source.
    m_lastAvailable.reset();
    m_resized.reset();
    m_ready = false;
    m_manager = nullptr;
    m_thumbnail = QImage();
    m_thumbnailOpacity = 0;
    clearError();
    // The old picture stays on screen only when gapless playback is on and the new source is
    // local; a network source starts from the placeholder.
    if (!(m_options.gaplessPlayback && !m_image->isNetwork())) m_picture = QImage();
    initCacheManager();
    setPhase(m_picture.isNull() ? Phase::Placeholder : Phase::Image);
    applyConstraints(size());
}

// Does nothing for local sources, which need no manager. When the manager already exists it is
// only stored, and the load follows from the next applyConstraints; when it arrives later, the
// callback must start the load itself, since the sizes seen meanwhile were only recorded.
void OptimizedImage::initCacheManager()
{
    if (!m_image || !m_image->isNetwork()) return;
    if (OrvaneImageCacheManager* manager = FileCacheService::instance().cacheManager()) {
        m_manager = manager;
        m_ready = true;
        return;
    }
    const quint64 generation = m_generation;
    ensureManager(
        this, generation,
        [this](OrvaneImageCacheManager* manager) {
            m_manager = manager;
            m_ready = true;
            startThumbnail();
            startLoad();
            update();
        },
        &m_generation);
}

void OptimizedImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyConstraints(size());
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
    if (m_errorView) m_errorView->setGeometry(rect());
}

// Turns the available size into a decode box and loads for it. An empty size is ignored, so
// nothing loads before the widget has an area, and a repeated size returns early to avoid decoding
// again. An infinite dimension counts as absent and does not limit the decoding.
void OptimizedImage::applyConstraints(const QSizeF& maxSize)
{
    if (!m_image || maxSize.isEmpty()) return;
    if (m_lastAvailable && *m_lastAvailable == maxSize) return;
    m_lastAvailable = maxSize;
    const auto finite = [](double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; };
    const double ratio = devicePixelRatioF();
    if (m_image->isNetwork()) {
        const auto size = imageDecodeSize(finite(maxSize.width()), finite(maxSize.height()), ratio);
        // Different logical sizes can round to the same pixel box, in which case the picture on
        // screen already fits.
        if (size == m_decodeSize && m_phase == Phase::Image) return;
        m_decodeSize = size;
        if (m_ready) {
            startThumbnail();
            startLoad();
        }
        return;
    }
    // The boxed copy is kept apart from m_image, so setImage goes on comparing against the source
    // as it was given.
    m_resized = resizedImageProvider(m_image, finite(maxSize.width()), finite(maxSize.height()), ratio);
    startLoad();
}

void OptimizedImage::startLoad()
{
    // Raising the counter retires the load before this one, so after quick resizes only the last
    // one sets the picture.
    const quint64 generation = ++m_generation;
    if (!m_image->isNetwork()) {
        const ImageSourcePtr source = m_resized ? m_resized : m_image;
        // The coroutine gets everything as parameters and captures nothing: parameters are kept in
        // its frame, while captures would vanish with the lambda object when startLoad returns.
        auto task = [](OptimizedImage* view, quint64 generation, ImageSourcePtr source) -> QCoro::Task<void> {
            QString error;
            // The decoding writes `error` until it ends; whileAlive waits for that end in any case.
            const QImage image = co_await whileAlive(
                view, decodedImage(QtConcurrent::run([source, &error] { return source->decode(&error); })));
            // A newer load owns the picture.
            if (view->m_generation != generation) co_return;
            if (image.isNull()) {
                view->showError(error);
                co_return;
            }
            view->m_picture = image;
            // sizeHint may depend on the picture, so the layout has to ask again.
            view->updateGeometry();
            view->setPhase(Phase::Image);
        };
        task(this, generation, source);
        return;
    }
    // Reloading at a new size keeps the present picture and phase until the sharper one is
    // decoded; only an empty widget goes back to a loading phase.
    if (m_picture.isNull())
        setPhase(m_options.thumbnailUrl || m_options.blurhash ? Phase::Progressive : Phase::Placeholder);
    auto task = [](OptimizedImage* view, quint64 generation, QString url, OrvaneImageCacheManager* manager,
                   std::pair<std::optional<int>, std::optional<int>> box) -> QCoro::Task<void> {
        QString error;
        std::optional<QString> path;
        try {
            // The two routes report failure differently: getSingleFile by an exception, getFile
            // also by an empty path, which is given its own message here. In both cases path stays
            // empty, the decoding is skipped and the null image leads to showError.
            if (manager) {
                const CachedFile file = co_await whileAlive(view, manager->getSingleFile(url));
                path = file.path;
            } else {
                path = co_await whileAlive(view, FileCacheService::instance().getFile(url));
                if (!path) error = QStringLiteral("Download failed: ") + url;
            }
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        QImage image;
        if (path) {
            const QString file = *path;
            // The decoding writes `error` until it ends; whileAlive waits for that end in any case.
            image =
                co_await whileAlive(view, decodedImage(QtConcurrent::run([file, box, &error] {
                                        return OptimizedImageSource::decodeFile(file, box.first, box.second, &error);
                                    })));
        }
        // A newer load owns the picture.
        if (view->m_generation != generation) co_return;
        if (image.isNull()) {
            qCWarning(lcOptimizedImage) << "Image failed to load:" << error;
            view->showError(error);
            co_return;
        }
        view->m_picture = image;
        view->updateGeometry();
        view->setPhase(Phase::Image);
    };
    task(this, generation, m_image->url.toString(), m_manager, m_decodeSize);
}

void OptimizedImage::startThumbnail()
{
    // A thumbnail already held is kept across resizes, because it is decoded at a fixed box that
    // does not depend on the widget's size.
    if (!m_options.thumbnailUrl || m_options.thumbnailUrl->isEmpty() || !m_ready || !m_manager || !m_thumbnail.isNull())
        return;
    auto task = [](OptimizedImage* view, quint64 generation, QString url,
                   OrvaneImageCacheManager* manager) -> QCoro::Task<void> {
        QImage image;
        try {
            const CachedFile file = co_await whileAlive(view, manager->getSingleFile(url));
            const QString path = file.path;
            image = co_await whileAlive(view, decodedImage(QtConcurrent::run([path] {
                                            return OptimizedImageSource::decodeFile(path, 256, 256);
                                        })));
        } catch (const std::exception&) {
            co_return; // a failed thumbnail draws nothing
        }
        if (view->m_generation < generation || image.isNull()) co_return;
        view->m_thumbnail = image;
        // The view is both parent and connection context, so the animation and its callback cannot
        // outlast it; when the fade ends, the animation deletes itself.
        auto* fade = new QVariantAnimation(view);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setDuration(150);
        QObject::connect(fade, &QVariantAnimation::valueChanged, view, [view](const QVariant& v) {
            view->m_thumbnailOpacity = v.toDouble();
            view->update();
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    };
    // Passes the current generation without raising it, so fetching a thumbnail does not retire a
    // picture load.
    task(this, m_generation, *m_options.thumbnailUrl, m_manager);
}

// The one place where the phase changes. The ring shows only in Placeholder, and leaving Error
// drops the error view. Repaints even when the phase is the same, since the picture may be new,
// but emits the signal only on a real change.
void OptimizedImage::setPhase(Phase phase)
{
    const bool changed = phase != m_phase;
    m_phase = phase;
    m_ring->setVisible(phase == Phase::Placeholder);
    if (phase != Phase::Error) clearError();
    update();
    if (changed) Q_EMIT phaseChanged(phase);
}

// Replaces an earlier error view with one from the builder, or the standard one when there is no
// builder. A builder may return null; the phase is still Error and the widget then draws nothing.
// setPhase comes last and keeps the new view, because it clears errors only for other phases.
void OptimizedImage::showError(const QString& error)
{
    clearError();
    QWidget* view = m_options.errorBuilder ? m_options.errorBuilder(this, error)
                                           : new ImageErrorView(m_options.blurhash, error, this);
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
    m_errorView = view;
    setPhase(Phase::Error);
}

void OptimizedImage::clearError()
{
    // Deletion waits for the event loop, so a view whose own handler led here is not destroyed
    // under it.
    if (m_errorView) m_errorView->deleteLater();
    m_errorView = nullptr;
}

// Centres the image at its own aspect ratio. A 400 x 200 image in a 100 x 100 box is drawn 200 x
// 100 from x = -50 with Cover, the sides being cut off, and 100 x 50 from y = 25 with Contain.
void OptimizedImage::paintFitted(QPainter& p, const QImage& image, double opacity) const
{
    if (image.isNull()) return;
    const QSizeF box = size();
    QSizeF drawn = QSizeF(image.size())
                       .scaled(box, m_options.fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    p.setOpacity(opacity);
    p.drawImage(target, image);
    p.setOpacity(1);
}

void OptimizedImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // The clip rounds what is painted here; the ring and the error view are child widgets and
    // paint themselves outside it.
    if (m_options.cornerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_options.cornerRadius, m_options.cornerRadius);
        p.setClipPath(clip);
    }
    const MessageTheme theme = MessageTheme::of(this);
    switch (m_phase) {
    case Phase::Placeholder:
        p.fillRect(rect(), theme.surfaceContainerHighest);
        break;
    case Phase::Progressive: {
        p.fillRect(rect(), theme.surfaceContainerHighest);
        if (!m_blurhashImage.isNull()) {
            // The square decoded blur is kept square and covers the longer side: in a 300 x 200
            // widget it is 300 wide and starts at y = -50.
            const double side = qMax(width(), height());
            p.drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_blurhashImage);
        }
        if (!m_thumbnail.isNull()) paintFitted(p, m_thumbnail, m_thumbnailOpacity);
        break;
    }
    case Phase::Image:
        paintFitted(p, m_picture, 1);
        break;
    case Phase::Error:
        // The error view is a child laid over the whole area, so nothing is painted beneath it.
        break;
    }
}
