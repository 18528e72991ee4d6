/*
 * Loads the browser engine from its own library on first use and hands out that single instance.
 * The outcome, an engine or an error text, stays in a static loader for the rest of the process,
 * so a failed load is not tried again.
 */
#include "features/browser/browser_web_view.h"

#include "platform/module_library.h"

#include <QLoggingCategory>
#include <QStandardPaths>

#include <mutex>

Q_LOGGING_CATEGORY(lcBrowserWebEngine, "BrowserWebEngine")

namespace {

constexpr const char* kWebBrowserLibrary = "liborvane_webbrowser.so";

struct WebBrowserLoader {
    std::once_flag once;
    BrowserWebEngine* engine = nullptr;
    QString error;

    void load()
    {
        const auto factory = reinterpret_cast<OrvaneBrowserWebEngineFactory>(
            ModuleLibrary::resolveEntry(kWebBrowserLibrary, ORVANE_BROWSER_WEB_ENGINE_FACTORY, &error));
        if (!factory) {
            qCWarning(lcBrowserWebEngine).noquote() << "The in-app browser could not be loaded:" << error;
            return;
        }
        // Its profile (cookies, cache) lives in the application-data folder.
        const QByteArray dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toUtf8();
        // The path's bytes live only until load returns.
        engine = factory(dataFolder.constData());
        if (!engine) error = QStringLiteral("the in-app browser did not start");
    }
};

} // namespace

BrowserWebEngine* BrowserWebEngine::instance(QString* error)
{
    static WebBrowserLoader loader;
    std::call_once(loader.once, [] { loader.load(); });
    // error is written on failure alone; buildDefaultUserAgent relies on its string staying empty
    // when the engine is there.
    if (!loader.engine && error) *error = loader.error;
    return loader.engine;
}
