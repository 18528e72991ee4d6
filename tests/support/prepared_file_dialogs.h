#pragma once

// The platform's file dialogs for tests: each answers with what the test
// prepared (nullopt or an empty list: the user cancelled) and keeps what it
// was asked. Header only.

#include "storage/file_dialogs.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class PreparedFileDialogs final : public FileDialogs
{
public:
    std::optional<QString> savePath;
    std::optional<QString> openPath;
    // The answer of the dialog that picks several files; unset: the one-file
    // answer, as the platform's single pickers give it.
    std::optional<QStringList> openPaths;
    std::function<void()> whileOpen; // runs while an open dialog is up

    QStringList suggestedNames;        // what the save dialog was asked to suggest, in order
    QList<QStringList> openExtensions; // the extensions every open dialog was asked for, in order
    int opened = 0;                    // open dialogs shown, one-file and several-files alike

    // Installs new dialogs answering the open dialog with openPath and returns them.
    static std::shared_ptr<PreparedFileDialogs> install(std::optional<QString> openPath = std::nullopt)
    {
        auto dialogs = std::make_shared<PreparedFileDialogs>();
        dialogs->openPath = std::move(openPath);
        FileDialogs::install(dialogs);
        return dialogs;
    }

    QCoro::Task<std::optional<QString>> saveFilePath(QString suggestedName) override
    {
        suggestedNames.append(suggestedName);
        co_return std::as_const(savePath);
    }
    QCoro::Task<std::optional<QString>> downloadFilePath(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> openFilePath(QStringList extensions) override
    {
        shown(std::move(extensions));
        co_return std::as_const(openPath);
    }
    QCoro::Task<QStringList> openFilePaths(QStringList extensions) override
    {
        if (!openPaths) {
            const QStringList one = co_await FileDialogs::openFilePaths(std::move(extensions));
            co_return one;
        }
        shown(std::move(extensions));
        co_return std::as_const(*openPaths);
    }

private:
    void shown(QStringList extensions)
    {
        ++opened;
        openExtensions.append(std::move(extensions));
        if (whileOpen) whileOpen();
    }
};
