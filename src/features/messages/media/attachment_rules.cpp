/*
 * Decides how attachments are previewed, named, completed with metadata and saved. The preview
 * decision runs in layers: shouldPreviewAttachmentNow fills in the settings,
 * shouldPreviewAttachment applies the user's choices, and shouldAutomaticallyPreviewFile has the
 * last word on size. attachmentNeedsMetadata and mergeFetchedMetadata share one idea of what is
 * missing, including a file name that is just the hash. copyIntoDownloads works on the disk and
 * takes its target name from safeAttachmentBaseName.
 */
#include "features/messages/media/attachment_rules.h"

#include "api/ov_api_client.h"
#include "models/file_task.h"
#include "models/settings_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <limits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcAttachmentRules, "AttachmentRules")

bool shouldAutomaticallyPreviewFile(const FileAttachment& attachment, qint64 maxMiB)
{
    if (!attachment.isPreviewable() || attachment.isPdf()) return false;
    // An unknown size is treated like one that is too large.
    if (maxMiB <= 0 || !attachment.fileSize) return false;
    constexpr qint64 kMiB = 1048576;
    // A limit beyond what a byte count can hold covers every file; multiplying it would overflow.
    if (maxMiB > std::numeric_limits<qint64>::max() / kMiB) return true;
    // The limit is inclusive: with 10 MiB, a file of 10485760 bytes is previewed and one byte more
    // is not.
    return *attachment.fileSize <= maxMiB * kMiB;
}

bool shouldPreviewAttachment(const FileAttachment& attachment, const AttachmentPreviewInputs& inputs)
{
    if (!attachment.isPreviewable()) return false;
    if (attachment.isPdf()) return false;
    // An explicit request overrides compact mode, data saving and the size limit, but not the type
    // checks above.
    if (inputs.previewRequested) return true;
    if (inputs.compact || !inputs.showPreview) return false;
    // Content that is already local costs no transfer, so it is shown whatever its size; the size
    // limit is not consulted in this mode.
    if (inputs.dataSaving) return inputs.hasLocalContent;
    return shouldAutomaticallyPreviewFile(attachment, inputs.maxMiB);
}

bool shouldPreviewAttachmentNow(const FileAttachment& attachment, AttachmentPreviewInputs inputs)
{
    const SettingsService& settings = SettingsService::instance();
    // Both values replace whatever the caller set, which is why the inputs are taken by value.
    inputs.dataSaving = settings.getValue<bool>(QStringLiteral("dataSavingMode"), false);
    inputs.maxMiB = settings.getValue<qint64>(QStringLiteral("automaticPreviewMaxMiB"), 10);
    return shouldPreviewAttachment(attachment, inputs);
}

bool attachmentNeedsMetadata(const FileAttachment& attachment)
{
    // These three matter for every type; the fields further down are asked of images only.
    if (!attachment.fileSize || !attachment.mimeType || attachment.fileName == attachment.fileHash) return true;
    if (!attachment.resolvedMimeType().startsWith(u"image/")) return false;
    return !attachment.blurhash || !attachment.hasThumb || !attachment.width || !attachment.height ||
           *attachment.width < 1 || *attachment.height < 1;
}

FileAttachment mergeFetchedMetadata(const FileAttachment& current, const FileAttachment& fetched)
{
    FileAttachment::Changes changes;
    // A real name is kept; only a hash used as a name gives way, and only to something better than
    // another hash.
    if (current.fileName == current.fileHash && fetched.fileName != fetched.fileHash)
        changes.fileName = fetched.fileName;
    if (!current.fileSize) changes.fileSize = fetched.fileSize;
    if (!current.mimeType) changes.mimeType = fetched.mimeType;
    if (!current.blurhash) changes.blurhash = fetched.blurhash;
    if (!current.width) changes.width = fetched.width;
    if (!current.height) changes.height = fetched.height;
    // The flag can turn on here but never off.
    changes.hasThumb = current.hasThumb || fetched.hasThumb;
    return current.copyWith(changes);
}

QString safeAttachmentBaseName(const QString& name)
{
    QString base = name;
    // Both separators count on every platform, so "a/b\c.txt" yields "c.txt". Without a separator
    // both searches give -1 and the name stays whole.
    const qsizetype cut = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
    if (cut >= 0) base = base.mid(cut + 1);
    QString cleaned;
    cleaned.reserve(base.size());
    for (const QChar c : std::as_const(base)) {
        if (c.category() == QChar::Other_Control || c == u':') continue;
        cleaned.append(c);
    }
    cleaned = cleaned.trimmed();
    // Tested after trimming, so that " .. " is caught as well.
    if (cleaned == u"." || cleaned == u"..") cleaned.clear();
    if (cleaned.size() > 200) cleaned = cleaned.left(200);
    return cleaned.isEmpty() ? QStringLiteral("file") : cleaned;
}

TextPreview decodeTextPreview(const QByteArray& bytes)
{
    TextPreview preview;
    QByteArray slice = bytes;
    if (slice.size() > kTextPreviewLimit) {
        preview.truncated = true;
        slice.truncate(kTextPreviewLimit);
        // Drop a multi-byte sequence cut by the limit rather than show a
        // replacement character for it.
        qsizetype back = 0;
        // Counts the continuation bytes (10xxxxxx) at the end to find the lead byte in front of
        // them.
        while (back < 4 && back < slice.size() &&
               (static_cast<uchar>(slice.at(slice.size() - 1 - back)) & 0xC0) == 0x80)
            ++back;
        if (back < slice.size()) {
            const uchar lead = static_cast<uchar>(slice.at(slice.size() - 1 - back));
            const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            // The euro sign E2 82 AC cut after 82 has back = 1 and need = 3, more than the 2 bytes
            // present, so both are dropped. A complete character has need equal to back + 1 and
            // stays.
            if (need > back + 1) slice.truncate(slice.size() - 1 - back);
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    preview.text = decoder.decode(slice);
    return preview;
}

AttachmentImageChoice chooseAttachmentImage(const AttachmentImageInputs& inputs)
{
    if (inputs.remote && inputs.hasThumbnailUrl && !inputs.thumbFailed && !inputs.fullImageShown &&
        inputs.thumbnailPreview)
        return AttachmentImageChoice::thumbnail;
    return AttachmentImageChoice::fullImage;
}

std::optional<QString> attachmentThumbnailUrl(const FileAttachment& attachment, const QString& fileUrl)
{
    if (!attachment.hasThumb || fileUrl.isEmpty()) return std::nullopt;
    return OvFileEndpoints::thumbnailUrlFromFileUrl(fileUrl);
}

std::optional<QString> findStartedDownloadTask(const QList<FileTask>& tasks, const QList<QString>& before,
                                               const QString& fileName)
{
    for (const FileTask& task : tasks) {
        if (task.type == FileTaskType::download && task.fileName == fileName && !before.contains(task.id))
            return task.id;
    }
    return std::nullopt;
}

std::optional<QString> copyIntoDownloads(const QString& sourcePath, const QString& fileName, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QString> {
        if (error) *error = why;
        return std::nullopt;
    };
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty() || !QDir().mkpath(downloads)) {
        qCWarning(lcAttachmentRules) << "Downloads directory not available";
        return fail(QStringLiteral("Downloads directory not available"));
    }
    const QDir dir(downloads);
    // Links are resolved here so that the check in the loop compares real folders.
    const QString root = dir.canonicalPath();
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read the cached file"));

    // Creating the part file in the target folder lets the final step be a plain rename.
    // QTemporaryFile deletes it on each early return.
    QTemporaryFile part(dir.filePath(QStringLiteral(".orvane-save-XXXXXX.part")));
    if (!part.open()) return fail(QStringLiteral("cannot create a file in the downloads folder"));
    QByteArray chunk;
    // Copying in pieces of 1 MiB bounds the memory used. An empty read means either the end or an
    // error, which the check after the loop tells apart.
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (part.write(chunk) != chunk.size()) return fail(QStringLiteral("write failed"));
    }
    if (source.error() != QFileDevice::NoError || !part.flush()) return fail(QStringLiteral("copy failed"));
#ifdef Q_OS_UNIX
    // The content must reach the disk before the final name appears, or a crash could leave that
    // name on an incomplete file.
    if (::fsync(part.handle()) != 0) return fail(QStringLiteral("copy failed"));
#endif
    part.close();

    const QString name = safeAttachmentBaseName(fileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot does not start an extension: ".profile" is all stem. "archive.tar.gz" splits
    // into "archive.tar" and ".gz", so its first numbered name is "archive.tar (1).gz".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 0; n < 10000; ++n) {
        const QString target =
            dir.filePath(n == 0 ? name : stem + QStringLiteral(" (") + QString::number(n) + u')' + extension);
        if (QFileInfo(target).absoluteDir().canonicalPath() != root)
            return fail(QStringLiteral("the name leads outside the downloads folder"));
        if (QFileInfo::exists(target)) continue;
        // Renaming never replaces an existing file: a name taken meanwhile
        // makes it fail and the next number is tried.
        if (QFile::rename(part.fileName(), target)) return target;
        // With the target still free, the failure was not a name collision, and trying further
        // numbers would not help.
        if (!QFileInfo::exists(target)) return fail(QStringLiteral("rename failed"));
    }
    return fail(QStringLiteral("no free name"));
}
