#include "features/login/external_auth_web.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

#include <dlfcn.h>
#include <mutex>

Q_LOGGING_CATEGORY(lcExternalAuthWeb, "ExternalAuthWeb")

namespace {

constexpr const char* kWebAuthLibrary = "liborvane_webauth.so";

// The folder of the binary this code was linked into: the data folder for the
// application module.
QString folderOfThisModule()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&folderOfThisModule), &info) == 0 || !info.dli_fname) return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

struct WebAuthLoader {
    std::once_flag once;
    OrvaneExternalAuthWebFactory factory = nullptr;
    QString error;

    void load()
    {
        // Already in the process (a program linked against it).
        factory = reinterpret_cast<OrvaneExternalAuthWebFactory>(dlsym(RTLD_DEFAULT, ORVANE_EXTERNAL_AUTH_WEB_FACTORY));
        if (factory) return;
        QStringList places{folderOfThisModule(), QDir(QCoreApplication::applicationDirPath()).filePath("data")};
        places.removeAll(QString());
        places.removeDuplicates();
        for (const QString& place : places) {
            const QString path = QDir(place).filePath(QLatin1String(kWebAuthLibrary));
            if (!QFileInfo::exists(path)) continue;
            QLibrary library(path);
            // Kept loaded: QtWebEngine cannot be unloaded.
            library.setLoadHints(QLibrary::PreventUnloadHint);
            factory = reinterpret_cast<OrvaneExternalAuthWebFactory>(library.resolve(ORVANE_EXTERNAL_AUTH_WEB_FACTORY));
            if (factory) return;
            error = library.errorString();
            qCWarning(lcExternalAuthWeb).noquote() << "The in-app browser could not be loaded:" << error;
            return;
        }
        error = QStringLiteral("%1 was not found beside the application").arg(QLatin1String(kWebAuthLibrary));
        qCWarning(lcExternalAuthWeb).noquote() << "The in-app browser could not be loaded:" << error;
    }
};

} // namespace

std::unique_ptr<ExternalAuthWeb> ExternalAuthWeb::create(QWidget* parent, Hooks hooks, QString* error)
{
    static WebAuthLoader loader;
    std::call_once(loader.once, [] { loader.load(); });
    if (!loader.factory) {
        if (error) *error = loader.error;
        return nullptr;
    }
    return std::unique_ptr<ExternalAuthWeb>(loader.factory(parent, &hooks));
}
