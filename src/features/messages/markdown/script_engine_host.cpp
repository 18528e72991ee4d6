#include "features/messages/markdown/script_engine_host.h"

#include <QFile>
#include <QJSEngine>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcScriptEngineHost, "ScriptEngineHost")

namespace {

using namespace std::chrono_literals;

// Loading a bundle compiles a few megabytes of script: it gets more time than a call.
constexpr auto kLoadTimeout = 20s;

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
    if (g_previousFilter) g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) category->setEnabled(QtWarningMsg, false);
}

} // namespace

ScriptEngineHost::ScriptEngineHost()
{
    static std::once_flag filterInstalled;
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
    m_watchdog.join();
    m_engine.reset();
}

void ScriptEngineHost::interruptNow()
{
    std::lock_guard lock(m_mutex);
    m_shuttingDown = true;
    if (m_watched) {
        m_watched->setInterrupted(true);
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
        if (m_deadline && std::chrono::steady_clock::now() >= *m_deadline) {
            if (m_watched) m_watched->setInterrupted(true);
            m_fired = true;
            m_deadline.reset();
        }
    }
}

void ScriptEngineHost::arm(std::chrono::milliseconds budget)
{
    {
        std::lock_guard lock(m_mutex);
        m_watched = m_engine.get();
        m_fired = m_shuttingDown;
        if (m_shuttingDown) m_watched->setInterrupted(true);
        m_deadline = std::chrono::steady_clock::now() + budget;
    }
    m_wake.notify_all();
}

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
    m_highlight = {};
    m_typeset = {};
    m_engine.reset();
}

bool ScriptEngineHost::ensureLoaded(ScriptJob job, QString* error)
{
    Bundle& bundle = job == ScriptJob::Highlight ? m_highlight : m_typeset;
    if (bundle.loaded) return true;
    const BundleSpec spec = specFor(job);
    QFile file(QString::fromLatin1(spec.resource));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("script bundle missing: %1").arg(QString::fromLatin1(spec.resource));
        return false;
    }
    const QString source = QString::fromUtf8(file.readAll());
    if (!m_engine) m_engine = std::make_unique<QJSEngine>();

    arm(kLoadTimeout);
    const QJSValue loaded = m_engine->evaluate(source, QStringLiteral("qrc") + QString::fromLatin1(spec.resource));
    const bool interrupted = disarm();
    if (interrupted || loaded.isError()) {
        *error = interrupted ? QStringLiteral("loading the script bundle timed out")
                             : QStringLiteral("script bundle failed to load: %1").arg(loaded.toString());
        qCWarning(lcScriptEngineHost) << "Loading" << spec.resource << "failed:" << *error;
        dropEngine();
        return false;
    }
    const QJSValue function = m_engine->globalObject()
                                  .property(QString::fromLatin1(spec.global))
                                  .property(QString::fromLatin1(spec.function));
    if (!function.isCallable()) {
        *error = QStringLiteral("script bundle has no %1").arg(QString::fromLatin1(spec.function));
        dropEngine();
        return false;
    }
    // A call's exception comes back like an answer (and TeX errors are no Error
    // objects): the guard turns any exception into {error: message}.
    const QJSValue guard = m_engine->evaluate(
        QStringLiteral("(function (f) { return function (a, b) { try { return f(a, b); } catch (e) {"
                       " return { error: String(e && e.message !== undefined ? e.message : e) }; } }; })"));
    bundle.function = guard.call({function});
    if (!bundle.function.isCallable()) {
        *error = QStringLiteral("script guard failed");
        dropEngine();
        return false;
    }
    bundle.loaded = true;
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
    Bundle& bundle = job == ScriptJob::Highlight ? m_highlight : m_typeset;
    const QJSValue second = job == ScriptJob::Typeset ? QJSValue(option == QLatin1String("display")) : QJSValue(option);

    arm(std::chrono::milliseconds(m_callTimeoutMs.load()));
    const QJSValue answer = bundle.function.call({QJSValue(input), second});
    const bool interrupted = disarm();
    const bool threw = m_engine->hasError();
    const QJSValue thrown = threw ? m_engine->catchError() : QJSValue();

    if (interrupted) {
        // Whatever state the scripts were left in is not trusted: start afresh.
        result.error = QStringLiteral("timed out");
        qCWarning(lcScriptEngineHost) << "A script call was interrupted after its time-out";
        dropEngine();
        return result;
    }
    if (threw || answer.isError()) {
        const QJSValue error = threw ? thrown : answer;
        const QString message = error.property(QStringLiteral("message")).toString();
        result.error = message.isEmpty() ? error.toString() : message;
        if (result.error.isEmpty()) result.error = QStringLiteral("script error");
        return result;
    }
    if (answer.isObject() && answer.hasOwnProperty(QStringLiteral("error"))) {
        result.error = answer.property(QStringLiteral("error")).toString();
        if (result.error.isEmpty()) result.error = QStringLiteral("script error");
        return result;
    }
    if (!answer.isString()) {
        result.error = QStringLiteral("unexpected answer");
        return result;
    }
    result.ok = true;
    result.value = answer.toString();
    return result;
}

void ScriptEngineHost::process(const QString& key, ScriptJob job, const QString& input, const QString& option)
{
    Q_EMIT done(key, runJob(job, input, option));
}
