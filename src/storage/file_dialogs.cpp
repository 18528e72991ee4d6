#include "storage/file_dialogs.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFileDialogs, "FileDialogs")

namespace {

// Stands in until the user interface installs the real dialogs.
class NoFileDialogs : public FileDialogs
{
public:
    QCoro::Task<std::optional<QString>> saveFilePath(QString) override
    {
        qCWarning(lcFileDialogs) << "FileDialogs: no file dialogs installed; the save is cancelled";
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> downloadFilePath(QString) override
    {
        qCWarning(lcFileDialogs) << "FileDialogs: no file dialogs installed; the download is cancelled";
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> openFilePath(QStringList) override
    {
        qCWarning(lcFileDialogs) << "FileDialogs: no file dialogs installed; the open is cancelled";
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
