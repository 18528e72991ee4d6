/*
 * Collects files from the clipboard's mime data by two routes. _readItem first reads the local
 * files that URLs point to; if that yields nothing, _readViaGetFile takes binary data in the
 * formats of standardFileFormats(). Both routes pass through refuseIfTooLarge, which reports a
 * refusal by signal, and both name their results with ensureFileExtension. When text came along,
 * _filterTextSynthesizedFiles thins out the list as the last step.
 */
#include "storage/clipboard_attachment_service.h"

#include "api/ov_api_client.h"
#include "base/file_type_detection.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QUrl>

Q_LOGGING_CATEGORY(lcClipboard, "ClipboardAttachmentService")

namespace {
const QString kDefaultName = QStringLiteral("clipboard_file");
} // namespace

ClipboardAttachmentService& ClipboardAttachmentService::instance()
{
    // Allocated and not deleted, so that no destructor runs during static teardown, when the
    // application object may be gone.
    static ClipboardAttachmentService* service = new ClipboardAttachmentService();
    return *service;
}

const QStringList& ClipboardAttachmentService::standardFileFormats()
{
    static const QStringList formats = {
        QStringLiteral("image/png"),
        QStringLiteral("image/jpeg"),
        QStringLiteral("image/gif"),
        QStringLiteral("image/webp"),
        QStringLiteral("image/bmp"),
        QStringLiteral("image/tiff"),
        QStringLiteral("image/svg+xml"),
        QStringLiteral("image/heic"),
        QStringLiteral("application/pdf"),
        QStringLiteral("application/zip"),
        QStringLiteral("video/mp4"),
        QStringLiteral("audio/mpeg"),
        QStringLiteral("application/octet-stream"),
    };
    return formats;
}

qint64 ClipboardAttachmentService::maxFileSize()
{
    if (const OvServerConfig* config = OvApiClient::instance().server().cachedServerConfig()) {
        // An announced limit of zero or less counts as none, and the 1 GiB fallback applies.
        if (config->maxFileSize && *config->maxFileSize > 0) return *config->maxFileSize;
    }
    return kFallbackMaxFileSize;
}

bool ClipboardAttachmentService::refuseIfTooLarge(const QString& name, qint64 size)
{
    const qint64 limit = maxFileSize();
    // A file of exactly the limit passes.
    if (size <= limit) return false;
    qCWarning(lcClipboard) << "ClipboardAttachmentService: file too large, not attached:" << size << ">" << limit;
    Q_EMIT fileRefused(name, size, limit);
    return true;
}

QCoro::Task<QList<ClipboardFileData>> ClipboardAttachmentService::checkAndReadFiles()
{
    co_return co_await readClipboardFiles();
}

QCoro::Task<QList<ClipboardFileData>> ClipboardAttachmentService::readClipboardFiles()
{
    QList<ClipboardFileData> result;
    // The clipboard needs a GUI application. Under a plain QCoreApplication, or with none, the
    // cast gives null and the result is an empty list.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qCWarning(lcClipboard) << "ClipboardAttachmentService: failed to read clipboard";
        co_return result;
    }
    // No data at all is an empty clipboard.
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) result += _readItem(*data);
    co_return result;
}

std::optional<QString> ClipboardAttachmentService::_readPlainText(const QMimeData& item)
{
    if (!item.hasText()) return std::nullopt;
    return item.text();
}

QList<ClipboardFileData> ClipboardAttachmentService::_readItem(const QMimeData& item)
{
    const std::optional<QString> text = _readPlainText(item);
    QList<ClipboardFileData> files;

    // Path route: the files the item refers to.
    if (item.hasUrls()) {
        for (const QUrl& url : item.urls()) {
            if (!url.isLocalFile()) continue;
            const QFileInfo info(url.toLocalFile());
            // Folders and paths that do not exist are passed over without a message.
            if (!info.isFile()) continue;
            const QString segment = url.fileName();
            const QString rawName = segment.isEmpty() ? kDefaultName : segment;
            // The size comes from the file's metadata, before the file is opened, so an oversized
            // one is not loaded into memory.
            if (refuseIfTooLarge(rawName, info.size())) continue;
            QFile file(info.absoluteFilePath());
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // Empty bytes alone do not mean failure, since the file may be empty; the open state
            // and the error code decide. An unreadable file is skipped and the others still count.
            if (!file.isOpen() || file.error() != QFileDevice::NoError) {
                qCWarning(lcClipboard).noquote()
                    << "ClipboardAttachmentService: failed to read file " + url.toString() << file.errorString();
                continue;
            }
            files.append(ClipboardFileData{ensureFileExtension(rawName, bytes), info.size(), bytes});
        }
    }

    // Data route, only when no path was usable.
    if (files.isEmpty()) files = _readViaGetFile(item);

    if (!files.isEmpty() && text && !text->trimmed().isEmpty()) {
        QList<ClipboardFileData> kept;
        for (const ClipboardFileData& file : std::as_const(files)) {
            if (_filterTextSynthesizedFiles(file)) kept.append(file);
        }
        files = kept;
    }
    return files;
}

QList<ClipboardFileData> ClipboardAttachmentService::_readViaGetFile(const QMimeData& item)
{
    QList<ClipboardFileData> files;
    const QStringList offered = item.formats();
    // The results follow the order of standardFileFormats(), not that of the clipboard. Every
    // offered format with data adds its own entry, so image/png beside image/jpeg gives two.
    for (const QString& format : standardFileFormats()) {
        if (!offered.contains(format)) continue;
        const QByteArray bytes = item.data(format);
        if (bytes.isEmpty()) continue;
        if (refuseIfTooLarge(kDefaultName, bytes.size())) continue;
        files.append(ClipboardFileData{ensureFileExtension(kDefaultName, bytes), bytes.size(), bytes});
    }
    return files;
}

bool ClipboardAttachmentService::_filterTextSynthesizedFiles(const ClipboardFileData& file)
{
    const bool unknown = detectFileType(file.bytes) == DetectedFileType::unknown;
    // Both signs are needed to drop a file: a nameless PDF stays, and so does notes.txt of unknown
    // type. The name is compared by prefix because an extension may follow it.
    return !(unknown && file.name.startsWith(kDefaultName));
}
