/*
 * Paints an image attachment inside a rounded box and reports taps on it. The constructor settles
 * once whether the file is remote, and with that whether a thumbnail address and a BlurHash
 * backdrop can exist. Painting drives the loading: paintEvent asks choice() for a source, requests
 * it from the shared BubbleMediaStore and draws the picture or the backdrop, and the store's
 * changed signal brings the next paint. Two flags set while painting make the step from thumbnail
 * to full picture one-way.
 */
#include "features/messages/media/attachment_picture.h"

#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/optimized_image_blurhash.h"
#include "features/messages/message_theme.h"
#include "models/settings_service.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

AttachmentPicture::AttachmentPicture(FileAttachment attachment, QString url, std::optional<QByteArray> bytes,
                                     bool cached, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_attachment(std::move(attachment)), m_url(std::move(url)), m_bytes(std::move(bytes)),
      m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("attachment-picture"));
    setCursor(Qt::PointingHandCursor);
    // Empty bytes count as absent, so such an attachment is remote unless it is cached.
    m_remote = !cached && !(m_bytes && !m_bytes->isEmpty());
    if (m_remote) {
        m_thumbnailUrl = attachmentThumbnailUrl(m_attachment, m_url);
        // A small decode is enough, because paintEvent stretches it over the whole box.
        if (isValidBlurHash(m_attachment.blurhash)) m_blur = decodeBlurHash(*m_attachment.blurhash, 32, 32);
    }
    m_thumbnailPreview = SettingsService::instance().getValue<bool>(QStringLiteral("thumbnailPreview"), true);
    // The changed key is ignored, so news about any entry repaints this widget. Passing this as
    // context ends the connection when the widget dies.
    connect(&BubbleMediaStore::instance(), &BubbleMediaStore::changed, this, [this] { update(); });
}

AttachmentImageChoice AttachmentPicture::choice() const
{
    AttachmentImageInputs in;
    in.remote = m_remote;
    in.hasThumbnailUrl = m_thumbnailUrl.has_value();
    in.thumbFailed = m_thumbFailed;
    in.fullImageShown = m_fullImageShown;
    in.thumbnailPreview = m_thumbnailPreview;
    return chooseAttachmentImage(in);
}

void AttachmentPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    BubbleMediaStore& store = BubbleMediaStore::instance();
    // The decode size is in device pixels: a 200 by 100 box at ratio 2 asks for 400 by 200.
    const QSize decode = (QSizeF(size()) * devicePixelRatioF()).toSize();
    QImage image;
    if (choice() == AttachmentImageChoice::thumbnail) {
        BubbleMediaStore::Source thumb;
        thumb.url = *m_thumbnailUrl;
        image = store.picture(thumbKey(), thumb, decode);
        if (image.isNull() && store.pictureFailed(thumbKey())) {
            // The full picture on the next frame; never back to the thumbnail.
            m_thumbFailed = true;
            QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        }
    } else {
        // Latches the choice, so later frames stay with the full picture.
        if (m_remote) m_fullImageShown = true;
        BubbleMediaStore::Source source;
        source.bytes = m_bytes;
        source.url = m_url;
        image = store.picture(fullKey(), source, decode);
    }
    const MessageTheme theme = MessageTheme::of(this);
    if (image.isNull()) {
        p.fillRect(rect(), theme.surfaceContainerHighest);
        if (!m_blur.isNull()) {
            // A centred square on the longer side covers the box: 300 by 200 gives a 300 square
            // starting at y = -50, and the clip cuts the overhang.
            const double side = qMax(width(), height());
            p.drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_blur);
        }
        // The thumbnail as the placeholder of the full picture.
        if (m_fullImageShown && m_thumbnailUrl) {
            const QImage thumb = store.cachedPicture(thumbKey());
            if (!thumb.isNull()) drawFitted(p, thumb);
        }
        if (m_fullImageShown && store.pictureFailed(fullKey()))
            paintBubbleGlyph(p, QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32), BubbleGlyph::brokenImage,
                             m_blur.isNull() ? theme.onSurfaceVariant : QColor(Qt::white));
        return;
    }
    drawFitted(p, image);
}

void AttachmentPicture::drawFitted(QPainter& p, const QImage& image) const
{
    // A 400 by 200 image in a 200 by 200 box becomes 200 by 100 at y = 50. Images smaller than the
    // box are enlarged.
    const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), image);
}

void AttachmentPicture::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the box cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onTap) m_onTap();
}
