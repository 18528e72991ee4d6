// The script runtime on Qt's JavaScript engine.
#include "features/messages/markdown/script_runtime.h"

#include <QJSEngine>
#include <QJSValue>

namespace {

// Both script jobs share one engine, so globals set by one script are visible to the other. load()
// keeps a wrapped entry function for each job, and call() invokes the one its job selects. Calling
// a job that was not loaded yields undefined, which ends as "unexpected answer".
class QjsScriptRuntime final : public ScriptRuntime
{
public:
    LoadFailure load(ScriptJob job, const QString& source, const QString& fileName, const QString& global,
                     const QString& function, QString* detail) override
    {
        const QJSValue loaded = m_engine.evaluate(source, fileName);
        if (loaded.isError()) {
            *detail = loaded.toString();
            return LoadFailure::evaluation;
        }
        // Reading a property of undefined gives undefined again, so a missing global object and a
        // missing function both end in noFunction.
        const QJSValue entry = m_engine.globalObject().property(global).property(function);
        if (!entry.isCallable()) return LoadFailure::noFunction;
        // A call's exception comes back like an answer (and TeX errors are no
        // Error objects): the guard turns any exception into {error: message}.
        const QJSValue guard = m_engine.evaluate(
            QStringLiteral("(function (f) { return function (a, b) { try { return f(a, b); } catch (e) {"
                           " return { error: String(e && e.message !== undefined ? e.message : e) }; } }; })"));
        QJSValue& kept = entryOf(job);
        kept = guard.call({entry});
        return kept.isCallable() ? LoadFailure::none : LoadFailure::guard;
    }

    ScriptResult call(ScriptJob job, const QString& input, const std::variant<bool, QString>& second) override
    {
        ScriptResult result;
        // The type is kept across the border: a bool false stays falsy in the script, where the
        // string "false" would be truthy.
        const QJSValue secondValue = std::holds_alternative<bool>(second) ? QJSValue(std::get<bool>(second))
                                                                          : QJSValue(std::get<QString>(second));
        const QJSValue answer = entryOf(job).call({QJSValue(input), secondValue});
        // catchError() also clears the pending exception, so it cannot be mistaken for a failure
        // of the next call.
        const bool threw = m_engine.hasError();
        const QJSValue thrown = threw ? m_engine.catchError() : QJSValue();
        if (threw || answer.isError()) {
            const QJSValue error = threw ? thrown : answer;
            const QString message = error.property(QStringLiteral("message")).toString();
            result.error = message.isEmpty() ? error.toString() : message;
            if (result.error.isEmpty()) result.error = QStringLiteral("script error");
            return result;
        }
        // This is the shape the guard gives a caught exception; an answer the script itself
        // returns with an error property is treated alike.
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

    // QJSEngine lets another thread set this while a script runs. Nothing here clears the flag
    // again, so the engine stays interrupted.
    void interrupt() override { m_engine.setInterrupted(true); }

private:
    QJSValue& entryOf(ScriptJob job) { return job == ScriptJob::Highlight ? m_highlight : m_typeset; }

    // Declared before the values so that it is destroyed after them.
    QJSEngine m_engine;
    QJSValue m_highlight;
    QJSValue m_typeset;
};

} // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up by this exact name. The caller
// owns the returned object.
extern "C" Q_DECL_EXPORT ScriptRuntime* orvane_script_runtime_create()
{
    return new QjsScriptRuntime();
}
