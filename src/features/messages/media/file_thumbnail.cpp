/*
 * Looks up the thumbnail address for a file hash, fetches the picture through the file cache,
 * crops it to a square on a pool thread and fades it in over the fallback widget. The constructor
 * starts the lookup, and both its completion and a show event call load(), so loading begins once
 * address and cache manager are both there. Results come back through showDecoded() on the main
 * thread, where the state flags are changed.
 */
#include "features/messages/media/file_thumbnail.h"

#include "api/ov_api_client.h"
#include "base/while_alive.h"
#include "features/messages/media/optimized_image_source.h"
#include "storage/file_cache_service.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>
#include <QVariantAnimation>

#include <cmath>

FileThumbnail::FileThumbnail(QString hash, QWidget* fallback, double size, QWidget* parent)
    : QWidget(parent), m_hash(std::move(hash)), m_fallback(fallback), m_edge(std::max(1, int(std::lround(size))))
{
    setObjectName(QStringLiteral("file-thumbnail"));
    setFixedSize(m_edge, m_edge);
    if (m_fallback) {
        // Reparenting makes this widget the owner of the fallback and ties its position to the
        // square.
        m_fallback->setParent(this);
        m_fallback->setGeometry(rect());
    }
    resolveUrl();
}

void FileThumbnail::resolveUrl()
{
    [](FileThumbnail* view, QString hash) -> QCoro::Task<void> {
        const QString url = co_await whileAlive(view, OvApiClient::instance().files().getThumbnailUrl(hash));
        view->m_thumbnailUrl = url;
        view->load();
    }(this, m_hash);
}

void FileThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The cache manager is made at start-up; a view shown before that tries again now.
    load();
}

void FileThumbnail::load()
{
    // A failed load is final for this widget: m_failed blocks later show events from asking again.
    if (!m_thumbnailUrl || m_loading || m_failed || !m_picture.isNull()) return;
    OrvaneImageCacheManager* manager = FileCacheService::instance().cacheManager();
    if (!manager) return;
    m_loading = true;
    // The edge in device pixels: 44 at a pixel ratio of 1.5 decodes to 66, so the picture stays
    // sharp on dense screens.
    const int pixels = std::max(1, int(std::lround(m_edge * devicePixelRatioF())));
    [](FileThumbnail* view, OrvaneImageCacheManager* manager, QString url, int pixels) -> QCoro::Task<void> {
        QString path;
        try {
            const CachedFile file = co_await whileAlive(view, manager->getSingleFile(url));
            path = file.path;
        } catch (const std::exception&) {
        }
        if (path.isEmpty()) {
            view->showDecoded(QImage());
            co_return;
        }
        // Decoded off the user-interface thread at the drawn size; the view may be gone when it is done.
        const QPointer<FileThumbnail> self(view);
        QThreadPool::globalInstance()->start([self, path, pixels] {
            QImage image = OptimizedImageSource::decodeFile(path, pixels, pixels);
            if (!image.isNull()) {
                // Cover the square: scale the short side to the edge, crop the rest.
                const QImage scaled =
                    image.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                // A 200 by 100 picture for 66 pixels is scaled to 132 by 66, then copied from x =
                // 33, keeping the middle.
                image = scaled.copy((scaled.width() - pixels) / 2, (scaled.height() - pixels) / 2, pixels, pixels);
            }
            // Posted to the application object because the view may be deleted meanwhile; the
            // QPointer is tested on the main thread, where widgets are destroyed.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, image] {
                    if (self) self->showDecoded(image);
                },
                Qt::QueuedConnection);
        });
    }(this, manager, *m_thumbnailUrl, pixels);
}

void FileThumbnail::showDecoded(const QImage& image)
{
    m_loading = false;
    if (image.isNull()) {
        // No thumbnail on the server or a network error: the fallback stays.
        m_failed = true;
        return;
    }
    m_picture = image;
    if (m_fallback) m_fallback->hide();
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(150);
    // The picture is drawn with m_opacity, which starts at 0, so it stays invisible until the
    // animation delivers its values.
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toDouble();
        update();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    Q_EMIT thumbnailShown();
}

void FileThumbnail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_fallback) m_fallback->setGeometry(rect());
}

void FileThumbnail::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_opacity);
    p.drawImage(QRectF(rect()), m_picture);
}
