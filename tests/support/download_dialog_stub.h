#pragma once

#include "storage/file_dialogs.h"

#include <functional>
#include <utility>

// File dialogs for tests: the download dialog answers through the given
// function (the suggested name in, the chosen path or nullopt out); the other
// dialogs are cancelled.
class DownloadDialogStub final : public FileDialogs
{
public:
    using Answer = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)>;

    explicit DownloadDialogStub(Answer answer) : m_answer(std::move(answer)) {}

    // Installs a stub answering with answer.
    static void install(Answer answer)
    {
        FileDialogs::install(std::make_shared<DownloadDialogStub>(std::move(answer)));
    }

    QCoro::Task<std::optional<QString>> saveFilePath(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> downloadFilePath(QString suggestedName) override
    {
        const std::optional<QString> chosen = co_await m_answer(std::move(suggestedName));
        co_return chosen;
    }
    QCoro::Task<std::optional<QString>> openFilePath(QStringList) override { co_return std::nullopt; }

private:
    Answer m_answer;
};
