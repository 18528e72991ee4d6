#pragma once

#include "storage/file_dialogs.h"

// The platform's file dialogs (QFileDialog) for the storage services: backup, chat
// export, saving text files and downloads. install() at start-up hands them to
// FileDialogs.
class QtFileDialogs : public FileDialogs
{
public:
    static void install();

    QCoro::Task<std::optional<QString>> saveFilePath(QString suggestedName) override;
    QCoro::Task<std::optional<QString>> downloadFilePath(QString suggestedName) override;
    QCoro::Task<std::optional<QString>> openFilePath(QStringList extensions) override;
    QCoro::Task<QStringList> openFilePaths(QStringList extensions) override;
};
