/*
 * Decides how a file is treated as an attachment: which message type it gets, which address it is
 * fetched from, and whether it may be read again for a resend. The type functions try content or
 * MIME type first and fall back to the name's extension. The resend check depends on a
 * process-wide set of canonical paths, which rememberPickedFile() must have filled beforehand.
 */
#include "features/conversation/conversation_attachments.h"

#include "base/app_localizations.h"
#include "base/file_type_detection.h"
#include "features/conversation/voice_recorder.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace ConversationAttachments {

namespace {

QSet<QString>& pickedFiles()
{
    static QSet<QString> files;
    return files;
}

int defaultPort(const QUrl& url)
{
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

} // namespace

MessageType messageTypeFromExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A name without a dot is taken as the extension itself, so "png" is an image. "a.tar.gz"
    // gives "gz" and "photo." gives an empty extension, both of type file.
    const QString extension = (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
    static const QSet<QString> images = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                         QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("svg"),
                                         QStringLiteral("tgs"), QStringLiteral("webp")};
    static const QSet<QString> videos = {QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("mkv"),
                                         QStringLiteral("avi"), QStringLiteral("mov"),  QStringLiteral("flv"),
                                         QStringLiteral("wmv")};
    static const QSet<QString> audios = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"),
                                         QStringLiteral("ogg"), QStringLiteral("aac"), QStringLiteral("m4a"),
                                         QStringLiteral("wma")};
    if (images.contains(extension)) return MessageType::image;
    if (videos.contains(extension)) return MessageType::video;
    if (audios.contains(extension)) return MessageType::audio;
    return MessageType::file;
}

MessageType messageTypeOfLocalFile(const QByteArray& head, const QString& fileName)
{
    // Content goes before the name: recognised data is an image even if the name ends in "mp4".
    if (detectFileType(head, fileName) != DetectedFileType::unknown) return MessageType::image;
    return messageTypeFromExtension(fileName);
}

MessageType messageTypeFromServerFile(const OvJson& record)
{
    const QString mime = jsonString(record, "mime_type").value_or(QString()).toLower();
    if (mime.startsWith(u"image/")) return MessageType::image;
    if (mime.startsWith(u"video/")) return MessageType::video;
    if (mime.startsWith(u"audio/")) return MessageType::audio;
    // Reached for a missing MIME type and also for other ones: "application/octet-stream" with
    // "a.png" still gives an image.
    return messageTypeFromExtension(jsonString(record, "file_name").value_or(QString()));
}

QString serverFileAddress(const QString& downloadUrl, const QString& baseUrl, const QString& hash)
{
    // Encoding keeps the hash a single path segment: "a/b" becomes "a%2Fb".
    const QString byHash =
        baseUrl + QStringLiteral("/file/get_file/") + QString::fromLatin1(QUrl::toPercentEncoding(hash));
    if (downloadUrl.isEmpty()) return byHash;
    const QUrl url(downloadUrl, QUrl::StrictMode);
    const QUrl base(baseUrl);
    // Relative or unparsable addresses, and a base without a host, cannot be compared by origin,
    // so the hash address is used.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !base.isValid() || base.host().isEmpty())
        return byHash;
    // User info in the address also rules it out, even when scheme, host and port match.
    const bool sameOrigin = url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
                            url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
                            defaultPort(url) == defaultPort(base) && url.userInfo().isEmpty();
    return sameOrigin ? url.toString(QUrl::FullyEncoded) : byHash;
}

QString fileTooLargeText(qint64 limitBytes)
{
    // 10485760 bytes give 10 and 1572864 give 1.5, rounded to 2; a limit below half a megabyte
    // shows 0.
    const qint64 mb = std::llround(double(limitBytes) / 1048576.0);
    return AppLocalizations::forContext(nullptr).convFileTooLarge(QString::number(mb));
}

void rememberPickedFile(const QString& path)
{
    // The canonical path resolves symbolic links and is empty for a file that does not exist,
    // which is then not remembered.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty()) pickedFiles().insert(canonical);
}

bool mayReadForResend(const QString& path)
{
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    // Own recordings need no entry in the set, but like picked files they must still exist as
    // regular files.
    if (isOwnVoiceRecording(path)) return true;
    const QString canonical = info.canonicalFilePath();
    // Compares canonical forms, so another spelling of a picked path or a link to it matches too.
    return !canonical.isEmpty() && pickedFiles().contains(canonical);
}

void forgetPickedFilesForTests()
{
    pickedFiles().clear();
}

} // namespace ConversationAttachments
