#pragma once

#include "models/file_attachment.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Automatic inline previews: previewable, not a PDF, a known size of at most
// maxMiB MiB; a limit of 0 or less switches them off.
bool shouldAutomaticallyPreviewFile(const FileAttachment& attachment, qint64 maxMiB);

// The inputs of the inline-preview decision of a file card.
struct AttachmentPreviewInputs {
    bool previewRequested = false;
    bool compact = false;
    bool showPreview = true;
    bool dataSaving = false;
    qint64 maxMiB = 10;
    bool hasLocalContent = false; // bytes in memory or a copy in the file cache
};
bool shouldPreviewAttachment(const FileAttachment& attachment, const AttachmentPreviewInputs& inputs);
// The same decision with the settings read now.
bool shouldPreviewAttachmentNow(const FileAttachment& attachment, AttachmentPreviewInputs inputs);

// Whether the card lacks metadata the server can fill in.
bool attachmentNeedsMetadata(const FileAttachment& attachment);
// The working copy enriched by fetched metadata (missing fields only).
FileAttachment mergeFetchedMetadata(const FileAttachment& current, const FileAttachment& fetched);

// A file name from elsewhere made safe to show and to save under: the last
// path segment, without control characters, never "." or "..", at most 200
// characters; "file" when nothing is left.
QString safeAttachmentBaseName(const QString& name);

// The most a text preview reads.
inline constexpr qint64 kTextPreviewLimit = 1024 * 1024;
struct TextPreview {
    QString text;
    bool truncated = false;
};
// Decodes at most kTextPreviewLimit bytes as UTF-8 (malformed sequences
// replaced, a cut multi-byte sequence at the end dropped).
TextPreview decodeTextPreview(const QByteArray& bytes);

// What an inline image preview draws: the server's thumbnail (kept once
// chosen) or the full picture. The thumbnail is only for a remote file that
// has one, while the user wants thumbnails, until it fails or the full picture
// has been chosen once.
struct AttachmentImageInputs {
    bool remote = true; // neither in memory nor in the file cache
    bool hasThumbnailUrl = false;
    bool thumbFailed = false;
    bool fullImageShown = false;
    bool thumbnailPreview = true; // the "thumbnailPreview" setting
};
enum class AttachmentImageChoice { thumbnail, fullImage };
AttachmentImageChoice chooseAttachmentImage(const AttachmentImageInputs& inputs);

// The thumbnail address of a file address: only for attachments the server
// keeps a thumbnail of, and only for file-download addresses.
std::optional<QString> attachmentThumbnailUrl(const FileAttachment& attachment, const QString& fileUrl);

// The transfer task a download just started: the first download task of that
// file name that was not listed before the download began.
struct FileTask;
std::optional<QString> findStartedDownloadTask(const QList<FileTask>& tasks, const QList<QString>& before,
                                               const QString& fileName);

// Copies a file into the downloads folder under the safe base name of
// fileName, numbered " (n)" before the extension while the name is taken. The
// copy is written to a temporary file beside it and renamed into place without
// replacing anything, so no half-written or overwritten file is ever seen.
// Null when the folder is not available or the copy fails (error says why).
// Blocking; run it off the user-interface thread.
std::optional<QString> copyIntoDownloads(const QString& sourcePath, const QString& fileName, QString* error = nullptr);
