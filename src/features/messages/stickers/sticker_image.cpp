/*
 * Shows one sticker in a widget and can open an enlarged view over the window. A sticker goes from
 * placeholder to loading and then to shown or failed, and each phase change repaints the widget
 * and is signalled. startLoad fetches the payload in a coroutine, present turns its bytes into a
 * vector picture, a Lottie animation, a movie or a still image, and paintEvent draws what it
 * finds. A generation number ties a load to the sticker it was started for, so a late result is
 * dropped.
 */
#include "features/messages/stickers/sticker_image.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/message_theme.h"
#include "features/messages/stickers/lottie_animation.h"
#include "features/messages/stickers/sticker_inline_store.h"
#include "models/settings_service.h"
#include "ui/image_content_format.h"

#include <QBuffer>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

StickerImage::StickerImage(QString fileHash, QString fileType, QWidget* parent)
    : QWidget(parent), m_fileHash(std::move(fileHash)), m_fileType(std::move(fileType))
{
    setObjectName(QStringLiteral("sticker-image"));
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        // The zero check protects the remainder below, which wraps the frame: with 60 frames, 59
        // is followed by 0.
        if (!m_lottie || m_lottie->frameCount() == 0) return;
        m_frame = (m_frame + 1) % m_lottie->frameCount();
        update();
    });
    // With automatic loading off, the phase keeps its initial value, placeholder, until a tap.
    if (SettingsService::instance().getValue<bool>(QStringLiteral("autoLoadingStickers"), true)) startLoad();
}

// Defined here because the header only declares the types behind the unique_ptr members, and they
// must be complete to be destroyed.
StickerImage::~StickerImage() = default;

void StickerImage::setSticker(const QString& fileHash, const QString& fileType)
{
    // Setting the same sticker again must not restart its load or its animation.
    if (fileHash == m_fileHash && fileType == m_fileType) return;
    m_fileHash = fileHash;
    m_fileType = fileType;
    m_tapLoading = false;
    m_lottie.reset();
    m_frameTimer.stop();
    // Outdates a load still running for the previous sticker even when no new one starts below.
    ++m_generation;
    if (SettingsService::instance().getValue<bool>(QStringLiteral("autoLoadingStickers"), true))
        startLoad();
    else
        setPhase(Phase::placeholder);
}

void StickerImage::setPhase(Phase phase)
{
    if (phase == m_phase) return;
    m_phase = phase;
    update();
    Q_EMIT phaseChanged(phase);
}

std::optional<DetectedFileType> StickerImage::shownType() const
{
    if (m_phase != Phase::shown || !m_payload) return std::nullopt;
    return m_payload->type;
}

void StickerImage::startLoad()
{
    const quint64 generation = ++m_generation;
    ++m_loads;
    setPhase(Phase::loading);
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine's frame, while captures would be gone with the temporary lambda after the
    // first suspension.
    [](StickerImage* view, QString hash, quint64 generation) -> QCoro::Task<void> {
        std::optional<StickerPayload> payload;
        try {
            payload = co_await whileAlive(view, StickerLoader::load(hash));
        } catch (const std::exception&) {
        }
        // A newer load owns the sticker.
        if (view->m_generation != generation) co_return;
        // From here tapToLoad can start another load, also after a failure.
        view->m_tapLoading = false;
        // The exception was swallowed above, so an empty payload is the sign of a failed load.
        if (!payload) {
            view->setPhase(Phase::failed);
            co_return;
        }
        view->present(*payload);
    }(this, m_fileHash, generation);
}

void StickerImage::present(const StickerPayload& payload)
{
    m_payload = payload;
    m_raster = QImage();
    m_svg.reset();
    m_lottie.reset();
    m_frameTimer.stop();
    if (m_movie) m_movie->deleteLater();
    // The type detected from the bytes decides; the declared m_fileType is not consulted.
    switch (payload.type) {
    case DetectedFileType::svg:
        // A document that is refused, or that the renderer cannot read, leaves m_svg empty and so
        // does not count as drawable below.
        if (isSafeStickerSvg(payload.bytes)) {
            m_svg = std::make_unique<QSvgRenderer>(payload.bytes);
            if (!m_svg->isValid()) m_svg.reset();
        }
        break;
    case DetectedFileType::tgs:
        if (payload.animationJson) m_lottie = LottieAnimation::fromJson(*payload.animationJson, {});
        if (m_lottie) {
            m_frame = 0;
            // A rate of zero or less counts as 30, and rates above 60 are capped: 30 gives an
            // interval of 33 ms, 120 gives 16 ms.
            const double rate = m_lottie->frameRate() > 0 ? m_lottie->frameRate() : 30.0;
            m_frameTimer.setInterval(static_cast<int>(1000.0 / std::min(rate, 60.0)));
            // A hidden widget leaves the timer off; showEvent starts it later.
            if (isVisible()) m_frameTimer.start();
        }
        break;
    case DetectedFileType::gif: {
        // The movie reads from the buffer while it plays, so the buffer must not be a local; both
        // belong to this widget.
        auto* buffer = new QBuffer(this);
        buffer->setData(payload.bytes);
        auto* movie = new QMovie(buffer, QByteArray(), this);
        // A GIF with a single frame is drawn as a still image. QMovie reports 0 when it does not
        // know the count, and that is treated as an animation.
        if (movie->isValid() && movie->frameCount() != 1) {
            m_movie = movie;
            connect(movie, &QMovie::frameChanged, this, [this] { update(); });
            movie->start();
        } else {
            movie->deleteLater();
            m_raster = ImageContentFormat::read(payload.bytes);
        }
        break;
    }
    default:
        m_raster = ImageContentFormat::read(payload.bytes);
        break;
    }
    const bool drawable = m_svg || m_lottie || m_movie || !m_raster.isNull();
    setPhase(drawable ? Phase::shown : Phase::failed);
    update();
}

QImage StickerImage::currentFrame() const
{
    // Before the widget has a size, Lottie and SVG pictures are rendered at 96 by 96. Movies and
    // still images are returned at their own size.
    const QSize size = this->size().isEmpty() ? QSize(96, 96) : this->size();
    if (m_lottie) return m_lottie->render(m_frame, size);
    if (m_svg && m_payload) return renderStickerPicture(*m_payload, size);
    if (m_movie) return m_movie->currentImage();
    return m_raster;
}

void StickerImage::tapToLoad()
{
    // The flag keeps a second tap from starting another load while the first still runs.
    if (SettingsService::instance().getValue<bool>(QStringLiteral("autoLoadingStickers"), true) || m_tapLoading) return;
    m_tapLoading = true;
    startLoad();
}

void StickerImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const MessageTheme theme = MessageTheme::of(this);
    const QRectF box(rect());
    switch (m_phase) {
    case Phase::placeholder: {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surfaceDim);
        p.drawRoundedRect(box, 8, 8);
        QColor icon = theme.onSurfaceVariant;
        icon.setAlphaF(0.5f);
        paintBubbleGlyph(p, QRectF(box.center().x() - 10, box.center().y() - 10, 20, 20), BubbleGlyph::download, icon);
        return;
    }
    case Phase::loading:
        p.setPen(QPen(theme.primary, 2));
        // Qt counts arcs in sixteenths of a degree, with negative spans running clockwise. This
        // one starts at twelve o'clock and covers 270 degrees, leaving the upper left quarter
        // open.
        p.drawArc(QRectF(box.center().x() - 8, box.center().y() - 8, 16, 16), 90 * 16, -270 * 16);
        return;
    case Phase::failed:
        paintBubbleGlyph(p, QRectF(box.center().x() - 12, box.center().y() - 12, 24, 24), BubbleGlyph::brokenImage,
                         theme.onSurfaceVariant);
        return;
    case Phase::shown:
        break;
    }
    const qreal dpr = devicePixelRatioF();
    // Lottie frames are rendered in device pixels to stay sharp on scaled screens: 96 px at a
    // ratio of 1.5 gives 144.
    const QSize device = (box.size() * dpr).toSize();
    QImage image;
    if (m_lottie) {
        image = m_lottie->render(m_frame, device);
    } else if (m_svg) {
        // Fitted and centred: a 200 by 100 picture in a 96 by 96 box becomes 96 by 48, with 24 px
        // free above and below.
        const QSizeF fitted = QSizeF(m_svg->defaultSize()).scaled(box.size(), Qt::KeepAspectRatio);
        m_svg->render(
            &p, QRectF(QPointF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2), fitted));
        return;
    } else if (m_movie) {
        image = m_movie->currentImage();
    } else {
        image = m_raster;
    }
    if (image.isNull()) return;
    const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2), fitted),
                image);
}

void StickerImage::mousePressEvent(QMouseEvent* event)
{
    // In the other phases the press goes to the base class, which by default leaves it for the
    // parent widget.
    if (m_phase == Phase::placeholder && event->button() == Qt::LeftButton) {
        tapToLoad();
        return;
    }
    QWidget::mousePressEvent(event);
}

void StickerImage::showEvent(QShowEvent*)
{
    // m_frame is kept while hidden, so the animation goes on from where hideEvent stopped it.
    if (m_lottie) m_frameTimer.start();
}

void StickerImage::hideEvent(QHideEvent*)
{
    m_frameTimer.stop();
}

namespace {

class StickerBackdrop : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // An alpha of 217 out of 255 is about 85 percent, so the window still shows through
        // faintly.
        p.fillRect(rect(), QColor(0, 0, 0, 217));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the backdrop closes: the sticker and its caption keep the view.
        if (childAt(event->position().toPoint()) == nullptr) deleteLater();
    }
};

} // namespace

QWidget* showStickerEnlarged(QWidget* context, const QString& code, const StickerItem& item)
{
    QWidget* window = context ? context->window() : nullptr;
    // Without a context there is no window to cover, so callers must expect null.
    if (!window) return nullptr;
    // One enlarged view per inline sticker.
    const QString name = QStringLiteral("sticker-enlarged-") + code;
    // The object name serves as the key: a second call with the same code returns the view that is
    // already open.
    if (QWidget* open = window->findChild<QWidget*>(name)) return open;
    auto* backdrop = new StickerBackdrop(window);
    backdrop->setObjectName(name);
    backdrop->setGeometry(window->rect());
    auto* column = new QVBoxLayout(backdrop);
    column->addStretch(1);
    auto* sticker = new StickerImage(item.fileHash, item.fileType, backdrop);
    sticker->setFixedSize(256, 256);
    column->addWidget(sticker, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* caption = new QLabel(u':' + code + u':', backdrop);
    // Keeps a code that looks like markup from being read as rich text.
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179); font-size: 13px;"));
    column->addWidget(caption, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto* close = new QToolButton(backdrop);
    close->setObjectName(QStringLiteral("sticker-enlarged-close"));
    close->setAutoRaise(true);
    close->setIcon(bubbleGlyphIcon(BubbleGlyph::close, QColor(255, 255, 255, 179), 24));
    // Placed by hand, outside the column layout: with a backdrop 800 px wide the left edge is at
    // 756, which leaves 12 px to the right.
    close->setGeometry(backdrop->width() - 12 - 32, 16, 32, 32);
    QObject::connect(close, &QToolButton::clicked, backdrop, &QObject::deleteLater);
    // The view also closes when the widget it was opened from is destroyed.
    if (context) QObject::connect(context, &QObject::destroyed, backdrop, &QObject::deleteLater);
    backdrop->show();
    backdrop->raise();
    // The window owns the view, and the view deletes itself on closing, so a plain pointer kept by
    // the caller can go stale.
    return backdrop;
}
