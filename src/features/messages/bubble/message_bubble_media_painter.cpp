#include "features/messages/bubble/message_bubble_media_painter.h"

#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "features/messages/bubble/message_bubble_drawing.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/optimized_image_blurhash.h"
#include "features/messages/media/voice_waveform.h"
#include "ui/blur_hash.h"
#include "ui/kit_style.h"
#include "ui/time_formatting.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// Fills the rounded rect with the full picture, cropped to cover it. Without a picture it builds
// up layers instead: a plain ground, the BlurHash over it, then the thumbnail or, failing that, a
// glyph in the middle.
void MessageBubbleMediaPainter::paintImage(QPainter& p, const QRect& rect) const
{
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 12, 12);
    p.setClipPath(clip);
    const MessageMedia media = m_bubble.m_params.message.media.value_or(MessageMedia{});
    // The size goes in as logical pixels, because pictureFor multiplies by the device pixel ratio
    // itself. Scaling here as well would ask for too large a decode.
    const QImage picture = m_bubble.pictureFor(rect.size());
    if (!picture.isNull()) {
        const QSizeF target = QSizeF(rect.size()) * m_bubble.m_env.devicePixelRatio;
        const QSizeF scaled = QSizeF(picture.size()).scaled(target, Qt::KeepAspectRatioByExpanding);
        // Cuts the centred part of the picture that covers the rect, in the picture's own pixels.
        // A 400x200 picture in a 100x100 rect at ratio 1 scales to 200x100, so the source starts
        // at x = (200 - 100) / 2 * 400 / 200 = 100 and is 200x200 large.
        const QRectF source((scaled.width() - target.width()) / 2 * picture.width() / scaled.width(),
                            (scaled.height() - target.height()) / 2 * picture.height() / scaled.height(),
                            target.width() * picture.width() / scaled.width(),
                            target.height() * picture.height() / scaled.height());
        p.drawImage(QRectF(rect), picture, source);
    } else {
        // The ground is painted first, since the BlurHash may be absent or fail to decode and the
        // glyph below needs something behind it.
        p.fillRect(rect, m_bubble.m_env.theme.surfaceContainerHighest);
        if (isValidBlurHash(media.blurhash)) {
            // The dereference relies on isValidBlurHash turning down an absent hash, so the two
            // must stay together.
            const QImage blur = decodeBlurHash(*media.blurhash);
            if (!blur.isNull()) p.drawImage(QRectF(rect), blur);
        }
        // The server's thumbnail stands in while the full picture loads.
        if (m_bubble.mediaThumbnailUrl()) {
            const QImage thumb = m_bubble.thumbnailFor(rect.size());
            if (!thumb.isNull()) {
                // Here the whole thumbnail is drawn larger than the rect and the clip cuts the
                // overhang. A 200x100 thumbnail in a 100x100 rect is drawn 200 wide, with about 50
                // hidden on either side.
                const QSizeF cover = QSizeF(thumb.size()).scaled(QSizeF(rect.size()), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRectF(rect.center().x() - cover.width() / 2, rect.center().y() - cover.height() / 2,
                                   cover.width(), cover.height()),
                            thumb);
                // This early exit skips the glyph, which would otherwise sit on top of the
                // thumbnail. It needs its own restore to match the save at the top.
                p.restore();
                return;
            }
        }
        // Asks about the same key that pictureFor loads under. With another key a failed load
        // would keep showing the neutral image glyph.
        const bool failed = BubbleMediaStore::instance().pictureFailed(m_bubble.pictureKey());
        paintBubbleGlyph(p, QRectF(rect.center().x() - 16, rect.center().y() - 16, 32, 32),
                         failed ? BubbleGlyph::brokenImage : BubbleGlyph::image, m_bubble.m_env.theme.onSurfaceVariant);
    }
    p.restore();
}

// Draws a black box with a play button and requests nothing from the store, so a video message
// costs no load when it is painted.
void MessageBubbleMediaPainter::paintVideo(QPainter& p, const QRect& rect) const
{
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 12, 12);
    p.setClipPath(clip);
    p.fillRect(rect, Qt::black);
    // A 56 pixel circle around the centre; taking 8 from each side leaves a 40 pixel glyph inside
    // it.
    const QRectF button(rect.center().x() - 28, rect.center().y() - 28, 56, 56);
    p.setPen(Qt::NoPen);
    p.setBrush(m_bubble.m_env.theme.primary);
    p.drawEllipse(button);
    paintBubbleGlyph(p, button.adjusted(8, 8, -8, -8), BubbleGlyph::play, m_bubble.m_env.theme.onPrimary);
    p.restore();
}

// Lays out three parts from left to right: the play or pause glyph, the waveform, and the position
// with the total length. The played share is shown by colour, bar by bar.
void MessageBubbleMediaPainter::paintVoice(QPainter& p, const QRect& rect) const
{
    const MessageMedia media = m_bubble.m_params.message.media.value_or(MessageMedia{});
    const QRect button(rect.left(), rect.center().y() - 16, 32, 32);
    paintBubbleGlyph(p, QRectF(button).adjusted(5, 5, -5, -5),
                     m_bubble.m_voice.playing ? BubbleGlyph::pauseCircle : BubbleGlyph::playCircle,
                     m_bubble.m_env.theme.primary);
    // The waveform takes at most 180 pixels and otherwise leaves 100 for the button and the time.
    // A rect 240 wide gives min(180, 140) = 140, one 300 wide gives 180.
    const QRect wave(button.right() + 5, rect.center().y() - 14, std::min(180, rect.width() - 100), 28);
    BubbleMediaStore::Source source;
    source.bytes = media.bytes;
    // Bytes held in the message win, and then no other source is filled in. Otherwise the order is
    // remote address, readable local file, file hash. This differs from pictureFor, where a hash
    // comes before the local file.
    if (!source.bytes || source.bytes->isEmpty()) {
        if (BubbleDrawing::isRemote(media.path))
            source.url = media.path;
        else if (MessageBubbleState::mayReadLocalMedia(m_bubble.m_params.message))
            source.localPath = media.path;
        else
            source.fileHash = media.fileHash.value_or(media.path);
    }
    // The prefix keeps the waveform's entry apart from a picture stored under the same pictureKey.
    // An empty result leads to the plain bar further down.
    const std::optional<QList<double>> bars =
        BubbleMediaStore::instance().waveform(QStringLiteral("voice:") + m_bubble.pictureKey(), source);
    const QColor track = m_bubble.m_env.theme.surfaceContainerHighest;
    const QColor fill = m_bubble.m_env.theme.primary;
    // Both drawing forms below multiply by this value, so a position past the end would otherwise
    // widen the plain bar beyond its track.
    const double progress = std::clamp(m_bubble.m_voice.progress, 0.0, 1.0);
    p.save();
    p.setPen(Qt::NoPen);
    if (bars && !bars->isEmpty()) {
        const int n = static_cast<int>(bars->size());
        const double barWidth = voiceBarWidth(wave.width(), n);
        // Progress counted in bars, so one bar can be partly played. With 5 bars at 0.5 this is
        // 2.5: bars 0 and 1 get t = 1, bar 2 gets 0.5, bars 3 and 4 get 0.
        const double filled = progress * n;
        for (int i = 0; i < n; ++i) {
            const double h = voiceBarHeight((*bars)[i]);
            const double t = std::clamp(filled - i, 0.0, 1.0);
            // Mixes track and fill colour by t, so the bar being played changes gradually instead
            // of jumping.
            const QColor color = QColor::fromRgbF(track.redF() + (fill.redF() - track.redF()) * t,
                                                  track.greenF() + (fill.greenF() - track.greenF()) * t,
                                                  track.blueF() + (fill.blueF() - track.blueF()) * t);
            p.setBrush(color);
            // Bars stand centred on the middle line, and the step of barWidth + 1 leaves a gap of
            // one pixel between neighbours.
            p.drawRoundedRect(QRectF(wave.left() + i * (barWidth + 1), wave.center().y() - h / 2, barWidth, h), 1, 1);
        }
    } else {
        // Without bars a 4 pixel line carries the same progress, with the filled part drawn over
        // the track.
        p.setBrush(track);
        p.drawRoundedRect(QRectF(wave.left(), wave.center().y() - 2, wave.width(), 4), 2, 2);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(wave.left(), wave.center().y() - 2, wave.width() * progress, 4), 2, 2);
    }
    p.restore();
    // The length known to the playback state wins once it is above zero; until then the message's
    // own duration is used, or 0 if it has none.
    const qint64 length = m_bubble.m_voice.lengthMs > 0 ? m_bubble.m_voice.lengthMs : media.durationMs.value_or(0);
    const QString time =
        formatVoiceSeconds(m_bubble.m_voice.positionMs) + QStringLiteral(" / ") + formatVoiceSeconds(length);
    // Takes what is left of the waveform, 9 pixels past its last pixel, up to the edge of the
    // rect. In a rect from 0 to 239 the waveform covers 36 to 175 and the time 184 to 239.
    BubbleDrawing::drawElided(p, QRect(wave.right() + 9, rect.top(), rect.right() - wave.right() - 8, rect.height()),
                              time, BubbleDrawing::pixelFont(11), m_bubble.m_env.theme.onSurfaceVariant,
                              Qt::AlignRight | Qt::AlignVCenter);
}

// Draws a card with a play button on the left, and to its right a label above a track whose knob
// rests at the start.
void MessageBubbleMediaPainter::paintAudio(QPainter& p, const QRect& rect) const
{
    const MessageMedia media = m_bubble.m_params.message.media.value_or(MessageMedia{});
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(m_bubble.m_env.theme.surface);
    p.drawRoundedRect(QRectF(rect), 12, 12);
    const QRectF button(rect.left() + 16, rect.center().y() - 20, 40, 40);
    p.setBrush(m_bubble.m_env.theme.primary);
    p.drawEllipse(button);
    paintBubbleGlyph(p, button.adjusted(10, 10, -10, -10), BubbleGlyph::play, m_bubble.m_env.theme.onPrimary);
    p.restore();
    // The button is a QRectF, whose right() is left plus width, so the text starts 16 + 40 + 16 =
    // 72 pixels into the card.
    const int left = static_cast<int>(button.right()) + 16;
    QString label;
    // The duration is preferred, then a file name that is not empty, then a general audio label,
    // so the line has text even for a message with no details.
    if (media.durationMs)
        label = formatDuration(std::chrono::milliseconds(*media.durationMs));
    else if (media.fileName && !media.fileName->isEmpty())
        label = *media.fileName;
    else
        label = m_bubble.l10n().mediaAudioTag();
    BubbleDrawing::drawElided(p, QRect(left, rect.top() + 14, rect.right() - left - 12, 20), label,
                              BubbleDrawing::pixelFont(13), m_bubble.textColor());
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(KitStyle::withAlpha(m_bubble.m_env.theme.primary, 0.3));
    p.drawRoundedRect(QRectF(left, rect.top() + 46, rect.right() - left - 12, 4), 2, 2);
    p.setBrush(m_bubble.m_env.theme.primary);
    // The track is 4 high from 46, so 48 is its middle and the knob is centred on it.
    p.drawEllipse(QPointF(left + 2, rect.top() + 48), 6, 6);
    p.restore();
}

// Has two separate forms. A file with an image type is drawn inline and returns early; any other
// file gets the card with name, size and buttons. Whether a picture may be loaded for the inline
// form is a second question, answered by attachmentPreviewed.
void MessageBubbleMediaPainter::paintAttachment(QPainter& p, const QRect& rect) const
{
    const FileAttachment a = m_bubble.attachment();
    const MessageTheme& t = m_bubble.m_env.theme;
    const bool previewed = m_bubble.attachmentPreviewed();
    if (m_bubble.attachmentShowsImage()) {
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect), 8, 8);
        p.setClipPath(clip);
        QImage picture;
        bool thumbnailShown = false;
        // Until the file counts as previewed, neither pictureFor nor thumbnailFor is called, so
        // painting starts no load and the reader gets the tap pill instead.
        if (previewed) {
            if (m_bubble.attachmentShowsThumbnail()) {
                // The inline picture stays the thumbnail; the viewer loads the full file.
                picture = m_bubble.thumbnailFor(rect.size());
                // Set even if the thumbnail came back null. That skips the progressive step and
                // the failure check below, which concerns the full picture's key, and leaves the
                // ring turning up in its place.
                thumbnailShown = true;
            } else {
                const MessageMedia media = m_bubble.m_params.message.media.value_or(MessageMedia{});
                // The same test that attachmentShowsThumbnail uses for a remote picture. The
                // choice of the full picture is kept in the bubble, so that method passes it on at
                // later paints. The field is written through a const reference and must therefore
                // stay mutable.
                if (!(media.bytes && !media.bytes->isEmpty()) && !m_bubble.m_attachmentVisual.hasCachedCopy)
                    m_bubble.m_fullImageChosen = true;
                picture = m_bubble.pictureFor(rect.size());
            }
        }
        // While the full picture loads, the thumbnail stands in for it.
        QImage progressive;
        if (previewed && !thumbnailShown && picture.isNull() && m_bubble.hasServerThumbnail())
            progressive = m_bubble.thumbnailFor(rect.size());
        if (!progressive.isNull()) {
            // Scaled to device pixels before drawing, so that the smooth filter does the resizing:
            // a 200x100 rect at ratio 1.5 gets at most 300x150. The result is then drawn over the
            // whole rect, which should therefore have the picture's proportions.
            p.drawImage(QRectF(rect),
                        progressive.scaled((QSizeF(rect.size()) * m_bubble.m_env.devicePixelRatio).toSize(),
                                           Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else if (!picture.isNull()) {
            p.drawImage(QRectF(rect), picture.scaled((QSizeF(rect.size()) * m_bubble.m_env.devicePixelRatio).toSize(),
                                                     Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else {
            // The hash comes from the attachment, not the raw message, so enriched details can
            // supply it.
            const QImage blur = isValidBlurHash(a.blurhash) ? decodeBlurHash(*a.blurhash) : QImage();
            if (!blur.isNull()) {
                p.drawImage(QRectF(rect), blur);
            } else {
                // The image symbol appears just for a file that is not previewed. A previewed one
                // has the ring or the broken glyph in the same spot.
                p.fillRect(rect, t.surfaceContainerHighest);
                if (!previewed)
                    paintBubbleGlyph(p, QRectF(rect.center().x() - 20, rect.center().y() - 20, 40, 40),
                                     BubbleGlyph::image, t.onSurfaceVariant);
            }
            if (!previewed) {
                // The "Tap to load" pill.
                const QString label = m_bubble.l10n().attachmentTapToLoad();
                const QFont font = BubbleDrawing::pixelFont(12);
                // Padding, eye glyph, gap, text, padding. A label 70 wide gives 12 + 16 + 6 + 70 +
                // 12 = 116. The text offset below repeats the 12 + 16 + 6, so the two must change
                // together.
                const int w = 12 + 16 + 6 + QFontMetrics(font).horizontalAdvance(label) + 12;
                // Below the image symbol when there is no BlurHash, else in the middle.
                const QRectF pill(rect.center().x() - w / 2.0, rect.center().y() - 14 + (blur.isNull() ? 30 : 0), w,
                                  28);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 115));
                p.drawRoundedRect(pill, 14, 14);
                paintBubbleGlyph(p, QRectF(pill.left() + 12, pill.center().y() - 8, 16, 16), BubbleGlyph::eye,
                                 Qt::white);
                p.setFont(font);
                p.setPen(Qt::white);
                p.drawText(pill.adjusted(12 + 16 + 6, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
            } else if (!thumbnailShown && BubbleMediaStore::instance().pictureFailed(m_bubble.pictureKey())) {
                // White stands out against a BlurHash, while the theme colour fits the plain
                // ground.
                paintBubbleGlyph(p, QRectF(rect.center().x() - 16, rect.center().y() - 16, 32, 32),
                                 BubbleGlyph::brokenImage, blur.isNull() ? t.onSurfaceVariant : QColor(Qt::white));
            } else {
                // Neither a picture nor a known failure means the load is still open; no progress
                // value is available here, so none is passed to the ring.
                BubbleDrawing::drawRing(p, QRectF(rect.center().x() - 12, rect.center().y() - 12, 24, 24), t.primary,
                                        std::nullopt, 2);
            }
        }
        // The download button in the top-right corner (none while the upload is pending).
        if (!BubbleDrawing::bubbleUploadPending(m_bubble.m_params.message)) {
            const QRectF button(rect.right() - 4 - 36, rect.top() + 4, 36, 36);
            p.setPen(Qt::NoPen);
            p.setBrush(KitStyle::withAlpha(t.surfaceContainerHighest, 0.9));
            p.drawEllipse(button);
            if (m_bubble.m_attachmentVisual.downloading)
                BubbleDrawing::drawDownloadIndicator(p, button, t, m_bubble.attachmentDownloadProgress());
            else
                paintBubbleGlyph(p, button.adjusted(8, 8, -8, -8), BubbleGlyph::download, t.onSurface);
        }
        // Drops the rounded clip and ends the inline form, so nothing of the card is drawn over
        // the picture.
        p.restore();
        return;
    }
    // The file card; a pending upload's progress has the band below it.
    const bool pending = BubbleDrawing::bubbleUploadPending(m_bubble.m_params.message);
    // The card has a fixed height while the rect may be taller during an upload. Glyphs are
    // centred on the card, so they stay in place when the band below appears.
    const QRect card(rect.left(), rect.top(), rect.width(), BubbleDrawing::kFileCardHeight);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(t.surfaceContainerHighest);
    p.drawRoundedRect(QRectF(rect), 8, 8);
    paintBubbleGlyph(p, QRectF(card.left() + 12, card.center().y() - 14, 28, 28), BubbleGlyph::file, t.primary);
    // The right edge still free for text. It moves left by 36 for each button drawn. In a rect
    // from 0 to 299 it goes 291, 255, 219, which leaves the name 219 - 52 - 4 = 163 pixels.
    int right = rect.right() - 8;
    if (!pending) {
        const QRectF download(right - 36, card.center().y() - 18, 36, 36);
        if (m_bubble.m_attachmentVisual.downloading)
            BubbleDrawing::drawDownloadIndicator(p, download, t, m_bubble.attachmentDownloadProgress());
        else
            paintBubbleGlyph(p, download.adjusted(8, 8, -8, -8), BubbleGlyph::download, t.onSurfaceVariant);
        right -= 36;
    }
    // The eye needs a file type that can be previewed, and like the download button it is left out
    // while the upload is pending.
    if (a.isPreviewable() && !pending) {
        const QRectF eye(right - 36, card.center().y() - 18, 36, 36);
        paintBubbleGlyph(p, eye.adjusted(8, 8, -8, -8), BubbleGlyph::eye, t.onSurfaceVariant);
        right -= 36;
    }
    p.restore();
    const int textLeft = rect.left() + 12 + 28 + 12;
    const QRect nameRect(textLeft, rect.top() + 12, right - textLeft - 4, 20);
    BubbleDrawing::drawElided(p, nameRect, safeAttachmentBaseName(a.fileName), BubbleDrawing::pixelFont(14),
                              t.onSurface);
    // An unknown size leaves its line empty; the name keeps its place.
    if (a.fileSize)
        BubbleDrawing::drawElided(p, QRect(textLeft, rect.top() + 34, right - textLeft - 4, 16),
                                  formatBytes(*a.fileSize), BubbleDrawing::pixelFont(12), t.onSurfaceVariant);
}

// Needs m_uploadTask to be set, since it is dereferenced without a check. It goes after the
// content, because it fades out what lies beneath it.
void MessageBubbleMediaPainter::paintUploadOverlay(QPainter& p, const QRect& contentRect) const
{
    // A file card keeps its name and size lines: the progress goes in the band below them.
    const bool fileCard = m_bubble.m_content == MessageBubbleState::Content::attachment &&
                          !m_bubble.attachmentShowsImage() &&
                          contentRect.height() >= BubbleDrawing::kFileCardHeight + BubbleDrawing::kFileCardUploadBand;
    // For a file card the overlay starts 4 pixels above the end of the card part. Pictures, and
    // cards too low to hold the band, are covered over their whole rect.
    const QRect rect = fileCard ? contentRect.adjusted(0, BubbleDrawing::kFileCardHeight - 4, 0, 0) : contentRect;
    const FileTask& task = *m_bubble.m_uploadTask;
    // In the other states nothing is drawn. The return stands before the save, so the painter
    // stays balanced.
    if (task.status != FileTaskStatus::preparing && task.status != FileTaskStatus::transferring) return;
    const MessageTheme& t = m_bubble.m_env.theme;
    p.save();
    // The top 30 percent stays clear to keep the content visible, then the surface colour thickens
    // towards the bottom, where the label needs contrast.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0.0, Qt::transparent);
    gradient.setColorAt(0.3, Qt::transparent);
    gradient.setColorAt(1.0, KitStyle::withAlpha(t.surface, 0.92));
    p.fillRect(rect, gradient);
    const std::optional<double> progress = task.progress();
    // Preparing without a progress value is shown as the check for an instant upload. Once a value
    // exists, even while preparing, the label changes to uploading.
    const bool checking = task.status == FileTaskStatus::preparing && !progress;
    const QString label = checking ? m_bubble.l10n().bubbleCheckingInstantUpload()
                                   : m_bubble.l10n().bubbleUploading(task.progressLabel());
    // The line moves up 6 pixels to make room for the bar. With the bottom at 199 the ring covers
    // 173 to 187 and the bar starts at 191; without a bar the ring starts at 179.
    const int lineY = rect.bottom() - (progress && *progress > 0 ? 26 : 20);
    BubbleDrawing::drawRing(p, QRectF(rect.left() + 8, lineY, 14, 14), checking ? t.tertiary : t.primary, progress, 2);
    BubbleDrawing::drawElided(p, QRect(rect.left() + 28, lineY - 2, rect.width() - 36, 18), label,
                              BubbleDrawing::pixelFont(12), t.onSurface);
    if (progress && *progress > 0) {
        const QRectF bar(rect.left() + 8, rect.bottom() - 8, std::min(180, rect.width() - 16), 3);
        p.setPen(Qt::NoPen);
        p.setBrush(KitStyle::withAlpha(t.primary, 0.25));
        p.drawRect(bar);
        p.setBrush(t.primary);
        // The filled part is the track's width times the progress: 180 wide at 0.4 gives 72.
        p.drawRect(QRectF(bar.topLeft(), QSizeF(bar.width() * *progress, 3)));
    }
    p.restore();
}
