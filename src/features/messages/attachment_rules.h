#pragma once

#include "models/file_attachment.h"

#include <QByteArray>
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
