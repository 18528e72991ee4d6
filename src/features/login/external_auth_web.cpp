/*
 * Opens the embedded browser's library on the first request and makes each browser through the
 * factory found there. The outcome is kept for the whole process: a load that gave no factory is
 * not tried again, and later callers get the same error text.
 */
#include "features/login/external_auth_web.h"

#include "platform/module_library.h"

#include <QLoggingCategory>

#include <mutex>

Q_LOGGING_CATEGORY(lcExternalAuthWeb, "ExternalAuthWeb")

namespace {

constexpr const char* kWebAuthLibrary = "liborvane_webauth.so";

struct WebAuthLoader {
    std::once_flag once;
    OrvaneExternalAuthWebFactory factory = nullptr;
    QString error;

    void load()
    {
        factory = reinterpret_cast<OrvaneExternalAuthWebFactory>(
            ModuleLibrary::resolveEntry(kWebAuthLibrary, ORVANE_EXTERNAL_AUTH_WEB_FACTORY, &error));
        if (!factory) qCWarning(lcExternalAuthWeb).noquote() << "The in-app browser could not be loaded:" << error;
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
    // The hooks pointer refers to this call's parameter and is dead once create() returns.
    return std::unique_ptr<ExternalAuthWeb>(loader.factory(parent, &hooks));
}
