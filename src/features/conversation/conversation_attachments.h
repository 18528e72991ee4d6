#pragma once

#include "base/ov_json.h"
#include "models/chat_message.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A file chosen for sending: a file on disk (path, no bytes) or data from the
// clipboard (name and bytes, no path).
struct PickedFile {
    QString path;
    QString name;
    std::optional<QByteArray> bytes;
};

namespace ConversationAttachments {

// The type by the name's extension (the part after the last dot, lower-cased):
// image, video, audio, otherwise file.
MessageType messageTypeFromExtension(const QString& fileName);
// The type of a local file or pasted data: an image by its content's signature
// (or an image extension), otherwise by the extension.
MessageType messageTypeOfLocalFile(const QByteArray& head, const QString& fileName);
// The type of a file already on the server: by "mime_type", else by "file_name".
MessageType messageTypeFromServerFile(const OvJson& record);

// Where a file on the server is fetched: its "download_url" only when that
// lies on the server's own origin (scheme, host and port of baseUrl), else
// baseUrl + "/file/get_file/" + hash.
QString serverFileAddress(const QString& downloadUrl, const QString& baseUrl, const QString& hash);

// The limit text: the limit in bytes as whole MB (halves away from zero).
QString fileTooLargeText(qint64 limitBytes);

// Files the user picked, dropped or pasted from disk in this run. A failed
// upload is read again only from one of these or from the program's own
// recordings, never from a path a stored message names.
void rememberPickedFile(const QString& path);
bool mayReadForResend(const QString& path);
// Test-only: forget every picked file.
void forgetPickedFilesForTests();

} // namespace ConversationAttachments
