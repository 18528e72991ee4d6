#pragma once

#include "features/messages/markdown/script_job.h"

#include <QString>

#include <variant>

// The script engine, in a library of its own (scriptruntime/): Qt Qml is
// loaded the first time a script runs, not with the program. One runtime holds
// one engine and the entry function of each bundle loaded into it; it is used
// from one thread, except interrupt().
class ScriptRuntime
{
public:
    virtual ~ScriptRuntime() = default;

    // Why a bundle did not load.
    enum class LoadFailure { none, evaluation, noFunction, guard };

    // Evaluates a bundle's source and keeps `global.function` as the entry of
    // job, behind a guard that gives a thrown exception back as {error: text}.
    // On evaluation failure, detail is the engine's error text.
    virtual LoadFailure load(ScriptJob job, const QString& source, const QString& fileName, const QString& global,
                             const QString& function, QString* detail) = 0;
    // Calls the entry of a loaded job with (input, second).
    virtual ScriptResult call(ScriptJob job, const QString& input, const std::variant<bool, QString>& second) = 0;
    // Thread-safe: stops the evaluation or call running now (and any later one).
    virtual void interrupt() = 0;
};

// The library's one entry point.
extern "C" {
using OrvaneScriptRuntimeFactory = ScriptRuntime* (*)();
}
#define ORVANE_SCRIPT_RUNTIME_FACTORY "orvane_script_runtime_create"
