/*
 * Turns raw bytes into an attachment record in two awaited steps: compression, which may replace
 * both bytes and file name, then the upload. Size and MIME type are taken afterwards, so the
 * record describes what was sent and not what was picked.
 */
#include "storage/attachment_upload.h"

#include "storage/file_service.h"
#include "storage/image_compression_service.h"

QCoro::Task<std::optional<FileAttachment>> uploadAsAttachment(QByteArray bytes, QString fileName,
                                                              std::optional<QString> password,
                                                              std::optional<qint64> uid,
                                                              std::function<bool()> stillWanted)
{
    const std::optional<PreparedImageUpload> prepared =
        co_await ImageCompressionService::instance().prepareForUpload(bytes, fileName);
    // Asked once, between the two steps: a refusal here saves the upload, while a change of mind
    // during the upload has no effect.
    if (!stillWanted()) co_return std::nullopt;
    if (prepared) {
        bytes = prepared->bytes;
        fileName = prepared->fileName;
    }
    const std::optional<QString> hash = co_await FileService::instance().uploadBytes(bytes, fileName, password, uid);
    if (!hash || hash->isEmpty()) co_return std::nullopt;
    FileAttachment attachment;
    attachment.fileHash = *hash;
    attachment.fileName = fileName;
    attachment.fileSize = bytes.size();
    attachment.mimeType = FileAttachment::lookupMimeType(fileName);
    attachment.hasThumb = false;
    co_return attachment;
}
