#pragma once

#include "storage/file_dialogs.h"

// The platform's file dialogs (QFileDialog) for the storage services: backup, chat
// export, saving text files and downloads. install() at start-up hands them to
// FileDialogs. Each kind of dialog opens in the folder last used for that kind
// (kept in the preferences), else in the user's documents, downloads or home
// folder; the file type filter carries a name.
class QtFileDialogs : public FileDialogs
{
public:
    enum class Kind { save, download, open };

    static void install();

    QCoro::Task<std::optional<QString>> saveFilePath(QString suggestedName) override;
    QCoro::Task<std::optional<QString>> downloadFilePath(QString suggestedName) override;
    QCoro::Task<std::optional<QString>> openFilePath(QStringList extensions) override;
    QCoro::Task<QStringList> openFilePaths(QStringList extensions) override;

    // The folder a dialog of this kind starts in: the last one used when it
    // still exists, else the kind's standard folder.
    static QString startFolder(Kind kind);
    // Remembers the folder of a chosen path for the next dialog of this kind.
    static void rememberFolder(Kind kind, const QString& chosenPath);
    // The named filter for these extensions (without dots); empty for any file.
    static QString nameFilter(const QStringList& extensions);
};
