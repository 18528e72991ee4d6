#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The platform's file dialogs as the storage services need them. The user interface
// installs the real dialogs at start-up; tests install their own that answer with
// prepared paths. Until one is installed every dialog counts as cancelled.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;

    // The path chosen to save to (the suggested name pre-filled), or nullopt when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFilePath(QString suggestedName) = 0;
    // Where to save a download (the suggested name pre-filled in the downloads
    // folder), or nullopt when cancelled.
    virtual QCoro::Task<std::optional<QString>> downloadFilePath(QString suggestedName) = 0;
    // One existing file whose extension is one of `extensions` (without dots), or nullopt.
    virtual QCoro::Task<std::optional<QString>> openFilePath(QStringList extensions) = 0;
    // Any number of existing files (any type when `extensions` is empty); empty
    // when cancelled. Dialogs that choose one file at a time answer with that one.
    virtual QCoro::Task<QStringList> openFilePaths(QStringList extensions);

    static void install(std::shared_ptr<FileDialogs> dialogs);
    static std::shared_ptr<FileDialogs> current();
};
