/*
 * Shows the beginning of a text file in a fixed-height box whose stack switches between a waiting
 * page, the text and a retry button. A load uses the first source it was given: bytes in memory,
 * then a cached file, then the network, which also serves when the cached file cannot be read.
 * Results reach the widget through one callback, which drops those of an older load or a deleted
 * widget. The network fetch is a free coroutine that knows nothing of the widget and reports
 * failure as an empty optional.
 */
#include "features/messages/media/text_attachment_preview.h"

#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "base/while_alive.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/message_theme.h"
#include "storage/transfer_http_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include <functional>
#include <utility>

Q_LOGGING_CATEGORY(lcTextPreview, "TextAttachmentPreview")

QCoro::Task<std::optional<TextPreview>> fetchTextPreview(QString url)
{
    // Only the part that is shown is asked for; servers that ignore the range
    // are cut off once enough has arrived. Through the program's one network
    // path (address overrides included).
    const std::chrono::milliseconds stall(30000);
    // Both ends of a byte range are inclusive, so this asks for one byte more than the limit: with
    // a limit of 100, bytes 0 to 100 are 101 bytes. The extra byte lets the size check below
    // notice a longer file.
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
                // Checked after appending, so the collected bytes may exceed the limit by up to
                // one chunk. This also bounds the download when a server sends the whole file with
                // status 200.
                if (collected.size() > kTextPreviewLimit) {
                    cut = true;
                    reply->abort();
                    break;
                }
            }
        }
    } catch (const OvHttpError& error) {
        qCDebug(lcTextPreview) << "Text preview download failed:" << error.what();
        // Once the limit was passed the text at hand is enough, so an error from then on does not
        // discard it.
        if (!cut) failed = true;
    }
    if (failed) co_return std::nullopt;
    TextPreview preview = decodeTextPreview(collected);
    // A partial answer to the range: more lies beyond the first mebibyte.
    if (status == 206) {
        // The total follows the slash: "bytes 0-99/2500" gives 2500, and with 100 bytes collected
        // the preview counts as truncated. An unknown total, written as an asterisk, fails to
        // parse and leaves the flag alone, as does a missing header.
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
    // The order of the addWidget() calls fixes the page numbers that load() and finish() use: 0
    // waiting, 1 text, 2 retry.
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
    // Comes last because load() switches the stack, and a result needs the note and the text
    // field.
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

// Ends a load in one of its two outcomes. A failure leaves any earlier text in place behind the
// retry page, so text() may still return it.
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
    // Sent after the state, text and page are set, so a receiver reads the new values. load() goes
    // back to the loading state without a signal.
    Q_EMIT stateChanged();
}

void TextAttachmentPreview::load()
{
    // Each load takes a new number and deliver compares it: if a retry starts load 2 while load 1
    // is still running, the late result of load 1 is dropped.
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
            // Posted to the application object, since the widget may be gone by now. This way
            // deliver runs on the application's thread, where the widget may be checked and
            // changed.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [deliver, preview] { deliver(preview); }, Qt::QueuedConnection);
        });
        return;
    }
    // The lambda must capture nothing: a coroutine's parameters are copied into its frame, but
    // captures stay in the closure object, a temporary that is gone after this statement while the
    // coroutine may still be waiting.
    [](TextAttachmentPreview* view, QString url, std::optional<QString> cached,
       std::function<void(std::optional<TextPreview>)> deliver) -> QCoro::Task<void> {
        if (cached) {
            const QString path = *cached;
            // Read off the user-interface thread, one mebibyte and a byte at most.
            std::optional<QByteArray> head =
                co_await whileAlive(view, [](QString path) -> QCoro::Task<std::optional<QByteArray>> {
                    QFile file(path);
                    if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
                    // One byte over the limit, so that a longer file yields more than
                    // kTextPreviewLimit bytes and one that just fits does not.
                    co_return file.read(kTextPreviewLimit + 1);
                }(path));
            // An empty file still gives a value and is delivered; one that cannot be opened gives
            // none and falls through to the download.
            if (head) {
                deliver(decodeTextPreview(*head));
                co_return;
            }
            qCWarning(lcTextPreview) << "Failed to read cached text file";
        }
        std::optional<TextPreview> preview = co_await whileAlive(view, fetchTextPreview(url));
        deliver(std::move(preview));
    }(this, m_url, m_cachedFile, deliver);
}
