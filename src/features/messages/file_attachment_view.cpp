/*
 * Shows a message attachment inline. FileAttachmentView decides whether a preview is wanted, finds
 * a URL if it has none, and build() then picks a picture, video, audio or text widget by MIME
 * type. TextAttachmentPreview takes its content from memory, a cached file or the network, in that
 * order, and switches between loading, text and retry pages. Work that finishes later holds a
 * QPointer to its widget, so a result for a deleted widget is dropped.
 */
#include "features/messages/file_attachment_view.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "features/messages/audio_player.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/bubble_media_store.h"
#include "features/messages/message_theme.h"
#include "features/messages/mpv_player.h"
#include "features/messages/video_viewer.h"
#include "storage/file_cache_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include <qcoro/qcoronetworkreply.h>

Q_LOGGING_CATEGORY(lcAttachment, "FileAttachmentView")

namespace {

// Tries the widget's own localizations, then the current ones, then English, so callers get a
// usable reference in each case.
const AppLocalizations& l10nFor(const QWidget* widget)
{
    const AppLocalizations* l10n = AppLocalizations::of(widget);
    if (!l10n) l10n = AppLocalizations::current();
    return l10n ? *l10n : AppLocalizations::forKind(AppLocalizations::Kind::En);
}

// Created on the first call and kept for the life of the process, so no destructor runs during
// static teardown, when the application object may be gone. A network manager belongs to the
// thread that created it, so call this from one thread.
QNetworkAccessManager& textNetwork()
{
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    return *manager;
}

// A picture of the attachment, fitted inside the box.
class AttachmentPicture : public QWidget
{
public:
    AttachmentPicture(QString key, BubbleMediaStore::Source source, QWidget* parent)
        : QWidget(parent), m_key(std::move(key)), m_source(std::move(source))
    {
        // Repaints on each change of the store, without checking which picture changed. This is
        // how a picture that was missing at the first paint comes to appear.
        connect(&BubbleMediaStore::instance(), &BubbleMediaStore::changed, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Asks for device pixels: a 300 by 200 widget at a ratio of 2 requests 600 by 400, which
        // keeps the picture sharp.
        const QImage image =
            BubbleMediaStore::instance().picture(m_key, m_source, (QSizeF(size()) * devicePixelRatioF()).toSize());
        if (image.isNull()) {
            p.fillRect(rect(), MessageTheme::of(this).surfaceContainerHighest);
            return;
        }
        // Scales to fit and centres the rest: an 800 by 400 image in a 400 by 300 widget is drawn
        // 400 by 200, starting 50 down.
        const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), image);
    }

private:
    QString m_key;
    BubbleMediaStore::Source m_source;
};

} // namespace

// Gives nullopt when the reply vanished, the status is outside 200 to 299, or the transfer failed
// by itself. The range it sends counts both ends, so it asks for one byte more than
// kTextPreviewLimit.
QCoro::Task<std::optional<TextPreview>> fetchTextPreview(QString url)
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(30000);
    // Only the part that is shown is asked for; servers that ignore the range
    // are cut off once enough has arrived.
    request.setRawHeader("Range", QByteArray("bytes=0-") + QByteArray::number(kTextPreviewLimit));
    // The reply could be deleted while the coroutine is suspended, hence the QPointer and the
    // check after the await. The buffer and the flag are shared because both the readyRead handler
    // and the coroutine use them.
    QPointer<QNetworkReply> reply = textNetwork().get(request);
    auto collected = std::make_shared<QByteArray>();
    auto cut = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, collected, cut] {
        collected->append(reply->readAll());
        // The flag is set before abort(), because abort() finishes the reply with an error and the
        // code after the await must recognise that as its own doing. Testing it here keeps abort()
        // from being called twice.
        if (collected->size() > kTextPreviewLimit && !*cut) {
            *cut = true;
            reply->abort();
        }
    });
    co_await reply.data();
    if (!reply) co_return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    collected->append(reply->readAll());
    const QNetworkReply::NetworkError error = reply->error();
    const QByteArray range = reply->rawHeader("Content-Range");
    reply->deleteLater();
    if (status < 200 || status > 299) co_return std::nullopt;
    // After a deliberate cut the error is expected and the collected bytes are used.
    if (error != QNetworkReply::NoError && !*cut) co_return std::nullopt;
    TextPreview preview = decodeTextPreview(*collected);
    // A partial answer to the range: more lies beyond the first mebibyte.
    if (status == 206) {
        // The total stands after the slash: with `bytes 0-99/250` and 100 bytes collected, 250 is
        // greater, so the preview is truncated. An unknown total, written `*`, fails to parse and
        // leaves the flag alone.
        const qsizetype slash = range.lastIndexOf('/');
        bool ok = false;
        const qint64 total = slash >= 0 ? range.mid(slash + 1).toLongLong(&ok) : -1;
        if (ok && total > collected->size()) preview.truncated = true;
    }
    if (*cut) preview.truncated = true;
    co_return preview;
}

TextAttachmentPreview::TextAttachmentPreview(FileAttachment attachment, QString url, std::optional<QByteArray> bytes,
                                             std::optional<QString> cachedFile, bool withDownload, QWidget* parent)
    : QWidget(parent), m_attachment(std::move(attachment)), m_url(std::move(url)), m_bytes(std::move(bytes)),
      m_cachedFile(std::move(cachedFile))
{
    setObjectName(QStringLiteral("text-attachment-preview"));
    setFixedHeight(400);
    const AppLocalizations& l10n = l10nFor(parent);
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
    // Keeps QLabel from reading markup in a file name as rich text.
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
    // The order of the addWidget calls fixes the page numbers that load() and finish() use: 0
    // loading, 1 text, 2 retry.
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
    // Comes last because load() and finish() use m_stack, m_text and m_note.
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

// Ends a load; nullopt leads to the retry page. State, text and page are set before the signal
// goes out, so a slot that asks for them sees the new values.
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
            m_note->setText(l10nFor(this).attachmentTruncated(formatBytes(kTextPreviewLimit, true)));
            m_note->show();
        }
        m_stack->setCurrentIndex(1);
    }
    Q_EMIT stateChanged();
}

// Starts a load from the beginning, for the first time or as a retry. Raising m_generation makes
// results of earlier loads stale.
void TextAttachmentPreview::load()
{
    const quint64 generation = ++m_generation;
    m_state = State::loading;
    m_stack->setCurrentIndex(0);
    QPointer<TextAttachmentPreview> self(this);
    // Drops a result if the widget is gone or a newer load has begun: once a retry raises the
    // generation from 1 to 2, an answer carrying 1 is ignored.
    const auto deliver = [self, generation](std::optional<TextPreview> preview) {
        if (self && self->m_generation == generation) self->finish(std::move(preview));
    };
    if (m_bytes) {
        // The worker gets its own copy, so it does not touch the widget, which may be deleted
        // while it decodes.
        const QByteArray bytes = *m_bytes;
        QThreadPool::globalInstance()->start([bytes, deliver] {
            const TextPreview preview = decodeTextPreview(bytes);
            // Brings the result back to the application object's thread, where widgets may be
            // used. The application is the context, not the widget, since the widget may no longer
            // exist.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [deliver, preview] { deliver(preview); }, Qt::QueuedConnection);
        });
        return;
    }
    // The lambda captures nothing and takes parameters instead: parameters are copied into the
    // coroutine, while captures would die with the temporary lambda at the first suspension.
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
            // A cached file that cannot be opened is not the end; control goes on to the URL.
            qCWarning(lcAttachment) << "Failed to read cached text file";
        }
        deliver(co_await fetchTextPreview(url));
    }(m_url, m_cachedFile, deliver);
}

FileAttachmentView::FileAttachmentView(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("file-attachment-view"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    AttachmentPreviewInputs inputs;
    inputs.previewRequested = m_options.previewRequested;
    inputs.compact = m_options.compact;
    inputs.showPreview = m_options.showPreview;
    inputs.hasLocalContent = m_options.bytes && !m_options.bytes->isEmpty();
    m_previewShown = shouldPreviewAttachmentNow(m_options.attachment, inputs);
    // The layout stays empty when no preview is wanted, and nothing is fetched.
    if (!m_previewShown) return;
    // Text that is already in memory needs no URL, so this path avoids the lookup below.
    if (m_options.attachment.isText() && m_options.bytes) {
        build(m_options.url.value_or(QString()));
        return;
    }
    if (m_options.url && !m_options.url->isEmpty()) {
        build(*m_options.url);
        return;
    }
    // A failed lookup leaves the URL empty, which build() turns into the unavailable label. The
    // view is passed as a QPointer because it may be deleted during the wait.
    [](QPointer<FileAttachmentView> self, QString hash) -> QCoro::Task<void> {
        QString url;
        try {
            url = co_await OvApiClient::instance().getFileUrl(hash);
        } catch (const std::exception&) {
        }
        if (self) self->build(url);
    }(this, m_options.attachment.fileHash);
}

// Creates the one preview widget and puts it into the layout. The constructor reaches it by one of
// three exclusive paths, at once or after the URL lookup.
void FileAttachmentView::build(const QString& url)
{
    const FileAttachment& a = m_options.attachment;
    const QString mime = a.resolvedMimeType();
    QWidget* view = nullptr;
    // Just text with bytes in hand gets past an empty URL.
    if (url.isEmpty() && !(a.isText() && m_options.bytes)) {
        auto* label = new QLabel(l10nFor(this).attachmentPreviewUnavailable(), this);
        label->setAlignment(Qt::AlignCenter);
        view = label;
    } else if (mime.startsWith(u"image/")) {
        BubbleMediaStore::Source source;
        source.bytes = m_options.bytes;
        source.url = url;
        auto* picture = new AttachmentPicture(QStringLiteral("attachment:") + a.fileHash, source, this);
        // Missing or non-positive dimensions fall back to 4:3, which also rules out a division by
        // zero.
        const double aspect =
            a.width && a.height && *a.width >= 1 && *a.height >= 1 ? double(*a.width) / *a.height : 4.0 / 3.0;
        // Wide pictures get less height and tall ones stop at 520: an aspect of 4:3 gives 270,
        // while 1:2 would give 720 and is capped.
        picture->setMinimumHeight(static_cast<int>(std::min(520.0, 360 / aspect)));
        view = picture;
    } else if (mime.startsWith(u"video/")) {
        view = new VideoViewer(url, m_options.bytes, 16.0 / 9.0, {}, std::nullopt, this);
    } else if (mime.startsWith(u"audio/")) {
        view = new AudioPlayer(url, a.fileName, m_options.durationMs, this);
    } else if (a.isText()) {
        view = new TextAttachmentPreview(a, url, m_options.bytes, std::nullopt, false, this);
    } else {
        auto* label = new QLabel(l10nFor(this).attachmentPreviewUnavailable(), this);
        label->setAlignment(Qt::AlignCenter);
        view = label;
    }
    m_preview = view;
    layout()->addWidget(view);
    updateGeometry();
}

// Works from the attachment's type alone, so it can answer before build() has run.
int FileAttachmentView::heightForWidth(int width) const
{
    const QString mime = m_options.attachment.resolvedMimeType();
    // Matches the fixed height that TextAttachmentPreview sets for itself; change both together.
    if (m_options.attachment.isText()) return 400;
    if (mime.startsWith(u"video/")) return static_cast<int>(width / (16.0 / 9.0));
    if (mime.startsWith(u"audio/")) return 80;
    // Three quarters of the width, so 400 gives 300; from a width of 694 on, the cap of 520 holds.
    return std::min(520, width * 3 / 4);
}
