/*
 * Runs one script job at a time against a runtime and cuts it off when it takes too long.
 * process() goes through runJob() and ensureLoaded(), and both the load and the call stand between
 * arm() and disarm(), while watch() waits for the deadline on its own thread. m_mutex guards the
 * fields those threads share; the runtime pointer and the loaded flags belong to the thread that
 * runs the jobs. An interruption ends in dropEngine(), so the next job loads its bundle into a new
 * runtime.
 */
#include "features/messages/markdown/script_engine_host.h"

#include "features/messages/markdown/script_runtime.h"
#include "platform/module_library.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcScriptEngineHost, "ScriptEngineHost")

namespace {

using namespace std::chrono_literals;

// Loading a bundle compiles a few megabytes of script: it gets more time than a call.
constexpr auto kLoadTimeout = 20s;

constexpr const char* kScriptRuntimeLibrary = "liborvane_scriptruntime.so";

// The script engine's library, loaded once on first use and kept; nullptr with
// the reason in error when it cannot be loaded (scripts then fail with it).
OrvaneScriptRuntimeFactory scriptRuntimeFactory(QString* error)
{
    static std::once_flag once;
    static OrvaneScriptRuntimeFactory factory = nullptr;
    static QString reason;
    // A failed attempt counts as done too: later calls get the stored reason without another try.
    std::call_once(once, [] {
        factory = reinterpret_cast<OrvaneScriptRuntimeFactory>(
            ModuleLibrary::resolveEntry(kScriptRuntimeLibrary, ORVANE_SCRIPT_RUNTIME_FACTORY, &reason));
        if (!factory) qCWarning(lcScriptEngineHost).noquote() << "The script engine could not be loaded:" << reason;
    });
    if (!factory) *error = QStringLiteral("script engine unavailable: %1").arg(reason);
    return factory;
}

struct BundleSpec {
    const char* resource;
    const char* global;
    const char* function;
};

BundleSpec specFor(ScriptJob job)
{
    switch (job) {
    case ScriptJob::Highlight:
        return {":/scripts/highlight.js", "OrvaneHighlight", "highlight"};
    case ScriptJob::Typeset:
        return {":/scripts/tex.js", "OrvaneTex", "typeset"};
    }
    return {};
}

// The engine's compiler warns about every use of a block-scoped name before
// its declaration, which minified bundles are full of (harmless: the uses run
// later). Those warnings would flood the log each time a bundle loads.
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

void quietScriptCompiler(QLoggingCategory* category)
{
    // Still null while installFilter() runs this over the categories known already, which keep
    // what the earlier filter gave them; for categories made later the earlier filter has to go
    // first.
    if (g_previousFilter) g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) category->setEnabled(QtWarningMsg, false);
}

} // namespace

ScriptEngineHost::ScriptEngineHost()
{
    static std::once_flag filterInstalled;
    // Once per process: a second installation would return this same filter as the previous one,
    // and it would then call itself without end.
    std::call_once(filterInstalled, [] { g_previousFilter = QLoggingCategory::installFilter(quietScriptCompiler); });
    m_watchdog = std::thread([this] { watch(); });
}

ScriptEngineHost::~ScriptEngineHost()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_watched = nullptr;
    }
    m_wake.notify_all();
    // The watchdog must have ended before the runtime goes, or it could interrupt a destroyed one;
    // join() returns because m_stop was set under the lock.
    m_watchdog.join();
    m_runtime.reset();
}

void ScriptEngineHost::interruptNow()
{
    std::lock_guard lock(m_mutex);
    // Stays set, so that arm() also cuts off the jobs still in the queue.
    m_shuttingDown = true;
    if (m_watched) {
        m_watched->interrupt();
        m_fired = true;
    }
}

void ScriptEngineHost::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_deadline) {
            m_wake.wait(lock);
            continue;
        }
        m_wake.wait_until(lock, *m_deadline);
        // A wake-up may be early or belong to a newer arm(), so the clock decides. disarm() does
        // not notify: the thread then sleeps on to the old deadline and finds none here.
        if (m_deadline && std::chrono::steady_clock::now() >= *m_deadline) {
            if (m_watched) m_watched->interrupt();
            m_fired = true;
            m_deadline.reset();
        }
    }
}

void ScriptEngineHost::arm(std::chrono::milliseconds budget)
{
    {
        std::lock_guard lock(m_mutex);
        m_watched = m_runtime.get();
        // Clears what an earlier run left, except during shutdown, when the new run counts as
        // interrupted from its start.
        m_fired = m_shuttingDown;
        if (m_shuttingDown) m_watched->interrupt();
        m_deadline = std::chrono::steady_clock::now() + budget;
    }
    m_wake.notify_all();
}

// Ends the watch, so that no interrupt reaches the runtime between runs. A call that finished just
// as the deadline fired counts as interrupted too.
bool ScriptEngineHost::disarm()
{
    std::lock_guard lock(m_mutex);
    m_deadline.reset();
    m_watched = nullptr;
    return std::exchange(m_fired, false);
}

void ScriptEngineHost::dropEngine()
{
    {
        std::lock_guard lock(m_mutex);
        m_watched = nullptr;
    }
    // Both bundles live in the one runtime, so both flags fall with it.
    m_highlightLoaded = false;
    m_typesetLoaded = false;
    m_runtime.reset();
}

bool ScriptEngineHost::ensureLoaded(ScriptJob job, QString* error)
{
    bool& loaded = job == ScriptJob::Highlight ? m_highlightLoaded : m_typesetLoaded;
    if (loaded) return true;
    const BundleSpec spec = specFor(job);
    QFile file(QString::fromLatin1(spec.resource));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("script bundle missing: %1").arg(QString::fromLatin1(spec.resource));
        return false;
    }
    const QString source = QString::fromUtf8(file.readAll());
    if (!m_runtime) {
        const OrvaneScriptRuntimeFactory factory = scriptRuntimeFactory(error);
        if (!factory) return false;
        m_runtime.reset(factory());
    }

    arm(kLoadTimeout);
    QString detail;
    // The resource path starts with a colon, so the prefix turns :/scripts/tex.js into
    // qrc:/scripts/tex.js.
    const ScriptRuntime::LoadFailure failure =
        m_runtime->load(job, source, QStringLiteral("qrc") + QString::fromLatin1(spec.resource),
                        QString::fromLatin1(spec.global), QString::fromLatin1(spec.function), &detail);
    const bool interrupted = disarm();
    if (interrupted || failure == ScriptRuntime::LoadFailure::evaluation) {
        *error = interrupted ? QStringLiteral("loading the script bundle timed out")
                             : QStringLiteral("script bundle failed to load: %1").arg(detail);
        qCWarning(lcScriptEngineHost) << "Loading" << spec.resource << "failed:" << *error;
        dropEngine();
        return false;
    }
    if (failure != ScriptRuntime::LoadFailure::none) {
        *error = failure == ScriptRuntime::LoadFailure::noFunction
                     ? QStringLiteral("script bundle has no %1").arg(QString::fromLatin1(spec.function))
                     : QStringLiteral("script guard failed");
        dropEngine();
        return false;
    }
    loaded = true;
    return true;
}

ScriptResult ScriptEngineHost::runJob(ScriptJob job, const QString& input, const QString& option)
{
    ScriptResult result;
    if (input.size() > kScriptMaxInputLength) {
        result.error = QStringLiteral("input too long");
        return result;
    }
    if (!ensureLoaded(job, &result.error)) return result;
    // Typesetting takes a flag, true just for the option "display"; highlighting gets the option
    // text as it is.
    const std::variant<bool, QString> second =
        job == ScriptJob::Typeset ? std::variant<bool, QString>(option == QLatin1String("display")) : option;

    arm(std::chrono::milliseconds(m_callTimeoutMs.load()));
    const ScriptResult answer = m_runtime->call(job, input, second);
    if (disarm()) {
        // Whatever state the scripts were left in is not trusted: start afresh.
        result.error = QStringLiteral("timed out");
        qCWarning(lcScriptEngineHost) << "A script call was interrupted after its time-out";
        dropEngine();
        return result;
    }
    return answer;
}

// Each job gets exactly one done(), failures included; ScriptWorker holds the key as pending until
// it comes.
void ScriptEngineHost::process(const QString& key, ScriptJob job, const QString& input, const QString& option)
{
    Q_EMIT done(key, runJob(job, input, option));
}
