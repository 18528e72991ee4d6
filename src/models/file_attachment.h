#pragma once

#include "base/ov_json.h"

#include <QString>

#include <optional>

// A file stored on the server, identified by its content hash, as attached to a
// chat message, forum post, ticket or ticket message. An immutable value: change
// it through copyWith.
struct FileAttachment {
    QString fileHash; // empty only when built from a map without a hash
    QString fileName;
    std::optional<qint64> fileSize;
    std::optional<QString> mimeType; // as reported or guessed when the record was built
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> blurhash;
    bool hasThumb = false;

    // The fields copyWith may replace; an absent one is carried over.
    struct Changes {
        std::optional<QString> fileName;
        std::optional<qint64> fileSize;
        std::optional<QString> mimeType;
        std::optional<qint64> width;
        std::optional<qint64> height;
        std::optional<QString> blurhash;
        std::optional<bool> hasThumb;
    };

    // From a server file object; never fails. Null values count as missing;
    // other values are taken by their text form.
    static FileAttachment fromMap(const OvJson& map);

    // The MIME type of a "file_type" value (lower-cased first); nullopt when the
    // table has no such row.
    static std::optional<QString> _mimeFromFileType(const QString& fileType);
    // The platform's MIME type for the extension of fileName; nullopt when unknown.
    static std::optional<QString> lookupMimeType(const QString& fileName);

    // mimeType, else the lookup by fileName, else "".
    QString resolvedMimeType() const;
    bool isImage() const;
    bool isVideo() const;
    bool isAudio() const;
    bool isPdf() const;
    bool isText() const;
    // The in-app viewer opens it: image, video, audio, text or PDF.
    bool isPreviewable() const;

    // fileHash is always carried over; no field can be cleared.
    FileAttachment copyWith(const Changes& changes) const;
};
