#include "storage/file_dialogs.h"

#include "base/seam_default.h"

namespace {

// Stands in until the user interface installs the real dialogs: every dialog
// counts as cancelled, and the missing seam is reported.
class NoFileDialogs : public FileDialogs
{
public:
    QCoro::Task<std::optional<QString>> saveFilePath(QString) override
    {
        reportSeamDefault("FileDialogs", "saveFilePath");
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> downloadFilePath(QString) override
    {
        reportSeamDefault("FileDialogs", "downloadFilePath");
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> openFilePath(QStringList) override
    {
        reportSeamDefault("FileDialogs", "openFilePath");
        co_return std::nullopt;
    }
};

std::shared_ptr<FileDialogs>& installed()
{
    static std::shared_ptr<FileDialogs> dialogs;
    return dialogs;
}

} // namespace

QCoro::Task<QStringList> FileDialogs::openFilePaths(QStringList extensions)
{
    // This default suits dialogs that choose one file; an empty path counts as cancelled, like no
    // path.
    const std::optional<QString> path = co_await openFilePath(std::move(extensions));
    if (!path || path->isEmpty()) co_return QStringList();
    co_return QStringList{*path};
}

void FileDialogs::install(std::shared_ptr<FileDialogs> dialogs)
{
    installed() = std::move(dialogs);
}

std::shared_ptr<FileDialogs> FileDialogs::current()
{
    if (!installed()) installed() = std::make_shared<NoFileDialogs>();
    return installed();
}
