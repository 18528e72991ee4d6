/*
 * Opens libmpv at run time and keeps either a table of its functions or the fact that loading
 * failed. The first get() opens the library, resolves the functions and checks the API version;
 * later calls return the stored outcome without trying again. All of this state sits in one
 * process-wide object behind a mutex.
 */
#include "features/messages/media/mpv_library.h"

#include <QLoggingCategory>

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcMpvLibrary, "MpvLibrary")

namespace {

struct LoadState {
    std::mutex mutex;
    QByteArray soname = MpvLibrary::kSoname;
    // Kept apart from table so that a failed load, which leaves table null, is remembered too.
    bool attempted = false;
    const MpvLibrary* table = nullptr;
    // Every table ever loaded stays alive: players may still hold one.
    std::vector<std::unique_ptr<MpvLibrary>> loaded;
};

LoadState& state()
{
    static LoadState s;
    return s;
}

template <typename F>
bool resolve(void* handle, const char* name, F& slot)
{
    // F is deduced from the table's field, so each symbol is cast to the type declared in mpv's
    // own headers.
    slot = reinterpret_cast<F>(dlsym(handle, name));
    return slot != nullptr;
}

// The table of the named library; the failure text otherwise.
std::unique_ptr<MpvLibrary> load(const QByteArray& soname, QString& failure)
{
    // RTLD_NOW makes unresolved symbols fail here rather than in a later call; RTLD_LOCAL keeps
    // the library's symbols from serving other libraries' lookups.
    void* handle = dlopen(soname.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        failure = error ? QString::fromLocal8Bit(error) : QStringLiteral("not found");
        return nullptr;
    }
    auto table = std::make_unique<MpvLibrary>();
    // The chain stops at the first missing name, and an incomplete table is never handed out, so
    // players need not test single functions.
    const bool complete =
        resolve(handle, "mpv_client_api_version", table->client_api_version) &&
        resolve(handle, "mpv_error_string", table->error_string) && resolve(handle, "mpv_create", table->create) &&
        resolve(handle, "mpv_initialize", table->initialize) &&
        resolve(handle, "mpv_terminate_destroy", table->terminate_destroy) &&
        resolve(handle, "mpv_set_option_string", table->set_option_string) &&
        resolve(handle, "mpv_command_async", table->command_async) &&
        resolve(handle, "mpv_set_property", table->set_property) &&
        resolve(handle, "mpv_set_property_async", table->set_property_async) &&
        resolve(handle, "mpv_observe_property", table->observe_property) &&
        resolve(handle, "mpv_request_log_messages", table->request_log_messages) &&
        resolve(handle, "mpv_wait_event", table->wait_event) &&
        resolve(handle, "mpv_set_wakeup_callback", table->set_wakeup_callback) &&
        resolve(handle, "mpv_render_context_create", table->render_context_create) &&
        resolve(handle, "mpv_render_context_set_update_callback", table->render_context_set_update_callback) &&
        resolve(handle, "mpv_render_context_render", table->render_context_render) &&
        resolve(handle, "mpv_render_context_free", table->render_context_free);
    if (!complete) {
        failure = QStringLiteral("a function is missing");
        dlclose(handle);
        return nullptr;
    }
    const unsigned long version = table->client_api_version();
    // The major version is in the upper 16 bits, the minor in the lower: 0x20003 is 2.3. Only the
    // major must match the headers.
    if ((version >> 16) != (MPV_CLIENT_API_VERSION >> 16)) {
        failure = QStringLiteral("client API %1.%2 instead of %3.x")
                      .arg(version >> 16)
                      .arg(version & 0xffff)
                      .arg(MPV_CLIENT_API_VERSION >> 16);
        dlclose(handle);
        return nullptr;
    }
    return table;
}

} // namespace

const MpvLibrary* MpvLibrary::get()
{
    LoadState& s = state();
    // Held during the load as well, so a second thread waits for the outcome instead of loading
    // again.
    std::lock_guard lock(s.mutex);
    if (s.attempted) return s.table;
    s.attempted = true;
    QString failure;
    std::unique_ptr<MpvLibrary> table = load(s.soname, failure);
    if (!table) {
        qCWarning(lcMpvLibrary).noquote()
            << QStringLiteral("Media playback library %1 could not be loaded (%2); playback is off.")
                   .arg(QString::fromLatin1(s.soname), failure);
        s.table = nullptr;
        return nullptr;
    }
    s.table = table.get();
    // Moving the unique_ptr does not move the table, so the pointer stored above stays good.
    s.loaded.push_back(std::move(table));
    return s.table;
}

void MpvLibrary::setSonameForTests(const QByteArray& soname)
{
    LoadState& s = state();
    std::lock_guard lock(s.mutex);
    s.soname = soname;
    s.attempted = false;
    s.table = nullptr;
}
