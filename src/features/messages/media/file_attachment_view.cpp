#include "features/messages/media/file_attachment_view.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/audio_player.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/image_lightbox.h"
#include "features/messages/media/message_progress_ring.h"
#include "features/messages/media/mpv_player.h"
#include "features/messages/media/optimized_image_blurhash.h"
#include "features/messages/media/video_viewer.h"
#include "features/messages/message_theme.h"
#include "features/messages/rich_text_host.h"
#include "models/settings_service.h"
#include "storage/file_cache_service.h"
#include "storage/file_service.h"
#include "storage/task_manager.h"
#include "storage/transfer_http_client.h"
#include "ui/elided_label.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

Q_LOGGING_CATEGORY(lcAttachment, "FileAttachmentView")

QCoro::Task<std::optional<TextPreview>> fetchTextPreview(QString url)
{
    // Only the part that is shown is asked for; servers that ignore the range
    // are cut off once enough has arrived. Through the program's one network
    // path (address overrides included).
    const std::chrono::milliseconds stall(30000);
    const OvHttpHeaders headers{{"Range", QByteArray("bytes=0-") + QByteArray::number(kTextPreviewLimit)}};
    QByteArray collected;
    QByteArray range;
    int status = 0;
    bool cut = false;
    bool failed = false;
    try {
        std::unique_ptr<TransferReply> reply = TransferHttpClient::shared()->start("GET", QUrl(url), headers);
        const bool answered = co_await reply->waitForHeaders(stall);
        if (answered) {
            status = reply->statusCode();
            range = reply->header("Content-Range");
        }
        if (!answered || status < 200 || status > 299) {
            failed = true;
        } else {
            while (true) {
                const std::optional<QByteArray> chunk = co_await reply->readChunk(stall);
                if (!chunk) break;
                collected.append(*chunk);
                if (collected.size() > kTextPreviewLimit) {
                    cut = true;
                    reply->abort();
                    break;
                }
            }
        }
    } catch (const OvHttpError& error) {
        qCDebug(lcAttachment) << "Text preview download failed:" << error.what();
        if (!cut) failed = true;
    }
    if (failed) co_return std::nullopt;
    TextPreview preview = decodeTextPreview(collected);
    // A partial answer to the range: more lies beyond the first mebibyte.
    if (status == 206) {
        const qsizetype slash = range.lastIndexOf('/');
        bool ok = false;
        const qint64 total = slash >= 0 ? range.mid(slash + 1).toLongLong(&ok) : -1;
        if (ok && total > collected.size()) preview.truncated = true;
    }
    if (cut) preview.truncated = true;
    co_return preview;
}

TextAttachmentPreview::TextAttachmentPreview(FileAttachment attachment, QString url, std::optional<QByteArray> bytes,
                                             std::optional<QString> cachedFile, bool withDownload, QWidget* parent)
    : QWidget(parent), m_attachment(std::move(attachment)), m_url(std::move(url)), m_bytes(std::move(bytes)),
      m_cachedFile(std::move(cachedFile))
{
    setObjectName(QStringLiteral("text-attachment-preview"));
    setFixedHeight(400);
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    const MessageTheme theme = MessageTheme::of(parent);
    setStyleSheet(QStringLiteral("#text-attachment-preview { border: 1px solid %1; border-radius: 8px; }")
                      .arg(theme.outline.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    auto* header = new QWidget(this);
    header->setStyleSheet(QStringLiteral("background: rgba(0,0,0,138); border-radius: 8px; color: white;"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 7, 10, 7);
    auto* name = new QLabel(safeAttachmentBaseName(m_attachment.fileName), header);
    name->setObjectName(QStringLiteral("text-preview-name"));
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
    headerRow->addWidget(name, 1);
    if (m_attachment.fileSize) {
        auto* size = new QLabel(formatBytes(*m_attachment.fileSize), header);
        size->setStyleSheet(QStringLiteral("color: white; font-size: 9px;"));
        headerRow->addWidget(size);
    }
    if (withDownload) {
        auto* download = new QPushButton(bubbleGlyphIcon(BubbleGlyph::download, Qt::white, 18), QString(), header);
        download->setToolTip(l10n.attachmentDownload());
        download->setFlat(true);
        connect(download, &QPushButton::clicked, this, &TextAttachmentPreview::downloadRequested);
        headerRow->addWidget(download);
    }
    header->setMaximumWidth(withDownload ? 400 : 480);
    column->addWidget(header, 0, Qt::AlignLeft);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("text-preview-truncated"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme.onSurfaceVariant.name()));
    m_note->hide();
    column->addWidget(m_note);
    auto* host = new QWidget(this);
    m_stack = new QStackedLayout(host);
    auto* loading = new QLabel(QStringLiteral("…"), host);
    loading->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(loading);
    m_text = new QPlainTextEdit(host);
    m_text->setObjectName(QStringLiteral("text-preview-content"));
    m_text->setReadOnly(true);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(14);
    m_text->setFont(mono);
    m_text->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_text);
    auto* failedHost = new QWidget(host);
    auto* failedColumn = new QVBoxLayout(failedHost);
    m_retry = new QPushButton(l10n.attachmentRetry(), failedHost);
    m_retry->setObjectName(QStringLiteral("text-preview-retry"));
    connect(m_retry, &QPushButton::clicked, this, &TextAttachmentPreview::retry);
    failedColumn->addWidget(m_retry, 0, Qt::AlignCenter);
    m_stack->addWidget(failedHost);
    column->addWidget(host, 1);
    load();
}

QString TextAttachmentPreview::text() const
{
    return m_text->toPlainText();
}

void TextAttachmentPreview::retry()
{
    load();
}

void TextAttachmentPreview::finish(std::optional<TextPreview> preview)
{
    if (!preview) {
        m_state = State::failed;
        m_stack->setCurrentIndex(2);
    } else {
        m_state = State::loaded;
        m_truncated = preview->truncated;
        m_text->setPlainText(preview->text);
        if (m_truncated) {
            m_note->setText(
                AppLocalizations::forContext(this).attachmentTruncated(formatBytes(kTextPreviewLimit, true)));
            m_note->show();
        }
        m_stack->setCurrentIndex(1);
    }
    Q_EMIT stateChanged();
}

void TextAttachmentPreview::load()
{
    const quint64 generation = ++m_generation;
    m_state = State::loading;
    m_stack->setCurrentIndex(0);
    QPointer<TextAttachmentPreview> self(this);
    const auto deliver = [self, generation](std::optional<TextPreview> preview) {
        if (self && self->m_generation == generation) self->finish(std::move(preview));
    };
    if (m_bytes) {
        const QByteArray bytes = *m_bytes;
        QThreadPool::globalInstance()->start([bytes, deliver] {
            const TextPreview preview = decodeTextPreview(bytes);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [deliver, preview] { deliver(preview); }, Qt::QueuedConnection);
        });
        return;
    }
    [](QString url, std::optional<QString> cached,
       std::function<void(std::optional<TextPreview>)> deliver) -> QCoro::Task<void> {
        if (cached) {
            const QString path = *cached;
            // Read off the user-interface thread, one mebibyte and a byte at most.
            std::optional<QByteArray> head = co_await [](QString path) -> QCoro::Task<std::optional<QByteArray>> {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
                co_return file.read(kTextPreviewLimit + 1);
            }(path);
            if (head) {
                deliver(decodeTextPreview(*head));
                co_return;
            }
            qCWarning(lcAttachment) << "Failed to read cached text file";
        }
        deliver(co_await fetchTextPreview(url));
    }(m_url, m_cachedFile, deliver);
}

FileAttachmentView::FileAttachmentView(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("file-attachment-view"));
    m_attachment = m_options.attachment;
    m_previewRequested = m_options.previewRequested;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    resolveUrl();
    if (!m_attachment.fileHash.isEmpty() && attachmentNeedsMetadata(m_attachment)) resolveMetadata();
    rebuild();
}

void FileAttachmentView::resolveUrl()
{
    // A text file still in memory needs no server address.
    if (m_attachment.isText() && m_options.bytes) {
        m_url = m_options.url.value_or(QString());
        m_urlState = UrlState::ready;
        return;
    }
    if (m_options.url && !m_options.url->isEmpty()) {
        m_url = *m_options.url;
        m_urlState = UrlState::ready;
        checkLocalCache();
        return;
    }
    [](QPointer<FileAttachmentView> self, QString hash) -> QCoro::Task<void> {
        QString url;
        bool ok = true;
        try {
            url = co_await OvApiClient::instance().files().getFileUrl(hash);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!self) co_return;
        self->m_url = url;
        self->m_urlState = ok ? UrlState::ready : UrlState::failed;
        if (ok) self->checkLocalCache();
        // A preview waiting for its address can now be built.
        if (self->m_face == Face::preview) {
            self->m_faceBuilt = false;
            self->rebuild();
        }
    }(this, m_attachment.fileHash);
}

void FileAttachmentView::resolveMetadata()
{
    [](QPointer<FileAttachmentView> self, QString hash) -> QCoro::Task<void> {
        const std::optional<FileAttachment> fetched = co_await OvApiClient::instance().files().getFileMetadata(hash);
        if (!self || !fetched) co_return;
        self->m_attachment = mergeFetchedMetadata(self->m_attachment, *fetched);
        if (self->m_face != Face::preview) self->m_faceBuilt = false;
        self->rebuild();
    }(this, m_attachment.fileHash);
}

void FileAttachmentView::checkLocalCache()
{
    if (m_url.isEmpty()) return;
    [](QPointer<FileAttachmentView> self, QString url) -> QCoro::Task<void> {
        std::optional<QString> file;
        try {
            file = co_await FileCacheService::instance().getFileFromCache(url);
        } catch (const std::exception& error) {
            qCWarning(lcAttachment) << "check local cache failed" << error.what();
            co_return;
        }
        if (!self || !file) co_return;
        self->m_hasCachedCopy = true;
        self->rebuild();
    }(this, m_url);
}

bool FileAttachmentView::shouldPreview() const
{
    AttachmentPreviewInputs inputs;
    inputs.previewRequested = m_previewRequested;
    inputs.compact = m_options.compact;
    inputs.showPreview = m_options.showPreview;
    inputs.hasLocalContent = (m_options.bytes && !m_options.bytes->isEmpty()) || m_hasCachedCopy;
    return shouldPreviewAttachmentNow(m_attachment, inputs);
}

void FileAttachmentView::rebuild()
{
    Face face = Face::card;
    if (shouldPreview())
        face = Face::preview;
    else if (!m_options.compact && m_options.showPreview && m_attachment.resolvedMimeType().startsWith(u"image/"))
        face = Face::imagePlaceholder;
    // The inline preview, once shown, stays for the life of the view.
    if (m_faceBuilt && m_face == Face::preview) return;
    if (m_faceBuilt && face == m_face) return;
    clearFace();
    m_face = face;
    m_faceBuilt = true;
    switch (face) {
    case Face::preview:
        buildPreview();
        break;
    case Face::imagePlaceholder:
        buildImagePlaceholder();
        break;
    case Face::card:
        buildCard();
        break;
    }
    updateGeometry();
    Q_EMIT faceChanged();
}

void FileAttachmentView::clearFace()
{
    if (m_faceWidget) {
        layout()->removeWidget(m_faceWidget);
        m_faceWidget->hide();
        m_faceWidget->deleteLater();
    }
    m_faceWidget = nullptr;
    m_preview = nullptr;
    m_downloadButton = nullptr;
    m_indicator = nullptr;
}

namespace {

// A tool button that tells a long press from a click: held for the long-press
// time it emits longPressed() and the release is no click.
class LongPressToolButton : public QToolButton
{
public:
    std::function<void()> onLongPress;

    explicit LongPressToolButton(QWidget* parent) : QToolButton(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(FileAttachmentView::kLongPressMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longPressed = true;
            setDown(false);
            if (onLongPress) onLongPress();
        });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_longPressed = false;
        if (event->button() == Qt::LeftButton) m_timer.start();
        QToolButton::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_timer.stop();
        if (m_longPressed) {
            m_longPressed = false;
            event->accept();
            return;
        }
        QToolButton::mouseReleaseEvent(event);
    }

private:
    QTimer m_timer;
    bool m_longPressed = false;
};

// The image-shaped face of an image that is not previewed: its BlurHash (or an
// image symbol) with a "Tap to load" pill; a tap previews it.
class ImagePlaceholder : public QWidget
{
public:
    ImagePlaceholder(std::optional<QString> blurhash, double aspect, QString label, std::function<void()> onTap,
                     QWidget* parent)
        : QWidget(parent), m_aspect(aspect), m_label(std::move(label)), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("attachment-image-placeholder"));
        setCursor(Qt::PointingHandCursor);
        if (isValidBlurHash(blurhash)) m_blur = decodeBlurHash(*blurhash, 32, 32);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return static_cast<int>(std::lround(std::min(520.0, std::min(width, 520) / m_aspect)));
    }
    QSize sizeHint() const override
    {
        const int w = 360;
        return {w, heightForWidth(w)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const MessageTheme theme = MessageTheme::of(this);
        // The image's own shape, at most 520 × 520, centred.
        QSizeF box(width(), width() / m_aspect);
        box = box.boundedTo(QSizeF(520, 520));
        if (box.height() > height()) box.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
        const QRectF r((width() - box.width()) / 2, (height() - box.height()) / 2, box.width(), box.height());
        QPainterPath clip;
        clip.addRoundedRect(r, 8, 8);
        p.setClipPath(clip);
        if (!m_blur.isNull()) {
            p.fillRect(r, QColor(0x60, 0x7d, 0x8b));
            const double side = std::max(r.width(), r.height());
            p.drawImage(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), m_blur);
        } else {
            p.fillRect(r, theme.surfaceContainerHighest);
            paintBubbleGlyph(p, QRectF(r.center().x() - 20, r.center().y() - 20, 40, 40), BubbleGlyph::image,
                             theme.onSurfaceVariant);
        }
        QFont font = p.font();
        font.setPixelSize(12);
        const int w = 12 + 16 + 6 + QFontMetrics(font).horizontalAdvance(m_label) + 12;
        // Below the image symbol when there is no BlurHash, else in the middle.
        const QRectF pill(r.center().x() - w / 2.0, r.center().y() - 14 + (m_blur.isNull() ? 34 : 0), w, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawRoundedRect(pill, 16, 16);
        paintBubbleGlyph(p, QRectF(pill.left() + 12, pill.center().y() - 8, 16, 16), BubbleGlyph::eye, Qt::white);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(pill.adjusted(12 + 16 + 6, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onTap) m_onTap();
    }

private:
    QImage m_blur;
    double m_aspect;
    QString m_label;
    std::function<void()> m_onTap;
};

double attachmentAspect(const FileAttachment& a, double otherwise)
{
    return a.width && a.height && *a.width >= 1 && *a.height >= 1 ? double(*a.width) / double(*a.height) : otherwise;
}

} // namespace

QToolButton* FileAttachmentView::makeDownloadButton(QWidget* parent, bool tonal)
{
    const MessageTheme theme = MessageTheme::of(this);
    auto* button = new LongPressToolButton(parent);
    button->setObjectName(QStringLiteral("attachment-download-button"));
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(!tonal);
    if (tonal)
        button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 18px; }")
                                  .arg(theme.surfaceContainerHighest.name()));
    QPointer<FileAttachmentView> self(this);
    connect(button, &QToolButton::clicked, this, [self] {
        if (self) self->download();
    });
    button->onLongPress = [self] {
        if (self) self->showDownloadOptions();
    };
    auto* ring = new MessageProgressRing(18, 2, theme.primary, button);
    ring->setObjectName(QStringLiteral("attachment-downloading-indicator"));
    ring->setTrackColor(theme.surfaceContainerHighest);
    ring->setShowsPercent(true);
    ring->hide();
    m_downloadButton = button;
    m_indicator = ring;
    updateIndicator();
    return button;
}

void FileAttachmentView::updateIndicator()
{
    if (!m_downloadButton) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const MessageTheme theme = MessageTheme::of(this);
    // Both actions are off while one runs; a long press then does nothing.
    m_downloadButton->setEnabled(!m_downloading);
    m_downloadButton->setToolTip(m_downloading ? l10n.attachmentDownloading() : l10n.attachmentDownload());
    m_downloadButton->setIcon(m_downloading ? QIcon() : bubbleGlyphIcon(BubbleGlyph::download, theme.onSurface, 20));
    if (!m_indicator) return;
    if (!m_downloading) {
        m_indicator->hide();
        return;
    }
    const std::optional<double> progress = downloadProgress();
    if (progress)
        m_indicator->setGeometryOfRing(26, 2.5);
    else
        m_indicator->setGeometryOfRing(18, 2);
    m_indicator->setProgress(progress);
    m_indicator->move((m_downloadButton->width() - m_indicator->width()) / 2,
                      (m_downloadButton->height() - m_indicator->height()) / 2);
    m_indicator->show();
}

std::optional<double> FileAttachmentView::downloadProgress() const
{
    if (!m_downloading || !m_downloadTaskId) return std::nullopt;
    const std::optional<FileTask> task = TaskManager::instance().task(*m_downloadTaskId);
    if (!task) return std::nullopt;
    return task->progress();
}

void FileAttachmentView::setDownloading(bool downloading)
{
    m_downloading = downloading;
    if (!downloading) {
        disconnect(m_taskConnection);
        m_taskConnection = {};
    }
    updateIndicator();
}

void FileAttachmentView::watchTasks()
{
    disconnect(m_taskConnection);
    m_taskConnection = connect(&TaskManager::instance(), &TaskManager::changed, this, [this] {
        if (!m_downloadTaskId)
            m_downloadTaskId = findStartedDownloadTask(TaskManager::instance().tasks(), m_tasksBefore, m_taskFileName);
        updateIndicator();
    });
}

void FileAttachmentView::buildCard()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const MessageTheme theme = MessageTheme::of(this);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("attachment-card"));
    card->setStyleSheet(QStringLiteral("#attachment-card { background: %1; border-radius: 8px; }")
                            .arg(theme.surfaceContainerHighest.name()));
    auto* row = new QHBoxLayout(card);
    const int inset = m_options.compact ? 8 : 12;
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(0);
    auto* icon = new QLabel(card);
    icon->setPixmap(bubbleGlyphIcon(BubbleGlyph::file, theme.primary, 28).pixmap(28, 28));
    icon->setFixedSize(28, 28);
    row->addWidget(icon);
    row->addSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new ElidedLabel(card);
    name->setObjectName(QStringLiteral("attachment-name"));
    name->setText(safeAttachmentBaseName(m_attachment.fileName));
    name->setColor(theme.onSurface);
    QFont nameFont = name->font();
    nameFont.setPixelSize(14);
    name->setFont(nameFont);
    texts->addWidget(name);
    if (m_attachment.fileSize) {
        auto* size = new QLabel(formatBytes(*m_attachment.fileSize), card);
        size->setObjectName(QStringLiteral("attachment-size"));
        size->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme.onSurfaceVariant.name()));
        texts->addWidget(size);
    }
    row->addLayout(texts, 1);
    if (m_attachment.isPreviewable()) {
        auto* eye = new QToolButton(card);
        eye->setObjectName(QStringLiteral("attachment-preview-button"));
        eye->setAutoRaise(true);
        eye->setFixedSize(36, 36);
        eye->setIconSize(QSize(20, 20));
        eye->setIcon(bubbleGlyphIcon(BubbleGlyph::eye, theme.onSurfaceVariant, 20));
        eye->setToolTip(l10n.attachmentPreview());
        connect(eye, &QToolButton::clicked, this, &FileAttachmentView::preview);
        row->addWidget(eye);
    }
    row->addWidget(makeDownloadButton(card, false));
    m_faceWidget = card;
    layout()->addWidget(card);
}

void FileAttachmentView::buildImagePlaceholder()
{
    const double aspect = attachmentAspect(m_attachment, 4.0 / 3.0);
    QPointer<FileAttachmentView> self(this);
    auto* placeholder = new ImagePlaceholder(
        m_attachment.blurhash, aspect, AppLocalizations::forContext(this).attachmentTapToLoad(),
        [self] {
            if (self) self->preview();
        },
        this);
    QToolButton* button = makeDownloadButton(placeholder, true);
    // Top right, 4 px from both edges, kept there on every resize.
    class Corner : public QObject
    {
    public:
        Corner(QWidget* host, QWidget* corner) : QObject(host), m_corner(corner) { host->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize && m_corner) {
                auto* host = static_cast<QWidget*>(watched);
                const int boxWidth = std::min(host->width(), 520);
                const int left = (host->width() - boxWidth) / 2;
                m_corner->move(left + boxWidth - 4 - m_corner->width(), 4);
            }
            return false;
        }

    private:
        QPointer<QWidget> m_corner;
    };
    new Corner(placeholder, button);
    m_faceWidget = placeholder;
    layout()->addWidget(placeholder);
}

void FileAttachmentView::buildPreview()
{
    auto* host = new QWidget(this);
    host->setObjectName(QStringLiteral("attachment-preview"));
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    m_faceWidget = host;
    layout()->addWidget(host);
    if (m_urlState == UrlState::pending) {
        auto* ring = new MessageProgressRing(20, 2, MessageTheme::of(this).primary, host);
        column->addWidget(ring, 0, Qt::AlignCenter);
        return;
    }
    if (m_urlState == UrlState::failed) {
        auto* label = new QLabel(AppLocalizations::forContext(this).attachmentPreviewUnavailable(), host);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        m_preview = label;
        return;
    }
    buildPreviewContent(m_url);
}

namespace {

// The picture of an image attachment, fitted inside its box: the server's
// thumbnail first where there is one (kept once shown; the viewer loads the
// full file), else the full picture over its BlurHash.
class AttachmentPicture : public QWidget
{
public:
    AttachmentPicture(FileAttachment attachment, QString url, std::optional<QByteArray> bytes, bool cached,
                      std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_attachment(std::move(attachment)), m_url(std::move(url)), m_bytes(std::move(bytes)),
          m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("attachment-picture"));
        setCursor(Qt::PointingHandCursor);
        m_remote = !cached && !(m_bytes && !m_bytes->isEmpty());
        if (m_remote) {
            m_thumbnailUrl = attachmentThumbnailUrl(m_attachment, m_url);
            if (isValidBlurHash(m_attachment.blurhash)) m_blur = decodeBlurHash(*m_attachment.blurhash, 32, 32);
        }
        m_thumbnailPreview = SettingsService::instance().getValue<bool>(QStringLiteral("thumbnailPreview"), true);
        connect(&BubbleMediaStore::instance(), &BubbleMediaStore::changed, this, [this] { update(); });
    }

    bool showsThumbnail() const { return choice() == AttachmentImageChoice::thumbnail; }
    QString fullKey() const { return QStringLiteral("attachment:") + m_attachment.fileHash; }
    QString thumbKey() const { return QStringLiteral("thumb:") + m_attachment.fileHash; }

protected:
    AttachmentImageChoice choice() const
    {
        AttachmentImageInputs in;
        in.remote = m_remote;
        in.hasThumbnailUrl = m_thumbnailUrl.has_value();
        in.thumbFailed = m_thumbFailed;
        in.fullImageShown = m_fullImageShown;
        in.thumbnailPreview = m_thumbnailPreview;
        return chooseAttachmentImage(in);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        BubbleMediaStore& store = BubbleMediaStore::instance();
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
    void drawFitted(QPainter& p, const QImage& image) const
    {
        const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), image);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onTap) m_onTap();
    }

private:
    FileAttachment m_attachment;
    QString m_url;
    std::optional<QByteArray> m_bytes;
    std::function<void()> m_onTap;
    bool m_remote = true;
    std::optional<QString> m_thumbnailUrl;
    bool m_thumbnailPreview = true;
    mutable bool m_thumbFailed = false;
    mutable bool m_fullImageShown = false;
    QImage m_blur;
};

} // namespace

void FileAttachmentView::buildPreviewContent(const QString& url)
{
    const FileAttachment& a = m_attachment;
    const QString mime = a.resolvedMimeType();
    auto* host = m_faceWidget.data();
    QWidget* view = nullptr;
    const bool withDownload = m_options.withDownload;
    if (url.isEmpty() && !(a.isText() && m_options.bytes)) {
        auto* label = new QLabel(AppLocalizations::forContext(this).attachmentPreviewUnavailable(), host);
        label->setAlignment(Qt::AlignCenter);
        view = label;
    } else if (mime.startsWith(u"image/")) {
        QPointer<FileAttachmentView> self(this);
        auto* picture = new AttachmentPicture(
            a, url, m_options.bytes, m_hasCachedCopy,
            [self, url] {
                if (!self) return;
                ImageLightbox::Options options;
                options.imageUrl = url;
                options.bytes = self->m_options.bytes;
                options.heroTag = QStringLiteral("attachment_") + self->m_attachment.fileHash;
                options.items = self->m_options.galleryItems;
                options.initialIndex = self->m_options.galleryIndex;
                ImageLightbox::open(self, options);
            },
            host);
        const double aspect = attachmentAspect(a, 4.0 / 3.0);
        picture->setMinimumHeight(static_cast<int>(std::min(520.0, 360 / aspect)));
        picture->setMaximumSize(520, 520);
        view = picture;
    } else if (mime.startsWith(u"video/")) {
        view = new VideoViewer(url, m_options.bytes, 16.0 / 9.0, {}, std::nullopt, host);
    } else if (mime.startsWith(u"audio/")) {
        view = new AudioPlayer(url, a.fileName, m_options.durationMs, host);
    } else if (a.isText()) {
        auto* text = new TextAttachmentPreview(a, url, m_options.bytes, std::nullopt, withDownload, host);
        connect(text, &TextAttachmentPreview::downloadRequested, this, &FileAttachmentView::download);
        view = text;
    } else {
        auto* label = new QLabel(AppLocalizations::forContext(this).attachmentPreviewUnavailable(), host);
        label->setAlignment(Qt::AlignCenter);
        view = label;
    }
    m_preview = view;
    host->layout()->addWidget(view);
    if (withDownload && !a.isText() && !qobject_cast<QLabel*>(view)) {
        // A tonal download button over the top-right corner, 4 px in.
        QToolButton* button = makeDownloadButton(host, true);
        button->raise();
        class Corner : public QObject
        {
        public:
            Corner(QWidget* host, QWidget* corner) : QObject(host), m_corner(corner) { host->installEventFilter(this); }
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Resize && m_corner) {
                    auto* w = static_cast<QWidget*>(watched);
                    m_corner->move(std::min(w->width(), 520) - 4 - m_corner->width(), 4);
                    m_corner->raise();
                }
                return false;
            }

        private:
            QPointer<QWidget> m_corner;
        };
        new Corner(host, button);
    }
    updateGeometry();
}

void FileAttachmentView::preview()
{
    if (!m_attachment.isPreviewable()) return;
    if (m_attachment.isPdf()) {
        [](QPointer<FileAttachmentView> self, QString url, QString hash, bool ready) -> QCoro::Task<void> {
            if (!ready) {
                try {
                    url = co_await OvApiClient::instance().files().getFileUrl(hash);
                } catch (const std::exception&) {
                    co_return;
                }
            }
            const QUrl uri(url, QUrl::StrictMode);
            if (!self || !uri.isValid() || uri.scheme().isEmpty()) co_return;
            RichTextHost::current().openLink(self, uri);
        }(this, m_url, m_attachment.fileHash, m_urlState == UrlState::ready);
        return;
    }
    if (!m_options.showPreview || m_options.compact) {
        auto* sheet = new SheetScaffold(safeAttachmentBaseName(m_attachment.fileName), 0.9, this);
        sheet->setObjectName(QStringLiteral("attachment-preview-sheet"));
        auto* body = new QWidget(sheet);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(16, 16, 16, 16);
        Options options = m_options;
        options.attachment = m_attachment;
        if (m_urlState == UrlState::ready && !m_url.isEmpty()) options.url = m_url;
        options.showPreview = true;
        options.compact = false;
        options.previewRequested = true;
        options.withDownload = false;
        column->addWidget(new FileAttachmentView(options, body));
        sheet->setBody(body);
        if (!sheet->open(this)) sheet->deleteLater();
        return;
    }
    m_previewRequested = true;
    rebuild();
}

void FileAttachmentView::download()
{
    if (m_downloading) return;
    m_taskFileName = safeAttachmentBaseName(m_attachment.fileName);
    m_tasksBefore.clear();
    for (const FileTask& task : TaskManager::instance().tasks())
        m_tasksBefore.append(task.id);
    m_downloadTaskId.reset();
    setDownloading(true);
    watchTasks();
    [](QPointer<FileAttachmentView> self, QString url, bool ready, QString hash, QString name,
       DownloadNotices notices) -> QCoro::Task<void> {
        try {
            if (!ready) url = co_await OvApiClient::instance().files().getFileUrl(hash);
            const FileDownloadResult result = co_await downloadFile(url, name, &TaskManager::instance());
            if (!self) co_return;
            if (result.taskId) self->m_downloadTaskId = result.taskId;
            notices.announce(result);
        } catch (const std::exception&) {
            if (self) notices.announceFailure();
        }
        if (!self) co_return;
        self->setDownloading(false);
        Q_EMIT self->transferFinished();
    }(this, m_url, m_urlState == UrlState::ready && !m_url.isEmpty(), m_attachment.fileHash, m_taskFileName,
                                DownloadNotices::of(this));
}

DownloadNotices DownloadNotices::of(const QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    return {l10n.attachmentSavedTo(QStringLiteral("{path}")), l10n.attachmentDownloadStarted(),
            l10n.attachmentDownloadFailed()};
}

void DownloadNotices::announce(const FileDownloadResult& result) const
{
    if (result.status == FileDownloadStatus::succeeded) {
        QString text = started;
        if (result.savedPath) text = QString(saved).replace(QStringLiteral("{path}"), *result.savedPath);
        OrvaneSnackbarService::instance().show(text);
    } else if (result.status == FileDownloadStatus::failed) {
        announceFailure();
    }
}

void DownloadNotices::announceFailure() const
{
    OrvaneSnackbarService::instance().show(failed);
}

SheetScaffold* showAttachmentDownloadOptions(QWidget* context, std::function<void()> onDownload,
                                             std::function<void()> onSaveToLocal)
{
    if (!context) return nullptr;
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    auto* sheet = new SheetScaffold(QString(), 0.5, context);
    // The rows take the colours the sheet itself is drawn in.
    const MessageTheme theme = MessageTheme::of(sheet);
    sheet->setObjectName(QStringLiteral("attachment-download-options"));
    auto* body = new QWidget(sheet);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPointer<SheetScaffold> guard(sheet);
    const auto addRow = [&](const QString& name, BubbleGlyph glyph, const QString& title,
                            const std::optional<QString>& subtitle, std::function<void()> action) {
        auto* row = new QPushButton(body);
        row->setObjectName(name);
        row->setFlat(true);
        row->setMinimumHeight(subtitle ? 64 : 48);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; }"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(16);
        auto* icon = new QLabel(row);
        icon->setPixmap(bubbleGlyphIcon(glyph, theme.onSurface, 24).pixmap(24, 24));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(icon);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* titleLabel = new QLabel(title, row);
        titleLabel->setObjectName(QStringLiteral("option-title"));
        titleLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(theme.onSurface.name()));
        titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(titleLabel);
        if (subtitle) {
            auto* sub = new QLabel(*subtitle, row);
            sub->setObjectName(QStringLiteral("option-subtitle"));
            sub->setWordWrap(true);
            sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme.onSurfaceVariant.name()));
            sub->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(sub);
        }
        line->addLayout(texts, 1);
        QObject::connect(row, &QPushButton::clicked, row, [guard, action] {
            if (guard) guard->dismiss();
            if (action) action();
        });
        column->addWidget(row);
    };
    addRow(QStringLiteral("option-download"), BubbleGlyph::download, l10n.attachmentDownload(), std::nullopt,
           std::move(onDownload));
    addRow(QStringLiteral("option-save-to-local"), BubbleGlyph::save, l10n.attachmentSaveToLocal(),
           l10n.attachmentSaveToLocalHint(), std::move(onSaveToLocal));
    sheet->setBody(body);
    if (!sheet->open(context)) {
        sheet->deleteLater();
        return nullptr;
    }
    return sheet;
}

void saveAttachmentToDownloads(QString url, QString fileName, std::function<void(std::optional<QString>)> done)
{
    [](QString url, QString fileName, std::function<void(std::optional<QString>)> done) -> QCoro::Task<void> {
        std::optional<QString> cached;
        if (!url.isEmpty()) {
            try {
                // Through the file cache, downloaded when needed.
                cached = co_await FileCacheService::instance().getFile(url);
            } catch (const std::exception& error) {
                qCWarning(lcAttachment) << "Failed to save file permanently:" << error.what();
            }
        }
        if (!cached) {
            done(std::nullopt);
            co_return;
        }
        // The copy runs off the user-interface thread; the answer comes back to it.
        const QString source = *cached;
        QThreadPool::globalInstance()->start([source, fileName, done] {
            QString error;
            const std::optional<QString> target = copyIntoDownloads(source, fileName, &error);
            if (!target) qCWarning(lcAttachment).noquote() << "Failed to save file permanently:" << error;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, target] { done(target); }, Qt::QueuedConnection);
        });
    }(std::move(url), std::move(fileName), std::move(done));
}

SheetScaffold* FileAttachmentView::showDownloadOptions()
{
    if (m_downloading) return nullptr;
    QPointer<FileAttachmentView> self(this);
    return showAttachmentDownloadOptions(
        this,
        [self] {
            if (self) self->download();
        },
        [self] {
            if (self) self->saveToLocal();
        });
}

void FileAttachmentView::saveToLocal()
{
    if (m_downloading) return;
    m_downloadTaskId.reset();
    setDownloading(true);
    QPointer<FileAttachmentView> self(this);
    const QString url = m_urlState == UrlState::ready ? m_url : QString();
    saveAttachmentToLocal(this, m_attachment, url, [self] {
        if (!self) return;
        self->setDownloading(false);
        Q_EMIT self->transferFinished();
    });
}

void saveAttachmentToLocal(const QWidget* context, const FileAttachment& attachment, QString url,
                           std::function<void()> finished)
{
    const auto finish = [notices = DownloadNotices::of(context), finished](std::optional<QString> target) {
        if (target)
            OrvaneSnackbarService::instance().show(QString(notices.saved).replace(QStringLiteral("{path}"), *target));
        else
            notices.announceFailure();
        if (finished) finished();
    };
    if (!url.isEmpty()) {
        saveAttachmentToDownloads(url, attachment.fileName, finish);
        return;
    }
    [](QString hash, QString name, std::function<void(std::optional<QString>)> finish) -> QCoro::Task<void> {
        QString url;
        try {
            url = co_await OvApiClient::instance().files().getFileUrl(hash);
        } catch (const std::exception&) {
            finish(std::nullopt);
            co_return;
        }
        saveAttachmentToDownloads(url, name, finish);
    }(attachment.fileHash, attachment.fileName, finish);
}

int FileAttachmentView::heightForWidth(int width) const
{
    const QString mime = m_attachment.resolvedMimeType();
    switch (m_face) {
    case Face::card:
        return m_faceWidget ? m_faceWidget->sizeHint().height() : (m_options.compact ? 52 : 60);
    case Face::imagePlaceholder:
        return static_cast<int>(
            std::lround(std::min(520.0, std::min(width, 520) / attachmentAspect(m_attachment, 4.0 / 3.0))));
    case Face::preview:
        break;
    }
    if (m_attachment.isText()) return 400;
    if (mime.startsWith(u"video/")) return static_cast<int>(width / (16.0 / 9.0));
    if (mime.startsWith(u"audio/")) return 80;
    return std::min(520,
                    static_cast<int>(std::lround(std::min(width, 520) / attachmentAspect(m_attachment, 4.0 / 3.0))));
}
