/*
 * Shows one message attachment as a file card, a tap-to-load image placeholder or an inline
 * preview, and runs its downloads. The constructor starts the lookups of address, metadata and
 * cached copy and builds a first face; their answers and a preview request can call rebuild(),
 * which picks the face from what is known by then. A preview, once shown, is not swapped for
 * another face. Downloading and saving share one busy flag, which updateIndicator() mirrors on the
 * current face's button, so a face built in the middle of a transfer shows it too.
 */
#include "features/messages/media/file_attachment_view.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "base/while_alive.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/attachment_download_actions.h"
#include "features/messages/media/attachment_image_placeholder.h"
#include "features/messages/media/attachment_picture.h"
#include "features/messages/media/audio_player.h"
#include "features/messages/media/image_lightbox.h"
#include "features/messages/media/long_press_tool_button.h"
#include "features/messages/media/message_progress_ring.h"
#include "features/messages/media/text_attachment_preview.h"
#include "features/messages/media/video_viewer.h"
#include "features/messages/message_theme.h"
#include "features/messages/rich_text_host.h"
#include "storage/file_cache_service.h"
#include "storage/file_service.h"
#include "storage/task_manager.h"
#include "ui/elided_label.h"
#include "ui/sheet_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAttachment, "FileAttachmentView")

namespace {

// Resolves the address when it is not known yet and downloads the file; the
// download goes on when the view that started it has gone meanwhile.
QCoro::Task<FileDownloadResult> fetchAttachmentDownload(QString url, bool ready, QString hash, QString name)
{
    // The parameters are copies, since the coroutine may still be suspended here after the
    // caller's strings are gone.
    if (!ready) url = co_await OvApiClient::instance().files().getFileUrl(hash);
    const FileDownloadResult result = co_await downloadFile(url, name, &TaskManager::instance());
    co_return result;
}

} // namespace

FileAttachmentView::FileAttachmentView(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("file-attachment-view"));
    // This is the working copy that fetched metadata is merged into; the attachment inside
    // m_options stays as it was given.
    m_attachment = m_options.attachment;
    m_previewRequested = m_options.previewRequested;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // This runs before the first rebuild() so that an address already given is ready for it;
    // otherwise a preview starts with a waiting ring.
    resolveUrl();
    if (!m_attachment.fileHash.isEmpty() && attachmentNeedsMetadata(m_attachment)) resolveMetadata();
    rebuild();
}

void FileAttachmentView::resolveUrl()
{
    // A text file still in memory needs no server address.
    if (m_attachment.isText() && m_options.bytes) {
        // The address may be empty and still count as ready, which buildPreviewContent() accepts
        // for text held in memory.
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
    // View and hash are passed as arguments rather than captured, because the lambda object is
    // gone once this statement ends while the coroutine may still be waiting.
    [](FileAttachmentView* view, QString hash) -> QCoro::Task<void> {
        const QString url = co_await whileAlive(view, OvApiClient::instance().files().getFileUrl(hash));
        view->m_url = url;
        view->m_urlState = UrlState::ready;
        view->checkLocalCache();
        // A preview waiting for its address can now be built.
        if (view->m_face == Face::preview) {
            // With the flag still set, rebuild() would return at its check for a shown preview and
            // the waiting ring would stay.
            view->m_faceBuilt = false;
            view->rebuild();
        }
    }(this, m_attachment.fileHash);
}

void FileAttachmentView::resolveMetadata()
{
    [](FileAttachmentView* view, QString hash) -> QCoro::Task<void> {
        const std::optional<FileAttachment> fetched =
            co_await whileAlive(view, OvApiClient::instance().files().getFileMetadata(hash));
        if (!fetched) co_return;
        view->m_attachment = mergeFetchedMetadata(view->m_attachment, *fetched);
        // Name, size or dimensions may have changed, so a card or placeholder is built anew even
        // if the kind of face stays the same. A preview is left alone, which keeps a player or
        // picture already on screen from being torn down.
        if (view->m_face != Face::preview) view->m_faceBuilt = false;
        view->rebuild();
    }(this, m_attachment.fileHash);
}

void FileAttachmentView::checkLocalCache()
{
    if (m_url.isEmpty()) return;
    [](FileAttachmentView* view, QString url) -> QCoro::Task<void> {
        std::optional<QString> file;
        // A failed lookup is only logged; the view then behaves as if there were no cached copy.
        try {
            file = co_await whileAlive(view, FileCacheService::instance().getFileFromCache(url));
        } catch (const std::exception& error) {
            qCWarning(lcAttachment) << "check local cache failed" << error.what();
            co_return;
        }
        if (!file) co_return;
        // A cached copy counts as local content in shouldPreview(), so this rebuild can turn a
        // card or placeholder into a preview without a tap.
        view->m_hasCachedCopy = true;
        view->rebuild();
    }(this, m_url);
}

bool FileAttachmentView::shouldPreview() const
{
    AttachmentPreviewInputs inputs;
    inputs.previewRequested = m_previewRequested;
    inputs.compact = m_options.compact;
    inputs.showPreview = m_options.showPreview;
    // An empty byte array does not count as content, but a cached copy does even without any
    // bytes.
    inputs.hasLocalContent = (m_options.bytes && !m_options.bytes->isEmpty()) || m_hasCachedCopy;
    return shouldPreviewAttachmentNow(m_attachment, inputs);
}

// Picks the face in order of preference: preview, then the placeholder for images in a full-size
// view that allows previews, then the card. It can be called after any change of state, because it
// does nothing when the face would stay the same. A caller that needs the same face built again
// must clear m_faceBuilt first.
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
    // heightForWidth() depends on the face, so the parent layout has to ask for the height again.
    updateGeometry();
    Q_EMIT faceChanged();
}

// Takes the current face out of the layout. It is hidden at once so that it does not show beside
// its successor, but deleted later, because the call can come from a click on one of its own
// buttons, as when the placeholder leads through preview() to rebuild(). The pointers to its
// children are cleared so that updateIndicator() does not touch a button about to go.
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

// Width divided by height, or the fallback when either is absent or below 1, which also rules out
// a division by zero.
double attachmentAspect(const FileAttachment& a, double otherwise)
{
    return a.width && a.height && *a.width >= 1 && *a.height >= 1 ? double(*a.width) / double(*a.height) : otherwise;
}

} // namespace

// Makes the button for the face being built and records it with its ring as the current pair. A
// click downloads, a long press offers the choices. The tonal form is a filled disc, its 18 px
// radius being half of the 36 px side, for use on top of a picture.
QToolButton* FileAttachmentView::makeDownloadButton(QWidget* parent, bool tonal)
{
    const MessageTheme theme = MessageTheme::of(this);
    auto* button = new LongPressToolButton(kLongPressMs, parent);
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
    // This is a plain callback and not a connection, so Qt does not cut it when the view goes; the
    // guarded pointer does that job.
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
    // A face rebuilt during a transfer gets its disabled button and ring at once, without waiting
    // for the next task change.
    updateIndicator();
    return button;
}

void FileAttachmentView::updateIndicator()
{
    // Some faces have no download button, such as a text preview or a preview still waiting for
    // its address.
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
    // Known progress gets a larger ring than the indeterminate one, whose progress is empty.
    const std::optional<double> progress = downloadProgress();
    if (progress)
        m_indicator->setGeometryOfRing(26, 2.5);
    else
        m_indicator->setGeometryOfRing(18, 2);
    m_indicator->setProgress(progress);
    // The offset comes from the ring's current width and height, so centring follows the change of
    // its geometry.
    m_indicator->move((m_downloadButton->width() - m_indicator->width()) / 2,
                      (m_downloadButton->height() - m_indicator->height()) / 2);
    m_indicator->show();
}

// Empty means that a transfer is running without known progress, or none is running. saveToLocal()
// clears the task id and watches no tasks, so its ring stays indeterminate throughout.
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
        // Without this, later changes of unrelated tasks would go on calling updateIndicator()
        // after the transfer has ended.
        disconnect(m_taskConnection);
        m_taskConnection = {};
    }
    updateIndicator();
}

// Follows the task list while a download runs. The download reports its task id only with its
// result, so until then the task is searched for with the ids noted before the start and the file
// name. Once found, the id is kept until the next transfer.
void FileAttachmentView::watchTasks()
{
    disconnect(m_taskConnection);
    // Any earlier connection was dropped above, so one change of the task list leads to one
    // update.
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
    // The inset also sets the height of the card: with the 36 px buttons it makes 52 px when
    // compact and 60 px otherwise.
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
    // The size line is left out while the size is unknown; metadata that arrives later rebuilds
    // the card with it.
    if (m_attachment.fileSize) {
        auto* size = new QLabel(formatBytes(*m_attachment.fileSize), card);
        size->setObjectName(QStringLiteral("attachment-size"));
        size->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme.onSurfaceVariant.name()));
        texts->addWidget(size);
    }
    // The texts take all the spare width, which pushes the buttons to the right edge and leaves
    // the name to be elided when space is short.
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
    // heightForWidth() uses the same 4:3 fallback, and the two must agree for the box to fit the
    // height it is given.
    const double aspect = attachmentAspect(m_attachment, 4.0 / 3.0);
    QPointer<FileAttachmentView> self(this);
    auto* placeholder = new AttachmentImagePlaceholder(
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
        // The filter is a child of the widget it watches and goes away with it.
        Corner(QWidget* host, QWidget* corner) : QObject(host), m_corner(corner) { host->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize && m_corner) {
                auto* host = static_cast<QWidget*>(watched);
                // The box is at most 520 px wide and centred. In a host of 600 px, left is 40 and
                // the 36 px button goes to x = 40 + 520 - 4 - 36 = 520.
                const int boxWidth = std::min(host->width(), 520);
                const int left = (host->width() - boxWidth) / 2;
                m_corner->move(left + boxWidth - 4 - m_corner->width(), 4);
            }
            // The event is only observed; returning true would keep the host from handling its own
            // resize.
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
    // This must be set before buildPreviewContent(), which takes its host from here.
    m_faceWidget = host;
    layout()->addWidget(host);
    if (m_urlState == UrlState::pending) {
        auto* ring = new MessageProgressRing(20, 2, MessageTheme::of(this).primary, host);
        column->addWidget(ring, 0, Qt::AlignCenter);
        return;
    }
    buildPreviewContent(m_url);
}

void FileAttachmentView::buildPreviewContent(const QString& url)
{
    const FileAttachment& a = m_attachment;
    const QString mime = a.resolvedMimeType();
    auto* host = m_faceWidget.data();
    QWidget* view = nullptr;
    const bool withDownload = m_options.withDownload;
    // Every kind but text held in memory needs an address, even when bytes were given, so an empty
    // one ends in the notice.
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
                // The address is the one the picture was built with; bytes and gallery are read
                // from the view at the time of the tap.
                options.imageUrl = url;
                options.bytes = self->m_options.bytes;
                options.heroTag = QStringLiteral("attachment_") + self->m_attachment.fileHash;
                options.items = self->m_options.galleryItems;
                options.initialIndex = self->m_options.galleryIndex;
                ImageLightbox::open(self, options);
            },
            host);
        const double aspect = attachmentAspect(a, 4.0 / 3.0);
        // The minimum is the height at 360 px width: 270 for 4:3, while a tall picture with aspect
        // 0.5 would need 720 and is held at 520.
        picture->setMinimumHeight(static_cast<int>(std::min(520.0, 360 / aspect)));
        picture->setMaximumSize(520, 520);
        view = picture;
    } else if (mime.startsWith(u"video/")) {
        view = new VideoViewer(url, m_options.bytes, 16.0 / 9.0, {}, std::nullopt, host);
    } else if (mime.startsWith(u"audio/")) {
        view = new AudioPlayer(url, a.fileName, m_options.durationMs, host);
    } else if (a.isText()) {
        auto* text = new TextAttachmentPreview(a, url, m_options.bytes, std::nullopt, withDownload, host);
        // The text preview offers its own download control, so it is wired up here and gets no
        // corner button below.
        connect(text, &TextAttachmentPreview::downloadRequested, this, &FileAttachmentView::download);
        view = text;
    } else {
        auto* label = new QLabel(AppLocalizations::forContext(this).attachmentPreviewUnavailable(), host);
        label->setAlignment(Qt::AlignCenter);
        view = label;
    }
    m_preview = view;
    host->layout()->addWidget(view);
    // Both notices about an unavailable preview are plain labels, and the cast is how they are
    // told apart from real content.
    if (withDownload && !a.isText() && !qobject_cast<QLabel*>(view)) {
        // A tonal download button over the top-right corner, 4 px in.
        QToolButton* button = makeDownloadButton(host, true);
        // The button is in no layout and lies over the content, so it has to be on top to be seen
        // and clicked.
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

// Answers a tap in one of three ways. A PDF is handed to the host as a link; a compact view, or
// one without inline previews, opens a sheet holding a second FileAttachmentView; any other view
// switches itself to the inline preview.
void FileAttachmentView::preview()
{
    if (!m_attachment.isPreviewable()) return;
    if (m_attachment.isPdf()) {
        [](FileAttachmentView* view, QString url, QString hash, bool ready) -> QCoro::Task<void> {
            // A tap can come before the address is known, so it is then asked for here and not
            // waited for from resolveUrl().
            if (!ready) url = co_await whileAlive(view, OvApiClient::instance().files().getFileUrl(hash));
            const QUrl uri(url, QUrl::StrictMode);
            // A relative address such as "files/a.pdf" can parse as valid but has no scheme, and
            // is dropped without a message.
            if (!uri.isValid() || uri.scheme().isEmpty()) co_return;
            RichTextHost::current().openLink(view, uri);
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
        // The sheet's view starts from the merged metadata and, when there is one, the resolved
        // address, which spares it repeating those lookups.
        options.attachment = m_attachment;
        if (m_urlState == UrlState::ready && !m_url.isEmpty()) options.url = m_url;
        // With these three set, the inner view asks for the inline preview itself and does not
        // lead to another sheet.
        options.showPreview = true;
        options.compact = false;
        options.previewRequested = true;
        options.withDownload = false;
        column->addWidget(new FileAttachmentView(options, body));
        sheet->setBody(body);
        // A sheet that did not open would otherwise stay behind as a child of this view.
        if (!sheet->open(this)) sheet->deleteLater();
        return;
    }
    // The request is remembered, so later calls of rebuild() take it into account too.
    m_previewRequested = true;
    rebuild();
}

// Starts a download unless a transfer is already running. The existing task ids are noted and the
// watch is set up before the coroutine starts, since it runs at once up to its first suspension
// and may add its task by then.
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
    // An address that is ready but empty is passed as not ready, so it is fetched again from the
    // file hash. The notices are prepared up front and travel with the coroutine.
    [](FileAttachmentView* view, QString url, bool ready, QString hash, QString name,
       DownloadNotices notices) -> QCoro::Task<void> {
        try {
            const FileDownloadResult result =
                co_await whileAlive(view, fetchAttachmentDownload(url, ready, hash, name));
            // The id in the result replaces the one found by searching the task list.
            if (result.taskId) view->m_downloadTaskId = result.taskId;
            notices.announce(result);
        } catch (const std::exception&) {
            notices.announceFailure();
        }
        // Reached after success and after a caught failure alike; if the flag stayed set, the
        // check at the top would refuse every later transfer.
        view->setDownloading(false);
        Q_EMIT view->transferFinished();
    }(this, m_url, m_urlState == UrlState::ready && !m_url.isEmpty(), m_attachment.fileHash, m_taskFileName,
                                DownloadNotices::of(this));
}

// Returns null while a transfer runs. One can also start while the choices are open, which is why
// download() and saveToLocal() check the flag again.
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
    // An address still pending is passed on as an empty string.
    const QString url = m_urlState == UrlState::ready ? m_url : QString();
    // The busy flag is cleared only by this callback, and the button stays disabled until it runs.
    saveAttachmentToLocal(this, m_attachment, url, [self] {
        if (!self) return;
        self->setDownloading(false);
        Q_EMIT self->transferFinished();
    });
}

// Gives the height for the current face from attachment data, mostly without asking the child
// widgets, so that rows can be laid out before the content has loaded.
int FileAttachmentView::heightForWidth(int width) const
{
    const QString mime = m_attachment.resolvedMimeType();
    switch (m_face) {
    case Face::card:
        // Without a widget the fallback is the 36 px button plus both insets: 8 + 36 + 8 = 52, or
        // 12 + 36 + 12 = 60.
        return m_faceWidget ? m_faceWidget->sizeHint().height() : (m_options.compact ? 52 : 60);
    case Face::imagePlaceholder:
        // At 390 px width an aspect of 1.5 gives 260; an aspect of 0.5 would give 780 and is
        // capped at 520.
        return static_cast<int>(
            std::lround(std::min(520.0, std::min(width, 520) / attachmentAspect(m_attachment, 4.0 / 3.0))));
    case Face::preview:
        break;
    }
    if (m_attachment.isText()) return 400;
    // The fraction is cut off, so a width of 500 gives 281 and not 281.25.
    if (mime.startsWith(u"video/")) return static_cast<int>(width / (16.0 / 9.0));
    if (mime.startsWith(u"audio/")) return 80;
    // This matches the placeholder's height, so an image that goes from placeholder to preview
    // does not move the rows around it.
    return std::min(520,
                    static_cast<int>(std::lround(std::min(width, 520) / attachmentAspect(m_attachment, 4.0 / 3.0))));
}
