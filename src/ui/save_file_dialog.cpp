/*
 * Registers a save dialog with the file service and answers its requests for a path.
 */
#include "ui/save_file_dialog.h"

#include "storage/file_service.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

void SaveFileDialog::install()
{
    FileService::setSaveFileDialog(&SaveFileDialog::ask);
}

QCoro::Task<std::optional<QString>> SaveFileDialog::ask(QString suggestedName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Runs modally and returns only when closed, so the coroutine does not suspend; an empty path
    // means it was dismissed.
    const QString path =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), QDir(folder).filePath(suggestedName));
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}
