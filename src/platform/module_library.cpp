#include "platform/module_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace {

// The folder of the binary this code was linked into: the data folder for the
// application module.
QString moduleLibraryHomeFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&moduleLibraryHomeFolder), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

} // namespace

namespace ModuleLibrary {

QFunctionPointer resolveEntry(const char* fileName, const char* symbol, QString* error)
{
    // Already in the process (a program linked against it).
    if (void* linked = dlsym(RTLD_DEFAULT, symbol)) return reinterpret_cast<QFunctionPointer>(linked);

    QString reason;
    QStringList places{moduleLibraryHomeFolder(), QDir(QCoreApplication::applicationDirPath()).filePath("data")};
    places.removeAll(QString());
    places.removeDuplicates();
    bool found = false;
    for (const QString& place : places) {
        const QString path = QDir(place).filePath(QLatin1String(fileName));
        if (!QFileInfo::exists(path)) continue;
        found = true;
        QLibrary library(path);
        // Kept loaded: QtWebEngine cannot be unloaded.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (QFunctionPointer entry = library.resolve(symbol)) return entry;
        reason = library.errorString();
        break;
    }
    if (!found) reason = QStringLiteral("%1 was not found beside the application").arg(QLatin1String(fileName));
    if (error) *error = reason;
    return nullptr;
}

} // namespace ModuleLibrary
