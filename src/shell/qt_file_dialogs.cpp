/*
 * Implements the storage layer's file dialogs with Qt's own, once install() has registered an
 * instance. Each call takes its start folder from startFolder(), shows the dialog and, if
 * something was chosen, passes the path to rememberFolder() for the next dialog of that kind. The
 * folders live in the settings service, so the methods share no state in the object itself.
 */
#include "shell/qt_file_dialogs.h"

#include "base/app_localizations.h"
#include "models/settings_service.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace {

// These keys name stored preferences; changing one loses the folder remembered under it.
QString folderKey(QtFileDialogs::Kind kind)
{
    switch (kind) {
    case QtFileDialogs::Kind::save:
        return QStringLiteral("fileDialogLastSaveFolder");
    case QtFileDialogs::Kind::download:
        return QStringLiteral("fileDialogLastDownloadFolder");
    case QtFileDialogs::Kind::open:
        break;
    }
    return QStringLiteral("fileDialogLastOpenFolder");
}

QString standardFolder(QtFileDialogs::Kind kind)
{
    const QStandardPaths::StandardLocation location =
        kind == QtFileDialogs::Kind::save       ? QStandardPaths::DocumentsLocation
        : kind == QtFileDialogs::Kind::download ? QStandardPaths::DownloadLocation
                                                : QStandardPaths::HomeLocation;
    const QString folder = QStandardPaths::writableLocation(location);
    // Also covers a location Qt cannot determine: its path is empty, which is no directory, so the
    // home folder is used.
    return QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QWidget* dialogParent()
{
    // Null while none of the program's windows is active; the dialog then opens without a parent.
    return QApplication::activeWindow();
}

} // namespace

void QtFileDialogs::install()
{
    FileDialogs::install(std::make_shared<QtFileDialogs>());
}

QString QtFileDialogs::startFolder(Kind kind)
{
    const QString last = SettingsService::instance().getValue(folderKey(kind), QString());
    // A relative path would be resolved against the current directory, so it is rejected even if
    // such a folder exists.
    if (!last.isEmpty() && QFileInfo(last).isAbsolute() && QFileInfo(last).isDir()) return last;
    return standardFolder(kind);
}

void QtFileDialogs::rememberFolder(Kind kind, const QString& chosenPath)
{
    if (chosenPath.isEmpty()) return;
    const QString folder = QFileInfo(chosenPath).absolutePath();
    // Skips the write when the same folder is used again.
    if (folder != SettingsService::instance().getValue(folderKey(kind), QString()))
        SettingsService::instance().setValue(folderKey(kind), folder);
}

QString QtFileDialogs::nameFilter(const QStringList& extensions)
{
    QStringList patterns;
    // With txt and json the result is the translated label followed by " (*.txt *.json)", the form
    // QFileDialog parses.
    for (const QString& extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    if (patterns.isEmpty()) return QString();
    return AppLocalizations::forContext().fileDialogSupportedFiles() + QStringLiteral(" (") +
           patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFilePath(QString suggestedName)
{
    // QDir::filePath() returns an absolute name unchanged, so such a suggestion overrides the
    // start folder.
    const QString start = QDir(startFolder(Kind::save)).filePath(suggestedName);
    // The call returns only when the dialog is closed, so the coroutine does not suspend; an empty
    // path means the user cancelled.
    const QString path = QFileDialog::getSaveFileName(dialogParent(), QString(), start);
    if (path.isEmpty()) co_return std::nullopt;
    rememberFolder(Kind::save, path);
    co_return path;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::downloadFilePath(QString suggestedName)
{
    const QString start = QDir(startFolder(Kind::download)).filePath(suggestedName);
    const QString path = QFileDialog::getSaveFileName(dialogParent(), QString(), start);
    if (path.isEmpty()) co_return std::nullopt;
    rememberFolder(Kind::download, path);
    co_return path;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFilePath(QStringList extensions)
{
    const QString path =
        QFileDialog::getOpenFileName(dialogParent(), QString(), startFolder(Kind::open), nameFilter(extensions));
    if (path.isEmpty()) co_return std::nullopt;
    rememberFolder(Kind::open, path);
    co_return path;
}

QCoro::Task<QStringList> QtFileDialogs::openFilePaths(QStringList extensions)
{
    const QStringList paths =
        QFileDialog::getOpenFileNames(dialogParent(), QString(), startFolder(Kind::open), nameFilter(extensions));
    // Cancelling gives an empty list here, not nullopt, and leaves the remembered folder as it
    // was.
    if (!paths.isEmpty()) rememberFolder(Kind::open, paths.first());
    co_return paths;
}
