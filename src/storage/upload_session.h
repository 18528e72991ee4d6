#pragma once

#include "base/ov_json.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

// One chunked upload that can be resumed: what the server acknowledged so far,
// kept in the preferences store under "upload_session_" + the resume key.
struct UploadSession {
    QString sessionId; // the server's "file_id"
    QString filePath;  // the resume key
    QString fileName;
    qint64 fileSize = 0;
    qint64 chunkSize = 0;
    qint64 totalChunks = 0;
    QSet<qint64> uploadedChunks;
    std::optional<QString> expectedHash;
    QDateTime createdAt;
    QDateTime expiresAt;

    bool isExpired(const QDateTime& now = QDateTime::currentDateTime()) const { return now > expiresAt; }
    // True when the record describes this very file: size, chunking, name and hash.
    bool describes(qint64 size, qint64 chunkSizeBytes, qint64 chunkCount, const QString& name,
                   const QString& hash) const;

    // {"sessionId", "filePath", "fileName", "fileSize", "chunkSize", "totalChunks",
    //  "uploadedChunks" (ascending), "expectedHash", "createdAt", "expiresAt" (ms)}
    OvJson toJson() const;
    QString encode() const;
    // Null for a null or empty text, anything but a JSON object, a missing field
    // or one of the wrong type, and for an expired session.
    static std::optional<UploadSession> fromJson(const OvJson& json,
                                                 const QDateTime& now = QDateTime::currentDateTime());
    static std::optional<UploadSession> decode(const std::optional<QString>& text,
                                               const QDateTime& now = QDateTime::currentDateTime());
};
