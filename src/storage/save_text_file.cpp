#include "storage/save_text_file.h"

#include "storage/file_dialogs.h"

#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

QCoro::Task<std::optional<QString>> saveTextFile(QString suggestedName, QByteArray bytes)
{
    // The name may come from a room or server: never let it name another folder.
    QString baseName = QFileInfo(suggestedName).fileName();
    if (baseName == QLatin1String(".") || baseName == QLatin1String("..")) baseName.clear();

    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const std::optional<QString> path = co_await dialogs->saveFilePath(baseName);
    if (!path || path->isEmpty()) co_return std::nullopt;

    // QSaveFile writes beside the target and renames it over the old file on commit,
    // after flushing to disk: a failed write leaves the old file as it was.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("saveTextFile: cannot write the file: " + file.errorString().toStdString());
    co_return *path;
}
