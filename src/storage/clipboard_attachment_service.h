#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QMimeData;

// One file taken from the clipboard.
struct ClipboardFileData {
    QString name; // with an extension that matches its content; "clipboard_file…" without a name
    qint64 size = 0;
    QByteArray bytes;
};

// The files the system clipboard holds when the user pastes into a composer:
// copied files (text/uri-list paths) and file data the clipboard carries (image
// and other binary formats). Nameless files of no known type that accompany
// copied text are dropped. Files above the server's file-size limit are refused
// without being read.
class ClipboardAttachmentService : public QObject
{
    Q_OBJECT
public:
    // Largest file read when the server announces no limit.
    static constexpr qint64 kFallbackMaxFileSize = 1024LL * 1024 * 1024;

    static ClipboardAttachmentService& instance();

    QCoro::Task<QList<ClipboardFileData>> checkAndReadFiles();
    QCoro::Task<QList<ClipboardFileData>> readClipboardFiles();

    // The files of one clipboard item (Linux has a single item: the clipboard's data).
    QList<ClipboardFileData> _readItem(const QMimeData& item);
    static std::optional<QString> _readPlainText(const QMimeData& item);
    QList<ClipboardFileData> _readViaGetFile(const QMimeData& item);
    // False for a file the system made up from copied text: no known type and no name.
    static bool _filterTextSynthesizedFiles(const ClipboardFileData& file);
    // The formats whose data is a file, in the reader's order of preference.
    static const QStringList& standardFileFormats();

    // The server's "max_file_size" when known and positive, else the fallback.
    static qint64 maxFileSize();

Q_SIGNALS:
    // A file was left out because it is larger than the limit; the composer tells
    // the user (text clipboardFileTooLarge).
    void fileRefused(const QString& name, qint64 size, qint64 limit);

private:
    ClipboardAttachmentService() = default;
    bool refuseIfTooLarge(const QString& name, qint64 size);
};
