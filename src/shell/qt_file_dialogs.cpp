#include "shell/qt_file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <memory>

void QtFileDialogs::install()
{
    FileDialogs::install(std::make_shared<QtFileDialogs>());
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFilePath(QString suggestedName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), QDir(folder).filePath(suggestedName));
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::downloadFilePath(QString suggestedName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString path =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), QDir(folder).filePath(suggestedName));
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFilePath(QStringList extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    const QString filter = patterns.isEmpty() ? QString() : QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(), filter);
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

QCoro::Task<QStringList> QtFileDialogs::openFilePaths(QStringList extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    const QString filter = patterns.isEmpty() ? QString() : QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
    co_return QFileDialog::getOpenFileNames(QApplication::activeWindow(), QString(), QString(), filter);
}
